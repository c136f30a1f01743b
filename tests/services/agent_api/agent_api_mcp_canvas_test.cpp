// The canvas tools of the agent API against a host of the test's own: the injection's
// checks and its write into a note open in an editor, and the generation against the
// project's scripted loopback model server.
#include "core/ai/ai_note_visibility.h"
#include "core/ai/ai_service.h"
#include "core/ai/loopback_ai_server.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "fake_agent_api_host.h"
#include "agent_api_fixture.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::ScriptedReply;
using test::wait;

// One key for both sides: canvasOpenAiAt puts it into the provider's configuration and the
// Failures test has the scripted server echo it in a 401 body, so a search for this value shows
// whether an error text still carries it.
const QString kCanvasKey = QStringLiteral("sk-canvastestkey1234567890abcdefgh");

struct CanvasVault {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    QHash<QString, Json> docs;
    // Text typed into the open editor of a note and not saved yet.
    QHash<QString, QString> unsaved;
    // Each hook that touches a note adds "verb id" here, such as "flush board", in the order of
    // the calls. A failed write is listed as well, because the entry is added before the failure
    // is thrown.
    QStringList events;
    AppSettings settings;
    bool failWrites = false;
};

// The smallest document the tools can add to: one paragraph "p1" that is both the sole root entry
// and the sole block. A block added by a tool therefore lands at root[1], which the generation
// tests rely on when they look up the canvas.
Json canvasParagraphDoc(const QString &text) {
    Json blocks{{"p1", Json{{"id", "p1"}, {"type", "paragraph"}, {"content", Json{{"text", toStd(text)}}}}}};
    return Json{{"format", "qxnote.primary"}, {"doc", Json{{"root", Json::array({"p1"})}, {"blocks", blocks}}},
                {"meta", Json{{"updated_at", 5}}}};
}

// The fixture of the injection tests and the base of the generation and endpoint ones. The
// controller is declared after the vault and so is destroyed before it, which matters because its
// host's hooks point into this object.
class CanvasToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vault.settings.aiAgentApiConsentGiven = true;
        vault.settings.aiAgentApiAllowRead = true;
        vault.settings.aiAgentApiAllowModify = true;
        // Each note stands for one case: "board" is the ordinary target, "secret" is in the hidden
        // set below, "locked" has a note password, and "cats" has 600 characters, more than the
        // 500 that the generation prompt quotes.
        vault.notes = {note("board", "Board", "a board"), note("secret", "Secret", "hidden text"),
                       note("locked", "Locked", "np text", true), note("cats", "Cats", QString(600, 'c'))};
        vault.hidden = {QStringLiteral("secret")};
        // No other note has a stored document, so a read of any other id gives nullopt, even for
        // an id that is in the list of notes.
        vault.docs[QStringLiteral("board")] = canvasParagraphDoc(QStringLiteral("saved"));
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
    }
    // The visibility object is shared by the whole process. A keyword search that one test
    // installs would still answer in the next one if it were not taken out here.
    void TearDown() override { AiNoteVisibility::instance().setKeywordSearch({}); }

    static AgentNoteInfo note(const char *id, const char *title, const QString &body, bool np = false) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        n.body = body;
        n.hasNotePassword = np;
        return n;
    }

    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getNotes = [this] { return vault.notes; };
        h.hook.getSettings = [this] { return vault.settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [this] { return vault.hidden; };
        // The hooks that are coroutines take the id by value, so that each coroutine frame holds
        // its own copy. A reference could outlive the caller's text once the coroutine is
        // suspended.
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            vault.events.append(QStringLiteral("read ") + id);
            if (!vault.docs.contains(id))
                co_return std::nullopt;
            co_return vault.docs.value(id);
        };
        h.hook.writePrimaryJson = [this](QString id, Json d) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("write ") + id);
            // Thrown before the document is replaced, so a failed write leaves the stored text as
            // it was. The exception reaches the tool at the point where it awaits the write.
            if (vault.failWrites)
                throw IoError(QStringLiteral("disk full"));
            vault.docs[id] = std::move(d);
            co_return;
        };
        // The editor's save: what it holds reaches the stored document.
        h.hook.flushNoteEditors = [this](QString id) -> QCoro::Task<void> {
            // The typed text is taken out of the unsaved set, so a second flush has nothing to
            // store and cannot overwrite a canvas written in between. The whole document is
            // replaced, as a late flush would do too: one that came after the canvas was written
            // would erase it.
            vault.events.append(QStringLiteral("flush ") + id);
            if (vault.unsaved.contains(id))
                vault.docs[id] = canvasParagraphDoc(vault.unsaved.take(id));
            co_return;
        };
        h.hook.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        // The search index knows the notes' texts, all but "board"'s.
        h.hook.searchEntryText = [this](QString id) -> std::optional<QString> {
            for (const AgentNoteInfo &n : vault.notes)
                if (n.id == id && id != QLatin1String("board"))
                    return n.body;
            // Without an entry for "board" the prompt has a title but no content for it, which
            // gives ReferenceNotesAreReadableOnesOnly both forms of a list item.
            return std::nullopt;
        };
        // Nothing is really locked; the two entries mark which reads and writes happen inside the
        // body. If the body throws, the exception leaves at the await and no "unlock" is listed.
        h.hook.withNoteWriteLock = [this](QString id, std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("lock ") + id);
            co_await body();
            vault.events.append(QStringLiteral("unlock ") + id);
        };
        return h;
    }

    // The tool is a coroutine. The wait runs it to its end, so the vault and the event list are
    // settled when this returns, and an exception from the tool comes out here.
    Json inject(Json args) { return wait(controller->mcpInjectCanvas(std::move(args))); }

    CanvasVault vault;
    std::unique_ptr<AgentApiController> controller;
};

// Builds text nodes with the ids n0, n1 and so on. They share one position, since the injection
// tests look at counts and contents and not at the layout.
Json canvasNodes(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(Json{{"id", "n" + std::to_string(i)}, {"type", "text"}, {"x", 0}, {"y", 0}, {"text", "t"}});
    return out;
}
// Every edge runs from n0 to n1, whatever their number, so a canvas that should have real ends for
// them needs at least two nodes. The ids differ, so 501 edges are 501 separate entries.
Json canvasEdges(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(Json{{"id", "e" + std::to_string(i)}, {"from", "n0"}, {"to", "n1"}});
    return out;
}
Json canvasOf(Json n, Json e) { return Json{{"nodes", std::move(n)}, {"edges", std::move(e)}}; }

// Each row breaks one rule and expects the exact status and text. Where a row breaks two, it pins
// the order of the checks: 201 nodes with the mode "x" must be answered with the node count and
// not with the mode.
TEST_F(CanvasToolsTest, InjectRefusals) {
    const Json ok = canvasOf(canvasNodes(2), canvasEdges(1));
    struct Case {
        const char *name;
        Json args;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"id with a dot", Json{{"noteId", "a.b"}, {"canvasData", ok}}, 400, "Invalid noteId format"},
        {"id not a string", Json{{"noteId", 5}, {"canvasData", ok}}, 400, "Invalid noteId format"},
        {"id of 129", Json{{"noteId", std::string(129, 'a')}, {"canvasData", ok}}, 400, "Invalid noteId format"},
        {"no canvas", Json{{"noteId", "board"}}, 400, "canvasData must be an object"},
        {"nodes missing", Json{{"noteId", "board"}, {"canvasData", Json::object()}}, 400, "canvasData.nodes must be an array"},
        {"edges not a list", Json{{"noteId", "board"}, {"canvasData", Json{{"nodes", Json::array()}, {"edges", 1}}}}, 400,
         "canvasData.edges must be an array"},
        {"201 nodes before the mode", Json{{"noteId", "board"}, {"canvasData", canvasOf(canvasNodes(201), canvasEdges(0))}, {"appendMode", "x"}},
         400, "Too many nodes: 201 (max 200)"},
        {"501 edges", Json{{"noteId", "board"}, {"canvasData", canvasOf(canvasNodes(2), canvasEdges(501))}}, 400, "Too many edges: 501 (max 500)"},
        {"bad mode", Json{{"noteId", "board"}, {"canvasData", ok}, {"appendMode", "prepend"}}, 400, "Invalid appendMode"},
        {"script url", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "w"}, {"type", "web_embed"}, {"url", "javascript:x"}}}), canvasEdges(0))}},
         400, "canvasData failed security validation: CanvasSecurityError"},
        {"capital scheme", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "w"}, {"type", "web_embed"}, {"url", "HTTPS://x"}}}), canvasEdges(0))}},
         400, "canvasData failed security validation: CanvasSecurityError"},
        {"node of wrong shape", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "a"}, {"x", "left"}}}), canvasEdges(0))}},
         400, "canvasData failed schema validation: FormatError"},
        {"unknown note", Json{{"noteId", "nope"}, {"canvasData", ok}}, 404, "Note not found"},
        {"hidden note", Json{{"noteId", "secret"}, {"canvasData", ok}}, 404, "Note not found"},
    };
    for (const Case &c : cases) {
        const Json r = inject(c.args);
        // A missing member reads as 0 or as an empty text, so an unexpected success shows up as a
        // mismatch with the whole answer printed instead of ending the loop with an exception.
        EXPECT_EQ(r.value("status", 0), c.status) << c.name << r.dump();
        EXPECT_EQ(r.value("error", std::string()), c.error) << c.name;
    }
    // The event list is not cleared between the rows, so this one look covers them all.
    EXPECT_FALSE(vault.events.contains(QStringLiteral("write board"))) << "no refusal writes";
    EXPECT_FALSE(vault.events.contains(QStringLiteral("read secret"))) << "a hidden note is never read";
    // The settings are fetched through a hook, so the change works on the controller that already
    // exists. The canvas here is the valid one, which leaves the permission as the reason for the
    // refusal.
    vault.settings.aiAgentApiAllowModify = false;
    EXPECT_EQ(inject(Json{{"noteId", "board"}, {"canvasData", ok}})["error"], "Modify permission denied");
}

// One injection carries several kinds of odd input: a script element, an address with leading
// spaces, a node that is a bare number, an event handler in a label, spaces around the note id and
// a mode that is not a text.
TEST_F(CanvasToolsTest, InjectWritesCleanedCanvasAndAudits) {
    Json data = canvasOf(Json::array({Json{{"id", "a"}, {"type", "text"}, {"text", "one<script>x()</script>two"}},
                                      Json{{"id", "w"}, {"type", "web_embed"}, {"url", "  https://ok.example"}}, 7}),
                         Json::array({Json{{"id", "e"}, {"from", "a"}, {"to", "w"}, {"label", "<i onclick=\"x()\">l</i>"}}}));
    // The id is trimmed before use and in the answer. The mode 3 is not refused, unlike the text
    // "prepend"; it acts as an append, with nothing replaced.
    const Json r = inject(Json{{"noteId", " board "}, {"canvasData", data}, {"appendMode", 3}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["noteId"], "board");
    // The bare 7 counts as a node and is stored unchanged below: cleaning touches the texts of
    // objects and drops no entries.
    EXPECT_EQ(r["nodeCount"], 3);
    EXPECT_EQ(r["edgeCount"], 1);
    EXPECT_EQ(r["replacedCount"], 0);
    const std::string blockId = r["blockId"].get<std::string>();
    const Json &stored = vault.docs[QStringLiteral("board")];
    const Json &canvas = stored["doc"]["blocks"][blockId]["content"]["canvas_data"];
    // The script element goes together with its content, so "one" and "two" close up. In the
    // edge's label the tag stays and loses just its handler, leaving "<i >".
    EXPECT_EQ(canvas["nodes"][0]["text"], "onetwo");
    // The leading spaces do not make the address invalid, and they are stored as given.
    EXPECT_EQ(canvas["nodes"][1]["url"], "  https://ok.example");
    EXPECT_EQ(canvas["nodes"][2], 7);
    EXPECT_EQ(canvas["edges"][0]["label"], "<i >l</i>");
    // "b_canvas_" has nine characters, so substr(9) leaves the stamp. The block and the paragraph
    // after it share that stamp, and the paragraph is the last root entry, which leaves room to
    // type below the canvas.
    EXPECT_EQ(stored["doc"]["root"].back(), "b_canvas_trail_" + blockId.substr(9));
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().path, QStringLiteral("/mcp/inject_canvas"));
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("inject_canvas"));

    // The second write replaces the document that the references above point into, so they must
    // not be used from here on; the last check looks the note up again. An empty canvas is valid
    // input, and the one replaced is the canvas of the first call.
    const Json again = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array(), Json::array())},
                                   {"appendMode", "replace_canvases"}});
    EXPECT_EQ(again["replacedCount"], 1);
    EXPECT_FALSE(vault.docs[QStringLiteral("board")]["doc"]["blocks"].contains(blockId));
}

// The stored text is "saved" while the editor holds newer text. If the tool read the document
// before the flush, it would write the canvas next to the old paragraph and the first check would
// fail.
TEST_F(CanvasToolsTest, InjectIntoAnOpenEditorKeepsItsUnsavedText) {
    vault.unsaved[QStringLiteral("board")] = QStringLiteral("typed just now");
    const Json r = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(canvasNodes(1), Json::array())}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    const Json &stored = vault.docs[QStringLiteral("board")];
    EXPECT_EQ(stored["doc"]["blocks"]["p1"]["content"]["text"], "typed just now");
    EXPECT_TRUE(stored["doc"]["blocks"].contains(r["blockId"].get<std::string>()));
    // The exact order is the contract. The flush comes before the lock, the read and the write
    // share one lock so that no other writer can get between them, and the editors reload once the
    // new document is stored and the lock is released.
    const QStringList expected = {"flush board", "lock board", "read board", "write board", "unlock board", "reload board"};
    EXPECT_EQ(vault.events, expected);
}

// The caller gets a fixed text and not the "disk full" of the exception. Without a stored change
// there is nothing for the editors to reload and nothing to put into the audit log.
TEST_F(CanvasToolsTest, InjectWriteFailureIsReportedAndNotReloaded) {
    vault.failWrites = true;
    const Json r = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(canvasNodes(1), Json::array())}});
    EXPECT_EQ(r["status"], 500);
    EXPECT_EQ(r["error"], "Failed to write Primary JSON");
    EXPECT_FALSE(vault.events.contains(QStringLiteral("reload board")));
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

// ---- generation ----

AiConfig canvasOpenAiAt(const QString &url) {
    AiConfig c;
    c.providerType = AiProviderType::openaiCompatible;
    c.apiKey = kCanvasKey;
    c.baseUrl = url;
    c.model = QStringLiteral("m");
    c.enabled = true;
    return c;
}

// Wraps a model answer as a chat completion in a single JSON body. The message content is a text,
// so a graph is dumped first and ends up as JSON inside JSON; a string is passed on unchanged,
// which is how the tests send prose or a fenced block.
ScriptedReply canvasAnswerOf(const Json &content) {
    ScriptedReply r;
    r.contentType = "application/json";
    const std::string text = content.is_string() ? content.get<std::string>() : content.dump();
    Json body{{"choices", Json::array({Json{{"message", Json{{"content", text}}}, {"finish_reason", "stop"}}})}};
    r.pieces = {QByteArray::fromStdString(body.dump())};
    return r;
}

// Node ids count from "1", so the pair {1, 2} becomes an edge from "1" to "2". The links are not
// checked against the number of nodes.
Json canvasGraph(int nodeCount, const std::vector<std::pair<int, int>> &links, const char *kind = "mindmap") {
    Json n = Json::array();
    for (int i = 1; i <= nodeCount; ++i)
        n.push_back(Json{{"id", std::to_string(i)}, {"label", "Idea " + std::to_string(i)}, {"type", "text"}});
    Json e = Json::array();
    for (const auto &[a, b] : links)
        e.push_back(Json{{"from", std::to_string(a)}, {"to", std::to_string(b)}, {"label", "rel"}});
    return Json{{"kind", kind}, {"nodes", n}, {"edges", e}};
}

// Adds a real AiService whose provider talks to the scripted loopback server, so the tests can
// look at both the tool's answer and the requests it sent.
class CanvasGenerationTest : public CanvasToolsTest {
protected:
    void SetUp() override {
        // The base sets up the vault and the controller first. A failed assertion here keeps the
        // test body from running; without a provider every generation would end in the 503 that
        // the Failures test checks.
        CanvasToolsTest::SetUp();
        wait(AiService::instance().init(canvasOpenAiAt(server.baseUrl())));
        ASSERT_TRUE(AiService::instance().provider());
    }
    void TearDown() override {
        // The service is shared by the process. The defaults leave it without a provider, so the
        // next test does not send requests to a server that is gone.
        wait(AiService::instance().init(AiConfig::defaults()));
        CanvasToolsTest::TearDown();
    }
    Json generate(Json args) { return wait(controller->mcpGenerateCanvas(std::move(args)), std::chrono::seconds(20)); }
    Json sent(int k) const { return Json::parse(server.bodies.at(k).toStdString()); }
    std::string systemPromptOf(int k) const {
        // Kept in a local variable because sent() returns a temporary: a loop straight over its
        // "messages" would run on destroyed data.
        const Json body = sent(k);
        for (const Json &m : body["messages"])
            if (m["role"] == "system")
                return m["content"].get<std::string>();
        // Without a system message the text is empty, and a search for words that must be absent
        // then succeeds too.
        return {};
    }

    test::LoopbackAiServer server;
};

// The first answer has 8 nodes and 5 edges against a target of 12, so the tool asks again and adds
// a note about the shortfall to the system prompt. The second answer is sparser still, with 1
// edge, and is kept: there is one retry and no choosing between the two.
TEST_F(CanvasGenerationTest, SparseFirstAnswerIsRetriedOnceAndTheSecondKept) {
    server.replies = {canvasAnswerOf(canvasGraph(8, {{1, 2}, {1, 3}, {1, 4}, {1, 5}, {1, 6}})), canvasAnswerOf(canvasGraph(3, {{1, 2}}))};
    const Json r = generate(Json{{"topic", "  Cats  "}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    ASSERT_EQ(server.bodies.size(), 2);
    EXPECT_EQ(systemPromptOf(0).find("IMPORTANT"), std::string::npos);
    EXPECT_NE(systemPromptOf(1).find("\n\nIMPORTANT: your previous attempt produced only 5 edges, but the target is at least 12."),
              std::string::npos);
    EXPECT_EQ(r["nodeCount"], 3) << "the second answer is final";
    // The answer repeats the topic as given, while the model gets it trimmed, as the last message
    // of the request shows.
    EXPECT_EQ(r["topic"], "  Cats  ");
    // "written" appears when a target note was named, as the other tests show; here there is none.
    EXPECT_FALSE(r.contains("written"));
    const Json request = sent(0);
    EXPECT_EQ(request["messages"].back()["content"], "Cats");
    EXPECT_EQ(request["max_tokens"], 2000);
    EXPECT_DOUBLE_EQ(request["temperature"].get<double>(), 0.7);
}

TEST_F(CanvasGenerationTest, FencedCapitalisedAnswerIsDrawnIntoTheNote) {
    // The answer names a language in its fence and writes its keys in capitals.
    const std::string answer = "```json\n{\"KIND\":\"Hierarchy\",\"NODES\":[{\"ID\":\"1\",\"Label\":\"Root<script>x()</script>\"},"
                               "{\"id\":\"2\",\"label\":\"Site\",\"type\":\"web_embed\",\"url\":\"javascript:alert(1)\"},"
                               "{\"id\":\"3\",\"label\":\"Good\",\"type\":\"web_embed\",\"url\":\"https://ok.example\"}],"
                               "\"EDGES\":[{\"FROM\":\"1\",\"TO\":\"2\",\"Label\":\"has <b onclick='x()'>it</b>\"},"
                               "{\"from\":\"1\",\"to\":\"3\"},{\"from\":\"1\",\"to\":\"9\"}]}\n```";
    server.replies = {canvasAnswerOf(Json(answer))};
    vault.unsaved[QStringLiteral("board")] = QStringLiteral("typed before the canvas");
    // Three edges come back, but the one to "9" has no node. The remaining two miss the target of
    // 4, which causes the retry that the request count below shows.
    const Json r = generate(Json{{"topic", "T"}, {"noteId", "board"}, {"nodeCount", 2}, {"densityHint", "sparse"}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(server.bodies.size(), 2) << "2 styled edges against a target of 4: one retry";
    EXPECT_EQ(r["layoutIntent"], "hierarchy");
    EXPECT_EQ(r["layoutApplied"], "tree");
    EXPECT_EQ(r["edgeCount"], 3) << "the model's entries, the dangling one too";
    // The answer and the note differ on purpose: the caller sees the label with its markup, the
    // stored canvas has it cleaned to "Root".
    EXPECT_EQ(r["nodes"][0]["label"], "Root<script>x()</script>") << "the answer comes back as the model gave it";
    EXPECT_EQ(r["written"], true);
    const Json &stored = vault.docs[QStringLiteral("board")];
    EXPECT_EQ(stored["doc"]["blocks"]["p1"]["content"]["text"], "typed before the canvas");
    const std::string blockId = stored["doc"]["root"][1].get<std::string>();
    const Json &canvas = stored["doc"]["blocks"][blockId]["content"]["canvas_data"];
    const std::string stamp = blockId.substr(std::string("b_canvas_").size());
    EXPECT_EQ(canvas["nodes"][0]["id"], "n_" + stamp) << "one clock reading names the block and the nodes";
    EXPECT_EQ(canvas["nodes"][0]["text"], "Root");
    EXPECT_EQ(canvas["nodes"][1]["type"], "text") << "a refused address is not embedded";
    EXPECT_FALSE(canvas["nodes"][1].contains("url"));
    EXPECT_EQ(canvas["nodes"][2]["url"], "https://ok.example");
    // The edge from 1 to 9 is left out of the drawing, though edgeCount still counts it.
    ASSERT_EQ(canvas["edges"].size(), 2u);
    EXPECT_EQ(canvas["edges"][0]["label"], "has <b >it</b>");
    EXPECT_EQ(canvas["version"], 1);
    EXPECT_TRUE(canvas["viewport"].contains("zoom"));
    EXPECT_EQ(vault.events.first(), QStringLiteral("flush board"));
    EXPECT_EQ(vault.events.last(), QStringLiteral("reload board"));
}

TEST_F(CanvasGenerationTest, Failures) {
    ScriptedReply denied;
    // The provider's own message comes back with its status, but the key inside it must have been
    // replaced by a placeholder.
    denied.status = 401;
    denied.contentType = "application/json";
    denied.pieces = {"{\"error\":{\"message\":\"bad key " + kCanvasKey.toUtf8() + "\"}}"};
    struct Case {
        const char *name;
        std::vector<ScriptedReply> replies;
        Json args;
        int status;
        std::string errorStart;
    };
    // Rows without replies must fail before the model is asked. Rows that end in 500 got an answer
    // from the model, and just the start of their text is compared because what follows depends on
    // the cause.
    const std::vector<Case> cases = {
        {"blank topic", {}, Json{{"topic", "  "}}, 400, "topic is required"},
        {"no topic", {}, Json::object(), 400, "topic is required"},
        {"bad target id", {}, Json{{"topic", "t"}, {"noteId", "../mk"}}, 400, "Invalid noteId format"},
        {"provider refuses", {denied}, Json{{"topic", "t"}}, 401, "Status 401: bad key <api-key>"},
        {"prose answer", {canvasAnswerOf(Json("here is your map"))}, Json{{"topic", "t"}}, 500, "Canvas generation failed: "},
        {"nodes not objects", {canvasAnswerOf(Json{{"nodes", {1, 2}}})}, Json{{"topic", "t"}}, 500, "Canvas generation failed: "},
        {"group of numbers", {canvasAnswerOf(Json{{"nodes", {Json{{"id", "g"}, {"type", "group"}, {"children", {1}}}}}})},
         Json{{"topic", "t"}}, 500, "Canvas generation failed: "},
        {"noteId a number", {canvasAnswerOf(canvasGraph(1, {}))}, Json{{"topic", "t"}, {"noteId", 4}}, 500, "Canvas generation failed: "},
    };
    for (const Case &c : cases) {
        server.replies = QList<ScriptedReply>(c.replies.begin(), c.replies.end());
        // The server keeps collecting requests over all rows, so a row that must not reach the
        // model is measured against the count just before it.
        const qsizetype before = server.bodies.size();
        const Json r = generate(c.args);
        EXPECT_EQ(r.value("status", 0), c.status) << c.name << r.dump();
        const std::string error = r.value("error", std::string());
        // rfind with position 0 looks at the start alone and returns 0 exactly when the text
        // begins with the expected words.
        EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(error.find(kCanvasKey.toStdString()), std::string::npos) << c.name << ": the key is masked";
        if (c.replies.empty())
            EXPECT_EQ(server.bodies.size(), before) << c.name << ": no model call";
    }
    // Here the tool throws instead of returning an error object, so the exception comes out
    // through the wait.
    EXPECT_THROW(generate(Json{{"topic", "t"}, {"nodeCount", 2.5}}), FormatError) << "a fraction is the wrong type";
    vault.settings.aiAgentApiAllowModify = false;
    EXPECT_EQ(generate(Json{{"topic", "t"}, {"noteId", "board"}})["error"], "Modify permission denied");
    wait(AiService::instance().init(AiConfig::defaults()));
    EXPECT_EQ(generate(Json{{"topic", "t"}})["status"], 503);
}

// Three targets pass the format check and still get no canvas. Blank text counts as no target and
// has no writeError, a missing note is reported by name, and a hidden one is not even read. The
// graph is returned regardless, so the model's work is not lost.
TEST_F(CanvasGenerationTest, TargetsThatAreNotWritten) {
    server.replies = {canvasAnswerOf(canvasGraph(1, {}))};
    const Json spaces = generate(Json{{"topic", "t"}, {"noteId", "   "}});
    EXPECT_EQ(spaces["written"], false);
    EXPECT_EQ(spaces["noteId"], "   ");
    EXPECT_FALSE(spaces.contains("writeError"));
    const Json missing = generate(Json{{"topic", "t"}, {"noteId", "gone"}});
    EXPECT_EQ(missing["written"], false);
    EXPECT_EQ(missing["writeError"], "Could not read Primary JSON for note gone");
    EXPECT_EQ(missing["nodeCount"], 1) << "the graph still comes back";
    const Json hidden = generate(Json{{"topic", "t"}, {"noteId", "secret"}});
    EXPECT_EQ(hidden["written"], false);
    EXPECT_FALSE(vault.events.contains(QStringLiteral("read secret")));
}

// Of four requested notes, the hidden and the password-protected one are left out before
// numbering, so "cats" becomes nr_0 and "board" nr_1. The model uses these short ids, and the
// stored nodes must point back to the real notes.
TEST_F(CanvasGenerationTest, ReferenceNotesAreReadableOnesOnly) {
    server.replies = {canvasAnswerOf(Json{{"kind", "network"}, {"nodes", {Json{{"id", "nr_0"}, {"label", "Cats"}}, Json{{"id", "nr_1"}}}}})};
    const Json r = generate(Json{{"topic", "t"}, {"noteIds", {"secret", "locked", "cats", "board"}}, {"locale", "zh-CN"},
                                 {"nodeCount", 50}, {"noteId", "board"}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    const std::string prompt = systemPromptOf(0);
    EXPECT_EQ(prompt.find("hidden text"), std::string::npos);
    EXPECT_EQ(prompt.find("np text"), std::string::npos);
    EXPECT_EQ(prompt.find("Locked"), std::string::npos);
    // Pins the list's exact form: the 600 characters of "cats" are cut to 500 and followed by
    // dots, and "board", which has no search text, gets no content line.
    EXPECT_NE(prompt.find("- \"Cats\" (id: \"nr_0\")\n  Content: " + std::string(500, 'c') + "...\n- \"Board\" (id: \"nr_1\")\nUse their titles as node labels."),
              std::string::npos);
    EXPECT_NE(prompt.find("about 20 nodes total"), std::string::npos) << "zh-CN is English; 50 is held to 20";
    const Json &stored = vault.docs[QStringLiteral("board")];
    const Json &canvas = stored["doc"]["blocks"][stored["doc"]["root"][1].get<std::string>()]["content"]["canvas_data"];
    EXPECT_EQ(canvas["nodes"][0]["type"], "note_ref");
    EXPECT_EQ(canvas["nodes"][0]["target_note_id"], "cats");
    EXPECT_EQ(canvas["nodes"][1]["target_note_id"], "board");
}

TEST_F(CanvasGenerationTest, SearchAddsMatchesUpToTen) {
    // Returns as many hits as it is asked for, so the cap of ten has to come from the tool.
    AiNoteVisibility::instance().setKeywordSearch([](const QString &, int limit) {
        QList<AiSearchHit> hits;
        for (int i = 0; i < limit; ++i)
            hits.append({QStringLiteral("hit%1").arg(i), QStringLiteral("Hit %1").arg(i), std::nullopt, 1});
        return hits;
    });
    server.replies = {canvasAnswerOf(canvasGraph(1, {}))};
    // Six given ids take nr_0 to nr_5, which leaves four places: hit0 to hit3 become nr_6 to nr_9
    // and hit4 is cut. None of these ids is a note of the test vault, and the prompt shows the id
    // where the title would stand.
    const Json r = generate(Json{{"topic", "t"}, {"noteIds", {"g0", "g1", "g2", "g3", "g4", "g5"}}, {"searchQuery", "x"}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    const std::string prompt = systemPromptOf(0);
    EXPECT_NE(prompt.find("(id: \"nr_9\")"), std::string::npos);
    EXPECT_EQ(prompt.find("(id: \"nr_10\")"), std::string::npos);
    EXPECT_NE(prompt.find("\"hit3\""), std::string::npos);
    EXPECT_EQ(prompt.find("\"hit4\""), std::string::npos) << "the 11th id is not offered";
}

TEST_F(CanvasGenerationTest, SemanticMatchesJoinAboveTheirThresholdAndTheirFailureIsIgnored) {
    // With no keyword hits, "near" can come from the semantic search alone.
    AiNoteVisibility::instance().setKeywordSearch([](const QString &, int) { return QList<AiSearchHit>(); });
    bool fail = false;
    AiNoteVisibility::instance().setSemanticSearch(
        [&fail](QString, int, std::optional<double>, QSet<QString>, std::function<void(const QString &)>,
                std::optional<QSet<QString>>) -> QCoro::Task<QList<std::pair<QString, double>>> {
            if (fail)
                throw IoError(QStringLiteral("vector store unreadable"));
            co_return QList<std::pair<QString, double>>{{QStringLiteral("near"), 0.9}, {QStringLiteral("far"), 0.2}};
        });
    // The fixture's host does not set embeddingsAvailable, so the controller is built again around
    // a host that reports embeddings as present.
    controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>([this] {
        test::FakeAgentApiHost h = host();
        h.hook.embeddingsAvailable = [] { return true; };
        return h;
    }()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
    server.replies = {canvasAnswerOf(canvasGraph(1, {}))};
    const Json r = generate(Json{{"topic", "t"}, {"searchQuery", "cats"}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_NE(systemPromptOf(0).find("\"near\""), std::string::npos);
    EXPECT_EQ(systemPromptOf(0).find("\"far\""), std::string::npos) << "a score under 0.3 is left out";
    // The callback holds a reference to this local, so the change reaches the search that is
    // already installed.
    fail = true;
    const Json failed = generate(Json{{"topic", "t"}, {"searchQuery", "cats"}});
    EXPECT_FALSE(failed.contains("error")) << "the semantic search's failure is ignored: " << failed.dump();
    // The callback refers to a local of this test and sits in a shared object, and the fixture's
    // TearDown resets just the keyword search.
    AiNoteVisibility::instance().setSemanticSearch({});
}

// ---- through the protocol endpoint ----

class CanvasEndpointTest : public CanvasToolsTest {
protected:
    // The server is one object for the whole process, so it is stopped first and its limiters are
    // cleared of earlier requests. Handlers are registered before the start, and port 0 lets the
    // system pick a free port, which callTool reads back.
    void SetUp() override {
        CanvasToolsTest::SetUp();
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        server.stop();
        server.resetLimitersForTesting();
        server.setHandlerTimeoutForTesting(60'000);
        AgentApiConfig config;
        config.port = 0;
        config.token = test::kFixtureToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());
    }
    void TearDown() override {
        // The server outlives the fixture, so it is stopped and loses its handlers while the
        // controller that registered them still exists.
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        CanvasToolsTest::TearDown();
    }
    // The object the tool answered, or the JSON-RPC result when it is an error result.
    Json callTool(const char *name, const Json &args) {
        const Json rpc{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "tools/call"}, {"params", Json{{"name", name}, {"arguments", args}}}};
        test::RawHttp http(AgentApiServer::instance().port());
        const auto reply = http.exchange(test::apiRequest("POST", "/api/v1/mcp", dumpJson(rpc)), 10'000);
        // A null value contains no members, so a call without a reply fails the caller's contains
        // check instead of crashing.
        if (!reply)
            return Json();
        const Json answer = test::replyJson(*reply);
        const Json &result = answer["result"];
        if (!result.contains("content"))
            return answer;
        // The tool's object travels as a text inside the result's first content entry and has to
        // be parsed a second time. Text that is no JSON, such as a plain error message, makes the
        // whole result the return value.
        auto inner = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>()));
        return inner ? *inner : result;
    }
};

TEST_F(CanvasEndpointTest, InjectCanvasIsServedByTheProtocolEndpoint) {
    vault.unsaved[QStringLiteral("board")] = QStringLiteral("typed in the editor");
    const Json r = callTool("inject_canvas", Json{{"noteId", "board"}, {"canvasData", canvasOf(canvasNodes(2), canvasEdges(1))}});
    ASSERT_TRUE(r.contains("blockId")) << r.dump();
    EXPECT_EQ(r["nodeCount"], 2);
    const Json &stored = vault.docs[QStringLiteral("board")];
    EXPECT_TRUE(stored["doc"]["blocks"].contains(r["blockId"].get<std::string>()));
    EXPECT_EQ(stored["doc"]["blocks"]["p1"]["content"]["text"], "typed in the editor");
    EXPECT_TRUE(vault.events.contains(QStringLiteral("reload board")));
    // A hidden note is refused before the tool reads anything.
    callTool("inject_canvas", Json{{"noteId", "secret"}, {"canvasData", canvasOf(canvasNodes(1), canvasEdges(0))}});
    // Neither read nor created: a refused id leaves no trace in the vault.
    EXPECT_FALSE(vault.events.contains(QStringLiteral("read secret")));
    EXPECT_FALSE(vault.docs.contains(QStringLiteral("secret")));
}

} // namespace
} // namespace zd
