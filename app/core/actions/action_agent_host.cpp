/*
 * Connects an agent turn to the action executor by translating in both directions. Going in,
 * contextFor() builds a workspace context from the turn, and parameters are wrapped as SharedJson;
 * coming back, action definitions, risk levels, previews and results become the agent's own types.
 * The host makes no decisions about permission: checks, pins and undo stay in the executor. For a
 * dangerous action, approveParameters() has to come before execute(), with the same parameters.
 */
#include "core/actions/action_agent_host.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {
// A null pointer becomes a default SharedJson, so the executor can call get() without a null test.
SharedJson paramsOf(const std::shared_ptr<const Json> &params) {
    return params ? SharedJson::adopt(params) : SharedJson();
}
} // namespace

// Anything not listed as safe or confirmation ends as dangerous, so an unexpected value gets the
// strictest level. Leaving out a default case lets the compiler warn when an enumerator is added.
AgentActionSafety toAgentSafety(ActionSafety safety) {
    switch (safety) {
    case ActionSafety::safe: return AgentActionSafety::safe;
    case ActionSafety::confirmation: return AgentActionSafety::confirmation;
    case ActionSafety::dangerous: break;
    }
    return AgentActionSafety::dangerous;
}

AgentAction toAgentAction(const ActionDef &action) {
    AgentAction a;
    a.spec = toToolActionSpec(action);
    a.category = jsonName(action.category);
    a.safety = toAgentSafety(action.safety);
    a.requiredContext = action.requiredContext;
    return a;
}

QList<AgentAction> toAgentActions(const ActionList &actions) {
    QList<AgentAction> out;
    for (const ActionDefPtr &a : actions)
        if (a)
            out.append(toAgentAction(*a));
    return out;
}

// The callbacks move into one shared constant object, so each context carries a pointer to it and
// not a copy. The executor is held by reference and must outlive this host.
ActionAgentHost::ActionAgentHost(ActionExecutor &executor, WorkspaceCallbacks callbacks, QPointer<EncryptedRepo> vaultStore,
                                 TagService *tags)
    : m_executor(executor), m_callbacks(std::make_shared<const WorkspaceCallbacks>(std::move(callbacks))),
      m_vaultStore(std::move(vaultStore)), m_tags(tags) {}

WorkspaceContext ActionAgentHost::contextFor(const AgentTurnContext &turn) const {
    WorkspaceContext c;
    c.currentNoteId = turn.currentNoteId;
    c.currentNoteTitle = turn.currentNoteTitle;
    c.currentNoteContent = turn.currentNoteContent;
    c.selectedText = turn.selectedText;
    c.contextCharLimit = turn.contextCharLimit;
    c.languageCode = turn.aiLanguageCode;
    c.aiReader = turn.reader;
    c.callbacksPtr = m_callbacks;
    c.vaultStore = m_vaultStore;
    c.tags = m_tags;
    return c;
}

std::optional<AgentAction> ActionAgentHost::findAction(const QString &name) const {
    const ActionDefPtr action = m_executor.registry().get(name);
    if (!action)
        return std::nullopt;
    return toAgentAction(*action);
}

AgentActionSafety ActionAgentHost::safetyFor(const QString &name, const Json &params, const AgentTurnContext &context) const {
    return toAgentSafety(m_executor.evaluateRisk(name, SharedJson(params), contextFor(context)));
}

// Returns a null pointer when the action is unknown or has no preview. The arguments are taken by
// value because a coroutine may resume after the caller's own objects are gone.
QCoro::Task<std::shared_ptr<const Json>> ActionAgentHost::preview(QString name, std::shared_ptr<const Json> params,
                                                                  AgentTurnContext context) {
    const WorkspaceContext workspace = contextFor(context);
    const std::optional<ActionPreview> p = co_await m_executor.dryRun(name, paramsOf(params), workspace);
    if (!p)
        co_return std::shared_ptr<const Json>();
    Json j = Json::object();
    j["description"] = p->description.toStdString();
    j["descriptionZh"] = p->descriptionZh.toStdString();
    co_return std::make_shared<const Json>(std::move(j));
}

// There is one pin for each action name, so a second approval of the same action replaces the
// first.
void ActionAgentHost::approveParameters(const QString &name, std::shared_ptr<const Json> params) {
    m_executor.approveParams(name, paramsOf(params));
}

QCoro::Task<ToolActionResult> ActionAgentHost::execute(QString name, std::shared_ptr<const Json> params,
                                                       AgentTurnContext context) {
    const WorkspaceContext workspace = contextFor(context);
    const ActionResult result = co_await m_executor.execute(name, paramsOf(params), workspace);
    co_return toToolActionResult(result);
}

} // namespace zd
