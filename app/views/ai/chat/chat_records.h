#pragma once
// The plain records of the chat assistant: messages, context chips, related-note entries,
// whole conversations and the index entries of stored ones, each with its JSON form. These
// forms are what the chat history stores.
#include "core/actions/action_model.h"
#include "core/ai/tool_calling_adapter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

enum class ChatMessageRole { user, assistant, system };
enum class ChatMessageType { normal, templatePicker, tagSuggestion, titleSuggestion, relatedNotes, toolCall, toolResult, actionApproval };
enum class ContextChipType { currentNote, selection, allNotes, tag, specificNote };

QString jsonName(ChatMessageRole v);
QString jsonName(ChatMessageType v);
QString jsonName(ContextChipType v);
// "ChatMessageRole.user" and the like.
QString toString(ChatMessageRole v);
QString toString(ChatMessageType v);
QString toString(ContextChipType v);

// The stored text of a date-time: local time, no zone, milliseconds.
QString chatDateTimeText(const QDateTime &t);
// Lenient ISO 8601 reading; none when the text is no date-time.
std::optional<QDateTime> parseChatDateTime(const QString &text);

struct ContextChip {
    ContextChipType type = ContextChipType::specificNote;
    QString label;
    // What the chip adds to the prompt; never stored.
    QString content;
    std::optional<QString> noteId;
    std::optional<QString> tagName;

    Json toPersistJson() const;
    static ContextChip fromPersistJson(const Json &object);
};

struct RelatedNoteView {
    QString noteId;
    QString title;
    double similarity = 0.0;

    Json toJson() const;
    static RelatedNoteView fromJson(const Json &object);
};

struct ChatMessage {
    ChatMessage(QString id, ChatMessageRole role, QString content);

    QString id;
    ChatMessageRole role;
    QString content;
    QList<ContextChip> contextChips;
    QDateTime timestamp = QDateTime::currentDateTime();
    bool isStreaming = false;
    bool hasError = false;
    std::optional<QString> errorMessage;
    std::optional<QString> actionType;
    ChatMessageType messageType = ChatMessageType::normal;
    QStringList contextNoteIds;
    bool adopted = false;
    std::optional<QString> adoptedTargetNoteId;
    std::optional<QString> adoptionKind;
    std::optional<QString> feedback;
    std::optional<ActionResult> toolResultData;
    std::optional<QList<ParsedToolCall>> toolPlanCalls;
    std::optional<QList<RelatedNoteView>> relatedNotesData;
    // An approval card's answer once given: true confirmed, false cancelled (also by Stop).
    // Kept in memory only, like the card itself.
    std::optional<bool> approvalAnswer;

    Json toJson() const;
    // Raises FormatError for a key holding a value of the wrong JSON type.
    static ChatMessage fromJson(const Json &object);
};

struct ChatSessionMeta {
    QString id;
    QString title;
    QDateTime createdAt;
    QDateTime updatedAt;
    int messageCount = 0;
    QString vaultId;
    QStringList scenarioTags;
    bool titleCustom = false;

    Json toJson() const;
    // Missing or unparsable times read as the epoch.
    static ChatSessionMeta fromJson(const Json &object);
};

struct ChatSession {
    ChatSession(QString id, QList<ChatMessage> messages, QString vaultId, bool titleCustom,
                std::optional<QDateTime> createdAt = std::nullopt, std::optional<QDateTime> updatedAt = std::nullopt,
                QString title = {}, QStringList scenarioTags = {});

    QString id;
    QList<ChatMessage> messages;
    QDateTime createdAt;
    QDateTime updatedAt;
    QString title;
    QString vaultId;
    QStringList scenarioTags;
    bool titleCustom = false;

    Json toJson() const;
    // Missing or unparsable times read as now.
    static ChatSession fromJson(const Json &object);
    ChatSessionMeta toMeta() const;
    // The first non-blank user message, white space folded, cut to 60 characters + "…".
    static QString deriveTitle(const QList<ChatMessage> &messages);
};

} // namespace zd
