/*
 * Holds one chat conversation, with its messages, context chips and session identity, and saves it
 * through the history service. notifyListeners emits changed() and arms a single-shot timer; when
 * that fires, persistNow copies the storable messages and writes them under the current session
 * id. Starting or loading a session relies on persistNow running at once up to its first wait, so
 * the old messages are copied before they are replaced. Note text, title and selection come from
 * the host, and an inert host answers when none is set. Disposal depends on its order: save first,
 * then let go of the host.
 */
#include "views/ai/chat/ai_chat_controller.h"

#include "core/actions/action_agent_host.h"
#include "core/actions/action_executor.h"
#include "core/ai/agent_orchestrator.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/chat_history/chat_history_service.h"
#include "l10n/localization_scope.h"
#include "views/ai/chat/ai_chat_controller_internal.h"

#include <QDebug>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace zd {

namespace {

// One query shared by all controllers of the process. Being a function-local static, it is built
// on first use, so it does not depend on the initialisation order of other files.
AiChatController::ShownControllerQuery &shownControllerQuery() {
    static AiChatController::ShownControllerQuery query;
    return query;
}

// Shared by all controllers like the query above. While it is empty, persistNow asks the history
// service for the vault id instead.
AiChatController::VaultIdSource &vaultIdSource() {
    static AiChatController::VaultIdSource source;
    return source;
}

} // namespace

namespace {

// Text that is not meant for people: a server body, a markup page or a library's message.
bool looksRaw(const QString &text) {
    // A single opening brace anywhere is enough, since server bodies are often JSON. The "Status "
    // test applies only to the start, so "Status 502" counts as raw while "The Status is unknown"
    // does not.
    return text.contains(u'{') || text.contains(QLatin1String("json.exception")) ||
           text.contains(QLatin1String("<html"), Qt::CaseInsensitive) || text.startsWith(QLatin1String("Status "));
}

QString unreadableReplyText() {
    return S::current().ai_chat_the_ai_service_sent_a();
}

QString genericFailureText() {
    return S::current().ai_chat_the_ai_request_failed_the();
}

// Exact codes are tested before the range: 429 gets the busy text, 503 falls into the group from
// 500 up, and 418 reaches the last text, which names the number.
QString statusText(int status) {
    if (status == 401 || status == 403)
        return S::current().ai_chat_the_ai_service_refused_the_key();
    if (status == 404)
        return S::current().ai_chat_the_ai_service_could_not();
    if (status == 429)
        return S::current().ai_chat_the_ai_service_is_busy();
    if (status >= 500)
        return S::current().ai_chat_the_ai_service_has_a();
    return S::current().ai_chat_the_ai_service_refused_the()
        .arg(status);
}

} // namespace

// Turns a caught exception into a text for the user and logs the detail beside it. The pointer
// must hold an exception, because rethrowing a null exception_ptr is undefined.
QString chatErrorText(const std::exception_ptr &error, const char *what) {
    const QString detail = AiService::sanitizeError(errorMessage(error));
    // Logged before the mapping below, which often replaces the detail with a general sentence.
    // The log is then the only place where the detail appears.
    qWarning().noquote() << "[AiChat]" << what << "failed:" << detail;
    try {
        std::rethrow_exception(error);
    } catch (const AiProviderException &e) {
        // A timeout is reported as such even if a status code is set too. Only an error with
        // neither falls back to its own message, and only if that does not look raw.
        if (e.isTimeout)
            return S::current().ai_chat_the_ai_service_timed_out();
        if (e.statusCode)
            return statusText(*e.statusCode);
        return looksRaw(detail) ? unreadableReplyText() : detail;
    } catch (const nlohmann::json::exception &) {
        return unreadableReplyText();
    } catch (const ZdError &) {
        // The app's own messages are written for people; a wrapped library text is not.
        return looksRaw(detail) ? genericFailureText() : detail;
    } catch (...) {
        return genericFailureText();
    }
}

AiChatController::AiChatController(QObject *parent)
    : QObject(parent), m_suggestions(std::make_unique<AiChatSuggestions>(*this)) {
    m_persistTimer.setSingleShot(true);
    m_persistTimer.setInterval(kPersistDelayMs);
    // The returned task is dropped on purpose: a QCoro task starts running when called and
    // continues without its handle.
    connect(&m_persistTimer, &QTimer::timeout, this, [this] { persistNow(); });
    // Single-shot as well, so updates arriving while it is pending can share one notification when
    // it fires.
    m_streamNotifyTimer.setSingleShot(true);
    m_streamNotifyTimer.setInterval(kStreamNotifyMs);
    connect(&m_streamNotifyTimer, &QTimer::timeout, this, [this] { notifyListeners(); });
}

AiChatController::~AiChatController() {
    if (!m_disposed)
        dispose();
}

void AiChatController::setAiService(AiService *service) { m_aiService = service; }

// A service that was set takes precedence; null means the shared instance. Setting null again
// therefore restores the default.
AiService &AiChatController::aiService() const { return m_aiService ? *m_aiService : AiService::instance(); }

void AiChatController::setHistoryService(AiChatHistoryService *service) { m_historyService = service; }

AiChatHistoryService &AiChatController::historyService() const {
    return m_historyService ? *m_historyService : AiChatHistoryService::instance();
}

void AiChatController::setShownControllerQuery(ShownControllerQuery query) { shownControllerQuery() = std::move(query); }

void AiChatController::setVaultIdSource(VaultIdSource source) { vaultIdSource() = std::move(source); }

// An answered approval can still be held for a moment, so holding one is not enough to count as
// pending.
bool AiChatController::hasPendingApproval() const { return m_pendingApproval && !m_pendingApproval->answered(); }

namespace {

// The host of a controller that has none: it offers nothing, reads nothing and does nothing.
class NoChatHost final : public AiChatHost {
public:
    // The false answer has an effect beyond the menus: schedulePersist asks for the vault path
    // offer, so a controller without a host never arms its save timer.
    bool offers(Offer) const override { return false; }
    QString noteContent() const override { return {}; }
    QString selectedText() const override { return {}; }
    bool hasSelection() const override { return false; }
    QString noteTitle() const override { return {}; }
    QString noteId() const override { return {}; }
    QStringList noteTags() const override { return {}; }
    // The empty path makes persistNow end early, so even a direct call writes nothing without a
    // host.
    QString vaultPath() const override { return {}; }
    EncryptedRepo *vaultStore() const override { return nullptr; }
    TagService *vaultTags() const override { return nullptr; }
    QCoro::Task<QStringList> noteImages() const override { co_return {}; }
    QCoro::Task<QList<std::pair<QString, double>>> relatedNotes() const override { co_return {}; }
    void insertAtCursor(const QString &) override {}
    void replaceSelection(const QString &) override {}
    void editorEdited() override {}
    QStringList canvasLabels() const override { return {}; }
    QCoro::Task<bool> addCanvas(SharedJson) override { co_return false; }
    std::optional<std::pair<double, double>> decorationMetrics(const QString &) const override { return std::nullopt; }
    void applyDecorations(const QString &, const SharedJson &) override {}
    void tagsChanged(const QStringList &) override {}
    void titleChanged(const QString &) override {}
    void applyTitle(const QString &) override {}
    void tagConfirmed(const QString &) override {}
    void tagRejected(const QString &) override {}
    void applyTemplateResult(const QString &, const QString &) override {}
    QHash<QString, std::shared_ptr<NoteEntry>> noteEntries() const override { return {}; }
    void openNote(const QString &) override {}
    void createNote(const QString &) override {}
    void appendToNote(const QString &) override {}
    void createReminder(const QString &) override {}
    QString reminderContext() const override { return {}; }
    QCoro::Task<void> notesChanged() override { co_return; }
    QCoro::Task<std::optional<QString>> exportNote(QString, QString) override { co_return std::nullopt; }
    QCoro::Task<int> importNotes(QString) override { co_return 0; }
    QString replyLanguageCode() const override { return {}; }
    std::optional<QString> replyLanguageName() const override { return std::nullopt; }
    QString translateTargetLang() const override { return {}; }
    void translateTargetLangChanged(const QString &) override {}
    void ragTopKChanged(int) override {}
    void actionsExpandedChanged(bool) override {}
    void historyRailWidthChanged(double) override {}
    bool ghostTextEnabled() const override { return false; }
    bool ragWritingEnabled() const override { return false; }
    bool tagAssistantEnabled() const override { return false; }
    bool thinkingEnabled() const override { return false; }
    bool visionEnabled() const override { return false; }
    void toggleGhostText() override {}
    void toggleRag() override {}
    void toggleTagAssistant() override {}
    void toggleThinking() override {}
    void toggleVision() override {}
    void openAiSettings() override {}
    void rebuildVectorIndex() override {}
};

} // namespace

// Gives a usable reference in every case, so callers need no null test, even after dispose has
// dropped the host. The shared fallback has no state, so one object can serve all controllers.
AiChatHost &AiChatController::host() const {
    static NoChatHost none;
    return m_host ? *m_host : none;
}

// ---- Notification and persistence ----

void AiChatController::emitChanged() { emit changed(); }

void AiChatController::notifyListeners() {
    emitChanged();
    schedulePersist();
}

void AiChatController::schedulePersist() {
    // The disposed test keeps a late notification from arming the timer again after dispose
    // stopped it.
    if (m_disposed || !host().offers(AiChatHost::Offer::vaultPath))
        return;
    // Starting a running timer restarts it, so a burst of changes leads to one save,
    // kPersistDelayMs after the last of them.
    m_persistTimer.start();
}

bool AiChatController::isPersistable(const ChatMessage &message) {
    if (message.isStreaming)
        return false;
    // These two are controls waiting for the user, not conversation content, and are left out
    // whatever text they carry.
    if (message.messageType == ChatMessageType::templatePicker || message.messageType == ChatMessageType::actionApproval)
        return false;
    // Blank text alone does not disqualify a message: an error, a tool result, planned calls or
    // related notes may be all it has. A message with none of these is dropped.
    return !message.content.trimmed().isEmpty() || message.hasError || message.toolResultData.has_value() ||
           (message.toolPlanCalls && !message.toolPlanCalls->isEmpty()) ||
           (message.relatedNotesData && !message.relatedNotesData->isEmpty());
}

QCoro::Task<void> AiChatController::persistNow() {
    // Everything up to the write happens before the first wait.
    std::optional<ChatSession> session;
    QString vaultDir;
    // Fetched before the wait, like all else taken from the controller. After the write only
    // locals are used, so the coroutine can finish even if the controller has been destroyed
    // meanwhile.
    AiChatHistoryService *history = &historyService();
    try {
        vaultDir = host().vaultPath();
        if (vaultDir.isEmpty())
            co_return;
        QList<ChatMessage> stored;
        for (ChatMessage &m : m_messages) {
            if (!isPersistable(m))
                continue;
            // Derives the note ids from the chips once and writes them to the live message too, so
            // later saves find them filled. Chips with ids a, a and b give a, b.
            if (m.contextNoteIds.isEmpty()) {
                QStringList ids;
                for (const ContextChip &chip : m.contextChips)
                    if (chip.noteId && !ids.contains(*chip.noteId))
                        ids.append(*chip.noteId);
                if (!ids.isEmpty())
                    m.contextNoteIds = ids;
            }
            stored.append(m);
        }
        // Leaving before an id is made means a conversation with nothing to store does not become
        // a session.
        if (stored.isEmpty())
            co_return;
        // Raises when no vault store exists; the save ends before anything changed.
        const QString vaultId = vaultIdSource() ? vaultIdSource()() : history->vaultId();
        // The id and creation time are set by the first save and then kept, so later saves go to
        // the same session.
        if (!m_currentSessionId)
            m_currentSessionId = newSessionId();
        if (!m_sessionCreatedAt)
            m_sessionCreatedAt = QDateTime::currentDateTime();
        // A title chosen by the user stays. Otherwise it is derived again on each save from the
        // messages being stored.
        const QString title = m_customTitle ? *m_customTitle : ChatSession::deriveTitle(stored);
        session.emplace(*m_currentSessionId, stored, vaultId, m_customTitle.has_value(), m_sessionCreatedAt,
                        QDateTime::currentDateTime(), title);
    } catch (const std::exception &e) {
        qWarning() << "[AiChat] conversation not saved:" << e.what();
        co_return;
    }
    // The JSON values are locals of the coroutine, so they live until the awaited save has
    // finished.
    const Json entry = session->toMeta().toJson();
    const Json body = session->toJson();
    const QString id = session->id;
    // The store reports its own failures by its result; the next change saves again.
    const bool saved = co_await history->saveSession(entry, id, body, vaultDir);
    if (!saved)
        qWarning() << "[AiChat] the chat history did not store session" << id;
}

QString AiChatController::newSessionId() const {
    // Reads the counter without advancing it. At 1700000000000 ms with the counter at 7 the id is
    // sess_1700000000000_7.
    return QStringLiteral("sess_%1_%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(m_idCounter);
}

// skipIdsOf parses this prefix and number, so the two have to change together.
QString AiChatController::nextId() { return QStringLiteral("chat_%1").arg(m_idCounter++); }

// ---- Sessions ----

void AiChatController::startNewSession() {
    // The pending save is stopped and done at once instead, because after the reset the timer
    // would find the old messages gone. persistNow has taken its copy by the time it returns here,
    // so clearing is possible even while the write is still running.
    m_persistTimer.stop();
    persistNow();
    m_messages.clear();
    m_currentSessionId.reset();
    m_sessionCreatedAt.reset();
    m_customTitle.reset();
    exitTemplateMode();
    notifyListeners();
}

void AiChatController::loadSession(const ChatSession &session) {
    // Ignored during a reply, since replacing the list would take away the message being written.
    if (m_isStreaming)
        return;
    m_persistTimer.stop();
    persistNow();
    m_messages = session.messages;
    skipIdsOf(m_messages);
    m_currentSessionId = session.id;
    m_sessionCreatedAt = session.createdAt;
    // Only a title chosen by the user is kept. A derived one is left unset, so that the next save
    // works it out from the messages.
    m_customTitle = session.titleCustom ? std::optional<QString>(session.title) : std::nullopt;
    exitTemplateMode();
    notifyListeners();
}

void AiChatController::applyCustomTitleIfActive(const QString &sessionId, const QString &title) {
    // Without this, the next save of the open conversation would write its previous title over the
    // new one. Other sessions are not affected.
    if (m_currentSessionId && *m_currentSessionId == sessionId)
        m_customTitle = title;
}

void AiChatController::adoptConversation(QList<ChatMessage> messages, std::optional<QString> sessionId,
                                         std::optional<QDateTime> createdAt, std::optional<QString> customTitle) {
    // Stops the pending save without running it: unlike loadSession, the messages held so far are
    // replaced unsaved. The final notification then schedules a save under the adopted identity.
    m_persistTimer.stop();
    m_messages = std::move(messages);
    skipIdsOf(m_messages);
    m_currentSessionId = std::move(sessionId);
    m_sessionCreatedAt = std::move(createdAt);
    m_customTitle = std::move(customTitle);
    notifyListeners();
}

// Discards the conversation without saving it. It emits changed() directly, since notifyListeners
// would arm the timer just stopped.
void AiChatController::clearConversation() {
    m_persistTimer.stop();
    m_messages.clear();
    m_currentSessionId.reset();
    m_sessionCreatedAt.reset();
    m_customTitle.reset();
    emitChanged();
}

// Hands the list to the caller and leaves this one empty. The session id, title and timer stay as
// they are and no signal is sent, so the caller has to settle those.
QList<ChatMessage> AiChatController::takeMessages() { return std::exchange(m_messages, {}); }

// Emits nothing and schedules no save; a caller that wants either has to notify afterwards.
void AiChatController::appendMessagesQuietly(const QList<ChatMessage> &messages) {
    m_messages.append(messages);
    skipIdsOf(messages);
}

void AiChatController::skipIdsOf(const QList<ChatMessage> &messages) {
    // Messages made by another controller carry its numbers; new ids continue after them, so
    // no two messages of a conversation share an id.
    for (const ChatMessage &m : messages) {
        if (!m.id.startsWith(QLatin1String("chat_")))
            continue;
        bool ok = false;
        // The 5 is the length of "chat_". With the counter at 3, the ids chat_2 and chat_7 move it
        // to 8. Ids whose rest is not a number are ignored, and the largest int is skipped because
        // adding one would overflow.
        const int n = m.id.mid(5).toInt(&ok);
        if (ok && n >= m_idCounter && n < std::numeric_limits<int>::max())
            m_idCounter = n + 1;
    }
}

void AiChatController::setSessionIdentity(std::optional<QString> sessionId, std::optional<QDateTime> createdAt) {
    m_currentSessionId = std::move(sessionId);
    m_sessionCreatedAt = std::move(createdAt);
}

// Sends no notification of its own; the session methods call it just before theirs.
void AiChatController::exitTemplateMode() {
    m_templateMode = false;
    m_templateSourceContent.clear();
}

// ---- Messages ----

void AiChatController::appendMessage(ChatMessage message) {
    m_messages.append(std::move(message));
    notifyListeners();
}

// Searches from the newest message back and returns null if there is none. The pointer leads into
// m_messages, so it must not be kept across a change to the list or a wait. The signed index lets
// the loop end at -1.
ChatMessage *AiChatController::findMessage(const QString &id) {
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
        if (m_messages[i].id == id)
            return &m_messages[i];
    return nullptr;
}

void AiChatController::addErrorMessage(const QString &text) {
    ChatMessage m(nextId(), ChatMessageRole::assistant, QString());
    // The text goes into errorMessage while the content stays empty, so this flag is what makes
    // isPersistable keep the message.
    m.hasError = true;
    m.errorMessage = text;
    appendMessage(std::move(m));
}

// ---- Context chips ----

QString AiChatController::currentNoteChipLabel(const QString &title) const {
    return title.isEmpty() ? S::current().ai_chat_current_note() : title;
}

QString AiChatController::currentNoteChipContent(const QString &title, const QString &text) const {
    // Title "Trip" and text "Pack" give "Title: Trip", a blank line and "Pack". Without a title
    // the text stands alone, with no empty heading.
    return title.isEmpty() ? text : QStringLiteral("Title: ") + title + QStringLiteral("\n\n") + text;
}

ContextChip AiChatController::currentNoteChipNow() const {
    const QString title = host().noteTitle();
    ContextChip chip;
    chip.type = ContextChipType::currentNote;
    chip.label = currentNoteChipLabel(title);
    chip.content = currentNoteChipContent(title, host().noteContent());
    // The id stays unset when the host has none to offer, so persistNow does not record an empty
    // note id for the message.
    if (host().offers(AiChatHost::Offer::noteId))
        chip.noteId = host().noteId();
    return chip;
}

namespace {
// Takes the text as an argument so the chip can be built from a captured selection as well as from
// the host's current one.
ContextChip selectionChip(const QString &text) {
    ContextChip chip;
    chip.type = ContextChipType::selection;
    chip.label = S::current().ai_chat_selected_text();
    chip.content = text;
    return chip;
}
} // namespace

std::optional<ContextChip> AiChatController::createChipForType(ContextChipType type) const {
    switch (type) {
    case ContextChipType::currentNote:
        return currentNoteChipNow();
    case ContextChipType::selection:
        return selectionChip(host().selectedText());
    case ContextChipType::allNotes: {
        ContextChip chip;
        chip.type = ContextChipType::allNotes;
        // Carries no content, only its type and label.
        chip.label = S::current().ai_chat_all_notes();
        return chip;
    }
    // These need a particular tag or note, which the type alone does not tell. No chip is made,
    // and toggleChip then leaves the list alone.
    case ContextChipType::tag:
    case ContextChipType::specificNote:
        break;
    }
    return std::nullopt;
}

bool AiChatController::hasChip(ContextChipType type) const {
    return std::any_of(m_chips.begin(), m_chips.end(), [type](const ContextChip &c) { return c.type == type; });
}

void AiChatController::toggleChip(ContextChipType type) {
    if (hasChip(type)) {
        removeChip(type);
        return;
    }
    if (std::optional<ContextChip> chip = createChipForType(type))
        addChip(std::move(*chip));
}

void AiChatController::addChip(ContextChip chip) {
    const ContextChipType type = chip.type;
    // Keeps one chip per type and keeps a selection apart from whole-note context. With selection
    // and tag present, adding currentNote leaves tag and currentNote; adding selection again
    // leaves tag and selection. The current note and all notes may stand together.
    m_chips.removeIf([type](const ContextChip &c) {
        if (c.type == type)
            return true;
        if (type == ContextChipType::currentNote || type == ContextChipType::allNotes)
            return c.type == ContextChipType::selection;
        if (type == ContextChipType::selection)
            return c.type == ContextChipType::currentNote || c.type == ContextChipType::allNotes;
        return false;
    });
    m_chips.append(std::move(chip));
    notifyListeners();
}

void AiChatController::removeChip(ContextChipType type) {
    // Notifies even when no chip matched.
    m_chips.removeIf([type](const ContextChip &c) { return c.type == type; });
    notifyListeners();
}

void AiChatController::refreshCurrentNoteChip() {
    for (ContextChip &chip : m_chips) {
        if (chip.type != ContextChipType::currentNote)
            continue;
        const QString title = host().noteTitle();
        const QString label = currentNoteChipLabel(title);
        const QString content = currentNoteChipContent(title, host().noteContent());
        // Returning on equal text avoids a needless signal and a restart of the save timer.
        // Leaving the loop after one chip is enough, because addChip keeps one per type.
        if (label == chip.label && content == chip.content)
            return;
        ContextChip fresh;
        fresh.type = ContextChipType::currentNote;
        fresh.label = label;
        fresh.content = content;
        if (host().offers(AiChatHost::Offer::noteId))
            fresh.noteId = host().noteId();
        chip = std::move(fresh);
        notifyListeners();
        return;
    }
}

void AiChatController::refreshSelectionChip() {
    for (ContextChip &chip : m_chips) {
        if (chip.type != ContextChipType::selection)
            continue;
        const QString text = host().selectedText();
        // An empty selection keeps the captured text, so the chip does not lose its content when
        // the editor drops its selection.
        if (text.isEmpty() || text == chip.content)
            return;
        chip = selectionChip(text);
        notifyListeners();
        return;
    }
}

// Gives the chips as they should go out now, leaving m_chips untouched. The current note is read
// afresh from the host, while a selection keeps its captured text and asks the host only if it has
// none. A selection that is empty both ways is left out.
QList<ContextChip> AiChatController::snapshotChips() const {
    QList<ContextChip> out;
    for (const ContextChip &chip : m_chips) {
        if (chip.type == ContextChipType::currentNote) {
            out.append(currentNoteChipNow());
        } else if (chip.type == ContextChipType::selection) {
            const QString text = chip.content.isEmpty() ? host().selectedText() : chip.content;
            if (!text.isEmpty())
                out.append(selectionChip(text));
        } else {
            out.append(chip);
        }
    }
    return out;
}

// ---- Setters that report to the owner ----

void AiChatController::setRagTopK(int n) {
    // Brings the value into 1 to 50 before it is stored or reported: 0 becomes 1 and 80 becomes
    // 50.
    m_ragTopK = std::clamp(n, 1, 50);
    host().ragTopKChanged(m_ragTopK);
    notifyListeners();
}

void AiChatController::setActionsExpanded(bool expanded) {
    // An unchanged value is not reported, so an owner that passes the value back does not start a
    // loop.
    if (expanded == m_actionsExpanded)
        return;
    m_actionsExpanded = expanded;
    host().actionsExpandedChanged(expanded);
}

void AiChatController::setHistoryRailWidth(double width) {
    // Clamped before the comparison: dragging to 450 while the width is already 400 gives 400
    // again and reports nothing.
    const double w = std::clamp(width, 200.0, 400.0);
    if (w == m_historyRailWidth)
        return;
    m_historyRailWidth = w;
    host().historyRailWidthChanged(w);
}

// ---- Disposal ----

void AiChatController::dispose() {
    if (m_disposed)
        return;
    // Set before anything else, so a nested call returns at once and notifications during the
    // teardown cannot schedule a save.
    m_disposed = true;
    m_persistTimer.stop();
    cancelStreamNotify();
    if (m_streamSubscription) {
        // Moved out of the member first: code that runs during cancel finds no subscription left,
        // and the local pointer keeps the stream alive until the call returns.
        std::shared_ptr<AiTextStream> stream = std::move(m_streamSubscription);
        stream->cancel();
    }
    cancelRunningTurns();
    const ShownControllerQuery &shown = shownControllerQuery();
    // While the query names this controller as the shown one, its messages are neither saved nor
    // cleared here.
    const bool overlayShowsThis = shown && shown() == this;
    if (!overlayShowsThis) {
        // Has to run before the host is dropped below, because it reads the vault path from it and
        // an empty path ends the save.
        persistNow();
        m_messages.clear();
    }
    m_chips.clear();
    m_host = nullptr;
    if (m_pendingApproval) {
        // Cleared from the member before answering, so code resumed by the answer no longer sees a
        // pending approval. Declining releases the waiting turn instead of leaving it suspended.
        std::shared_ptr<AiChatApproval> pending = std::move(m_pendingApproval);
        pending->answer(false);
    }
    // The executor and orchestrator go last: a declined approval resumes the turn that
    // still refers to them, and the turn, being cancelled, ends at its next event.
    m_orchestrator.reset();
    m_agentHost.reset();
    m_actionExecutor.reset();
}

} // namespace zd
