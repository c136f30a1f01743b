/*
 * Arranges items in wrapped lines, with one routine, place(), doing both the measuring and the
 * positioning. heightForWidth() runs it without moving anything and setGeometry() runs it for
 * real, so the height promised and the height used follow the same line breaks. The layout owns
 * its items, and the style flags decide how hints, hidden items and alignment are treated.
 */
#include "ui/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace zd {

FlowLayout::FlowLayout(int itemGap, int lineGap, QWidget *parent)
    : FlowLayout(Style{.itemGap = itemGap, .lineGap = lineGap}, parent) {}

FlowLayout::FlowLayout(const Style &style, QWidget *parent) : QLayout(parent), m_style(style) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt() returns null once the list is empty, which ends the loop.
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

QLayoutItem *FlowLayout::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    // Before the first placement the width is 0, so the hint falls through to the choices below.
    if (m_style.hintPlacedLines)
        if (const int placed = geometry().width(); placed > 0)
            return {placed, heightForWidth(placed)};
    if (!m_style.oneLineHint)
        return minimumSize();
    int w = 0, h = 0;
    for (const QLayoutItem *item : m_items) {
        const QSize s = item->sizeHint();
        // The gap is added only once something has width: items 30 and 40 wide with a gap of 8
        // give 78.
        w += s.width() + (w > 0 ? m_style.itemGap : 0);
        h = std::max(h, s.height());
    }
    const QMargins m = contentsMargins();
    return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect &rect) {
    QLayout::setGeometry(rect);
    const int needed = place(rect, true);
    // Changing the minimum height can trigger another layout pass, so it is set only when it
    // differs; otherwise passes could keep causing each other.
    if (QWidget *host = parentWidget(); m_style.holdHostHeight && host && host->minimumHeight() != needed)
        host->setMinimumHeight(needed);
}

int FlowLayout::place(const QRect &rect, bool apply) const {
    const QMargins m = contentsMargins();
    const QRect area = rect.marginsRemoved(m);
    const auto sizeOf = [&](const QLayoutItem *item) {
        const QSize s = item->sizeHint();
        return m_style.fitToWidth ? s.boundedTo(QSize(area.width(), QWIDGETSIZE_MAX)) : s;
    };
    QList<QLayoutItem *> items;
    items.reserve(m_items.size());
    for (QLayoutItem *item : m_items)
        if (!m_style.skipHidden || !item->isEmpty())
            items.append(item);
    int y = area.y();
    qsizetype i = 0;
    while (i < items.size()) {
        // Gather one line: at least one item, then as many as the width holds.
        qsizetype j = i;
        int lineWidth = 0, lineHeight = 0;
        while (j < items.size()) {
            const QSize s = sizeOf(items[j]);
            const int next = lineWidth + (j > i ? m_style.itemGap : 0) + s.width();
            // The first item is taken even when too wide, or the outer loop would never advance.
            // With width 100 and gap 10, items of 40, 40 and 30 reach 40, 90 and then 130, so the
            // third starts a new line.
            if (j > i && next > area.width())
                break;
            lineWidth = next;
            lineHeight = std::max(lineHeight, s.height());
            ++j;
        }
        if (apply) {
            int x = area.x();
            // QRect::right() is left + width - 1, so the 1 is added back to make the line end
            // exactly at the edge.
            if (m_style.lineAlignment & Qt::AlignRight)
                x = area.right() + 1 - lineWidth;
            else if (m_style.lineAlignment & Qt::AlignHCenter)
                x += std::max(0, (area.width() - lineWidth) / 2);
            for (qsizetype k = i; k < j; ++k) {
                const QSize s = sizeOf(items[k]);
                const int top = m_style.centreInLine ? y + (lineHeight - s.height()) / 2 : y;
                items[k]->setGeometry(QRect(QPoint(x, top), s));
                x += s.width() + m_style.itemGap;
            }
        }
        y += lineHeight + (j < items.size() ? m_style.lineGap : 0);
        i = j;
    }
    // Subtracting the start makes the result independent of where the rectangle lies. With no
    // items it is just the vertical margins.
    return y - area.y() + m.top() + m.bottom();
}

} // namespace zd
