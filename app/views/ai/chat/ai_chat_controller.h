#pragma once
// The observable state of one assistant conversation: its messages, the context chips that
// go with the next message, the stored session it is written to, the running reply or agent
// turn, and the host through which it reads the open note and acts on the editor.
// Every chat view listens to `changed`; every notification also schedules the debounced save
// of the conversation into the vault's encrypted chat history.
//
// The controller is a plain QObject (no widgets). Sending and streaming live in
// ai_chat_controller_sending.cpp, agent mode in ai_chat_controller_agent.cpp; title and tag
// suggestions are a part of their own (ai_chat_suggestions.h).
#include "core/ai/ai_broadcast_stream.h"
#include "core/ai/ai_writing_service.h"
#include "core/ai/rag_source.h"
#include "models/note/shared_json.h"
#include "views/ai/chat/ai_chat_host.h"
#include "views/ai/chat/ai_chat_suggestions.h"
#include "views/ai/chat/chat_records.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace zd {

class ActionAgentHost;
class ActionExecutor;
class ActionRegistry;
class AgentOrchestrator;
class AgentTurn;
class AiChatHistoryService;
class AiExtractionService;
struct AiTemplate;
class AiService;
class AiTextStream;
class NoteEntry;
class ToolCallingAdapter;
struct ActionDef;
struct AgentEvent;
struct AiMessage;
struct WorkspaceContext;

// The "Respond in the same language ..." line of chat prompts; "Chinese" for "zh", else the
// given name, else "English".
QString buildChatLanguageInstruction(const QString &languageCode, const std::optional<QString> &languageName = std::nullopt);
// Ideographic spaces become plain ones, then white space is trimmed at both ends.
QString normalizeChatMessageWhitespace(const QString &text);
// The approval card's text: the preview's Chinese description for "zh", else its English
// one; the tool name without a preview.
QString actionApprovalDescription(const std::optional<ActionPreview> &preview, const QString &toolName,
                                  const QString &aiLanguageCode);
// What the chat shows for a failed AI request: a plain sentence for the kind of failure (a
// refused key, a missing model, a busy or broken service, a time-out, a reply that could not
// be read), or the service's own readable words. Server bodies and library texts are never
// shown; the raw detail goes to the diagnostics log, headed by `what`.
QString chatErrorText(const std::exception_ptr &error, const char *what);

// One approval the user has not answered yet; answered at most once.
struct AiChatApproval;
// An agent turn the controller follows.
struct AiChatRunningTurn;

class AiChatController : public QObject {
    Q_OBJECT
public:
    static constexpr int kPersistDelayMs = 2000;
    static constexpr int kStreamNotifyMs = 50;
    static constexpr int kHistoryWindow = 20;
    static constexpr int kReferenceNoteCharLimit = 4000;

    AiChatController(QObject *parent = nullptr);
    ~AiChatController() override;

    // ---- State (read by the views) ----
    const QList<ChatMessage> &messages() const { return m_messages; }
    const QList<ContextChip> &chips() const { return m_chips; }
    bool isStreaming() const { return m_isStreaming; }
    const std::optional<QString> &activeJobId() const { return m_activeJobId; }
    int idCounter() const { return m_idCounter; }
    const std::optional<QString> &currentSessionId() const { return m_currentSessionId; }
    const std::optional<QDateTime> &sessionCreatedAt() const { return m_sessionCreatedAt; }
    const std::optional<QString> &customTitle() const { return m_customTitle; }
    bool isDisposed() const { return m_disposed; }
    bool isPersistScheduled() const { return m_persistTimer.isActive(); }
    // Tests shorten the save debounce.
    void setPersistDelayForTesting(int ms) { m_persistTimer.setInterval(ms); }
    int ragTopK() const { return m_ragTopK; }
    bool actionsExpanded() const { return m_actionsExpanded; }
    double historyRailWidth() const { return m_historyRailWidth; }
    int maxToolRounds() const { return m_maxToolRounds; }
    int contextCharLimit() const { return m_contextCharLimit; }
    bool toolCallingEnabled() const { return m_toolCallingEnabled; }
    const QString &templateSourceContent() const { return m_templateSourceContent; }
    bool templateMode() const { return m_templateMode; }
    bool hasPendingApproval() const;
    ActionExecutor *actionExecutor() const { return m_actionExecutor.get(); }
    AgentOrchestrator *orchestrator() const { return m_orchestrator.get(); }

    // Settings values the owner copies in after construction.
    void setMaxToolRounds(int rounds) { m_maxToolRounds = rounds; }
    void setContextCharLimit(int limit) { m_contextCharLimit = limit; }
    void setToolCallingEnabled(bool enabled) { m_toolCallingEnabled = enabled; }

    // The owner sets it right after construction; `dispose` drops it. Without a host (none
    // set, or disposed) the chat reads nothing and its actions do nothing.
    void setHost(AiChatHost *host) { m_host = host; }
    AiChatHost &host() const;

    // The AI facade this controller talks to; AiService::instance() unless replaced (tests).
    void setAiService(AiService *service);
    AiService &aiService() const;

    // The chat overlay tells which controller it shows, so `dispose` knows whether to keep
    // the conversation for the next one. Process-wide; none means no overlay is shown.
    using ShownControllerQuery = std::function<const AiChatController *()>;
    static void setShownControllerQuery(ShownControllerQuery query);
    // The open vault's id written into stored sessions, when it should not come from the
    // chat history's vault store. Process-wide.
    using VaultIdSource = std::function<QString()>;
    static void setVaultIdSource(VaultIdSource source);

    // The chat history store; AiChatHistoryService::instance() unless replaced (tests).
    void setHistoryService(AiChatHistoryService *service);
    AiChatHistoryService &historyService() const;

    // ---- Notification and persistence ----
    // Tells every listener, then schedules the save.
    void notifyListeners();
    // Restarts the 2-second debounce of persistNow.
    void schedulePersist();
    // Writes the conversation as the current session. Everything up to the write happens
    // before the first wait, so callers may change the conversation right after calling it.
    QCoro::Task<void> persistNow();
    static bool isPersistable(const ChatMessage &message);
    QString newSessionId() const;
    QString nextId();

    // ---- Sessions ----
    void startNewSession();
    void loadSession(const ChatSession &session);
    void applyCustomTitleIfActive(const QString &sessionId, const QString &title);
    // Replaces the conversation without storing anything (the overlay moves a conversation
    // between controllers with it); the conversation left behind is not saved. Notifies.
    void adoptConversation(QList<ChatMessage> messages, std::optional<QString> sessionId,
                           std::optional<QDateTime> createdAt, std::optional<QString> customTitle);
    // Empties the conversation and forgets its session without storing it; notifies.
    void clearConversation();
    // The quiet form of a hand-over: none of these notifies or saves.
    // Empties the conversation and gives its messages; the session identity stays.
    QList<ChatMessage> takeMessages();
    // Appends messages after those already held.
    void appendMessagesQuietly(const QList<ChatMessage> &messages);
    void setSessionIdentity(std::optional<QString> sessionId, std::optional<QDateTime> createdAt);

    // ---- Context chips ----
    void toggleChip(ContextChipType type);
    void addChip(ContextChip chip);
    void removeChip(ContextChipType type);
    std::optional<ContextChip> createChipForType(ContextChipType type) const;
    void refreshCurrentNoteChip();
    void refreshSelectionChip();
    QList<ContextChip> snapshotChips() const;
    bool hasChip(ContextChipType type) const;

    // ---- Setters that report to the owner ----
    void setRagTopK(int n);
    void setActionsExpanded(bool expanded);
    void setHistoryRailWidth(double width);

    // Ends the controller: no further saves, running reply and turns cancelled, a waiting
    // approval declined, host dropped.
    void dispose();

    // ---- Messages, for every part of the chat ----
    // Appends a message and notifies.
    void appendMessage(ChatMessage message);
    // The last message with the id; null when none. Change it, then notify.
    ChatMessage *findMessage(const QString &id);
    // Appends an assistant message with empty content carrying the error text; notifies.
    void addErrorMessage(const QString &text);

    // ---- Sending and streaming ----
    // The input's entry point: retrieval over all notes with an all-notes chip, else sendMessage.
    QCoro::Task<void> submit(QString text);
    // Agent mode when usable, else one plain streamed request.
    QCoro::Task<void> sendMessage(QString text);
    // Feeds a reply stream into an assistant message of the conversation (by id).
    void handleStream(std::shared_ptr<AiTextStream> stream, const QString &messageId);
    // Ends a running reply silently (before a new send).
    void finishCurrentStream();
    // The stop button: ends the running reply, and ends running agent turns (declining an
    // approval they wait for).
    void stopStreaming();
    // The last 20 messages minus system messages and the newest one, as request history.
    QList<AiMessage> toAiHistory() const;
    QString buildSystemPrompt(const QList<ContextChip> &chips) const;
    bool disableThinkingForChat() const;
    // Starts a plain chat stream under the usage label "chat", appends an empty streaming
    // assistant message and follows the stream into it. Used by the plain path and the
    // fallbacks of agent mode and retrieval.
    void startPlainReply(const QString &systemPrompt, const QString &prompt, std::optional<QStringList> images);

    // ---- Agent mode ----
    void initToolCalling(std::shared_ptr<const ToolCallingAdapter> adapter, std::shared_ptr<const ActionRegistry> registry);
    bool canUseToolCalling() const;
    QCoro::Task<void> sendMessageWithTools(QString text);
    void handleAgentEvent(const AgentEvent &event);
    WorkspaceContext buildWorkspaceContext() const;
    QCoro::Task<bool> handleToolApproval(std::shared_ptr<const ActionDef> action, std::optional<ActionPreview> preview,
                                         ActionSafety safety);
    void resolvePendingApproval(bool approved);
    QCoro::Task<bool> undoLastAction();
    bool canUndoAction() const;
    void markMessageAdopted(const QString &messageId, const QString &kind);
    static bool isToolCallingUnsupported(const std::exception_ptr &error);
    QCoro::Task<void> fallbackToPlainChat(QString text);
    // Agent turns still running.
    int runningTurnCount() const { return int(m_turns.size()); }

    // ---- Templates: the part of template mode the session lifecycle needs ----
    // templateMode off, templateSourceContent empty; no notification.
    void exitTemplateMode();

    // =====================================================================================
    // Retrieval, templates, quick actions and suggestions (their own source files).
    // Their members go below this line.
    // =====================================================================================
    // Retrieval over all notes; `submit` calls it when an all-notes chip is attached.
    QCoro::Task<void> sendWithRag(QString text);
    // ---- Retrieval (ai_chat_controller_retrieval.cpp) ----
    using NoteLibrary = QHash<QString, std::shared_ptr<NoteEntry>>;
    // What semantic search lends the chat; without it (or while it reports unavailable) an
    // all-notes question is answered from a summary of the visible notes. Process-wide.
    struct Retrieval {
        std::function<bool()> isAvailable;
        std::function<QCoro::Task<QList<RagSource>>(QString question, NoteLibrary notes, int topK, QString currentNoteId)>
            retrieveSources;
        std::function<std::shared_ptr<AiTextStream>(QString question, QList<RagSource> sources)> askStream;
    };
    static void setRetrieval(Retrieval retrieval);
    // The note list's order of note ids, which the library summary follows (the library map
    // has none); notes it does not name come after, newest first. Without it: newest first.
    std::function<QStringList()> getNoteOrder;
    void sendWithNotesSummary(QString text, std::optional<NoteLibrary> library = std::nullopt);
    QString buildNotesSummaryPrompt(const std::optional<NoteLibrary> &library) const;
    // ---- Templates (ai_chat_controller_templates.cpp) ----
    void showTemplatePicker();
    QCoro::Task<void> applyTemplate(AiTemplate tpl);
    // ---- Quick actions (ai_chat_controller_quick_actions.cpp) ----
    void sendQuickAction(QString actionId, std::optional<QString> preSelectedText = std::nullopt,
                         std::optional<AiTranslateLanguage> targetLanguage = std::nullopt);
    QCoro::Task<void> sendRelatedNotesAction();
    QCoro::Task<void> sendReminderAction(QString actionId);
    // The open note is empty, or more than 10 % of its first 200 characters are CJK.
    bool isCjkLocale() const;
    // The services the quick actions use; the process-wide ones unless replaced (tests).
    void setWritingService(AiWritingService *service) { m_writingService = service; }
    void setExtractionService(AiExtractionService *service) { m_extractionService = service; }
    // ---- Title and tag suggestions (ai_chat_suggestions.h) ----
    AiChatSuggestions &suggestions() const { return *m_suggestions; }

signals:
    // Any change of the state above.
    void changed();

private:
    struct StreamFollow;
    void emitChanged();
    void cancelStreamNotify();
    void cancelRunningTurns();
    void maybeMarkToolAdoption(ChatMessage &message, const QString &toolName, const ActionResult &result) const;
    QString replyLanguageCode() const;
    QString currentNoteChipLabel(const QString &title) const;
    QString currentNoteChipContent(const QString &title, const QString &text) const;
    ContextChip currentNoteChipNow() const;
    void skipIdsOf(const QList<ChatMessage> &messages);

    QList<ChatMessage> m_messages;
    QList<ContextChip> m_chips;
    bool m_isStreaming = false;
    std::optional<QString> m_activeJobId;
    std::shared_ptr<AiTextStream> m_streamSubscription;
    int m_idCounter = 0;
    std::optional<QString> m_currentSessionId;
    std::optional<QDateTime> m_sessionCreatedAt;
    std::optional<QString> m_customTitle;
    QTimer m_persistTimer;
    bool m_disposed = false;
    AiChatHost *m_host = nullptr;
    int m_ragTopK = 5;
    bool m_actionsExpanded = false;
    double m_historyRailWidth = 240;
    int m_maxToolRounds = 10;
    int m_contextCharLimit = 8000;
    bool m_toolCallingEnabled = false;
    std::shared_ptr<AgentOrchestrator> m_orchestrator;
    std::shared_ptr<ActionExecutor> m_actionExecutor;
    QString m_templateSourceContent;
    bool m_templateMode = false;
    QTimer m_streamNotifyTimer;
    std::shared_ptr<AiChatApproval> m_pendingApproval;

    // Agent mode's plumbing.
    std::shared_ptr<const ToolCallingAdapter> m_toolAdapter;
    std::shared_ptr<const ActionRegistry> m_registry;
    std::shared_ptr<ActionAgentHost> m_agentHost;
    QList<std::shared_ptr<AiChatRunningTurn>> m_turns;
    QPointer<AiService> m_aiService;
    QPointer<AiChatHistoryService> m_historyService;
    // Generation of the followed reply stream; a late event of an older one is dropped.
    quint64 m_streamGeneration = 0;

    // =====================================================================================
    // Private members of retrieval, templates, quick actions and suggestions go below.
    // =====================================================================================
    void removeTemplatePickers();
    void failStartedReply(const QString &messageId, const std::exception_ptr &error);
    void startJobReply(const QString &messageId, AiStreamedJobHandle handle);
    AiWritingService &writingService() const;
    AiExtractionService &extractionService() const;
    AiWritingService *m_writingService = nullptr;
    AiExtractionService *m_extractionService = nullptr;
    // The part sets the streaming flag as the controller's own code does.
    friend class AiChatSuggestions;
    std::unique_ptr<AiChatSuggestions> m_suggestions;
};

} // namespace zd
