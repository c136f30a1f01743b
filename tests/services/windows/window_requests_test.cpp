/*
 * Checks how the main window answers requests that child windows send by method name with a map of
 * arguments. The handlers are built from two sets of hooks, one for the vault and one for the home
 * page, which a fake fills with lambdas over its own memory. A test sets the fake's fields, sends
 * requests through a helper that turns exceptions into text, and compares the reply, the error and
 * the log. The log keeps the order of the hooks' effects, so it also shows which steps a failure
 * skipped.
 */
#include "services/windows/window_requests.h"

#include "services/windows/window_ipc.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

using namespace zd;

namespace {

// A vault and home page that answer from memory and record what they were asked.
struct FakeMain {
    // Looked up on every request, so a test can change it after the handlers are built.
    bool open = true;
    // Structured documents by note id; the map after it holds legacy texts, and a note may be in
    // either, both or neither.
    QHash<QString, Json> documents;
    QHash<QString, QString> plain;
    QHash<QString, QString> cachedPasswords;
    QString readFailure; // raised by reads of documents
    QString writeFailure;
    QStringList log;
    // One entry for each document write that succeeded, in order.
    QList<WindowIndexStamp> stamps;

    // The hooks capture this object and read its fields when called, so it must outlive the
    // handlers, and changes made later take effect.
    WindowRequestHandlers handlers() {
        WindowRequestStore store;
        store.isOpen = [this] { return open; };
        store.cachedNpPassword = [this](const QString &id) -> std::optional<QString> {
            if (cachedPasswords.contains(id))
                return cachedPasswords.value(id);
            return std::nullopt;
        };
        // Parameters are taken by value because a coroutine keeps its own copies of them; a
        // reference could dangle once the caller's arguments are gone.
        store.readPrimaryJson = [this](QString id, std::optional<QString> pw) -> QCoro::Task<std::optional<SharedJson>> {
            // The password used is part of the log line, with "-" when there is none, so tests can
            // see which one the handler chose.
            log << "read " + id + " " + pw.value_or("-");
            // Comes before the lookup, so a set failure wins even for a note that has no document.
            if (!readFailure.isEmpty())
                throw StateError(readFailure);
            if (!documents.contains(id))
                co_return std::nullopt;
            co_return SharedJson(documents.value(id));
        };
        // A missing legacy text is an error here, whereas a missing document is an empty result;
        // decrypting a note with neither ends in this message.
        store.readPlain = [this](QString id, std::optional<QString>) -> QCoro::Task<QString> {
            if (!plain.contains(id))
                throw StateError("no such note " + id);
            co_return plain.value(id);
        };
        store.primaryJsonExists = [this](const QString &id) { return documents.contains(id); };
        store.writePrimaryJson = [this](QString id, SharedJson doc, WindowIndexStamp stamp) -> QCoro::Task<void> {
            // Thrown before anything is stored, so after a failed write both the document and the
            // list of stamps are as they were.
            if (!writeFailure.isEmpty())
                throw IoError(writeFailure);
            documents.insert(id, doc.get());
            stamps.append(stamp);
            co_return;
        };
        store.writeNoteText = [this](QString id, QString text) -> QCoro::Task<void> {
            if (!writeFailure.isEmpty())
                throw IoError(writeFailure);
            plain.insert(id, text);
            co_return;
        };
        store.readAttachment = [this](QString id, QString res, std::optional<QString>) -> QCoro::Task<QByteArray> {
            log << "attachment " + id + "/" + res;
            co_return QByteArray("bytes");
        };
        store.saveAttachment = [this](QByteArray, QString id, QString name, bool alias) -> QCoro::Task<QString> {
            // The flag is formatted as a number: 1 allows aliasing, 0 forbids it.
            log << QStringLiteral("save %1 %2 alias=%3").arg(id, name).arg(alias);
            co_return "attachments/" + name;
        };
        store.findSameAttachment = [](QString, QByteArray, QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        store.readDecorationBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return QByteArray("png"); };
        store.noteNpLocked = [](QString id) -> QCoro::Task<bool> { co_return id == "locked"; };

        WindowRequestHome home;
        // Knows only "n1". Its title differs from the stored ones in the tests, so a header shows
        // which source the title came from.
        home.noteEntry = [](const QString &id) -> std::optional<WindowNoteLookup> {
            if (id != "n1")
                return std::nullopt;
            WindowNoteLookup entry;
            entry.title = "Entry title";
            return entry;
        };
        home.emitSaving = [this] { log << "saving"; };
        home.emitSaved = [this] { log << "saved"; };
        home.emitError = [this](const QString &m) { log << "error " + m; };
        home.saveFailedText = [] { return QStringLiteral("Save failed"); };
        // Logged separately from the store's write, which lets tests check that the index is
        // stamped between "saving" and "saved".
        home.noteIndexStamped = [this](const QString &id, qint64 at) { log << QStringLiteral("stamped %1 %2").arg(id).arg(at); };
        home.slideIndexChanged = [this](const QString &id, int index) { log << QStringLiteral("slide %1 %2").arg(id).arg(index); };
        home.updateNoteTitle = [this](QString id, QString from, QString to) -> QCoro::Task<void> {
            log << "title " + id + " " + from + ">" + to;
            co_return;
        };
        home.updateNoteTags = [](QString, QVariantList) -> QCoro::Task<void> { co_return; };
        home.resolveNoteId = [](QString title) -> QCoro::Task<std::optional<QString>> {
            co_return title == "Known" ? std::optional<QString>("n7") : std::nullopt;
        };
        home.resolveNoteTitle = [](const QString &id) -> std::optional<QString> {
            return id == "n1" ? std::optional<QString>("Entry title") : std::nullopt;
        };
        home.openLink = [this](const QString &url, const QString &id) { log << "link " + url + " " + id; };
        home.navigateToNote = [this](const QString &id) { log << "navigate " + id; };
        home.focusMainWindow = [this] { log << "focus"; };
        home.presentationWindowClosed = [this](const QString &id) { log << "closed " + id; };
        return WindowRequestHandlers(std::move(store), std::move(home));
    }
};

struct Outcome {
    QVariant reply;
    QString error; // empty when answered
};

// Sends one request and waits for it. Failures of any standard exception type end up in the error
// text, so table rows can compare them as plain strings.
Outcome run(WindowRequestHandlers &h, const QString &method, const QVariantMap &args) {
    try {
        return {test::wait(h.handle(method, args, 1)), {}};
    } catch (const std::exception &e) {
        return {{}, errorMessage(e)};
    }
}

} // namespace

TEST(WindowRequests, EachRequestAnswersOrFailsAsItsTableSays) {
    const Json doc = Json::parse(R"({"format":"qxnote.primary","meta":{"title":"Stored"}})");
    // The rows without a vault show three kinds of answer: reading an attachment or a decoration
    // gives null, the lock check gives true as the cautious answer, and saving, decrypting,
    // encrypting or asking whether a document exists fails. Method names are case-sensitive, so
    // "Ping" is unknown. A null title or note id is accepted by the resolve calls, but a number as
    // note id is an error when reading a document.
    const struct {
        const char *name;
        bool open;
        QString method;
        QVariantMap args;
        QVariant reply;
        QString error;
    } cases[] = {
        {"ping before a vault", false, "ping", {}, "pong", {}},
        {"other case", true, "Ping", {}, {}, "Unknown method: Ping"},
        {"unknown", true, "delete_everything", {}, {}, "Unknown method: delete_everything"},
        {"read attachment, no vault", false, "read_attachment", {{"note_id", "n1"}, {"resource_id", "r"}}, QVariant(), {}},
        {"read attachment", true, "read_attachment", {{"note_id", "n1"}, {"resource_id", "r"}}, QByteArray("bytes"), {}},
        {"save attachment, no vault", false, "save_attachment", {{"note_id", "n1"}, {"name", "a.png"}, {"data", QByteArray("x")}}, {}, "FileService not initialized"},
        {"save attachment", true, "save_attachment", {{"note_id", "n1"}, {"name", "a.png"}, {"data", QByteArray("x")}}, "attachments/a.png", {}},
        {"np locked, no vault", false, "note_np_locked", {{"note_id", "n1"}}, true, {}},
        {"np locked", true, "note_np_locked", {{"note_id", "n1"}}, false, {}},
        {"decoration, no vault", false, "read_decoration_blob", {{"sha256", "ab"}}, QVariant(), {}},
        {"exists, no vault", false, "primary_json_exists", {{"note_id", "n1"}}, {}, "FileService not initialized"},
        {"exists", true, "primary_json_exists", {{"note_id", "n9"}}, false, {}},
        {"read document, none", true, "read_primary_json", {{"note_id", "n9"}, {"np_password", QVariant()}}, QVariant(), {}},
        {"read document, bad id", true, "read_primary_json", {{"note_id", 5}}, {}, "\"note_id\" must be a string"},
        {"encrypt, no vault", false, "encrypt_note", {{"note_id", "n1"}, {"content", "x"}}, {}, "FileService not initialized"},
        {"resolve id", true, "resolve_note_id", {{"title", "Known"}}, "n7", {}},
        {"resolve id, none", true, "resolve_note_id", {{"title", QVariant()}}, QVariant(), {}},
        {"resolve title", true, "resolve_note_title", {{"note_id", "n1"}}, "Entry title", {}},
        {"resolve title, none", true, "resolve_note_title", {{"note_id", QVariant()}}, QVariant(), {}},
        {"decrypt, no vault", false, "decrypt_note", {{"note_id", "n1"}}, {}, "FileService not initialized"},
        {"decrypt, header", true, "decrypt_note", {{"note_id", "n1"}, {"np_password", QVariant()}}, "---\ntitle: Entry title\n---\n\n", {}},
        {"decrypt, legacy text", true, "decrypt_note", {{"note_id", "old"}}, "---\ntitle: Old\n---\nbody", {}},
        {"decrypt, missing", true, "decrypt_note", {{"note_id", "gone"}}, {}, "no such note gone"},
        {"write, not a map", true, "write_primary_json", {{"note_id", "n2"}, {"primary_json", "text"}}, {}, "\"primary_json\" must be an object"},
        {"slide index, number", true, "slide_index_changed", {{"note_id", "d"}, {"index", 3}}, QVariant(), {}},
        {"open link, empty", true, "open_link", {{"url", ""}, {"note_id", "n1"}}, QVariant(), {}},
    };
    for (const auto &c : cases) {
        // A new fake for each row keeps one row's writes and log out of the next.
        FakeMain main;
        main.open = c.open;
        // This document has no metadata, so the header of the "decrypt, header" row has to take
        // its title from the home page's entry.
        main.documents.insert("n1", Json::parse(R"({"format":"qxnote.primary"})"));
        // Exists only as legacy text, which forces the fallback and returns the text unchanged.
        main.plain.insert("old", "---\ntitle: Old\n---\nbody");
        WindowRequestHandlers h = main.handlers();
        const Outcome out = run(h, c.method, c.args);
        EXPECT_EQ(out.error, c.error) << c.name;
        // For a row that expects an error the reply column is left empty and means nothing.
        if (c.error.isEmpty()) {
            EXPECT_EQ(out.reply, c.reply) << c.name << ": " << out.reply.toString().toStdString();
        }
    }
}

TEST(WindowRequests, EveryListedMethodIsAnswered) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    for (const QString &method : WindowRequestHandlers::methods()) {
        // The empty arguments make some methods fail, which is fine: only the "Unknown method"
        // error would show that a listed name has no handler.
        const Outcome out = run(h, method, {});
        EXPECT_FALSE(out.error.startsWith("Unknown method")) << method.toStdString();
    }
    // A fixed count makes this test fail when a method is added or removed, so the list cannot
    // change unnoticed.
    EXPECT_EQ(WindowRequestHandlers::methods().size(), 20);
}

TEST(WindowRequests, SmallerRules) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    // Only the boolean false forbids aliasing.
    run(h, "save_attachment", {{"note_id", "n1"}, {"name", "a"}, {"data", QByteArray("x")}});
    // An explicit null counts like a missing flag: aliasing stays allowed.
    run(h, "save_attachment", {{"note_id", "n1"}, {"name", "b"}, {"data", QByteArray("x")}, {"allow_alias", QVariant()}});
    run(h, "save_attachment", {{"note_id", "n1"}, {"name", "c"}, {"data", QByteArray("x")}, {"allow_alias", false}});
    EXPECT_EQ(main.log, (QStringList{"save n1 a alias=1", "save n1 b alias=1", "save n1 c alias=0"}));
    main.log.clear();

    // An index may arrive as text: "7" is parsed to 7 and "x" becomes 0. The third request has an
    // empty note id and is dropped without a call to the home page, so only two lines are logged.
    run(h, "slide_index_changed", {{"note_id", "d"}, {"index", "7"}});
    run(h, "slide_index_changed", {{"note_id", "d"}, {"index", "x"}});
    run(h, "slide_index_changed", {{"note_id", ""}, {"index", 4}});
    EXPECT_EQ(main.log, (QStringList{"slide d 7", "slide d 0"}));
    main.log.clear();

    // A cached note password is used when the child sends none.
    main.cachedPasswords.insert("n1", "pw");
    run(h, "read_primary_json", {{"note_id", "n1"}, {"np_password", QVariant()}});
    // A password sent by the child wins over the cached one.
    run(h, "read_primary_json", {{"note_id", "n1"}, {"np_password", "given"}});
    EXPECT_EQ(main.log, (QStringList{"read n1 pw", "read n1 given"}));
}

// Numbers in requests come from another process and may not fit the type the handler needs.
// Converting a double outside an integer's range is undefined in C++, so the handler has to clamp
// it: too large gives the maximum, too small the minimum, and NaN gives 0.
TEST(WindowRequests, NumbersBeyondTheirRangeFromAChildAreHeldToIt) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        QVariant index;
        int expected;
    };
    // 7.9 is cut to 7, not rounded. Two to the power of 40 is 1099511627776, far above the int
    // maximum of 2147483647. The unsigned value is two to the power of 63, one more than a signed
    // 64-bit integer holds; going through a signed type would make it negative and pick the wrong
    // end of the range.
    const Case slides[] = {
        {1e300, std::numeric_limits<int>::max()},  {-1e300, std::numeric_limits<int>::min()},
        {inf, std::numeric_limits<int>::max()},    {nan, 0},
        {7.9, 7},                                  {qint64(1) << 40, std::numeric_limits<int>::max()},
        {-(qint64(1) << 40), std::numeric_limits<int>::min()}, {qulonglong(1) << 63, std::numeric_limits<int>::max()},
        {3u, 3},
    };
    for (const Case &c : slides) {
        // The fake is shared by all cases here, so the log is emptied to leave just the current
        // one.
        main.log.clear();
        run(h, "slide_index_changed", {{"note_id", "d"}, {"index", c.index}});
        EXPECT_EQ(main.log, QStringList{QStringLiteral("slide d %1").arg(c.expected)}) << c.index.toString().toStdString();
    }
    // A document a child wrote with a creation time no integer holds, read back as the header.
    struct Created {
        double at;
        const char *line;
    };
    // The same rule for a 64-bit field: the creation time is clamped to the ends of the signed
    // 64-bit range, while an ordinary time such as 1.7e12 is printed in full, without an exponent.
    const Created times[] = {{1e300, "createdms: 9223372036854775807"}, {-1e300, "createdms: -9223372036854775808"},
                             {nan, "createdms: 0"}, {1.7e12, "createdms: 1700000000000"}};
    for (const Created &t : times) {
        const QVariantMap document{{"meta", QVariantMap{{"title", "T"}, {"created_at", t.at}}}};
        // Written and read through the handlers, so the double has to survive the stored document
        // before the header clamps it. The same id is overwritten in each round.
        ASSERT_EQ(run(h, "write_primary_json", {{"note_id", "big"}, {"primary_json", document}}).error, "");
        const Outcome read = run(h, "decrypt_note", {{"note_id", "big"}});
        ASSERT_EQ(read.error, "");
        EXPECT_TRUE(read.reply.toString().contains(QLatin1String(t.line))) << read.reply.toString().toStdString();
    }
}

// A child has no way past a locked note except the main window, so both a missing and a wrong
// password must end in the one message that says so.
TEST(WindowRequests, ANoteWhosePasswordIsNotCachedAsksForItInTheMainWindow) {
    for (const char *failure : {"Note password required", "decrypt failed: NP_BAD_PASSWORD"}) {
        FakeMain main;
        main.readFailure = failure;
        // A legacy text is present on purpose: if the password failure were treated like other
        // read failures, the request would return "text" instead of the error.
        main.plain.insert("n1", "text");
        WindowRequestHandlers h = main.handlers();
        EXPECT_EQ(run(h, "decrypt_note", {{"note_id", "n1"}}).error, WindowRequestHandlers::kNpRequiredMessage) << failure;
    }
    // Any other read failure falls back to the legacy text.
    FakeMain main;
    main.readFailure = "disk error";
    main.plain.insert("n1", "legacy");
    WindowRequestHandlers h = main.handlers();
    EXPECT_EQ(run(h, "decrypt_note", {{"note_id", "n1"}}).reply, "legacy");
}

// Fixes the exact text of the header, since its lines have a set order. Some fields change shape
// on the way: created_at becomes createdms, the status "hidden" becomes "hidden: true", and a
// required secondary lock becomes "has_np: true".
TEST(WindowRequests, TheHeaderCarriesTheStoredMetadataInItsOrder) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    const Json doc = Json::parse(R"({"meta":{"title":"M","created_at":5,"aliases":["a"],"is_deck":true,"origin":"web",
        "import_key":"k","kind":"note","pinned":true,"status":"hidden","header_preset_id":"p","subtitle":"s",
        "drop_cap_enabled":true,"title_align":"center","style_override":{"x":1}},
        "security":{"secondary_lock":{"required":true}},
        "tags":{"assignments":[{"tag_id":"t1","created_at":1}]}})");
    // The tags appear twice: the whole tags object as JSON under tags_v2, and the ids taken from
    // its assignments under tags. Nested values such as aliases and style_override are written as
    // JSON on one line.
    EXPECT_EQ(h.buildMarkdownFromPrimaryJsonMeta(doc, std::nullopt, std::nullopt),
              "---\ntitle: M\ntags_v2: {\"assignments\":[{\"tag_id\":\"t1\",\"created_at\":1}]}\ntags: [\"t1\"]\n"
              "createdms: 5\naliases: [\"a\"]\nis_deck: true\norigin: web\nimport_key: k\nkind: note\npinned: true\n"
              "hidden: true\nhas_np: true\nheader_preset_id: p\nsubtitle: s\ndrop_cap_enabled: true\ntitle_align: center\n"
              "style_override: {\"x\":1}\n---\n\n");
    // With no metadata the title passed in is used, and an empty tag list adds no tags line.
    EXPECT_EQ(h.buildMarkdownFromPrimaryJsonMeta(Json::parse("{}"), QStringList(), QString("T")), "---\ntitle: T\n---\n\n");
    // Metadata of the wrong type is refused, not treated as absent.
    EXPECT_THROW(h.buildMarkdownFromPrimaryJsonMeta(Json::parse(R"({"meta":[]})"), std::nullopt, std::nullopt), FormatError);
}

// Follows one document from the child's map to the store. The index stamp is derived from the
// document itself: title, update time and pinned from its metadata, hidden from the status, and
// the tag ids from the assignments.
TEST(WindowRequests, WritingAChildsDocumentStampsTheIndexAndSignals) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    const QVariantMap doc{{"meta", QVariantMap{{"title", "New"}, {"updated_at", 99}, {"pinned", true}, {"status", "hidden"}}},
                          {"tags", QVariantMap{{"assignments", QVariantList{QVariantMap{{"tag_id", "t1"}}}}}}};
    EXPECT_EQ(run(h, "write_primary_json", {{"note_id", "n2"}, {"primary_json", doc}}).error, QString());
    // The order matters: the home page hears "saving" before the write, and the index stamp and
    // "saved" come only after it.
    EXPECT_EQ(main.log, (QStringList{"saving", "stamped n2 99", "saved"}));
    ASSERT_EQ(main.stamps.size(), 1);
    EXPECT_EQ(main.stamps[0].title, std::optional<QString>("New"));
    EXPECT_EQ(main.stamps[0].updated, std::optional<qint64>(99));
    EXPECT_EQ(main.stamps[0].pinned, std::optional<bool>(true));
    EXPECT_EQ(main.stamps[0].hidden, std::optional<bool>(true));
    EXPECT_EQ(main.stamps[0].tags, std::optional<QStringList>(QStringList{"t1"}));
    EXPECT_EQ(main.documents.value("n2")["meta"]["title"], "New");

    main.log.clear();
    main.writeFailure = "disk full";
    EXPECT_EQ(run(h, "write_primary_json", {{"note_id", "n2"}, {"primary_json", doc}}).error, "disk full");
    // A failed write ends with the error signal, with neither an index stamp nor "saved". The home
    // page gets the general text, while the child receives the store's own reason.
    EXPECT_EQ(main.log, (QStringList{"saving", "error Save failed"}));
}

// A legacy note's text saved from a child window is written, or the call fails: the child
// then shows "Save failed" instead of a save that never happened.
TEST(WindowRequests, EncryptNoteWritesTheTextOrFails) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    EXPECT_EQ(run(h, "encrypt_note", {{"note_id", "n3"}, {"content", "---\ntitle: L\n---\nhello"}}).error, QString());
    // The text is stored as sent, header included.
    EXPECT_EQ(main.plain.value("n3"), "---\ntitle: L\n---\nhello");
    main.writeFailure = "disk full";
    EXPECT_EQ(run(h, "encrypt_note", {{"note_id", "n3"}, {"content", "again"}}).error, "disk full");
    // The earlier text is still there after the failed write.
    EXPECT_EQ(main.plain.value("n3"), "---\ntitle: L\n---\nhello");
    // The write failure is still set, so getting this message shows that the argument's type is
    // checked before the store is called.
    EXPECT_EQ(run(h, "encrypt_note", {{"note_id", "n3"}, {"content", 5}}).error, "\"content\" must be a string");
}

TEST(WindowRequests, AMissingHomePageHookFailsTheCallWithItsName) {
    FakeMain main;
    WindowRequestHandlers h = main.handlers();
    // Changes the hook inside the handlers, which hold their own set; the hook is looked up when a
    // request arrives, so clearing it later counts.
    h.home().navigateToNote = nullptr;
    // The message uses the method name of the request, not the name of the hook.
    EXPECT_EQ(run(h, "navigate_to_note", {{"note_id", "n1"}}).error, "navigate_to_note is not available in this window");
    // The main window's focus is best effort.
    h.home().focusMainWindow = nullptr;
    // With the hook gone the request still succeeds and does nothing.
    EXPECT_EQ(run(h, "focus_main_window", {}).error, QString());
}
