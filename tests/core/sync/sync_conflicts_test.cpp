/*
 * Checks how the sync service keeps conflicts: the names of copies, the record list on disk,
 * resolving a conflict, and putting a copy back in place of its note. The fixture builds a service
 * over a temporary vault and remote folder, and its callbacks append to lists that the tests
 * compare afterwards. Typically a test writes a copy into the conflicts folder, records it under
 * its full path, acts on that path, then reads back both the records and the raw files. Broken
 * writes are simulated with a process-wide fault hook, which has to be cleared again before the
 * next write that should succeed.
 */
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_conflicts.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

class SyncConflictsTest : public ::testing::Test {
protected:
    // The fingerprint is 64 lower-case characters, the form that records accept, so it comes back
    // as endpointFp in conflicts that this service records.
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(vault());
        m_service = makeService(QString(64, QLatin1Char('a')));
    }
    // The hook outlives a test that leaves early through a failed ASSERT, so it is cleared here as
    // well as inside the tests. Otherwise the next test's writes would fail too.
    void TearDown() override { setAtomicWriteFaultHookForTesting({}); }
    std::unique_ptr<VaultSyncService> makeService(const QString &fingerprint) {
        VaultSyncServiceConfig config;
        config.vaultDir = vault();
        config.vaultId = QStringLiteral("v1");
        config.client = std::make_shared<LocalFolderSyncAdapter>(m_tmp.path() + QStringLiteral("/remote"));
        // A fresh random key for every service. These tests compare file bytes as they were put,
        // so no key value matters to them.
        config.masterKey = crypto::SecretKey(crypto::randomBytes(32));
        config.endpointFingerprint = fingerprint;
        config.backendLabel = QStringLiteral("WebDAV");
        config.log = [this](const QString &line) { m_logs.append(line); };
        config.error = [this](const QString &line) { m_errors.append(line); };
        // The suffix keeps the origin of a replacement visible: "n1@user" for a copy chosen by the
        // user, "n1@round" for one placed by a sync round.
        config.apply.onNoteReplaced = [this](const QString &id, bool fromRound) {
            m_replaced.append(id + (fromRound ? QStringLiteral("@round") : QStringLiteral("@user")));
        };
        config.apply.onExternalNoteSwap = [this](QString rel, std::optional<QByteArray> before) -> QCoro::Task<void> {
            m_swaps.append(rel + QLatin1Char('=') + QString::fromUtf8(before.value_or("<none>")));
            co_return;
        };
        config.apply.onConflictCountChanged = [this](int n) { m_counts.append(n); };
        return std::make_unique<VaultSyncService>(config);
    }
    QString vault() const { return m_tmp.path() + QStringLiteral("/vault"); }
    // Creates missing parent folders and replaces old content. The ASSERT leaves only this helper,
    // so after a failed open the test itself runs on. The file is closed on return, so a following
    // get sees the bytes.
    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // A missing file reads as a marker text, which keeps it apart from an empty file in
    // comparisons.
    static QByteArray get(const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Writes a copy into the conflicts folder without recording it. The returned full path is the
    // key that recordConflict, resolveConflict and useConflictVersion take.
    QString copyAt(const QString &name, const QByteArray &bytes) {
        const QString path = m_service->conflictsDir() + QLatin1Char('/') + name;
        put(path, bytes);
        return path;
    }

    // Declared before the service, so it is destroyed after it and the folder is still there while
    // the service shuts down.
    QTemporaryDir m_tmp;
    std::unique_ptr<VaultSyncService> m_service;
    QStringList m_logs, m_errors, m_replaced, m_swaps;
    QList<int> m_counts;
};

TEST(ConflictNames, CopyNamesKeepFolderExtensionAndEndpoint) {
    // 8 + 56 = 64 characters. The first eight are distinct because they are the part that shows up
    // in a copy's name.
    const QString fp = QStringLiteral("0a1b2c3d") + QString(56, QLatin1Char('e'));
    struct Case {
        QString fp, rel, name;
    };
    // Slashes become underscores, and the time goes before the last extension, followed by the
    // first eight fingerprint characters. A fingerprint in upper case or with 63 characters counts
    // as none, so those names equal the one without an endpoint. A name without an extension gets
    // the time at its end.
    const Case cases[] = {
        {QString(), QStringLiteral("notes/abc.json.enc"), QStringLiteral("notes_abc.json.77.enc")},
        {fp, QStringLiteral("notes/abc.json.enc"), QStringLiteral("notes_abc.json.77.0a1b2c3d.enc")},
        {fp.toUpper(), QStringLiteral("notes/abc.json.enc"), QStringLiteral("notes_abc.json.77.enc")},
        {fp.left(63), QStringLiteral("notes/abc.json.enc"), QStringLiteral("notes_abc.json.77.enc")},
        {QString(), QStringLiteral("notes/attachments/abc/img.png.enc"),
         QStringLiteral("notes_attachments_abc_img.png.77.enc")},
        {QString(), QStringLiteral("mk.json"), QStringLiteral("mk.77.json")},
        {QString(), QStringLiteral("README"), QStringLiteral("README.77")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VaultSyncService::conflictCopyName(c.fp, c.rel, 77), c.name) << c.rel.toStdString();

    // A path too deep for one file name keeps its end and its extension, and stays distinct.
    const QString deep = QStringLiteral("notes/attachments/") + QString(120, QLatin1Char('d')) + QLatin1Char('/') +
                         QString(200, QLatin1Char('f')) + QStringLiteral(".png.enc");
    // Differs from the first path only in the folder's letter, while the last part alone is over
    // the 200-byte limit. The shortened names must still differ, or one copy could overwrite the
    // other.
    const QString other = QStringLiteral("notes/attachments/") + QString(120, QLatin1Char('e')) + QLatin1Char('/') +
                          QString(200, QLatin1Char('f')) + QStringLiteral(".png.enc");
    const QString name = VaultSyncService::conflictCopyName(fp, deep, 77);
    // Measured in UTF-8 bytes rather than characters, since file systems commonly limit a name by
    // its bytes.
    EXPECT_LE(name.toUtf8().size(), 200);
    EXPECT_TRUE(name.endsWith(QString(20, QLatin1Char('f')) + QStringLiteral(".png.77.0a1b2c3d.enc"))) << name.toStdString();
    EXPECT_NE(name, VaultSyncService::conflictCopyName(fp, other, 77));
}

TEST(ConflictNames, KindsIdsAndLabels) {
    // The whole shape of the path decides, not just its first folder: a further subfolder under
    // notes or reminders, or a note with another extension, falls to "other". Backslashes count as
    // slashes.
    const std::pair<const char *, ConflictKind> kinds[] = {
        {"notes/attachments/a/b.png.enc", ConflictKind::attachment},
        {"notes/abc.json.enc", ConflictKind::note},
        {"notes/sub/abc.json.enc", ConflictKind::other},
        {"notes/abc.md.enc", ConflictKind::other},
        {"reminders/r1.json.enc", ConflictKind::reminder},
        {"reminders/corrupted/r1.json.enc", ConflictKind::other},
        {"notes\\attachments\\a\\b.png.enc", ConflictKind::attachment},
        {"tag_graph_v2.json.enc", ConflictKind::other},
    };
    for (const auto &[path, kind] : kinds)
        EXPECT_EQ(conflictKindOf(QString::fromUtf8(path)), kind) << path;
    EXPECT_EQ(conflictEntityId(QStringLiteral("notes/abc.json.enc")), QStringLiteral("abc"));
    EXPECT_EQ(conflictEntityId(QStringLiteral("reminders/r7.json.enc")), QStringLiteral("r7"));
    EXPECT_EQ(conflictResolutionLabel(QStringLiteral("used_copy")), QStringLiteral("Used this version"));
    EXPECT_EQ(conflictResolutionLabel(QStringLiteral("discarded_copy")), QStringLiteral("Discarded the copy"));
    EXPECT_EQ(conflictResolutionLabel(QStringLiteral("other")), QStringLiteral("Resolved"));
}

TEST_F(SyncConflictsTest, RecordsReadBackWithTheirOptionalFieldsChecked) {
    const QString fp = QString(64, QLatin1Char('a'));
    // Written as raw text to get values that toJson would not produce. In the first record a
    // fractional time is cut to 12, a null "resolved" reads as false, and a malformed fingerprint,
    // a text time and a numeric resolution are each dropped without losing the record.
    put(m_service->conflictsFile(),
        R"([{"originalPath":"notes/a.json.enc","conflictPath":"/c/1","timestamp":12.9,"resolved":null,)"
        R"("endpointFp":"ABC","resolvedAt":"soon","resolution":7},)"
        R"({"originalPath":"notes/b.json.enc","conflictPath":"/c/2","timestamp":5,"resolved":true,)"
        R"("endpointFp":")" + fp.toUtf8() + R"(","resolvedAt":9,"resolution":"used_copy","backendLabel":"X"}])");
    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records[0].timestamp, 12);
    EXPECT_FALSE(records[0].resolved);
    EXPECT_FALSE(records[0].endpointFp);
    EXPECT_FALSE(records[0].resolvedAt);
    EXPECT_FALSE(records[0].resolution);
    EXPECT_EQ(records[1].endpointFp, fp);
    EXPECT_EQ(records[1].resolvedAt, 9);
    EXPECT_EQ(records[1].resolution, QStringLiteral("used_copy"));
    EXPECT_EQ(ConflictRecord::fromJson(records[1].toJson()), records[1]);
    EXPECT_EQ(m_service->getUnresolvedConflictCount(), 1);
    EXPECT_EQ(records[0].toString(), QStringLiteral("ConflictRecord(original: notes/a.json.enc, conflict: /c/1, resolved: false)"));

    // One element without its time makes the whole file read as no records.
    put(m_service->conflictsFile(), R"([{"originalPath":"a","conflictPath":"b","timestamp":1},)"
                                    R"({"originalPath":"a","conflictPath":"b"}])");
    EXPECT_TRUE(m_service->loadConflicts().isEmpty());
    // The count comes out as 0 although the first element is well formed and open.
    EXPECT_EQ(m_service->getUnresolvedConflictCount(), 0);
}

TEST_F(SyncConflictsTest, RecordingWritesTheFileAtomically) {
    const QString first = copyAt(QStringLiteral("notes_a.json.1.enc"), "one");
    m_service->recordConflict(QStringLiteral("notes/a.json.enc"), first, 1, std::nullopt);
    // The raw bytes, not the parsed records, so that the later comparison also catches a rewrite
    // with the same meaning.
    const QByteArray before = get(m_service->conflictsFile());
    ASSERT_EQ(m_service->loadConflicts().size(), 1);
    EXPECT_EQ(m_service->loadConflicts()[0].endpointFp, QString(64, QLatin1Char('a')));

    // A write cut off before its rename leaves the old list whole and says so.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &temp) {
        // Returning false breaks the write off at this step. The name check limits that to the
        // record list, so other atomic writes still go through.
        return !(step == AtomicWriteStep::TempWritten && temp.contains(QStringLiteral("conflicts.json")));
    });
    const QString second = copyAt(QStringLiteral("notes_b.json.2.enc"), "two");
    // The failed save does not throw; it reaches the caller's side only through the error
    // callback.
    m_service->recordConflict(QStringLiteral("notes/b.json.enc"), second, 2, QStringLiteral("same_block"));
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(get(m_service->conflictsFile()), before);
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].startsWith(QStringLiteral("🔴 notes/b.json.enc: conflict record not saved: ")))
        << m_errors[0].toStdString();
    // The second copy stays on disk, and since its record was never saved it is found by comparing
    // the folder with the list. The first copy is absent here because its record survived.
    EXPECT_EQ(m_service->conflictCopiesWithoutRecord(), QStringList{QStringLiteral("notes_b.json.2.enc")});
}

TEST_F(SyncConflictsTest, ADamagedRecordFileIsKeptAsideNotOverwritten) {
    copyAt(QStringLiteral("notes_old.json.5.enc"), "older copy");
    // Cut off in the middle of a key, as a torn write would leave it. The older copy exists on
    // disk, but its record can no longer be read.
    put(m_service->conflictsFile(), R"([{"originalPath":"notes/old.json.enc","conflictPath":"x","timest)");
    const QString fresh = copyAt(QStringLiteral("notes_a.json.9.enc"), "fresh");
    // Adding a record needs the present list first. As that cannot be parsed, the file is moved
    // aside and a new list starts with this one conflict.
    m_service->recordConflict(QStringLiteral("notes/a.json.enc"), fresh, 9, std::nullopt);

    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].conflictPath, fresh);
    const QStringList aside =
        QDir(m_service->stateDir()).entryList({QStringLiteral("conflicts.json.damaged.*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(get(m_service->stateDir() + QLatin1Char('/') + aside[0]),
              QByteArray(R"([{"originalPath":"notes/old.json.enc","conflictPath":"x","timest)"));
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains(aside[0])) << m_errors[0].toStdString();
    // The message names the older copy but not the fresh one, which has its record by then.
    EXPECT_TRUE(m_errors[0].endsWith(QStringLiteral("conflict copies without a record: notes_old.json.5.enc")))
        << m_errors[0].toStdString();
    EXPECT_EQ(m_service->conflictCopiesWithoutRecord(), QStringList{QStringLiteral("notes_old.json.5.enc")});
}

TEST_F(SyncConflictsTest, ResolvingTwiceKeepsTheFirstResolution) {
    const QString copy = copyAt(QStringLiteral("notes_a.json.1.enc"), "copy");
    m_service->recordConflict(QStringLiteral("notes/a.json.enc"), copy, 1, std::nullopt);
    m_service->resolveConflict(copy, QStringLiteral("discarded_copy"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    // A copy of the record, taken from a temporary list, so it can serve as the yardstick after
    // the second resolve.
    const ConflictRecord first = m_service->loadConflicts().at(0);
    EXPECT_TRUE(first.resolved);
    EXPECT_EQ(first.resolution, QStringLiteral("discarded_copy"));
    ASSERT_TRUE(first.resolvedAt);

    // Puts the file back so the second call has something to delete: it removes the file again but
    // leaves resolution and time as they were.
    put(copy, "came back");
    m_service->resolveConflict(copy, QStringLiteral("used_copy"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(m_service->loadConflicts().at(0), first);
    // One entry for each resolve, both with no open conflicts left. Recording the conflict added
    // none.
    EXPECT_EQ(m_counts, (QList<int>{0, 0}));

    // A record naming a file outside the conflicts folder never deletes it.
    const QString outside = vault() + QStringLiteral("/notes/keep.json.enc");
    put(outside, "a note");
    m_service->recordConflict(QStringLiteral("notes/keep.json.enc"), outside, 3, std::nullopt);
    m_service->resolveConflict(outside, QStringLiteral("discarded_copy"));
    EXPECT_EQ(get(outside), QByteArray("a note"));
}

TEST_F(SyncConflictsTest, UsingACopyReplacesTheNoteWholeOrNotAtAll) {
    const QString rel = QStringLiteral("notes/n1.json.enc");
    const QString target = vault() + QLatin1Char('/') + rel;
    put(target, "current");
    const QString copy = copyAt(QStringLiteral("notes_n1.json.4.enc"), "the copy's words");
    m_service->recordConflict(rel, copy, 4, std::nullopt);

    // A break while the copy goes in: the note keeps its words, the record stays open.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &temp) {
        // Using a copy writes two files: a backup of the current note, then the note itself. The
        // backup's name also contains "n1.json.enc", so it is excluded here and the fault hits the
        // second write.
        return !(step == AtomicWriteStep::TempWritten && temp.contains(QStringLiteral("n1.json.enc")) &&
                 !temp.contains(QStringLiteral("before_conflict_resolve")));
    });
    // The error is raised inside the coroutine and comes out of the wait, so the wait has to be
    // inside the EXPECT_THROW.
    EXPECT_THROW(test::wait(m_service->useConflictVersion(copy)), IoError);
    setAtomicWriteFaultHookForTesting({});
    EXPECT_EQ(get(target), QByteArray("current"));
    EXPECT_FALSE(m_service->loadConflicts().at(0).resolved);
    EXPECT_TRUE(QFileInfo::exists(copy));
    EXPECT_TRUE(m_replaced.isEmpty());

    // The same call works on a second try because the failed one left both the copy and its open
    // record.
    test::wait(m_service->useConflictVersion(copy));
    EXPECT_EQ(get(target), QByteArray("the copy's words"));
    EXPECT_EQ(get(target + QStringLiteral(".before_conflict_resolve")), QByteArray("current"));
    EXPECT_FALSE(QFileInfo::exists(copy));
    const ConflictRecord done = m_service->loadConflicts().at(0);
    EXPECT_TRUE(done.resolved);
    EXPECT_EQ(done.resolution, QStringLiteral("used_copy"));
    EXPECT_EQ(m_replaced, QStringList{QStringLiteral("n1@user")});
    // The swap callback receives the words that were replaced, not the new ones.
    EXPECT_EQ(m_swaps, QStringList{rel + QStringLiteral("=current")});

    // A path that no record names is an error, unlike a recorded copy whose file is gone.
    EXPECT_THROW(test::wait(m_service->useConflictVersion(QStringLiteral("/nowhere"))), StateError);
}

TEST_F(SyncConflictsTest, UsingACopyThatIsGoneChangesNothing) {
    const QString rel = QStringLiteral("notes/n2.json.enc");
    put(vault() + QLatin1Char('/') + rel, "current");
    const QString copy = m_service->conflictsDir() + QStringLiteral("/notes_n2.json.4.enc");
    // The path is recorded without any file behind it. Using it returns quietly and leaves the
    // record open.
    m_service->recordConflict(rel, copy, 4, std::nullopt);
    test::wait(m_service->useConflictVersion(copy));
    EXPECT_EQ(get(vault() + QLatin1Char('/') + rel), QByteArray("current"));
    EXPECT_FALSE(m_service->loadConflicts().at(0).resolved);
}

TEST_F(SyncConflictsTest, StalePendingEditsBecomeARecordedCopy) {
    EXPECT_TRUE(m_service->saveStalePendingConflict("unsaved words", QStringLiteral("n3")));
    const QList<ConflictRecord> records = m_service->loadConflicts();
    ASSERT_EQ(records.size(), 1);
    EXPECT_EQ(records[0].originalPath, QStringLiteral("notes/n3.json.enc"));
    EXPECT_EQ(records[0].mergeDeclineReason, QStringLiteral("stale_pending"));
    EXPECT_EQ(get(records[0].conflictPath), QByteArray("unsaved words"));
    // The log gives the copy's place relative to the vault, not its full path.
    EXPECT_EQ(m_logs.last(), QStringLiteral("⚠ Unsaved edits kept as a conflict copy: conflicts/") +
                                 QFileInfo(records[0].conflictPath).fileName());
    // An id that would leave the notes folder is refused.
    EXPECT_FALSE(m_service->saveStalePendingConflict("x", QStringLiteral("../../etc/evil")));
    EXPECT_EQ(m_service->loadConflicts().size(), 1);
    // The refusal is reported once through the error callback, next to the false result.
    ASSERT_EQ(m_errors.size(), 1);
}

TEST_F(SyncConflictsTest, LogTextsHideTheVaultAndStayShort) {
    EXPECT_EQ(m_service->redactForLog(QStringLiteral("cannot read ") + vault() + QStringLiteral("/notes/a")),
              QStringLiteral("cannot read <vault>/notes/a"));
    const QString long301(301, QLatin1Char('x'));
    // The limit is 300 characters plus the ellipsis, so 301 are cut and exactly 300 pass
    // unchanged.
    EXPECT_EQ(m_service->redactForLog(long301), QString(300, QLatin1Char('x')) + QStringLiteral("…"));
    EXPECT_EQ(m_service->redactForLog(long301.left(300)), long301.left(300));
}

TEST_F(SyncConflictsTest, OpenConflictPathsMatchFullNotePaths) {
    const QString copy = copyAt(QStringLiteral("notes_a.json.1.enc"), "copy");
    m_service->recordConflict(QStringLiteral("notes/a.json.enc"), copy, 1, std::nullopt);
    const QString done = copyAt(QStringLiteral("notes_b.json.2.enc"), "copy");
    m_service->recordConflict(QStringLiteral("notes/b.json.enc"), done, 2, std::nullopt);
    m_service->resolveConflict(done, QStringLiteral("discarded_copy"));

    ConflictPathSet set;
    EXPECT_FALSE(set.hasConflict(vault() + QStringLiteral("/notes/a.json.enc")));
    set.refresh(m_service->loadConflicts());
    // The set holds vault-relative paths of open conflicts; the resolved one for b is left out.
    // Lookups below take full paths and still match.
    EXPECT_EQ(set.paths(), QSet<QString>{QStringLiteral("notes/a.json.enc")});
    EXPECT_TRUE(set.hasConflict(vault() + QStringLiteral("/notes/a.json.enc")));
    EXPECT_FALSE(set.hasConflict(vault() + QStringLiteral("/notes/b.json.enc")));
    const auto found = ConflictPathSet::findForNote(m_service->loadConflicts(), vault() + QStringLiteral("/notes/a.json.enc"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->conflictPath, copy);
    EXPECT_FALSE(ConflictPathSet::findForNote(m_service->loadConflicts(), vault() + QStringLiteral("/notes/b.json.enc")));
    // Without a list of records the set is emptied rather than left at its last state.
    set.refresh(std::nullopt);
    EXPECT_TRUE(set.paths().isEmpty());
}

} // namespace
} // namespace zd::sync
