/*
 * Fixes the outcome of the three-way merge over file catalogues, and of the two guards that work
 * on its result: the stop before mass deletion and the deferral of deletions after a directory
 * scan. Rows are stamped relative to kNow, which fixedContext also gives the merge as its clock.
 * One table covers a single path in many combinations of rows, another the thresholds of the stop,
 * and plain tests cover order, notices and yielding. The tests that build a VaultSyncService check
 * path skipping, reading of remote bytes and the link state file.
 */
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_merge.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>

namespace zd::sync::merge {
namespace {

// Timestamps and ages are in milliseconds. A constant instead of the system time lets the
// retention tests land exactly on the limit and one millisecond past it.
constexpr qint64 kNow = 1'700'000'000'000LL;
constexpr qint64 kDay = 24LL * 60 * 60 * 1000;

// Builds a row for a file that exists; deletions come from Idx::tombstone instead. Without a hash,
// only time and size are left to tell versions apart.
Idx row(qint64 ts, qint64 size, std::optional<QString> hash = std::nullopt) {
    return Idx{ts, size, std::move(hash), false};
}

// A base row recorded a week ago, and versions of it.
const Idx kBase = row(kNow - 7 * kDay, 10, QStringLiteral("h0"));
const Idx kLocalEdit = row(kNow - kDay, 12, QStringLiteral("hL"));
// One day older than kLocalEdit. With both sides edited the verdict is still a conflict, so the
// later stamp does not simply win.
const Idx kRemoteEdit = row(kNow - 2 * kDay, 14, QStringLiteral("hR"));
// Same hash and size as kLocalEdit with a stamp two days older. The merge calls the pair equal and
// answers noop, which shows that with hashes the time does not count.
const Idx kSameEditRemote = row(kNow - 3 * kDay, 12, QStringLiteral("hL"));
// Rows without a hash (an older index or a listing).
const Idx kBaseBare = row(kNow - 7 * kDay, 10);
const Idx kLocalNewer = row(kNow - kDay, 12);
const Idx kRemoteNewer = row(kNow - 2 * kDay, 14);
const Idx kListed = row(kNow - 1000, 0); // a directory-scan row: scan start, size 0, no hash
const Idx kOldBase = row(kNow - kRetentionMs - kDay, 10, QStringLiteral("h0"));
// The limit is inclusive: at an age of exactly kRetentionMs an unchanged file that the remote
// lacks is uploaded again, and one millisecond later it is deleted.
const Idx kAtRetention = row(kNow - kRetentionMs, 10, QStringLiteral("h0"));
const Idx kPastRetention = row(kNow - kRetentionMs - 1, 10, QStringLiteral("h0"));

// One path seen from three sides. An absent side has no row at all, which is not the same as a
// tombstone: with kBase unchanged here, a missing remote row gives an upload, a remote tombstone
// gives a deletion.
struct MergeCase {
    const char *name;
    std::optional<Idx> base, local, remote;
    bool scanFallback = false;
    std::optional<MergeEntry> expected; // none: the path gets no entry
    std::optional<QString> remoteBytes = std::nullopt; // what the remote-bytes probe answers
};

MergeEntry verdict(const Idx &idx, MergeAction action) {
    return MergeEntry{idx, action};
}

// A deletion is expected as a tombstone with its time, so the cases can tell a stamp taken over
// from one side from a stamp made at kNow.
MergeEntry del(qint64 ts) {
    return MergeEntry{Idx::tombstone(ts), MergeAction::deleteFile};
}

std::ostream &operator<<(std::ostream &os, const MergeCase &c) {
    return os << c.name;
}

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

// Gives a merge a fixed clock and optional lists for its notices. The lists are captured as
// pointers, so they must outlive the context; with null the texts are dropped. remoteHash stays
// unset, and a test that wants remote bytes compared sets it itself.
MergeContext fixedContext(QStringList *logs = nullptr, QStringList *errors = nullptr) {
    MergeContext context;
    context.now = [] { return kNow; };
    context.log = [logs](const QString &t) {
        if (logs)
            logs->append(t);
    };
    context.error = [errors](const QString &t) {
        if (errors)
            errors->append(t);
    };
    return context;
}

TEST_P(MergeTable, DecidesThePath) {
    const MergeCase &c = GetParam();
    const QString path = QStringLiteral("notes/a.json");
    Catalogue base, local, remote;
    if (c.base)
        base.insert(path, *c.base);
    if (c.local)
        local.insert(path, *c.local);
    if (c.remote)
        remote.insert(path, *c.remote);
    MergeContext context = fixedContext();
    // Without an answer the probe is left unset, which is the UnknownBytes shape. With one, the
    // same rows go from conflict to upload for h0, the base hash, and to noop for hL, the local
    // hash.
    if (c.remoteBytes) {
        const QString answer = *c.remoteBytes;
        context.remoteHash = [answer](QString) -> QCoro::Task<std::optional<QString>> { co_return answer; };
    }
    const MergeResult result = test::wait(threeWayMerge(base, local, remote, c.scanFallback, context));
    const MergeEntry *got = result.find(path);
    // No entry is a different demand from noop: the path must not appear in the result, as for
    // OnlyInBase.
    if (!c.expected) {
        EXPECT_EQ(got, nullptr) << "got " << (got ? mergeActionName(got->action) : "");
        return;
    }
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(mergeActionName(got->action), std::string(mergeActionName(c.expected->action)));
    EXPECT_EQ(got->idx, c.expected->idx);
}

// The row in the expected entry tells whose version counts. Tombstones on both sides keep the
// later time, kNow - 300 over kNow - 500. A local edit beats a remote tombstone and is uploaded; a
// remote edit beats a local deletion and is downloaded. A conflict carries the remote row. Without
// hashes a changed remote row is taken even with an older stamp: one eight days old replaces a
// base of seven. A listed remote with a bare base ends in conflict even when the probe answers h0,
// as there is no base hash to match.
INSTANTIATE_TEST_SUITE_P(
    Shapes, MergeTable,
    ::testing::Values(
        // B, L, R shapes with hashes everywhere.
        MergeCase{"OnlyInBase", kBase, std::nullopt, std::nullopt, false, std::nullopt},
        MergeCase{"LocalTombstoneRemoteAbsent", kBase, Idx::tombstone(kNow - 100), std::nullopt, false,
                  del(kNow - 100)},
        MergeCase{"TombstonesOnBothSides", std::nullopt, Idx::tombstone(kNow - 500), Idx::tombstone(kNow - 300),
                  false, del(kNow - 300)},
        MergeCase{"Unchanged", kBase, kBase, kBase, false, verdict(kBase, MergeAction::noop)},
        MergeCase{"LocalEdit", kBase, kLocalEdit, kBase, false, verdict(kLocalEdit, MergeAction::upload)},
        MergeCase{"RemoteEdit", kBase, kBase, kRemoteEdit, false, verdict(kRemoteEdit, MergeAction::download)},
        MergeCase{"SameEditOnBothSides", kBase, kLocalEdit, kSameEditRemote, false,
                  verdict(kLocalEdit, MergeAction::noop)},
        MergeCase{"DifferentEdits", kBase, kLocalEdit, kRemoteEdit, false,
                  verdict(kRemoteEdit, MergeAction::conflict)},
        // The remote lacks the path.
        MergeCase{"RemoteLacksUnchangedRecentFile", kBase, kBase, std::nullopt, false,
                  verdict(kBase, MergeAction::upload)},
        MergeCase{"RemoteTombstoneOverUnchangedFile", kBase, kBase, Idx::tombstone(kNow - 50), false,
                  del(kNow - 50)},
        MergeCase{"RemoteLacksFileOlderThanRetention", kOldBase, kOldBase, std::nullopt, false, del(kNow)},
        MergeCase{"RemoteLacksFileJustWithinRetention", kAtRetention, kAtRetention, std::nullopt, false,
                  verdict(kAtRetention, MergeAction::upload)},
        MergeCase{"RemoteLacksFileJustPastRetention", kPastRetention, kPastRetention, std::nullopt, false, del(kNow)},
        MergeCase{"RemoteLacksLocallyEditedFile", kBase, kLocalEdit, std::nullopt, false,
                  verdict(kLocalEdit, MergeAction::upload)},
        MergeCase{"RemoteTombstoneOverLocalEdit", kBase, kLocalEdit, Idx::tombstone(kNow - 50), false,
                  verdict(kLocalEdit, MergeAction::upload)},
        MergeCase{"BaseTombstoneLocalAliveRemoteAbsent", Idx::tombstone(kNow - 9 * kDay), kLocalEdit, std::nullopt,
                  false, verdict(kLocalEdit, MergeAction::upload)},
        // The local side deleted the file.
        MergeCase{"LocalDeleteRemoteUnchanged", kBase, Idx::tombstone(kNow - 70), kBase, false, del(kNow - 70)},
        MergeCase{"LocalDeleteRemoteEdited", kBase, Idx::tombstone(kNow - 70), kRemoteEdit, false,
                  verdict(kRemoteEdit, MergeAction::download)},
        MergeCase{"LocalDeleteListedRemote", kBase, Idx::tombstone(kNow - 70), kListed, true,
                  verdict(kBase, MergeAction::defer)},
        // New files.
        MergeCase{"NewLocal", std::nullopt, kLocalEdit, std::nullopt, false, verdict(kLocalEdit, MergeAction::upload)},
        MergeCase{"NewRemote", std::nullopt, std::nullopt, kRemoteEdit, false,
                  verdict(kRemoteEdit, MergeAction::download)},
        MergeCase{"NewOnBothSidesEqual", std::nullopt, kLocalEdit, kSameEditRemote, false,
                  verdict(kLocalEdit, MergeAction::noop)},
        MergeCase{"NewOnBothSidesDifferent", std::nullopt, kLocalEdit, kRemoteEdit, false,
                  verdict(kRemoteEdit, MergeAction::conflict)},
        MergeCase{"NewOnBothSidesListedRemote", std::nullopt, kLocalEdit, kListed, true,
                  verdict(kListed, MergeAction::conflict)},
        MergeCase{"NewOnBothSidesNoHashSameVersion", std::nullopt, kLocalNewer, kLocalNewer, false,
                  verdict(kLocalNewer, MergeAction::noop)},
        MergeCase{"NewOnBothSidesNoHashDifferent", std::nullopt, kLocalNewer, kRemoteNewer, false,
                  verdict(kRemoteNewer, MergeAction::conflict)},
        // A hash is missing somewhere: the side that differs from the base wins.
        MergeCase{"NoHashLocalChanged", kBaseBare, kLocalNewer, kBaseBare, false,
                  verdict(kLocalNewer, MergeAction::upload)},
        MergeCase{"NoHashRemoteChanged", kBaseBare, kBaseBare, kRemoteNewer, false,
                  verdict(kRemoteNewer, MergeAction::download)},
        MergeCase{"NoHashRemoteChangedButOlderStamp", kBaseBare, kBaseBare, row(kNow - 8 * kDay, 3), false,
                  verdict(row(kNow - 8 * kDay, 3), MergeAction::download)},
        MergeCase{"NoHashBothChanged", kBaseBare, kLocalNewer, kRemoteNewer, false,
                  verdict(kRemoteNewer, MergeAction::conflict)},
        MergeCase{"NoHashUnchanged", kBaseBare, kBaseBare, kBaseBare, false, verdict(kBaseBare, MergeAction::noop)},
        // The remote row came from a directory scan.
        MergeCase{"ListedRemoteLocalUnchanged", kBase, kBase, kListed, true, verdict(kBase, MergeAction::noop)},
        MergeCase{"ListedRemoteLocalEditedUnknownBytes", kBase, kLocalEdit, kListed, true,
                  verdict(kListed, MergeAction::conflict)},
        MergeCase{"ListedRemoteLocalEditedRemoteStillBase", kBase, kLocalEdit, kListed, true,
                  verdict(kLocalEdit, MergeAction::upload), QStringLiteral("h0")},
        MergeCase{"ListedRemoteLocalEditedRemoteAlreadyLocal", kBase, kLocalEdit, kListed, true,
                  verdict(kLocalEdit, MergeAction::noop), QStringLiteral("hL")},
        MergeCase{"ListedRemoteLocalEditedRemoteEditedToo", kBase, kLocalEdit, kListed, true,
                  verdict(kListed, MergeAction::conflict), QStringLiteral("hX")},
        MergeCase{"ListedRemoteBareBaseNeverOverwritten", kBaseBare, kLocalNewer, kListed, true,
                  verdict(kListed, MergeAction::conflict), QStringLiteral("h0")}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

// A skipped path still gets an entry when the base or the remote knows it: the backup is deferred
// with its base row, and conflicts/a.json, which has no base row, with the remote one. The log
// file is known only locally and gets no entry.
TEST(ThreeWayMerge, SkippedPathsAreDeferredAndNeverTransferred) {
    Catalogue base, local, remote;
    base.insert(QStringLiteral("notes/x.json.enc.bak.1"), kBase);
    local.insert(QStringLiteral("notes/x.json.enc.bak.1"), kLocalEdit);
    local.insert(QStringLiteral("conflicts/a.json"), kLocalEdit);
    remote.insert(QStringLiteral("conflicts/a.json"), kRemoteEdit);
    local.insert(QStringLiteral("logs/only_here.log"), kLocalEdit);
    const MergeResult result = test::wait(threeWayMerge(base, local, remote, false, fixedContext()));
    EXPECT_EQ(result.keys(), (QStringList{QStringLiteral("notes/x.json.enc.bak.1"), QStringLiteral("conflicts/a.json")}));
    EXPECT_EQ(*result.find(QStringLiteral("notes/x.json.enc.bak.1")), verdict(kBase, MergeAction::defer));
    EXPECT_EQ(*result.find(QStringLiteral("conflicts/a.json")), verdict(kRemoteEdit, MergeAction::defer));
}

TEST(ThreeWayMerge, FolderNamesAreTestedInsideTheVaultOnly) {
    // The service's own merge on a vault kept below folders named like skipped ones.
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    // Two of the parent folders bear names that are skipped inside a vault, so testing the
    // absolute path would leave nothing to merge.
    const QString vault = tmp.path() + QStringLiteral("/temp/history/vault");
    ASSERT_TRUE(QDir().mkpath(vault));
    VaultSyncServiceConfig config;
    config.vaultDir = vault;
    config.vaultId = QStringLiteral("v1");
    config.client = std::make_shared<LocalFolderSyncAdapter>(tmp.path() + QStringLiteral("/remote"));
    config.masterKey = crypto::SecretKey{crypto::randomBytes(32)};
    VaultSyncService service(config);
    Catalogue local;
    local.insert(QStringLiteral("notes/a.json"), kLocalEdit);
    local.insert(QStringLiteral("temp/b.json"), kLocalEdit);
    local.insert(QStringLiteral("notes/history/c.json"), kLocalEdit);
    // A path that climbs with .. gets no entry either, although it would still end inside the
    // vault.
    local.insert(QStringLiteral("notes/../d.json"), kLocalEdit);
    const MergeResult result = test::wait(service.threeWayMerge({}, local, {}, false));
    EXPECT_EQ(result.keys(), QStringList{QStringLiteral("notes/a.json")});
    EXPECT_EQ(result.find(QStringLiteral("notes/a.json"))->action, MergeAction::upload);
    // skipPath is given a full path and must leave the vault's own parent folders out of the test.
    EXPECT_TRUE(service.skipPath(vault + QStringLiteral("/temp/b.json")));
    EXPECT_FALSE(service.skipPath(vault + QStringLiteral("/notes/a.json")));
}

// The result follows the insertion order of the catalogues. b2 goes into the base before b1 and
// comes out first, although the local catalogue has them the other way round; r.json is first in
// the remote yet last in the result.
TEST(ThreeWayMerge, OrdersBaseThenLocalOnlyThenRemoteOnly) {
    Catalogue base, local, remote;
    remote.insert(QStringLiteral("r.json"), kRemoteEdit);
    remote.insert(QStringLiteral("b2.json"), kBase);
    local.insert(QStringLiteral("l.json"), kLocalEdit);
    local.insert(QStringLiteral("b1.json"), kBase);
    base.insert(QStringLiteral("b2.json"), kBase);
    base.insert(QStringLiteral("b1.json"), kBase);
    remote.insert(QStringLiteral("b1.json"), kBase);
    local.insert(QStringLiteral("b2.json"), kBase);
    const MergeResult result = test::wait(threeWayMerge(base, local, remote, false, fixedContext()));
    EXPECT_EQ(result.keys(), (QStringList{QStringLiteral("b2.json"), QStringLiteral("b1.json"), QStringLiteral("l.json"),
                                          QStringLiteral("r.json")}));
}

// The tombstone is the only row for its path. Up to the limit it is passed on as an entry; one
// millisecond past it the path leaves the result altogether.
TEST(ThreeWayMerge, TombstonesOlderThanRetentionAreForgotten) {
    struct Case {
        qint64 age;
        bool kept;
    };
    for (const Case c : {Case{kRetentionMs, true}, Case{kRetentionMs + 1, false}}) {
        Catalogue local;
        local.insert(QStringLiteral("notes/gone.json"), Idx::tombstone(kNow - c.age));
        const MergeResult result = test::wait(threeWayMerge({}, local, {}, false, fixedContext()));
        EXPECT_EQ(result.contains(QStringLiteral("notes/gone.json")), c.kept) << "age " << c.age;
    }
}

// The three kinds of doubt get different counts, 2, 3 and 1, so a notice that counts the wrong
// kind shows up in its number.
TEST(ThreeWayMerge, ReportsWhatTheScanCouldNotDecide) {
    Catalogue base, local, remote;
    for (int i = 0; i < 2; ++i) {
        const QString p = QStringLiteral("notes/deleted%1.json").arg(i);
        base.insert(p, kBase);
        local.insert(p, Idx::tombstone(kNow - 10));
        remote.insert(p, kListed);
    }
    for (int i = 0; i < 3; ++i) {
        local.insert(QStringLiteral("notes/new%1.json").arg(i), kLocalEdit);
        remote.insert(QStringLiteral("notes/new%1.json").arg(i), kListed);
    }
    base.insert(QStringLiteral("notes/edited.json"), kBase);
    local.insert(QStringLiteral("notes/edited.json"), kLocalEdit);
    remote.insert(QStringLiteral("notes/edited.json"), kListed);
    QStringList logs;
    test::wait(threeWayMerge(base, local, remote, true, fixedContext(&logs)));
    EXPECT_EQ(logs, (QStringList{
                        QStringLiteral("[Sync] Fell back to directory scan; download of 2 locally deleted file(s) is "
                                       "deferred until the remote index is readable, so the deletion is not undone"),
                        QStringLiteral("[Sync] Fell back to directory scan; 3 newly created file(s) could not be "
                                       "compared by content — kept both copies as a conflict"),
                        QStringLiteral("[Sync] Fell back to directory scan; 1 locally changed file(s) could not be "
                                       "compared with the remote copy — kept both copies as a conflict")}));
}

// kBase is younger than the retention limit, so a row missing from the remote without a tombstone
// means upload. Of the 40 unchanged files the remote still lists n0, which needs nothing, and the
// other 39 are uploaded.
TEST(ThreeWayMerge, ReuploadsFilesACutRemoteIndexLost) {
    // A remote index rolled back to before these notes existed: nothing local is removed.
    Catalogue base, local, remote;
    for (int i = 0; i < 40; ++i) {
        const QString p = QStringLiteral("notes/n%1.json").arg(i);
        base.insert(p, kBase);
        local.insert(p, kBase);
    }
    remote.insert(QStringLiteral("notes/n0.json"), kBase);
    QStringList logs;
    const MergeResult result = test::wait(threeWayMerge(base, local, remote, false, fixedContext(&logs)));
    int uploads = 0;
    for (const auto &[path, e] : result) {
        EXPECT_NE(e.action, MergeAction::deleteFile) << path.toStdString();
        uploads += e.action == MergeAction::upload;
    }
    EXPECT_EQ(uploads, 39);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(logs.front().contains(QStringLiteral(" 39 file(s)")));
}

// A probe has to read the remote file, so it is asked only when its answer can change the verdict.
// same.json is unchanged here and ends without a question; edited.json is asked once.
TEST(ThreeWayMerge, AsksForRemoteBytesOnlyWhenTheLocalFileChanged) {
    Catalogue base, local, remote;
    for (const QString &p : {QStringLiteral("notes/same.json"), QStringLiteral("notes/edited.json")}) {
        base.insert(p, kBase);
        remote.insert(p, kListed);
    }
    local.insert(QStringLiteral("notes/same.json"), kBase);
    local.insert(QStringLiteral("notes/edited.json"), kLocalEdit);
    MergeContext context = fixedContext();
    QStringList asked;
    context.remoteHash = [&asked](QString rel) -> QCoro::Task<std::optional<QString>> {
        asked.append(rel);
        // No value stands for bytes that could not be read; the merge then answers conflict and
        // does not assume that the remote copy is unchanged.
        co_return std::nullopt;
    };
    const MergeResult result = test::wait(threeWayMerge(base, local, remote, true, context));
    EXPECT_EQ(asked, QStringList{QStringLiteral("notes/edited.json")});
    EXPECT_EQ(result.find(QStringLiteral("notes/edited.json"))->action, MergeAction::conflict);
}

// The task starts running as soon as it is called, so isReady right after the call tells whether
// it was suspended: 1023 paths finish in one go, 3000 do not.
TEST(ThreeWayMerge, YieldsToTheEventLoopOnLargeVaults) {
    for (const int paths : {1023, 3000}) {
        Catalogue local;
        for (int i = 0; i < paths; ++i)
            local.insert(QStringLiteral("notes/n%1.json").arg(i), kLocalEdit);
        auto task = threeWayMerge({}, local, {}, false, fixedContext());
        EXPECT_EQ(task.isReady(), paths < 1024) << paths;
        const MergeResult result = test::wait(std::move(task));
        EXPECT_EQ(result.size(), paths);
    }
}

// ---- safety valves ----

struct ValveCase {
    const char *name;
    int deletes;
    int localFiles;
    int liveRemote;       // live remote rows shared with the base
    int skippedLiveRemote; // live remote rows under a skipped folder
    bool shareWithBase;   // whether any remote row is also a base path
    bool scanFallback;
    std::optional<bool> viewComplete; // none: no scan view
    bool aborts;
    const char *reason; // start of the error text
};

std::ostream &operator<<(std::ostream &os, const ValveCase &c) {
    return os << c.name;
}

class ValveTable : public ::testing::TestWithParam<ValveCase> {};

TEST_P(ValveTable, Decides) {
    const ValveCase &c = GetParam();
    MergeResult result;
    Catalogue base, remote, localScan;
    // Keeps the base from being empty even with no deletions; with an empty base the check for a
    // changed destination does not apply.
    base.insert(QStringLiteral("notes/kept.json"), kBase);
    for (int i = 0; i < c.deletes; ++i) {
        const QString p = QStringLiteral("notes/d%1.json").arg(i);
        result.insert(p, del(kNow));
        base.insert(p, kBase);
        // A tombstone gives the remote a path in common with the base without adding to its active
        // files.
        if (c.shareWithBase)
            remote.insert(p, Idx::tombstone(kNow));
    }
    // These count as active remote files but have no base row, so in the rows with shareWithBase
    // false the remote has nothing in common with the base.
    for (int i = 0; i < c.liveRemote; ++i)
        remote.insert(QStringLiteral("notes/live%1.json").arg(i), kBase);
    // Live rows in a skipped folder. In SkippedRowsAreNotActive four of them are added to two
    // ordinary ones and the message still says 2 active.
    for (int i = 0; i < c.skippedLiveRemote; ++i)
        remote.insert(QStringLiteral("conflicts/c%1.json").arg(i), kBase);
    if (c.shareWithBase)
        remote.insert(QStringLiteral("notes/kept.json"), Idx::tombstone(kNow));
    for (int i = 0; i < c.localFiles; ++i)
        localScan.insert(QStringLiteral("notes/l%1.json").arg(i), kBase);
    std::optional<RemoteScanView> view;
    if (c.viewComplete) {
        view.emplace();
        view->complete = *c.viewComplete;
    }
    QStringList errors;
    const bool aborted =
        shouldAbortForCatastrophicDeletes(result, base, remote, view, localScan, c.scanFallback, fixedContext(nullptr, &errors));
    EXPECT_EQ(aborted, c.aborts);
    if (c.aborts) {
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors.front().startsWith(QString::fromUtf8(c.reason))) << errors.front().toStdString();
    } else {
        EXPECT_TRUE(errors.isEmpty());
    }
}

// The limits traced: 6 deletions of 11 files are more than half, as 2 x 6 = 12 > 11, and stop the
// sync with 2 active remote files but not with 3; 6 of 12 are exactly half and pass; 5 of 6 pass
// because five are too few to count. The other check needs no deletion: a remote without any path
// of the base stops the sync if there are local files and, after a directory scan, only if the
// scan view is present and complete.
INSTANTIATE_TEST_SUITE_P(
    Shapes, ValveTable,
    ::testing::Values(
        ValveCase{"SixOfElevenTwoLive", 6, 11, 2, 0, true, false, std::nullopt, true,
                  "[Safety valve] Sync aborted: three-way merge would delete 6 files (local 11, remote only 2 active"},
        ValveCase{"SixOfElevenThreeLive", 6, 11, 3, 0, true, false, std::nullopt, false, ""},
        ValveCase{"SkippedRowsAreNotActive", 6, 11, 2, 4, true, false, std::nullopt, true,
                  "[Safety valve] Sync aborted: three-way merge would delete 6 files (local 11, remote only 2 active"},
        ValveCase{"FiveDeletesNeverAbort", 5, 6, 0, 0, true, false, std::nullopt, false, ""},
        ValveCase{"SixOfTwelveIsNotMoreThanHalf", 6, 12, 0, 0, true, false, std::nullopt, false, ""},
        ValveCase{"SevenOfTwelve", 7, 12, 2, 0, true, false, std::nullopt, true,
                  "[Safety valve] Sync aborted: three-way merge would delete 7 files (local 12, remote only 2 active"},
        ValveCase{"RemoteSharesNothingWithBase", 0, 1, 4, 0, false, false, std::nullopt, true,
                  "[Safety valve] Sync aborted: the remote index could not be read, so syncing would delete 0 of "
                  "your 1 local files."},
        ValveCase{"RemoteSharesNothingCompleteScan", 0, 1, 4, 0, false, true, true, true,
                  "[Safety valve] Sync aborted: the remote index could not be read"},
        ValveCase{"RemoteSharesNothingIncompleteScan", 0, 1, 4, 0, false, true, false, false, ""},
        ValveCase{"RemoteSharesNothingNoView", 0, 1, 4, 0, false, true, std::nullopt, false, ""},
        ValveCase{"RemoteSharesNothingNoLocalFiles", 0, 0, 4, 0, false, false, std::nullopt, false, ""}),
    [](const ::testing::TestParamInfo<ValveCase> &info) { return std::string(info.param.name); });

// With no base rows the remote cannot have a path in common with the base, so the check for a
// changed destination must not read that as a sign of one.
TEST(SafetyValves, EmptyBaseNeverLooksLikeAChangedDestination) {
    Catalogue remote, localScan;
    remote.insert(QStringLiteral("notes/r.json"), kBase);
    localScan.insert(QStringLiteral("notes/l.json"), kBase);
    QStringList errors;
    EXPECT_FALSE(shouldAbortForCatastrophicDeletes({}, {}, remote, std::nullopt, localScan, false,
                                                   fixedContext(nullptr, &errors)));
    EXPECT_TRUE(errors.isEmpty());
}

// ---- deferring deletions a scan cannot prove ----

TEST(DeferDeletes, KeepsOnlyDeletionsInFoldersListedInFull) {
    struct Case {
        const char *name;
        std::optional<RemoteScanView> view;
        bool topKept;
        bool nestedKept;
    };
    RemoteScanView topOnly;
    // QString() names the top folder itself. It does not cover notes, since a listing counts only
    // for the files directly in its folder.
    topOnly.listedDirs = {QString()};
    RemoteScanView both = topOnly;
    both.listedDirs.insert(QStringLiteral("notes"));
    RemoteScanView incomplete = both;
    incomplete.complete = false;
    const Case cases[] = {{"TopListed", topOnly, true, false},
                          {"BothListed", both, true, true},
                          {"Incomplete", incomplete, false, false},
                          {"NoView", std::nullopt, false, false}};
    for (const Case &c : cases) {
        MergeResult result;
        result.insert(QStringLiteral("notes/a.json.enc"), del(kNow - 5));
        result.insert(QStringLiteral("top.json"), del(kNow - 6));
        result.insert(QStringLiteral("notes/b.json"), verdict(kLocalEdit, MergeAction::upload));
        Catalogue base;
        base.insert(QStringLiteral("notes/a.json.enc"), kBase); // top.json has no base row
        QStringList logs;
        const MergeResult out = deferAllDeletesOnFallback(result, base, c.view, fixedContext(&logs));
        EXPECT_EQ(out.keys(), result.keys()) << c.name;
        // The deferred entry carries the base row in place of the tombstone, so the time of the
        // deletion is not passed on.
        EXPECT_EQ(*out.find(QStringLiteral("notes/a.json.enc")),
                  c.nestedKept ? del(kNow - 5) : verdict(kBase, MergeAction::defer))
            << c.name;
        // Without a base row there is nothing to go back to, and the entry keeps its tombstone
        // with only the action changed.
        EXPECT_EQ(*out.find(QStringLiteral("top.json")),
                  c.topKept ? del(kNow - 6) : verdict(Idx::tombstone(kNow - 6), MergeAction::defer))
            << c.name;
        EXPECT_EQ(*out.find(QStringLiteral("notes/b.json")), verdict(kLocalEdit, MergeAction::upload)) << c.name;
        // TopListed defers one deletion, Incomplete and NoView two; BothListed defers none and
        // then writes no notice.
        const int deferred = int(!c.topKept) + int(!c.nestedKept);
        if (deferred == 0) {
            EXPECT_TRUE(logs.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(logs, QStringList{QStringLiteral("[Sync] Fell back to directory scan; deletion of %1 file(s) "
                                                       "outside the scanned scope is deferred until the remote index "
                                                       "is readable")
                                            .arg(deferred)})
                << c.name;
        }
    }
}

// ---- the service's own merge, reading remote bytes through the shared folder ----

TEST(VaultSyncMerge, ComparesListedRemoteBytesWithTheBaseBeforeUploading) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString remoteRoot = tmp.path() + QStringLiteral("/remote");
    const QString vault = tmp.path() + QStringLiteral("/local");
    QDir().mkpath(remoteRoot + QStringLiteral("/v1/notes"));
    QDir().mkpath(vault);
    // The file is closed when the lambda returns, so its bytes are written out before sha256Of
    // reads them.
    auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    // The catalogues below give the three paths the same rows, so only what lies in this folder
    // can separate them: the base's bytes, other bytes, or, for vanished.json, no file.
    put(remoteRoot + QStringLiteral("/v1/notes/untouched.json"), "base bytes");
    put(remoteRoot + QStringLiteral("/v1/notes/edited.json"), "someone else's edit");
    put(tmp.path() + QStringLiteral("/base.bin"), "base bytes");
    const QString baseHash = VaultSyncService::sha256Of(tmp.path() + QStringLiteral("/base.bin"));

    auto client = std::make_shared<LocalFolderSyncAdapter>(remoteRoot);
    client->setStabilityPollInterval(std::chrono::milliseconds(1));
    VaultSyncServiceConfig config;
    config.vaultDir = vault;
    config.vaultId = QStringLiteral("v1");
    config.client = client;
    config.masterKey = crypto::SecretKey{crypto::randomBytes(32)};
    config.endpointFingerprint = QString(64, QLatin1Char('b'));
    VaultSyncService service(config);

    const Idx base = row(kNow - kDay, 10, baseHash);
    // The hash ffff matches neither the base hash nor the bytes of a remote file, so each path
    // counts as edited here and the remote bytes have to decide.
    const Idx local = row(kNow, 11, QStringLiteral("ffff"));
    Catalogue b, l, r;
    for (const QString &p : {QStringLiteral("notes/untouched.json"), QStringLiteral("notes/edited.json"),
                             QStringLiteral("notes/vanished.json")}) {
        b.insert(p, base);
        l.insert(p, local);
        r.insert(p, kListed);
    }
    const MergeResult result = test::wait(service.threeWayMerge(b, l, r, true));
    // The remote bytes give the base hash, so only this device changed the file and the upload
    // overwrites nobody's edit.
    EXPECT_EQ(result.find(QStringLiteral("notes/untouched.json"))->action, MergeAction::upload);
    EXPECT_EQ(result.find(QStringLiteral("notes/edited.json"))->action, MergeAction::conflict);
    // Bytes that cannot be read are treated like changed ones: the listed file is not there, and
    // the verdict is a conflict, not an upload.
    EXPECT_EQ(result.find(QStringLiteral("notes/vanished.json"))->action, MergeAction::conflict);
    // The comparison copies do not stay behind.
    QDir state(service.endpointStateDir());
    EXPECT_TRUE(state.entryList({QStringLiteral("remote_probe*")}, QDir::Files | QDir::Hidden).isEmpty());
}

// markAttached clears the flag in memory and writes the state file, and a failure of the write
// must neither keep the flag set nor reach the caller. The first half makes the write fail, the
// second half lets it succeed.
TEST(VaultSyncMerge, MarkAttachedRecordsTheLinkStateAndSurvivesAFailedWrite) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    VaultSyncServiceConfig config;
    config.vaultDir = tmp.path();
    config.vaultId = QStringLiteral("v1");
    config.client = std::make_shared<LocalFolderSyncAdapter>(tmp.path() + QStringLiteral("/remote"));
    config.masterKey = crypto::SecretKey{crypto::randomBytes(32)};
    VaultSyncService service(config);
    service.setBootstrapping(true);

    // The hook answers false at the TempWritten step, which makes that write fail; other steps
    // pass.
    setAtomicWriteFaultHookForTesting([](AtomicWriteStep step, const QString &) { return step != AtomicWriteStep::TempWritten; });
    EXPECT_NO_THROW(service.markAttached());
    // The hook is not tied to this service, so it is removed before the next write; otherwise the
    // second half would fail too.
    setAtomicWriteFaultHookForTesting({});
    EXPECT_FALSE(service.bootstrapping());
    // The failed write left the state the service recorded when it was made.
    {
        QFile before(service.linkStateFile());
        ASSERT_TRUE(before.open(QIODevice::ReadOnly));
        EXPECT_EQ(parseJson(before.readAll()), std::optional<Json>(Json({{"state", "bootstrap"}})));
    }

    service.setBootstrapping(true);
    service.markAttached();
    EXPECT_FALSE(service.bootstrapping());
    QFile f(service.linkStateFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::optional<Json> state = parseJson(f.readAll());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(*state, Json({{"state", "attached"}}));
}

// Both runs append to the same list, the German notice first, and two unchanged files missing from
// the remote give one notice per run.
TEST(ThreeWayMerge, NoticesFollowTheApplicationLanguage) {
    Catalogue base, local, remote;
    for (int i = 0; i < 2; ++i) {
        const QString p = QStringLiteral("notes/n%1.json").arg(i);
        base.insert(p, kBase);
        local.insert(p, kBase);
    }
    remote.insert(QStringLiteral("notes/other.json"), kBase);
    const QLocale before;
    QStringList logs;
    QLocale::setDefault(QLocale(QLocale::German));
    test::wait(threeWayMerge(base, local, remote, false, fixedContext(&logs)));
    QLocale::setDefault(QLocale(QLocale::Chinese));
    test::wait(threeWayMerge(base, local, remote, false, fixedContext(&logs)));
    // The default locale belongs to the whole process, and tests that run afterwards and expect
    // English notices would fail without this.
    QLocale::setDefault(before);
    EXPECT_EQ(logs, (QStringList{QStringLiteral("[Sync] Dem entfernten Index fehlen 2 Dateien, die hier unverändert sind, "
                                                "ohne Löschvermerk; sie werden erneut hochgeladen statt gelöscht"),
                                 QStringLiteral("[Sync] 远端索引缺少 2 个本地未改动且无删除记录的文件；将重新上传而不是删除")}));
}

} // namespace
} // namespace zd::sync::merge
