/*
 * Draws the small drag grips and the gutter handle built on them. Both widgets paint through one
 * function, so the mark keeps the same proportions wherever it is drawn. The setters return early
 * when nothing changes, which avoids needless repaints and restarted fades. The handle stores its
 * present opacity apart from its target, and the animation moves the first towards the second.
 */
#include "views/editor/block_grip_glyphs.h"

#include "theme/colors.h"

#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace zd {

BlockDragColors BlockDragColors::forPage(const QColor &paper, const QColor &accent) {
    // The initialiser is positional, so this order must match the fields: surface, ink, subtle,
    // accent.
    return BlockDragColors{paper, getHighContrastInkColor(paper), getSubtleInkColor(paper), accent};
}

void paintBlockGripMark(QPainter &painter, const QRectF &box, const QColor &color, GripStyle style) {
    // Saved and restored so that a caller painting in its own box keeps its pen, brush and render
    // hints.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (style == GripStyle::dots) {
        constexpr double r = BlockGripMark::kDotRadius;
        constexpr double gap = BlockGripMark::kDotSpacing;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Two columns span one gap and three rows span two. In an 18 × 24 box the centres fall at
        // x 6.75 and 11.25, and at y 7.5, 12 and 16.5.
        const double left = box.left() + (box.width() - gap) / 2;
        const double top = box.top() + (box.height() - 2 * gap) / 2;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 2; ++col)
                painter.drawEllipse(QPointF(left + gap * col, top + gap * row), r, r);
    } else {
        QPen pen(color, BlockGripMark::kLineWidth, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        // In a 20 wide box a stroke runs from x 4.5 to 15.5, and its round caps add half the line
        // width, 0.8, at each end.
        const double x = box.left() + (box.width() - BlockGripMark::kLineLength) / 2;
        const double mid = box.top() + box.height() / 2;
        for (double dy : {-4.0, 0.0, 4.0})
            painter.drawLine(QPointF(x, mid + dy), QPointF(x + BlockGripMark::kLineLength, mid + dy));
    }
    painter.restore();
}

BlockGripMark::BlockGripMark(const QColor &color, GripStyle style, double height, std::optional<double> width,
                             QWidget *parent)
    : QWidget(parent), m_color(color), m_style(style) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(qRound(width.value_or(defaultWidth(style))), qRound(height));
}

void BlockGripMark::setColor(const QColor &color) {
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void BlockGripMark::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    paintBlockGripMark(painter, QRectF(rect()), m_color, m_style);
}

BlockHandleGlyph::BlockHandleGlyph(const BlockDragColors &colors, QWidget *parent)
    : QWidget(parent), m_colors(colors), m_fade(new QVariantAnimation(this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kWidth, kHeight);
    m_fade->setDuration(kFadeMs);
    // Only the animation writes m_opacity, which starts at 0, so a new handle stays invisible
    // until a target is set.
    connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_opacity = v.toDouble();
        update();
    });
}

void BlockHandleGlyph::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    update();
}

void BlockHandleGlyph::setTargetOpacity(double opacity) {
    if (opacity == m_target)
        return;
    m_target = opacity;
    m_fade->stop();
    // Starting from the present opacity keeps a reversed fade from jumping: turned back at 0.4, it
    // runs from 0.4 to 0 over the full duration.
    m_fade->setStartValue(m_opacity);
    m_fade->setEndValue(opacity);
    m_fade->start();
}

std::optional<QColor> BlockHandleGlyph::background() const {
    if (!m_active)
        return std::nullopt;
    return colorWithOpacity(m_colors.ink, 0.07);
}

QColor BlockHandleGlyph::gripColor() const { return colorWithOpacity(m_colors.subtle, m_active ? 0.85 : 0.45); }

void BlockHandleGlyph::paintEvent(QPaintEvent *) {
    if (m_opacity <= 0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_opacity);
    painter.setRenderHint(QPainter::Antialiasing);
    if (const std::optional<QColor> fill = background()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 5, 5);
        painter.fillPath(path, *fill);
    }
    paintBlockGripMark(painter, QRectF(0, 0, BlockGripMark::defaultWidth(GripStyle::dots), kHeight), gripColor(),
                       GripStyle::dots);
}

} // namespace zd
