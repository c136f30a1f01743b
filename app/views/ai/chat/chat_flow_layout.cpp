/*
 * Measures and places items with the same routine, place(), so the height reported for a width and
 * the geometry set at that width share their line breaks. heightForWidth runs it without moving
 * anything, and setGeometry runs it with apply on. The layout owns the items handed to addItem
 * until takeAt gives them back.
 */
#include "views/ai/chat/chat_flow_layout.h"

#include <QWidget>

namespace zd {

ChatFlowLayout::ChatFlowLayout(int itemGap, int lineGap, bool alignRight, QWidget *parent)
    : QLayout(parent), m_itemGap(itemGap), m_lineGap(lineGap), m_alignRight(alignRight) {
    setContentsMargins(0, 0, 0, 0);
}

// takeAt(0) returns null once the list is empty, which ends the loop.
ChatFlowLayout::~ChatFlowLayout() {
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void ChatFlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *ChatFlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *ChatFlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int ChatFlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

// Only as wide as the widest single item, since the others can wrap below it.
QSize ChatFlowLayout::minimumSize() const {
    QSize s;
    for (const QLayoutItem *item : m_items)
        s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// The preferred size is everything on one line: widths 50, 30 and 20 with a gap of 6 give 112.
QSize ChatFlowLayout::sizeHint() const {
    int w = 0, h = 0;
    for (const QLayoutItem *item : m_items) {
        const QSize s = item->sizeHint();
        w += s.width() + (w > 0 ? m_itemGap : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void ChatFlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int ChatFlowLayout::place(const QRect &rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    int y = area.y();
    qsizetype i = 0;
    while (i < m_items.size()) {
        // Gather one line.
        qsizetype j = i;
        int lineWidth = 0, lineHeight = 0;
        while (j < m_items.size()) {
            // An item wider than the area is cut to the area's width.
            const QSize s = m_items[j]->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
            const int next = lineWidth + (j > i ? m_itemGap : 0) + s.width();
            // The first item of a line is accepted whatever its width, so every pass consumes at
            // least one item and the loop ends. With width 100, gap 6 and items 60, 30 and 20, the
            // line grows to 60, then 96; 122 is too wide, so the third item starts a new line.
            if (j > i && next > area.width())
                break;
            lineWidth = next;
            lineHeight = std::max(lineHeight, s.height());
            ++j;
        }
        if (apply) {
            // QRect::right() is one less than the true edge, hence the + 1: a 96 wide line in an
            // area 0 to 100 starts at x = 4.
            int x = m_alignRight ? area.right() + 1 - lineWidth : area.x();
            for (qsizetype k = i; k < j; ++k) {
                const QSize s = m_items[k]->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
                m_items[k]->setGeometry(QRect(QPoint(x, y + (lineHeight - s.height()) / 2), s));
                x += s.width() + m_itemGap;
            }
        }
        // The gap is added only between lines, not after the last.
        y += lineHeight + (j < m_items.size() ? m_lineGap : 0);
        i = j;
    }
    const QMargins m = contentsMargins();
    return y - area.y() + m.top() + m.bottom();
}

} // namespace zd
