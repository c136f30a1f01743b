/*
 * Checks the path of a call through ActionExecutor: parameter and context checks, risk grading,
 * the approval pin for dangerous calls, the handler, then audit and undo. Most tests run against a
 * small registry whose handlers change a shared World, where the run counter shows whether a
 * refusal came before the handler. The static checks are tested by tables without an executor.
 * Approval has to come before execute and covers one call. Note visibility is a process-wide
 * singleton, so a test that sets a source has to clear it again.
 */
#include "core/actions/action_executor.h"

#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace zd {
namespace {

using test::wait;

// Throws on malformed JSON, so a typo in a test's literal ends that test instead of passing as
// empty parameters.
SharedJson params(const char *json) { return SharedJson(Json::parse(json)); }

// A small stand-in world: notes created by "make_note" live in `notes`; its undo removes them.
struct World {
    QStringList notes;
    // Raised first thing in the handlers that succeed, so a count that stays the same proves the
    // call was refused earlier. explode doesn't count.
    int runs = 0;
};

// Four actions, one for each kind of outcome: make_note can be undone, decoration.remove changes
// its risk with its parameters, explode throws, and rewrite_selection needs selected text.
std::shared_ptr<ActionRegistry> registryFor(const std::shared_ptr<World> &world) {
    auto make = std::make_shared<ActionDef>();
    make->name = QStringLiteral("make_note");
    make->safety = ActionSafety::confirmation;
    ActionParam title;
    title.name = QStringLiteral("title");
    title.required = true;
    make->params = {title};
    make->handler = [world](SharedJson p, WorkspaceContext) -> QCoro::Task<ActionResult> {
        ++world->runs;
        // Ids follow the current list size: the first is n1, the twenty-first n21. After an undo
        // the next run takes the freed number again.
        const QString id = QStringLiteral("n") + QString::number(world->notes.size() + 1);
        world->notes.append(id);
        ActionResult r;
        r.success = true;
        r.resultType = ActionResultType::noteCreated;
        Json undo{{"createdNoteId", id.toStdString()}};
        r.undoPayload = UndoPayload{QStringLiteral("make_note"), p, SharedJson(std::move(undo))};
        co_return r;
    };
    make->undo = [world](UndoPayload payload) -> QCoro::Task<void> {
        world->notes.removeAll(QString::fromStdString(payload.undoData.get()["createdNoteId"].get<std::string>()));
        co_return;
    };

    auto wipe = std::make_shared<ActionDef>();
    wipe->name = QStringLiteral("decoration.remove");
    wipe->safety = ActionSafety::confirmation;
    // The fixed level above is the starting point; the evaluator can raise it for a given call, as
    // the 21-id case further down shows.
    wipe->riskEvaluator = decorationRiskEvaluator;
    wipe->requiredContext = {QStringLiteral("currentNoteId")};
    wipe->handler = [world](SharedJson, WorkspaceContext) -> QCoro::Task<ActionResult> {
        ++world->runs;
        ActionResult r;
        r.success = true;
        co_return r;
    };

    auto fails = std::make_shared<ActionDef>();
    fails->name = QStringLiteral("explode");
    fails->handler = [](SharedJson, WorkspaceContext) -> QCoro::Task<ActionResult> {
        // Carries a home path and a key-shaped token, the two things that must not reach the
        // message or the audit log.
        throw std::runtime_error("cannot open /home/ann/notes/secret.md with sk-abcdefghijklmnopqrstuvwx");
        // Never reached, but co_return is what makes this lambda a coroutine. Without it the
        // exception would leave the call itself instead of travelling in the task.
        co_return ActionResult{};
    };

    auto selection = std::make_shared<ActionDef>();
    selection->name = QStringLiteral("rewrite_selection");
    selection->requiredContext = {QStringLiteral("selectedText")};
    selection->handler = [world](SharedJson, WorkspaceContext) -> QCoro::Task<ActionResult> {
        ++world->runs;
        co_return ActionResult{true};
    };

    auto registry = std::make_shared<ActionRegistry>();
    registry->registerAll({make, wipe, fails, selection});
    return registry;
}

// A context with an open note and no selection: it satisfies currentNoteId and fails selectedText.
WorkspaceContext noteOpen() { return buildWorkspaceContext({}, QStringLiteral("open"), std::nullopt, std::nullopt); }

// Builds the parameters as text; n = 2 gives {"decorationIds":["d0","d1"]}. The ids are distinct
// and always in the same order, so two calls with the same n match as approved parameters.
QString manyIds(int n) {
    QStringList ids;
    for (int i = 0; i < n; ++i)
        ids.append(QStringLiteral("\"d%1\"").arg(i));
    return QStringLiteral("{\"decorationIds\":[") + ids.join(',') + QStringLiteral("]}");
}

// An empty refusal means that the parameters pass; otherwise the text must match exactly,
// including the parameter name.
struct SecurityCase {
    const char *label;
    Json params;
    std::optional<QString> refusal;
};

TEST(ActionExecutorChecksTest, ParameterSecurityTable) {
    // The length limit is inclusive: a text of kMaxTextLength characters passes and one more is
    // refused.
    const QString tooLong(ActionExecutor::kMaxTextLength + 1, QLatin1Char('a'));
    const QString longest(ActionExecutor::kMaxTextLength, QLatin1Char('a'));
    // The same kind of edge for lists: 500 elements pass, 501 don't.
    Json list500 = Json::array(), list501 = Json::array();
    for (int i = 0; i < 500; ++i)
        list500.push_back(i);
    list501 = list500;
    list501.push_back(1);
    const QString traversal = QStringLiteral("Invalid parameter \"filePath\": path traversal not allowed.");
    // A climb is judged by path segment: /tmp/a..b/notes..md passes because no segment is just two
    // dots, while "a/.. /b" is refused despite the blank after them. The strings with a zero byte
    // are given a length, since construction from a plain literal would stop at that byte and the
    // case would test nothing.
    const SecurityCase cases[] = {
        {"prose with dots and slash passes", Json{{"content", "and/or... we'll see"}}, std::nullopt},
        {"relative climb in a path", Json{{"filePath", "../secret.md"}}, traversal},
        {"backslash climb in a path", Json{{"filePath", "docs\\..\\..\\x"}}, traversal},
        {"climb inside an absolute path", Json{{"filePath", "/home/a/docs/../../b"}}, traversal},
        {"climb with trailing blank", Json{{"filePath", "a/.. /b"}}, traversal},
        {"absolute path passes", Json{{"filePath", "/home/a/Downloads/notes.md"}}, std::nullopt},
        {"dots inside a file name pass", Json{{"filePath", "/tmp/a..b/notes..md"}}, std::nullopt},
        {"a bare \"..\" path climbs", Json{{"path", ".."}},
         QStringLiteral("Invalid parameter \"path\": path traversal not allowed.")},
        {"list of paths checked", Json{{"paths", Json::array({"ok.md", "../x"})}},
         QStringLiteral("Invalid parameter \"paths\": path traversal not allowed.")},
        {"null byte", Json{{"title", std::string("a\0b", 3)}}, QStringLiteral("Invalid parameter \"title\": null bytes not allowed.")},
        {"longest text passes", Json{{"content", longest.toStdString()}}, std::nullopt},
        {"too long", Json{{"content", tooLong.toStdString()}},
         QStringLiteral("Parameter \"content\" exceeds maximum length (1000000).")},
        {"500 elements pass", Json{{"ids", list500}}, std::nullopt},
        {"501 elements refused", Json{{"ids", list501}}, QStringLiteral("Parameter \"ids\" array too large (max 500).")},
        {"nested values are not inspected", Json{{"o", Json{{"filePath", "../x"}}}}, std::nullopt},
        {"first offending entry decides", Json{{"a", std::string("\0", 1)}, {"filePath", "../x"}},
         QStringLiteral("Invalid parameter \"a\": null bytes not allowed.")},
    };
    for (const SecurityCase &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ActionExecutor::validateParamSecurity(c.params), c.refusal);
    }
}

TEST(ActionExecutorChecksTest, RequiredParamsContextAndPinMatching) {
    ActionDef a;
    ActionParam q;
    q.name = QStringLiteral("query");
    q.required = true;
    a.params = {q};
    // "other" is no context value the executor knows. Once the selection is there the check
    // passes, so an unknown name in the list doesn't block an action.
    a.requiredContext = {QStringLiteral("selectedText"), QStringLiteral("other")};
    EXPECT_EQ(ActionExecutor::validateParams(a, Json::object()), QStringLiteral("Missing required parameter: query"));
    // A key that is present with a null value counts as supplied; only an absent key is missing.
    EXPECT_EQ(ActionExecutor::validateParams(a, Json{{"query", nullptr}}), std::nullopt);
    WorkspaceContextOptions sel;
    // The optional holds a value, but a null string. That still counts as no selection.
    sel.selectedText = QString();
    EXPECT_EQ(ActionExecutor::hasRequiredContext(a, buildWorkspaceContext({}, {}, {}, {}, sel)),
              QStringLiteral("Missing required context: selectedText"));
    sel.selectedText = QStringLiteral("x");
    EXPECT_EQ(ActionExecutor::hasRequiredContext(a, buildWorkspaceContext({}, {}, {}, {}, sel)), std::nullopt);

    struct MatchCase {
        const char *pinned, *call;
        bool match;
    };
    // Matching is strict: 1 and 1.0 differ, nested keys in another order differ, and a null under
    // another key isn't taken for an absent one. An approval therefore covers the call as it was
    // shown, not one that merely means the same.
    const MatchCase cases[] = {
        {R"({"a":1})", R"({"a":1})", true},
        {R"({"a":1})", R"({"a":1.0})", false},
        {R"({"a":{"x":1,"y":2}})", R"({"a":{"y":2,"x":1}})", false},
        {R"({"a":null})", R"({"b":null})", false},
        {R"({"a":1})", R"({"a":1,"b":2})", false},
        {R"({"a":[1,"t"]})", R"({"a":[1,"t"]})", true},
    };
    for (const MatchCase &c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(ActionExecutor::paramsMatch(Json::parse(c.pinned), Json::parse(c.call)), c.match);
    }
}

// Note text is dropped from audit parameters altogether, while a path is cut to its file name so
// that the entry stays useful. Both separators count: C:\Users\ann/Docs/report.pdf becomes
// report.pdf.
TEST(ActionExecutorChecksTest, SanitizesAuditParamsAndErrors) {
    const Json clean = ActionExecutor::sanitizeParams(
        Json::parse(R"({"content":"c","markdown":"m","path":"C:\\Users\\ann/Docs/report.pdf","k":1})"));
    EXPECT_EQ(clean.dump(), R"({"path":"report.pdf","k":1})");
    // A path that isn't a string has no file name to keep, so the key stays and its value becomes
    // null.
    EXPECT_EQ(ActionExecutor::sanitizeParams(Json::parse(R"({"path":7})")).dump(), R"({"path":null})");
    const QString err = ActionExecutor::sanitizeError(
        QStringLiteral("open C:\\Users\\ann\\x.txt and /Users/bob/y.txt and /home/carl/z.txt failed, key sk-ABCDEFGHIJKLMNOPQRSTUVWX"));
    // One replacement for each of the Windows, macOS and Linux home forms in the message.
    EXPECT_EQ(err.count(QStringLiteral("<path>")), 3) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("carl")));
    EXPECT_FALSE(err.contains(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWX")));
}

// The audit log records runs, not attempts. A call that fails on its name, parameters or context
// returns a message and leaves neither an entry nor a handler run.
TEST(ActionExecutorTest, UnknownMissingAndRefusalsAreNotAudited) {
    auto world = std::make_shared<World>();
    auto audit = std::make_shared<AuditLogger>();
    ActionExecutor ex(registryFor(world), audit);
    EXPECT_EQ(wait(ex.execute("nope", params("{}"), noteOpen())).message, QStringLiteral("Unknown action: nope"));
    EXPECT_EQ(wait(ex.execute("make_note", params("{}"), noteOpen())).message,
              QStringLiteral("Missing required parameter: title"));
    const ActionResult noSel = wait(ex.execute("rewrite_selection", params("{}"), noteOpen()));
    EXPECT_EQ(noSel.message, QStringLiteral("Missing required context: selectedText"));
    EXPECT_EQ(noSel.resultType, ActionResultType::simple);
    EXPECT_EQ(world->runs, 0);
    EXPECT_TRUE(audit->entries().isEmpty());
    // Unknown names are graded dangerous here as well, although execute would refuse them anyway.
    EXPECT_EQ(ex.evaluateRisk("nope", params("{}"), noteOpen()), ActionSafety::dangerous);
}

// A dangerous call runs only with parameters equal to those pinned by approveParams. The steps
// share one executor and one run counter, so their order matters: the count rises to 1 on the
// approved run and stays there.
TEST(ActionExecutorTest, ApproveDeclineAndPinOfDangerousCalls) {
    auto world = std::make_shared<World>();
    ActionExecutor ex(registryFor(world), std::make_shared<AuditLogger>());
    // 21 ids are graded dangerous and 20 aren't, which places the edge between them. The temporary
    // byte array lives until the end of the statement, long enough for params to parse it.
    const SharedJson big = params(manyIds(21).toUtf8().constData());
    const SharedJson small = params(manyIds(20).toUtf8().constData());
    EXPECT_EQ(ex.evaluateRisk("decoration.remove", big, noteOpen()), ActionSafety::dangerous);
    EXPECT_EQ(ex.evaluateRisk("decoration.remove", small, noteOpen()), ActionSafety::confirmation);

    // Declined: nothing was pinned, so the call cannot run.
    const QString mustMatch = QStringLiteral("Dangerous action params must match approved preview.");
    EXPECT_EQ(wait(ex.execute("decoration.remove", big, noteOpen())).message, mustMatch);
    EXPECT_EQ(world->runs, 0);

    // Approved: the same params run once, and not a second time.
    ex.approveParams("decoration.remove", big);
    EXPECT_TRUE(wait(ex.execute("decoration.remove", big, noteOpen())).success);
    // The run used up the pin, so repeating the call needs a new approval.
    EXPECT_FALSE(ex.hasPin("decoration.remove"));
    EXPECT_EQ(wait(ex.execute("decoration.remove", big, noteOpen())).message, mustMatch);
    EXPECT_EQ(world->runs, 1);

    // Different params than approved are refused.
    ex.approveParams("decoration.remove", big);
    // The pin is for 21 ids and the call brings 22, so approval for one set can't be spent on
    // another.
    EXPECT_EQ(wait(ex.execute("decoration.remove", params(manyIds(22).toUtf8().constData()), noteOpen())).message,
              mustMatch);
    EXPECT_EQ(world->runs, 1);

    // An approved call refused before it could run leaves no approval behind.
    ex.approveParams("decoration.remove", big);
    // No note is open here, so the call fails on its context before it can run. The pin has to go
    // all the same; otherwise a later call with a note open would run on an old approval.
    const WorkspaceContext noNote = buildWorkspaceContext({}, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(wait(ex.execute("decoration.remove", big, noNote)).message,
              QStringLiteral("Missing required context: currentNoteId"));
    EXPECT_FALSE(ex.hasPin("decoration.remove"));
    EXPECT_EQ(wait(ex.execute("decoration.remove", big, noteOpen())).message, mustMatch);
    EXPECT_EQ(world->runs, 1);
}

// The in-app assistant may work on a protected note while it is the open one, but not on another
// protected note. An external agent is refused even for the open note.
TEST(ActionExecutorTest, NotePasswordBlockFollowsTheReader) {
    auto world = std::make_shared<World>();
    ActionExecutor ex(registryFor(world));
    // The source sits in a singleton and stays in force for later tests until it is cleared at the
    // end.
    AiNoteVisibility::instance().setNpIdsSource([] { return QSet<QString>{QStringLiteral("np"), QStringLiteral("open")}; });
    const QString blocked = QStringLiteral("This note is protected by a note password; AI cannot read it.");
    EXPECT_EQ(wait(ex.execute("make_note", params(R"({"title":"t","noteId":"np"})"), noteOpen())).message, blocked);
    EXPECT_TRUE(wait(ex.execute("make_note", params(R"({"title":"t","noteId":"open"})"), noteOpen())).success);
    WorkspaceContextOptions ext;
    ext.aiReader = AiReader::externalAgent;
    const WorkspaceContext outside = buildWorkspaceContext({}, QStringLiteral("open"), std::nullopt, std::nullopt, ext);
    EXPECT_EQ(wait(ex.execute("make_note", params(R"({"title":"t","noteId":"open"})"), outside)).message, blocked);
    // An id of the wrong type can't be checked against the protected set, so the call fails
    // instead of going through unchecked.
    EXPECT_FALSE(wait(ex.execute("make_note", params(R"({"title":"t","noteId":5})"), noteOpen())).success);
    AiNoteVisibility::instance().setNpIdsSource({});
    // Of the four calls, just the in-app one on the open note reached the handler.
    EXPECT_EQ(world->runs, 1);
}

// 21 runs create n1 to n21, but the stack holds 20 payloads, so the one for n1 is dropped.
TEST(ActionExecutorTest, UndoStackKeepsTwentyAndUndoesNewestFirst) {
    auto world = std::make_shared<World>();
    ActionExecutor ex(registryFor(world));
    for (int i = 0; i < 21; ++i)
        ASSERT_TRUE(wait(ex.execute("make_note", params(R"({"title":"t"})"), noteOpen())).success);
    EXPECT_EQ(ex.undoDepth(), 20);
    EXPECT_TRUE(wait(ex.undoLastAction()));
    EXPECT_FALSE(world->notes.contains("n21"));
    EXPECT_TRUE(world->notes.contains("n20"));
    // Starts at 1 for the undo already done above; the loop then adds 19 and stops at the first
    // false.
    int undone = 1;
    while (wait(ex.undoLastAction()))
        ++undone;
    EXPECT_EQ(undone, 20);
    EXPECT_EQ(world->notes, QStringList{"n1"}); // the oldest run fell off the stack
}

// The undo is looked up by the name inside the payload, not by the action that ran. ghost has an
// undo of its own, but its payload names an action that isn't registered.
TEST(ActionExecutorTest, UndoOfAnUnknownActionIsFalseAndDropsThePayload) {
    auto world = std::make_shared<World>();
    auto registry = registryFor(world);
    auto other = std::make_shared<ActionDef>();
    other->name = QStringLiteral("ghost");
    other->undo = [](UndoPayload) -> QCoro::Task<void> { co_return; };
    other->handler = [](SharedJson p, WorkspaceContext) -> QCoro::Task<ActionResult> {
        ActionResult r{true};
        r.undoPayload = UndoPayload{QStringLiteral("not_registered"), p, SharedJson()};
        co_return r;
    };
    registry->registerAll({other});
    ActionExecutor ex(registry);
    ASSERT_TRUE(wait(ex.execute("ghost", params("{}"), noteOpen())).success);
    EXPECT_EQ(ex.undoDepth(), 1);
    EXPECT_FALSE(wait(ex.undoLastAction()));
    // The payload is gone even though its undo failed, so it can't block older entries beneath it.
    EXPECT_EQ(ex.undoDepth(), 0);
}

TEST(ActionExecutorTest, AuditsRunsAndCleanedHandlerErrors) {
    auto world = std::make_shared<World>();
    auto audit = std::make_shared<AuditLogger>();
    ActionExecutor ex(registryFor(world), audit);
    ASSERT_TRUE(wait(ex.execute("make_note", params(R"({"title":"t","content":"secret body"})"), noteOpen())).success);
    const ActionResult failed = wait(ex.execute("explode", params("{}"), noteOpen()));
    EXPECT_FALSE(failed.success);
    EXPECT_TRUE(failed.message->startsWith(QStringLiteral("Action failed: cannot open <path>")));
    EXPECT_FALSE(failed.message->contains(QStringLiteral("secret.md")));
    // Only make_note left something to undo; the failed run adds nothing to the stack.
    EXPECT_EQ(ex.undoDepth(), 1);
    ASSERT_EQ(audit->entries().size(), 2);
    const Json first = audit->entries()[0].toJson();
    EXPECT_EQ(first["params"].dump(), R"({"title":"t"})");
    EXPECT_EQ(first["source"], "ai_tool");
    // The key is left out on success, not written as null.
    EXPECT_FALSE(first.contains("error"));
    const Json second = audit->entries()[1].toJson();
    EXPECT_EQ(second["success"], false);
    EXPECT_EQ(second["error"].get<std::string>().find("/home/"), std::string::npos);
    // Lists the keys in iteration order, so the check below pins the order in which an entry is
    // written as well as its keys. error stands between timestamp and source when present.
    auto keyOrder = [](const Json &j) {
        std::string out;
        for (auto it = j.begin(); it != j.end(); ++it)
            out += it.key() + ",";
        return out;
    };
    EXPECT_EQ(keyOrder(second), "action,params,success,timestamp,error,source,");
}

// Entries 0 to 1000 make 1001, so logging the last one pushes out entry 0 and the list starts at
// 1.
TEST(AuditLoggerTest, KeepsTheNewestThousand) {
    AuditLogger log;
    for (int i = 0; i < 1001; ++i)
        log.log(AuditEntry{QString::number(i), SharedJson(), true, QDateTime::currentDateTime(), std::nullopt});
    ASSERT_EQ(log.entries().size(), 1000);
    EXPECT_EQ(log.entries().first().action, "1");
    EXPECT_EQ(log.entries().last().action, "1000");
}

} // namespace
} // namespace zd
