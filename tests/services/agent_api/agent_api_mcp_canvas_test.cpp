// The canvas tools of the agent API against a host of the test's own: the injection's
// checks and its write into a note open in an editor, and the generation against the
// project's scripted loopback model server.
#include "core/ai/ai_note_visibility.h"
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_controller.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::wait;


struct CanvasVault {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    QHash<QString, Json> docs;
    // Text typed into the open editor of a note and not saved yet.
    QHash<QString, QString> unsaved;
    QStringList events;
    AppSettings settings;
    bool failWrites = false;
};

Json paragraphDoc(const QString &text) {
    Json blocks{{"p1", Json{{"id", "p1"}, {"type", "paragraph"}, {"content", Json{{"text", toStd(text)}}}}}};
    return Json{{"format", "qxnote.primary"}, {"doc", Json{{"root", Json::array({"p1"})}, {"blocks", blocks}}},
                {"meta", Json{{"updated_at", 5}}}};
}

class CanvasToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        vault.settings.aiAgentApiConsentGiven = true;
        vault.settings.aiAgentApiAllowRead = true;
        vault.settings.aiAgentApiAllowModify = true;
        vault.notes = {note("board", "Board", "a board"), note("secret", "Secret", "hidden text"),
                       note("locked", "Locked", "np text", true), note("cats", "Cats", QString(600, 'c'))};
        vault.hidden = {QStringLiteral("secret")};
        vault.docs[QStringLiteral("board")] = paragraphDoc(QStringLiteral("saved"));
        controller = std::make_unique<AgentApiController>(host());
    }
    void TearDown() override { AiNoteVisibility::instance().setKeywordSearch({}); }

    static AgentNoteInfo note(const char *id, const char *title, const QString &body, bool np = false) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        n.body = body;
        n.hasNotePassword = np;
        return n;
    }

    AgentApiHost host() {
        AgentApiHost h;
        h.getNotes = [this] { return vault.notes; };
        h.getSettings = [this] { return vault.settings; };
        h.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hiddenNoteIds = [this] { return vault.hidden; };
        h.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            vault.events.append(QStringLiteral("read ") + id);
            if (!vault.docs.contains(id))
                co_return std::nullopt;
            co_return vault.docs.value(id);
        };
        h.writePrimaryJson = [this](QString id, Json d) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("write ") + id);
            if (vault.failWrites)
                throw IoError(QStringLiteral("disk full"));
            vault.docs[id] = std::move(d);
            co_return;
        };
        // The editor's save: what it holds reaches the stored document.
        h.flushNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("flush ") + id);
            if (vault.unsaved.contains(id))
                vault.docs[id] = paragraphDoc(vault.unsaved.take(id));
            co_return;
        };
        h.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        h.withNoteWriteLock = [this](QString id, std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("lock ") + id);
            co_await body();
            vault.events.append(QStringLiteral("unlock ") + id);
        };
        return h;
    }

    Json inject(Json args) { return wait(controller->mcpInjectCanvas(std::move(args))); }

    CanvasVault vault;
    std::unique_ptr<AgentApiController> controller;
};

Json nodes(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(Json{{"id", "n" + std::to_string(i)}, {"type", "text"}, {"x", 0}, {"y", 0}, {"text", "t"}});
    return out;
}
Json edges(int n) {
    Json out = Json::array();
    for (int i = 0; i < n; ++i)
        out.push_back(Json{{"id", "e" + std::to_string(i)}, {"from", "n0"}, {"to", "n1"}});
    return out;
}
Json canvasOf(Json n, Json e) { return Json{{"nodes", std::move(n)}, {"edges", std::move(e)}}; }

TEST_F(CanvasToolsTest, InjectRefusals) {
    const Json ok = canvasOf(nodes(2), edges(1));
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
        {"201 nodes before the mode", Json{{"noteId", "board"}, {"canvasData", canvasOf(nodes(201), edges(0))}, {"appendMode", "x"}},
         400, "Too many nodes: 201 (max 200)"},
        {"501 edges", Json{{"noteId", "board"}, {"canvasData", canvasOf(nodes(2), edges(501))}}, 400, "Too many edges: 501 (max 500)"},
        {"bad mode", Json{{"noteId", "board"}, {"canvasData", ok}, {"appendMode", "prepend"}}, 400, "Invalid appendMode"},
        {"script url", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "w"}, {"type", "web_embed"}, {"url", "javascript:x"}}}), edges(0))}},
         400, "canvasData failed security validation: CanvasSecurityError"},
        {"capital scheme", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "w"}, {"type", "web_embed"}, {"url", "HTTPS://x"}}}), edges(0))}},
         400, "canvasData failed security validation: CanvasSecurityError"},
        {"node of wrong shape", Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array({Json{{"id", "a"}, {"x", "left"}}}), edges(0))}},
         400, "canvasData failed schema validation: FormatError"},
        {"unknown note", Json{{"noteId", "nope"}, {"canvasData", ok}}, 404, "Note not found"},
        {"hidden note", Json{{"noteId", "secret"}, {"canvasData", ok}}, 404, "Note not found"},
    };
    for (const Case &c : cases) {
        const Json r = inject(c.args);
        EXPECT_EQ(r.value("status", 0), c.status) << c.name << r.dump();
        EXPECT_EQ(r.value("error", std::string()), c.error) << c.name;
    }
    EXPECT_FALSE(vault.events.contains(QStringLiteral("write board"))) << "no refusal writes";
    EXPECT_FALSE(vault.events.contains(QStringLiteral("read secret"))) << "a hidden note is never read";
    vault.settings.aiAgentApiAllowModify = false;
    EXPECT_EQ(inject(Json{{"noteId", "board"}, {"canvasData", ok}})["error"], "Modify permission denied");
}

TEST_F(CanvasToolsTest, InjectWritesCleanedCanvasAndAudits) {
    Json data = canvasOf(Json::array({Json{{"id", "a"}, {"type", "text"}, {"text", "one<script>x()</script>two"}},
                                      Json{{"id", "w"}, {"type", "web_embed"}, {"url", "  https://ok.example"}}, 7}),
                         Json::array({Json{{"id", "e"}, {"from", "a"}, {"to", "w"}, {"label", "<i onclick=\"x()\">l</i>"}}}));
    const Json r = inject(Json{{"noteId", " board "}, {"canvasData", data}, {"appendMode", 3}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    EXPECT_EQ(r["noteId"], "board");
    EXPECT_EQ(r["nodeCount"], 3);
    EXPECT_EQ(r["edgeCount"], 1);
    EXPECT_EQ(r["replacedCount"], 0);
    const std::string blockId = r["blockId"].get<std::string>();
    const Json &stored = vault.docs[QStringLiteral("board")];
    const Json &canvas = stored["doc"]["blocks"][blockId]["content"]["canvas_data"];
    EXPECT_EQ(canvas["nodes"][0]["text"], "onetwo");
    EXPECT_EQ(canvas["nodes"][1]["url"], "  https://ok.example");
    EXPECT_EQ(canvas["nodes"][2], 7);
    EXPECT_EQ(canvas["edges"][0]["label"], "<i >l</i>");
    EXPECT_EQ(stored["doc"]["root"].back(), "b_canvas_trail_" + blockId.substr(9));
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().path, QStringLiteral("/mcp/inject_canvas"));
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("inject_canvas"));

    const Json again = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(Json::array(), Json::array())},
                                   {"appendMode", "replace_canvases"}});
    EXPECT_EQ(again["replacedCount"], 1);
    EXPECT_FALSE(vault.docs[QStringLiteral("board")]["doc"]["blocks"].contains(blockId));
}

TEST_F(CanvasToolsTest, InjectIntoAnOpenEditorKeepsItsUnsavedText) {
    vault.unsaved[QStringLiteral("board")] = QStringLiteral("typed just now");
    const Json r = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(nodes(1), Json::array())}});
    ASSERT_FALSE(r.contains("error")) << r.dump();
    const Json &stored = vault.docs[QStringLiteral("board")];
    EXPECT_EQ(stored["doc"]["blocks"]["p1"]["content"]["text"], "typed just now");
    EXPECT_TRUE(stored["doc"]["blocks"].contains(r["blockId"].get<std::string>()));
    const QStringList expected = {"flush board", "lock board", "read board", "write board", "unlock board", "reload board"};
    EXPECT_EQ(vault.events, expected);
}

TEST_F(CanvasToolsTest, InjectWriteFailureIsReportedAndNotReloaded) {
    vault.failWrites = true;
    const Json r = inject(Json{{"noteId", "board"}, {"canvasData", canvasOf(nodes(1), Json::array())}});
    EXPECT_EQ(r["status"], 500);
    EXPECT_EQ(r["error"], "Failed to write Primary JSON");
    EXPECT_FALSE(vault.events.contains(QStringLiteral("reload board")));
    EXPECT_TRUE(controller->auditLog().isEmpty());
}

} // namespace
} // namespace zd
