/*
 * Joins two icon buttons in one painted frame. setState passes the enabled flag, tooltip and icon
 * colour to both buttons and keeps the open flag; paintEvent then draws the frame and divider from
 * that flag and the main button's enabled state. The owner decides when the row is open, since a
 * click only runs a callback.
 */
#include "views/ai/chat/translate_split_button.h"

#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QHBoxLayout>
#include <QPainter>

namespace zd {

TranslateSplitButton::TranslateSplitButton(const QColor &foreground, const QColor &background,
                                           std::function<void()> onTranslate, std::function<void()> onArrow,
                                           QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background) {
    auto *row = new QHBoxLayout(this);
    // Leaves one pixel on each side for the frame, which the buttons would otherwise cover.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(1);
    m_main = new AiChatIconButton(ChatGlyph::translate, 26, this);
    m_arrow = new AiChatIconButton(ChatGlyph::arrowDropDown, 26, this);
    m_arrow->setFixedWidth(18);
    // Each callback lives inside its connection and is called without a check, so both must have a
    // target.
    connect(m_main, &QAbstractButton::clicked, this, [cb = std::move(onTranslate)] { cb(); });
    connect(m_arrow, &QAbstractButton::clicked, this, [cb = std::move(onArrow)] { cb(); });
    row->addWidget(m_main);
    row->addSpacing(1); // the divider is painted here
    row->addWidget(m_arrow);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void TranslateSplitButton::setState(bool enabled, bool open, const QString &tooltip) {
    const AiChatTones tones(m_background, m_foreground);
    m_open = open;
    m_main->setEnabled(enabled);
    m_arrow->setEnabled(enabled);
    m_main->setToolTip(tooltip);
    m_arrow->setToolTip(tooltip);
    m_arrow->setGlyph(open ? ChatGlyph::expandLess : ChatGlyph::arrowDropDown);
    // Disabled wins over open for the icons, while the frame in paintEvent tests open first.
    const QColor icon = !enabled ? tones.hairline() : open ? tones.activeInk() : tones.accent();
    m_main->setColors(icon);
    m_arrow->setColors(icon);
    // The frame depends on m_open, which the buttons' own repaints do not cover.
    update();
}

void TranslateSplitButton::paintEvent(QPaintEvent *) {
    const AiChatTones tones(m_background, m_foreground);
    const bool enabled = m_main->isEnabled();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_open ? tones.activeEdge() : enabled ? tones.paperCardEdge() : tones.hairline(), 1));
    p.setBrush(m_open ? tones.activeFill() : Qt::transparent);
    // The half-pixel inset centres the one-pixel pen on the outermost pixels and keeps the line
    // inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    // Takes the pixel column just left of the arrow part, wherever the layout put it: with the
    // arrow at 29 the line runs at 28.5, stopping 6 pixels short of top and bottom.
    const int x = m_arrow->geometry().left() - 1;
    p.setPen(QPen(tones.hairline(), 1));
    p.drawLine(QPointF(x + 0.5, 6), QPointF(x + 0.5, height() - 6));
}

} // namespace zd
