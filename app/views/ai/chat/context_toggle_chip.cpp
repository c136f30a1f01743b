/*
 * Puts an icon button and a badge button in one row, each with a callback of its own. A click on
 * the icon only runs its callback; the on state changes through setActive alone, so the owner
 * decides whether a tap switches it. Both buttons take their colours from restyle.
 */
#include "views/ai/chat/context_toggle_chip.h"

#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace zd {

ContextToggleChip::ContextToggleChip(char32_t glyph, const QString &label, const QColor &foreground,
                                     const QColor &background, std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_label(label), m_foreground(foreground), m_background(background) {
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    m_button = new AiChatIconButton(glyph, 28, this);
    m_button->setToolTip(label);
    m_button->setAccessibleName(label);
    if (onTap)
        connect(m_button, &QAbstractButton::clicked, this, [cb = std::move(onTap)] { cb(); });
    row->addWidget(m_button);
    m_badge = new QToolButton(this);
    m_badge->setAutoRaise(true);
    m_badge->setCursor(Qt::PointingHandCursor);
    m_badge->setFocusPolicy(Qt::NoFocus);
    // Stays hidden until setBadge brings a text that isn't empty.
    m_badge->hide();
    // Connected once and reading m_onBadge at click time, so setBadge can swap the callback
    // without stacking up connections.
    connect(m_badge, &QToolButton::clicked, this, [this] {
        if (m_onBadge)
            m_onBadge();
    });
    row->addWidget(m_badge);
    // setActive returns early when the state is unchanged, so the colours of the initial off state
    // have to be applied here.
    restyle();
}

void ContextToggleChip::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    restyle();
}

void ContextToggleChip::setBadge(const QString &text, const QString &tooltip, std::function<void()> onTap) {
    // Replaced on each call: an empty function leaves a badge that shows but does nothing when
    // clicked.
    m_onBadge = std::move(onTap);
    m_badge->setText(text);
    m_badge->setToolTip(tooltip);
    m_badge->setVisible(!text.isEmpty());
}

// isVisible also depends on the parents, so this reads as empty while the chip itself isn't on
// screen.
QString ContextToggleChip::badgeText() const { return m_badge->isVisible() ? m_badge->text() : QString(); }

void ContextToggleChip::restyle() {
    const AiChatTones tones(m_background, m_foreground);
    if (m_active)
        m_button->setColors(tones.activeInk(), tones.activeFill(), tones.activeEdge());
    else
        m_button->setColors(tones.iconSecondary(), Qt::transparent, tones.hairline());
    // HexArgb writes the alpha first, as in #80ff0000 for a half-transparent red, so translucent
    // tones keep their alpha in the style sheet.
    m_badge->setStyleSheet(QStringLiteral("QToolButton { color: %1; background: %2; border: 1px solid %3;"
                                          " border-radius: 8px; padding: 0 5px; font-size: 11px; font-weight: bold; }")
                               .arg(tones.activeInk().name(QColor::HexArgb), tones.activeFill().name(QColor::HexArgb),
                                    tones.activeEdge().name(QColor::HexArgb)));
}

} // namespace zd
