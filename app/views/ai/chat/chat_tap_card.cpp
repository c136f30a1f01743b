/*
 * Paints a whole card row by hand on a QAbstractButton, which supplies the pressed state and the
 * click signal. The constructor stores texts, colours and action, sizeHint derives the height from
 * the font and the number of lines, and paintEvent places everything afresh from the current size.
 * There are no child widgets, so the paddings and line gap in sizeHint and paintEvent have to stay
 * in step.
 */
#include "views/ai/chat/chat_tap_card.h"

#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/chat_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace zd {

namespace {
constexpr int kCardIcon = 16;
constexpr int kCardPad = 10;
} // namespace

ChatTapCard::ChatTapCard(char32_t glyph, const QString &title, const QString &subtitle, const QString &badge,
                         const QColor &foreground, const QColor &background, std::function<void()> onTap,
                         QWidget *parent)
    : QAbstractButton(parent), m_glyph(glyph), m_title(title), m_subtitle(subtitle), m_badge(badge),
      m_foreground(foreground), m_background(background), m_onTap(std::move(onTap)) {
    // sizeHint and paintEvent both measure with font(), so the card's face is set on the widget
    // itself.
    setFont(chatMessageFont(font()));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Tests the member, since the parameter has been moved from by now.
    setCursor(m_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(title);
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onTap)
            m_onTap();
    });
}

QSize ChatTapCard::sizeHint() const {
    const QFontMetrics fm(font());
    const int lines = m_subtitle.isEmpty() ? 1 : 2;
    // With a font 16 pixels high, a title alone gives 20 + 16 = 36; a subtitle adds a line and a
    // gap of 2, giving 54.
    return {240, kCardPad * 2 + fm.height() * lines + (lines - 1) * 2};
}

void ChatTapCard::paintEvent(QPaintEvent *) {
    const AiChatTones tones(m_background, m_foreground);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tones.hairline(), 1));
    // A button without an action still goes down when pressed, so the action is tested too.
    p.setBrush(isDown() && m_onTap ? tones.surfaceSunken() : tones.paperCardFill());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    p.setPen(tones.iconSecondary());
    p.setFont(MaterialIcons::font(kCardIcon));
    p.drawText(QRect(kCardPad, 0, kCardIcon, height()), Qt::AlignCenter, MaterialIcons::text(m_glyph));
    p.drawText(QRect(width() - kCardPad - kCardIcon, 0, kCardIcon, height()), Qt::AlignCenter,
               MaterialIcons::text(ChatGlyph::chevronRight));

    const QFontMetrics fm(font());
    // The text's right limit moves left as things are placed. At width 240 it starts at 208; a
    // badge 30 wide then spans from 178, and the limit becomes 172.
    int right = width() - kCardPad - kCardIcon - 6;
    if (!m_badge.isEmpty()) {
        QFont small = font();
        small.setPixelSize(10);
        const int w = QFontMetrics(small).horizontalAdvance(m_badge) + 10;
        const QRect badgeBox(right - w, (height() - 16) / 2, w, 16);
        p.setPen(Qt::NoPen);
        p.setBrush(tones.activeFill());
        p.drawRoundedRect(badgeBox, 8, 8);
        p.setPen(tones.textSecondary());
        p.setFont(small);
        p.drawText(badgeBox, Qt::AlignCenter, m_badge);
        right = badgeBox.left() - 6;
    }
    const int left = kCardPad + kCardIcon + 8;
    // A narrow card with a wide badge would give a negative width here.
    const int textWidth = std::max(0, right - left);
    p.setFont(font());
    p.setPen(m_foreground);
    const int top = kCardPad;
    p.drawText(QRect(left, top, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(m_title, Qt::ElideRight, textWidth));
    if (!m_subtitle.isEmpty()) {
        p.setPen(tones.textSecondary());
        p.drawText(QRect(left, top + fm.height() + 2, textWidth, fm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(m_subtitle, Qt::ElideRight, textWidth));
    }
}

} // namespace zd
