// What a service keeps from one round for the next (the remote index as last opened, the base
// index as last read, the listing of the base note copies) never hides a change.
#include "core/crypto/crypto.h"
#include "core/sync/encrypted_index_codec.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/vault_meta_sync.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <ctime>

namespace zd::sync {
namespace {

const QString kNoteA = QStringLiteral("notes/a.json.enc");
const QString kNoteB = QStringLiteral("notes/b.json.enc");

// A run of one repeated character, as long as a SHA-256 digest in hex. Rows built from different
// letters differ in hash, and a run is easy to find in the bytes of an index file.
QString hexOf(char c) {
    return QString(64, QLatin1Char(c));
}

Catalogue rowsOf(std::initializer_list<std::pair<QString, Idx>> rows) {
    Catalogue out;
    for (const auto &[path, row] : rows)
        out.insert(path, row);
    return out;
}

// Reads the wall clock, because the results are subtracted from folder times, which the kernel
// also takes from the wall clock; a monotonic clock would give meaningless differences. Seconds
// are widened to 64 bits before the multiplication.
qint64 nowNs() {
    timespec t {};
    ::clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Gives each test a fresh temporary directory with a local vault, a folder standing in for the
// remote, and one service between them. The same service object lives through a whole test, so
// whatever it keeps from one read or round is still there for the next. Tests change files
// directly on disk and then ask the service again.
class SyncReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(m_tmp.path() + QStringLiteral("/remote/v1"));
        QDir().mkpath(vault());
        // The adapter is rooted one level above the vault folder; the vault id "v1" set below
        // names the subfolder that remoteIndex() points into.
        m_client = std::make_shared<LocalFolderSyncAdapter>(m_tmp.path() + QStringLiteral("/remote"));
        VaultSyncServiceConfig config;
        config.vaultDir = vault();
        config.vaultId = QStringLiteral("v1");
        config.client = m_client;
        config.masterKey = m_key;
        config.log = [this](const QString &line) { m_logs.append(line); };
        m_service = std::make_unique<VaultSyncService>(config);
    }
    QString vault() const { return m_tmp.path() + QStringLiteral("/local"); }
    QString remoteIndex() const { return m_tmp.path() + QStringLiteral("/remote/v1/index.json"); }
    // Rewrites a file in place, creating its parent folders first. Overwriting an existing file
    // adds or removes no directory entry, while a new path does, and the listing tests depend on
    // that difference. A failed ASSERT leaves only this helper, not the calling test.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // A file that can't be opened yields the marker "<missing>", so a comparison tells an absent
    // file from an empty one.
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_tmp;
    crypto::SecretKey m_key{crypto::randomBytes(32)};
    std::shared_ptr<LocalFolderSyncAdapter> m_client;
    std::unique_ptr<VaultSyncService> m_service;
    QStringList m_logs;
};

TEST_F(SyncReuseTest, EveryNewRemoteIndexTextIsOpenedAgain) {
    const Catalogue one = rowsOf({{kNoteA, Idx{1, 10, hexOf('a'), false}}});
    const Catalogue edited = rowsOf({{kNoteA, Idx{2, 10, hexOf('b'), false}}});
    // Each catalogue differs from the one before in its own way: a changed row with the same row
    // count, an added row, then a row turned into a tombstone. A stale answer would therefore fail
    // the comparison at every step.
    const Catalogue grown = rowsOf({{kNoteA, Idx{2, 10, hexOf('b'), false}}, {kNoteB, Idx{3, 4, hexOf('c'), false}}});
    const Catalogue deleted = rowsOf({{kNoteA, Idx::tombstone(5)}, {kNoteB, Idx{3, 4, hexOf('c'), false}}});
    for (const Catalogue *written : {&one, &edited, &grown, &deleted}) {
        test::wait(m_service->writeRemoteIndex(*written, std::nullopt));
        // Read twice: the second read of the same text gives the same rows as the first.
        for (int read = 0; read < 2; ++read) {
            const RemoteIndexResult result = test::wait(m_service->readRemoteIndex());
            EXPECT_FALSE(result.scanFallback);
            EXPECT_EQ(result.files, *written) << "read " << read << " of " << written->size() << " rows";
        }
    }
}

// The same plain bytes must get two different answers depending on what the service has seen in
// between, so the text alone can't decide whether an earlier result may be used again.
TEST_F(SyncReuseTest, APlainIndexIsRefusedOnceTheRemoteWasSealedEvenAsTheSameText) {
    // Never seen sealed: the plain index is taken once as an upgrade, and again as the same text.
    const QByteArray plain = R"({"version":3,"files":{"notes/a.json.enc":{"ts":1,"size":10,"hash":")" +
                             hexOf('a').toLatin1() + R"("}}})";
    put(remoteIndex(), plain);
    for (int read = 0; read < 2; ++read) {
        const RemoteIndexResult result = test::wait(m_service->readRemoteIndex());
        EXPECT_FALSE(result.scanFallback) << read;
        EXPECT_TRUE(result.readInClear) << read;
        EXPECT_EQ(result.files.size(), 1) << read;
    }
    // A sealed index is seen; the very same plain text afterwards is refused.
    test::wait(m_service->writeRemoteIndex(rowsOf({{kNoteA, Idx{1, 10, hexOf('a'), false}}}), std::nullopt));
    // Reading the sealed index back confirms that it was opened as sealed before the plain text
    // returns.
    EXPECT_FALSE(test::wait(m_service->readRemoteIndex()).readInClear);
    put(remoteIndex(), plain);
    // Cleared so that the last check sees only what the refused read logs, not lines from the
    // earlier reads.
    m_logs.clear();
    const RemoteIndexResult refused = test::wait(m_service->readRemoteIndex());
    // The refusal shows up as a request to fall back to a scan, not as an exception, and it must
    // also leave a line in the log.
    EXPECT_TRUE(refused.scanFallback);
    EXPECT_FALSE(m_logs.isEmpty());
}

TEST_F(SyncReuseTest, TheBaseIndexReadsTheSameUntilItsBytesChange) {
    const Catalogue first = rowsOf({{kNoteA, Idx{1, 10, hexOf('a'), false}}, {kNoteB, Idx{2, 20, hexOf('b'), false}}});
    test::wait(m_service->writeBaseIndex(first));
    for (int read = 0; read < 3; ++read)
        EXPECT_EQ(test::wait(m_service->readBaseIndex()), first) << "read " << read;

    // Rewritten in place with the same length (one digit of a hash changed), then damaged,
    // then the first bytes again.
    const QByteArray bytes = get(m_service->baseIndexFile());
    QByteArray edited = bytes;
    // Searching for the whole run of 64 finds the hash of the second row and not the letter "b" in
    // its path. The assertion below guards the index, since -1 would be out of range.
    const qsizetype at = edited.indexOf(hexOf('b').toLatin1());
    ASSERT_GE(at, 0);
    // Only the first digit changes: 64 times "b" becomes one "c" followed by 63 "b". The file
    // keeps its length, so size alone can't reveal the edit.
    edited[at] = 'c';
    put(m_service->baseIndexFile(), edited);
    const Catalogue read = test::wait(m_service->readBaseIndex());
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read.find(kNoteB)->hash, QString(QLatin1Char('c') + hexOf('b').mid(1)));
    // Valid JSON of the wrong shape: "files" is an array where an object of rows belongs. The read
    // must give an empty catalogue, not the rows of the previous read.
    put(m_service->baseIndexFile(), "{\"files\":[]}");
    EXPECT_TRUE(test::wait(m_service->readBaseIndex()).isEmpty());
    // Restoring the first bytes must bring the first rows back, so the damaged read in between
    // leaves no lasting empty result.
    put(m_service->baseIndexFile(), bytes);
    EXPECT_EQ(test::wait(m_service->readBaseIndex()), first);
    // A missing file also reads as empty, even though the rows were read successfully just before.
    QFile::remove(m_service->baseIndexFile());
    EXPECT_TRUE(test::wait(m_service->readBaseIndex()).isEmpty());
}

TEST_F(SyncReuseTest, AListingHoldsOnlyOnceTheFolderStoodStill) {
    const QString folder = m_tmp.path() + QStringLiteral("/folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QByteArray name = QFile::encodeName(folder);
    const std::optional<VaultSyncService::FolderStamp> stamp = VaultSyncService::folderStampOf(name);
    ASSERT_TRUE(stamp.has_value());
    // A folder has two times, and the later one is the moment from which the age of a listing is
    // counted.
    const qint64 changed = std::max(stamp->modifiedNs, stamp->changedNs);
    // Imitates a file system that stores times in whole seconds by cutting off the nanosecond
    // remainder: a time ending in 7.123456789 s becomes 7.000000000 s. Such a stamp can't tell two
    // changes within one second apart, so a listing must be older than the change by much more
    // before it holds.
    VaultSyncService::FolderStamp wholeSeconds = *stamp;
    wholeSeconds.modifiedNs -= wholeSeconds.modifiedNs % 1'000'000'000;
    wholeSeconds.changedNs = wholeSeconds.modifiedNs;
    struct Case {
        const char *what;
        VaultSyncService::FolderStamp stamp;
        qint64 listedAt;
        bool holds;
    };
    // The cases bracket both limits: with fine-grained times 50 ms is too soon and 150 ms is
    // enough; with whole-second times 1.5 s is too soon and 2.5 s is enough.
    const Case cases[] = {
        {"listed in the same instant as the change", *stamp, changed, false},
        {"listed 50 ms after the change", *stamp, changed + 50'000'000, false},
        {"listed 150 ms after the change", *stamp, changed + 150'000'000, true},
        {"whole-second times, listed 1.5 s after", wholeSeconds, wholeSeconds.modifiedNs + 1'500'000'000, false},
        {"whole-second times, listed 2.5 s after", wholeSeconds, wholeSeconds.modifiedNs + 2'500'000'000, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultSyncService::listingOutlastsChanges(name, c.stamp, c.listedAt), c.holds) << c.what;
    // A folder that doesn't exist has no stamp at all, rather than a zero one that could compare
    // equal to another.
    EXPECT_FALSE(VaultSyncService::folderStampOf(QFile::encodeName(folder + QStringLiteral("/missing"))).has_value());

    // Adding or removing an entry moves the stamp on.
    put(folder + QStringLiteral("/x"), "x");
    const auto added = VaultSyncService::folderStampOf(name);
    ASSERT_TRUE(added.has_value());
    EXPECT_FALSE(*added == *stamp);
    // File times advance in clock ticks, so a removal right after the addition could carry the
    // same time. Waiting until the addition is more than 150 ms old makes the two stamps
    // comparable.
    ASSERT_TRUE(test::waitUntil([&] { return nowNs() - std::max(added->modifiedNs, added->changedNs) > 150'000'000; }));
    ASSERT_TRUE(QFile::remove(folder + QStringLiteral("/x")));
    const auto removed = VaultSyncService::folderStampOf(name);
    ASSERT_TRUE(removed.has_value());
    EXPECT_FALSE(*removed == *added);
}

// Saves the base copies repeatedly while the test changes the copies folder between rounds. The
// vault files and the plan for both notes stay the same, so the changed folder itself is what must
// make the service look again.
TEST_F(SyncReuseTest, ABaseCopyRemovedAfterAKeptListingIsWrittenAgain) {
    const QString copies = m_service->baseNotesDir();
    MergeResult plan;
    for (const QString &rel : {kNoteA, kNoteB}) {
        // Each vault file holds its own relative path as content, so a copy written under the
        // wrong name would be noticed.
        put(vault() + QLatin1Char('/') + rel, rel.toUtf8());
        plan.insert(rel, MergeEntry{Idx{1, 1, hexOf('a'), false}, MergeAction::noop});
    }
    test::wait(m_service->saveBaseNotes(plan));
    // The copies lie flat in their folder: "notes/a.json.enc" in the plan becomes "a.json.enc"
    // here.
    ASSERT_EQ(get(copies + QStringLiteral("/a.json.enc")), kNoteA.toUtf8());
    // Once the folder has stood still, a round lists it and keeps the listing...
    const auto written = VaultSyncService::folderStampOf(QFile::encodeName(copies));
    ASSERT_TRUE(written.has_value());
    // 300 ms is well past the 150 ms at which the listing test expects a listing to hold, so the
    // next save can keep its listing. Without the wait the following checks could pass without any
    // kept listing being involved.
    ASSERT_TRUE(test::waitUntil([&] { return nowNs() - std::max(written->modifiedNs, written->changedNs) > 300'000'000; }));
    test::wait(m_service->saveBaseNotes(plan));
    // ... and a copy removed behind its back is still seen missing, and a stale one still removed.
    for (int round = 0; round < 2; ++round) {
        // In the second pass the folder was changed moments ago by the copy being written back, so
        // a removal is tested both after a quiet spell and right after a change.
        ASSERT_TRUE(QFile::remove(copies + QStringLiteral("/a.json.enc")));
        test::wait(m_service->saveBaseNotes(plan));
        EXPECT_EQ(get(copies + QStringLiteral("/a.json.enc")), kNoteA.toUtf8()) << round;
    }
    // Writing the copy back has moved the folder times again, so the folder must settle once more
    // before a save whose listing may be kept.
    const auto settled = VaultSyncService::folderStampOf(QFile::encodeName(copies));
    ASSERT_TRUE(settled.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return nowNs() - std::max(settled->modifiedNs, settled->changedNs) > 300'000'000; }));
    test::wait(m_service->saveBaseNotes(plan));
    // This copy appears after that save, so a listing kept from it doesn't contain the file. The
    // delete entry below must still remove it.
    put(copies + QStringLiteral("/c.json.enc"), "stale copy");
    MergeResult deleted = plan;
    deleted.insert(QStringLiteral("notes/c.json.enc"), MergeEntry{Idx::tombstone(9), MergeAction::deleteFile});
    test::wait(m_service->saveBaseNotes(deleted));
    EXPECT_FALSE(QFileInfo::exists(copies + QStringLiteral("/c.json.enc")));
}

// Two devices on one shared folder: after rounds in which nothing changed, an edit of the
// same length on either side still crosses over.
TEST_F(SyncReuseTest, EditsCrossAfterRoundsInWhichNothingChanged) {
    // The error callback set up in make() holds a reference to its Side, so a Side must stay at
    // the same address for as long as its service lives.
    struct Side {
        QString dir;
        std::unique_ptr<VaultSyncService> service;
        QStringList errors;
    };
    const QString shared = m_tmp.path() + QStringLiteral("/shared");
    QDir().mkpath(shared + QStringLiteral("/v1"));
    const auto make = [&](Side &side, const QString &name, bool joining) {
        side.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(side.dir);
        // Only the side that doesn't join starts with a local index file; the other starts with an
        // empty folder and gets its note in its first round.
        if (!joining)
            put(side.dir + QStringLiteral("/index.json.enc"), "local index");
        VaultSyncServiceConfig config;
        config.vaultDir = side.dir;
        config.vaultId = QStringLiteral("v1");
        config.client = std::make_shared<LocalFolderSyncAdapter>(shared, [] { return true; });
        config.masterKey = m_key;
        config.deviceId = name;
        config.error = [&side](const QString &line) { side.errors.append(line); };
        config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        side.service = std::make_unique<VaultSyncService>(config);
    };
    Side a;
    Side b;
    make(a, QStringLiteral("A"), false);
    make(b, QStringLiteral("B"), true);
    const QString rel = QStringLiteral("/notes/n1.json.enc");
    // Writes a note and then sets its modification time by hand, so the order of edits doesn't
    // depend on how fast the test runs. The second open uses ReadWrite because it must not
    // truncate the bytes just written.
    const auto write = [&](const Side &side, const QByteArray &bytes, qint64 mtimeMs) {
        put(side.dir + rel, bytes);
        QFile f(side.dir + rel);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::fromMSecsSinceEpoch(mtimeMs), QFileDevice::FileModificationTime));
    };
    // Starts a minute in the past. The three edits advance it by one second each, so the last is
    // stamped t0 + 3 s and no note carries a future time.
    const qint64 t0 = QDateTime::currentMSecsSinceEpoch() - 60'000;
    write(a, "version one", t0);
    test::wait(a.service->syncNow());
    test::wait(b.service->syncNow()); // the joining pull
    ASSERT_EQ(get(b.dir + rel), QByteArray("version one"));

    struct Step {
        Side *editor;
        Side *reader;
        QByteArray bytes;
    };
    // All the texts, like "version one" before them, are 11 bytes long, so a change can't be
    // noticed by size. The editor alternates between A and B, which tests both directions.
    const Step steps[] = {{&a, &b, "version two"}, {&b, &a, "version 3.0"}, {&a, &b, "version 4.0"}};
    qint64 t = t0;
    for (const Step &step : steps) {
        // Two rounds without edits let both services settle and reuse what they kept, which is the
        // state an edit must break through.
        for (int quiet = 0; quiet < 2; ++quiet) {
            test::wait(a.service->syncNow());
            test::wait(b.service->syncNow());
        }
        write(*step.editor, step.bytes, t += 1000);
        // The editor syncs first so that its edit is on the shared folder when the reader syncs;
        // in the opposite order the reader would still see the old version.
        test::wait(step.editor->service->syncNow());
        test::wait(step.reader->service->syncNow());
        EXPECT_EQ(get(step.reader->dir + rel), step.bytes);
        // The editor's own file is checked too, since an edit mistaken for a stale copy would be
        // overwritten with the older remote text.
        EXPECT_EQ(get(step.editor->dir + rel), step.bytes);
    }
    EXPECT_TRUE(a.errors.isEmpty()) << a.errors.join('\n').toStdString();
    EXPECT_TRUE(b.errors.isEmpty()) << b.errors.join('\n').toStdString();
}

// The remote "vault_meta.enc" opened in one round is taken again from memory only while its
// text stays the same.
class VaultMetaReuseTest : public SyncReuseTest {
protected:
    QString metaFile() const { return m_tmp.path() + QStringLiteral("/remote/v1/vault_meta.enc"); }
    void putSealed(const QByteArray &plain) {
        EncryptedIndexCodec codec(m_key);
        put(metaFile(), test::wait(codec.encodeAsync(plain)).toUtf8());
    }
    // One round of the metadata sync with an empty local index: the records it writes locally.
    MetaItems syncOnce() {
        // Every round builds a new VaultMetaSync, so the opened file is carried from one round to
        // the next through m_kept alone.
        VaultMetaSyncConfig c;
        c.client = m_client;
        c.vaultId = QStringLiteral("v1");
        c.masterKey = m_key;
        c.sources.localItems = [] { return MetaItems{}; };
        // Stays empty if the round never calls writeLocalIndex, so an empty result means that no
        // records reached the local side. The callback refers to this local, which is sound
        // because the wait below finishes the round before returning.
        MetaItems written;
        c.sources.writeLocalIndex = [&written](MetaItems items) -> QCoro::Task<void> {
            written = items;
            co_return;
        };
        c.remoteSeenSealed = [this] { return m_seenSealed; };
        c.error = [this](const QString &line) { m_errors.append(line); };
        c.lastOpened = m_kept;
        VaultMetaSync sync(c);
        test::wait(sync.syncVaultMeta());
        return written;
    }
    static QStringList idsOf(const MetaItems &items) {
        QStringList out;
        for (const OwnedJson &i : items)
            out << QString::fromStdString((*i)["id"].get<std::string>());
        return out;
    }
    // The pointer exists from the start and the optional inside it is empty until a round opens a
    // remote file. Sharing the pointer lets a round store its result where the next one finds it.
    std::shared_ptr<std::optional<VaultMetaOpened>> m_kept = std::make_shared<std::optional<VaultMetaOpened>>();
    bool m_seenSealed = false;
    QStringList m_errors;
};

TEST_F(VaultMetaReuseTest, ANewRemoteTextIsOpenedAgain) {
    const struct {
        const char *plain;
        QStringList ids;
    } steps[] = {
        {R"({"version":1,"items":[{"id":"a","updated":1}]})", {QStringLiteral("a")}},
        {R"({"version":1,"items":[{"id":"a","updated":1},{"id":"b","updated":2}]})", {QStringLiteral("a"), QStringLiteral("b")}},
        {R"({"version":1,"items":[{"id":"c","updated":3}]})", {QStringLiteral("c")}},
    };
    // With an empty local index the written records come from the remote file alone. The last step
    // drops "a" and "b" for "c", so ids left over from an older text would show up.
    for (const auto &step : steps) {
        putSealed(step.plain);
        for (int round = 0; round < 2; ++round)
            EXPECT_EQ(idsOf(syncOnce()), step.ids) << step.plain << " round " << round;
        ASSERT_TRUE(m_kept->has_value());
        // The kept records must belong to the newest text, not just be present.
        EXPECT_EQ((*m_kept)->items.size(), step.ids.size());
    }
    EXPECT_TRUE(m_errors.isEmpty()) << m_errors.join('\n').toStdString();
}

TEST_F(VaultMetaReuseTest, APlainFileKeptFromEarlierIsRefusedOnceTheRemoteWasSealed) {
    put(metaFile(), R"({"version":1,"items":[{"id":"p","updated":1,"wraps":{"mk":{"w":1}}}]})");
    // Never seen sealed: taken for names and times, without the wraps, twice.
    for (int round = 0; round < 2; ++round) {
        const MetaItems taken = syncOnce();
        ASSERT_EQ(idsOf(taken), QStringList{QStringLiteral("p")}) << round;
        // The record is taken from an unsealed file, so its key "wraps" must be gone while its id
        // survives, on the repeated round as well.
        EXPECT_FALSE((*taken[0]).contains("wraps")) << round;
        // The round seals the file: put the same plain text back for the next one.
        put(metaFile(), R"({"version":1,"items":[{"id":"p","updated":1,"wraps":{"mk":{"w":1}}}]})");
    }
    // The plain text put back at the end of the loop is still on disk, the same text that was
    // accepted twice. Only this flag changes, and now the file must be refused: nothing is written
    // and one error is reported, which also shows that the earlier rounds reported none.
    m_seenSealed = true;
    EXPECT_TRUE(syncOnce().isEmpty());
    EXPECT_EQ(m_errors.size(), 1) << m_errors.join('\n').toStdString();
}

// Two lists with equal records must still go through the same rules as differing ones: repeated
// ids collapse and records without a usable id are dropped, so returning one side unchanged is
// right only for distinct, valid ids.
TEST(VaultMetaAlike, RecordsAlikeOnBothSidesMergeAsBefore) {
    const auto items = [](std::initializer_list<const char *> texts) {
        MetaItems out;
        for (const char *t : texts)
            out << OwnedJson(*parseJson(QByteArray(t)));
        return out;
    };
    const struct {
        const char *what;
        MetaItems both;
        QStringList ids;
        QList<qint64> updated;
    } cases[] = {
        {"distinct ids: the records as they are", items({R"({"id":"a","updated":1})", R"({"id":"b","updated":2,"wraps":{"mk":{"w":1}}})"}),
         {QStringLiteral("a"), QStringLiteral("b")}, {1, 2}},
        {"an id twice: one record, the later values", items({R"({"id":"a","updated":1})", R"({"id":"a","updated":2})"}),
         {QStringLiteral("a")}, {2}},
        {"a record without id is dropped", items({R"({"updated":3})", R"({"id":"b","updated":4})"}), {QStringLiteral("b")}, {4}},
        {"an empty id is dropped", items({R"({"id":"","updated":3})", R"({"id":"c","updated":5})"}), {QStringLiteral("c")}, {5}},
    };
    for (const auto &c : cases) {
        const MetaItems copy = c.both; // alike, not the same list
        // Building the second argument from a range gives a separate list; a plain copy of a Qt
        // list would share its storage with the original and could be recognised as the same list.
        const MetaItems merged = VaultMetaSync::mergeVaultMetaItems(c.both, MetaItems(copy.begin(), copy.end()), {});
        QStringList ids;
        QList<qint64> updated;
        for (const OwnedJson &i : merged) {
            ids << QString::fromStdString((*i)["id"].get<std::string>());
            updated << (*i)["updated"].get<qint64>();
        }
        // Comparing lists checks order as well as content, so the merged records must keep the
        // order of the input.
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(updated, c.updated) << c.what;
    }
    const MetaItems badId = items({R"({"id":5,"updated":1})"});
    // An id of the wrong type is an error, unlike a missing or empty one, and equality of both
    // sides must not hide it.
    EXPECT_THROW(VaultMetaSync::mergeVaultMetaItems(badId, MetaItems(badId.begin(), badId.end()), {}), FormatError);
    // Equality looks at the record contents and doesn't judge them: the number 5 as id is equal to
    // itself here, and a differing "updated" alone makes the lists unequal.
    EXPECT_TRUE(VaultMetaSync::sameItems(badId, MetaItems(badId.begin(), badId.end())));
    EXPECT_FALSE(VaultMetaSync::sameItems(badId, items({R"({"id":5,"updated":2})"})));
}

} // namespace
} // namespace zd::sync
