#pragma once
// The AI's reply in the conversation: full width, no card. The body is the error box of a
// failed reply, the title or tag suggestions or related notes the reply carries, or the
// reply rendered from Markdown (an open code fence closed while it streams) with a pulsing
// caret while it grows. Under a finished reply the action row shows while the pointer is
// over it (always on mobile).
#include "core/channel/distribution_channel.h"
#include "views/ai/chat/chat_records.h"
#include "views/tags/tag_recommendation_strip.h"

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zd {

class AiChatMarkdownView;
class AssistantReplyActions;
class ChatTapCard;
class HoverReveal;
class StreamingCaret;

// What the panel hands a reply bubble besides the message. Each callback may be none.
struct AssistantBubbleInputs {
    QColor foreground;
    QColor background;
    bool mobile = false;

    // The action row, each bound by the panel to this message.
    std::function<void()> onInsert;
    std::function<void()> onReplace;
    bool canReplace = false;
    std::function<void()> onCopy;
    std::function<void()> onNewNote;
    std::function<void()> onAppend;
    // Word export and reminders: their buttons show only while a callback is given.
    std::function<void()> onWord;
    std::function<void()> onApplyTemplate;
    std::function<void()> onReminder;
    // The "More" menu of a reply, whose one entry reports the reply ("chat" or "template"
    // feature, the reply's text); the button shows only while the menu's owner gives this.
    std::function<void(QWidget *anchor, const QString &feature, const QString &content)> showReplyMoreMenu;
    // The build's channel; the report button is offered for global and play only.
    DistributionChannel channel = DistributionChannel::global;

    std::optional<QStringList> titleSuggestions;
    std::function<void(const QString &title)> onApplyTitle;
    std::optional<QList<TagRecommendationView>> tagSuggestions;
    std::function<void(const QString &tagId)> onAcceptTag;
    std::function<void(const QString &tagId)> onRejectTag;
    // Builds one suggested-tag chip: (recommendation, whole percentage, text colour, muted
    // base colour, confirm, reject). The suggestions' own chip view plugs in here; without it
    // the tag body falls back to the reply text.
    std::function<QWidget *(const TagRecommendationView &, int percent, const QColor &foreground,
                            const QColor &background, std::function<void()> onConfirm, std::function<void()> onReject)>
        tagSuggestionChip;
    std::optional<QList<RelatedNoteView>> relatedNotes;
    std::function<void(const QString &noteId)> onOpenNote;
};

class AssistantMessageBubble : public QWidget {
    Q_OBJECT
public:
    enum class Body { error, titleSuggestions, tagSuggestions, relatedNotes, markdown, empty };

    AssistantMessageBubble(const ChatMessage &message, AssistantBubbleInputs inputs, QWidget *parent = nullptr);

    // The panel calls this on each controller notification; a streaming reply keeps its
    // views and renders its text again.
    void setMessage(const ChatMessage &message, AssistantBubbleInputs inputs);
    const ChatMessage &message() const { return m_message; }

    // Closes a code fence left open in a text that is still arriving.
    static QString sanitizePartialMarkdown(const QString &text);
    // The reason after a title in a numbered line "1. **Title** — reason"; none without one.
    static std::optional<QString> titleReason(const QString &content, const QString &title);

    Body body() const { return m_bodyKind; }
    AiChatMarkdownView *markdownBody() const { return m_markdown; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QLabel *heading() const { return m_heading; }
    QList<ChatTapCard *> cards() const { return m_cards; }
    QList<QWidget *> tagChips() const { return m_tagChips; }
    StreamingCaret *caret() const { return m_caret; }
    AssistantReplyActions *actions() const { return m_actions; }
    HoverReveal *reveal() const { return m_reveal; }

private:
    void rebuild();
    QWidget *buildContent();
    QWidget *buildError();
    QWidget *buildActions();

    ChatMessage m_message;
    AssistantBubbleInputs m_in;
    Body m_bodyKind = Body::empty;
    QString m_shapeKey;
    HoverReveal *m_reveal = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    AiChatMarkdownView *m_markdown = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_heading = nullptr;
    QList<ChatTapCard *> m_cards;
    QList<QWidget *> m_tagChips;
    StreamingCaret *m_caret = nullptr;
    AssistantReplyActions *m_actions = nullptr;
};

} // namespace zd
