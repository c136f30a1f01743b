/*
 * Places one button per sticker section in as few rows as the width allows and marks one of them
 * as current. A pure geometry function decides rows and item width; the bar's height queries and
 * its placing both go through it, so the height reported and the rows drawn agree. A tap only
 * reports the button's index through the callback; the mark moves when the owner calls
 * setActiveSection. Each button paints itself: hover or selection fill, preview or glyph, then the
 * indicator.
 */
#include "views/stickers/group_jump_bar.h"

#include "core/stickers/sticker_decorations.h"
#include "theme/colors.h"
#include "ui/common/material_icons.h"
#include "views/decoration/decoration_visual.h"

#include <QEnterEvent>
#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace zd {

namespace {
constexpr int kSidePadding = 16;
constexpr int kBottomPadding = 4;
constexpr double kMaxItem = 56;
constexpr double kMinCell = 40;
} // namespace

// Prefers a single row and wraps only when a cell would fall under kMinCell. 400 px for 5 items
// gives cells of 80, capped to 56, in one row. No items leaves rows at 0.
JumpBarGeometry jumpBarGeometry(double width, int count) {
    JumpBarGeometry g;
    if (count <= 0)
        return g;
    // An unbounded width has no share per item to compute, so each item takes the maximum and all
    // stay in one row.
    const double cell = std::isfinite(width) ? width / count : kMaxItem;
    if (cell >= kMinCell) {
        g.perRow = count;
        g.rows = 1;
        g.itemWidth = std::max(kMinCell, std::min(cell, kMaxItem));
        return g;
    }
    // The first perRow is only what fits; it gives the row count, and the items are then spread
    // evenly over those rows. 300 px for 10 items: 7 fit, so 2 rows, so 5 per row, each 60 wide
    // and capped to 56. The clamp to at least 1 avoids dividing by zero on a tiny width.
    const int perRow = std::clamp(int(std::floor(width / kMinCell)), 1, count);
    g.rows = (count + perRow - 1) / perRow;
    g.perRow = (count + g.rows - 1) / g.rows;
    g.itemWidth = std::max(0.0, std::min(width / g.perRow, kMaxItem));
    return g;
}

// ---- an item

GroupJumpItem::GroupJumpItem(StickerSection section, bool selected, double width, QColor ink, QString paperColorHex,
                             std::function<void()> onTap, QWidget *parent)
    : QAbstractButton(parent), m_section(std::move(section)), m_width(width), m_ink(ink),
      m_paperColorHex(std::move(paperColorHex)) {
    setObjectName(QStringLiteral("sticker-jump-") + m_section.id);
    setCheckable(true);
    setChecked(selected);
    setText(m_section.title);
    setAccessibleName(m_section.title);
    setToolTip(m_section.title);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(int(std::round(m_width)), kHeight);
    // Only a section with a preview sticker needs a decoration painter; it asks for a repaint
    // through repaintNeeded when its drawing changes.
    if (m_section.previewSpec) {
        m_painter = new DecorationPainter(nullptr, this);
        m_painter->setPage(m_paperColorHex, QString());
        connect(m_painter, &DecorationPainter::repaintNeeded, this, qOverload<>(&QWidget::update));
    }
    // nextCheckState is empty, so a click does not toggle the checked state; setSelected is what
    // moves the mark.
    connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] {
        if (onTap)
            onTap();
    });
}

void GroupJumpItem::setSelected(bool selected) {
    if (selected != isChecked()) {
        setChecked(selected);
        update();
    }
}

void GroupJumpItem::setItemWidth(double width) {
    m_width = width;
    setFixedSize(int(std::round(width)), kHeight);
}

// The hover fill follows the mouse.
void GroupJumpItem::enterEvent(QEnterEvent *event) {
    QAbstractButton::enterEvent(event);
    update();
}

void GroupJumpItem::leaveEvent(QEvent *event) {
    QAbstractButton::leaveEvent(event);
    update();
}

QSize GroupJumpItem::sizeHint() const { return {int(std::round(m_width)), kHeight}; }

void GroupJumpItem::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF box(0, 0, 40, 40);
    box.moveCenter(QRectF(rect()).center());
    const bool hovered = underMouse();
    if (selected() || hovered) {
        p.setPen(Qt::NoPen);
        p.setBrush(colorWithOpacity(m_ink, selected() ? 0.10 : 0.06));
        p.drawRoundedRect(box, 8, 8);
    }
    // A 24 px preview, 3 px, then the 2.5 px indicator, the column centred in the box.
    const double columnHeight = 24 + 3 + 2.5;
    // The column is 29.5 px high. In a 44 px item the centre is 22, so the preview starts at 7.25
    // and the indicator at 34.25.
    const double top = box.center().y() - columnHeight / 2;
    const QRectF preview(box.center().x() - 12, top, 24, 24);
    if (m_section.icon) {
        p.setFont(MaterialIcons::font(22));
        p.setPen(selected() ? m_ink : colorWithOpacity(m_ink, 0.6));
        p.drawText(preview, Qt::AlignCenter, MaterialIcons::text(*m_section.icon));
    } else if (m_section.previewSpec && m_painter) {
        // The section's first sticker as it is defined, whatever style the panel shows.
        const Decoration d = previewDecoration(*m_section.previewSpec);
        const QRectF natural = DecorationPainter::visualRect(d, QPointF(), 1.0);
        if (natural.width() > 0 && natural.height() > 0) {
            // Shrinks to fit but never enlarges: a 48 × 30 sticker gets min(1, 0.5, 0.8) = 0.5.
            const double s = std::min({1.0, preview.width() / natural.width(), preview.height() / natural.height()});
            // Measured again at the final scale about the origin, so that subtracting its centre
            // puts the middle of the visible area, not the decoration's own anchor, in the middle
            // of the preview.
            const QRectF fitted = DecorationPainter::visualRect(d, QPointF(), s);
            p.save();
            p.setClipRect(preview);
            m_painter->paint(p, d, preview.center() - fitted.center(), s);
            p.restore();
        }
    }
    const double w = indicatorWidth();
    if (w > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_ink);
        p.drawRoundedRect(QRectF(box.center().x() - w / 2, preview.bottom() + 3, w, 2.5), 1.25, 1.25);
    }
}

// ---- the bar

GroupJumpBar::GroupJumpBar(QList<StickerSection> sections, int activeSection, QColor ink, QString paperColorHex,
                           std::function<void(int)> onJump, QWidget *parent)
    : QWidget(parent), m_active(activeSection) {
    setObjectName(QStringLiteral("sticker-jump-bar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    for (int i = 0; i < sections.size(); ++i) {
        // The width given here is provisional; place() sets the real one below.
        auto *item = new GroupJumpItem(sections[i], i == activeSection, kMaxItem, ink, paperColorHex,
                                       [onJump, i] {
                                           if (onJump)
                                               onJump(i);
                                       },
                                       this);
        m_items.append(item);
    }
    place();
}

// An index outside the list is stored as it is and leaves every item unmarked.
void GroupJumpBar::setActiveSection(int index) {
    m_active = index;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == index);
}

// 10 items at 332 px have 300 px between the paddings, so 2 rows and a height of 2 × 44 + 4 = 92.
int GroupJumpBar::heightForWidth(int width) const {
    const JumpBarGeometry g = jumpBarGeometry(std::max(0, width - 2 * kSidePadding), int(m_items.size()));
    return g.rows * GroupJumpItem::kHeight + kBottomPadding;
}

// Asks for all items in one row, but takes the height from the current width once there is one, so
// a wrapped bar is not given the height of a single row.
QSize GroupJumpBar::sizeHint() const {
    const int w = int(m_items.size() * kMaxItem) + 2 * kSidePadding;
    return {w, heightForWidth(width() > 0 ? width() : w)};
}

QSize GroupJumpBar::minimumSizeHint() const { return {2 * kSidePadding, heightForWidth(width())}; }

void GroupJumpBar::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // A new width can change the number of rows, and with it the minimum height that place() sets;
    // the parent layout has to hear of that.
    const int before = minimumHeight();
    place();
    if (minimumHeight() != before)
        updateGeometry();
}

void GroupJumpBar::place() {
    const double available = std::max(0, width() - 2 * kSidePadding);
    const JumpBarGeometry g = jumpBarGeometry(available, int(m_items.size()));
    for (int i = 0; i < m_items.size(); ++i) {
        const int row = g.perRow > 0 ? i / g.perRow : 0;
        const int col = g.perRow > 0 ? i % g.perRow : 0;
        m_items[i]->setItemWidth(g.itemWidth);
        // The position is rounded from the exact offset rather than summed from rounded widths, so
        // errors do not build up along a row: at 43.3 px, column 3 lies at 16 + 129.9, rounded to
        // 146.
        m_items[i]->move(int(std::round(kSidePadding + col * g.itemWidth)), row * GroupJumpItem::kHeight);
    }
    setMinimumHeight(g.rows * GroupJumpItem::kHeight + kBottomPadding);
}

} // namespace zd
