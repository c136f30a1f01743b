/*
 * Runs an agent turn as one coroutine: listen() starts drive(), which alternates model rounds with
 * handleCall() for the requested calls, and events leave through publish(). The growing `messages`
 * array carries the conversation from round to round. Cancelling only sets a flag that is checked
 * around the awaits, so work already awaited finishes first. Exceptions from the model or the host
 * pass through drive() to `onEnd`. A turn refers to its orchestrator, and that to the host, by
 * plain reference, so both must outlive the turn.
 */
#include "core/ai/agent_orchestrator.h"

#include "core/ai/ai_service.h"

#include <nlohmann/json.hpp>

namespace zd {

struct AgentTurn::Inputs {
    QList<AgentAction> actions;
    AgentTurnContext context;
    Json history;
    int maxRounds = 0;
    QString userMessage;
};

AgentOrchestrator::AgentOrchestrator(AgentActionHost &host, std::shared_ptr<const ToolCallingAdapter> adapter,
                                     ApprovalFn onApproval, ModelRound model, ToolSelectionPolicy policy)
    : m_host(host), m_adapter(std::move(adapter)), m_onApproval(std::move(onApproval)), m_model(std::move(model)),
      m_policy(policy ? std::move(policy) : ToolSelectionPolicy(defaultToolSelectionPolicy)) {
    // Only the model and the policy have fallbacks. An empty `onApproval` would throw when the
    // first action that is not safe asks for consent.
    if (!m_model)
        m_model = [](const Json &messages, const QString &systemPrompt, const Json &tools) {
            return AiService::instance().completeWithTools(messages, systemPrompt, tools);
        };
}

std::shared_ptr<AgentTurn> AgentOrchestrator::runTurn(QList<AgentAction> actions, AgentTurnContext context,
                                                      const Json &history, int maxRounds, QString userMessage) {
    auto inputs = std::make_shared<AgentTurn::Inputs>();
    inputs->actions = std::move(actions);
    inputs->context = std::move(context);
    // Anything but an array is replaced, because push_back() in drive() throws on an object or a
    // string.
    inputs->history = history.is_array() ? history : Json::array();
    inputs->maxRounds = maxRounds;
    inputs->userMessage = std::move(userMessage);
    // The constructor is private, which rules out std::make_shared; the shared_ptr is still needed
    // for shared_from_this() in listen().
    return std::shared_ptr<AgentTurn>(new AgentTurn(*this, std::move(inputs)));
}

void AgentTurn::listen(std::function<void(const AgentEvent &)> onEvent, std::function<void(std::exception_ptr)> onEnd) {
    if (m_started)
        return;
    m_started = true;
    m_onEvent = std::move(onEvent);
    m_onEnd = std::move(onEnd);
    // Keeps the turn alive until it ends.
    [](std::shared_ptr<AgentTurn> self) -> QCoro::Task<void> {
        std::exception_ptr error;
        try {
            co_await self->drive();
        } catch (...) {
            error = std::current_exception();
        }
        if (self->m_onEnd)
            self->m_onEnd(error);
    }(shared_from_this());
}

// Returns whether the turn may go on. The flag is read again after the callback because the
// listener may call cancel() while handling the event.
bool AgentTurn::publish(AgentEvent event) {
    if (m_cancelled)
        return false;
    if (m_onEvent)
        m_onEvent(event);
    return !m_cancelled;
}

QCoro::Task<void> AgentTurn::drive() {
    AgentOrchestrator &o = m_owner;
    const Inputs &in = *m_inputs;
    const QList<AgentAction> offered = o.m_policy(in.actions, in.context, in.userMessage);
    QList<ToolActionSpec> specs;
    for (const AgentAction &action : offered)
        specs.append(action.spec);
    const Json tools = o.m_adapter->formatTools(specs);
    QString systemPrompt = getAgentSystemPrompt(in.context.aiLanguageCode, in.context.replyLanguageName);
    const QString block = buildContextBlock(in.context);
    if (!block.isEmpty())
        systemPrompt += u'\n' + block;
    Json messages = in.history;
    // Two pairs with string keys make nlohmann build an object here, not a nested array.
    messages.push_back(Json{{"role", "user"}, {"content", in.userMessage.toStdString()}});

    // With maxRounds 1 and a reply that requests a tool, the tool runs, its result is never sent
    // back to the model, and the limit text ends the turn. With 0 the model is not asked at all.
    for (int round = 1; round <= in.maxRounds; ++round) {
        AgentEvent thinking;
        thinking.kind = AgentEvent::Kind::thinking;
        if (!publish(std::move(thinking)))
            co_return;
        const Json response = co_await o.m_model(messages, systemPrompt, tools);
        if (m_cancelled)
            co_return;
        const QList<ParsedToolCall> calls = o.m_adapter->parseToolCalls(response);
        const QString text = extractAgentText(response);
        if (calls.isEmpty()) {
            if (!text.isEmpty()) {
                AgentEvent reply;
                reply.kind = AgentEvent::Kind::text;
                reply.text = text;
                publish(std::move(reply));
            }
            co_return;
        }
        // Only two or more calls get a plan event; a single call is announced by its own toolCall
        // event.
        if (calls.size() >= 2) {
            AgentEvent plan;
            plan.kind = AgentEvent::Kind::planPreview;
            plan.calls = calls;
            if (!publish(std::move(plan)))
                co_return;
        }
        // Stays null unless the response has the choices/message shape. The chain of checks comes
        // first because operator[] on a const Json must not be given a missing key.
        Json assistantMessage;
        if (response.is_object() && response.contains("choices") && response["choices"].is_array()
            && !response["choices"].empty() && response["choices"][0].is_object()
            && response["choices"][0].contains("message") && response["choices"][0]["message"].is_object())
            assistantMessage = response["choices"][0]["message"];
        // The assistant's request goes in before its results, which refer back to it by call id.
        // Unknown and declined calls also yield a result, so no request stays unanswered when the
        // next round starts.
        messages.push_back(o.m_adapter->formatAssistantToolCallMessage(calls, assistantMessage));
        for (const ParsedToolCall &call : calls) {
            const ToolActionResult result = co_await handleCall(call);
            if (m_cancelled)
                co_return;
            messages.push_back(o.m_adapter->formatToolResultMessage(call.id, result));
        }
        // Text that accompanies tool calls is reported only after those calls have run.
        if (!text.isEmpty()) {
            AgentEvent reply;
            reply.kind = AgentEvent::Kind::text;
            reply.text = text;
            if (!publish(std::move(reply)))
                co_return;
        }
    }
    AgentEvent limit;
    limit.kind = AgentEvent::Kind::text;
    limit.text = QString::fromLatin1(kMaxToolRoundsReached);
    publish(std::move(limit));
}

QCoro::Task<ToolActionResult> AgentTurn::handleCall(const ParsedToolCall &call) {
    AgentOrchestrator &o = m_owner;
    const AgentTurnContext &context = m_inputs->context;
    AgentEvent asked;
    asked.kind = AgentEvent::Kind::toolCall;
    asked.call = call;
    ToolActionResult stopped;
    stopped.message = QStringLiteral("Turn stopped.");
    if (!publish(std::move(asked)))
        co_return stopped;
    const std::optional<AgentAction> action = o.m_host.findAction(call.toolName);
    if (!action) {
        ToolActionResult unknown;
        unknown.message = QStringLiteral("Unknown action: ") + call.toolName;
        AgentEvent error;
        error.kind = AgentEvent::Kind::toolError;
        error.call = call;
        error.result = unknown;
        publish(std::move(error));
        co_return unknown;
    }
    // Absent parameters become {}, so the dereferences below are valid.
    auto params = call.params ? call.params : std::make_shared<const Json>(Json::object());
    const AgentActionSafety safety = o.m_host.safetyFor(call.toolName, *params, context);
    if (safety != AgentActionSafety::safe) {
        std::shared_ptr<const Json> preview = co_await o.m_host.preview(call.toolName, params, context);
        AgentEvent approval;
        approval.kind = AgentEvent::Kind::approval;
        approval.call = call;
        approval.preview = preview;
        approval.safety = safety;
        if (!publish(std::move(approval)))
            co_return stopped;
        // cancel() does not complete a pending approval; the turn ends only once this await
        // returns.
        const bool approved = co_await o.m_onApproval(*action, preview, safety);
        if (m_cancelled)
            co_return stopped;
        if (!approved) {
            ToolActionResult declined;
            declined.message = QString::fromLatin1(kUserDeclinedAction);
            AgentEvent skipped;
            skipped.kind = AgentEvent::Kind::toolSkipped;
            skipped.call = call;
            publish(std::move(skipped));
            co_return declined;
        }
        // Must precede execute(). The host receives its own copy of the parameters the user has
        // just approved.
        if (safety == AgentActionSafety::dangerous)
            o.m_host.approveParameters(call.toolName, std::make_shared<const Json>(*params));
    }
    ToolActionResult result = co_await o.m_host.execute(call.toolName, params, context);
    AgentEvent done;
    done.kind = AgentEvent::Kind::toolResult;
    done.call = call;
    done.result = result;
    // The return value is ignored because the action has already run; drive() checks for
    // cancellation itself.
    publish(std::move(done));
    co_return result;
}

} // namespace zd
