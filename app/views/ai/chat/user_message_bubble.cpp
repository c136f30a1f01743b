/*
 * Builds one user message as a card pushed to the right edge and keeps its width matched to its
 * content. The constructor creates the child widgets once, in the order they appear from top to
 * bottom; afterwards only the card's width changes. Each resize of the bubble measures those
 * children again and pins the card to the result. The card is a plain QWidget, so its rounded
 * background and shadow are drawn from an event filter in this class, with the two colours kept
 * from construction.
 */
#include "views/ai/chat/user_message_bubble.h"

#include "views/ai/chat/ai_chat_controller.h"
#include "l10n/app_localizations.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "ui/common/flow_layout.h"
#include "views/ai/chat/chat_fonts.h"
#include "views/ai/chat/context_chip_badge.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zd {

namespace {
// Used twice, as the row's left margin and as the part cardWidthFor() takes off the bubble's
// width; the two have to agree or the card would outgrow its row.
constexpr int kUserFreeLeft = 48;
constexpr int kUserCardRadius = 12;
} // namespace

// Looks the type up in a table of pointers to member functions and calls the match on the current
// localizations, so the label follows the language in force at the time of the call.
QString UserMessageBubble::actionLabel(const QString &actionType) {
    struct Label {
        const char16_t *type;
        QString (AppLocalizations::*text)() const;
    };
    static constexpr Label kLabels[] = {
        {u"continueWriting", &AppLocalizations::ai_chat_action_continue_writing},
        {u"rewrite", &AppLocalizations::ai_chat_action_rewrite},
        {u"translate", &AppLocalizations::ai_chat_action_translate},
        {u"summarize", &AppLocalizations::ai_chat_action_summarize},
        {u"extractKeyPoints", &AppLocalizations::ai_chat_action_extract_key_points},
        {u"extractActionItems", &AppLocalizations::ai_chat_action_extract_action_items},
        {u"template_apply", &AppLocalizations::ai_chat_action_template_upgrade},
    };
    for (const Label &l : kLabels)
        if (actionType == QStringView(l.type))
            return (S::current().*l.text)();
    return actionType;
}

// Counts UTF-16 code units: a text of 300 comes back whole, one of 301 becomes its first 300 plus
// the ellipsis.
QString UserMessageBubble::quoteText(const QString &content) {
    return content.size() > kQuoteLimit ? content.left(kQuoteLimit) + QStringLiteral("…") : content;
}

UserMessageBubble::UserMessageBubble(const ChatMessage &message, const QColor &foreground, const QColor &background,
                                     QWidget *parent)
    : QWidget(parent), m_foreground(foreground), m_background(background) {
    const AiChatTones tones(background, foreground);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(kUserFreeLeft, 4, 0, 4);
    row->addStretch(1);

    m_card = new QWidget(this);
    // Painting of the card happens in eventFilter(); without this line the card would have no
    // background.
    m_card->installEventFilter(this);
    // The width is not left to the layout: resizeEvent() sets it from cardWidthFor().
    m_card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    auto *column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(6);
    row->addWidget(m_card, 0, Qt::AlignRight | Qt::AlignTop);

    if (!message.contextChips.isEmpty()) {
        auto *chipsBox = new QWidget(m_card);
        auto *flow = new FlowLayout({.itemGap = 4, .lineGap = 4, .lineAlignment = Qt::AlignRight, .centreInLine = true, .fitToWidth = true, .oneLineHint = true},
                                  chipsBox);
        for (const ContextChip &chip : message.contextChips) {
            auto *badge = new ContextChipBadge(chip, foreground, background, chipsBox);
            flow->addWidget(badge);
            m_badges.append(badge);
        }
        column->addWidget(chipsBox);
    }
    if (message.actionType) {
        m_actionPill = new QLabel(actionLabel(*message.actionType), m_card);
        // Plain text format keeps QLabel from guessing that a string with tags is rich text; the
        // same holds for the quotes and the message text below.
        m_actionPill->setTextFormat(Qt::PlainText);
        m_actionPill->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3;"
                                                   " border-radius: 9px; padding: 1px 8px; font-size: 11px; }")
                                        .arg(tones.accent().name(QColor::HexArgb), tones.activeFill().name(QColor::HexArgb),
                                             tones.activeEdge().name(QColor::HexArgb)));
        column->addWidget(m_actionPill, 0, Qt::AlignRight);
    }
    // Second pass over the same chips: a selection chip with content gets a quote here in addition
    // to its badge above.
    for (const ContextChip &chip : message.contextChips) {
        if (chip.type != ContextChipType::selection || chip.content.isEmpty())
            continue;
        auto *quote = new QLabel(quoteText(chip.content), m_card);
        quote->setTextFormat(Qt::PlainText);
        quote->setWordWrap(true);
        QFont f = chatMessageFont(quote->font());
        f.setItalic(true);
        quote->setFont(f);
        quote->setStyleSheet(QStringLiteral("QLabel { color: %1; background: %2; border-left: 3px solid %3;"
                                            " padding: 4px 8px; }")
                                 .arg(tones.textSecondary().name(QColor::HexArgb),
                                      tones.surfaceSunken().name(QColor::HexArgb), tones.hairline().name(QColor::HexArgb)));
        column->addWidget(quote);
        m_quotes.append(quote);
    }
    if (!message.content.isEmpty()) {
        m_text = new QLabel(message.content, m_card);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setWordWrap(true);
        m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        m_text->setFont(chatMessageFont(m_text->font()));
        QPalette pal = m_text->palette();
        pal.setColor(QPalette::WindowText, foreground);
        m_text->setPalette(pal);
        column->addWidget(m_text);
    }
}

// Takes the widest child as the natural width, adds the card's margins and caps the sum at the
// room beside the free margin. For a bubble of 400 the room is 352: a text of 200 gives 200 + 12 +
// 12 = 224, one of 500 would need 524 and is held at 352, where it wraps. Below a bubble width of
// 128 the room stays at 80.
int UserMessageBubble::cardWidthFor(int bubbleWidth) const {
    const QMargins inner = m_card->layout()->contentsMargins();
    const int room = std::max(80, bubbleWidth - kUserFreeLeft);
    int natural = 0;
    if (m_text) {
        const QFontMetrics fm(m_text->font());
        // Explicit line breaks split the text, so the longest line counts and not the sum; the 2
        // extra pixels are slack against wrapping at the exact width.
        for (const QString &line : m_text->text().split(QLatin1Char('\n')))
            natural = std::max(natural, fm.horizontalAdvance(line) + 2);
    }
    // Sums the badges as if they all stood in one line, with the flow layout's gap of 4 after
    // each.
    int chips = 0;
    for (const ContextChipBadge *b : m_badges)
        chips += b->sizeHint().width() + 4;
    natural = std::max(natural, chips);
    if (m_actionPill)
        natural = std::max(natural, m_actionPill->sizeHint().width());
    // The 24 covers the quote's own 16 of padding and 3 of border, with 5 to spare.
    for (const QLabel *q : m_quotes)
        natural = std::max(natural, QFontMetrics(q->font()).horizontalAdvance(q->text()) + 24);
    return std::min(room, natural + inner.left() + inner.right());
}

void UserMessageBubble::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    const int w = cardWidthFor(width());
    // Both values are compared because the card may happen to have width w without being fixed to
    // it; when both match, nothing is touched and no further layout pass is started.
    if (m_card->width() != w || m_card->minimumWidth() != w) {
        m_card->setFixedWidth(w);
        // Wrapped labels change height with the width, so the parent layout has to ask for the
        // size again.
        updateGeometry();
    }
}

bool UserMessageBubble::eventFilter(QObject *watched, QEvent *event) {
    // Returning true ends the card's own paint handling; its child widgets get their own paint
    // events and appear on top of what is drawn here.
    if (watched == m_card && event->type() == QEvent::Paint) {
        const AiChatTones tones(m_background, m_foreground);
        QPainter p(m_card);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset leaves room for the edge and for the shadow, which is the same box moved down
        // by 1: in a card 40 high the box ends at 38 and the shadow at 39.
        const QRectF box = QRectF(m_card->rect()).adjusted(1, 1, -1, -2);
        p.setPen(Qt::NoPen);
        p.setBrush(tones.paperCardShadow());
        p.drawRoundedRect(box.translated(0, 1), kUserCardRadius, kUserCardRadius);
        p.setPen(QPen(tones.paperCardEdge(), 1));
        p.setBrush(tones.paperCardFill());
        p.drawRoundedRect(box, kUserCardRadius, kUserCardRadius);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zd
