// Extra sync endpoints over shared folders: which bindings become endpoints, a round of the
// primary carrying the vault to them, changes made elsewhere reaching the vault through
// them, the 300 s gap, giving way to a primary round, and their disposal.
#include "core/sync/secondary_leg_status.h"
#include "core/sync/secondary_sync_legs.h"
#include "core/sync/sync_activity_log.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/vault_sync_service.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace zd::sync {
namespace {

using namespace std::chrono_literals;

// Runs extra sync endpoints over plain folders in a temporary directory, so the tests can read
// each remote directly. Two tests build whole devices, each a vault folder with its own
// SyncController, and let a primary round start the walk over the legs; the third drives
// SecondarySyncLegs by itself to control when a primary round seems to begin. With a controller
// the legs run in the background, so those tests poll the board and running() before they look at
// files. A clock moved by hand makes the 300 s gap testable without waiting.
void legPut(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Gives "<missing>" for a file that can't be opened, which keeps it apart from an empty one and
// makes a failed comparison readable.
QByteArray legGet(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

SyncBinding folderBinding(const QString &path) {
    SyncBinding b;
    b.provider = QStringLiteral("local_folder");
    b.localFolderPath = path;
    return b;
}

// One simulated device. The controller's callbacks refer back to this object, so it must stay
// where it is as long as the controller lives. The controller is declared last and thus destroyed
// first, while the settings, status and board it uses still exist.
struct LegDevice {
    QString dir;
    AppSettings settings;
    SyncStatusService status;
    SecondaryLegStatusBoard board;
    QHash<QString, QString> prefs;
    QStringList logs;
    std::vector<SyncLocalChanges> afterSync;
    std::unique_ptr<SyncController> controller;
};

class SecondarySyncLegsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        // Only these two remote folders exist at the start; a binding to another name points at a
        // folder that isn't there unless a test creates it.
        QDir().mkpath(folder(QStringLiteral("primary")));
        QDir().mkpath(folder(QStringLiteral("second")));
    }
    QString folder(const QString &name) const { return m_tmp.path() + QStringLiteral("/remote-") + name; }

    // Writes the vault to disk before the controller is built: an index, the vault id v1 and a
    // config that enables sync. Each device gets the same vault id and key, so two of them can
    // share a remote.
    void makeDevice(LegDevice &d, const QString &name, const QString &primary, const QList<SyncBinding> &extra) {
        d.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(d.dir);
        legPut(d.dir + QStringLiteral("/index.json.enc"), "local index");
        legPut(d.dir + QStringLiteral("/.sync/active_vault_id"), "v1");
        VaultSyncConfig vc;
        vc.enabled = true;
        test::wait(vc.save(d.dir));
        d.settings.syncProvider = QStringLiteral("local_folder");
        d.settings.localFolderPath = primary;
        d.settings = withSyncBindings(d.settings, extra);
        SyncControllerConfig c;
        // Reads d.settings afresh on each call, so a test can change them and configure again
        // without a new controller.
        c.getSettings = [&d] { return d.settings; };
        c.getVaultDir = [&d] { return std::optional<QString>(d.dir); };
        c.isMounted = [] { return true; };
        c.onAfterSync = [&d](SyncLocalChanges changes) -> QCoro::Task<void> {
            d.afterSync.push_back(changes);
            co_return;
        };
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.onSyncLog = [&d](const QString &line) { d.logs.append(line); };
        c.onSyncError = [&d](const QString &line) { d.logs.append(QStringLiteral("ERROR ") + line); };
        c.readPreference = [&d](const QString &k) -> std::optional<QString> {
            // value() would give an empty string for an unknown key, which can't be told from a
            // stored empty value, hence the check first.
            if (!d.prefs.contains(k))
                return std::nullopt;
            return d.prefs.value(k);
        };
        c.writePreference = [&d](const QString &k, const QString &v) { d.prefs.insert(k, v); };
        c.readPassword = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        c.clock = &m_clock;
        c.status = &d.status;
        c.legBoard = &d.board;
        d.controller = std::make_unique<SyncController>(c);
    }

    // True once at least count legs have a success without an error and no walk is running, so a
    // test doesn't read files while a leg is still at work.
    static bool legSucceeded(const LegDevice &d, int count = 1) {
        int done = 0;
        for (const SecondaryLegStatus &s : d.board.statuses())
            if (s.lastSuccessAt && !s.lastError)
                ++done;
        return done >= count && !d.controller->secondaryLegs().running();
    }

    QTemporaryDir m_tmp;
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x47')};
};

TEST_F(SecondarySyncLegsTest, AFolderLegReceivesTheVaultAndHandsBackChangesMadeThere) {
    LegDevice a;
    SyncBinding incomplete;
    incomplete.provider = QStringLiteral("webdav");
    SyncBinding hub;
    hub.provider = QStringLiteral("lan_hub");
    hub.lanHubFingerprint = QString(64, QLatin1Char('c'));
    // Of these six bindings one becomes a leg: the WebDAV one has no address, the hub one has
    // nothing but a fingerprint, the third is the primary, the fifth equals the fourth once its
    // spaces are trimmed, and the last names a folder that doesn't exist.
    const QList<SyncBinding> extra = {
        incomplete,
        hub,
        folderBinding(folder(QStringLiteral("primary"))), // the primary itself
        folderBinding(folder(QStringLiteral("second"))),
        folderBinding(QStringLiteral(" ") + folder(QStringLiteral("second")) + QStringLiteral(" ")), // the same again
        folderBinding(folder(QStringLiteral("gone"))),
    };
    makeDevice(a, QStringLiteral("A"), folder(QStringLiteral("primary")), extra);
    legPut(a.dir + QStringLiteral("/notes/n1.json.enc"), "sealed words");

    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(a.controller->secondaryLegs().count(), 1);
    // No runSyncCycle is called up to here: configuring alone leads to a primary round and then to
    // the leg, whose end has to be polled for.
    ASSERT_TRUE(test::waitUntil([&] { return legSucceeded(a); }, 30s));
    EXPECT_EQ(a.status.status().state, SyncState::synced);
    ASSERT_EQ(a.board.statuses().size(), 1);
    const SecondaryLegStatus leg = a.board.statuses().first();
    EXPECT_EQ(leg.label, QStringLiteral("local_folder"));
    EXPECT_EQ(leg.fp, endpointFingerprintFor(QStringLiteral("local_folder"), QStringLiteral("v1"), QString(),
                                             QString(), folder(QStringLiteral("second")), QString()));

    // The second folder holds the vault's files as stored, and a sealed index.
    const QString second = folder(QStringLiteral("second")) + QStringLiteral("/v1");
    EXPECT_EQ(legGet(second + QStringLiteral("/notes/n1.json.enc")), QByteArray("sealed words"));
    EXPECT_EQ(legGet(folder(QStringLiteral("primary")) + QStringLiteral("/v1/notes/n1.json.enc")),
              QByteArray("sealed words"));
    // Stored notes can be compared byte for byte, but the index is sealed, so the test checks that
    // a file name from the vault doesn't show in it.
    const QByteArray index = legGet(second + QStringLiteral("/index.json"));
    ASSERT_NE(index, QByteArray("<missing>"));
    EXPECT_FALSE(index.contains("n1.json.enc")) << "the index travels in the clear";
    // Its own state and status live in its endpoint folder; the activity log names it.
    EXPECT_TRUE(QFileInfo::exists(secondaryLegStatusFile(a.dir, leg.fp)));
    bool named = false;
    for (const SyncActivityEntry &e : a.controller->activityLog()->entries())
        named = named || e.msg.endsWith(QStringLiteral(" · local_folder"));
    EXPECT_TRUE(named);

    // Another device that syncs with the second folder only adds a note there.
    LegDevice c;
    // C has as its primary the folder that is A's extra endpoint, so what it uploads there can
    // reach A only through A's leg.
    makeDevice(c, QStringLiteral("C"), folder(QStringLiteral("second")), {});
    test::wait(c.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_EQ(c.status.status().state, SyncState::synced) << c.logs.join(QLatin1Char('\n')).toStdString();
    legPut(c.dir + QStringLiteral("/notes/n2.json.enc"), "from elsewhere");
    ASSERT_EQ(test::wait(c.controller->runSyncCycle(), 60s), SyncCycleOutcome::ok);
    ASSERT_EQ(legGet(second + QStringLiteral("/notes/n2.json.enc")), QByteArray("from elsewhere"));

    // Within 300 s of its last attempt the leg waits, however often the primary syncs.
    ASSERT_EQ(test::wait(a.controller->runSyncCycle(), 60s), SyncCycleOutcome::ok);
    // This waits the full 1500 ms when all is well. Real time passes but m_clock stands still, so
    // the leg's last attempt is still 0 s ago.
    EXPECT_FALSE(test::waitUntil([&] { return QFileInfo::exists(a.dir + QStringLiteral("/notes/n2.json.enc")); },
                                 1500ms));
    // Then it runs after the next primary round and brings the note into the vault.
    m_clock.advance(SecondarySyncLegs::kMinGapMs + 1000);
    // Drops the earlier reports, so the last entry read below stems from one of the rounds that
    // follow.
    a.afterSync.clear();
    ASSERT_EQ(test::wait(a.controller->runSyncCycle(), 60s), SyncCycleOutcome::ok);
    ASSERT_TRUE(test::waitUntil(
        [&] { return legGet(a.dir + QStringLiteral("/notes/n2.json.enc")) == QByteArray("from elsewhere"); }, 30s))
        << a.logs.join(QLatin1Char('\n')).toStdString();
    // Seeing n2 on disk doesn't yet mean that the leg has ended, so the next primary round is held
    // back until it has.
    ASSERT_TRUE(test::waitUntil([&] { return !a.controller->secondaryLegs().running(); }, 30s));
    // What the leg changed is reported with the next primary round.
    ASSERT_EQ(test::wait(a.controller->runSyncCycle(), 60s), SyncCycleOutcome::ok);
    ASSERT_FALSE(a.afterSync.empty());
    // The leg ran after the previous primary round, so its download of n2 couldn't be in that
    // round's report; down must therefore be at least 1 here.
    EXPECT_GE(a.afterSync.back().down, 1) << localChangesToString(a.afterSync.back()).toStdString();
    // ... and the primary gets it from the vault.
    EXPECT_EQ(legGet(folder(QStringLiteral("primary")) + QStringLiteral("/v1/notes/n2.json.enc")),
              QByteArray("from elsewhere"));

    // Stopping sync disposes the legs and empties the board.
    test::wait(a.controller->stopAllSyncsImmediate());
    EXPECT_EQ(a.controller->secondaryLegs().count(), 0);
    EXPECT_TRUE(a.board.statuses().isEmpty());
}

TEST_F(SecondarySyncLegsTest, ChangingTheExtraBindingsRebuildsTheLegs) {
    LegDevice a;
    makeDevice(a, QStringLiteral("A"), folder(QStringLiteral("primary")), {});
    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    ASSERT_NE(a.controller->service(), nullptr);
    EXPECT_EQ(a.controller->secondaryLegs().count(), 0);
    EXPECT_TRUE(a.board.statuses().isEmpty());

    // The same controller is configured twice more, with one extra folder and then with none. Legs
    // and board follow the settings each time, while the primary's service stays.
    a.settings = withSyncBindings(a.settings, {folderBinding(folder(QStringLiteral("second")))});
    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    EXPECT_EQ(a.controller->secondaryLegs().count(), 1);
    ASSERT_TRUE(test::waitUntil([&] { return legSucceeded(a); }, 30s));

    a.settings = withSyncBindings(a.settings, {});
    test::wait(a.controller->configureSyncForCurrentVault(), 60s);
    EXPECT_EQ(a.controller->secondaryLegs().count(), 0);
    EXPECT_TRUE(a.board.statuses().isEmpty());
    EXPECT_NE(a.controller->service(), nullptr);
}

// The walk stops before the next leg when a primary round has begun; that leg runs after a
// later primary round.
TEST_F(SecondarySyncLegsTest, AWalkGivesWayToAPrimaryRound) {
    const QString vault = m_tmp.path() + QStringLiteral("/V");
    legPut(vault + QStringLiteral("/index.json.enc"), "local index");
    legPut(vault + QStringLiteral("/notes/n1.json.enc"), "sealed words");
    QDir().mkpath(folder(QStringLiteral("third")));
    AppSettings settings = withSyncBindings(
        AppSettings{}, {folderBinding(folder(QStringLiteral("second"))), folderBinding(folder(QStringLiteral("third")))});
    // Plays the primary: the walk reads it through primaryRoundInFlight, and the first leg's flush
    // below sets it.
    bool primaryBusy = false;
    int rounds = 0;
    SecondaryLegStatusBoard board;
    SecondarySyncLegs::Hooks hooks;
    hooks.getSettings = [&settings] { return settings; };
    hooks.primaryRoundInFlight = [&primaryBusy] { return primaryBusy; };
    hooks.clock = &m_clock;
    hooks.board = &board;
    auto legs = std::make_shared<SecondarySyncLegs>(hooks);

    SecondaryLegsSetup setup;
    setup.vaultDir = vault;
    setup.vaultId = QStringLiteral("v1");
    setup.primaryFingerprint = QString(64, QLatin1Char('d'));
    setup.shared.vaultDir = vault;
    setup.shared.vaultId = QStringLiteral("v1");
    setup.shared.masterKey = m_key;
    setup.shared.deviceId = QStringLiteral("dev1");
    setup.shared.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
    // A primary round begins while the first leg runs.
    setup.shared.preRoundFlush = [&rounds, &primaryBusy]() -> QCoro::Task<void> {
        if (++rounds == 1)
            primaryBusy = true;
        co_return;
    };
    test::wait(legs->setup(setup), 30s);
    ASSERT_EQ(legs->count(), 2);
    // The order is that of the bindings: fps[0] is the folder second, fps[1] is third. Both are on
    // the board before a round has run.
    const QStringList fps = legs->fingerprints();
    ASSERT_EQ(board.statuses().size(), 2);

    test::wait(legs->run(), 60s);
    EXPECT_TRUE(board.statuses().value(fps[0]).lastSuccessAt.has_value());
    EXPECT_FALSE(board.statuses().value(fps[1]).lastSuccessAt.has_value());
    EXPECT_FALSE(QFileInfo::exists(folder(QStringLiteral("third")) + QStringLiteral("/v1/notes/n1.json.enc")));

    // After the primary round: the second leg runs, the first waits out its 300 s.
    primaryBusy = false;
    // The clock hasn't moved, so the first leg is 0 s past its attempt and waits. The second has
    // made no attempt yet: being passed over didn't start its gap.
    test::wait(legs->run(), 60s);
    EXPECT_EQ(rounds, 2);
    EXPECT_TRUE(board.statuses().value(fps[1]).lastSuccessAt.has_value());
    EXPECT_EQ(legGet(folder(QStringLiteral("third")) + QStringLiteral("/v1/notes/n1.json.enc")),
              QByteArray("sealed words"));
    // At 299 s after the attempts neither leg is due and rounds stays 2; the 2 s added below make
    // it 301 s, both run and rounds becomes 4.
    m_clock.advance(SecondarySyncLegs::kMinGapMs - 1000);
    test::wait(legs->run(), 60s);
    EXPECT_EQ(rounds, 2);
    m_clock.advance(2000);
    test::wait(legs->run(), 60s);
    EXPECT_EQ(rounds, 4);

    SyncLocalChanges carried;
    legs->dispose(carried);
    EXPECT_EQ(legs->count(), 0);
    EXPECT_TRUE(board.statuses().isEmpty());
}

} // namespace
} // namespace zd::sync
