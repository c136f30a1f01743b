// The MCP endpoint over real HTTP on loopback: the JSON-RPC layer, the published tool list,
// the adapters and registry tools, the permission rule and the note tools, against a host of
// the test's. The decoration actions stand in as a small family of the test's own.
#include "raw_http.h"

#include "core/actions/action_executor.h"
#include "core/actions/action_model.h"
#include "core/actions/workspace_context.h"
#include "core/ai/ai_note_visibility.h"
#include "core/settings/app_settings.h"
#include "core/tags/tag_service.h"
#include "services/agent_api/agent_api_controller.h"
#include "fake_agent_api_host.h"
#include "services/agent_api/agent_api_server.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd {
namespace mcp_test {

using test::RawHttp;
using test::RawReply;

// SetUp gives this token to the server and post() sends it as the bearer, so both ends must go on
// reading the same constant. It is 64 hex digits long.
const QString kToken = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

// Writes the whole HTTP request by hand, so nothing between the test and the server can repair or
// reorder it. Content-Length is the byte count of the body, not its character count: an empty body
// sends 0, and text with multi-byte UTF-8 characters still arrives whole.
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
        // These four actions get the confirmation level and the risk evaluator, the other three
        // are safe. No MCP permission is set here, so the permission tests can see the rule fall
        // back on the safety level: decoration.add needs modify, decoration.list needs read.
        const bool edits = a->name == u"decoration.add" || a->name == u"decoration.remove" ||
                           a->name == u"decoration.update" || a->name == u"decoration.move";
        a->safety = edits ? ActionSafety::confirmation : ActionSafety::safe;
        if (edits)
            a->riskEvaluator = decorationRiskEvaluator;
        // decoration.generate stays registered but is not exposed. That gives the tests an action
        // that exists in the registry and must still answer like an unknown tool.
        a->mcpExposed = a->name != u"decoration.generate";
        const QString n = a->name;
        // The handler keeps the pointer to the caller's list, so that list has to outlive the
        // actions. The parameters and the context come in by value, which puts them in the
        // coroutine's own frame.
        a->handler = [ran, n](SharedJson params, WorkspaceContext context) -> QCoro::Task<ActionResult> {
            // The run is noted before anything else happens. An empty list therefore proves that a
            // call was turned away before its handler started, and the refusal tests rest on that.
            ran->append(n);
            ActionResult r;
            r.success = true;
            // The two bytes 0xFF and 0xFE can never occur in UTF-8, so this answer makes the
            // encoder deal with text it cannot write as it stands.
            if (params->contains("unencodable")) { // text that is no UTF-8
                r.data = SharedJson(Json{{"text", std::string("\xff\xfe")}});
                co_return r;
            }
            // The answer mirrors the input: the tool's name, its parameters, the note the context
            // offered (null if none) and whether the reader counts as the external agent. Tests
            // read these keys to see what the executor really handed over.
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

// The state behind the hooks that host() builds. The hooks look at it when they are called, not
// when they are made, so a test can change a field between two calls and the running server sees
// the new value.
struct FakeHost {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    // When true, the hook for the hidden ids throws an IoError instead of returning a set. An
    // empty set would mean that no note is hidden, which is a different case.
    bool hiddenUnreadable = false;
    // Empty means that no note is open in the app.
    std::optional<QString> shown;
    // One list for several hooks, in the order they are called. Tests compare it whole or by its
    // tail, so adding an event to a hook changes what they expect.
    QStringList events;
    // Filled before the look-up, so a read of a missing attachment is listed too. An unchanged
    // list means the host was not asked at all.
    QStringList attachmentReads;
    QHash<QString, QByteArray> attachments; // "note/name"
    // Links by the id of the note they start from. The backlinks hook derives its answer from the
    // same table, so a test enters each link once.
    QHash<QString, QList<AgentLinkEntry>> outgoing;
    // Off at the start of each test, so tests of similarity search have to switch it on before
    // they expect results.
    bool embeddings = false;
    // The fields of each note handed to either create hook, one entry per note also for a batch.
    QList<Json> created;
    AppSettings settings;
};

// Runs the real server and controller against the fake host. The server and AiNoteVisibility are
// process-wide singletons while the fixture is made anew for each test, so whatever SetUp puts
// into them has to be taken out again in TearDown.
class McpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Consent comes before the permissions: without it a well-formed request is answered with
        // consent_required. Tests of the refusal switch it off themselves.
        fake.settings.aiAgentApiConsentGiven = true;
        // All four bodies contain "cats", so a search for that word hits every note and any
        // shorter answer is the work of the visibility filter. One note is hidden, one has a note
        // password, two are plain.
        fake.notes = {note("cats", "Cats", "All about cats"), note("secret", "Secret plans", "cats everywhere"),
                      note("locked", "Locked diary", "cats in the diary", true), note("dogs", "Dogs", "See cats")};
        fake.hidden = {QStringLiteral("secret")};
        // This search deliberately knows nothing of hidden or protected notes: it returns them
        // like the others and leaves the filtering to the code under test. The hit for "dogs" has
        // no snippet, to cover the null in the answer. The callback captures the fixture and must
        // be removed before the fixture goes.
        AiNoteVisibility::instance().setKeywordSearch([this](const QString &q, int limit) {
            QList<AiSearchHit> hits;
            for (const AgentNoteInfo &n : fake.notes)
                if (n.body.contains(q, Qt::CaseInsensitive) && hits.size() < limit)
                    hits.append({n.id, n.title, n.id == u"dogs" ? std::nullopt : std::optional<QString>(n.body), 3});
            return hits;
        });
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        // Starts from the built-in families and swaps just the decoration one, so the remaining
        // registry tools are the real definitions.
        AgentApiController::McpActionFamilies families = AgentApiController::defaultMcpActionFamilies();
        families.decoration = fakeDecorationActions(&decorationRuns);
        controller->setMcpActionFamilies(families);
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        // The server is shared by the whole process, so it is stopped and its limiters are reset
        // first. Otherwise requests counted in earlier tests could weigh on this one.
        server.stop();
        server.resetLimitersForTesting();
        AgentApiConfig config;
        // Port 0 lets the system pick a free port, so test runs side by side do not collide. The
        // port in use must then be read from the server after the start.
        config.port = 0;
        config.token = kToken;
        server.start(config);
        // A fatal check: the port read below means nothing unless the server runs.
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttp>(server.port());
    }
    // Stops the server before its handlers are cleared, so no request can meet a half-cleared
    // table. The two searches are reset because their callbacks capture the fixture or a test's
    // local variables and the singleton would keep them into the next test. The semantic search is
    // not reset here; the test that sets it has to do so.
    void TearDown() override {
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
        AiNoteVisibility::instance().setKeywordSearch({});
        AiNoteVisibility::instance().setRelatedSearch({});
    }

    // The last argument marks the note as having a note password. Such a note is still listed, but
    // its content is refused to the agent.
    static AgentNoteInfo note(const char *id, const char *title, const char *body, bool np = false) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        n.body = QString::fromLatin1(body);
        n.hasNotePassword = np;
        return n;
    }
    // The reference id tells apart several links between the same two notes; the graph test
    // depends on that.
    static AgentLinkEntry link(const char *from, const char *to, const char *ref) {
        AgentLinkEntry l;
        l.sourceNoteId = QString::fromLatin1(from);
        l.targetNoteId = QString::fromLatin1(to);
        l.refId = QString::fromLatin1(ref);
        return l;
    }

    // Returns a fresh set of hooks by value. A test that needs one hook to behave differently
    // takes a copy, replaces that hook and builds its own controller from it. The hooks capture
    // the fixture, so they must not be called once it is gone.
    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getNotes = [this] { return fake.notes; };
        h.hook.getSettings = [this] { return fake.settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [this] {
            // Thrown rather than returned, so the caller cannot take a failed read for an empty
            // set. The tools are expected to turn it into a 503.
            if (fake.hiddenUnreadable)
                throw IoError(QStringLiteral("hidden list unreadable"));
            return fake.hidden;
        };
        h.hook.getCurrentNoteId = [this] { return fake.shown; };
        h.hook.onNotesChanged = [this]() -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("rescan"));
            co_return;
        };
        h.hook.refreshUi = [this] { fake.events.append(QStringLiteral("refresh")); };
        h.hook.onNoteUpdated = [this](const QString &id) { fake.events.append(QStringLiteral("updated ") + id); };
        h.hook.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        // Notes the attempt first and looks up second. A name that is not in the table ends in an
        // IoError, whose message the read_resource test expects back with a 404.
        h.hook.readAttachment = [this](QString noteId, QString name) -> QCoro::Task<QByteArray> {
            fake.attachmentReads.append(noteId + QLatin1Char('/') + name);
            const QString key = noteId + QLatin1Char('/') + name;
            if (!fake.attachments.contains(key))
                throw IoError(QStringLiteral("Attachment not found: ") + name);
            co_return fake.attachments.value(key);
        };
        // Finds backlinks by going through every outgoing list for links to this id. It does not
        // filter by visibility, so links from hidden notes come back as well, and the event shows
        // whether the controller asked at all.
        h.hook.backlinksTo = [this](QString id) -> std::optional<QList<AgentLinkEntry>> {
            fake.events.append(QStringLiteral("backlinks ") + id);
            QList<AgentLinkEntry> in;
            for (const auto &list : fake.outgoing)
                for (const AgentLinkEntry &l : list)
                    if (l.targetNoteId == id)
                        in.append(l);
            return in;
        };
        // An id without links gives an empty list inside a filled optional, which differs from
        // giving no optional.
        h.hook.outgoingFrom = [this](QString id) -> std::optional<QList<AgentLinkEntry>> { return fake.outgoing.value(id); };
        // One note has a tag and the others have none, so the graph test sees both a filled and an
        // empty tag list.
        h.hook.noteTagIds = [](QString id) { return id == u"cats" ? QStringList{QStringLiteral("t1")} : QStringList(); };
        h.hook.embeddingsAvailable = [this] { return fake.embeddings; };
        // Answers with a fixed id and with a status of 201. The status is there to be left out:
        // create_note must answer without it. Without a kind among the fields the answer says
        // "journal".
        h.hook.createNote = [this](Json fields, std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<Json> {
            fake.created.append(fields);
            co_return Json{{"id", "new-1"}, {"title", fields.value("title", std::string())}, {"tags", Json::array()},
                           {"kind", fields.value("kind", std::string("journal"))}, {"createdMs", 5}, {"status", 201}};
        };
        // Gives the ids b0, b1 and so on in input order. The counter ends as the number of notes
        // and doubles as the success count, so no note of a batch fails here.
        h.hook.createNotesBatch = [this](Json notes, std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<Json> {
            Json results = Json::array();
            int i = 0;
            for (const Json &n : notes) {
                fake.created.append(n);
                results.push_back(Json{{"id", "b" + std::to_string(i++)}, {"title", n.value("title", std::string())}, {"status", 201}});
            }
            co_return Json{{"results", results}, {"successCount", i}};
        };
        // Records which note was read and answers that there is no primary JSON. For the batch
        // test the record is enough: it shows that a pass over the new notes took place.
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            fake.events.append(QStringLiteral("read ") + id);
            co_return std::nullopt;
        };
        // The begin and end of a tag batch are separate events, so a test can see that they come
        // as a pair and what lies between them.
        h.hook.beginTagBatch = [this] { fake.events.append(QStringLiteral("begin tags")); };
        h.hook.endTagBatch = [this]() -> QCoro::Task<void> {
            fake.events.append(QStringLiteral("end tags"));
            co_return;
        };
        return h;
    }

    // Opens a new connection for each request, so one exchange cannot affect the next. The port
    // comes from the shared server, which lets this go on working after a test has replaced the
    // controller. A failed exchange is reported and yields an empty reply, since a fatal assertion
    // cannot be used in a function that returns a value.
    RawReply send(const QByteArray &body) {
        RawHttp fresh(AgentApiServer::instance().port());
        auto reply = fresh.exchange(post(body));
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(RawReply{});
    }
    // Insists on HTTP 200, because JSON-RPC errors also travel in a 200 reply. Tests that expect
    // 204 or 500 have to use send(). A body that does not parse gives a null value, and the
    // caller's comparison then fails.
    Json rpc(const Json &request) {
        const RawReply r = send(dumpJson(request));
        EXPECT_EQ(r.status, 200) << r.body.toStdString();
        auto j = parseJson(r.body);
        return j ? *j : Json();
    }
    // The whole "result" of a tools/call.
    Json callResult(const QString &name, const Json &args = Json::object()) {
        // The temporary reply is not const, so a reply without a result yields null here instead
        // of an undefined look-up. The element is copied out before the temporary dies.
        return rpc(Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"},
                        {"params", Json{{"name", toStd(name)}, {"arguments", args}}}})["result"];
    }
    // The object a tool answered (the text of its one content item).
    Json call(const QString &name, const Json &args = Json::object()) {
        // A refusal such as {"error": ..., "status": 403} is ordinary content and passes this
        // helper. A result flagged with isError does not, so tests of that case have to use
        // callResult().
        const Json result = callResult(name, args);
        EXPECT_FALSE(result.contains("isError")) << result.dump();
        // The answer is JSON within JSON: the text item is a string that has to be parsed a second
        // time.
        auto j = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>()));
        return j ? *j : Json();
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // controller, whose hooks and actions point at the two members above it, goes before them.
    FakeHost fake;
    QStringList decorationRuns;
    std::unique_ptr<AgentApiController> controller;
    std::unique_ptr<RawHttp> client;
};

// ---- the fixed table ----

TEST(McpFixedTools, TableHoldsTheTwentySevenDefinitionsInOrder) {
    const Json tools = AgentApiController::legacyMcpToolLiterals();
    // A fatal check, since the loop below indexes the table by the position of the expected names.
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
        // The keys are collected in iteration order and compared with a list that is not
        // alphabetical. The check therefore also holds Json to keeping its keys in the order of
        // insertion.
        std::vector<std::string> keys;
        for (auto it = t.begin(); it != t.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "inputSchema"}));
        EXPECT_EQ(t["inputSchema"]["type"], "object");
        EXPECT_TRUE(t["inputSchema"]["properties"].is_object());
        // Only the schema keywords of the table, nowhere a default or a range.
        const std::string text = t.dump();
        // The quotation marks belong to the search. They match a whole JSON string such as
        // "default" and leave a description alone that merely uses the word; a quoted word inside
        // a description is escaped in the dump and does not match either.
        for (const char *banned : {"\"default\"", "\"additionalProperties\"", "\"minimum\"", "\"maximum\"", "@"})
            EXPECT_EQ(text.find(banned), std::string::npos) << banned;
        // A required name that is missing from the properties would ask clients for an argument
        // the schema does not describe.
        if (t["inputSchema"].contains("required"))
            for (const Json &r : t["inputSchema"]["required"])
                EXPECT_TRUE(t["inputSchema"]["properties"].contains(r.get<std::string>())) << r;
    }
}

// One spot in one published definition: the tool, a JSON pointer into it and the value that must
// stand there.
struct SchemaCase {
    const char *tool;
    const char *pointer;
    Json expected;
};

// Several tools have schemas that look alike and yet differ in details that are easy to lose if
// they are merged. The first choice for a note's kind, for example, is "journal" in
// create_notes_batch but "note" in create_note.
TEST(McpFixedTools, DefinitionsDifferWhereTheirToolsDiffer) {
    const Json tools = AgentApiController::legacyMcpToolLiterals();
    // An unknown name gives a null value, which contains no pointer, so the fatal check in the
    // loop reports it.
    auto byName = [&](const char *name) {
        for (const Json &t : tools)
            if (t["name"] == name)
                return t;
        return Json();
    };
    // A number at the end of a pointer is a position in an array, so enum/7 fixes both the value
    // and its place. The cases that compare a whole inputSchema also prove that nothing else is in
    // it, such as a list of required names.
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
        // Has to come before the look-up: the tool is const, and on a const value a missing key
        // cannot be filled in with null.
        ASSERT_TRUE(tool.contains(ptr));
        EXPECT_EQ(tool[ptr], c.expected);
    }
    // The batch's note items lack what a single create has.
    const Json batchItem = byName("create_notes_batch")["inputSchema"]["properties"]["notes"]["items"]["properties"];
    for (const char *absent : {"coverImageId", "paperStyle", "style"})
        EXPECT_FALSE(batchItem.contains(absent)) << absent;
    // The batch offers the same property as a bare type, while the single create also describes
    // it. Comparing the whole object catches a description that slips in.
    EXPECT_EQ(batchItem["headerPreset"], (Json{{"type", "string"}}));
    EXPECT_TRUE(byName("create_note")["inputSchema"]["properties"]["headerPreset"].contains("description"));
    const QString upload = QString::fromStdString(byName("upload_resource")["description"].get<std::string>());
    EXPECT_TRUE(upload.endsWith(QStringLiteral("per-request size limit (8 MB) — use the REST endpoint for larger files.")))
        << upload.toStdString();
}

// ---- the catalogue ----

TEST_F(McpTest, ToolsListPublishesTheFortyToolsInOrder) {
    // The id is a string here, and it must come back as the same string and not as a number.
    const Json reply = rpc(Json{{"jsonrpc", "2.0"}, {"id", "a"}, {"method", "tools/list"}});
    EXPECT_EQ(reply["id"], "a");
    const Json &tools = reply["result"]["tools"];
    ASSERT_EQ(tools.size(), 40u);
    QStringList names;
    for (const Json &t : tools)
        names.append(QString::fromStdString(t["name"].get<std::string>()));
    // The list sent over HTTP and the static list of names must agree in order too. The equality
    // also rules out a tool published twice, which the search below would not notice.
    EXPECT_EQ(names, AgentApiController::mcpToolNames());
    EXPECT_EQ(names.first(), u"list_notes");
    EXPECT_EQ(names.last(), u"section.dissolve");
    EXPECT_FALSE(names.contains(QStringLiteral("decoration.generate")));
    // Adapters publish their fixed definitions; the in-app actions of the same names do not show.
    const Json fixed = AgentApiController::legacyMcpToolLiterals();
    for (const Json &f : fixed) {
        // Points into the reply held above, so the reply must stay alive for as long as the
        // pointer is used. It stays null when the tool is not published, and the fatal check comes
        // before it is followed.
        const Json *published = nullptr;
        for (const Json &t : tools)
            if (t["name"] == f["name"])
                published = &t;
        ASSERT_NE(published, nullptr) << f["name"];
        EXPECT_EQ(*published, f) << f["name"];
    }
    // With 27 of the 40 tools taken from the fixed table, 13 come from the registry. This is one
    // of them, and its place among the adapters is fixed along with its text.
    const Json &info = tools[16];
    EXPECT_EQ(info["name"], "get_note_info");
    EXPECT_EQ(info["description"], "Get metadata for a specific note (title, tags, dates, word count).");
    EXPECT_EQ(info["inputSchema"]["required"], Json::array({"noteId"}));
}

// Puts the built-in decoration actions back in place of the test's own. A published name that the
// real families do not provide would stay unseen behind the fake ones.
TEST_F(McpTest, TheBuiltInActionFamiliesResolveEveryPublishedName) {
    controller->setMcpActionFamilies(AgentApiController::defaultMcpActionFamilies());
    const Json tools = controller->mcpToolDefinitions();
    ASSERT_EQ(tools.size(), 40u);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(tools[i]["name"], toStd(AgentApiController::mcpToolNames()[i]));
    // Registered but not offered: neither listed nor callable.
    EXPECT_TRUE(controller->mcpExecutor().registry().get(QStringLiteral("decoration.generate")));
    // The action was just found in the registry, yet the call answers exactly as for a name that
    // does not exist.
    EXPECT_EQ(call(QStringLiteral("decoration.generate")), (Json{{"error", "Unknown tool: decoration.generate"}}));
    EXPECT_EQ(tools[20]["name"], "decoration.add");
    EXPECT_EQ(tools[20]["inputSchema"]["required"], Json::array({"kind", "resourceId", "anchor"}));
}

TEST_F(McpTest, AdapterActionsFollowTheirOrderWithPermissionAndSafety) {
    const ActionList adapters = controller->mcpAdapterActions();
    // Two of the 27 fixed tools are not among the adapters: ai_chat and create_notes_batch. The
    // order differs from that of the published list, so the two must not be derived from each
    // other.
    ASSERT_EQ(adapters.size(), 25);
    const QStringList order = {"list_notes", "get_note", "get_backlinks", "update_note", "delete_note", "ensure_tags",
                               "upload_resource", "inject_canvas", "inject_slides", "create_note", "search_notes",
                               "list_tags", "generate_canvas", "generate_slides", "resolve_wikilinks", "semantic_search",
                               "update_tag", "delete_tag", "list_reminders", "create_reminder", "update_reminder",
                               "delete_reminder", "get_graph", "read_resource", "find_related"};
    for (int i = 0; i < adapters.size(); ++i) {
        EXPECT_EQ(adapters[i]->name, order[i]);
        // An adapter declares no parameters, so the executor has nothing to check for it. A
        // missing argument reaches the implementation, and the answer is worded there.
        EXPECT_TRUE(adapters[i]->params.isEmpty());
        EXPECT_TRUE(adapters[i]->mcpExposed);
        EXPECT_TRUE(adapters[i]->mcpPermission.has_value());
    }
    // Gives a null pointer for an unknown name, and the checks below follow it without asking.
    // Look up only names from the order list above.
    auto find = [&](const char *name) {
        for (const ActionDefPtr &a : adapters)
            if (a->name == QLatin1String(name))
                return a;
        return ActionDefPtr();
    };
    // Permission and safety are set apart: this tool needs just the read permission although its
    // safety level is confirmation.
    EXPECT_EQ(find("generate_canvas")->mcpPermission, ActionMcpPermission::read);
    EXPECT_EQ(find("generate_canvas")->safety, ActionSafety::confirmation);
    EXPECT_EQ(find("delete_note")->mcpPermission, ActionMcpPermission::delete_);
    EXPECT_EQ(find("upload_resource")->mcpPermission, ActionMcpPermission::create);
    EXPECT_EQ(find("read_resource")->safety, ActionSafety::safe);
}

TEST_F(McpTest, EveryFixedToolIsBoundToItsImplementation) {
    // A fixed tool without a binding would answer "Tool not available in this build".
    QStringList unbound;
    for (const Json &fixed : AgentApiController::legacyMcpToolLiterals()) {
        const QString name = QString::fromStdString(fixed["name"].get<std::string>());
        if (!controller->mcpToolBinding(name))
            unbound.append(name);
    }
    EXPECT_TRUE(unbound.isEmpty()) << unbound.join(QLatin1Char(',')).toStdString();
    // A registry tool has no binding of this kind; bindings belong to the fixed tools.
    EXPECT_FALSE(controller->mcpToolBinding(QStringLiteral("decoration.list")));
    // Deleting is off by default. Without this the delete tools would be refused with 403 before
    // their implementation could answer.
    fake.settings.aiAgentApiAllowDelete = true;
    for (const char *name : {"delete_note", "update_tag", "delete_tag", "update_reminder"}) {
        // The id has not the store's shape, so nothing can be changed by the call. The 404 comes
        // from the implementation, while a missing status would read as 0 here and fail.
        const Json answer = call(QString::fromLatin1(name), Json{{"id", "../x"}});
        EXPECT_EQ(answer.value("status", 0), 404) << name << answer.dump();
    }
}

// ---- the JSON-RPC layer ----

struct RpcCase {
    const char *name;
    // Raw bytes rather than a Json value, so a case can send an empty or an incomplete request.
    QByteArray body;
    bool consent;
    int httpStatus;
    Json expected; // the whole response object; null for an empty 204 answer
};

// The cases also fix the order of the checks. Version 1.0 without consent answers -32600 and not
// consent_required, so the shape of the request is judged first. Whether a message is a
// notification is decided by the absence of an id: the same method name gets 204 without one and
// "Method not found" with one.
TEST_F(McpTest, JsonRpcRequestsAreAnsweredAsTheProtocolSays) {
    // The server names its own protocol version whatever the client asks for: the case that sends
    // 2025-06-18 still expects 2024-11-05.
    const Json initialized{{"protocolVersion", "2024-11-05"},
                           {"capabilities", Json{{"tools", Json{{"listChanged", false}}}}},
                           {"serverInfo", Json{{"name", "daveruz-notes"}, {"version", "3.0.0"}}}};
    // An unknown tool is not a JSON-RPC error. It comes back as a normal result whose text holds
    // the error, and a call without a name is treated as one with an empty name, hence the text
    // that ends after the colon.
    const std::vector<RpcCase> cases = {
        {"empty body", "", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", Json{{"code", -32600}, {"message", "Invalid JSON-RPC 2.0 request"}}}}},
        {"no method", R"({"jsonrpc":"2.0","id":3})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 3}, {"error", Json{{"code", -32600}, {"message", "Invalid JSON-RPC 2.0 request"}}}}},
        {"old version before the gates", R"({"jsonrpc":"1.0","id":4,"method":"initialize"})", false, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 4}, {"error", Json{{"code", -32600}, {"message", "Invalid JSON-RPC 2.0 request"}}}}},
        {"no consent", R"({"jsonrpc":"2.0","id":"x","method":"initialize"})", false, 200,
         Json{{"jsonrpc", "2.0"}, {"id", "x"}, {"error", Json{{"code", -32000}, {"message", "consent_required"}}}}},
        {"initialize whatever version is asked", R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})",
         true, 200, Json{{"jsonrpc", "2.0"}, {"id", 1}, {"result", initialized}}},
        {"unknown method", R"({"jsonrpc":"2.0","id":7,"method":"ping"})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 7}, {"error", Json{{"code", -32601}, {"message", "Method not found: ping"}}}}},
        {"notification of a cancel with an id", R"({"jsonrpc":"2.0","id":8,"method":"notifications/cancelled"})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 8}, {"error", Json{{"code", -32601}, {"message", "Method not found: notifications/cancelled"}}}}},
        {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", true, 204, nullptr},
        {"initialized sent with an id", R"({"jsonrpc":"2.0","id":12,"method":"notifications/initialized"})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 12}, {"error", Json{{"code", -32601}, {"message", "Method not found: notifications/initialized"}}}}},
        {"other notification", R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})", true, 204, nullptr},
        {"call without a name", R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{}})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 9},
              {"result", Json{{"content", Json::array({Json{{"type", "text"}, {"text", "{\"error\":\"Unknown tool: \"}"}}})}}}}},
        {"unexposed registry action", R"({"jsonrpc":"2.0","id":10,"method":"tools/call","params":{"name":"decoration.generate"}})", true, 200,
         Json{{"jsonrpc", "2.0"}, {"id", 10},
              {"result", Json{{"content", Json::array({Json{{"type", "text"}, {"text", "{\"error\":\"Unknown tool: decoration.generate\"}"}}})}}}}},
    };
    for (const RpcCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each request; the settings hook reads it anew, so no restart is needed and no
        // case inherits the consent of the one before.
        fake.settings.aiAgentApiConsentGiven = c.consent;
        const RawReply r = send(c.body);
        EXPECT_EQ(r.status, c.httpStatus);
        // Null stands for the 204 answer, which has no body, so the header and JSON checks below
        // do not apply to it.
        if (c.expected.is_null()) {
            EXPECT_TRUE(r.body.isEmpty());
            continue;
        }
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.header("content-length").toLongLong(), r.body.size());
        const auto got = parseJson(r.body);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.expected);
    }
    // Holds for the whole table, and above all for its last case: calling an unexposed action must
    // not run its handler.
    EXPECT_TRUE(decorationRuns.isEmpty());
}

// These bodies have the wrong JSON type somewhere: no JSON at all, an array around the request, a
// number as the method, an array as params, a number as the tool's name. They end in a plain HTTP
// 500 with a general message, not in a JSON-RPC error object. An empty body is different and gets
// -32600.
TEST_F(McpTest, MalformedRequestsFailAsServerErrors) {
    for (const QByteArray body : {QByteArray("not json"), QByteArray("[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"initialize\"}]"),
                                  QByteArray(R"({"jsonrpc":"2.0","id":1,"method":5})"),
                                  QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":[1]})"),
                                  QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":3}})")}) {
        SCOPED_TRACE(body.toStdString());
        const RawReply r = send(body);
        EXPECT_EQ(r.status, 500);
        EXPECT_EQ(jsonString(*parseJson(r.body), "error"), QStringLiteral("Internal server error"));
    }
}

// A tools/call shows up twice, first under the tool's name and then under the method's. An unknown
// method is logged as well, with status 200 because that is the HTTP status of its answer. The
// request with the old version leaves no entry.
TEST_F(McpTest, EveryAnsweredMethodLeavesOneAuditEntry) {
    rpc(Json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", "ping"}});
    call(QStringLiteral("list_notes"));
    send(R"({"jsonrpc":"1.0","id":1,"method":"ping"})");
    QStringList actions;
    for (const AuditLogEntry &e : controller->auditLog())
        if (e.path == u"/mcp")
            actions.append(e.action.value_or(QString()) + QLatin1Char(' ') + QString::number(e.status));
    EXPECT_EQ(actions, (QStringList{"mcp_ping 200", "mcp_list_notes 200", "mcp_tools/call 200"}));
}

// ---- registry tools ----

TEST_F(McpTest, NotesTheAgentMayNotSeeAreRefusedBeforeTheActionRuns) {
    struct Case {
        const char *noteId;
        Json expected;
    };
    // A hidden note and a malformed id get the same words, so the answer does not tell the agent
    // that the hidden note exists. The id with blanks around it shows that the blanks do not get a
    // hidden note past the check. The protected note may be known to exist and has an answer of
    // its own.
    const std::vector<Case> cases = {
        {"secret", Json{{"error", "Not found"}}},
        {" secret ", Json{{"error", "Not found"}}},
        {"../mk", Json{{"error", "Not found"}}},
        {"a/b", Json{{"error", "Not found"}}},
        {"locked", AgentApiController::npProtectedResponse(QStringLiteral("locked"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noteId);
        EXPECT_EQ(call(QStringLiteral("decoration.list"), Json{{"noteId", c.noteId}}), c.expected);
    }
    EXPECT_TRUE(decorationRuns.isEmpty());
    // The statuses follow the order of the cases. The answers above that say "Not found" carry no
    // status of their own, so the audit log is where the 404 can be seen.
    QList<int> statuses;
    for (const AuditLogEntry &e : controller->auditLog())
        if (e.action == QStringLiteral("mcp_decoration.list"))
            statuses.append(e.status);
    EXPECT_EQ(statuses, (QList<int>{404, 404, 404, 404, 403}));
    // A hidden set that cannot be read refuses instead of showing every note.
    fake.hiddenUnreadable = true;
    EXPECT_EQ(call(QStringLiteral("decoration.list"), Json{{"noteId", "cats"}})["status"], 503);
    EXPECT_TRUE(decorationRuns.isEmpty());
    // The adapters must refuse in the same way. One set of arguments serves all three tools, so
    // none of them can stop earlier over a missing query.
    for (const char *tool : {"list_notes", "search_notes", "get_graph"})
        EXPECT_EQ(call(QString::fromLatin1(tool), Json{{"q", "cats"}, {"notes", Json::array({Json{{"title", "a"}}})}}),
                  (Json{{"error", "Hidden notes cannot be read"}, {"status", 503}}))
            << tool;
}

// A wrong type is a failed call and not a refusal: it carries the isError flag, and the action
// does not run with a converted number.
TEST_F(McpTest, ANoteIdThatIsNoTextIsAnErrorResult) {
    const Json result = callResult(QStringLiteral("decoration.list"), Json{{"noteId", 42}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_TRUE(decorationRuns.isEmpty());
}

TEST_F(McpTest, ResultTextThatIsNoUtf8ReachesTheClientAsValidText) {
    // The encoder writes replacement characters: the answer stays one valid JSON text item.
    const RawReply r = send(dumpJson(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                                          {"params", Json{{"name", "decoration.suggest"}, {"arguments", Json{{"unencodable", true}}}}}}));
    EXPECT_EQ(r.status, 200);
    // Decoding puts a replacement character in place of any invalid byte, so the bytes survive the
    // round trip unchanged only if they were valid UTF-8 to begin with.
    EXPECT_EQ(QString::fromUtf8(r.body).toUtf8(), r.body);
    const auto reply = parseJson(r.body);
    ASSERT_TRUE(reply) << r.body.toStdString();
    const Json &result = (*reply)["result"];
    EXPECT_FALSE(result.contains("isError"));
    const auto inner = parseJson(QByteArray::fromStdString(result["content"][0]["text"].get<std::string>()));
    ASSERT_TRUE(inner);
    // Each of the two bad bytes becomes one replacement character, which is EF BF BD in UTF-8, six
    // bytes in all.
    EXPECT_EQ((*inner)["text"], "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(McpTest, ChangesRescanRefreshAndReloadTheNamedNote) {
    fake.settings.aiAgentApiAllowDelete = true;
    // The blanks around the id are intended. The event list below shows where they survive: the
    // host is told of the id as it was sent, while the reload uses the trimmed one.
    const Json added = call(QStringLiteral("decoration.add"), Json{{"noteId", " cats "}});
    EXPECT_EQ(added["ran"], "decoration.add");
    EXPECT_EQ(fake.events, (QStringList{"rescan", "refresh", "updated  cats ", "reload cats"}));
    fake.events.clear();
    // A safe action changes nothing, so it must not trigger a rescan or a reload.
    call(QStringLiteral("decoration.list"), Json{{"noteId", "cats"}});
    EXPECT_TRUE(fake.events.isEmpty()) << fake.events.join(',').toStdString();
    // A tool naming its note "id" reloads that note's editors as well.
    call(QStringLiteral("update_note"), Json{{"id", "dogs"}, {"append", "x"}});
    // Makes sure that the tail of four exists before it is cut out. The tool may cause events of
    // its own earlier, so just the last four are compared.
    ASSERT_GE(fake.events.size(), 4);
    EXPECT_EQ(fake.events.mid(fake.events.size() - 4), (QStringList{"rescan", "refresh", "updated dogs", "reload dogs"}));
    fake.events.clear();
    // An id without the store's shape is reported to the host but never reloaded from a file.
    call(QStringLiteral("update_note"), Json{{"id", "../x"}});
    EXPECT_FALSE(fake.events.contains(QStringLiteral("reload ../x")));
}

// Each case turns off one switch and leaves the other three on, so the refusal can come from that
// switch alone. A permission set on the tool decides first: generate_canvas asks for read although
// its safety is confirmation. Without one the safety level decides, so decoration.add asks for
// modify.
TEST_F(McpTest, PermissionRuleFollowsTheToolsPermissionThenItsSafety) {
    struct Case {
        const char *tool;
        const char *off; // the switch turned off
        const char *error;
    };
    const std::vector<Case> cases = {
        {"decoration.list", "read", "Read permission denied"},
        {"get_note_info", "read", "Read permission denied"},
        {"generate_canvas", "read", "Read permission denied"},
        {"decoration.add", "modify", "Modify permission denied"},
        {"section.create", "modify", "Modify permission denied"},
        {"create_note", "create", "Create permission denied"},
        {"upload_resource", "create", "Create permission denied"},
        {"ensure_tags", "create", "Create permission denied"},
        {"list_tags", "read", "Read permission denied"},
        {"delete_note", "delete", "Delete permission denied"},
        {"create_notes_batch", "create", "Create permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool);
        fake.settings.aiAgentApiAllowRead = std::string(c.off) != "read";
        fake.settings.aiAgentApiAllowModify = std::string(c.off) != "modify";
        fake.settings.aiAgentApiAllowCreate = std::string(c.off) != "create";
        fake.settings.aiAgentApiAllowDelete = std::string(c.off) != "delete";
        // The same arguments serve all cases. The list with one empty object keeps
        // create_notes_batch from failing over an empty list, though the permission must be
        // refused before that matters.
        const Json answer = call(QString::fromLatin1(c.tool), Json{{"noteId", "cats"}, {"notes", Json::array({Json::object()})}});
        EXPECT_EQ(answer, (Json{{"error", c.error}, {"status", 403}}));
    }
    EXPECT_TRUE(decorationRuns.isEmpty());
    EXPECT_TRUE(fake.created.isEmpty());
    // Delete is refused by default.
    fake.settings = AppSettings();
    // Fresh settings also drop the consent given in SetUp, so it is given again; otherwise the
    // call would not get as far as the permission.
    fake.settings.aiAgentApiConsentGiven = true;
    EXPECT_EQ(call(QStringLiteral("delete_reminder"), Json{{"id", "r1"}})["error"], "Delete permission denied");
}

// Marks the limit from both sides. With 21 ids the risk evaluator rates the edit as dangerous and
// no approved preview can match it; with the first id removed, 20 are left and the action runs.
TEST_F(McpTest, DecorationEditsOfManyDecorationsAreRefusedAsDangerous) {
    Json ids = Json::array();
    for (int i = 0; i < 21; ++i)
        ids.push_back("d" + std::to_string(i));
    EXPECT_EQ(call(QStringLiteral("decoration.remove"), Json{{"noteId", "cats"}, {"decorationIds", ids}}),
              (Json{{"error", "Dangerous action params must match approved preview."}}));
    ids.erase(ids.begin());
    EXPECT_EQ(call(QStringLiteral("decoration.remove"), Json{{"noteId", "cats"}, {"decorationIds", ids}})["ran"],
              "decoration.remove");
}

// The note open in the app is offered as the current one when a call names no note. For a hidden
// or a protected note the context must look just as if nothing were open.
TEST_F(McpTest, HeadlessContextOffersTheShownNoteOnlyWhenTheAgentMayReadIt) {
    struct Case {
        std::optional<QString> shown;
        Json current;
    };
    const std::vector<Case> cases = {
        {QStringLiteral("cats"), "cats"},
        {QStringLiteral("secret"), nullptr},
        {QStringLiteral("locked"), nullptr},
        {std::nullopt, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shown.value_or(QStringLiteral("none")).toStdString());
        fake.shown = c.shown;
        const Json answer = call(QStringLiteral("decoration.list"));
        EXPECT_EQ(answer["current"], c.current);
        EXPECT_EQ(answer["external"], true);
    }
    // The tool for the current note must keep the same silence: it reports success and says that
    // no note is open, without hinting at one it may not show.
    fake.shown = QStringLiteral("secret");
    EXPECT_EQ(call(QStringLiteral("get_current_note")), (Json{{"success", true}, {"message", "No note is currently open."}}));
}

TEST_F(McpTest, AdaptersHandTheirArgumentsOverAsTheirRoutesWould) {
    // Missing parameters: the executor's own check for actions with a parameter list, the
    // implementation's answer for adapters.
    EXPECT_EQ(call(QStringLiteral("get_note_info")), (Json{{"error", "Missing required parameter: noteId"}}));
    // The adapter has no parameter list, so the missing id is judged like an unknown note and not
    // like a missing parameter.
    EXPECT_EQ(call(QStringLiteral("get_note")), (Json{{"error", "Not found"}, {"status", 404}}));
    // The percent sign is not decoded into a path: the id fails as it stands.
    EXPECT_EQ(call(QStringLiteral("get_note"), Json{{"id", "..%2Fmk"}}), (Json{{"error", "Not found"}, {"status", 404}}));
    EXPECT_EQ(call(QStringLiteral("get_note"), Json{{"id", "secret"}}), (Json{{"error", "Not found"}, {"status", 404}}));
    // An id without the store's shape never reaches the handler's look-ups.
    fake.outgoing[QStringLiteral("dogs")] = {link("dogs", "cats", "r1")};
    EXPECT_EQ(call(QStringLiteral("get_backlinks"), Json{{"id", "../mk"}}), (Json{{"error", "Not found"}, {"status", 404}}));
    EXPECT_EQ(call(QStringLiteral("get_backlinks"), Json{{"id", "cats"}})["count"], 1);
    // One event for two calls: the malformed id was refused before the host was asked for
    // backlinks.
    EXPECT_EQ(fake.events.filter(QStringLiteral("backlinks")), (QStringList{"backlinks cats"}));
    EXPECT_EQ(call(QStringLiteral("get_note"), Json{{"id", "cats"}})["title"], "Cats");
    // Arguments of list routes are not read.
    const Json listed = call(QStringLiteral("list_notes"), Json{{"limit", "junk"}, {"id", 5}});
    // Three of four notes: the hidden one is left out, the protected one is still listed. The junk
    // limit and the numeric id change nothing.
    EXPECT_EQ(listed["count"], 3);
    // A wrong JSON type inside a conversion fails the action.
    const Json wrongType = call(QStringLiteral("get_backlinks"), Json{{"id", 12}});
    // Just the start is compared, because the rest is the wording of the JSON error.
    EXPECT_TRUE(QString::fromStdString(wrongType["error"].get<std::string>()).startsWith(QStringLiteral("Action failed: ")))
        << wrongType.dump();
    // A single string is not taken for a list with one tag.
    const Json badTags = call(QStringLiteral("ensure_tags"), Json{{"tags", "work"}});
    EXPECT_EQ(badTags["error"], "Action failed: Invalid argument \"tags\": list expected");
    // Semantic search cuts its limit to a whole number.
    int askedLimit = -1;
    fake.embeddings = true;
    // The callback holds a reference to the local variable above. TearDown does not remove this
    // search, so it has to be reset before the test ends, as is done right after the call.
    AiNoteVisibility::instance().setSemanticSearch(
        [&askedLimit](QString, int topK, std::optional<double>, QSet<QString>, std::function<void(const QString &)>,
                      std::optional<QSet<QString>>) -> QCoro::Task<QList<std::pair<QString, double>>> {
            askedLimit = topK;
            co_return QList<std::pair<QString, double>>{{QStringLiteral("cats"), 0.9}};
        });
    const Json found = call(QStringLiteral("semantic_search"), Json{{"query", "feline"}, {"limit", 3.7}});
    AiNoteVisibility::instance().setSemanticSearch({});
    // 3.7 becomes 3: the fraction is dropped, not rounded.
    EXPECT_EQ(askedLimit, 3);
    EXPECT_EQ(found["results"][0]["id"], "cats");
}

// ---- note, search and graph tools ----

TEST_F(McpTest, SearchAnswersVisibleNotesUnderTheirNoteId) {
    EXPECT_EQ(call(QStringLiteral("search_notes")), (Json{{"error", "q is required"}, {"status", 400}}));
    // The search itself finds all four notes. The hidden and the protected one are gone from the
    // answer, and the count is that of the remaining two. A hit without a snippet keeps its key
    // with a null value.
    const Json found = call(QStringLiteral("search_notes"), Json{{"q", "cats"}});
    EXPECT_EQ(found, (Json{{"results", Json::array({Json{{"noteId", "cats"}, {"title", "Cats"}, {"snippet", "All about cats"}, {"score", 3}},
                                                     Json{{"noteId", "dogs"}, {"title", "Dogs"}, {"snippet", nullptr}, {"score", 3}}})},
                           {"count", 2}}));
}

TEST_F(McpTest, RelatedNotesLeaveOutWhatTheAgentMayNotRead) {
    int askedLimit = -1;
    // Returns three notes whatever limit it is given, two of which the agent may not read, so the
    // filtering has to happen on the way out.
    AiNoteVisibility::instance().setRelatedSearch(
        [&askedLimit](QString, int limit, QSet<QString>) -> QCoro::Task<QList<std::pair<QString, double>>> {
            askedLimit = limit;
            co_return QList<std::pair<QString, double>>{{QStringLiteral("dogs"), 0.8}, {QStringLiteral("secret"), 0.7},
                                                               {QStringLiteral("locked"), 0.6}};
        });
    // Without embeddings the answer is an empty list and not an error, although a search is set.
    EXPECT_EQ(call(QStringLiteral("find_related"), Json{{"noteId", "cats"}}), (Json{{"notes", Json::array()}, {"count", 0}}));
    fake.embeddings = true;
    EXPECT_EQ(call(QStringLiteral("find_related")), (Json{{"error", "noteId is required"}, {"status", 400}}));
    const Json related = call(QStringLiteral("find_related"), Json{{"noteId", "cats"}, {"limit", 2.7}});
    // 2.7 is cut to 2 before the search is asked.
    EXPECT_EQ(askedLimit, 2);
    EXPECT_EQ(related, (Json{{"notes", Json::array({Json{{"noteId", "dogs"}, {"title", "Dogs"}, {"similarity", 0.8}}})}, {"count", 1}}));
    // Reset so that the last check can tell: a protected starting note is refused before the
    // search sees it.
    askedLimit = -1;
    EXPECT_EQ(call(QStringLiteral("find_related"), Json{{"noteId", "locked"}}),
              AgentApiController::npProtectedResponse(QStringLiteral("locked")));
    EXPECT_EQ(askedLimit, -1);
}

TEST_F(McpTest, ResourcesAreReadBackByNameOrReference) {
    // The length is given by hand: one byte for \x89, three for PNG and two for the line break
    // make 6, the sizeBytes expected below.
    fake.attachments.insert(QStringLiteral("cats/my photo.png"), QByteArray("\x89PNG\r\n", 6));
    fake.attachments.insert(QStringLiteral("cats/data.xyz"), QByteArray("abcd"));
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "cats"}, {"resourceId", "att://my%20photo.png"}}),
              (Json{{"resourceId", "my photo.png"}, {"mime", "image/png"}, {"sizeBytes", 6}, {"data", "iVBORw0K"}}));
    // For an extension that is not known the mime key is left out and not set to null or to a
    // general type.
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "cats"}, {"resourceId", "data.xyz"}}),
              (Json{{"resourceId", "data.xyz"}, {"sizeBytes", 4}, {"data", "YWJjZA=="}}));
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "cats"}}),
              (Json{{"error", "noteId and resourceId are required"}, {"status", 400}}));
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "cats"}, {"resourceId", "gone.png"}}),
              (Json{{"error", "Attachment not found: gone.png"}, {"status", 404}}));
    // Taken before the two refusals so the list can be compared afterwards. The reads above are in
    // it already, also the one that found nothing.
    const QStringList before = fake.attachmentReads;
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "secret"}, {"resourceId", "x.png"}})["error"], "Not found");
    // The reference decodes to "../../", so the name must be judged after decoding and before the
    // host is asked to read.
    EXPECT_EQ(call(QStringLiteral("read_resource"), Json{{"noteId", "cats"}, {"resourceId", "att://..%2F..%2F"}}),
              (Json{{"error", "Not found"}, {"status", 404}}));
    EXPECT_EQ(fake.attachmentReads, before);
}

// What follows the last dot decides, whatever its letter case. So "k.tar.gz" is judged by "gz",
// which is not known, and neither a name without a dot nor one that ends in a dot has a type.
TEST(McpMime, MediaTypeFollowsTheExtension) {
    const std::vector<std::pair<const char *, std::optional<const char *>>> cases = {
        {"a.PNG", "image/png"}, {"b.jpeg", "image/jpeg"}, {"c.JpG", "image/jpeg"}, {"d.gif", "image/gif"},
        {"e.webp", "image/webp"}, {"f.svg", "image/svg+xml"}, {"g.pdf", "application/pdf"}, {"h.txt", "text/plain"},
        {"i.md", "text/markdown"}, {"j.markdown", "text/markdown"}, {"noext", std::nullopt}, {"k.tar.gz", std::nullopt},
        {"l.", std::nullopt},
    };
    for (const auto &[name, mime] : cases) {
        SCOPED_TRACE(name);
        const std::optional<QString> got = AgentApiController::mimeFromName(QString::fromLatin1(name));
        EXPECT_EQ(got.has_value(), mime.has_value());
        // The check above does not stop the test, so both values must be present before they are
        // followed.
        if (got && mime)
            EXPECT_EQ(*got, QString::fromLatin1(*mime));
    }
}

TEST_F(McpTest, WholeGraphListsEveryVisibleNoteAndItsLinksOnce) {
    // The links are chosen for the counts: r1 occurs twice, r3 leads to the hidden note, and the
    // entry below leads out of it.
    fake.outgoing[QStringLiteral("dogs")] = {link("dogs", "cats", "r1"), link("dogs", "cats", "r2"), link("dogs", "cats", "r1"),
                                             link("dogs", "secret", "r3")};
    fake.outgoing[QStringLiteral("secret")] = {link("secret", "cats", "r4")};
    // The limit of 1 has no effect without a centre: all three visible notes come back.
    const Json graph = call(QStringLiteral("get_graph"), Json{{"maxNodes", 1}});
    // The degrees and the edges count differently. Of the four links from "dogs" the one to the
    // hidden note is dropped, which leaves 3 as its outDegree and as the inDegree of "cats", with
    // the repeated r1 included. The edge list names r1 once and so has 2 entries. The link from
    // the hidden note adds nothing to "cats".
    const Json expectedNodes = Json::array({
        Json{{"id", "cats"}, {"label", "Cats"}, {"inDegree", 3}, {"outDegree", 0}, {"tags", Json::array({"t1"})}},
        Json{{"id", "locked"}, {"label", "Locked diary"}, {"inDegree", 0}, {"outDegree", 0}, {"tags", Json::array()}},
        Json{{"id", "dogs"}, {"label", "Dogs"}, {"inDegree", 0}, {"outDegree", 3}, {"tags", Json::array()}},
    });
    EXPECT_EQ(graph, (Json{{"nodes", expectedNodes},
                           {"edges", Json::array({Json{{"from", "dogs"}, {"to", "cats"}, {"refId", "r1"}},
                                                  Json{{"from", "dogs"}, {"to", "cats"}, {"refId", "r2"}}})},
                           {"nodeCount", 3},
                           {"edgeCount", 2}}));
    // A hidden centre gives an empty graph and no error.
    EXPECT_EQ(call(QStringLiteral("get_graph"), Json{{"centerId", "secret"}}),
              (Json{{"nodes", Json::array()}, {"edges", Json::array()}, {"nodeCount", 0}, {"edgeCount", 0}}));
}

TEST_F(McpTest, EgoGraphWalksFromAReadableCentreWithoutHiddenNotes) {
    QSet<QString> excluded;
    int askedDepth = -1, askedMax = -1;
    test::FakeAgentApiHost h = host();
    // Captures the test's local variables by reference, while the controller that holds this hook
    // lives until the fixture is destroyed. The hook must therefore not be called after the test
    // body; TearDown stops the server before that could happen.
    h.hook.graphSlice = [&](QString center, int depth, int maxNodes, QSet<QString> exclude) -> std::optional<Json> {
        excluded = exclude;
        askedDepth = depth;
        askedMax = maxNodes;
        return Json{{"nodes", Json::array({Json{{"id", toStd(center)}}, Json{{"id", "dogs"}}})},
                    {"edges", Json::array({Json{{"from", "dogs"}, {"to", toStd(center)}, {"refId", "r1"}}})}};
    };
    // Replaces the controller that SetUp made while the server keeps running on its port. Its
    // handlers must be registered again before the next request. The new controller has the
    // default action families, not the test's decoration actions.
    controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(h), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
    controller->registerHandlers();
    const Json graph = call(QStringLiteral("get_graph"), Json{{"centerId", "cats"}, {"depth", 1.9}});
    EXPECT_EQ(graph["centerId"], "cats");
    EXPECT_EQ(graph["depth"], 1);
    // Both counts are taken from the slice the host returned: two nodes and one edge.
    EXPECT_EQ(graph["nodeCount"], 2);
    EXPECT_EQ(graph["edgeCount"], 1);
    EXPECT_EQ(askedDepth, 1);
    // The call names no limit, so this is the default.
    EXPECT_EQ(askedMax, 200);
    // Just the hidden note is kept out of the walk; the protected one may appear in a graph.
    EXPECT_EQ(excluded, (QSet<QString>{"secret"}));
    // Reset so that an unchanged -1 proves the host was not asked to walk from a malformed centre.
    askedDepth = -1;
    EXPECT_EQ(call(QStringLiteral("get_graph"), Json{{"centerId", "../cats"}})["nodeCount"], 0);
    EXPECT_EQ(askedDepth, -1);
}

TEST_F(McpTest, CreatedNotesAreSummarisedAndTheLibraryRescanned) {
    const Json created = call(QStringLiteral("create_note"), Json{{"title", "Hello"}, {"content", "# Hi"}});
    // The host's answer also held a status of 201. The summary drops it and keeps the other
    // fields.
    EXPECT_EQ(created, (Json{{"id", "new-1"}, {"title", "Hello"}, {"tags", Json::array()}, {"kind", "journal"}, {"createdMs", 5}}));
    ASSERT_EQ(fake.created.size(), 1);
    EXPECT_EQ(fake.created[0]["content"], "# Hi");
    EXPECT_TRUE(fake.events.contains(QStringLiteral("rescan")));
    // The log can hold other entries as well, so it is searched for the tool's name and not
    // compared whole.
    bool audited = false;
    for (const AuditLogEntry &e : controller->auditLog())
        audited = audited || e.action == QStringLiteral("mcp_create_note");
    EXPECT_TRUE(audited);
}

TEST_F(McpTest, BatchCreatesEveryNoteInsideOneTagBatch) {
    // An empty list is refused before a tag batch is opened. The full event list further down
    // proves it, since it starts with the batch of the next call.
    EXPECT_EQ(call(QStringLiteral("create_notes_batch"), Json{{"notes", Json::array()}}),
              (Json{{"error", "notes array is required and must not be empty"}, {"status", 400}}));
    Json notes = Json::array();
    // The content contains "../" on purpose: the rule for ids must not be applied to the text of a
    // note. With 300 notes the batch is also large enough to show that the tags are still handled
    // in one go.
    for (int i = 0; i < 300; ++i)
        notes.push_back(Json{{"title", "n" + std::to_string(i)}, {"content", "see ../up"}});
    // The switch is given as the string "true", which does not count as the boolean. The events
    // below hold no read of a new note, so links were not resolved.
    const Json made = call(QStringLiteral("create_notes_batch"), Json{{"notes", notes}, {"resolveWikiLinks", "true"}});
    EXPECT_EQ(made["successCount"], 300);
    EXPECT_EQ(made["results"][299]["status"], 201);
    EXPECT_EQ(fake.events, (QStringList{"begin tags", "end tags", "rescan"}));
    fake.events.clear();
    // With a real boolean a second pass follows the first rescan: the new note b0 is read and the
    // library is rescanned once more.
    call(QStringLiteral("create_notes_batch"), Json{{"notes", Json::array({Json{{"title", "a"}}})}, {"resolveWikiLinks", true}});
    EXPECT_EQ(fake.events, (QStringList{"begin tags", "end tags", "rescan", "read b0", "rescan"}));
}

TEST_F(McpTest, AFailedBatchStillEndsTheTagBatchAndIsAnErrorResult) {
    test::FakeAgentApiHost h = host();
    h.hook.createNotesBatch = [](Json, std::function<std::optional<QString>(const QString &)>) -> QCoro::Task<Json> {
        // Thrown from inside a coroutine. The co_return after it is not reached, but it is what
        // makes the lambda a coroutine, so the error surfaces when the task is awaited and not at
        // the call itself.
        throw StateError(QStringLiteral("vault locked"));
        co_return Json();
    };
    controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(h), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
    controller->registerHandlers();
    // Uses callResult() because call() would report the isError flag as a failure.
    const Json result = callResult(QStringLiteral("create_notes_batch"), Json{{"notes", Json::array({Json{{"title", "a"}}})}});
    EXPECT_EQ(result["isError"], true);
    EXPECT_EQ(result["content"][0]["text"], "{\"error\":\"vault locked\"}");
    // The tag batch is closed although the creation failed; left open it would outlast the call.
    // No rescan follows.
    EXPECT_EQ(fake.events, (QStringList{"begin tags", "end tags"}));
}

} // namespace mcp_test
} // namespace zd
