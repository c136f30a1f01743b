/*
 * Builds the buttons under a reply once, in the constructor, from the callbacks in the bubble's
 * inputs. A template reply that can be applied gets a shorter set of icon buttons than the rest.
 * The icon buttons go through addButton, which puts them into m_row and records them in m_buttons
 * in display order. The two label lookups search that list by tooltip, so a tooltip is also the
 * button's key. No method changes the set afterwards, so new inputs need a new widget.
 */
#include "views/ai/chat/assistant_reply_actions.h"

#include "views/ai/chat/ai_chat_controller.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_icon_button.h"
#include "views/ai/chat/ai_chat_tones.h"
#include "views/ai/chat/assistant_message_bubble.h"
#include "views/ai/chat/chat_records.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zd {

namespace {
constexpr int kReplyButtonSide = 26;
const QString kTemplateApplyType = QStringLiteral("template_apply");
} // namespace

// A message without an action type compares unequal to the constant and so reports as "chat".
QString AssistantReplyActions::reportFeatureFor(const ChatMessage &message) {
    return message.actionType == kTemplateApplyType ? QStringLiteral("template") : QStringLiteral("chat");
}

AssistantReplyActions::AssistantReplyActions(const ChatMessage &message, const AssistantBubbleInputs &in, QWidget *parent)
    : QWidget(parent) {
    const AiChatTones tones(in.background, in.foreground);
    const QColor muted = tones.iconSecondary();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    // Both halves count: a template reply without an apply callback falls through to the full row.
    // The apply button itself depends on the callback alone, so another kind of reply given one
    // shows it above the full row.
    const bool templateReply = message.actionType == kTemplateApplyType && bool(in.onApplyTemplate);
    if (in.onApplyTemplate) {
        const QString label = S::current().ai_chat_apply_to_note();
        m_apply = new AiChatIconButton(ChatGlyph::autoFixHigh, 28, this);
        m_apply->setTrailingText(label);
        m_apply->setToolTip(label);
        m_apply->setAccessibleName(label);
        m_apply->setColors(tones.activeInk(), tones.activeFill(), tones.activeEdge());
        // The callback is copied into the lambda because the inputs are only a reference, which
        // may be gone by the time of the click.
        connect(m_apply, &QAbstractButton::clicked, this, [cb = in.onApplyTemplate] { cb(); });
        column->addWidget(m_apply, 0, Qt::AlignLeft);
    }

    // The row and its layout must exist before the first addButton call, which parents each button
    // to m_row and casts its layout to QHBoxLayout.
    m_row = new QWidget(this);
    auto *row = new QHBoxLayout(m_row);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    column->addWidget(m_row);

    const QString copyLabel = S::current().ai_chat_copy();
    const QString newNoteLabel = S::current().ai_chat_new_note_with_content();
    const QString word = QStringLiteral("Word");
    if (templateReply) {
        addButton(ChatGlyph::contentCopy, copyLabel, muted, in.onCopy);
        if (in.onNewNote)
            addButton(ChatGlyph::noteAdd, newNoteLabel, muted, in.onNewNote);
        if (in.onWord)
            addButton(ChatGlyph::description, word, muted, in.onWord);
    } else {
        addButton(ChatGlyph::contentPaste, S::current().ai_chat_insert(), muted, in.onInsert);
        // Replace is decided by the canReplace flag, whereas the optional buttons below are
        // decided by whether their callback is set.
        if (in.canReplace)
            addButton(ChatGlyph::findReplace, S::current().ai_chat_replace(), muted, in.onReplace);
        addButton(ChatGlyph::contentCopy, copyLabel, muted, in.onCopy);
        if (in.onNewNote)
            addButton(ChatGlyph::noteAdd, newNoteLabel, muted, in.onNewNote);
        if (in.onAppend)
            addButton(ChatGlyph::playlistAdd, S::current().ai_chat_append_to_note(), muted,
                      in.onAppend);
        if (in.onWord)
            addButton(ChatGlyph::description, word, muted, in.onWord);
        if (in.onReminder)
            addButton(ChatGlyph::alarmAdd, S::current().ai_chat_create_reminder(), muted,
                      in.onReminder);
    }
    const bool channelReports = in.channel == DistributionChannel::global || in.channel == DistributionChannel::play;
    if (channelReports && in.showReplyMoreMenu) {
        // Added with an empty callback because the menu needs the button itself as its anchor, and
        // that pointer exists only once addButton has returned.
        AiChatIconButton *more = addButton(ChatGlyph::moreVert, S::current().ai_chat_more(), muted, {});
        // Feature and text are copied, so the menu reports the reply as it was when this row was
        // built.
        const QString feature = reportFeatureFor(message);
        const QString content = message.content;
        connect(more, &QAbstractButton::clicked, this,
                [more, feature, content, menu = in.showReplyMoreMenu] { menu(more, feature, content); });
    }
    // The stretch takes the leftover width and keeps the buttons packed at the left.
    row->addStretch(1);
}

AiChatIconButton *AssistantReplyActions::addButton(char32_t glyph, const QString &label, const QColor &color,
                                                   std::function<void()> onTap) {
    auto *button = new AiChatIconButton(glyph, kReplyButtonSide, m_row);
    button->setToolTip(label);
    button->setAccessibleName(label);
    button->setColors(color);
    // Calling an empty std::function throws, so a button without a callback is left unconnected;
    // the "More" button relies on this and connects itself.
    if (onTap)
        connect(button, &QAbstractButton::clicked, this, [cb = std::move(onTap)] { cb(); });
    static_cast<QHBoxLayout *>(m_row->layout())->addWidget(button);
    m_buttons.append(button);
    return button;
}

QStringList AssistantReplyActions::buttonLabels() const {
    QStringList out;
    for (const AiChatIconButton *b : m_buttons)
        out << b->toolTip();
    return out;
}

// Exact, case-sensitive match on the translated label; the first hit wins, and null means the
// button was not offered.
AiChatIconButton *AssistantReplyActions::buttonLabelled(const QString &label) const {
    for (AiChatIconButton *b : m_buttons)
        if (b->toolTip() == label)
            return b;
    return nullptr;
}

} // namespace zd
