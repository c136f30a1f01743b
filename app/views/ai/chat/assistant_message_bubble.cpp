/*
 * Shows one assistant message as an error box, a list of suggestion cards, tag chips, related
 * notes or rendered markdown, with a caret while it streams and an action row once it is done.
 * rebuild() makes the whole body anew from the stored message and inputs, and buildContent() picks
 * the form and records it in m_bodyKind. setMessage() avoids that rebuild while text is still
 * arriving and just feeds the existing markdown view. Suggestion cards need both the message type
 * and a non-empty list in the inputs; otherwise the message falls back to its plain text.
 */
#include "views/ai/chat/assistant_message_bubble.h"

#include "ui/common/material_icons.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_controller.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_markdown_view.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/assistant_reply_actions.h"
#include "ui/common/flow_layout.h"
#include "views/ai/chat/chat_fonts.h"
#include "views/ai/chat/chat_tap_card.h"
#include "views/ai/chat/hover_reveal.h"
#include "views/ai/chat/streaming_caret.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace zd {

namespace {

const QString kFence = QStringLiteral("```");

QLabel *headingLabel(const QString &text, const QColor &color, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    // Plain text keeps Qt from guessing that a heading is rich text and interpreting markup in it.
    label->setTextFormat(Qt::PlainText);
    QFont f = chatMessageFont(label->font());
    f.setBold(true);
    label->setFont(f);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color);
    label->setPalette(pal);
    return label;
}

} // namespace

// An odd number of fence marks means the last code block is still open, so a closing mark is added
// for display: "```cpp\nint a;" gets "\n```" appended. An even number returns the text unchanged.
QString AssistantMessageBubble::sanitizePartialMarkdown(const QString &text) {
    // Occurrences do not overlap: "````" holds one fence mark.
    qsizetype fences = 0;
    for (qsizetype at = text.indexOf(kFence); at >= 0; at = text.indexOf(kFence, at + kFence.size()))
        ++fences;
    if (fences % 2 == 0)
        return text;
    QString out = text;
    // The closing mark must start its own line, or it would be read as part of the code.
    if (!out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out + kFence;
}

// Recovers the reason from the numbered list in the message text, because the title inputs carry
// titles alone. For "2. **Trip plan** — shorter" and the title "Trip plan" it gives "shorter". A
// line with nothing after the dash does not match, so that card gets an empty reason.
std::optional<QString> AssistantMessageBubble::titleReason(const QString &content, const QString &title) {
    static const QRegularExpression pattern(QStringLiteral("^\\d+\\.\\s+\\*\\*(.+?)\\*\\*\\s*[—–-]\\s*(.+)$"));
    for (const QString &line : content.split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = pattern.match(line.trimmed());
        if (m.hasMatch() && m.captured(1) == title)
            return m.captured(2).trimmed();
    }
    return std::nullopt;
}

AssistantMessageBubble::AssistantMessageBubble(const ChatMessage &message, AssistantBubbleInputs inputs, QWidget *parent)
    : QWidget(parent), m_message(message), m_in(std::move(inputs)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    rebuild();
}

// Goes through a full rebuild when streaming ends, when an error arrives and when the first text
// comes in, since each of these changes which widgets are needed.
void AssistantMessageBubble::setMessage(const ChatMessage &message, AssistantBubbleInputs inputs) {
    const bool wasStreaming = m_message.isStreaming;
    m_message = message;
    m_in = std::move(inputs);
    // A reply still arriving keeps its views: only the text is rendered again.
    if (wasStreaming && message.isStreaming && !message.hasError && m_bodyKind != Body::error) {
        const bool hasText = !message.content.isEmpty();
        // True when the present widgets still suit the message: text with a markdown view, or no
        // text and no view. The first chunk finds text but no view and so falls through to
        // rebuild().
        if (hasText == (m_markdown != nullptr)) {
            if (m_markdown)
                m_markdown->setMarkdown(sanitizePartialMarkdown(message.content));
            return;
        }
    }
    rebuild();
}

// Clears the pointers to the old body first, as each form sets just its own and the rest must read
// as null. setMessage relies on this for m_markdown.
void AssistantMessageBubble::rebuild() {
    m_markdown = nullptr;
    m_errorLabel = nullptr;
    m_heading = nullptr;
    m_cards.clear();
    m_tagChips.clear();
    m_caret = nullptr;
    m_actions = nullptr;
    if (m_reveal) {
        // The old reveal is taken out of the layout and deleted at once, so the old and new bodies
        // never stand in the layout together.
        layout()->removeWidget(m_reveal);
        delete m_reveal;
        m_reveal = nullptr;
    }
    // Must exist before the build methods run, since they use it as the parent of their widgets.
    m_column = new QWidget;
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(0, 0, 0, 0);
    m_columnLayout->setSpacing(6);
    // An error wins over any message type, and text already received is then not shown.
    if (m_message.hasError) {
        m_bodyKind = Body::error;
        m_columnLayout->addWidget(buildError());
    } else if (QWidget *content = buildContent()) {
        m_columnLayout->addWidget(content);
    }
    // The caret sits below the text, or stands alone while the reply is still empty.
    if (m_message.isStreaming && !m_message.hasError) {
        const AiChatTones tones(m_in.background, m_in.foreground);
        m_caret = new StreamingCaret(tones.accent(), m_column);
        m_columnLayout->addWidget(m_caret, 0, Qt::AlignLeft);
    }
    // Stays null for streaming, empty and failed messages, so those get no action row.
    QWidget *row = nullptr;
    if (!m_message.isStreaming && !m_message.content.isEmpty() && !m_message.hasError)
        row = buildActions();
    m_reveal = new HoverReveal(m_column, row, m_in.mobile, this);
    layout()->addWidget(m_reveal);
}

QWidget *AssistantMessageBubble::buildError() {
    const AiChatTones tones(m_in.background, m_in.foreground);
    auto *box = new QWidget(m_column);
    box->setObjectName(QStringLiteral("chatErrorBox"));
    // The id selector limits the border and background to the box itself; the labels inside also
    // switch theirs off in their own style sheets.
    box->setStyleSheet(QStringLiteral("#chatErrorBox { background: %1; border: 1px solid %2; border-radius: 8px; }")
                           .arg(tones.dangerBg().name(QColor::HexArgb), tones.dangerEdge().name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 8, 10, 8);
    auto *icon = new QLabel(MaterialIcons::text(ChatGlyph::error), box);
    icon->setFont(MaterialIcons::font(16));
    icon->setStyleSheet(QStringLiteral("color: %1; border: none; background: transparent;").arg(tones.dangerFg().name()));
    row->addWidget(icon, 0, Qt::AlignTop);
    const QString text = m_message.errorMessage.value_or(S::current().ai_chat_error());
    m_errorLabel = new QLabel(text, box);
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setFont(chatMessageFont(m_errorLabel->font()));
    m_errorLabel->setStyleSheet(
        QStringLiteral("color: %1; border: none; background: transparent;").arg(tones.dangerFg().name()));
    row->addWidget(m_errorLabel, 1);
    return box;
}

QWidget *AssistantMessageBubble::buildContent() {
    const AiChatTones tones(m_in.background, m_in.foreground);
    const bool finished = !m_message.isStreaming;
    // Creates the box through the reference argument and returns its layout, so each caller gets
    // both from one call.
    const auto column = [this](QWidget *&box) {
        box = new QWidget(m_column);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(6);
        return l;
    };

    // The list comes from the inputs, not from the message, so a suggestion message whose pending
    // list is missing or empty shows as markdown instead.
    if (m_message.messageType == ChatMessageType::titleSuggestion && finished && m_in.titleSuggestions &&
        !m_in.titleSuggestions->isEmpty()) {
        m_bodyKind = Body::titleSuggestions;
        QWidget *box = nullptr;
        QVBoxLayout *l = column(box);
        m_heading = headingLabel(
            S::current().ai_chat_suggested_titles_for_this_note(),
            m_in.foreground, box);
        l->addWidget(m_heading);
        for (const QString &title : *m_in.titleSuggestions) {
            std::function<void()> tap;
            // The callback and title are captured by value, because the next setMessage replaces
            // m_in. Without a callback, tap stays empty.
            if (m_in.onApplyTitle)
                tap = [cb = m_in.onApplyTitle, title] { cb(title); };
            auto *card = new ChatTapCard(ChatGlyph::title, title, titleReason(m_message.content, title).value_or(QString()),
                                         {}, m_in.foreground, m_in.background, std::move(tap), box);
            l->addWidget(card);
            m_cards.append(card);
        }
        return box;
    }
    if (m_message.messageType == ChatMessageType::tagSuggestion && finished && m_in.tagSuggestions &&
        !m_in.tagSuggestions->isEmpty() && m_in.tagSuggestionChip) {
        m_bodyKind = Body::tagSuggestions;
        QWidget *box = nullptr;
        QVBoxLayout *l = column(box);
        m_heading = headingLabel(
            S::current().ai_chat_suggested_tags_for_this_note(),
            m_in.foreground, box);
        l->addWidget(m_heading);
        auto *chips = new QWidget(box);
        auto *flow = new FlowLayout({.itemGap = 6, .lineGap = 6, .centreInLine = true, .fitToWidth = true, .oneLineHint = true},
                                  chips);
        for (const TagRecommendationView &rec : *m_in.tagSuggestions) {
            // Cut rather than rounded, which agrees with the percentage in the message text: 0.876
            // gives 87 in both.
            const int percent = int(rec.confidence * 100.0);
            std::function<void()> accept, reject;
            if (m_in.onAcceptTag)
                accept = [cb = m_in.onAcceptTag, id = rec.tagId] { cb(id); };
            if (m_in.onRejectTag)
                reject = [cb = m_in.onRejectTag, id = rec.tagId] { cb(id); };
            QWidget *chip = m_in.tagSuggestionChip(rec, percent, m_in.foreground, tones.surfaceSunken(),
                                                   std::move(accept), std::move(reject));
            // The factory may return null for a tag; that tag is skipped and does not enter
            // m_tagChips.
            if (!chip)
                continue;
            chip->setParent(chips);
            flow->addWidget(chip);
            m_tagChips.append(chip);
        }
        l->addWidget(chips);
        return box;
    }
    if (m_message.messageType == ChatMessageType::relatedNotes && finished && m_in.relatedNotes &&
        !m_in.relatedNotes->isEmpty()) {
        m_bodyKind = Body::relatedNotes;
        QWidget *box = nullptr;
        QVBoxLayout *l = column(box);
        m_heading = headingLabel(S::current().ai_chat_ai_related_notes(), m_in.foreground, box);
        l->addWidget(m_heading);
        for (const RelatedNoteView &note : *m_in.relatedNotes) {
            std::function<void()> tap;
            if (m_in.onOpenNote)
                tap = [cb = m_in.onOpenNote, id = note.noteId] { cb(id); };
            const QString title = note.title.isEmpty() ? QStringLiteral("—") : note.title;
            // Rounded to the nearest percent, unlike the tag confidence: 0.876 shows as 88%.
            const QString badge = QString::number(std::lround(note.similarity * 100.0)) + QLatin1Char('%');
            auto *card = new ChatTapCard(ChatGlyph::description, title, {}, badge, m_in.foreground, m_in.background,
                                         std::move(tap), box);
            l->addWidget(card);
            m_cards.append(card);
        }
        return box;
    }
    // With no content, null tells rebuild() to add nothing, and m_markdown stays null, so the
    // first text that arrives triggers a rebuild.
    if (m_message.content.isEmpty()) {
        m_bodyKind = Body::empty;
        return nullptr;
    }
    m_bodyKind = Body::markdown;
    m_markdown = new AiChatMarkdownView(m_in.foreground, m_in.background, m_column);
    // Open fences are closed only while streaming; a finished message is rendered exactly as it
    // came.
    m_markdown->setMarkdown(m_message.isStreaming ? sanitizePartialMarkdown(m_message.content) : m_message.content);
    return m_markdown;
}

QWidget *AssistantMessageBubble::buildActions() {
    // Made without a parent here; rebuild() passes it on to the HoverReveal together with the
    // column.
    m_actions = new AssistantReplyActions(m_message, m_in);
    return m_actions;
}

} // namespace zd
