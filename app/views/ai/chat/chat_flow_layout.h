#pragma once
// Items left to right, wrapped into as many lines as the width needs; each line may be
// pushed to the right edge (the user's chips) instead of starting at the left.
#include <QLayout>
#include <QList>

namespace zd {

class ChatFlowLayout : public QLayout {
public:
    ChatFlowLayout(int itemGap, int lineGap, bool alignRight, QWidget *parent = nullptr);
    ~ChatFlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    int m_itemGap;
    int m_lineGap;
    bool m_alignRight;
};

} // namespace zd
