// The remote change probe and the shared folder watch, driven by a manual clock.
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_errors.h"
#include "core/sync/sync_watchers.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <utime.h>

namespace zd::sync {
namespace {

using std::chrono::milliseconds;

// Only the etag and the round trip vary; the other validators stay empty. Two fingerprints made
// here therefore differ as versions exactly when their etags differ, and rtt only feeds the
// median.
RemoteFingerprint fingerprint(const QString &etag, milliseconds rtt = milliseconds(50)) {
    return RemoteFingerprint(ResourceFingerprint(etag, std::nullopt, std::nullopt), std::nullopt, rtt);
}

TEST(RemoteProbeTest, IntervalsAndBackoff) {
    // The pace is five times the median round trip, held between the base interval and 30 s. 300
    // ms gives 1,500, below the base, so 2,000 stands; 3,000 gives 15,000; 10,000 would give
    // 50,000 and is cut to 30,000. Without a median the base applies.
    const std::vector<std::pair<std::optional<int>, int>> paces = {
        {std::nullopt, 2000}, {300, 2000}, {3000, 15000}, {10'000, 30000}};
    for (const auto &[median, ms] : paces) {
        const auto m = median ? std::optional<milliseconds>(milliseconds(*median)) : std::nullopt;
        EXPECT_EQ(remoteProbeIntervalFor(milliseconds(2000), m).count(), ms);
    }
    // The wait doubles from 2 s with each failure: the fifth gives 32 s, and the sixth would give
    // 64 s but is held at 60 s. The count of 40 checks that the cap still holds where plain
    // doubling in milliseconds would have outgrown 32 bits.
    const std::vector<std::pair<int, int>> waits = {{0, 0}, {1, 2000}, {2, 4000}, {3, 8000},
                                                    {5, 32000}, {6, 60000}, {40, 60000}};
    for (const auto &[n, ms] : waits)
        EXPECT_EQ(remoteProbeBackoff(n).count(), ms) << n;
    EXPECT_EQ(remoteProbeHaltName(RemoteProbeHalt::unsupported), QStringLiteral("RemoteProbeHalt.unsupported"));
    EXPECT_EQ(remoteProbeAppStateName(RemoteProbeAppState::inactive), QStringLiteral("RemoteProbeAppState.inactive"));
}

// A probe wired to plain fields, so a test steers the server and the app by assigning to them
// between clock steps. The clock is declared before the probe because the probe is built from it.
// The hooks capture this, so a rig must stay where it was built.
struct ProbeRig {
    ManualClock clock;
    RemoteChangeProbe probe{clock};
    QString etag = QStringLiteral("e1");
    milliseconds rtt{50};
    int fetches = 0;
    int changes = 0;
    bool syncing = false;
    bool unsupported = false;
    bool authFail = false;
    bool netFail = false;
    std::vector<RemoteProbeHalt> halts;
    std::optional<RemoteFingerprint> selfWritten;
    ProbeRig() {
        // The count goes up before any failure is raised, so failed fetches are counted too. The
        // flags are tested in a fixed order: refused credentials hide a network failure, and
        // either hides missing validators.
        probe.fetchFingerprint = [this]() -> QCoro::Task<std::optional<RemoteFingerprint>> {
            ++fetches;
            if (authFail)
                throw AuthRequired(QStringLiteral("401"));
            if (netFail)
                throw SocketError(QStringLiteral("Connection refused"));
            if (unsupported)
                co_return std::nullopt;
            co_return fingerprint(etag, rtt);
        };
        // Handing the value out also empties it, so one recorded write can excuse one change and a
        // later foreign change is not swallowed.
        probe.takeSelfWritten = [this] { return std::exchange(selfWritten, std::nullopt); };
        probe.isConfigured = [] { return true; };
        probe.isSyncing = [this] { return syncing; };
        probe.onChange = [this] { ++changes; };
        probe.onHalt = [this](RemoteProbeHalt h) { halts.push_back(h); };
    }
};

// Starting probes at once, and that first etag is only the baseline. The probes then fall at 2, 4
// and 6 s, with triggers at 2 s and 6 s.
TEST(RemoteProbeTest, FirstSightNeverTriggersThenChangesDoWithAGap) {
    ProbeRig r;
    r.probe.start(RemoteProbeAppState::active);
    EXPECT_EQ(r.fetches, 1);
    r.etag = QStringLiteral("e2");
    EXPECT_EQ(r.changes, 0);
    r.clock.advance(2000);
    EXPECT_EQ(r.fetches, 2);
    EXPECT_EQ(r.changes, 1);
    // A change 2 s after the last trigger is throttled and taken at the next probe.
    r.etag = QStringLiteral("e3");
    // The throttled probe must not adopt e3 as the known version, or the probe at 6 s would see no
    // difference and the change would be lost.
    r.clock.advance(2000);
    EXPECT_EQ(r.fetches, 3);
    EXPECT_EQ(r.changes, 1);
    r.clock.advance(2000);
    EXPECT_EQ(r.changes, 2);
    // While a round runs the probe does not reach the server; the round's own write is seen
    // through the self-written fingerprint and starts nothing afterwards.
    r.syncing = true;
    // The four fetches are those at 0, 2, 4 and 6 s; the tick at 8 s adds none because a round is
    // running.
    r.clock.advance(2000);
    EXPECT_EQ(r.fetches, 4);
    r.etag = QStringLiteral("mine");
    r.selfWritten = fingerprint(QStringLiteral("mine"));
    r.syncing = false;
    // Ten seconds cover several probes and outlast the gap after the last trigger, so the
    // unchanged count comes from the self-written match and not from throttling.
    r.clock.advance(10'000);
    EXPECT_EQ(r.changes, 2);
}

TEST(RemoteProbeTest, AppStatesPaceTheProbe) {
    ProbeRig r;
    r.probe.start(RemoteProbeAppState::active);
    EXPECT_TRUE(r.probe.timerArmed());
    r.probe.setAppState(RemoteProbeAppState::background);
    EXPECT_FALSE(r.probe.timerArmed());
    r.clock.advance(60'000);
    EXPECT_EQ(r.fetches, 1);
    r.probe.setAppState(RemoteProbeAppState::active);
    EXPECT_EQ(r.fetches, 2) << "probes at once on return to the front";
    r.probe.setAppState(RemoteProbeAppState::inactive);
    // Inactive slows the pace to 10 s, counted from the probe made on the return to active:
    // nothing at 9,999 ms, the third fetch one millisecond later.
    r.clock.advance(9999);
    EXPECT_EQ(r.fetches, 2);
    r.clock.advance(1);
    EXPECT_EQ(r.fetches, 3);
    // A slow server: round trips of 1..5 s give a median of 3 s and a 15 s pace.
    for (int s = 1; s <= 5; ++s) {
        // Each kick probes at once and records one round trip. The three earlier fetches took 50
        // ms each; over all eight samples the middle would lie between 1 s and 2 s, so a median of
        // 3 s also shows that old samples drop out.
        r.rtt = milliseconds(s * 1000);
        r.probe.kick();
    }
    ASSERT_TRUE(r.probe.medianRtt());
    EXPECT_EQ(r.probe.medianRtt()->count(), 3000);
    ASSERT_TRUE(r.probe.currentInterval());
    EXPECT_EQ(r.probe.currentInterval()->count(), 15000);
}

TEST(RemoteProbeTest, FailuresBackOffAndHalts) {
    ProbeRig r;
    r.netFail = true;
    r.probe.start(RemoteProbeAppState::active);
    // The start itself is the first failure and sets a 2 s wait; the second sets 4 s and the third
    // 8 s. Each step below matches the wait then due, which makes three failures after 6 s.
    r.clock.advance(2000);
    r.clock.advance(4000);
    EXPECT_EQ(r.probe.failures(), 3);
    const int before = r.fetches;
    r.clock.advance(7999);
    EXPECT_EQ(r.fetches, before);
    r.netFail = false;
    r.clock.advance(1);
    EXPECT_EQ(r.fetches, before + 1);
    EXPECT_EQ(r.probe.failures(), 0);
    // No validators: halted for good after the probe.
    r.unsupported = true;
    // One success has reset the back-off, so the next probe is due after the normal 2 s. It finds
    // no fingerprint and halts, which accounts for the second fetch beyond the saved count.
    r.clock.advance(2000);
    ASSERT_EQ(r.halts.size(), 1u);
    EXPECT_EQ(r.halts[0], RemoteProbeHalt::unsupported);
    EXPECT_FALSE(r.probe.timerArmed());
    r.clock.advance(60'000);
    EXPECT_EQ(r.fetches, before + 2);
    // Refused credentials halt too; a new start clears the halt.
    r.unsupported = false;
    r.authFail = true;
    r.probe.start(RemoteProbeAppState::active);
    ASSERT_EQ(r.halts.size(), 2u);
    EXPECT_EQ(r.halts[1], RemoteProbeHalt::authRequired);
}

TEST(LocalRepoWatchTest, OwnWritesAreIgnoredAndOthersTriggerWithinTwoSeconds) {
    QTemporaryDir tmp;
    const QString root = tmp.path();
    QDir().mkpath(root + QStringLiteral("/v1"));
    const QString index = root + QStringLiteral("/v1/index.json");
    // The modification time is set by hand because the manual clock does not move the file
    // system's time, and quick rewrites could share a stamp. The file is closed first, since
    // flushing buffered bytes after utime would stamp it anew.
    auto write = [&](const QByteArray &bytes, int mtimeOffset) {
        QFile f(index);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        struct utimbuf times {};
        times.actime = times.modtime = 1'700'000'000 + mtimeOffset;
        ASSERT_EQ(::utime(QFile::encodeName(index).constData(), &times), 0);
    };
    write("a", 0);
    ManualClock clock;
    LocalRepoWatchClient watch(clock);
    watch.root = root;
    watch.vaultId = QStringLiteral("v1");
    int changes = 0;
    std::optional<QString> mine;
    watch.isConfigured = [] { return true; };
    watch.isSyncing = [] { return false; };
    watch.onChange = [&] { ++changes; };
    watch.selfWrittenFingerprint = [&] { return mine; };
    watch.start();
    clock.advance(4000);
    EXPECT_EQ(changes, 0);
    // This device's own adapter wrote it.
    write("bb", 10);
    // Read back from disk after the write, so it equals what the watch will compute at its next
    // tick. Nothing has triggered yet, so throttling cannot explain the count staying at 0.
    mine = LocalFolderSyncAdapter::repoIndexFingerprint(root, QStringLiteral("v1"));
    clock.advance(2000);
    EXPECT_EQ(changes, 0);
    // Another machine wrote it.
    write("ccc", 20);
    // The remembered own fingerprint still describes "bb", so "ccc" does not match it and counts
    // as foreign.
    clock.advance(2000);
    EXPECT_EQ(changes, 1);
    // Throttled within 3 s of the last trigger, taken at a later tick.
    write("dddd", 30);
    // The last trigger came at the 8 s tick. At 10 s only 2 s have passed and the change waits; at
    // 12 s it is 4 s and the change is taken, so the throttled tick must not have recorded it as
    // seen.
    clock.advance(2000);
    EXPECT_EQ(changes, 1);
    clock.advance(2000);
    EXPECT_EQ(changes, 2);
    watch.stop();
    write("eeeee", 40);
    clock.advance(10'000);
    EXPECT_EQ(changes, 2);
}

} // namespace
} // namespace zd::sync
