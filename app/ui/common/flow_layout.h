#pragma once
// A layout that places its items left to right and wraps them into as many lines as the
// width needs, with fixed gaps between items and between lines.
#include <QLayout>
#include <QList>

namespace zd {

class FlowLayout : public QLayout {
public:
    FlowLayout(int itemGap, int lineGap, QWidget *parent = nullptr);
    ~FlowLayout() override;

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
};

} // namespace zd
