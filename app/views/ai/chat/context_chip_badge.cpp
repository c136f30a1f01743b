/*
 * Draws a context chip as a small tag of fixed height: box, type icon and label. sizeHint asks for
 * the full label's width up to a cap, and shownLabel cuts the label to the width the layout really
 * gave, while the tooltip keeps it whole. Measuring and drawing share badgeFont, so they agree.
 */
#include "views/ai/chat/context_chip_badge.h"

#include "ui/common/material_icons.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/chat_fonts.h"

#include <QFontMetrics>
#include <QPainter>

namespace zd {

namespace {
constexpr int kBadgeHeight = 20;
constexpr int kBadgeIcon = 12;
constexpr int kBadgeMaxWidth = 220;

QFont badgeFont(const QFont &base) {
    QFont f = chatMessageFont(base);
    f.setPixelSize(11);
    return f;
}
} // namespace

ContextChipBadge::ContextChipBadge(const ContextChip &chip, const QColor &foreground, const QColor &background,
                                   QWidget *parent)
    : QWidget(parent), m_chip(chip), m_foreground(foreground), m_background(background) {
    setToolTip(chip.label);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

char32_t ContextChipBadge::glyphFor(ContextChipType type) {
    // There is no default case, so a compiler can warn when a new chip type is left out; the
    // return below serves values outside the enum.
    switch (type) {
    case ContextChipType::currentNote: return ChatGlyph::description;
    case ContextChipType::selection: return ChatGlyph::textSelect;
    case ContextChipType::allNotes: return ChatGlyph::localLibrary;
    case ContextChipType::tag: return ChatGlyph::label;
    case ContextChipType::specificNote: return ChatGlyph::article;
    }
    return ChatGlyph::article;
}

QSize ContextChipBadge::sizeHint() const {
    const int text = QFontMetrics(badgeFont(font())).horizontalAdvance(m_chip.label);
    // Left padding 8, icon 12, gap 4 and right padding 10 make 34 besides the text: a label 100
    // wide gives 134, and from 186 on the cap of 220 holds.
    return {std::min(kBadgeMaxWidth, 8 + kBadgeIcon + 4 + text + 10), kBadgeHeight};
}

// Of these 44 pixels, shownLabel leaves 14 for the label.
QSize ContextChipBadge::minimumSizeHint() const { return {8 + kBadgeIcon + 24, kBadgeHeight}; }

QString ContextChipBadge::shownLabel() const {
    // Holds back 6 on the right where sizeHint counts 10, so a label below the cap fits uncut with
    // 4 to spare. At the full 220, the room is 190.
    const int room = std::max(0, width() - (8 + kBadgeIcon + 4 + 6));
    return QFontMetrics(badgeFont(font())).elidedText(m_chip.label, Qt::ElideRight, room);
}

void ContextChipBadge::paintEvent(QPaintEvent *) {
    const AiChatTones tones(m_background, m_foreground);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(tones.hairline(), 1));
    p.setBrush(tones.surfaceSunken());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    p.setPen(tones.textSecondary());
    p.setFont(MaterialIcons::font(kBadgeIcon));
    p.drawText(QRect(8, 0, kBadgeIcon, height()), Qt::AlignCenter, MaterialIcons::text(glyphFor(m_chip.type)));
    p.setFont(badgeFont(font()));
    p.drawText(QRect(8 + kBadgeIcon + 4, 0, width() - (8 + kBadgeIcon + 4), height()), Qt::AlignVCenter | Qt::AlignLeft,
               shownLabel());
}

} // namespace zd
