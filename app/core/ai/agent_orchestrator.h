#pragma once
// One user turn of the assistant's agent mode: offers the model a chosen set of actions,
// runs the calls it asks for (after the user's approval where an action is not safe), feeds
// every result back and repeats until the model answers with text alone or the round limit
// is reached. Progress is reported as agent events. The actions themselves are reached
// through `AgentActionHost`, which the actions executor implements.
#include "core/ai/ai_note_visibility.h"
#include "core/ai/tool_calling_adapter.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

enum class AgentActionSafety { safe, confirmation, dangerous };

// What the agent reads of a registered action.
struct AgentAction {
    ToolActionSpec spec;
    // "note", "editor", "export", "tag", "sync", "search", ...
    QString category;
    AgentActionSafety safety = AgentActionSafety::safe;
    // Context fields the action needs, such as "selectedText".
    QStringList requiredContext;
};

// The workspace of the turn.
struct AgentTurnContext {
    std::optional<QString> currentNoteId;
    std::optional<QString> currentNoteTitle;
    std::optional<QString> currentNoteContent;
    std::optional<QString> selectedText;
    int contextCharLimit = 8000;
    QString aiLanguageCode = QStringLiteral("en");
    // English name of the reply language; none for Chinese and English.
    std::optional<QString> replyLanguageName;
    AiReader reader = AiReader::inAppAi;
};

// The actions executor as the agent uses it.
class AgentActionHost {
public:
    virtual ~AgentActionHost() = default;
    // Among all registered actions, offered this turn or not.
    virtual std::optional<AgentAction> findAction(const QString &name) const = 0;
    // The action's risk verdict for these parameters, else its declared safety.
    virtual AgentActionSafety safetyFor(const QString &name, const Json &params, const AgentTurnContext &context) const = 0;
    // The dry run shown on the approval card; null when the action has none.
    virtual QCoro::Task<std::shared_ptr<const Json>> preview(QString name, std::shared_ptr<const Json> params,
                                                             AgentTurnContext context) = 0;
    // Lets the executor accept exactly these parameters of a dangerous action.
    virtual void approveParameters(const QString &name, std::shared_ptr<const Json> params) = 0;
    virtual QCoro::Task<ToolActionResult> execute(QString name, std::shared_ptr<const Json> params,
                                                  AgentTurnContext context) = 0;
};

struct AgentEvent {
    enum class Kind { thinking, planPreview, toolCall, approval, toolSkipped, toolError, toolResult, text };
    Kind kind = Kind::thinking;
    QList<ParsedToolCall> calls;           // planPreview
    std::optional<ParsedToolCall> call;    // toolCall .. toolResult
    std::shared_ptr<const Json> preview;   // approval
    AgentActionSafety safety = AgentActionSafety::safe;
    std::optional<ToolActionResult> result; // toolError, toolResult
    QString text;                          // text
};

using ToolSelectionPolicy =
    std::function<QList<AgentAction>(const QList<AgentAction> &, const AgentTurnContext &, const QString &)>;

// The safe actions plus the groups the message asks for, by keywords in Chinese and English.
QList<AgentAction> defaultToolSelectionPolicy(const QList<AgentAction> &actions, const AgentTurnContext &context,
                                              const QString &message);
bool matchesAny(const QString &text, const QStringList &keywords);
QString getAgentSystemPrompt(const QString &languageCode, const std::optional<QString> &replyLanguageName = std::nullopt);

// `text` between <tag> and </tag>, with closing tags of every data tag inside it defused,
// so data can never end its own block and pose as instructions.
QString wrapPromptData(const QString &tag, const QString &text);
// The context block appended to the system prompt; empty when there is no context.
QString buildContextBlock(const AgentTurnContext &context);
// The assistant text of a tool-round response in any provider's shape.
QString extractAgentText(const Json &response);

inline constexpr const char *kUserDeclinedAction = "User declined this action.";
inline constexpr const char *kMaxToolRoundsReached = "[Max tool rounds reached]";

class AgentTurn;

class AgentOrchestrator {
public:
    using ApprovalFn = std::function<QCoro::Task<bool>(AgentAction action, std::shared_ptr<const Json> preview,
                                                       AgentActionSafety safety)>;
    // The facade's tool round; AiService::completeWithTools unless replaced.
    using ModelRound = std::function<QCoro::Task<Json>(const Json &messages, const QString &systemPrompt, const Json &tools)>;

    AgentOrchestrator(AgentActionHost &host, std::shared_ptr<const ToolCallingAdapter> adapter, ApprovalFn onApproval,
                      ModelRound model = {}, ToolSelectionPolicy policy = defaultToolSelectionPolicy);

    // Nothing runs until the turn is listened to. `history`: earlier {"role","content"}
    // messages, oldest first.
    std::shared_ptr<AgentTurn> runTurn(QList<AgentAction> actions, AgentTurnContext context, const Json &history,
                                       int maxRounds, QString userMessage);

private:
    friend class AgentTurn;
    AgentActionHost &m_host;
    std::shared_ptr<const ToolCallingAdapter> m_adapter;
    ApprovalFn m_onApproval;
    ModelRound m_model;
    ToolSelectionPolicy m_policy;
};

class AgentTurn : public std::enable_shared_from_this<AgentTurn> {
public:
    // Starts the turn (once). `onEvent` gets every event; `onEnd` once, with the error that
    // ended the turn or null.
    void listen(std::function<void(const AgentEvent &)> onEvent, std::function<void(std::exception_ptr)> onEnd);
    // Stops the turn at its next event; `onEnd` is then called with null.
    void cancel() { m_cancelled = true; }
    bool isCancelled() const { return m_cancelled; }

private:
    friend class AgentOrchestrator;
    struct Inputs;
    AgentTurn(AgentOrchestrator &owner, std::shared_ptr<Inputs> inputs) : m_owner(owner), m_inputs(std::move(inputs)) {}
    QCoro::Task<void> drive();
    QCoro::Task<ToolActionResult> handleCall(const ParsedToolCall &call);
    bool publish(AgentEvent event);

    AgentOrchestrator &m_owner;
    std::shared_ptr<Inputs> m_inputs;
    std::function<void(const AgentEvent &)> m_onEvent;
    std::function<void(std::exception_ptr)> m_onEnd;
    bool m_started = false;
    bool m_cancelled = false;
};

} // namespace zd
