// The MCP endpoint over real HTTP on loopback: the JSON-RPC layer, the published tool list,
// the adapters and registry tools, the permission rule and the note tools, against a host of
// the test's. The decoration actions stand in as a small family of the test's own.
#include "raw_http.h"

#include "core/actions/action_executor.h"
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"
#include "core/ai/ai_note_visibility.h"
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_controller.h"
#include "services/agent_api/agent_api_server.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace mcp_test {

using test::RawHttp;
using test::RawReply;

const QString kToken = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

QByteArray post(const QByteArray &body) {
    return "POST /api/v1/mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// A decoration family of the test's: each action answers what it was given and which note
// the context showed.
ActionList fakeDecorationActions(QStringList *ran) {
    ActionList out;
    for (const char *name : {"decoration.list", "decoration.add", "decoration.remove", "decoration.update",
                             "decoration.move", "decoration.suggest", "decoration.generate"}) {
        auto a = std::make_shared<ActionDef>();
        a->name = QString::fromLatin1(name);
        a->description = QStringLiteral("test ") + a->name;
        const bool edits = a->name == u"decoration.add" || a->name == u"decoration.remove" ||
                           a->name == u"decoration.update" || a->name == u"decoration.move";
        a->safety = edits ? ActionSafety::confirmation : ActionSafety::safe;
        if (edits)
            a->riskEvaluator = decorationRiskEvaluator;
        a->mcpExposed = a->name != u"decoration.generate";
        const QString n = a->name;
        a->handler = [ran, n](SharedJson params, WorkspaceContext context) -> QCoro::Task<ActionResult> {
            ran->append(n);
            ActionResult r;
            r.success = true;
            r.data = SharedJson(Json{{"ran", toStd(n)},
                                     {"params", params.get()},
                                     {"current", context.currentNoteId ? Json(toStd(*context.currentNoteId)) : Json(nullptr)},
                                     {"external", context.aiReader == AiReader::externalAgent}});
            co_return r;
        };
        out.append(ActionDefPtr(std::move(a)));
    }
    return out;
}

struct FakeHost {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    bool hiddenUnreadable = false;
    std::optional<QString> shown;
    QStringList events;
    QStringList attachmentReads;
    QHash<QString, QByteArray> attachments; // "note/name"
    QHash<QString, QList<AgentLinkEntry>> outgoing;
    bool embeddings = false;
    QList<Json> created;
    AppSettings settings;
};

class McpTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake.settings.aiAgentApiConsentGiven = true;
        fake.notes = {note("cats", "Cats", "All about cats"), note("secret", "Secret plans", "cats everywhere"),
                      note("locked", "Locked diary", "cats in the diary", true), note("dogs", "Dogs", "See cats")};
        fake.hidden = {QStringLiteral("secret")};
        AiNoteVisibility::instance().setKeywordSearch([this](const QString &q, int limit) {
            QList<AiSearchHit> hits;
            for (const AgentNoteInfo &n : fake.notes)
                if (n.body.contains(q, Qt::CaseInsensitive) && hits.size() < limit)
                    hits.append({n.id, n.title, n.id == u"dogs" ? std::nullopt : std::optional<QString>(n.body), 3});
            return hits;
        });
        controller = std::make_unique<AgentApiController>(host());
        AgentApiController::McpActionFamilies families = AgentApiController::defaultMcpActionFamilies();
        families.decoration = fakeDecorationActions(&decorationRuns);
        controller->setMcpActionFamilies(families);
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        server.stop();
        server.resetLimitersForTesting();
        AgentApiConfig config;
        config.port = 0;
        config.token = kToken;
        server.start(config);
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttp>(server.port());
    }
    void TearDown() override {
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        AiNoteVisibility::instance().setKeywordSearch({});
        AiNoteVisibility::instance().setRelatedSearch({});
    }

    static AgentNoteInfo note(const char *id, const char *title, const char *body, bool np = false) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        n.body = QString::fromLatin1(body);
        n.hasNotePassword = np;
        return n;
    }
    static AgentLinkEntry link(const char *from, const char *to, const char *ref) {
        AgentLinkEntry l;
        l.sourceNoteId = QString::fromLatin1(from);
        l.targetNoteId = QString::fromLatin1(to);
        l.refId = QString::fromLatin1(ref);
        return l;
    }

    AgentApiHost host() {
        AgentApiHost h;
        h.getNotes = [this] { return fake.notes; };
        h.getSettings = [this] { return fake.settings; };
        h.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hiddenNoteIds = [this] {
            if (fake.hiddenUnreadable)
                throw IoError(QStringLiteral("hidden list unreadable"));
            return fake.hidden;
        };
        h.getCurrentNoteId = [this] { return fake.shown; };
        h.onNotesChanged = [this]() -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("rescan"));
            co_return;
        };
        h.refreshUi = [this] { fake.events.append(QStringLiteral("refresh")); };
        h.onNoteUpdated = [this](const QString &id) { fake.events.append(QStringLiteral("updated ") + id); };
        h.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        h.readAttachment = [this](QString noteId, QString name) -> QCoro::Task<QByteArray> {
            fake.attachmentReads.append(noteId + QLatin1Char('/') + name);
            const QString key = noteId + QLatin1Char('/') + name;
            if (!fake.attachments.contains(key))
                throw IoError(QStringLiteral("Attachment not found: ") + name);
            co_return fake.attachments.value(key);
        };
        h.backlinksTo = [this](QString id) -> std::optional<QList<AgentLinkEntry>> {
            QList<AgentLinkEntry> in;
            for (const auto &list : fake.outgoing)
                for (const AgentLinkEntry &l : list)
                    if (l.targetNoteId == id)
                        in.append(l);
            return in;
        };
        h.outgoingFrom = [this](QString id) -> std::optional<QList<AgentLinkEntry>> { return fake.outgoing.value(id); };
        h.noteTagIds = [](QString id) { return id == u"cats" ? QStringList{QStringLiteral("t1")} : QStringList(); };
        h.embeddingsAvailable = [this] { return fake.embeddings; };
        h.createNote = [this](Json fields, std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<Json> {
            fake.created.append(fields);
            co_return Json{{"id", "new-1"}, {"title", fields.value("title", std::string())}, {"tags", Json::array()},
                           {"kind", fields.value("kind", std::string("journal"))}, {"createdMs", 5}, {"status", 201}};
        };
        h.createNotesBatch = [this](Json notes, std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<Json> {
            Json results = Json::array();
            int i = 0;
            for (const Json &n : notes) {
                fake.created.append(n);
                results.push_back(Json{{"id", "b" + std::to_string(i++)}, {"title", n.value("title", std::string())}, {"status", 201}});
            }
            co_return Json{{"results", results}, {"successCount", i}};
        };
        h.beginTagBatch = [this] { fake.events.append(QStringLiteral("begin tags")); };
        h.endTagBatch = [this]() -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("end tags"));
            co_return;
        };
        return h;
    }

    RawReply send(const QByteArray &body) {
        RawHttp fresh(AgentApiServer::instance().port());
        auto reply = fresh.exchange(post(body));
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(RawReply{});
    }
    Json rpc(const Json &request) {
        const RawReply r = send(dumpJson(request));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        auto j = parseJson(r.body);
        return j ? *j : Json();
    }
    // The whole "result" of a tools/call.
    Json callResult(const QString &name, const Json &args = Json::object()) {
        return rpc(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                        {"params", Json{{"name", toStd(name)}, {"arguments", args}}}})["result"];
    }
    // The object a tool answered (the text of its one content item).
    Json call(const QString &name, const Json &args = Json::object()) {
        const Json result = callResult(name, args);
        EXPECT_FALSE(result.contains("isError")) << result.dump();
        auto j = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>()));
        return j ? *j : Json();
    }

    FakeHost fake;
    QStringList decorationRuns;
    std::unique_ptr<AgentApiController> controller;
    std::unique_ptr<RawHttp> client;
};

// ---- the fixed table ----

TEST(McpFixedTools, TableHoldsTheTwentySevenDefinitionsInOrder) {
    const Json tools = AgentApiController::legacyMcpToolLiterals();
    ASSERT_EQ(tools.size(), 27u);
    const std::vector<std::string> names = {
        "list_notes", "get_note", "create_note", "update_note", "delete_note", "search_notes", "list_tags",
        "ensure_tags", "resolve_wikilinks", "get_backlinks", "ai_chat", "create_notes_batch", "generate_canvas",
        "inject_canvas", "inject_slides", "generate_slides", "upload_resource", "semantic_search", "update_tag",
        "delete_tag", "list_reminders", "create_reminder", "update_reminder", "delete_reminder", "get_graph",
        "read_resource", "find_related"};
    for (size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const Json &t = tools[i];
        EXPECT_EQ(t["name"], names[i]);
        std::vector<std::string> keys;
        for (auto it = t.begin(); it != t.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
        EXPECT_EQ(t["inputSchema"]["type"], "object");
        EXPECT_TRUE(t["inputSchema"]["properties"].is_object());
        // Only the schema keywords of the table, nowhere a default or a range.
        const std::string text = t.dump();
        for (const char *banned : {"\"default\"", "\"additionalProperties\"", "\"minimum\"", "\"maximum\"", "@"})
            EXPECT_EQ(text.find(banned), std::string::npos) << banned;
        if (t["inputSchema"].contains("required"))
            for (const Json &r : t["inputSchema"]["required"])
                EXPECT_TRUE(t["inputSchema"]["properties"].contains(r.get<std::string>())) << r;
    }
}

struct SchemaCase {
    const char *tool;
    const char *pointer;
    Json expected;
};

TEST(McpFixedTools, DefinitionsDifferWhereTheirToolsDiffer) {
    const Json tools = AgentApiController::legacyMcpToolLiterals();
    auto byName = [&](const char *name) {
        for (const Json &t : tools)
            if (t["name"] == name)
                return t;
        return Json();
    };
    const std::vector<SchemaCase> cases = {
        {"create_notes_batch", "/inputSchema/properties/notes/items/properties/kind/enum/0", "journal"},
        {"create_note", "/inputSchema/properties/kind/enum/0", "note"},
        {"update_note", "/inputSchema/properties/kind/enum/0", "note"},
        {"update_note", "/inputSchema/properties/tags/description",
         "Replace the full tag set (mutually exclusive with addTags/removeTags)."},
        {"create_note", "/inputSchema/properties/tags/description", "Tag names (auto-created if not exist)"},
        {"list_notes", "/inputSchema", Json{{"type", "object"}, {"properties", Json::object()}}},
        {"list_tags", "/inputSchema", Json{{"type", "object"}, {"properties", Json::object()}}},
        {"list_reminders", "/inputSchema", Json{{"type", "object"}, {"properties", Json::object()}}},
        {"search_notes", "/inputSchema/required", Json::array({"q"})},
        {"inject_canvas", "/inputSchema/required", Json::array({"noteId", "canvasData"})},
        {"inject_canvas", "/inputSchema/properties/canvasData/properties/nodes/items/required",
         Json::array({"id", "type", "x", "y"})},
        {"inject_canvas", "/inputSchema/properties/canvasData/properties/edges/items/properties/color/description",
         "Edge color hex, e.g. \"#1976D2\"."},
        {"update_note", "/inputSchema/properties/reminder/required", Json::array({"at"})},
        {"update_note", "/inputSchema/properties/style/properties/paper_style/enum/7", "kraft"},
        {"create_note", "/inputSchema/properties/style/properties/page_height_mm", Json{{"type", "number"}}},
        {"ensure_tags", "/inputSchema/properties/tags/items/properties/style/properties/semantic/enum/14", "social"},
        {"update_tag", "/inputSchema/properties/style/properties/accessibility_label", Json{{"type", "string"}}},
        {"create_reminder", "/inputSchema/properties/alertsBefore/items", Json{{"type", "integer"}}},
        {"generate_slides", "/inputSchema/properties/locale/description", "Output language: \"zh\" or \"en\" (default \"en\")"},
        {"inject_slides", "/inputSchema/properties/deckData/properties/slides/items/required", Json::array({"title"})},
    };
    for (const SchemaCase &c : cases) {
        SCOPED_TRACE(std::string(c.tool) + c.pointer);
        const Json tool = byName(c.tool);
        const Json::json_pointer ptr(c.pointer);
        ASSERT_TRUE(tool.contains(ptr));
        EXPECT_EQ(tool[ptr], c.expected);
    }
    // The batch's note items lack what a single create has.
    const Json batchItem = byName("create_notes_batch")["inputSchema"]["properties"]["notes"]["items"]["properties"];
    for (const char *absent : {"coverImageId", "paperStyle", "style"})
        EXPECT_FALSE(batchItem.contains(absent)) << absent;
    EXPECT_EQ(batchItem["headerPreset"], (Json{{"type", "string"}}));
    EXPECT_TRUE(byName("create_note")["inputSchema"]["properties"]["headerPreset"].contains("description"));
    const QString upload = QString::fromStdString(byName("upload_resource")["description"].get<std::string>());
    EXPECT_TRUE(upload.endsWith(QStringLiteral("per-request size limit (8 MB) — use the REST endpoint for larger files.")))
        << upload.toStdString();
}

// ---- the catalogue ----

TEST_F(McpTest, ToolsListPublishesTheFortyToolsInOrder) {
    const Json reply = rpc(Json{{"jsonrpc", "2.0"}, {"id", "a"}, {"method", "tools/list"}});
    EXPECT_EQ(reply["id"], "a");
    const Json &tools = reply["result"]["tools"];
    ASSERT_EQ(tools.size(), 40u);
    QStringList names;
    for (const Json &t : tools)
        names.append(QString::fromStdString(t["name"].get<std::string>()));
    EXPECT_EQ(names, AgentApiController::mcpToolNames());
    EXPECT_EQ(names.first(), u"list_notes");
    EXPECT_EQ(names.last(), u"section.dissolve");
    EXPECT_FALSE(names.contains(QStringLiteral("decoration.generate")));
    // Adapters publish their fixed definitions; the in-app actions of the same names do not show.
    const Json fixed = AgentApiController::legacyMcpToolLiterals();
    for (const Json &f : fixed) {
        const Json *published = nullptr;
        for (const Json &t : tools)
            if (t["name"] == f["name"])
                published = &t;
        ASSERT_NE(published, nullptr) << f["name"];
        EXPECT_EQ(*published, f) << f["name"];
    }
    const Json &info = tools[16];
    EXPECT_EQ(info["name"], "get_note_info");
    EXPECT_EQ(info["description"], "Get metadata for a specific note (title, tags, dates, word count).");
    EXPECT_EQ(info["inputSchema"]["required"], Json::array({"noteId"}));
}

TEST_F(McpTest, AdapterActionsFollowTheirOrderWithPermissionAndSafety) {
    const ActionList adapters = controller->mcpAdapterActions();
    ASSERT_EQ(adapters.size(), 25);
    const QStringList order = {"list_notes", "get_note", "get_backlinks", "update_note", "delete_note", "ensure_tags",
                               "upload_resource", "inject_canvas", "inject_slides", "create_note", "search_notes",
                               "list_tags", "generate_canvas", "generate_slides", "resolve_wikilinks", "semantic_search",
                               "update_tag", "delete_tag", "list_reminders", "create_reminder", "update_reminder",
                               "delete_reminder", "get_graph", "read_resource", "find_related"};
    for (int i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i]->name, order[i]);
        EXPECT_TRUE(adapters[i]->params.isEmpty());
        EXPECT_TRUE(adapters[i]->mcpExposed);
        EXPECT_TRUE(adapters[i]->mcpPermission.has_value());
    }
    auto find = [&](const char *name) {
        for (const ActionDefPtr &a : adapters)
            if (a->name == QLatin1String(name))
                return a;
        return ActionDefPtr();
    };
    EXPECT_EQ(find("generate_canvas")->mcpPermission, ActionMcpPermission::read);
    EXPECT_EQ(find("generate_canvas")->safety, ActionSafety::confirmation);
    EXPECT_EQ(find("delete_note")->mcpPermission, ActionMcpPermission::delete_);
    EXPECT_EQ(find("upload_resource")->mcpPermission, ActionMcpPermission::create);
    EXPECT_EQ(find("read_resource")->safety, ActionSafety::safe);
}

TEST_F(McpTest, ToolsWithoutImplementationAnswerAnHonestError) {
    // A tool that is published while its implementation is not in this build says so.
    fake.settings.aiAgentApiAllowDelete = true;
    int unbound = 0;
    for (const Json &fixed : AgentApiController::legacyMcpToolLiterals()) {
        const QString name = QString::fromStdString(fixed["name"].get<std::string>());
        if (controller->mcpToolBinding(name))
            continue;
        ++unbound;
        SCOPED_TRACE(name.toStdString());
        const Json answer = call(name, Json::object());
        EXPECT_EQ(answer["status"], 501);
        EXPECT_EQ(answer["error"], toStd(QStringLiteral("Tool not available in this build: ") + name));
        EXPECT_FALSE(answer.contains("success"));
    }
    // Every fixed tool is either bound or answers the error above; the count shows which.
    EXPECT_LE(unbound, 27);
}

} // namespace mcp_test
} // namespace zd
