/*
 * Runs single conflict entries through VaultSyncService, with a local folder as the remote side,
 * and checks what is left on both sides. The fixture's run() lays out the files, connects a
 * scripted merge callback, applies a plan with one entry and returns a snapshot of files, records,
 * log lines and progress. The tests compare that snapshot with their expectations. Paths below the
 * given root are fixed, so each run needs a fresh temporary folder.
 */
#include "core/crypto/crypto.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_conflict_apply.h"
#include "core/sync/sync_errors.h"
#include "core/sync/tag_file_sync.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace zd::sync::sync_conflict_apply_test {
namespace {

// Uploads go through the base adapter and really reach the disk, so remote bytes can be read back.
// The switches must be set before the service starts to use the client.
class UploadFailingFolder : public LocalFolderSyncAdapter {
public:
    using LocalFolderSyncAdapter::LocalFolderSyncAdapter;
    QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) override {
        // The error comes before the base call, so a failed upload leaves the remote file as it
        // was.
        if (failUploads)
            throw SocketError(QStringLiteral("connection reset by peer"));
        co_await LocalFolderSyncAdapter::uploadFile(vault, rel, localFile);
    }
    // With version tags (the SHA-256 of the remote bytes), like a WebDAV server's ETags.
    bool supportsConditionalUploads() const override { return conditional; }
    // The tag follows from the content: any other bytes give another tag, and a file that cannot
    // be opened gives none.
    QCoro::Task<std::optional<QString>> remoteFileEtag(QString vault, QString rel) override {
        QFile f(filePath(vault, rel));
        if (!f.open(QIODevice::ReadOnly))
            co_return std::nullopt;
        co_return crypto::sha256Hex(f.readAll());
    }
    QCoro::Task<void> uploadFileIf(QString vault, QString rel, QString localFile,
                                   UploadPrecondition precondition) override {
        // Counted before the check, so a refused upload is included in the number.
        ++conditionalUploads;
        // The tag is read at upload time, not taken from the download. If the remote went from
        // REMOTE to OTHER in between, it no longer equals ifMatch and the upload ends with a 412.
        // An accepted upload still goes through uploadFile, so failUploads applies to it as well.
        const std::optional<QString> now = co_await remoteFileEtag(vault, rel);
        if (now != precondition.ifMatch)
            throw HttpError(QStringLiteral("HTTP 412 Precondition Failed"));
        co_await uploadFile(vault, rel, localFile);
    }
    bool failUploads = false;
    bool conditional = false;
    int conditionalUploads = 0;
};

// The script for the merge callback: what it returns, or that it throws.
enum class Callback { merges, mergesWithoutBase, declinesNotePassword, declinesWithoutReason, raises };

struct Case {
    const char *name;
    const char *path;
    bool localThere;
    Callback callback;
    bool failUpload;
    // What the entry leaves behind.
    const char *localAfter;  // the local file's bytes
    const char *remoteAfter; // the remote file's bytes
    bool copyKept;
    // The empty string needs a record to exist, while "-" needs none, so the two are not
    // interchangeable.
    const char *recordedReason; // "-": no record; "": a record without a reason
    // Compared as a prefix, so entries can stop before error text or a file name that varies.
    const char *line;           // a log or error line the entry writes
    bool rowIsMerged;           // the entry's row describes the merged file
    bool callbackCalled;
};

const char *kNote = "notes/n1.json.enc";

// A merge leaves MERGED locally and no copy. A declined or failed merge puts REMOTE in place and
// saves LOCAL as a conflict copy. After a failed upload the merged bytes stay local while the row
// still describes the remote file, so the next sync can see the difference and retry. The last two
// entries have a callback that would merge, to show that it is not even asked.
const Case kCases[] = {
    {"merged and uploaded", kNote, true, Callback::merges, false, "MERGED", "MERGED", false, "-",
     "🔀 notes/n1.json.enc (block-level merge succeeded)", true, true},
    {"merged without a readable base", kNote, true, Callback::mergesWithoutBase, false, "MERGED", "MERGED", false, "-",
     "⚠ notes/n1.json.enc (baseline unreadable — merged from the two versions only)", true, true},
    {"merged but the upload failed", kNote, true, Callback::merges, true, "MERGED", "REMOTE", false, "-",
     "⚠ notes/n1.json.enc (merged locally, but the upload failed — will retry on the next sync: ", false, true},
    {"declined for a note password", kNote, true, Callback::declinesNotePassword, false, "REMOTE", "REMOTE", true,
     "np_locked", "⚠ notes/n1.json.enc (not auto-merged: This note has a note password)", false, true},
    {"declined without a reason", kNote, true, Callback::declinesWithoutReason, false, "REMOTE", "REMOTE", true, "",
     "⚠ notes/n1.json.enc (not auto-merged: Reason unknown)", false, true},
    {"the merge raises", kNote, true, Callback::raises, false, "REMOTE", "REMOTE", true, "error",
     "[BlockMerge] notes/n1.json.enc merge attempt failed: ", false, true},
    {"an attachment is never merged", "attachments/n1/f_a.png", true, Callback::merges, false, "REMOTE", "REMOTE",
     true, "", "⚠ Conflict: local copy saved to conflicts/", false, false},
    {"a note whose local file is gone", kNote, false, Callback::merges, false, "REMOTE", "REMOTE", false, "-",
     "↓ notes/n1.json.enc (conflict: downloaded remote version)", false, false},
};

class SyncConflictApplyTest : public ::testing::Test {
protected:
    struct Run {
        QStringList lines;
        // Gets one element per callback call, so an empty list means that the callback was never
        // asked.
        QList<std::optional<QString>> basesGiven;
        // applyActions changes this plan in place; the tests read the final action and row from
        // it.
        MergeResult plan;
        QList<ConflictRecord> records;
        QByteArray local, remote;
        QList<std::array<int, 4>> progress;
        bool scratchLeft = false;
        int conditionalUploads = 0;
    };

    // Builds one conflict, applies it and collects the outcome. The optional arguments serve the
    // later tests: tags and tagKey add a tag file merger, conditional turns on version tags, and
    // otherDeviceWritesDuringMerge changes the remote file while the callback runs.
    Run run(const QString &root, const QString &path, bool localThere, Callback callback, bool failUpload,
            std::shared_ptr<TagFileSync> *tags = nullptr, std::function<std::optional<QByteArray>()> tagKey = {},
            bool conditional = false, bool otherDeviceWritesDuringMerge = false) {
        // The callbacks below hold references to this object, so the service that owns them must
        // not outlive this function.
        Run out;
        const QString vault = root + QStringLiteral("/local");
        const QString remoteFile = root + QStringLiteral("/remote/v1/") + path;
        put(remoteFile, "REMOTE");
        if (localThere)
            put(vault + QLatin1Char('/') + path, "LOCAL");
        // The base is written for n1 whatever the path is, so an attachment skips the merge
        // because of its kind, not for lack of a base.
        put(vault + QStringLiteral("/.sync/base_notes/n1.json.enc"), "BASE");
        auto client = std::make_shared<UploadFailingFolder>(root + QStringLiteral("/remote"), [] { return true; });
        client->failUploads = failUpload;
        client->conditional = conditional;

        VaultSyncServiceConfig config;
        config.vaultDir = vault;
        config.vaultId = QStringLiteral("v1");
        config.client = client;
        config.masterKey = crypto::SecretKey(QByteArray(32, 'm'));
        config.endpointFingerprint = QString(64, QLatin1Char('e'));
        // Log and error lines share one list, so a case can look for its line without naming the
        // channel.
        config.log = [&out](const QString &l) { out.lines << l; };
        config.error = [&out](const QString &l) { out.lines << l; };
        config.apply.onProgress = [&out](int a, int b, int c, int d) { out.progress.append({a, b, c, d}); };
        config.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        ConflictHandlingConfig handling;
        handling.onBlockLevelMerge = [&out, callback, otherDeviceWritesDuringMerge, remoteFile](
                                         QString, QString, QString remote,
                                         std::optional<QString> base) -> QCoro::Task<BlockMergeOutcome> {
            out.basesGiven.append(base);
            // The third argument is a local path to the downloaded remote version. It is checked
            // before the next step overwrites the file on the remote side.
            EXPECT_EQ(get(remote), QByteArray("REMOTE"));
            // At this point the remote version has been downloaded but the merged one not yet
            // uploaded, which is the window in which another device's write makes the known tag
            // stale.
            if (otherDeviceWritesDuringMerge)
                put(remoteFile, "OTHER");
            BlockMergeOutcome outcome;
            switch (callback) {
            case Callback::merges:
            case Callback::mergesWithoutBase:
                outcome.mergedBytes = QByteArray("MERGED");
                outcome.mergedBlockCount = 2;
                outcome.baseUnreadable = callback == Callback::mergesWithoutBase;
                break;
            case Callback::declinesNotePassword:
                outcome.declineReason = BlockMergeDeclineReason::npLocked;
                break;
            // The outcome stays as constructed: no merged bytes and no reason, which the entry
            // reports as "Reason unknown".
            case Callback::declinesWithoutReason:
                break;
            case Callback::raises:
                // The exception leaves through the task; the entry must catch it, record "error"
                // and keep both versions instead of ending the sync.
                throw StateError(QStringLiteral("store closed"));
            }
            co_return outcome;
        };
        // The merger is handed to the hook and also back to the caller through the pointer.
        // Without tags, handling.tagFiles stays unset.
        if (tags) {
            TagFileSyncConfig tagConfig;
            tagConfig.vaultDir = vault;
            tagConfig.vaultId = QStringLiteral("v1");
            tagConfig.client = client;
            tagConfig.cipher = TagFileCipher(tagKey);
            tagConfig.log = config.log;
            tagConfig.error = config.error;
            *tags = std::make_shared<TagFileSync>(std::move(tagConfig));
            handling.tagFiles = *tags;
        }
        // The hook has to be in place before the config is moved into the service on the next
        // line.
        config.apply.conflictMergeHook = makeConflictMergeHook(std::move(handling));
        VaultSyncService service(std::move(config));

        // The rows must agree with the bytes written above: REMOTE has 6 bytes, LOCAL has 5, and
        // each hash is taken from the same text.
        const Idx remoteRow{1'700'000'000'000LL, 6, crypto::sha256Hex("REMOTE"), false};
        Catalogue local, remote;
        remote.insert(path, remoteRow);
        if (localThere)
            local.insert(path, Idx{1'700'000'000'500LL, 5, crypto::sha256Hex("LOCAL"), false});
        // The entry starts with the remote row, so a hash of REMOTE after the run means that the
        // row was not replaced.
        out.plan.insert(path, MergeEntry{remoteRow, MergeAction::conflict});
        test::wait(service.applyActions(out.plan, false, local, remote));
        out.records = service.loadConflicts();
        out.local = get(vault + QLatin1Char('/') + path);
        out.remote = get(remoteFile);
        // A folder that does not exist counts as empty, so this is also false when no scratch
        // folder was ever made.
        out.scratchLeft = !QDir(vault + QStringLiteral("/.sync/merge_tmp")).isEmpty();
        out.conditionalUploads = client->conditionalUploads;
        return out;
    }

    static void put(const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray get(const QString &path) {
        QFile f(path);
        // The marker keeps a missing file apart from an empty one and shows up readably in a
        // failed comparison.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(SyncConflictApplyTest, MergesBeforeKeepingBothVersions) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const QString path = QString::fromUtf8(c.path);
        const Run r = run(tmp.path(), path, c.localThere, c.callback, c.failUpload);

        EXPECT_EQ(r.local, QByteArray(c.localAfter));
        EXPECT_EQ(r.remote, QByteArray(c.remoteAfter));
        EXPECT_FALSE(r.scratchLeft);
        EXPECT_EQ(!r.basesGiven.isEmpty(), c.callbackCalled);
        // The base path is passed on even in the case that reports an unreadable base: the
        // callback finds that out, not the caller.
        if (c.callbackCalled)
            EXPECT_EQ(r.basesGiven.first(), tmp.path() + QStringLiteral("/local/.sync/base_notes/n1.json.enc"));
        const bool copyKept = !QDir(tmp.path() + QStringLiteral("/local/conflicts")).isEmpty();
        EXPECT_EQ(copyKept, c.copyKept);
        if (QByteArray(c.recordedReason) == "-") {
            EXPECT_TRUE(r.records.isEmpty());
        } else {
            ASSERT_EQ(r.records.size(), 1);
            // A record without a reason reads as an empty string here, which matches the "" in the
            // table.
            EXPECT_EQ(r.records.first().mergeDeclineReason.value_or(QString()), QString::fromUtf8(c.recordedReason));
            // conflictPath can be opened as it stands and must hold the local bytes, the only
            // remaining copy once REMOTE has replaced the file.
            EXPECT_EQ(get(r.records.first().conflictPath), QByteArray("LOCAL"));
        }
        EXPECT_TRUE(std::any_of(r.lines.begin(), r.lines.end(),
                                [&](const QString &l) { return l.startsWith(QString::fromUtf8(c.line)); }))
            << r.lines.join('\n').toStdString();
        const MergeEntry &entry = *r.plan.find(path);
        // A successful merge does not change the action; only the row shows that the entry was
        // settled by merging.
        EXPECT_EQ(entry.action, MergeAction::conflict);
        if (c.rowIsMerged) {
            // MERGED and REMOTE are both 6 bytes long, so the size cannot tell them apart and the
            // hash carries the proof.
            EXPECT_EQ(entry.idx.hash, crypto::sha256Hex("MERGED"));
            EXPECT_EQ(entry.idx.size, 6);
        } else if (c.localThere && c.callback != Callback::merges) {
            EXPECT_EQ(entry.idx.hash, crypto::sha256Hex("REMOTE"));
        } else if (c.failUpload) {
            EXPECT_EQ(entry.idx.hash, crypto::sha256Hex("REMOTE")); // the planned row stays
        }
        // Every entry is counted as done.
        ASSERT_FALSE(r.progress.isEmpty());
        // The fourth number counts finished entries. The plan has one, so it ends at 1 even when
        // the merge or the upload failed.
        EXPECT_EQ(r.progress.last()[3], 1);
    }
}

// The key callback returns no key, as with a locked vault. The entry must then be put off, not
// settled as a conflict: the local file stays, no copy or record appears, and the block merge is
// not tried on the tag file either.
TEST_F(SyncConflictApplyTest, ATagMergeThatCannotDecryptDefersTheEntry) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    std::shared_ptr<TagFileSync> tags;
    const Run r = run(tmp.path(), QStringLiteral("tag_graph_v2.json.enc"), true, Callback::merges, false, &tags,
                      [] { return std::optional<QByteArray>(); });
    EXPECT_EQ(r.plan.find(QStringLiteral("tag_graph_v2.json.enc"))->action, MergeAction::defer);
    EXPECT_EQ(r.local, QByteArray("LOCAL"));
    EXPECT_TRUE(r.records.isEmpty());
    EXPECT_TRUE(QDir(tmp.path() + QStringLiteral("/local/conflicts")).isEmpty());
    EXPECT_TRUE(r.basesGiven.isEmpty());
    ASSERT_FALSE(r.progress.isEmpty());
    EXPECT_EQ(r.progress.last()[3], 0); // a deferred entry is not counted as done
    EXPECT_TRUE(r.lines.contains(QStringLiteral(
        "[TagMerge] tag_graph_v2.json.enc skipped this round (vault locked, tag data cannot be decrypted)")));
}

// Both cases run with version tags on. The merged upload must carry the tag of the version it
// merged with, or it would overwrite what another device wrote in the meantime.
TEST_F(SyncConflictApplyTest, AMergedUploadReplacesOnlyTheVersionItMergedWith) {
    struct Case {
        const char *name;
        bool otherDeviceWrites;
        const char *remoteAfter;
        bool rowIsMerged;
    };
    const Case cases[] = {
        {"nobody wrote meanwhile", false, "MERGED", true},
        {"another device wrote meanwhile: refused, kept local for the next round", true, "OTHER", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir tmp;
        ASSERT_TRUE(tmp.isValid());
        const Run r = run(tmp.path(), QString::fromUtf8(kNote), true, Callback::merges, false, nullptr, {}, true,
                          c.otherDeviceWrites);
        // Exactly one attempt: a refused upload is not repeated within the same round, where it
        // would only meet the same newer version.
        EXPECT_EQ(r.conditionalUploads, 1);
        // The merge result is kept locally in both cases, so a refusal costs no work.
        EXPECT_EQ(r.local, QByteArray("MERGED"));
        EXPECT_EQ(r.remote, QByteArray(c.remoteAfter));
        EXPECT_TRUE(r.records.isEmpty());
        // After the refusal the row still holds the hash of REMOTE, although the remote file is
        // now OTHER: it is the planned row, not a fresh reading.
        EXPECT_EQ(r.plan.find(QString::fromUtf8(kNote))->idx.hash,
                  crypto::sha256Hex(c.rowIsMerged ? "MERGED" : "REMOTE"));
        // Both texts must be in the same line: "412" ties the failure to the refused precondition
        // and not to some other upload error.
        const bool refusedLine = std::any_of(r.lines.begin(), r.lines.end(), [](const QString &l) {
            return l.contains(QStringLiteral("merged locally, but the upload failed")) && l.contains("412");
        });
        EXPECT_EQ(refusedLine, c.otherDeviceWrites) << r.lines.join('\n').toStdString();
    }
}

} // namespace
} // namespace zd::sync::sync_conflict_apply_test
