// Two devices of one vault, each with its own folder, store and sync controller, sync through
// a real Apache with mod_dav. Both edit while the server is down; once it is back, one row per
// kind of edit: the texts of every note on both devices before and after the rounds, and the
// conflict copies the rounds kept.
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "core/tags/tag_files.h"
#include "services/notes/note_sync_merge.h"
#include "services/vault/encrypted_repo.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace zd::test::sync_conflict_webdav_test {
namespace {

using namespace std::chrono_literals;

const QString kPassword = QStringLiteral("vault words");
const QString kNotePassword = QStringLiteral("note words");

void writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeFileAtomic(path, bytes);
}

QByteArray readFile(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every block text of a stored document, "a=...,b=..." in root order.
QString texts(const std::optional<Json> &doc) {
    // A visible marker, so an unreadable note fails the comparison under its row name instead of
    // throwing.
    if (!doc)
        return QStringLiteral("<unreadable>");
    QStringList out;
    for (const Json &id : (*doc)["doc"]["root"])
        out << QString::fromStdString(id.get<std::string>()) + QLatin1Char('=') +
                   QString::fromStdString(
                       (*doc)["doc"]["blocks"][id.get<std::string>()]["content"].value("text", std::string()));
    return out.join(QLatin1Char(','));
}

// One device with its own folder, store, sync controller and preferences. The order is: set vault,
// call open(), then connect(), whose callbacks reach into store. Those callbacks capture this, so
// a Device has to stay where it was built; the test keeps both as locals.
struct Device {
    QString vault;
    std::unique_ptr<EncryptedRepo> store;
    sync::SyncStatusService status;
    QHash<QString, QString> prefs;
    std::unique_ptr<sync::SyncController> controller;
    QStringList errors;

    void open() {
        PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return kPassword; };
        AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
            writeFileAtomic(p, text.toUtf8());
            co_return;
        };
        store = std::make_unique<EncryptedRepo>(ask, writer, false);
        test::wait(store->init(vault), 30s);
    }
    // Configures sync from settings built here and starts it. The sync config and the vault id are
    // on disk before the controller is configured, and both devices write the same id, v1. A
    // failed setup shows as a null service(), which the test checks after each call.
    void connect(const ApacheDavServer &server) {
        sync::VaultSyncConfig config;
        config.enabled = true;
        test::wait(config.save(vault));
        writeFile(vault + QStringLiteral("/.sync/active_vault_id"), "v1");
        AppSettings settings;
        settings.syncProvider = QStringLiteral("webdav");
        settings.webdavUrl = server.davUrl();
        settings.webdavUser = server.user();
        sync::SyncControllerConfig c;
        // settings is a local of connect, so it is captured by copy; the controller keeps calling
        // this after connect has returned.
        c.getSettings = [settings] { return settings; };
        c.getVaultDir = [this]() -> std::optional<QString> { return vault; };
        c.getVaultKey = [this]() -> std::optional<crypto::SecretKey> { return store->tagFileKey(); };
        const auto repo = [this] { return store.get(); };
        c.vaultMeta = vaultMetaSourcesFor(repo);
        c.onBlockLevelMerge = noteBlockMergeCallback(repo);
        c.mergeTagFiles = true;
        c.apply.onAfterDownloadRestore = afterDownloadRestoreCallback(repo);
        // No editor is open on either device, so a replaced note file has no unsaved edits to
        // reconcile.
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.onSyncError = [this](const QString &line) { errors << line; };
        // Kept per device in memory, so what one controller remembers is never seen by the other.
        c.readPreference = [this](const QString &key) -> std::optional<QString> {
            return prefs.contains(key) ? std::optional<QString>(prefs.value(key)) : std::nullopt;
        };
        c.writePreference = [this](const QString &key, const QString &value) { prefs.insert(key, value); };
        c.readPassword = [password = server.password()](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        };
        c.status = &status;
        controller = std::make_unique<sync::SyncController>(std::move(c));
        test::wait(controller->configureSyncForCurrentVault(), 60s);
    }
    sync::SyncCycleOutcome round() { return test::wait(controller->runSyncCycle(), 60s); }
    // Disposed here, while every member is still alive: errors is declared after controller and
    // would be destroyed before it, yet onSyncError writes to it.
    ~Device() {
        if (controller)
            controller->dispose();
    }

    QString noteFile(const QString &id) const { return vault + QStringLiteral("/notes/") + id + QStringLiteral(".json.enc"); }
    std::optional<Json> read(const QString &id, bool locked) {
        return test::wait(store->notes().readPrimaryJson(id, locked ? std::optional<QString>(kNotePassword) : std::nullopt));
    }
    // Changes one block and stamps the note with the given time, going straight to the store
    // without a sync. A failed ASSERT_TRUE leaves only this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    void edit(const QString &id, bool locked, const char *block, const char *text, qint64 at) {
        std::optional<Json> doc = read(id, locked);
        ASSERT_TRUE(doc);
        (*doc)["doc"]["blocks"][block]["content"]["text"] = text;
        (*doc)["meta"]["updated_at"] = at;
        test::wait(store->notes().writePrimaryJson(id, SharedJson(*doc)));
    }
    // The conflict copies kept for a note, as block texts.
    QStringList copies(const QString &id, bool locked) {
        QStringList out;
        for (const sync::ConflictRecord &r : controller->service()->loadConflicts()) {
            if (r.originalPath != QStringLiteral("notes/") + id + QStringLiteral(".json.enc"))
                continue;
            // A locked note's copy is represented by a fixed text that its row expects; its bytes
            // are compared at the end of the test.
            if (locked) {
                out << QStringLiteral("<a copy of the locked note>");
                continue;
            }
            out << texts(test::wait(store->notes().decryptPrimaryJsonFile(id, r.conflictPath)));
        }
        return out;
    }
    TagFileCipher tagCipher() {
        return TagFileCipher([this]() -> std::optional<QByteArray> { return store->tagFileKey().bytes(); });
    }
    // Seals the JSON with the vault's key and replaces the whole tag file, so each call has to
    // repeat the tags that should stay, such as base.
    void writeTags(const char *json) {
        const std::optional<QString> sealed = test::wait(tagCipher().encrypt(QString::fromUtf8(json)));
        ASSERT_TRUE(sealed);
        writeFile(vault + QStringLiteral("/tag_graph_v2.json.enc"), sealed->toUtf8());
    }
    // Empty when the file cannot be decrypted, is not valid JSON or has no tags. The ids come in
    // the file's own order, unsorted, which the expected lists at the end depend on.
    QStringList tagIds() {
        const std::optional<QString> plain =
            test::wait(tagCipher().decrypt(QString::fromUtf8(readFile(vault + QStringLiteral("/tag_graph_v2.json.enc")))));
        QStringList out;
        const Json graph = plain ? parseJson(*plain).value_or(Json()) : Json();
        if (graph.is_object() && graph.contains("tags"))
            for (auto it = graph["tags"].begin(); it != graph["tags"].end(); ++it)
                out << QString::fromStdString(it.key());
        return out;
    }
};

void settle() { test::wait(QCoro::sleepFor(1100ms)); }

// The after and copyOnB fields use the form that texts() returns. Each blocks entry pairs an id
// with its first text. The test's ids vector runs parallel to kRows, so index i is the same note
// throughout.
struct Row {
    const char *name;
    const char *title;
    std::vector<std::pair<const char *, const char *>> blocks;
    bool locked;
    const char *blockA, *textA; // A's edit (block none: no edit)
    const char *blockB, *textB; // B's, made later
    const char *after;          // every block on both devices afterwards
    const char *copyOnB;        // the conflict copy B keeps ("": none)
};

// The order of the uploads, not the stamps, settles a clash here. In the row Same, B's edit is
// stamped 100 ms later than A's, yet A's round comes first, so "first by A" ends up on both
// devices and B keeps "first by B" as its copy. In Merged the edits hit a and c, so both survive
// and no copy is needed.
const std::vector<Row> kRows = {
    {"other blocks merge", "Merged", {{"a", "one"}, {"b", "two"}, {"c", "three"}}, false, "a", "one by A", "c",
     "three by B", "a=one by A,b=two,c=three by B", ""},
    {"the same block keeps a recorded copy beside the remote version", "Same", {{"a", "first"}, {"b", "second"}},
     false, "a", "first by A", "a", "first by B", "a=first by A,b=second", "a=first by B,b=second"},
    {"a note with a note password keeps both", "Locked", {{"a", "secret"}}, true, "a", "secret by A", "a",
     "secret by B", "a=secret by A", "<a copy of the locked note>"},
    {"a note only A edited comes over", "OnlyA", {{"a", "calm"}}, false, "a", "calm by A", nullptr, nullptr,
     "a=calm by A", ""},
    {"a note nobody edited stays", "Untouched", {{"a", "still"}}, false, nullptr, nullptr, nullptr, nullptr, "a=still",
     ""},
};

TEST(SyncConflictsOverWebDav, BothDevicesEditedWhileTheServerWasDown) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // The backend is global: it is set before either device opens and reset in the last line, so
    // the test works in memory instead of on the system keychain.
    setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
    ApacheDavServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();

    Device a, b;
    a.vault = tmp.filePath(QStringLiteral("A"));
    // In place before open(), and later copied to B with the folder: the same password, salt and
    // iteration count give both devices the same key, without which neither could read the other's
    // files.
    writeFile(a.vault + QStringLiteral("/mk.json"),
              R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    a.open();
    std::vector<QString> ids;
    for (const Row &row : kRows) {
        const QString id = test::wait(a.store->notes().create(QStringLiteral("note"), {}, QString::fromUtf8(row.title))).id;
        std::optional<Json> doc = a.read(id, false);
        ASSERT_TRUE(doc);
        (*doc)["doc"]["root"] = Json::array();
        (*doc)["doc"]["blocks"] = Json::object();
        for (const auto &[block, text] : row.blocks) {
            (*doc)["doc"]["root"].push_back(block);
            (*doc)["doc"]["blocks"][block] = {
                {"id", block}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
        }
        test::wait(a.store->notes().writePrimaryJson(id, SharedJson(*doc)));
        // The password comes after the blocks are written, which is why the read above passes
        // false; from here on, reads of this note need row.locked.
        if (row.locked)
            test::wait(a.store->setNotePassword(id, kNotePassword));
        ids.push_back(id);
    }
    ASSERT_NO_FATAL_FAILURE(a.writeTags(R"({"version":3,"tags":{"base":{"tag_id":"base"}}})"));
    a.connect(server);
    ASSERT_NE(a.controller->service(), nullptr) << a.errors.join('\n').toStdString();

    // B: a copy of A's folder without its sync state, joining through the server.
    b.vault = tmp.filePath(QStringLiteral("B"));
    // Hidden entries are listed too, which would bring .sync/ along; the prefix test below leaves
    // it out, so B starts with no record of what A has synced.
    QDirIterator it(a.vault, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        const QString rel = QDir(a.vault).relativeFilePath(p);
        if (!rel.startsWith(QStringLiteral(".sync/")))
            writeFile(b.vault + QLatin1Char('/') + rel, readFile(p));
    }
    b.open();
    b.connect(server);
    ASSERT_NE(b.controller->service(), nullptr) << b.errors.join('\n').toStdString();
    // Both settle on the same files. Apache gives a file written within the current second a
    // weak version tag that no conditional upload matches: rounds come a second apart, as a
    // person's edits would.
    for (Device *d : {&b, &a, &b}) {
        settle();
        ASSERT_EQ(d->round(), sync::SyncCycleOutcome::ok) << d->errors.join('\n').toStdString();
    }

    // The server goes down; both edit, A first, and their rounds reach nothing.
    server.stop();
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row &row = kRows[i];
        if (row.blockA)
            ASSERT_NO_FATAL_FAILURE(a.edit(ids[i], row.locked, row.blockA, row.textA, 2'000'000'000'000LL));
        if (row.blockB)
            ASSERT_NO_FATAL_FAILURE(b.edit(ids[i], row.locked, row.blockB, row.textB, 2'000'000'000'100LL));
    }
    ASSERT_NO_FATAL_FAILURE(a.writeTags(R"({"version":3,"tags":{"base":{"tag_id":"base"},"fromA":{"tag_id":"fromA"}}})"));
    ASSERT_NO_FATAL_FAILURE(b.writeTags(R"({"version":3,"tags":{"base":{"tag_id":"base"},"fromB":{"tag_id":"fromB"}}})"));
    EXPECT_EQ(a.round(), sync::SyncCycleOutcome::failed);
    EXPECT_EQ(b.round(), sync::SyncCycleOutcome::failed);
    // Before the server is back each side holds its own edits only.
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row &row = kRows[i];
        SCOPED_TRACE(row.name);
        QStringList onA, onB;
        for (const auto &[block, text] : row.blocks) {
            // The std::string makes this compare characters; two const char pointers would be
            // compared by address. For Merged, A must then read "a=one by A,b=two,c=three" and B
            // "a=one,b=two,c=three by B".
            const bool byA = row.blockA && std::string(row.blockA) == block;
            const bool byB = row.blockB && std::string(row.blockB) == block;
            onA << QString::fromUtf8(block) + QLatin1Char('=') + QString::fromUtf8(byA ? row.textA : text);
            onB << QString::fromUtf8(block) + QLatin1Char('=') + QString::fromUtf8(byB ? row.textB : text);
        }
        EXPECT_EQ(texts(a.read(ids[i], row.locked)), onA.join(QLatin1Char(',')));
        EXPECT_EQ(texts(b.read(ids[i], row.locked)), onB.join(QLatin1Char(',')));
    }

    QString lockedId;
    for (size_t i = 0; i < kRows.size(); ++i)
        if (kRows[i].locked)
            lockedId = ids[i];
    // Taken now because B's next round replaces this file with A's version.
    const QByteArray lockedOnBBefore = readFile(b.noteFile(lockedId));

    // Back up: A's edits go up, B meets them, A takes what B made of them.
    ASSERT_TRUE(server.start(&error)) << error.toStdString();
    // The rounds during the outage may have logged errors; clearing them makes the isEmpty checks
    // at the end cover only what follows.
    a.errors.clear();
    b.errors.clear();
    settle();
    EXPECT_EQ(a.round(), sync::SyncCycleOutcome::ok) << a.errors.join('\n').toStdString();
    settle();
    // The outcome is conflict, not ok, because the rows Same and Locked each leave a copy. The
    // merged blocks and tags go up in this same round, so A needs just one more to fetch "three by
    // B" and fromB.
    EXPECT_EQ(b.round(), sync::SyncCycleOutcome::conflict) << b.errors.join('\n').toStdString();
    settle();
    EXPECT_EQ(a.round(), sync::SyncCycleOutcome::ok) << a.errors.join('\n').toStdString();

    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row &row = kRows[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(texts(a.read(ids[i], row.locked)), QString::fromUtf8(row.after));
        EXPECT_EQ(texts(b.read(ids[i], row.locked)), QString::fromUtf8(row.after));
        // Compares the sealed files and not just their texts: both devices must hold the very same
        // stored bytes.
        EXPECT_EQ(readFile(a.noteFile(ids[i])), readFile(b.noteFile(ids[i])));
        const QStringList expectedCopies =
            *row.copyOnB ? QStringList{QString::fromUtf8(row.copyOnB)} : QStringList{};
        EXPECT_EQ(b.copies(ids[i], row.locked), expectedCopies);
        // A uploaded first and met no clash, so it keeps no copy.
        EXPECT_TRUE(a.copies(ids[i], row.locked).isEmpty());
    }
    // The locked note's copy is B's sealed file as B wrote it.
    for (const sync::ConflictRecord &r : b.controller->service()->loadConflicts()) {
        if (r.originalPath.contains(lockedId)) {
            EXPECT_EQ(readFile(r.conflictPath), lockedOnBBefore);
        }
    }
    // Tag files merge.
    EXPECT_EQ(a.tagIds(), (QStringList{"base", "fromB", "fromA"}));
    // B does the merging, so its own fromB stands before fromA, which is added behind it; A then
    // takes over B's file, hence the same order on both sides.
    EXPECT_EQ(b.tagIds(), (QStringList{"base", "fromB", "fromA"}));
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
    EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
    setKeychainBackendForTesting(nullptr);
}

} // namespace
} // namespace zd::test::sync_conflict_webdav_test
