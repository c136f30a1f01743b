#pragma once
// The actions executor as the agent turn reaches it: actions described for the tool list,
// risk, previews, approval pins and runs, each with the turn's workspace turned into a
// workspace context carrying the host's callbacks.
#include "core/actions/action_executor.h"
#include "core/ai/agent_orchestrator.h"

namespace zd {

AgentActionSafety toAgentSafety(ActionSafety safety);
AgentAction toAgentAction(const ActionDef &action);
QList<AgentAction> toAgentActions(const ActionList &actions);

class ActionAgentHost : public AgentActionHost {
public:
    // Each turn's context carries the callbacks and the vault store and tag service given here.
    ActionAgentHost(ActionExecutor &executor, WorkspaceCallbacks callbacks = {}, QPointer<EncryptedRepo> vaultStore = {},
                    TagService *tags = nullptr);

    WorkspaceContext contextFor(const AgentTurnContext &turn) const;

    std::optional<AgentAction> findAction(const QString &name) const override;
    AgentActionSafety safetyFor(const QString &name, const Json &params, const AgentTurnContext &context) const override;
    // {"description", "descriptionZh"}; null without a preview.
    QCoro::Task<std::shared_ptr<const Json>> preview(QString name, std::shared_ptr<const Json> params,
                                                     AgentTurnContext context) override;
    void approveParameters(const QString &name, std::shared_ptr<const Json> params) override;
    QCoro::Task<ToolActionResult> execute(QString name, std::shared_ptr<const Json> params,
                                          AgentTurnContext context) override;

private:
    ActionExecutor &m_executor;
    std::shared_ptr<const WorkspaceCallbacks> m_callbacks;
    QPointer<EncryptedRepo> m_vaultStore;
    TagService *m_tags;
};

} // namespace zd
