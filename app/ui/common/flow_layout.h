#pragma once
// A layout that places its items left to right and wraps them into as many lines as the
// width needs, with fixed gaps between items and between lines. Each line may start at the
// left, end at the right or stand centred; its items share their tops or their centre.
#include <QLayout>
#include <QList>

namespace zd {

class FlowLayout : public QLayout {
public:
    struct Style {
        int itemGap = 0;
        int lineGap = 0;
        // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter: where each line stands.
        Qt::Alignment lineAlignment = Qt::AlignLeft;
        // The items of a line share a vertical centre (else their tops).
        bool centreInLine = false;
        // An item wider than the layout is narrowed to its width (else it reaches past it).
        bool fitToWidth = false;
        // The size hint is every item on one line (else the largest item).
        bool oneLineHint = false;
        // Once placed, the size hint is the width it has and the height its lines need there.
        bool hintPlacedLines = false;
        // Hidden items take no room.
        bool skipHidden = false;
        // The host widget's minimum height follows what the lines need at the width they
        // have: box layouts give a wrapping layout only its minimum height, which would cut
        // off its later lines.
        bool holdHostHeight = false;
    };

    FlowLayout(int itemGap, int lineGap, QWidget *parent = nullptr);
    explicit FlowLayout(const Style &style, QWidget *parent = nullptr);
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
    Style m_style;
};

} // namespace zd
