// The note write routes over real HTTP on loopback (create, change, trash, attach) against a
// host of the test's own that records every store call, so each case can show what was and
// was not written.
#include "raw_http.h"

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

#include <QCoro/QCoroTimer>
#include <QRegularExpression>
#include <QTimer>

namespace zd {
namespace write_routes_test {

using test::RawHttp;
using test::RawReply;

const QString kToken = QStringLiteral("fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210");

// A body that does not parse comes back as a null Json, which equals none of the objects the tests
// expect.
Json bodyOf(const RawReply &r) {
    auto j = parseJson(r.body);
    return j ? *j : Json();
}

// Content-Length is always sent and counts bytes, so a request without a body says 0 and the
// server need not wait for more.
QByteArray request(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) {
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + kToken.toUtf8() +
           "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" +
           body;
}

// A value that is no array gives an empty list, so a missing member and an empty array look the
// same to the caller. An element that is no string becomes a marker instead of being dropped,
// which keeps the length right and makes the comparison fail visibly.
QStringList strings(const Json &array) {
    QStringList out;
    if (array.is_array())
        for (const Json &v : array)
            out.append(v.is_string() ? fromStd(v.get<std::string>()) : QStringLiteral("<not a string>"));
    return out;
}

// The vault behind the host: stored documents, tags, attachments and every call in order.
struct WriteVault {
    QList<AgentNoteInfo> notes;
    QSet<QString> hidden;
    QSet<QString> editing;     // open in the main window's editor
    QSet<QString> childWindow; // open in a child window
    // Documents by note id. An id that is in notes but has no entry here stands for a note without
    // a stored document; the read hook answers nullopt for it.
    QHash<QString, Json> docs;
    // The last change handed to writeNoteIndexed for each note, to check what the index was told
    // next to what the document holds.
    QHash<QString, AgentNoteChange> indexChanges;
    QHash<QString, QString> tags; // name → id
    // Note id, then stored name, then the bytes.
    QHash<QString, QHash<QString, QByteArray>> attachments;
    // Holds create, read, write, flush, reload, lock and unlock in the order they happened.
    // Trashing, attaching and tag creation are not logged here, so an empty list does not rule
    // them out; tests look at trashed, attachments and tags for those.
    QStringList events;
    QStringList trashed;
    QStringList mirrored;
    QStringList removed;
    int rescans = 0;
    int rebuilds = 0;
    int derivedUpdates = 0;
    // Milliseconds that readPrimaryJson holds back its result, so that a test can make two updates
    // overlap; 0 answers without suspending.
    int readDelayMs = 0;
    // Makes the hiddenNoteIds hook throw, which is different from an empty hidden list.
    bool hiddenUnreadable = false;
    // Handed out afresh by the getSettings hook, so a test can switch a permission between two
    // requests without restarting the server.
    AppSettings settings;
};

// Runs the real controller and server over the fake host. The host's hooks read and change the
// fixture's vault, so a test sets up the vault, sends a request or calls the controller, and then
// inspects the vault. Every test gets a new fixture, while the server is one shared instance that
// SetUp and TearDown must bring back to a known state.
class AgentApiWriteTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The permissions themselves stay at their defaults, and tests rely on these: creating and
        // changing are allowed, deleting is refused until a test turns it on.
        vault.settings.aiAgentApiConsentGiven = true;
        // The hidden note is listed and has a document like the others, so a 404 for it can only
        // come from the hidden list.
        vault.notes = {info("n1", "First"), info("n2", "Second"), info("secret", "Hidden one")};
        vault.hidden = {QStringLiteral("secret")};
        vault.tags = {{QStringLiteral("work"), QStringLiteral("work")}, {QStringLiteral("home"), QStringLiteral("home")}};
        vault.docs[QStringLiteral("n1")] = document({"b1", "b2"}, {QStringLiteral("work")});
        vault.docs[QStringLiteral("n2")] = document({"c1"}, {});
        vault.docs[QStringLiteral("secret")] = document({"s1"}, {});
        controller = std::make_unique<AgentApiController>(std::make_unique<test::FakeAgentApiHost>(host()), [] { return &TagService::instance(); },
                                                          [] { return EncryptedRepo::currentOrNull(); });
        // The handlers are in place before the server starts, so no request can arrive ahead of
        // them.
        controller->registerHandlers();
        AgentApiServer &server = AgentApiServer::instance();
        // Stops what an earlier test may have left running and clears the limiter counts, so that
        // many requests in one test do not add to those of another.
        server.stop();
        server.resetLimitersForTesting();
        server.setHandlerTimeoutForTesting(60'000);
        AgentApiConfig config;
        config.port = 0;
        config.token = kToken;
        server.start(config);
        // A fatal failure in SetUp keeps the test body from running, so a server that did not
        // start gives one clear failure instead of many.
        ASSERT_TRUE(server.isRunning());
        client = std::make_unique<RawHttp>(server.port());
    }
    // Runs before the fixture's members are destroyed, so the server is stopped and holds no
    // handlers by the time the controller and the vault go away.
    void TearDown() override {
        AgentApiServer::instance().stop();
        AgentApiServer::instance().clearHandlers();
    }

    static AgentNoteInfo info(const char *id, const char *title) {
        AgentNoteInfo n;
        n.id = QString::fromLatin1(id);
        n.title = QString::fromLatin1(title);
        return n;
    }
    // A stored document with one paragraph per block id and the given tags.
    static Json document(const QList<const char *> &blockIds, const QStringList &tagIds) {
        Json blocks = Json::object();
        Json root = Json::array();
        for (const char *id : blockIds) {
            // The text of each block is its own id, so a block can be recognised by its content as
            // well as by its key.
            blocks[id] = Json{{"id", id}, {"type", "paragraph"}, {"content", Json{{"text", id}}}};
            root.push_back(id);
        }
        // The times 5 here and 7 in the metadata cannot be mistaken for a current time, so a test
        // can tell a kept entry from one written anew.
        Json assignments = Json::array();
        for (const QString &t : tagIds)
            assignments.push_back(Json{{"tag_id", toStd(t)}, {"kind", "static"}, {"created_at", 5}});
        return Json{{"format", "qxnote.primary"},
                    {"doc", Json{{"root", root}, {"blocks", blocks}}},
                    {"meta", Json{{"title", "Stored"}, {"created_at", 7}}},
                    {"tags", Json{{"assignments", assignments}, {"tag_ids", toJsonArray(tagIds)}}}};
    }

    // Builds the host with each hook bound to this fixture. The hooks capture a bare pointer to
    // the fixture, so the host must not be used after it is gone. Coroutine hooks take their
    // arguments by value, because a reference could dangle once the coroutine has suspended.
    test::FakeAgentApiHost host() {
        test::FakeAgentApiHost h;
        h.hook.getNotes = [this] { return vault.notes; };
        h.hook.getSettings = [this] { return vault.settings; };
        h.hook.vaultRoot = [] { return QStringLiteral("/vaults/main"); };
        h.hook.hiddenNoteIds = [this] {
            if (vault.hiddenUnreadable)
                throw IoError(QStringLiteral("hidden list unreadable"));
            return vault.hidden;
        };
        h.hook.isNoteEditing = [this](const QString &id) { return vault.editing.contains(id); };
        h.hook.isNoteOpenInChildWindow = [this](QString id) -> QCoro::Task<bool> { co_return vault.childWindow.contains(id); };
        h.hook.readPrimaryJson = [this](QString id) -> QCoro::Task<std::optional<Json>> {
            // Logged when the read begins, not when its text comes back, so the event order shows
            // who started first.
            vault.events.append(QStringLiteral("read ") + id);
            // The file is read now; its text comes back after the delay.
            std::optional<Json> read;
            if (vault.docs.contains(id))
                read = vault.docs.value(id);
            // Sleeping returns to the event loop, and other updates may run meanwhile. Since the
            // copy was taken before the sleep, a caller that is not kept waiting its turn would go
            // on with old text and overwrite a newer write.
            if (vault.readDelayMs > 0)
                co_await QCoro::sleepFor(std::chrono::milliseconds(vault.readDelayMs));
            co_return read;
        };
        h.hook.writeNoteIndexed = [this](QString id, Json d, AgentNoteChange change) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("write ") + id);
            // The whole document is replaced, so a section the controller failed to carry over
            // from its read would be missing here afterwards.
            vault.docs[id] = std::move(d);
            vault.indexChanges[id] = change;
            co_return;
        };
        h.hook.flushNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("flush ") + id);
            co_return;
        };
        h.hook.reloadNoteEditors = [this](QString id) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("reload ") + id);
            co_return;
        };
        h.hook.onNotesChanged = [this]() -> QCoro::Task<void> {
            ++vault.rescans;
            co_return;
        };
        // Counted apart from updateDerivedNote, so that a full rebuild after a create can be told
        // from the refresh of one note after an update.
        h.hook.rebuildDerived = [this]() -> QCoro::Task<void> {
            ++vault.rebuilds;
            co_return;
        };
        h.hook.updateDerivedNote = [this](QString) -> QCoro::Task<void> {
            ++vault.derivedUpdates;
            co_return;
        };
        h.hook.makeNote = [this](AgentNewNote newNote) -> QCoro::Task<AgentCreatedNote> {
            AgentCreatedNote made;
            // The id comes from the number of stored documents: with the three of SetUp the first
            // new note is "new-3". Trashing leaves the documents alone, so the count only grows
            // and ids do not repeat.
            made.id = QStringLiteral("new-%1").arg(vault.docs.size());
            made.createdMs = 123456;
            // Logs the kind as the host receives it, after mapping, so a request for "diary" shows
            // up as "create journal ...".
            vault.events.append(QStringLiteral("create ") + newNote.kind + QLatin1Char(' ') + newNote.title);
            // The store's first document: an empty paragraph and sections of its own.
            vault.docs[made.id] = Json{{"format", "qxnote.primary"},
                                       {"schema_version", 2},
                                       {"doc", Json{{"payload_kind", "blocks_v2_primary"},
                                                    {"root", Json::array({"p0"})},
                                                    {"blocks", Json{{"p0", Json{{"id", "p0"}, {"type", "paragraph"}}}}}}},
                                       {"meta", Json{{"status", "active"}, {"pinned", false}}},
                                       {"security", Json{{"rules_version", 1}}}};
            co_return made;
        };
        // This hook holds nobody back; it only marks where the locked stretch begins and ends
        // around the body. If the body throws, no unlock is logged.
        h.hook.withNoteWriteLock = [this](QString id, std::function<QCoro::Task<void>()> body) -> QCoro::Task<void> {
            vault.events.append(QStringLiteral("lock ") + id);
            co_await body();
            vault.events.append(QStringLiteral("unlock ") + id);
        };
        // Only records the id. The note stays in notes and docs, so later checks must look at
        // trashed and not for a missing document.
        h.hook.trashNote = [this](QString id) -> QCoro::Task<void> {
            vault.trashed.append(id);
            co_return;
        };
        h.hook.attachmentNames = [this](QString id) -> QCoro::Task<QStringList> { co_return vault.attachments.value(id).keys(); };
        h.hook.saveAttachment = [this](QByteArray bytes, QString id, QString name) -> QCoro::Task<QString> {
            // Inserting under a name already used would replace the earlier bytes, so an upload
            // that reused a name would show up as a smaller number of attachments.
            vault.attachments[id].insert(name, bytes);
            co_return QStringLiteral("att/") + id + QLatin1Char('/') + name + QStringLiteral(".enc");
        };
        // A new tag gets its name as its id, as the seeded ones do, so tests can compare tag ids
        // with plain names. Because this hook adds to the vault, a tag found there afterwards
        // shows that it was called.
        h.hook.ensureTag = [this](QString name) {
            if (!vault.tags.contains(name))
                vault.tags.insert(name, name);
            return vault.tags.value(name);
        };
        // A pure lookup: unlike ensureTag it leaves the vault unchanged for an unknown name.
        h.hook.findTagId = [this](QString name) -> std::optional<QString> {
            if (!vault.tags.contains(name))
                return std::nullopt;
            return vault.tags.value(name);
        };
        h.hook.tagName = [this](QString id) -> std::optional<QString> {
            // The map runs from name to id, so the reverse lookup has to walk it.
            for (auto it = vault.tags.cbegin(); it != vault.tags.cend(); ++it)
                if (it.value() == id)
                    return it.key();
            return std::nullopt;
        };
        h.hook.mirrorNoteEntry = [this](QString id, AgentNoteChange) { vault.mirrored.append(id); };
        h.hook.removeNoteEntry = [this](QString id) { vault.removed.append(id); };
        return h;
    }

    // Sends one request over a connection of its own, so a connection closed after one reply
    // cannot affect the next. A missing reply is recorded as a failure and a default RawReply is
    // returned; a fatal assertion is not possible in a function that returns a value.
    RawReply send(const QByteArray &method, const QByteArray &path, const QByteArray &body = {}) {
        RawHttp fresh(AgentApiServer::instance().port());
        auto reply = fresh.exchange(request(method, path, body), 20'000);
        EXPECT_TRUE(reply.has_value());
        return reply.value_or(RawReply{});
    }
    // Reads through operator[], which adds a null document for an unknown id and then gives an
    // empty list. Use it only for ids that exist, because new note ids depend on the number of
    // documents.
    QStringList rootOf(const char *id) { return strings(vault.docs[QString::fromLatin1(id)]["doc"]["root"]); }

    // Declared first and so destroyed last: the controller's host has hooks that point into it.
    WriteVault vault;
    std::unique_ptr<AgentApiController> controller;
    std::unique_ptr<RawHttp> client;
};

// ---------------------------------------------------------------- create

TEST_F(AgentApiWriteTest, CreateStoresEveryMemberInOneDocumentAndRescans) {
    // Every member is acceptable except line_height, which is text where a number belongs. The
    // markup, the blanks around a tag and the empty tag are there to be cleaned: the three tags
    // given become "work" and "new".
    const QByteArray body = R"({"title":"<b>Plan</b> A","content":"# Head\n\nSome [[First]] text","tags":["work"," <i>new</i> ",""],
        "kind":"diary","pinned":true,"subtitle":"<em>sub</em>","dropCap":true,"coverImageId":"cover.png",
        "dueDate":"2027-01-02","taskStatus":"pending","taskPriority":"high","paperStyle":"dotted",
        "style":{"font_size":200,"line_height":"x-not-number-is-dropped-below"}})";
    // A style value of the wrong type refuses the whole create before a note is made.
    const RawReply refused = send("POST", "/api/v1/notes", body);
    EXPECT_EQ(refused.status, 500);
    EXPECT_TRUE(vault.events.isEmpty()) << vault.events.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(vault.tags.contains(QStringLiteral("new"))) << "a refused create makes no tag";

    QByteArray good = body;
    // Taking out just the wrong member leaves the rest of the body the same, so the 201 below
    // shows that nothing else caused the refusal.
    good.replace(R"(,"line_height":"x-not-number-is-dropped-below")", "");
    const RawReply reply = send("POST", "/api/v1/notes", good);
    ASSERT_EQ(reply.status, 201) << reply.body.toStdString();
    const Json answer = bodyOf(reply);
    const QString id = jsonString(answer, "id");
    EXPECT_EQ(jsonString(answer, "title"), QStringLiteral("Plan A"));
    EXPECT_EQ(jsonString(answer, "kind"), QStringLiteral("diary")) << "the kind as given";
    EXPECT_EQ(answer["createdMs"], 123456);
    // The empty tag name is dropped, markup and outer blanks are removed, and the order given is
    // kept.
    EXPECT_EQ(answer["tags"], Json::parse(R"([{"id":"work","name":"work"},{"id":"new","name":"new"}])"));
    EXPECT_FALSE(answer.contains("warnings"));
    // The host makes the note first, then its document is read once and written once with all
    // members merged in. No lock, flush or reload takes place for a note that has just been made.
    // The kind logged is the mapped one, while the answer above repeats "diary".
    EXPECT_EQ(vault.events, (QStringList{QStringLiteral("create journal Plan A"), QStringLiteral("read ") + id,
                                         QStringLiteral("write ") + id}));
    const Json &stored = vault.docs[id];
    const Json &meta = stored["meta"];
    EXPECT_EQ(stored["security"]["rules_version"], 1) << "the store's own sections stay";
    EXPECT_EQ(stored["doc"]["payload_kind"], "blocks_v2_primary");
    EXPECT_EQ(meta["status"], "active");
    EXPECT_FALSE(stored["doc"]["blocks"].contains("p0")) << "the content replaces the empty paragraph";
    EXPECT_EQ(meta["kind"], "journal");
    EXPECT_EQ(meta["pinned"], true);
    EXPECT_EQ(meta["subtitle"], "sub");
    EXPECT_EQ(meta["drop_cap_enabled"], true);
    EXPECT_EQ(meta["cover_image_id"], "cover.png");
    // A date without a time means the start of that day in the local time zone, so the expected
    // value is computed the same way and not written as a fixed number.
    EXPECT_EQ(meta["dueDateMs"], QDate(2027, 1, 2).startOfDay().toMSecsSinceEpoch());
    EXPECT_EQ(meta["taskStatus"], "pending");
    // The 200 sent is brought down to the upper limit of 72 instead of being refused; only a value
    // of the wrong type is an error.
    EXPECT_EQ(meta["style_override"]["font_size"], 72.0) << "clamped";
    EXPECT_EQ(meta["style_override"]["paper_style"], "dotted");
    EXPECT_EQ(strings(stored["tags"]["tag_ids"]), (QStringList{"work", "new"}));
    // The heading and the paragraph after the blank line become one block each, so the second root
    // entry is the one with "Some [[First]] text".
    ASSERT_EQ(stored["doc"]["root"].size(), 2u);
    const std::string second = stored["doc"]["root"][1].get<std::string>();
    EXPECT_NE(dumpJson(stored["doc"]["blocks"][second]).indexOf("Some"), -1);
    EXPECT_EQ(vault.indexChanges[id].title, QStringLiteral("Plan A"));
    EXPECT_EQ(vault.indexChanges[id].pinned, true);
    // Both counters cover the refused request as well, so 1 means that the refusal caused neither
    // a rescan nor a rebuild.
    EXPECT_EQ(vault.rescans, 1);
    EXPECT_EQ(vault.rebuilds, 1);
    ASSERT_FALSE(controller->auditLog().isEmpty());
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("create"));
}

TEST_F(AgentApiWriteTest, CreateMapsKindsAndDatesAnEmptyTitle) {
    struct KindCase {
        const char *given;
        const char *stored;
    };
    // "diary" is stored as "journal", and names outside the known set fall back to "note". The
    // match is case-sensitive, which is why "Task" becomes "note" while "task" stays.
    const std::vector<KindCase> cases = {{"diary", "journal"}, {"journal", "journal"}, {"idea", "note"},
                                         {"other", "note"},    {"Task", "note"},       {"task", "task"},
                                         {"meeting", "meeting"}, {"reference", "reference"}, {"project", "project"}};
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.given);
        const RawReply reply = send("POST", "/api/v1/notes", QByteArray(R"({"kind":")") + c.given + R"("})");
        ASSERT_EQ(reply.status, 201);
        const QString id = jsonString(bodyOf(reply), "id");
        EXPECT_EQ(vault.docs[id]["meta"]["kind"], c.stored);
        EXPECT_EQ(strings(vault.docs[id]["doc"]["root"]), (QStringList{"p0"})) << "no content keeps the empty paragraph";
    }
    // Once the markup and blanks are removed nothing is left of this title, so one with the
    // current date is made up. No kind is given either, and the answer then says "journal".
    const RawReply untitled = send("POST", "/api/v1/notes", R"({"title":"  <br>  "})");
    ASSERT_EQ(untitled.status, 201);
    const QString title = jsonString(bodyOf(untitled), "title");
    EXPECT_TRUE(title.contains(QString::number(QDate::currentDate().year()))) << title.toStdString();
    EXPECT_EQ(jsonString(bodyOf(untitled), "kind"), QStringLiteral("journal"));
    // The running server sees this at once, because the settings are asked for again through the
    // hook.
    vault.settings.aiAgentApiAllowCreate = false;
    const RawReply denied = send("POST", "/api/v1/notes", "{}");
    EXPECT_EQ(denied.status, 403);
    EXPECT_EQ(jsonString(bodyOf(denied), "error"), QStringLiteral("Create permission denied"));
}

// ---------------------------------------------------------------- update: refusals change nothing

struct RefusedUpdate {
    const char *name;
    const char *body;
    int status;
    const char *error; // null: any text
};

// Many rows pair a change that would be valid alone with one that is not, such as an append with a
// bad lineHeight. If members were applied as they are read, the valid half would leave a trace;
// the test therefore requires that the whole body is checked before the first effect. Broken rules
// with a text of their own answer 400, wrong types answer 500.
TEST_F(AgentApiWriteTest, RefusedUpdateChangesNothingAtAll) {
    const std::vector<RefusedUpdate> cases = {
        {"two content modes", R"({"content":"x","append":"y"})", 400, "content, append, prepend are mutually exclusive"},
        {"null counts as present", R"({"prepend":null,"append":"y"})", 400,
         "content, append, prepend are mutually exclusive"},
        {"tags with addTags", R"({"tags":[],"addTags":["a"]})", 400, "tags and addTags/removeTags are mutually exclusive"},
        {"createdAt a number", R"({"title":"T","createdAt":20260715})", 400,
         "createdAt must be an ISO-8601 date (e.g. 2026-07-15)"},
        {"createdAt not a date", R"({"tags":["fresh"],"createdAt":"soon"})", 400,
         "createdAt must be an ISO-8601 date (e.g. 2026-07-15)"},
        {"a late member of the wrong type", R"({"append":"more","tags":["fresh"],"lineHeight":"tall"})", 500, nullptr},
        {"a bad style value", R"({"append":"more","style":{"font_size":"big"}})", 500, nullptr},
        {"a reminder of the wrong type", R"({"append":"more","addTags":["fresh"],"reminder":"tomorrow"})", 500, nullptr},
        {"a reminder time that is no text", R"({"append":"more","reminder":{"at":5}})", 500, nullptr},
        {"a tag that is no string", R"({"title":"T","addTags":["fresh",3]})", 500, nullptr},
        {"pinned as text", R"({"append":"more","pinned":"yes"})", 500, nullptr},
    };
    // A copy, taken before the first row, so each row is compared with the untouched document.
    const Json before = vault.docs[QStringLiteral("n1")];
    for (const RefusedUpdate &c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per row so that events from one failing row are not blamed on the next.
        vault.events.clear();
        const RawReply reply = send("PATCH", "/api/v1/notes/n1", c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.toStdString();
        if (c.error) {
            EXPECT_EQ(jsonString(bodyOf(reply), "error"), QString::fromLatin1(c.error));
        } else {
            EXPECT_FALSE(jsonString(bodyOf(reply), "error").isEmpty());
        }
        // Not even a flush, lock or read may be logged, so the refusal has to come before the note
        // is touched.
        EXPECT_TRUE(vault.events.isEmpty()) << vault.events.join(QLatin1Char(',')).toStdString();
        EXPECT_EQ(vault.docs[QStringLiteral("n1")], before);
        // Several rows name the unknown tag "fresh" next to the faulty member; it would exist here
        // if tags were made before the check was complete.
        EXPECT_FALSE(vault.tags.contains(QStringLiteral("fresh")));
        EXPECT_EQ(vault.derivedUpdates, 0);
    }
}

TEST_F(AgentApiWriteTest, IdsOfTheWrongShapeOrHiddenNotesReachNoFile) {
    struct IdCase {
        const char *id;
        const char *error;
    };
    // Covers path separators, a parent directory, an empty id, a file extension and a well-formed
    // id that is hidden. All get the same answer, so a hidden note cannot be told from one that
    // does not exist.
    for (const IdCase &c : std::vector<IdCase>{{"../mk", "Not found"}, {"a/b", "Not found"}, {"", "Not found"},
                                               {"secret", "Not found"}, {"n1.json", "Not found"}}) {
        SCOPED_TRACE(c.id);
        // Calls the controller directly, because "a/b" or an empty id would not arrive as one path
        // segment in a request line.
        Json update = test::wait(controller->updateNoteCore(QString::fromLatin1(c.id), Json{{"append", "x"}}));
        EXPECT_EQ(update["status"], 404);
        EXPECT_EQ(jsonString(update, "error"), QString::fromLatin1(c.error));
        // With deleting allowed, the 404 below is due to the id and not hidden behind the 403 for
        // a missing permission.
        vault.settings.aiAgentApiAllowDelete = true;
        AgentApiParams params;
        params.insert(QStringLiteral("id"), QString::fromLatin1(c.id));
        Json del = test::wait(controller->handleDeleteNote(nullptr, params));
        EXPECT_EQ(del["status"], 404);
        // "AAAA" is valid base64, so the id is the only thing wrong with this upload. Its refusal
        // reads "Note not found", unlike the "Not found" of the update.
        Json upload = test::wait(controller->uploadResourceImpl(QString::fromLatin1(c.id), Json{{"data", "AAAA"}}));
        EXPECT_EQ(upload["status"], 404);
        EXPECT_EQ(jsonString(upload, "error"), QStringLiteral("Note not found"));
    }
    EXPECT_TRUE(vault.events.isEmpty()) << vault.events.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(vault.trashed.isEmpty());
    EXPECT_TRUE(vault.attachments.isEmpty());
}

// If the hidden list cannot be read, the controller cannot know whether a note is hidden. Treating
// the failure as an empty list would open the hidden note used here to all three routes, so each
// must answer 503 and touch nothing.
TEST_F(AgentApiWriteTest, WritesFailClosedWhenHiddenNotesCannotBeRead) {
    vault.hiddenUnreadable = true;
    // Turned on so that the DELETE row gets past its permission check and reaches the hidden list.
    vault.settings.aiAgentApiAllowDelete = true;
    for (const auto &[method, path, body] : std::vector<std::tuple<QByteArray, QByteArray, QByteArray>>{
             {"PATCH", "/api/v1/notes/secret", R"({"append":"x"})"},
             {"DELETE", "/api/v1/notes/secret", ""},
             {"POST", "/api/v1/notes/secret/resources", R"({"data":"aGk="})"}}) {
        SCOPED_TRACE(method.toStdString());
        const RawReply reply = send(method, path, body);
        EXPECT_EQ(reply.status, 503);
    }
    EXPECT_TRUE(vault.events.isEmpty());
    EXPECT_TRUE(vault.trashed.isEmpty());
    EXPECT_TRUE(vault.attachments.isEmpty());
}

// ---------------------------------------------------------------- update: what is written

TEST_F(AgentApiWriteTest, AppendToAnOpenNoteFlushesWritesOnceAndReloads) {
    // An open note may still be appended to; only replacing its content is refused, as the second
    // part shows.
    vault.editing.insert(QStringLiteral("n1"));
    const RawReply reply = send("PATCH", "/api/v1/notes/n1", R"({"append":"tail text","title":"New <b>title</b>","addTags":["work","home"]})");
    ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
    // The fields come in an order of the controller's own, not that of the request, and addTags is
    // reported as "tags".
    EXPECT_EQ(strings(bodyOf(reply)["updatedFields"]), (QStringList{"append", "tags", "title"}));
    EXPECT_EQ(bodyOf(reply)["ok"], true);
    // The flush comes first so that unsaved editor text is in the store before the read. Read and
    // write lie inside one lock, and the reload follows once the lock is released. Three changes
    // in one request share a single write.
    EXPECT_EQ(vault.events, (QStringList{"flush n1", "lock n1", "read n1", "write n1", "unlock n1", "reload n1"}));
    const QStringList root = rootOf("n1");
    ASSERT_EQ(root.size(), 3);
    EXPECT_EQ(root.mid(0, 2), (QStringList{"b1", "b2"}));
    EXPECT_NE(dumpJson(vault.docs[QStringLiteral("n1")]["doc"]["blocks"][toStd(root[2])]).indexOf("tail text"), -1);
    EXPECT_EQ(vault.docs[QStringLiteral("n1")]["meta"]["title"], "New title");
    // "work" was already assigned and is not added a second time; "home" goes after it.
    EXPECT_EQ(strings(vault.docs[QStringLiteral("n1")]["tags"]["tag_ids"]), (QStringList{"work", "home"}));
    EXPECT_EQ(vault.docs[QStringLiteral("n1")]["tags"]["assignments"][0]["created_at"], 5) << "kept from the earlier entry";
    EXPECT_EQ(vault.mirrored, (QStringList{"n1"}));
    EXPECT_EQ(vault.derivedUpdates, 1);

    // Replacing the content of a note open for editing is refused, with nothing read or written.
    vault.events.clear();
    const RawReply busy = send("PATCH", "/api/v1/notes/n1", R"({"content":"all new"})");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(bodyOf(busy), Json::parse(R"({"error":"note_is_editing","noteId":"n1"})"));
    EXPECT_TRUE(vault.events.isEmpty());

    vault.editing.clear();
    const RawReply prepend = send("PATCH", "/api/v1/notes/n1", R"({"prepend":"head text"})");
    ASSERT_EQ(prepend.status, 200);
    // The new block goes in front, and the three earlier ones keep their ids and order behind it.
    EXPECT_EQ(rootOf("n1").mid(1), root);
    // A null content counts as given and empties the note, unlike a request that leaves the member
    // out.
    const RawReply emptied = send("PATCH", "/api/v1/notes/n1", R"({"content":null})");
    ASSERT_EQ(emptied.status, 200);
    EXPECT_EQ(strings(bodyOf(emptied)["updatedFields"]), (QStringList{"content"}));
    EXPECT_TRUE(rootOf("n1").isEmpty());
    EXPECT_TRUE(vault.docs[QStringLiteral("n1")]["doc"]["blocks"].empty());
}

TEST_F(AgentApiWriteTest, TagEditsLookUpNamesToRemoveWithoutMakingThem) {
    // Nothing really changes here: the tag to remove is unknown and the one to add is already
    // assigned. The answer still lists "tags", because the request dealt with them.
    const RawReply reply = send("PATCH", "/api/v1/notes/n1", R"({"removeTags":["nobody-has-this"],"addTags":["work"]})");
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(strings(bodyOf(reply)["updatedFields"]), (QStringList{"tags"}));
    EXPECT_FALSE(vault.tags.contains(QStringLiteral("nobody-has-this"))) << "removing never creates a tag";
    EXPECT_EQ(strings(vault.docs[QStringLiteral("n1")]["tags"]["tag_ids"]), (QStringList{"work"}));
    const RawReply removed = send("PATCH", "/api/v1/notes/n1", R"({"removeTags":["work"]})");
    ASSERT_EQ(removed.status, 200);
    EXPECT_TRUE(strings(vault.docs[QStringLiteral("n1")]["tags"]["tag_ids"]).isEmpty());
    // "tags" replaces the whole list. The blank name is dropped, but the name given twice stays
    // twice, both in the document and in the index change.
    const RawReply replaced = send("PATCH", "/api/v1/notes/n1", R"({"tags":["home","home"," "]})");
    ASSERT_EQ(replaced.status, 200);
    EXPECT_EQ(strings(vault.docs[QStringLiteral("n1")]["tags"]["tag_ids"]), (QStringList{"home", "home"}));
    EXPECT_EQ(vault.indexChanges[QStringLiteral("n1")].tagIds, (QStringList{"home", "home"}));
}

// The rows run in order against one note and build on each other: "shorthand merges over it"
// expects the font_size of 72 left by the row before it. Moving or removing a row can therefore
// change what a later one must find.
TEST_F(AgentApiWriteTest, MetadataMembersAreClampedMergedAndListed) {
    struct MetaCase {
        const char *name;
        const char *body;
        QStringList fields;
        const char *key;   // meta member checked afterwards, or null
        // A null Json also matches a member that is not there, so the row that clears the due date
        // passes whether null is stored or the key is gone.
        Json expected;
    };
    // The bounds are the first millisecond of 1970 and the last one of 2099, both in local time.
    // 1950-01-01 is raised to the lower one, and 2150-06-01 is lowered to the upper one.
    const qint64 low = QDate(1970, 1, 1).startOfDay().toMSecsSinceEpoch();
    const qint64 high = QDate(2100, 1, 1).startOfDay().toMSecsSinceEpoch() - 1;
    // An update stores the kind as given, so "diary" stays "diary" here, whereas a create turns it
    // into "journal". The reminder row lists its field twice, once for the null and once for the
    // clearing, and yet writes no document.
    const std::vector<MetaCase> cases = {
        {"created before 1970", R"({"createdAt":"1950-01-01"})", {"createdAt"}, "created_at", Json(low)},
        {"created after 2099", R"({"createdAt":"2150-06-01T10:00:00"})", {"createdAt"}, "created_at", Json(high)},
        {"empty due date clears", R"({"dueDate":""})", {"dueDate"}, "dueDateMs", Json()},
        {"due date", R"({"dueDate":"2027-05-06"})", {"dueDate"}, "dueDateMs",
         Json(QDate(2027, 5, 6).startOfDay().toMSecsSinceEpoch())},
        {"kind as given", R"({"kind":"diary","pinned":false})", {"kind", "pinned"}, "kind", Json("diary")},
        {"style clamped", R"({"style":{"font_size":200}})", {"styleOverride"}, "style_override", Json{{"font_size", 72.0}}},
        {"shorthand merges over it", R"({"fontFamily":"Serif"})", {"styleOverride"}, "style_override",
         Json{{"font_size", 72.0}, {"font_family", "Serif"}}},
        {"an empty style changes nothing", R"({"style":{}})", {}, nullptr, Json()},
        {"an empty append changes nothing", R"({"append":""})", {}, nullptr, Json()},
        {"reminder null and clear", R"({"reminder":null,"clearReminder":true})", {"reminder", "reminder"}, nullptr, Json()},
    };
    for (const MetaCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The write count below is per row, so events of earlier rows must be gone.
        vault.events.clear();
        const RawReply reply = send("PATCH", "/api/v1/notes/n2", c.body);
        ASSERT_EQ(reply.status, 200) << reply.body.toStdString();
        EXPECT_EQ(strings(bodyOf(reply)["updatedFields"]), c.fields);
        if (c.key) {
            EXPECT_EQ(vault.docs[QStringLiteral("n2")]["meta"][c.key], c.expected);
            // A metadata change costs exactly one write, however many members the row sets.
            EXPECT_EQ(vault.events.count(QStringLiteral("write n2")), 1);
        } else {
            EXPECT_FALSE(vault.events.contains(QStringLiteral("write n2"))) << "nothing to write";
        }
    }
    EXPECT_EQ(vault.derivedUpdates, 0) << "metadata refreshes no derived entries";
    // On a note without a stored document a creation time cannot be applied.
    vault.notes.append(info("bare", "Bare"));
    // This note is listed but has no document, so it passes the id check and fails only when the
    // creation time should be stored.
    const RawReply bare = send("PATCH", "/api/v1/notes/bare", R"({"createdAt":"2020-01-01"})");
    EXPECT_EQ(bare.status, 409);
    EXPECT_EQ(jsonString(bodyOf(bare), "error"), QStringLiteral("createdAt not applied: note has no primary JSON"));
    // The same missing document makes an append fail with 500 and a different text, since there is
    // no block list to extend.
    const RawReply bareAppend = send("PATCH", "/api/v1/notes/bare", R"({"append":"x"})");
    EXPECT_EQ(bareAppend.status, 500);
    EXPECT_EQ(jsonString(bodyOf(bareAppend), "error"), QStringLiteral("Note not found: bare"));
}

TEST_F(AgentApiWriteTest, ConcurrentAppendsToOneNoteKeepBoth) {
    // Each read takes a while, so the two updates overlap; the note's lock keeps the second
    // from reading before the first has written.
    vault.readDelayMs = 50;
    // A QCoro task starts running when it is called, so both updates are already under way before
    // the first wait. Waiting for the first before starting the second would leave nothing to
    // test.
    auto first = controller->updateNoteCore(QStringLiteral("n2"), Json{{"append", "from one"}});
    auto second = controller->updateNoteCore(QStringLiteral("n2"), Json{{"append", "from two"}});
    Json a = test::wait(std::move(first));
    Json b = test::wait(std::move(second));
    EXPECT_EQ(strings(a["updatedFields"]), (QStringList{"append"}));
    EXPECT_EQ(strings(b["updatedFields"]), (QStringList{"append"}));
    const QString text = QString::fromUtf8(dumpJson(vault.docs[QStringLiteral("n2")]["doc"]));
    EXPECT_TRUE(text.contains(QStringLiteral("from one"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("from two"))) << text.toStdString();
    // One block from SetUp and one from each append make three. If both updates had read the same
    // starting text, the later write would have dropped the other's block and left two.
    EXPECT_EQ(rootOf("n2").size(), 3);
}

// ---------------------------------------------------------------- delete

TEST_F(AgentApiWriteTest, DeleteIsRefusedByDefaultThenTrashesIdleNotesOnly) {
    const RawReply refused = send("DELETE", "/api/v1/notes/n1");
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(jsonString(bodyOf(refused), "error"), QStringLiteral("Delete permission denied"));
    EXPECT_TRUE(vault.trashed.isEmpty());

    vault.settings.aiAgentApiAllowDelete = true;
    // Being open in a child window blocks a delete just as the main editor would; the two states
    // come from separate hooks.
    vault.childWindow.insert(QStringLiteral("n2"));
    const RawReply busy = send("DELETE", "/api/v1/notes/n2");
    EXPECT_EQ(busy.status, 409);
    EXPECT_EQ(bodyOf(busy), Json::parse(R"({"error":"note_is_editing","noteId":"n2"})"));
    // Deleting is allowed by now, so this 404 comes from the note being hidden, with no hint that
    // it exists.
    const RawReply hidden = send("DELETE", "/api/v1/notes/secret");
    EXPECT_EQ(hidden.status, 404);
    EXPECT_TRUE(vault.trashed.isEmpty());

    const RawReply done = send("DELETE", "/api/v1/notes/n1");
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(bodyOf(done), Json::parse(R"({"ok":true,"trashed":true})"));
    // The note goes to the trash once and its index entry is removed once; the two refused notes
    // appear in neither list.
    EXPECT_EQ(vault.trashed, (QStringList{"n1"}));
    EXPECT_EQ(vault.removed, (QStringList{"n1"}));
    EXPECT_EQ(controller->auditLog().last().action, QStringLiteral("delete"));
}

// ---------------------------------------------------------------- resources

TEST_F(AgentApiWriteTest, UploadNamesCapsAndNeverReplaces) {
    struct UploadCase {
        const char *name;
        Json body;
        int status;
        const char *error;   // for refusals
        const char *pattern; // stored name, as a regular expression, for successes
    };
    // The rows share one note, and the order matters for the names: "a/b\c.md" is stored as
    // a_b_c.markdown, so the next upload that cleans to that name becomes a_b_c-2.markdown and the
    // one after it a_b_c-3.markdown. Without a filename the stored name is 36 characters of hex
    // digits and dashes, with an extension chosen from the mime type, or .bin if the type is not
    // recognised.
    const std::vector<UploadCase> cases = {
        {"no data", Json{{"filename", "a.txt"}}, 400, "data (base64) is required", nullptr},
        {"empty data", Json{{"data", ""}}, 400, "data (base64) is required", nullptr},
        {"data not text", Json{{"data", 5}}, 400, "data (base64) is required", nullptr},
        {"not base64", Json{{"data", "@@@@"}}, 400, "Invalid base64 data", nullptr},
        {"separators", Json{{"data", "aGk="}, {"filename", "a/b\\c.md"}}, 201, nullptr, "^a_b_c\\.markdown$"},
        {"upper-case md", Json{{"data", "aGk="}, {"filename", "notes.MD"}}, 201, nullptr, "^notes\\.markdown$"},
        {"jpeg by type", Json{{"data", "aGk="}, {"mime", "image/jpeg"}}, 201, nullptr, "^[0-9a-f-]{36}\\.jpg$"},
        {"type compared exactly", Json{{"data", "aGk="}, {"mime", "IMAGE/PNG"}}, 201, nullptr, "^[0-9a-f-]{36}\\.bin$"},
        {"markdown by type", Json{{"data", "aGk="}, {"mime", "text/markdown"}}, 201, nullptr, "^[0-9a-f-]{36}\\.markdown$"},
        {"same name again", Json{{"data", "aGk="}, {"filename", "a_b_c.markdown"}}, 201, nullptr, "^a_b_c-2\\.markdown$"},
        {"and once more", Json{{"data", "aGk="}, {"filename", "a/b/c.markdown"}}, 201, nullptr, "^a_b_c-3\\.markdown$"},
        {"empty name as none", Json{{"data", "aGk="}, {"filename", ""}}, 201, nullptr, "^[0-9a-f-]{36}\\.bin$"},
        {"blanks and brackets", Json{{"data", "aGk="}, {"filename", "my file (1).txt"}}, 201, nullptr, "^my file \\(1\\)\\.txt$"},
        {"dot-dot", Json{{"data", "aGk="}, {"filename", ".."}}, 400, "Invalid filename", nullptr},
        {"control character", Json{{"data", "aGk="}, {"filename", "a\nb"}}, 400, "Invalid filename", nullptr},
    };
    for (const UploadCase &c : cases) {
        SCOPED_TRACE(c.name);
        const RawReply reply = send("POST", "/api/v1/notes/n1/resources", QByteArray::fromStdString(c.body.dump()));
        ASSERT_EQ(reply.status, c.status) << reply.body.toStdString();
        const Json answer = bodyOf(reply);
        if (c.error) {
            EXPECT_EQ(jsonString(answer, "error"), QString::fromLatin1(c.error));
            // A refused upload has no stored name, so the checks below do not apply to it.
            continue;
        }
        const QString stored = jsonString(answer, "resourceId");
        EXPECT_TRUE(QRegularExpression(QString::fromLatin1(c.pattern)).match(stored).hasMatch()) << stored.toStdString();
        // "aGk=" is base64 for the two bytes "hi"; what is stored and counted is the decoded data.
        EXPECT_EQ(vault.attachments[QStringLiteral("n1")].value(stored), QByteArray("hi"));
        QString component = QString::fromUtf8(QUrl::toPercentEncoding(stored));
        component.replace(QStringLiteral("%28"), QStringLiteral("(")).replace(QStringLiteral("%29"), QStringLiteral(")"));
        EXPECT_EQ(jsonString(answer, "url"), QStringLiteral("att://") + component);
        EXPECT_EQ(answer["sizeBytes"], 2);
        EXPECT_EQ(jsonString(answer, "savedPath"), QStringLiteral("att/n1/") + stored + QStringLiteral(".enc"));
    }
    // Nine rows expect 201, and each must have left an attachment of its own. A replaced one would
    // make the number smaller.
    EXPECT_EQ(vault.attachments[QStringLiteral("n1")].size(), 9) << "no upload replaced another";
    EXPECT_TRUE(vault.attachments[QStringLiteral("n1")].contains(QStringLiteral("my file (1).txt")));
    // The audit log counts decoded bytes, 2 for "hi", and not the four characters of the base64
    // text.
    EXPECT_EQ(controller->auditLog().last().contentLength, 2);
}

// The limit applies to the decoded data. For 10 MiB, which is 10,485,760 bytes, and for one byte
// more, the base64 text has the same 13,981,016 characters and differs only in its padding. A
// check on the length of the text alone could not separate the two.
TEST_F(AgentApiWriteTest, UploadTakesTenMebibytesAndNotOneByteMore) {
    const QByteArray exact(int(AgentApiController::maxResourceBytes), 'z');
    Json ok = test::wait(controller->uploadResourceImpl(
        QStringLiteral("n2"), Json{{"data", exact.toBase64().toStdString()}, {"filename", "big.bin"}}));
    EXPECT_EQ(ok["status"], 201);
    EXPECT_EQ(ok["sizeBytes"], AgentApiController::maxResourceBytes);
    const QByteArray over = exact + "z";
    // The oversized body travels over HTTP, so the 413 also shows that a body of this size gets as
    // far as the route's own check.
    const RawReply tooBig = send("POST", "/api/v1/notes/n2/resources",
                                 QByteArray::fromStdString(Json{{"data", over.toBase64().toStdString()}}.dump()));
    EXPECT_EQ(tooBig.status, 413);
    EXPECT_EQ(jsonString(bodyOf(tooBig), "error"), QStringLiteral("Resource too large (max 10MB)"));
    // Only the upload of exactly the limit was stored.
    EXPECT_EQ(vault.attachments[QStringLiteral("n2")].size(), 1);
}

} // namespace write_routes_test
} // namespace zd

namespace zd {
namespace write_routes_test {

// ---------------------------------------------------------------- the protocol's tools

TEST_F(AgentApiWriteTest, ToolsNamingANoteByIdWriteThroughTheSameRoad) {
    // A binding is the callable behind a tool's name, or nullopt if the controller has none. All
    // three are checked before they are dereferenced.
    const std::optional<McpToolImpl> update = controller->mcpToolBinding(QStringLiteral("update_note"));
    const std::optional<McpToolImpl> upload = controller->mcpToolBinding(QStringLiteral("upload_resource"));
    const std::optional<McpToolImpl> remove = controller->mcpToolBinding(QStringLiteral("delete_note"));
    ASSERT_TRUE(update && upload && remove);

    // An open editor is saved before and reloaded after, though the tool names the note "id".
    vault.editing.insert(QStringLiteral("n2"));
    // The whole answer is compared, so a successful update by tool carries no "status" member,
    // whereas the refusals below do.
    Json updated = test::wait((*update)(Json{{"id", "n2"}, {"append", "by tool"}}));
    EXPECT_EQ(updated, Json::parse(R"({"ok":true,"updatedFields":["append"]})"));
    EXPECT_EQ(vault.events, (QStringList{"flush n2", "lock n2", "read n2", "write n2", "unlock n2", "reload n2"}));
    // The editor is still open from above, so replacing the content is refused here as it is over
    // HTTP.
    Json busy = test::wait((*update)(Json{{"id", "n2"}, {"content", "x"}}));
    EXPECT_EQ(busy["status"], 409);
    Json stray = test::wait((*update)(Json{{"id", "../n2"}, {"append", "x"}}));
    EXPECT_EQ(stray["status"], 404);

    // This tool takes the note under "noteId", while update and delete take it under "id".
    Json stored = test::wait((*upload)(Json{{"noteId", "n2"}, {"data", "aGk="}, {"filename", "x.txt"}}));
    EXPECT_EQ(stored["status"], 201);
    EXPECT_EQ(vault.attachments[QStringLiteral("n2")].value(QStringLiteral("x.txt")), QByteArray("hi"));

    Json refused = test::wait((*remove)(Json{{"id", "n1"}}));
    EXPECT_EQ(refused["status"], 403) << "deleting stays off until the user allows it";
    vault.settings.aiAgentApiAllowDelete = true;
    // The encoded slash is not decoded into a path; the id is judged as it stands and refused.
    // Deleting is already allowed, so the 404 is about the id.
    Json strayDelete = test::wait((*remove)(Json{{"id", "..%2Fn1"}}));
    EXPECT_EQ(strayDelete["status"], 404);
    Json trashed = test::wait((*remove)(Json{{"id", "n1"}}));
    EXPECT_EQ(trashed, Json::parse(R"({"ok":true,"trashed":true})"));
    EXPECT_EQ(vault.trashed, (QStringList{"n1"}));

    // Switched off last, because the updates above need the permission.
    vault.settings.aiAgentApiAllowModify = false;
    Json denied = test::wait((*update)(Json{{"id", "n2"}, {"append", "x"}}));
    EXPECT_EQ(jsonString(denied, "error"), QStringLiteral("Modify permission denied"));
}

TEST_F(AgentApiWriteTest, BatchCreationReportsEachNoteInOrder) {
    // The second note has text where pinned needs a boolean. Its failure must neither stop the
    // batch nor undo the first note, and its result must stay in second place so that a caller can
    // match results to inputs.
    Json out = test::wait(controller->createNotesFromFields(
        Json::parse(R"([{"title":"One","tags":["work"]},{"title":"Two","pinned":"yes"},{"title":"Three"}])")));
    ASSERT_EQ(out["results"].size(), 3u);
    EXPECT_EQ(out["results"][0]["status"], 201);
    EXPECT_EQ(out["results"][0]["title"], "One");
    EXPECT_EQ(out["results"][1]["status"], 500);
    EXPECT_EQ(out["results"][2]["status"], 201);
    // Counts the notes with status 201; the refused one still has an entry among the three
    // results.
    EXPECT_EQ(out["successCount"], 2);
    EXPECT_EQ(vault.events.filter(QStringLiteral("create ")).size(), 2) << "the refused note was never made";
}

} // namespace write_routes_test
} // namespace zd
