// Agent mode: a question may make the model call the application's actions. The turn runs
// through the agent orchestrator; each of its events becomes a chat message, calls that are
// not safe wait for the user's approval, and the last undoable action can be undone.
#include "views/ai/chat/ai_chat_controller.h"
#include "l10n/localization_scope.h"

#include "core/actions/action_agent_host.h"
#include "core/actions/action_executor.h"
#include "core/actions/workspace_context.h"
#include "core/ai/agent_orchestrator.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "core/tags/tag_service.h"
#include "services/vault/encrypted_repo.h"
#include "views/ai/chat/ai_chat_controller_internal.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

// The end of a followed turn; the controller's waiting send resumes once it is known.
struct AiChatTurnEnd {
    // Guards `finish`: the first call decides the outcome and later ones return at once, so the
    // stop path and the turn's own end callback may both report.
    bool done = false;
    // The turn was stopped by the user or by disposal: nobody reacts to its end any more.
    bool stopped = false;
    // Null after a normal end and after a stop; otherwise the exception the turn ended with.
    std::exception_ptr error;
    // The one suspended coroutine, if any. There is room for a single waiter, so a turn's end must
    // not be awaited from two places.
    std::coroutine_handle<> waiter;

    // Stores the outcome first and resumes the waiter last, because the waiter runs inside this
    // call and reads `error` and `stopped` straight away.
    void finish(std::exception_ptr e, bool wasStopped) {
        if (done)
            return;
        done = true;
        error = std::move(e);
        // A stop that was already marked is kept: when `cancelRunningTurns` has set the flag and
        // the turn then reports its own end with `wasStopped` false, the result is still true.
        stopped = stopped || wasStopped;
        // The handle is cleared before it is resumed, so it cannot be resumed twice. Nothing here
        // touches the object after the resume.
        if (waiter)
            std::exchange(waiter, {}).resume();
    }
    // Refers to the end without owning it; the awaiting coroutine must hold a shared pointer to it
    // in its own frame, as `sendMessageWithTools` does.
    struct Awaiter {
        AiChatTurnEnd &end;
        // A turn that ended before anyone waited does not suspend the caller at all.
        bool await_ready() const noexcept { return end.done; }
        void await_suspend(std::coroutine_handle<> h) noexcept { end.waiter = h; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{*this}; }
};

// Joins a turn to the end its sender waits for. `m_turns` holds these records, and the turn's
// callbacks refer to them weakly, so the turn does not keep itself alive through its own
// listeners.
struct AiChatRunningTurn {
    std::shared_ptr<AgentTurn> turn;
    std::shared_ptr<AiChatTurnEnd> end;
};

namespace {

QString spacedToolName(const QString &name) {
    QString s = name;
    s.replace(u'_', u' ');
    return s;
}

// Reads the two descriptions out of the raw preview. Null or anything but a JSON object counts as
// no preview; an object that lacks a field still gives a preview, with that text empty.
std::optional<ActionPreview> previewOf(const std::shared_ptr<const Json> &preview) {
    if (!preview || !preview->is_object())
        return std::nullopt;
    // Checks the type before reading, since asking the JSON library for a string from a number or
    // null would throw.
    auto text = [&](const char *key) {
        const auto it = preview->find(key);
        return it != preview->end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    ActionPreview p;
    p.description = text("description");
    p.descriptionZh = text("descriptionZh");
    return p;
}

// `dangerous` is also the result for a value outside the listed cases, so an unknown level still
// needs approval.
ActionSafety toActionSafety(AgentActionSafety safety) {
    switch (safety) {
    case AgentActionSafety::safe: return ActionSafety::safe;
    case AgentActionSafety::confirmation: return ActionSafety::confirmation;
    case AgentActionSafety::dangerous: break;
    }
    return ActionSafety::dangerous;
}

// Converts the orchestrator's result into the type chat messages store. `data` is set only when
// the call returned some, so readers can test for its presence.
ActionResult toActionResult(const ToolActionResult &r) {
    ActionResult out;
    out.success = r.success;
    out.resultType = actionResultTypeFromName(r.resultType);
    if (r.data)
        out.data = SharedJson::adopt(r.data);
    out.message = r.message;
    return out;
}

// The orchestrator's approval callback; the controller may be gone by the time a call asks.
QCoro::Task<bool> approvalThrough(QPointer<AiChatController> controller, std::shared_ptr<const ActionRegistry> registry,
                                  QString actionName, std::shared_ptr<const Json> preview, AgentActionSafety safety) {
    // With the controller gone nobody can be asked, which counts as declined.
    if (!controller)
        co_return false;
    ActionDefPtr action = registry ? registry->get(actionName) : nullptr;
    const std::optional<ActionPreview> shown = previewOf(preview);
    const bool approved = co_await controller->handleToolApproval(std::move(action), shown, toActionSafety(safety));
    co_return approved;
}

// The parameters are taken by value because a coroutine may outlive its caller's arguments; the
// callers' lambdas only receive references. The service is the one in use when the lambda was
// made, with the process-wide instance as a substitute once that one is destroyed.
QCoro::Task<Json> modelRoundThrough(QPointer<AiService> service, Json messages, QString systemPrompt, Json tools) {
    AiService &ai = service ? *service : AiService::instance();
    Json response = co_await ai.completeWithTools(std::move(messages), std::move(systemPrompt), std::move(tools));
    co_return response;
}

} // namespace

// The language code must be exactly "zh"; "zh-CN", for example, gives the English description. The
// tool name is used only when there is no preview at all.
QString actionApprovalDescription(const std::optional<ActionPreview> &preview, const QString &toolName,
                                  const QString &aiLanguageCode) {
    if (!preview)
        return toolName;
    return aiLanguageCode == QLatin1String("zh") ? preview->descriptionZh : preview->description;
}

// Must run before agent mode can be used: it creates the registry, executor and orchestrator that
// `sendMessageWithTools` uses without null checks.
void AiChatController::initToolCalling(std::shared_ptr<const ToolCallingAdapter> adapter,
                                       std::shared_ptr<const ActionRegistry> registry) {
    m_toolAdapter = std::move(adapter);
    m_registry = std::move(registry);
    // An empty registry takes the place of a null one, so later code can dereference `m_registry`
    // and simply finds no actions.
    if (!m_registry)
        m_registry = std::make_shared<const ActionRegistry>();
    m_actionExecutor = std::make_shared<ActionExecutor>(m_registry, std::make_shared<AuditLogger>());
    // The agent host is given the executor by reference, so the executor has to exist first.
    m_agentHost = std::make_shared<ActionAgentHost>(*m_actionExecutor);
    // The lambdas live in shared objects that can outlast the controller, so they hold a guarded
    // pointer, which becomes null when the controller is destroyed, instead of `this`.
    QPointer<AiChatController> self(this);
    std::shared_ptr<const ActionRegistry> reg = m_registry;
    AgentOrchestrator::ApprovalFn approve = [self, reg](AgentAction action, std::shared_ptr<const Json> preview,
                                                        AgentActionSafety safety) {
        return approvalThrough(self, reg, action.spec.name, std::move(preview), safety);
    };
    QPointer<AiService> service(&aiService());
    AgentOrchestrator::ModelRound model = [service](const Json &messages, const QString &systemPrompt, const Json &tools) {
        return modelRoundThrough(service, messages, systemPrompt, tools);
    };
    // Turns do not run on this orchestrator: `sendMessageWithTools` builds one per turn over that
    // turn's workspace. Here its presence tells `canUseToolCalling` that the set-up has been done.
    m_orchestrator = std::make_shared<AgentOrchestrator>(*m_agentHost, m_toolAdapter, std::move(approve), std::move(model),
                                                         defaultToolSelectionPolicy);
}

// A non-null orchestrator implies that `initToolCalling` has run, so a true result is the
// precondition for `sendMessageWithTools`.
bool AiChatController::canUseToolCalling() const {
    return m_toolCallingEnabled && m_orchestrator && aiService().provider() != nullptr;
}

// Gathers what one turn may read and do. Texts, ids and language are read now, while the callbacks
// reach the host later, whenever an action runs.
WorkspaceContext AiChatController::buildWorkspaceContext() const {
    WorkspaceCallbacks cb;
    // An action finds a host operation the host does not offer absent, and says so.
    AiChatHost &h = host();
    // The callbacks keep this plain pointer, so the host must stay alive for as long as a turn can
    // still call them.
    AiChatHost *hp = &h;
    using Offer = AiChatHost::Offer;
    if (h.offers(Offer::openNote))
        cb.navigate = [hp](const QString &noteId) { hp->openNote(noteId); };
    if (h.offers(Offer::insertAtCursor))
        cb.insertAtCursor = [hp](const QString &markdown) { hp->insertAtCursor(markdown); };
    if (h.offers(Offer::replaceSelection))
        cb.replaceSelection = [hp](const QString &text) { hp->replaceSelection(text); };
    if (h.offers(Offer::tagsChanged))
        cb.tagsChanged = [hp](const QStringList &tagIds) { hp->tagsChanged(tagIds); };
    if (h.offers(Offer::titleChanged))
        cb.setTitle = [hp](const QString &title) { hp->titleChanged(title); };
    if (h.offers(Offer::applyDecorations))
        cb.applyDecorations = [hp](const QString &noteId, const SharedJson &decorations) {
            hp->applyDecorations(noteId, decorations);
        };
    if (h.offers(Offer::decorationMetrics))
        cb.decorationInsertMetrics = [hp](const QString &noteId) { return hp->decorationMetrics(noteId); };
    if (h.offers(Offer::notesChanged))
        cb.notesChanged = [hp] { return hp->notesChanged(); };
    if (h.offers(Offer::editorEdited))
        cb.saveCurrentNote = [hp] { hp->editorEdited(); };
    if (h.offers(Offer::exportNote))
        cb.exportNote = [hp](QString noteId, QString format) { return hp->exportNote(std::move(noteId), std::move(format)); };
    if (h.offers(Offer::importNotes))
        cb.importNotes = [hp](QString path) { return hp->importNotes(std::move(path)); };
    if (h.offers(Offer::addCanvas))
        cb.addCanvas = [hp](SharedJson canvas) { return hp->addCanvas(std::move(canvas)); };
    if (h.offers(Offer::canvasLabels))
        cb.canvasLabels = [hp] { return hp->canvasLabels(); };
    // Set without asking `offers`, unlike the operations above. It reads the note at the time of
    // the call, so an action sees edits made since the turn began.
    cb.readCurrentNoteContent = [hp] { return hp->noteContent(); };

    WorkspaceContextOptions options;
    options.contextCharLimit = m_contextCharLimit;
    // The selection chip wins over the current-note chip: with both attached only the selected
    // text is sent, and the note's content is not added even if the selection turns out empty.
    if (hasChip(ContextChipType::selection)) {
        QString selected = h.selectedText();
        // The live selection comes first; when the editor has none any more, the text stored in
        // the first selection chip is used.
        if (selected.isEmpty()) {
            for (const ContextChip &chip : m_chips)
                if (chip.type == ContextChipType::selection) {
                    selected = chip.content;
                    break;
                }
        }
        if (!selected.isEmpty())
            options.selectedText = selected;
    } else if (hasChip(ContextChipType::currentNote)) {
        // A note titled "Plan" with the text "Buy milk" becomes "Title: Plan", a blank line, then
        // "Buy milk". Without a title the text goes alone, and an empty note sets nothing even if
        // it has a title.
        const QString text = h.noteContent();
        const QString title = h.noteTitle();
        if (!text.isEmpty())
            options.currentNoteContent = title.isEmpty() ? text : QStringLiteral("Title: ") + title + QStringLiteral("\n\n") + text;
    }
    // These stay unset when the host does not offer them, which keeps "not available" apart from
    // an empty string.
    std::optional<QString> noteId, noteTitle;
    if (h.offers(Offer::noteId))
        noteId = h.noteId();
    if (h.offers(Offer::noteTitle))
        noteTitle = h.noteTitle();
    std::optional<QString> language;
    if (h.offers(Offer::replyLanguageCode))
        language = h.replyLanguageCode();
    // The `zd::` prefix is needed: inside this method the plain name finds the member function of
    // the same name, which hides the free one.
    WorkspaceContext context = zd::buildWorkspaceContext(std::move(cb), std::move(noteId), std::move(noteTitle),
                                                         std::move(language), std::move(options));
    context.vaultStore = h.vaultStore();
    context.tags = h.vaultTags();
    return context;
}

// Appends the question, starts a turn of its own and suspends until that turn ends. Messages
// arrive meanwhile through `handleAgentEvent`; what follows the wait handles only the end: the
// streaming flag, a fallback to plain chat, or an error message.
QCoro::Task<void> AiChatController::sendMessageWithTools(QString text) {
    if (m_isStreaming)
        finishCurrentStream();
    const QList<ContextChip> chips = snapshotChips();
    ChatMessage user(nextId(), ChatMessageRole::user, text);
    user.contextChips = chips;
    // Set before the append, whose notification then shows the views the question and the busy
    // state together.
    m_isStreaming = true;
    appendMessage(std::move(user));

    Json history = Json::array();
    {
        // The newest message is the question just appended and is left out, because `runTurn`
        // receives its text separately. With 30 messages the loop covers indexes 10 to 28, with 5
        // it covers 0 to 3. Skipped messages still use up the window; older ones do not replace
        // them.
        const qsizetype n = m_messages.size();
        for (qsizetype i = std::max<qsizetype>(0, n - kHistoryWindow); i < n - 1; ++i) {
            const ChatMessage &m = m_messages.at(i);
            if (m.role == ChatMessageRole::system || m.messageType == ChatMessageType::toolCall ||
                m.messageType == ChatMessageType::toolResult || m.messageType == ChatMessageType::actionApproval)
                continue;
            Json entry = Json::object();
            // System messages were skipped above, so whatever is not the user's counts as the
            // assistant's.
            entry["role"] = m.role == ChatMessageRole::user ? "user" : "assistant";
            entry["content"] = m.content.toStdString();
            history.push_back(std::move(entry));
        }
    }
    const WorkspaceContext workspace = buildWorkspaceContext();
    // Counted after the question was appended; an unchanged count at the end means the turn put
    // nothing into the conversation.
    const qsizetype before = m_messages.size();

    // The turn gets an executor host over this turn's workspace callbacks; the objects it
    // runs on live as long as the turn does, even past the controller's disposal.
    auto host = std::make_shared<ActionAgentHost>(*m_actionExecutor, workspace.callbacks(), workspace.vaultStore,
                                                  workspace.tags);
    // Held for the whole turn because the host above works on the executor by reference, and a new
    // `initToolCalling` replaces the member.
    std::shared_ptr<ActionExecutor> executor = m_actionExecutor;
    QPointer<AiChatController> self(this);
    std::shared_ptr<const ActionRegistry> reg = m_registry;
    AgentOrchestrator::ApprovalFn approve = [self, reg](AgentAction action, std::shared_ptr<const Json> preview,
                                                        AgentActionSafety safety) {
        return approvalThrough(self, reg, action.spec.name, std::move(preview), safety);
    };
    QPointer<AiService> service(&aiService());
    AgentOrchestrator::ModelRound model = [service](const Json &messages, const QString &systemPrompt, const Json &tools) {
        return modelRoundThrough(service, messages, systemPrompt, tools);
    };
    auto orchestrator = std::make_shared<AgentOrchestrator>(*host, m_toolAdapter, std::move(approve), std::move(model),
                                                            defaultToolSelectionPolicy);
    AgentTurnContext turnContext;
    turnContext.currentNoteId = workspace.currentNoteId;
    turnContext.currentNoteTitle = workspace.currentNoteTitle;
    turnContext.currentNoteContent = workspace.currentNoteContent;
    turnContext.selectedText = workspace.selectedText;
    turnContext.contextCharLimit = workspace.contextCharLimit;
    turnContext.aiLanguageCode = workspace.languageCode.value_or(QStringLiteral("en"));
    // `this->` is required here, since the local variable `host` hides the method.
    turnContext.replyLanguageName = this->host().replyLanguageName();
    turnContext.reader = workspace.aiReader;

    auto running = std::make_shared<AiChatRunningTurn>();
    running->end = std::make_shared<AiChatTurnEnd>();
    running->turn = orchestrator->runTurn(toAgentActions(m_registry->aiVisibleActions()), turnContext, history,
                                          m_maxToolRounds, text);
    // Registered before listening starts, so that a turn ending at once finds its entry to remove.
    m_turns.append(running);
    std::shared_ptr<AiChatTurnEnd> end = running->end;
    std::weak_ptr<AiChatRunningTurn> weakRunning = running;
    running->turn->listen(
        [self, weakRunning](const AgentEvent &event) {
            // Events are dropped once the controller is destroyed or the turn's record has been
            // released.
            if (self && !weakRunning.expired())
                self->handleAgentEvent(event);
        },
        // The objects of the turn stay with it until it ends.
        [self, weakRunning, end, orchestrator, host, executor](std::exception_ptr error) {
            // The entry is removed before `finish`, which resumes the waiting send on the spot;
            // that code reads `m_turns` to decide whether the chat is still busy.
            if (self)
                self->m_turns.removeIf([&](const std::shared_ptr<AiChatRunningTurn> &t) { return t == weakRunning.lock(); });
            end->finish(error, false);
        });
    co_await end->wait();
    // Tested before any member is touched. After a stop, whoever stopped the turn looks after the
    // chat's state, and the controller may be on its way out.
    if (end->stopped)
        co_return;
    // A turn that ends with the controller still listening.
    m_isStreaming = !m_turns.isEmpty() || m_streamSubscription != nullptr;
    notifyListeners();
    if (!end->error)
        co_return;
    // Plain chat is tried only if the turn left no trace. With `before` at 7, thinking events keep
    // the size at 7 and the fallback runs; a single tool call message makes it 8 and the error is
    // shown instead, so a question whose actions may have run is not asked again.
    if (m_messages.size() == before && isToolCallingUnsupported(end->error)) {
        co_await fallbackToPlainChat(text);
        co_return;
    }
    addErrorMessage(chatErrorText(end->error, "agent turn"));
}

// Works in three steps: mark and cancel each turn, decline the waiting approval, then release the
// waiting sends. The list is emptied first, so code that runs during these steps sees no running
// turns and cannot change the list being walked.
void AiChatController::cancelRunningTurns() {
    const QList<std::shared_ptr<AiChatRunningTurn>> turns = std::exchange(m_turns, {});
    for (const std::shared_ptr<AiChatRunningTurn> &t : turns) {
        // Marked before `cancel`, so that if cancelling reports the end right away, the waiting
        // send already sees a stop and shows no error.
        t->end->stopped = true;
        t->turn->cancel();
    }
    if (m_pendingApproval) {
        // The member is emptied before the answer is given. `handleToolApproval` then sees that
        // the approval is no longer its own and leaves the member alone.
        std::shared_ptr<AiChatApproval> pending = std::move(m_pendingApproval);
        pending->answer(false);
    }
    // Does nothing for turns whose end was already reported while cancelling; for the others it
    // wakes the send, which returns because `stopped` is set.
    for (const std::shared_ptr<AiChatRunningTurn> &t : turns)
        t->end->finish(nullptr, true);
}

// Turns each event into at most one message. The role matters beyond display: later requests leave
// out system messages, and agent history also leaves out tool calls, results and approval cards by
// their type.
void AiChatController::handleAgentEvent(const AgentEvent &event) {
    // Events that carry no call give an empty name.
    const QString toolName = event.call ? event.call->toolName : QString();
    switch (event.kind) {
    // Adds no message, which also keeps the fallback to plain chat possible at this stage.
    case AgentEvent::Kind::thinking:
        return;
    // Calls to `create_note` and `add_tag_to_note` appear as "create note → add tag to note"; the
    // full calls, with their original names, stay in `toolPlanCalls`.
    case AgentEvent::Kind::planPreview: {
        QStringList names;
        for (const ParsedToolCall &c : event.calls)
            names.append(spacedToolName(c.toolName));
        ChatMessage m(nextId(), ChatMessageRole::system, names.join(QStringLiteral(" → ")));
        m.messageType = ChatMessageType::toolCall;
        m.toolPlanCalls = event.calls;
        appendMessage(std::move(m));
        return;
    }
    case AgentEvent::Kind::toolCall: {
        ChatMessage m(nextId(), ChatMessageRole::system, spacedToolName(toolName));
        m.messageType = ChatMessageType::toolCall;
        appendMessage(std::move(m));
        return;
    }
    // Only shows the card. The waiting happens in `handleToolApproval`, which finds the card by
    // its type and its missing answer, so both must be left as set here.
    case AgentEvent::Kind::approval: {
        const QString text = actionApprovalDescription(previewOf(event.preview), toolName, replyLanguageCode());
        ChatMessage m(nextId(), ChatMessageRole::system, text);
        m.messageType = ChatMessageType::actionApproval;
        m.actionType = toolName;
        appendMessage(std::move(m));
        return;
    }
    case AgentEvent::Kind::toolResult: {
        const ActionResult result = event.result ? toActionResult(*event.result) : ActionResult();
        // The action's own message comes first; if it is missing or empty, the success flag picks
        // "Done" or "Failed".
        const QString content = result.message && !result.message->isEmpty() ? *result.message
                                : result.success                             ? QStringLiteral("Done")
                                                                             : QStringLiteral("Failed");
        ChatMessage m(nextId(), ChatMessageRole::assistant, content);
        m.messageType = ChatMessageType::toolResult;
        m.actionType = toolName;
        m.toolResultData = result;
        // Has to come before the append, which moves the message away.
        maybeMarkToolAdoption(m, toolName, result);
        appendMessage(std::move(m));
        return;
    }
    // Shares the `toolResult` type with successful results and differs by `hasError`; it is not
    // considered for adoption.
    case AgentEvent::Kind::toolError: {
        const ActionResult result = event.result ? toActionResult(*event.result) : ActionResult();
        const QString content =
            result.message && !result.message->isEmpty() ? *result.message : QStringLiteral("Error in ") + toolName;
        ChatMessage m(nextId(), ChatMessageRole::assistant, content);
        m.messageType = ChatMessageType::toolResult;
        m.actionType = toolName;
        m.hasError = true;
        m.toolResultData = result;
        appendMessage(std::move(m));
        return;
    }
    // Keeps the default message type, so its system role alone keeps it out of later requests.
    case AgentEvent::Kind::toolSkipped: {
        ChatMessage m(nextId(), ChatMessageRole::system, QStringLiteral("⏭ Skipped: ") + toolName);
        appendMessage(std::move(m));
        return;
    }
    case AgentEvent::Kind::text: {
        ChatMessage m(nextId(), ChatMessageRole::assistant, event.text);
        appendMessage(std::move(m));
        return;
    }
    }
}

// Marks a result as adopted when the action has already changed something, so the message records
// it without a further step by the user.
void AiChatController::maybeMarkToolAdoption(ChatMessage &message, const QString &toolName, const ActionResult &result) const {
    if (!result.success)
        return;
    if (result.data) {
        // A result whose data carries the mode "propose" stays unmarked even though the call
        // succeeded.
        const Json &data = result.data->get();
        if (data.is_object()) {
            const auto mode = data.find("mode");
            if (mode != data.end() && mode->is_string() && mode->get<std::string>() == "propose")
                return;
        }
    }
    // Maps tool names to adoption kinds: `translate_selection`, for example, is recorded as
    // "replace". A new action that edits notes needs an entry here, or its results stay unmarked.
    static const QHash<QString, QString> kinds{
        {QStringLiteral("insert_at_cursor"), QStringLiteral("insert")},
        {QStringLiteral("rewrite_selection"), QStringLiteral("replace")},
        {QStringLiteral("transform_selection"), QStringLiteral("replace")},
        {QStringLiteral("translate_selection"), QStringLiteral("replace")},
        {QStringLiteral("create_note"), QStringLiteral("newNote")},
        {QStringLiteral("set_note_title"), QStringLiteral("title")},
        {QStringLiteral("add_tag_to_note"), QStringLiteral("tag")},
        {QStringLiteral("decoration.add"), QStringLiteral("decorations")},
        {QStringLiteral("decoration.generate"), QStringLiteral("decorations")},
    };
    const auto it = kinds.find(toolName);
    if (it == kinds.end())
        return;
    message.adopted = true;
    message.adoptionKind = *it;
    message.adoptedTargetNoteId = host().offers(AiChatHost::Offer::noteId) ? std::optional<QString>(host().noteId()) : std::nullopt;
}

// Decides by the safety level alone whether to ask, then waits for `resolvePendingApproval` or
// `cancelRunningTurns` to give the answer. The action and preview are not used, as the card
// already shows the text.
QCoro::Task<bool> AiChatController::handleToolApproval(std::shared_ptr<const ActionDef> action,
                                                       std::optional<ActionPreview> preview, ActionSafety safety) {
    Q_UNUSED(action);
    Q_UNUSED(preview);
    if (safety == ActionSafety::safe)
        co_return true;
    if (m_disposed)
        co_return false;
    // The card this answer belongs to: the newest one still waiting.
    QString cardId;
    // Keeps the card's id instead of a pointer, because the message list can grow or be replaced
    // during the wait and would leave a pointer dangling.
    for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
        if (m_messages[i].messageType == ChatMessageType::actionApproval && !m_messages[i].approvalAnswer) {
            cardId = m_messages[i].id;
            break;
        }
    auto approval = std::make_shared<AiChatApproval>();
    m_pendingApproval = approval;
    const bool approved = co_await approval->wait();
    // A declined answer from Stop or disposal has already let go of the approval.
    if (m_pendingApproval == approval)
        m_pendingApproval.reset();
    // The card ends as decided: its buttons give way to the answer.
    if (ChatMessage *card = cardId.isEmpty() ? nullptr : findMessage(cardId)) {
        // The card is looked up again after the wait; if the conversation was replaced meanwhile,
        // none is found and only the answer is returned. After disposal the answer is still
        // recorded, but no one is notified.
        card->approvalAnswer = approved;
        if (!m_disposed)
            notifyListeners();
    }
    co_return approved;
}

// Does nothing without a waiting approval or when it has been answered, so a second click on the
// card has no effect.
void AiChatController::resolvePendingApproval(bool approved) {
    if (!m_pendingApproval || m_pendingApproval->answered())
        return;
    // The local copy keeps the approval alive while it is being answered, since the resumed
    // `handleToolApproval` may reset the member.
    std::shared_ptr<AiChatApproval> pending = m_pendingApproval;
    pending->answer(approved);
}

// Returns true only if something was undone. A thrown failure gives an error message and false;
// nothing to undo gives false without a message.
QCoro::Task<bool> AiChatController::undoLastAction() {
    if (!m_actionExecutor)
        co_return false;
    // Keeps the executor alive across the wait, even if the controller is destroyed or gets a new
    // one.
    std::shared_ptr<ActionExecutor> executor = m_actionExecutor;
    QPointer<AiChatController> self(this);
    // Read before the undo, while the entry is still the next one; its name and parameters are
    // needed afterwards for the message.
    const std::optional<UndoPayload> entry = executor->nextUndo();
    bool undone = false;
    std::exception_ptr failure;
    try {
        undone = co_await executor->undoLastAction();
    } catch (...) {
        // Stored and reported further down, once it is known that the controller still exists.
        failure = std::current_exception();
    }
    // Without the controller there is no conversation to write to, and without an entry there is
    // nothing to name, so only the result is returned.
    if (!self || !entry)
        co_return undone;
    // Undo leaves every result card; a line in the conversation says what became of it.
    const QString action = spacedToolName(entry->actionName);
    if (failure) {
        qWarning().noquote() << "[AiChat] undo of" << entry->actionName << "failed:" << errorMessage(failure);
        addErrorMessage(S::current().ai_chat_could_not_undo_1_the()
                            .arg(action));
        co_return false;
    }
    if (!undone)
        co_return false;
    QString line;
    if (entry->actionName == QLatin1String("create_note")) {
        // The title comes from the action's recorded parameters, whose shape is not taken for
        // granted: anything but an object with a string title gives an empty name, and the
        // sentence without a name is used.
        const Json &params = entry->params.get();
        const auto title = params.is_object() ? params.find("title") : params.end();
        const QString name = params.is_object() && title != params.end() && title->is_string()
                                 ? QString::fromStdString(title->get<std::string>())
                                 : QString();
        line = name.isEmpty() ? S::current().ai_chat_undone_the_new_note_was()
                              : S::current().ai_chat_undone_the_new_note()
                                    .arg(name);
    } else {
        line = S::current().ai_chat_undone_action().arg(action);
    }
    // A system message, so it is shown to the user but left out of the history sent to the model.
    appendMessage(ChatMessage(nextId(), ChatMessageRole::system, QStringLiteral("↩ ") + line));
    co_return true;
}

bool AiChatController::canUndoAction() const { return m_actionExecutor && m_actionExecutor->undoDepth() > 0; }

// Records that the user took over a reply; an id no longer in the conversation is ignored without
// a notification.
void AiChatController::markMessageAdopted(const QString &messageId, const QString &kind) {
    ChatMessage *m = findMessage(messageId);
    if (!m)
        return;
    m->adopted = true;
    m->adoptionKind = kind;
    // A new note has no existing note as its target, so an earlier target is cleared; the other
    // kinds record the note open now, if the host offers its id.
    if (kind == QLatin1String("newNote"))
        m->adoptedTargetNoteId.reset();
    else
        m->adoptedTargetNoteId = host().offers(AiChatHost::Offer::noteId) ? std::optional<QString>(host().noteId()) : std::nullopt;
    notifyListeners();
}

// Tells whether a failed turn is worth repeating as plain chat. The caller combines it with its
// own check that the turn added no messages.
bool AiChatController::isToolCallingUnsupported(const std::exception_ptr &error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const AiProviderException &e) {
        // Tested before the status and the text: a time-out says nothing about tool support, so it
        // is shown as an error.
        if (e.isTimeout)
            return false;
        // Statuses with which a service may turn down a request because of its tool definitions.
        // Others are judged by their text: a 401 saying "Invalid key" gives false, while "Function
        // calling is not enabled" gives true under any status.
        if (e.statusCode && (*e.statusCode == 400 || *e.statusCode == 404 || *e.statusCode == 422 || *e.statusCode == 501))
            return true;
        const QString message = QString::fromUtf8(e.what()).toLower();
        return message.contains(QLatin1String("tool")) || message.contains(QLatin1String("function"));
    } catch (...) {
        // Errors of any other type also lead to the plain request, which then reports its own
        // failure if the cause persists.
        return true;
    }
}

// The question is already in the conversation, so only a reply is started, without images. The
// chips are read afresh, not taken from the question's snapshot. The coroutine completes at once
// while the reply streams on its own.
QCoro::Task<void> AiChatController::fallbackToPlainChat(QString text) {
    startPlainReply(buildSystemPrompt(snapshotChips()), text, std::nullopt);
    co_return;
}

} // namespace zd
