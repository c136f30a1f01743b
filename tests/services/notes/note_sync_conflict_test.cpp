// Two folders of one vault synced through a shared folder, both edited while they could not
// reach each other: what the conflict handling of the apply step makes of each kind of edit.
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/tag_file_sync.h"
#include "core/sync/vault_sync_service.h"
#include "services/notes/note_sync_merge.h"
#include "services/vault/vault_fixture.h"

#include <nlohmann/json.hpp>

#include <QDirIterator>

namespace zd::test::note_sync_conflict_test {
namespace {

using sync::Catalogue;
using sync::MergeAction;
using sync::MergeResult;

// One device: its vault folder, its open store and its sync service.
struct Device {
    // The last path segment doubles as the device id in connect(), so the two folders must end in
    // different names; B's folder gives "second".
    QString folder;
    // The callbacks made in connect() keep a raw pointer to this store, so it has to outlive the
    // service.
    std::unique_ptr<EncryptedRepo> repo;
    std::shared_ptr<sync::TagFileSync> tags;
    std::unique_ptr<sync::VaultSyncService> service;
    // Filled by the callbacks set in connect(); swapped holds vault-relative paths, in the same
    // form as ConflictRecord::originalPath.
    QStringList logs, errors, swapped;
};

// Hidden entries are included so that the dot folder .sync comes along with the notes. Folders are
// made on the way to a file, so an empty one is not copied. QFile::copy does not overwrite, so the
// target must not hold these files yet. A failed assertion leaves this function, not the calling
// test.
void copyFolder(const QString &from, const QString &to) {
    QDirIterator it(from, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // With from "/x/vault", the file "/x/vault/notes/n.json.enc" goes to "notes/n.json.enc"
        // below the target folder, whose notes folder must exist before the copy.
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(p);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(p, target)) << p.toStdString();
    }
}

// Each inner brace is a pair that starts with a string, which makes the JSON library build objects
// here rather than arrays.
Json paragraph(const char *id, const QString &text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", Json::array()}}}};
}

// Device a owns the vault from SetUp() on; a test that needs b fills it by copying a's folder
// after a's first round. Each device goes through init, connect() and then round(). Both use the
// one m_client, so what one device uploads is what the other finds on its next round.
class NoteSyncConflictTest : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        useFastKdf();
        m_shared = dir.filePath(QStringLiteral("shared"));
        // The folder name has to match the vaultId given in connect().
        QDir().mkpath(m_shared + QStringLiteral("/v1"));
        m_client = std::make_shared<sync::LocalFolderSyncAdapter>(m_shared, [] { return true; });
        a.folder = vault;
        a.repo = makeRepo({QStringLiteral("pw")});
        wait(a.repo->init(a.folder));
    }
    // The service goes before the store its callbacks point to, and both go before the base class
    // cleans up. A test that never fills b is fine, as resetting an empty pointer does nothing.
    void TearDown() override {
        for (Device *d : {&a, &b}) {
            d->service.reset();
            d->repo.reset();
        }
        VaultTest::TearDown();
    }

    // Call this after the store's init: the master key is read here, once, while the tag cipher
    // and the merge callbacks go to the store when they are used. The log, error and swap
    // callbacks hold d by reference, so the Device must stay in place as long as its service
    // lives.
    void connect(Device &d) {
        EncryptedRepo *repo = d.repo.get();
        sync::TagFileSyncConfig tagConfig;
        tagConfig.cipher = tagCipher(*repo);
        d.tags = std::make_shared<sync::TagFileSync>(std::move(tagConfig));

        sync::VaultSyncServiceConfig config;
        config.vaultDir = d.folder;
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        config.masterKey = repo->tagFileKey();
        config.endpointFingerprint = QString(64, QLatin1Char('a'));
        config.deviceId = d.folder.section(QLatin1Char('/'), -1);
        config.backendLabel = QStringLiteral("Folder");
        // Short, so that a retry does not slow the test down.
        config.publishRetryDelay = std::chrono::milliseconds(1);
        config.log = [&d](const QString &l) { d.logs << l; };
        config.error = [&d](const QString &l) { d.errors << l; };
        // The coroutine has no suspension point, so the path is already in swapped when the call
        // returns.
        config.apply.onExternalNoteSwap = [&d](QString rel, std::optional<QByteArray>) -> QCoro::Task<void> {
            d.swapped << rel;
            co_return;
        };
        config.apply.onAfterDownloadRestore = afterDownloadRestoreCallback([repo] { return repo; });
        sync::ConflictHandlingConfig handling;
        handling.onBlockLevelMerge = noteBlockMergeCallback([repo] { return repo; });
        handling.tagFiles = d.tags;
        // Conflict handling is installed into the config, so this must come before the config is
        // moved into the service. The tag object is shared between the two and is bound to the
        // service once that exists.
        sync::installConflictHandling(config, std::move(handling));
        d.service = std::make_unique<sync::VaultSyncService>(std::move(config));
        d.tags->bindTo(*d.service);
    }

    // The key is fetched through the lambda at the time of use, not stored in the cipher. The
    // lambda refers to the store, which therefore has to outlive the cipher.
    static TagFileCipher tagCipher(EncryptedRepo &repo) {
        return TagFileCipher([&repo]() -> std::optional<QByteArray> { return repo.tagFileKey().bytes(); });
    }

    // Waits for one whole sync. A round sees just what the remote holds at that time, so a device
    // needs another one to get what its peer uploads later.
    static void round(Device &d) { wait(d.service->syncNow()); }

    // Makes the note on device a and swaps its starting blocks for the given ones, keeping the
    // rest of the file as the store created it. The pairs {"a", "one"}, {"b", "two"} give the root
    // list a, b and two paragraphs under these keys. The check on doc is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    QString createNote(const QString &title, std::initializer_list<std::pair<const char *, const char *>> blocks) {
        const QString id = wait(a.repo->notes().create("note", {}, title)).id;
        std::optional<Json> doc = wait(a.repo->notes().readPrimaryJson(id));
        EXPECT_TRUE(doc);
        (*doc)["doc"]["root"] = Json::array();
        (*doc)["doc"]["blocks"] = Json::object();
        for (const auto &[blockId, text] : blocks) {
            (*doc)["doc"]["root"].push_back(blockId);
            (*doc)["doc"]["blocks"][blockId] = paragraph(blockId, QString::fromUtf8(text));
        }
        wait(a.repo->notes().writePrimaryJson(id, *doc));
        return id;
    }

    // Changes one block and sets the update time by hand, so the tests decide which device edited
    // last. A note with its own password needs it for the read; the write call is not given one.
    // The block must exist already, or the text would land in a new block that root does not list.
    static void edit(Device &d, const QString &id, const char *block, const QString &text, qint64 at,
                     std::optional<QString> notePassword = std::nullopt) {
        std::optional<Json> doc = wait(d.repo->notes().readPrimaryJson(id, notePassword));
        ASSERT_TRUE(doc);
        (*doc)["doc"]["blocks"][block]["content"]["text"] = toStd(text);
        (*doc)["meta"]["updated_at"] = at;
        wait(d.repo->notes().writePrimaryJson(id, *doc));
    }

    // Every block text of a note file, "a=...,b=..." in root order.
    static QString texts(Device &d, const QString &id, const QString &file) {
        // The file is passed separately from the id, so a conflict copy at another path can be
        // read as the note it came from. Ids in root must have an entry in blocks, since a lookup
        // in a const document does not add one. A block without text shows as "a=".
        const std::optional<Json> doc = wait(d.repo->notes().decryptPrimaryJsonFile(id, file));
        if (!doc)
            return QStringLiteral("<unreadable>");
        QStringList out;
        for (const Json &blockId : (*doc)["doc"]["root"])
            out << QString::fromStdString(blockId.get<std::string>()) + QLatin1Char('=') +
                       QString::fromStdString((*doc)["doc"]["blocks"][blockId.get<std::string>()]["content"].value(
                           "text", std::string()));
        return out.join(QLatin1Char(','));
    }
    static QString noteFile(const Device &d, const QString &id) {
        return d.folder + QStringLiteral("/notes/") + id + QStringLiteral(".json.enc");
    }

    // Replaces the whole tag file on disk without going through d.tags, so sync meets it as a
    // change made from outside. It has its own cipher and thus works before connect().
    void writeTags(Device &d, const char *json) {
        const std::optional<QString> sealed = wait(tagCipher(*d.repo).encrypt(QString::fromUtf8(json)));
        ASSERT_TRUE(sealed);
        writeBytes(d.folder + QStringLiteral("/tag_graph_v2.json.enc"), sealed->toUtf8());
    }
    // The ids come in the order of the file, not sorted. A file that does not decrypt or parse, or
    // has no tags object, gives an empty list, which then fails the comparison in the test.
    QStringList tagIds(Device &d) {
        const std::optional<QString> plain = wait(tagCipher(*d.repo).decrypt(
            QString::fromUtf8(readBytes(d.folder + QStringLiteral("/tag_graph_v2.json.enc")))));
        QStringList out;
        const Json graph = plain ? parseJson(*plain).value_or(Json()) : Json();
        if (graph.is_object() && graph.contains("tags"))
            for (auto it = graph["tags"].begin(); it != graph["tags"].end(); ++it)
                out << QString::fromStdString(it.key());
        return out;
    }

    QString m_shared;
    std::shared_ptr<sync::LocalFolderSyncAdapter> m_client;
    Device a, b;
};

// Four files, each taking another way through the conflict handling: Merged is edited in different
// blocks, Same in one and the same block, Locked has a password of its own, and the tag file gains
// one tag on each side. All four start from a state that both devices and the remote share, and
// each is then changed on both devices before either syncs again.
TEST_F(NoteSyncConflictTest, BothSidesEditedWhileApart) {
    const QString merged = createNote("Merged", {{"a", "one"}, {"b", "two"}, {"c", "three"}});
    const QString same = createNote("Same", {{"a", "first"}, {"b", "second"}});
    const QString locked = createNote("Locked", {{"a", "secret"}});
    // Set before the first round, so that the locked form is the common starting point too.
    wait(a.repo->setNotePassword(locked, QStringLiteral("np")));
    writeTags(a, R"({"version":3,"tags":{"base":{"tag_id":"base"}}})");
    connect(a);
    // This has to come before the folder is copied: B then starts from what the remote already
    // holds, and later edits on either side count as changes since then.
    round(a);

    // The second device joined with the same vault and its settled state.
    b.folder = dir.filePath(QStringLiteral("second"));
    copyFolder(a.folder, b.folder);
    b.repo = makeRepo({QStringLiteral("pw")});
    wait(b.repo->init(b.folder));
    connect(b);

    // Apart: A edits first, B later.
    edit(a, merged, "a", QStringLiteral("one by A"), 2'000'000'000'000LL);
    edit(a, same, "a", QStringLiteral("first by A"), 2'000'000'000'000LL);
    edit(a, locked, "a", QStringLiteral("secret by A"), 2'000'000'000'000LL, QStringLiteral("np"));
    writeTags(a, R"({"version":3,"tags":{"base":{"tag_id":"base"},"fromA":{"tag_id":"fromA"}}})");
    edit(b, merged, "c", QStringLiteral("three by B"), 2'000'000'000'100LL);
    // B's edit is 100 ms newer than A's, yet A's text is expected in place below: for a block
    // changed on both sides the later time does not win.
    edit(b, same, "a", QStringLiteral("first by B"), 2'000'000'000'100LL);
    edit(b, locked, "a", QStringLiteral("secret by B"), 2'000'000'000'100LL, QStringLiteral("np"));
    writeTags(b, R"({"version":3,"tags":{"base":{"tag_id":"base"},"fromB":{"tag_id":"fromB"}}})");
    // Before the rounds each side holds only its own edits.
    EXPECT_EQ(texts(a, merged, noteFile(a, merged)), QStringLiteral("a=one by A,b=two,c=three"));
    EXPECT_EQ(texts(b, merged, noteFile(b, merged)), QStringLiteral("a=one,b=two,c=three by B"));
    EXPECT_EQ(texts(a, same, noteFile(a, same)), QStringLiteral("a=first by A,b=second"));
    EXPECT_EQ(texts(b, same, noteFile(b, same)), QStringLiteral("a=first by B,b=second"));
    // The stored bytes are kept because B's round replaces these files. Comparing bytes later
    // shows that the conflict copy is the very file B had, not a newly encrypted one.
    const QByteArray bSameBefore = readBytes(noteFile(b, same));
    const QByteArray bLockedBefore = readBytes(noteFile(b, locked));

    // The order decides the outcome: A uploads first, so A's versions are the remote ones when B
    // meets the conflict, and the records are looked for on B.
    round(a); // nothing changed remotely: A's edits go up
    round(b); // every edited file changed on both sides
    round(a); // A takes what B merged

    // Other blocks merge, on both devices and the remote.
    EXPECT_EQ(texts(b, merged, noteFile(b, merged)), QStringLiteral("a=one by A,b=two,c=three by B"));
    EXPECT_EQ(texts(a, merged, noteFile(a, merged)), QStringLiteral("a=one by A,b=two,c=three by B"));
    // Equal encrypted bytes mean that A took over the file B had merged and did not make a merge
    // of its own.
    EXPECT_EQ(readBytes(noteFile(a, merged)), readBytes(noteFile(b, merged)));
    EXPECT_TRUE(b.logs.contains(QStringLiteral("🔀 notes/") + merged + QStringLiteral(".json.enc (block-level merge succeeded)")))
        << b.logs.join('\n').toStdString();

    // Open editors of the merged note were told its file changed under them.
    EXPECT_TRUE(b.swapped.contains(QStringLiteral("notes/") + merged + QStringLiteral(".json.enc")));

    // The same block: the remote version in place, B's own kept as a recorded copy.
    const QList<sync::ConflictRecord> records = b.service->loadConflicts();
    // Returns a pointer into records, or null when the note has no record, so each use is preceded
    // by an assertion.
    auto recordOf = [&](const QString &id) -> const sync::ConflictRecord * {
        for (const sync::ConflictRecord &r : records)
            if (r.originalPath == QStringLiteral("notes/") + id + QStringLiteral(".json.enc"))
                return &r;
        return nullptr;
    };
    // Same and Locked leave a record; the merged note and the merged tag file do not.
    ASSERT_EQ(records.size(), 2);
    ASSERT_TRUE(recordOf(same));
    EXPECT_EQ(recordOf(same)->mergeDeclineReason, QStringLiteral("both_changed"));
    EXPECT_EQ(readBytes(recordOf(same)->conflictPath), bSameBefore);
    // The copy still opens under the id of the original note.
    EXPECT_EQ(texts(b, same, recordOf(same)->conflictPath), QStringLiteral("a=first by B,b=second"));
    // The remote note replaces B's as a whole, and nothing of "first by B" is mixed in.
    EXPECT_EQ(texts(b, same, noteFile(b, same)), QStringLiteral("a=first by A,b=second"));
    // B's text for this block stays in B's copy; A's last round leaves A's note as it was.
    EXPECT_EQ(texts(a, same, noteFile(a, same)), QStringLiteral("a=first by A,b=second"));
    EXPECT_TRUE(b.logs.contains(QStringLiteral("⚠ notes/") + same +
                                QStringLiteral(".json.enc (not auto-merged: Both versions changed the same block)")));

    // A note with its own password is never opened for a merge: both versions are kept.
    ASSERT_TRUE(recordOf(locked));
    EXPECT_EQ(recordOf(locked)->mergeDeclineReason, QStringLiteral("np_locked"));
    EXPECT_EQ(readBytes(recordOf(locked)->conflictPath), bLockedBefore);
    EXPECT_EQ(readBytes(noteFile(b, locked)), readBytes(noteFile(a, locked)));
    // The version taken from the remote still opens on B with the note's own password.
    const std::optional<Json> lockedNow = wait(b.repo->notes().readPrimaryJson(locked, QStringLiteral("np")));
    ASSERT_TRUE(lockedNow);
    EXPECT_EQ((*lockedNow)["doc"]["blocks"]["a"]["content"]["text"], "secret by A");

    // Tag files merge.
    EXPECT_EQ(tagIds(b), (QStringList{"base", "fromB", "fromA"}));
    EXPECT_EQ(tagIds(a), (QStringList{"base", "fromB", "fromA"}));
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
    EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
    // Nothing is left over from the merges.
    EXPECT_TRUE(QDir(b.folder + QStringLiteral("/.sync/merge_tmp")).isEmpty());
}

// Runs the merge function directly, without a sync service. The local file is a real note file in
// each row, so the rows differ in the path, the remote file and the store. The last part shows the
// contrast: the same garbage is a reason to decline as a remote version, but not as a base.
TEST_F(NoteSyncConflictTest, MergeDeclinesWithTheFirstReasonThatHolds) {
    const QString plain = createNote("Plain", {{"a", "one"}});
    const QString locked = createNote("Locked", {{"a", "one"}});
    wait(a.repo->setNotePassword(locked, QStringLiteral("np")));
    const QString garbage = dir.filePath(QStringLiteral("garbage.json.enc"));
    // The file exists and is well-formed JSON, so the merge gets past fileMissing and has to fail
    // on decrypting.
    writeBytes(garbage, "{\"nonce\":\"AAAA\",\"ct\":\"AAAA\",\"mac\":\"AAAA\"}");
    // Made without a password and never initialized, which is how a locked vault looks to the
    // merge. The rows below keep a raw pointer to it.
    std::unique_ptr<EncryptedRepo> closed = makeRepo({});
    using R = sync::BlockMergeDeclineReason;
    // The note id is taken from rel, while local and remote are full paths of the files to read.
    // With rel "notes/.json.enc" nothing is left for the id.
    struct Case {
        const char *name;
        QString rel;
        QString local, remote;
        EncryptedRepo *store;
        R reason;
    };
    const Case cases[] = {
        {"no note id", QStringLiteral("notes/.json.enc"), noteFile(a, plain), noteFile(a, plain), a.repo.get(),
         R::badPath},
        {"a locked vault", QStringLiteral("notes/") + plain + QStringLiteral(".json.enc"), noteFile(a, plain),
         noteFile(a, plain), closed.get(), R::vaultLocked},
        {"a note the index does not know", QStringLiteral("notes/nope.json.enc"), noteFile(a, plain),
         noteFile(a, plain), a.repo.get(), R::recordMissing},
        {"a note password", QStringLiteral("notes/") + locked + QStringLiteral(".json.enc"), noteFile(a, locked),
         noteFile(a, locked), a.repo.get(), R::npLocked},
        {"a missing remote file", QStringLiteral("notes/") + plain + QStringLiteral(".json.enc"), noteFile(a, plain),
         dir.filePath(QStringLiteral("absent")), a.repo.get(), R::fileMissing},
        {"a version that does not decrypt", QStringLiteral("notes/") + plain + QStringLiteral(".json.enc"),
         noteFile(a, plain), garbage, a.repo.get(), R::decryptFailed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // No base is passed, so a missing or bad base plays no part in these reasons.
        const sync::BlockMergeOutcome o = wait(mergeNoteBlocksForSync(std::nullopt, c.local, c.rel, c.remote, *c.store));
        EXPECT_EQ(o.declineReason, c.reason);
        // A declined merge carries no bytes and counts no blocks, so there is nothing a caller
        // could write by mistake.
        EXPECT_FALSE(o.mergedBytes);
        EXPECT_EQ(o.mergedBlockCount, 0);
    }
    // An unreadable base only removes the base.
    const sync::BlockMergeOutcome o =
        wait(mergeNoteBlocksForSync(garbage, noteFile(a, plain), QStringLiteral("notes/") + plain + QStringLiteral(".json.enc"),
                                    noteFile(a, plain), *a.repo));
    // Local and remote are the same file, so there is nothing to conflict even without a base.
    ASSERT_TRUE(o.mergedBytes);
    EXPECT_TRUE(o.baseUnreadable);
    EXPECT_FALSE(o.declineReason);
}

// The overlay exists on both devices and the remote at first. B then uploads a version without it,
// and A, which has made no edit since, downloads that version. The restore callback set in
// connect() can take the overlay from what A had before the download, while B's text change has to
// stay.
TEST_F(NoteSyncConflictTest, LayoutAnOlderWriterDroppedComesBackAfterDownload) {
    const QString id = createNote("Ink", {{"a", "drawn on"}, {"b", "plain"}});
    {
        std::optional<Json> doc = wait(a.repo->notes().readPrimaryJson(id));
        ASSERT_TRUE(doc);
        (*doc)["doc"]["blocks"]["a"]["attrs"] = {{"ink_overlay", {{"strokes", {1, 2, 3}}}}};
        // Written before the first round, so that B's copied folder and the remote have the
        // overlay as well.
        wait(a.repo->notes().writePrimaryJson(id, *doc));
    }
    connect(a);
    round(a);
    b.folder = dir.filePath(QStringLiteral("second"));
    copyFolder(a.folder, b.folder);
    b.repo = makeRepo({QStringLiteral("pw")});
    wait(b.repo->init(b.folder));
    connect(b);

    // B runs a writer that does not know ink: it saves the note without it.
    std::optional<Json> doc = wait(b.repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    (*doc)["doc"]["blocks"]["a"].erase("attrs");
    (*doc)["doc"]["blocks"]["b"]["content"]["text"] = "edited by an older writer";
    // Encrypts the changed document and puts it in place of the file directly, instead of calling
    // writePrimaryJson(), so the file holds exactly this document without attrs.
    const std::optional<QString> sealed = wait(b.repo->notes().encryptPrimaryJsonContent(id, *doc));
    ASSERT_TRUE(sealed);
    writeBytes(noteFile(b, id), sealed->toUtf8());
    // B has to upload the reduced note before A's round can download it.
    round(b);
    round(a);

    const std::optional<Json> now = wait(a.repo->notes().decryptPrimaryJsonFile(id, noteFile(a, id)));
    ASSERT_TRUE(now);
    // Restoring the layout must not bring back the old note: the edit in the other block survives.
    EXPECT_EQ((*now)["doc"]["blocks"]["b"]["content"]["text"], "edited by an older writer");
    // This is a const view, where looking up a missing key is undefined, hence the check for attrs
    // before it is read.
    const Json &block = (*now)["doc"]["blocks"]["a"];
    ASSERT_TRUE(block.contains("attrs")) << block.dump();
    EXPECT_EQ(block["attrs"].value("ink_overlay", Json()), Json({{"strokes", {1, 2, 3}}}));
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
}

} // namespace
} // namespace zd::test::note_sync_conflict_test
