/*
 * Runs complete agent turns against a scripted model and a fixed approval answer, and checks what
 * reaches the notes, the audit log and the undo stack. A scripted reply asks for a tool, the
 * orchestrator asks for approval, and an approved call passes through the host and the executor to
 * the handler in the registry. The handler, its undo and the test share one Notes object, so
 * effects are read directly from it. The last test skips the orchestrator and asks the host how it
 * turns a turn's context into the context and risk level of an action.
 */
#include "core/actions/action_agent_host.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

// Builds a chat completion in the OpenAI form with one tool call. That form carries the arguments
// as a string of JSON text, not as a nested object, so args must itself be valid JSON text.
Json toolCallReply(const char *tool, const char *args) {
    return Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", nullptr},
                                                             {"tool_calls", Json::array({Json{{"id", "c1"}, {"type", "function"},
                                                                                              {"function", Json{{"name", tool}, {"arguments", args}}}}})}}}}})}};
}
// A reply without tool_calls, which lets the turn finish after the tool round.
const Json kDone = Json{{"choices", Json::array({Json{{"message", Json{{"role", "assistant"}, {"content", "All done."}}}}})}};

// A vault of note titles; "create_note" adds one (with an undo), "wipe_decorations" is
// dangerous for more than 20 ids.
struct Notes {
    QStringList titles;
};

// The lambdas hold the notes by shared pointer, so the registry may outlive the caller's own
// pointer. They are coroutines that read their captures from the closure, so the ActionDef holding
// them must stay alive until the task has finished.
std::shared_ptr<ActionRegistry> registryFor(const std::shared_ptr<Notes> &notes) {
    auto create = std::make_shared<ActionDef>();
    create->name = QStringLiteral("create_note");
    create->category = ActionCategory::note;
    // This level makes the orchestrator ask before running; the approval callback in runTurn
    // supplies the answer.
    create->safety = ActionSafety::confirmation;
    ActionParam title;
    title.name = QStringLiteral("title");
    title.required = true;
    create->params = {title};
    create->handler = [notes](SharedJson p, WorkspaceContext) -> QCoro::Task<ActionResult> {
        const QString t = QString::fromStdString(p.get()["title"].get<std::string>());
        notes->titles.append(t);
        ActionResult r{true, ActionResultType::noteCreated};
        // The title doubles as the note id. The undo reads the same key back, so both places must
        // spell createdNoteId alike.
        Json undo{{"createdNoteId", t.toStdString()}};
        r.undoPayload = UndoPayload{QStringLiteral("create_note"), p, SharedJson(std::move(undo))};
        co_return r;
    };
    create->undo = [notes](UndoPayload u) -> QCoro::Task<void> {
        // Removes each entry equal to the id, so a test that undoes one of several notes needs
        // distinct titles.
        notes->titles.removeAll(QString::fromStdString(u.undoData.get()["createdNoteId"].get<std::string>()));
        co_return;
    };
    create->preview = [](SharedJson p, WorkspaceContext) -> QCoro::Task<ActionPreview> {
        const QString t = QString::fromStdString(p.get()["title"].get<std::string>());
        co_return ActionPreview{QStringLiteral("Create note \"%1\".").arg(t), QStringLiteral("创建笔记「%1」。").arg(t)};
    };
    auto registry = std::make_shared<ActionRegistry>();
    registry->registerAll({create});
    return registry;
}

// Filled by the listeners in runTurn. ended turns true when the stream closes, with or without an
// error, and error then holds what the stream passed on.
struct TurnRun {
    QList<AgentEvent> events;
    bool ended = false;
    std::exception_ptr error;
};

// Plays one turn to its end. replies must not be empty, because the index below is clamped to the
// last element. run and previews are captured by reference or pointer and have to outlive the
// turn.
void runTurn(ActionAgentHost &host, const ActionRegistry &registry, bool approve, QList<Json> replies, TurnRun &run,
             QStringList *previews = nullptr) {
    // The counter sits behind a shared pointer because the model is stored as a copyable callable;
    // copies of it must go on counting together.
    auto index = std::make_shared<int>(0);
    AgentOrchestrator::ModelRound model = [replies, index](const Json &, const QString &, const Json &) -> QCoro::Task<Json> {
        // Once the script is used up, its last reply repeats. With a tool call and kDone, round 0
        // gets the tool call and rounds 1, 2 and later get kDone.
        const Json reply = replies[std::min<int>(*index, int(replies.size()) - 1)];
        ++*index;
        co_return reply;
    };
    AgentOrchestrator::ApprovalFn ask = [approve, previews](AgentAction, std::shared_ptr<const Json> preview,
                                                             AgentActionSafety) -> QCoro::Task<bool> {
        // Both pointers may be null: the caller may not want the texts, and the approval may come
        // without a preview.
        if (previews && preview)
            previews->append(QString::fromStdString((*preview)["description"].get<std::string>()));
        co_return approve;
    };
    AgentOrchestrator orchestrator(host, std::make_shared<OpenAiToolAdapter>(), ask, model);
    AgentTurnContext context;
    context.currentNoteId = QStringLiteral("open");
    auto turn = orchestrator.runTurn(toAgentActions(registry.aiVisibleActions()), context, Json::array(), 5,
                                     QStringLiteral("create a note about bees"));
    turn->listen([&run](const AgentEvent &e) { run.events.append(e); },
                 [&run](std::exception_ptr e) {
                     run.error = e;
                     run.ended = true;
                 });
    // A fatal assertion leaves only this helper, which is why it returns void. After a timeout the
    // calling test carries on with whatever run holds.
    ASSERT_TRUE(test::waitUntil([&] { return run.ended; }));
}

// Takes the first tool result of the turn. Empty means that no such event came or that it carried
// no result, which is what the declined turn is checked for.
std::optional<ToolActionResult> resultOf(const TurnRun &run) {
    for (const AgentEvent &e : run.events)
        if (e.kind == AgentEvent::Kind::toolResult)
            return e.result;
    return std::nullopt;
}

// Both turns and the undo use one executor, so the audit count of one after the second turn also
// shows that the declined turn left no entry.
TEST(ActionAgentHostTest, ApproveRunsTheActionDeclineRunsNothingUndoRemovesIt) {
    auto notes = std::make_shared<Notes>();
    auto registry = registryFor(notes);
    auto audit = std::make_shared<AuditLogger>();
    ActionExecutor executor(registry, audit);
    ActionAgentHost host(executor);

    // Declined: the approval card was shown, nothing ran, nothing was audited.
    TurnRun declined;
    QStringList previews;
    runTurn(host, *registry, false, {toolCallReply("create_note", R"({"title":"Bees"})"), kDone}, declined, &previews);
    // The list comparison also checks that approval was asked exactly once.
    EXPECT_EQ(previews, QStringList{"Create note \"Bees\"."});
    EXPECT_TRUE(notes->titles.isEmpty());
    EXPECT_TRUE(audit->entries().isEmpty());
    EXPECT_FALSE(resultOf(declined));

    // Approved: the note is written through the executor and audited.
    TurnRun approved;
    runTurn(host, *registry, true, {toolCallReply("create_note", R"({"title":"Bees"})"), kDone}, approved);
    ASSERT_TRUE(resultOf(approved));
    EXPECT_TRUE(resultOf(approved)->success);
    EXPECT_EQ(resultOf(approved)->resultType, "noteCreated");
    EXPECT_EQ(notes->titles, QStringList{"Bees"});
    ASSERT_EQ(audit->entries().size(), 1);
    EXPECT_EQ(audit->entries()[0].action, "create_note");

    // Undo takes it away again.
    EXPECT_TRUE(test::wait(executor.undoLastAction()));
    EXPECT_TRUE(notes->titles.isEmpty());
    // The single run left one undo entry, so a second undo finds nothing and answers false.
    EXPECT_FALSE(test::wait(executor.undoLastAction()));
}

// Uses the host without a model. Each field of the turn has to arrive in the context that handlers
// receive, and the callbacks given to the host have to be reachable from it.
TEST(ActionAgentHostTest, TurnContextReachesTheActionsAndRisk) {
    auto notes = std::make_shared<Notes>();
    auto registry = registryFor(notes);
    ActionExecutor executor(registry);
    WorkspaceCallbacks callbacks;
    QString navigated;
    callbacks.navigate = [&navigated](const QString &id) { navigated = id; };
    ActionAgentHost host(executor, callbacks);
    AgentTurnContext turn;
    turn.currentNoteId = QStringLiteral("n1");
    turn.selectedText = QStringLiteral("sel");
    turn.reader = AiReader::externalAgent;
    turn.aiLanguageCode = QStringLiteral("zh");
    const WorkspaceContext c = host.contextFor(turn);
    EXPECT_EQ(c.currentNoteId, QStringLiteral("n1"));
    EXPECT_EQ(c.selectedText, QStringLiteral("sel"));
    EXPECT_EQ(c.aiReader, AiReader::externalAgent);
    EXPECT_EQ(c.languageCode, QStringLiteral("zh"));
    c.callbacks().navigate("x");
    EXPECT_EQ(navigated, "x");
    EXPECT_EQ(host.safetyFor("create_note", Json::object(), turn), AgentActionSafety::confirmation);
    // An action the registry doesn't know gets the strictest level, so a mistyped name can't pass
    // as harmless.
    EXPECT_EQ(host.safetyFor("missing", Json::object(), turn), AgentActionSafety::dangerous);
    EXPECT_FALSE(host.findAction("missing"));
    EXPECT_EQ(host.findAction("create_note")->category, "note");
}

} // namespace
} // namespace zd
