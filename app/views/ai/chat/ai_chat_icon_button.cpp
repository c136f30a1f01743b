/*
 * Paints one icon glyph in a leading square with an optional rounded box behind it and optional
 * text after it, where the setters store the look and ask for a repaint, and the text also widens
 * the size hint.
 */
#include "views/ai/chat/ai_chat_icon_button.h"

#include "ui/common/material_icons.h"

#include <QFontMetrics>
#include <QPainter>

namespace zd {

// The icon colour starts as the palette's window text until setColors is called. NoFocus keeps a
// click from taking the keyboard focus away from a text field.
AiChatIconButton::AiChatIconButton(char32_t glyph, int side, QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_side(side), m_icon(palette().color(QPalette::WindowText)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void AiChatIconButton::setGlyph(char32_t glyph) {
    if (glyph == m_glyph)
        return;
    m_glyph = glyph;
    update();
}

void AiChatIconButton::setColors(const QColor &icon, const QColor &fill, const QColor &edge) {
    m_icon = icon;
    m_fill = fill;
    m_edge = edge;
    update();
}

void AiChatIconButton::setTrailingText(const QString &text) {
    if (text == m_trailing)
        return;
    m_trailing = text;
    // The size hint depends on this text, so the layout has to be told; a new glyph or colour only
    // needs a repaint.
    updateGeometry();
    update();
}

QSize AiChatIconButton::sizeHint() const {
    if (m_trailing.isEmpty())
        return {m_side, m_side};
    QFont f = font();
    f.setPixelSize(std::max(9, m_side / 2));
    const int extra = QFontMetrics(f).horizontalAdvance(m_trailing) + 6;
    return {m_side + extra, m_side};
}

void AiChatIconButton::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the 1 px outline on whole pixels, so it stays inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(box.height() / 2.0, 8.0);
    if (m_fill.alpha() > 0 || m_edge.alpha() > 0) {
        p.setPen(m_edge.alpha() > 0 ? QPen(m_edge, 1.0) : Qt::NoPen);
        p.setBrush(m_fill.alpha() > 0 ? QBrush(m_fill) : Qt::NoBrush);
        p.drawRoundedRect(box, radius, radius);
    }
    QColor ink = m_icon;
    if (isDown())
        ink.setAlphaF(ink.alphaF() * 0.7f);
    p.setPen(ink);
    p.setFont(MaterialIcons::font(int(m_side * 0.6)));
    // The glyph is centred in the leading square, not in the whole widget, so trailing text does
    // not move it.
    p.drawText(QRect(0, 0, m_side, m_side), Qt::AlignCenter, MaterialIcons::text(m_glyph));
    if (!m_trailing.isEmpty()) {
        QFont f = font();
        f.setPixelSize(std::max(9, m_side / 2));
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRect(m_side - 2, 0, width() - m_side, height()), Qt::AlignVCenter | Qt::AlignLeft, m_trailing);
    }
}

} // namespace zd
