// The sync controller end to end: two vault folders that sync through one shared folder,
// configuration passes, the cases that leave sync off, and the device id.
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_clients.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_scheduler.h"
#include "core/sync/vault_sync_service.h"
#include "core/sync/webdav_client.h"
#include "core/sync/webdav_sync_adapter.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace zd::sync {
namespace {

// Tests use this to play an edit made on disk. The controller is not told, so a push has to be
// requested or a cycle run afterwards.
void put(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Can be polled before a file has arrived: until then it gives the marker text, which equals none
// of the expected contents.
QByteArray get(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// One simulated device with its own vault folder, settings, status and preferences. The
// controller's callbacks refer to these by address, so a Device must stay where it is once
// makeDevice has run. The controller is declared last and is therefore destroyed before the state
// it uses.
struct Device {
    QString dir;
    AppSettings settings;
    SyncStatusService status;
    QHash<QString, QString> prefs;
    QStringList logs;
    std::vector<SyncLocalChanges> afterSync;
    // Awaited at the end of a round, so a test can hold a pass open at that point.
    std::function<QCoro::Task<void>()> afterSyncHook;
    std::unique_ptr<SyncController> controller;
};

class SyncControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_tmp.isValid());
        QDir().mkpath(shared());
    }
    QString shared() const { return m_tmp.path() + QStringLiteral("/shared"); }

    // Prepares the vault on disk and builds the controller, but starts no sync; that takes a call
    // to configureSyncForCurrentVault. Without hasIndex the device starts with no index, as a
    // vault that has yet to receive its notes. An empty vaultId leaves the id file out.
    void makeDevice(Device &d, const QString &name, bool hasIndex, bool enabled = true,
                    const QString &vaultId = QStringLiteral("v1")) {
        d.dir = m_tmp.path() + QLatin1Char('/') + name;
        QDir().mkpath(d.dir);
        if (hasIndex)
            put(d.dir + QStringLiteral("/index.json.enc"), "local index");
        if (!vaultId.isEmpty())
            put(d.dir + QStringLiteral("/.sync/active_vault_id"), vaultId.toUtf8());
        VaultSyncConfig vc;
        vc.enabled = enabled;
        // Saved to disk because the controller takes the vault's sync switch from there, not from
        // the settings.
        test::wait(vc.save(d.dir));
        d.settings.syncProvider = QStringLiteral("local_folder");
        d.settings.localFolderPath = shared();
        SyncControllerConfig c;
        // Reads the settings afresh at each call, so a test can change them between two passes and
        // have the next pass see the new values.
        c.getSettings = [&d] { return d.settings; };
        c.getVaultDir = [&d] { return std::optional<QString>(d.dir); };
        c.fingerprintOf = [](QString) -> QCoro::Task<QString> { co_return QString(); };
        c.isMounted = [] { return true; };
        c.onAfterSync = [&d](SyncLocalChanges changes) -> QCoro::Task<void> {
            d.afterSync.push_back(changes);
            if (d.afterSyncHook)
                co_await d.afterSyncHook();
        };
        // Devices share the fixture's key, as two copies of one vault would; with separate keys
        // one could not read what the other uploads.
        c.getVaultKey = [this] { return std::optional<crypto::SecretKey>(m_key); };
        c.apply.onExternalNoteSwap = [](QString, std::optional<QByteArray>) -> QCoro::Task<void> { co_return; };
        c.onSyncLog = [&d](const QString &line) { d.logs.append(line); };
        // Errors go into the same list as normal lines, with a prefix, so a failing assertion can
        // print the whole story in order.
        c.onSyncError = [&d](const QString &line) { d.logs.append(QStringLiteral("ERROR ") + line); };
        c.readPreference = [&d](const QString &k) -> std::optional<QString> {
            if (!d.prefs.contains(k))
                return std::nullopt;
            return d.prefs.value(k);
        };
        c.writePreference = [&d](const QString &k, const QString &v) { d.prefs.insert(k, v); };
        // No password is ever found, which is what the WebDAV case among the cases that leave sync
        // off relies on.
        c.readPassword = [](QString) -> QCoro::Task<std::optional<QString>> { co_return std::nullopt; };
        // One clock for both devices: a single advance moves the timers of each.
        c.clock = &m_clock;
        c.status = &d.status;
        d.controller = std::make_unique<SyncController>(c);
    }

    QTemporaryDir m_tmp;
    // Timers run on this clock only when a test advances it. File work and coroutines still take
    // real time, hence the waitUntil calls after an advance.
    ManualClock m_clock;
    crypto::SecretKey m_key{QByteArray(32, '\x5a')};
};

TEST_F(SyncControllerTest, AnEditOnOneVaultReachesTheOtherAfterThePushDebounce) {
    Device a, b;
    makeDevice(a, QStringLiteral("A"), true);
    makeDevice(b, QStringLiteral("B"), false);
    // In place before the first pass, so the first round uploads it without a push request.
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "first words");

    test::wait(a.controller->configureSyncForCurrentVault());
    ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(a.status.status().state, SyncState::synced) << a.status.status().errorText.toStdString();
    EXPECT_EQ(a.controller->statusString(), QStringLiteral("idle"));
    EXPECT_TRUE(a.controller->repoWatchActive());
    EXPECT_TRUE(a.controller->scheduler()->heartbeatArmed());
    // The shared folder is marked as a sync root and lists the vault.
    const auto sentinel = parseJson(get(shared() + QLatin1Char('/') + kSentinelFileName));
    ASSERT_TRUE(sentinel && sentinel->is_object());
    EXPECT_EQ((*sentinel)["app"], "DaveruzNotes");
    // The display name matches the vault folder's name, which makeDevice took from its argument.
    EXPECT_EQ((*sentinel)["vaults"]["v1"]["displayName"], "A");
    EXPECT_EQ((*sentinel)["lastAccessDeviceId"], a.prefs.value(kDeviceIdPreference).toStdString());

    // B has no index and no notes; its first round fetches the note that A left in the shared
    // folder.
    test::wait(b.controller->configureSyncForCurrentVault());
    ASSERT_NE(b.controller->service(), nullptr) << b.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(get(b.dir + QStringLiteral("/notes/n1.json.enc")), QByteArray("first words"));
    ASSERT_FALSE(b.afterSync.empty());
    EXPECT_TRUE(localChangesChangedVault(b.afterSync.back())) << localChangesToString(b.afterSync.back()).toStdString();

    // An edit on A: the save asks for a push; nothing leaves before the debounce.
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "first words, then more");
    // Taken before the request, so any round that starts too early would show as a higher count.
    const int roundsA = a.controller->service()->roundsCompleted();
    a.controller->schedulePushSoon();
    // The debounce is 1500 ms: at 1499 nothing may have run, and the one further millisecond sets
    // the push off.
    m_clock.advance(1499);
    EXPECT_EQ(a.controller->service()->roundsCompleted(), roundsA);
    m_clock.advance(1);
    // The advance only fires the timer. The round then runs through the event loop, so its end has
    // to be waited for.
    ASSERT_TRUE(test::waitUntil([&] { return a.controller->service()->roundsCompleted() > roundsA; }));
    ASSERT_TRUE(test::waitUntil([&] { return a.status.status().state == SyncState::synced; }));

    // B's watch of the shared folder notices the new index within 2 s and pulls the edit;
    // A's watch takes its own write as seen.
    const int roundsB = b.controller->service()->roundsCompleted();
    // Taken after A's push has ended; from here on A's count must stand still.
    const int roundsA2 = a.controller->service()->roundsCompleted();
    m_clock.advance(2000);
    ASSERT_TRUE(test::waitUntil(
        [&] { return get(b.dir + QStringLiteral("/notes/n1.json.enc")) == QByteArray("first words, then more"); }))
        << b.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(b.controller->service()->roundsCompleted(), roundsB);
    ASSERT_TRUE(test::waitUntil([&] { return b.status.status().state == SyncState::synced; }));
    // Time for further looks at the shared folder. If A took its own index for someone else's, it
    // would start a round here.
    m_clock.advance(4000);
    // Delivers what is still queued, so that a round started by mistake has a chance to show.
    QCoreApplication::processEvents();
    EXPECT_EQ(a.controller->service()->roundsCompleted(), roundsA2) << "A's own index write started a round";

    // Stopping: no service, status disconnected, and a cycle is skipped.
    test::wait(a.controller->stopAllSyncsImmediate());
    EXPECT_EQ(a.controller->service(), nullptr);
    EXPECT_EQ(a.status.status().state, SyncState::disconnected);
    EXPECT_EQ(test::wait(a.controller->runSyncCycle()), SyncCycleOutcome::skipped);
}

TEST_F(SyncControllerTest, RequestsDuringAPassGiveOneMorePassAndUnchangedKeysChangeNothing) {
    Device a;
    makeDevice(a, QStringLiteral("A"), true);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "words");
    int statusChanges = 0;
    a.status.addListener([&](const SyncStatus &) { ++statusChanges; });
    // The first pass waits in its end-of-round refresh, so the next requests come during it.
    bool slow = true;
    // The exchange makes just the first call slow. Later rounds pass straight through, so the
    // follow-up pass is not held up.
    a.afterSyncHook = [&]() -> QCoro::Task<void> {
        if (std::exchange(slow, false))
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    };
    // Not awaited on purpose: the task runs up to its first suspension and hands control back
    // while the pass is still under way. The next line makes sure of that, as otherwise the later
    // requests would not overlap it.
    auto first = a.controller->configureSyncForCurrentVault();
    ASSERT_FALSE(first.isReady());
    // Two more requests while the first pass runs its first round.
    test::wait(a.controller->configureSyncForCurrentVault());
    test::wait(a.controller->configureSyncForCurrentVault());
    test::wait(first);
    // One running pass plus one for both requests that came during it. A pass per request would
    // give 3.
    EXPECT_EQ(a.controller->configurationPasses(), 2);
    ASSERT_NE(a.controller->service(), nullptr);
    // Kept for comparing identity. The same pointer after the next pass shows that the service was
    // not rebuilt.
    const VaultSyncService *service = a.controller->service();
    const int changes = statusChanges;
    test::wait(a.controller->configureSyncForCurrentVault());
    EXPECT_EQ(a.controller->service(), service);
    EXPECT_EQ(statusChanges, changes) << "an unchanged pass touched the status";
    // A changed interval in the vault's sync config rebuilds the service.
    VaultSyncConfig vc = VaultSyncConfig::loadSync(a.dir);
    vc.intervalSeconds = 600;
    test::wait(vc.save(a.dir));
    test::wait(a.controller->configureSyncForCurrentVault());
    // The status count shows the rebuild, not the pointer, since a new service could happen to get
    // the old one's address.
    EXPECT_GT(statusChanges, changes) << "a changed vault config did not rebuild";
    EXPECT_EQ(a.controller->intervalSeconds(), 600);
    // The 2 from before, one pass that changed nothing, and one that rebuilt.
    EXPECT_EQ(a.controller->configurationPasses(), 4);
}

TEST_F(SyncControllerTest, CasesThatLeaveSyncOff) {
    // A tweak spoils one thing in an otherwise working device. A null logPart means that the log
    // is not checked for that case.
    struct Case {
        const char *name;
        std::function<void(Device &)> tweak;
        const char *logPart;
    };
    const std::vector<Case> cases = {
        {"disabled vault", [](Device &d) { test::wait(VaultSyncConfig{}.save(d.dir)); }, nullptr},
        {"unknown provider", [](Device &d) { d.settings.syncProvider = QStringLiteral("ftp"); }, nullptr},
        {"no vault id",
         [](Device &d) { QFile::remove(d.dir + QStringLiteral("/.sync/active_vault_id")); }, "vaultId is empty"},
        {"webdav without password",
         [](Device &d) {
             d.settings.syncProvider = QStringLiteral("webdav");
             d.settings.webdavUrl = QStringLiteral("https://dav.example/");
             d.settings.webdavUser = QStringLiteral("me");
         },
         "pwdFound=false"},
        {"missing folder", [](Device &d) { d.settings.localFolderPath = d.dir + QStringLiteral("/nope"); },
         "directory does not exist"},
        {"empty folder path", [](Device &d) { d.settings.localFolderPath = QStringLiteral("  "); }, "path is empty"},
        {"lan hub", [](Device &d) { d.settings.syncProvider = QStringLiteral("lan_hub"); }, "buildClient(lan_hub)"},
    };
    int i = 0;
    for (const auto &c : cases) {
        Device d;
        // A folder of its own for each case, so files changed by one tweak do not carry over to
        // the next.
        makeDevice(d, QStringLiteral("C%1").arg(i++), true);
        d.status.setSynced(); // anything but not-configured
        c.tweak(d);
        test::wait(d.controller->configureSyncForCurrentVault());
        EXPECT_EQ(d.controller->service(), nullptr) << c.name;
        EXPECT_EQ(d.status.status().state, SyncState::notConfigured) << c.name;
        if (c.logPart)
            EXPECT_TRUE(d.logs.join(QLatin1Char('\n')).contains(QLatin1String(c.logPart)))
                << c.name << ": " << d.logs.join(QLatin1Char('\n')).toStdString();
        // With no service a cycle must report itself as skipped instead of failing.
        EXPECT_EQ(test::wait(d.controller->runSyncCycle()), SyncCycleOutcome::skipped) << c.name;
    }
    // A read-only shared folder gives no client.
    if (::geteuid() != 0) {
        Device d;
        makeDevice(d, QStringLiteral("RO"), true);
        // Takes away write permission but leaves reading and listing. Root is not held back by
        // these bits, so the block is left out when running as root.
        ASSERT_EQ(::chmod(QFile::encodeName(shared()).constData(), 0555), 0);
        // The permission is given back right after this pass, before the checks, so the temporary
        // folder can be removed at the end.
        test::wait(d.controller->configureSyncForCurrentVault());
        ::chmod(QFile::encodeName(shared()).constData(), 0755);
        EXPECT_EQ(d.controller->service(), nullptr);
        EXPECT_TRUE(d.logs.join(QLatin1Char('\n')).contains(QStringLiteral("directory not writable")));
    }
}

// A new endpoint starts the local sync state afresh, but a conflict still listed keeps its
// record: it stays in the conflict manager next to its copy.
TEST_F(SyncControllerTest, AnEndpointChangeKeepsOpenConflictRecords) {
    Device a;
    makeDevice(a, QStringLiteral("A"), true);
    put(a.dir + QStringLiteral("/notes/n1.json.enc"), "words");
    test::wait(a.controller->configureSyncForCurrentVault());
    ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();
    // The path is made up here; the record has to keep it exactly, since it is the link to the
    // copy.
    const QString copy = a.dir + QStringLiteral("/conflicts/n1.conflict.json.enc");
    put(copy, "my words");
    a.controller->service()->recordConflict(QStringLiteral("notes/n1.json.enc"), copy, 5000, std::nullopt);
    ASSERT_EQ(a.controller->service()->getUnresolvedConflictCount(), 1);
    const QString etag = a.dir + QStringLiteral("/.sync/index.etag");
    // A mark standing for state of the first endpoint, recognisable later by its content.
    put(etag, "\"old endpoint\"");

    const QString other = m_tmp.path() + QStringLiteral("/other");
    QDir().mkpath(other);
    // The provider stays the same; the new folder path alone makes this another endpoint.
    a.settings.localFolderPath = other;
    test::wait(a.controller->configureSyncForCurrentVault());
    ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();
    // Compared by content instead of checking that the file is gone, because a round with the new
    // endpoint may write its own file there.
    EXPECT_NE(get(etag), QByteArray("\"old endpoint\"")) << "the old endpoint's state survived the change";
    const QList<ConflictRecord> records = a.controller->service()->loadConflicts();
    ASSERT_EQ(records.size(), 1) << a.logs.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(records.first().conflictPath, copy);
    EXPECT_FALSE(records.first().resolved);
    EXPECT_TRUE(QFile::exists(copy));
    EXPECT_TRUE(a.logs.join(QLatin1Char('\n')).contains(QStringLiteral("unresolved conflicts stay listed")));
}

// Lines of the diagnostics log while a test listens.
QStringList g_diagnostics;
// Kept so the listener can put the former handler back. There is a single slot, so two listeners
// must not overlap.
QtMessageHandler g_previousDiagnostics = nullptr;
// Qt takes a plain function as message handler, which cannot capture anything; that is why the
// lines go into a global list. They are not passed on while a test listens.
void keepDiagnostic(QtMsgType, const QMessageLogContext &, const QString &text) { g_diagnostics.append(text); }

// Installs the handler for the length of a scope, and removes it also when an ASSERT leaves the
// test early. The list is cleared at the start, so lines of an earlier run do not count.
struct DiagnosticsListener {
    DiagnosticsListener() {
        g_diagnostics.clear();
        g_previousDiagnostics = qInstallMessageHandler(keepDiagnostic);
    }
    ~DiagnosticsListener() { qInstallMessageHandler(g_previousDiagnostics); }
};

// The names begin with a dot, so the Hidden filter is needed; without it the list would be empty
// even with leftovers present.
QStringList downloadTemporaries(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral(".zd-download.*")}, QDir::Files | QDir::Hidden);
}

// The controller goes (the vault closed, switched, or sync set up anew) while a round of its
// service waits in a download for the shared folder's file to hold still. The round keeps its
// service and transport until it ends, and ends without placing the file or writing its state.
TEST_F(SyncControllerTest, ARoundWaitingInADownloadWhenTheControllerGoesEndsWithoutWriting) {
    // The two ways a round can be under way: awaited by the configuration pass itself, or started
    // by the scheduler with nobody outside waiting for it.
    enum class Start { firstRoundOfThePass, pushRoundOfTheScheduler };
    for (const Start start : {Start::firstRoundOfThePass, Start::pushRoundOfTheScheduler}) {
        SCOPED_TRACE(start == Start::firstRoundOfThePass ? "first round" : "push round");
        // The second run must start from an empty shared folder, not from the index and notes of
        // the first.
        QDir(shared()).removeRecursively();
        QDir().mkpath(shared());
        Device a, b;
        // Gives each run fresh device folders, so that B really has no note at the start.
        const QString tag = start == Start::firstRoundOfThePass ? QStringLiteral("1") : QStringLiteral("2");
        makeDevice(a, QStringLiteral("A") + tag, true);
        makeDevice(b, QStringLiteral("B") + tag, false);
        const QString noteA = a.dir + QStringLiteral("/notes/n1.json.enc");
        const QString noteB = b.dir + QStringLiteral("/notes/n1.json.enc");
        put(noteA, "first words");
        test::wait(a.controller->configureSyncForCurrentVault());
        ASSERT_NE(a.controller->service(), nullptr) << a.logs.join(QLatin1Char('\n')).toStdString();

        // Holds the unfinished pass of the first variant beyond the controller's life; it stays
        // empty in the push variant.
        std::optional<QCoro::Task<void>> configuring;
        QByteArray noteBefore = "<missing>";
        if (start == Start::firstRoundOfThePass) {
            // Held but not waited for, so B's pass is still inside its first round when the
            // controller is destroyed.
            configuring.emplace(b.controller->configureSyncForCurrentVault());
        } else {
            // Here B is fully in sync first. Then A uploads an edit directly through a cycle, and
            // B's own debounced push starts the round that has to download it.
            test::wait(b.controller->configureSyncForCurrentVault());
            ASSERT_NE(b.controller->service(), nullptr) << b.logs.join(QLatin1Char('\n')).toStdString();
            ASSERT_EQ(get(noteB), QByteArray("first words"));
            // B already has the first version, so an interrupted download must leave exactly these
            // words and not a missing file.
            noteBefore = "first words";
            put(noteA, "first words, then more");
            ASSERT_EQ(test::wait(a.controller->runSyncCycle()), SyncCycleOutcome::ok);
            b.controller->schedulePushSoon();
            m_clock.advance(SyncScheduler::kPushDebounceMs);
        }
        // The round reached the download of n1 and waits there (500 ms for the file to settle).
        VaultSyncService *service = b.controller->service();
        ASSERT_NE(service, nullptr);
        // Guards the scenario: if the round had already ended, the rest would pass without testing
        // anything.
        ASSERT_TRUE(service->roundInFlight());
        ASSERT_EQ(get(noteB), noteBefore);
        // Watches the service without keeping it alive, so expiry means that the last owner has
        // let go.
        const std::weak_ptr<VaultSyncService> watched = service->weak_from_this();
        // Path and bytes are taken now, because the service cannot be asked once the controller is
        // gone.
        const QString baseFile = service->baseIndexFile();
        const QByteArray baseBefore = get(baseFile);

        DiagnosticsListener listener;
        // Destroys the controller in mid-round. From here the round itself has to own the service,
        // so the weak pointer must not have expired yet.
        b.controller.reset();
        EXPECT_FALSE(watched.expired()) << "the round lost its service";
        // The event loop runs on: the round resumes, stops, says so in the diagnostics log and
        // lets its service go.
        const auto diagnostics = [] { return g_diagnostics.join(QLatin1Char('\n')); };
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return diagnostics().contains(
                    QStringLiteral("after the controller closed: [Sync] round stopped before its end"));
            },
            std::chrono::seconds(10)))
            << diagnostics().toStdString();
        ASSERT_TRUE(test::waitUntil([&] { return watched.expired(); }, std::chrono::seconds(10)));
        // The pass was started on a controller that no longer exists; its task must still come to
        // an end, and without throwing.
        if (configuring)
            test::wait(*configuring);
        EXPECT_EQ(get(noteB), noteBefore) << "the closed vault got the download";
        // The half-done download must not leave its temporary file beside the notes.
        EXPECT_TRUE(downloadTemporaries(QFileInfo(noteB).absolutePath()).isEmpty());
        EXPECT_EQ(get(baseFile), baseBefore) << "the closed vault's base was written";
        // Stopping because the controller closed is to be logged as a stop and not as a sync
        // failure.
        EXPECT_FALSE(diagnostics().contains(QStringLiteral("Sync failed"))) << diagnostics().toStdString();
    }
}

TEST_F(SyncControllerTest, TheDeviceIdIsMadeOnceAndKept) {
    Device d;
    makeDevice(d, QStringLiteral("D"), true);
    const QString id = d.controller->getOrCreateDeviceId();
    EXPECT_FALSE(id.isEmpty());
    // The characters of base 36 in lower case, the form newDeviceIdAt gives.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-z]+$")).match(id).hasMatch()) << id.toStdString();
    EXPECT_EQ(d.prefs.value(kDeviceIdPreference), id);
    // 36 * 36 + 35 = 1331, which is 1 * 1296 + 0 * 36 + 35. In base 36 the digits are 1, 0 and z.
    EXPECT_EQ(newDeviceIdAt(36 * 36 + 35), QStringLiteral("10z"));
    Device e;
    makeDevice(e, QStringLiteral("E"), true);
    e.prefs.insert(kDeviceIdPreference, QStringLiteral("kept1"));
    EXPECT_EQ(e.controller->getOrCreateDeviceId(), QStringLiteral("kept1"));
    // Still the one entry: an id that is already stored is returned without writing anything else.
    EXPECT_EQ(e.prefs.size(), 1);
}

TEST_F(SyncControllerTest, TheSentinelKeepsOtherVaultsAndItsCreationTime) {
    const QString folder = shared();
    // Fixed times a day apart, so a creation time overwritten by the second device would be
    // noticed.
    const QDateTime t1 = QDateTime::fromString(QStringLiteral("2026-01-02T03:04:05.000Z"), Qt::ISODateWithMs);
    const QDateTime t2 = t1.addDays(1);
    ensureSentinelFile(folder, QStringLiteral("dev1"), t1);
    updateSentinelFile(folder, QStringLiteral("other"), QStringLiteral("Other"), false, QStringLiteral("dev1"), t1);
    ensureSentinelFile(folder, QStringLiteral("dev2"), t2); // an existing sentinel stays
    // Adds a second vault and moves the last access to dev2, while the entry for "other" and the
    // creation time must stay.
    updateSentinelFile(folder, QStringLiteral("v1"), QStringLiteral("Mine"), true, QStringLiteral("dev2"), t2);
    auto doc = parseJson(get(folder + QLatin1Char('/') + kSentinelFileName));
    ASSERT_TRUE(doc && doc->is_object());
    EXPECT_EQ((*doc)["formatVersion"], 1);
    // Parsed back to a time before comparing, so the check is on the moment and not on how the
    // text is written.
    EXPECT_EQ(QDateTime::fromString(QString::fromStdString((*doc)["createdAt"].get<std::string>()), Qt::ISODateWithMs), t1);
    EXPECT_EQ((*doc)["lastAccessDeviceId"], "dev2");
    EXPECT_EQ((*doc)["vaults"]["other"]["displayName"], "Other");
    EXPECT_EQ((*doc)["vaults"]["other"]["isEncrypted"], false);
    EXPECT_EQ((*doc)["vaults"]["v1"]["displayName"], "Mine");
    EXPECT_EQ((*doc)["vaults"]["v1"]["isEncrypted"], true);
    // An unreadable sentinel is replaced by a fresh object with only this vault.
    put(folder + QLatin1Char('/') + kSentinelFileName, "{not json");
    updateSentinelFile(folder, QStringLiteral("v1"), QStringLiteral("Mine"), true, QStringLiteral("dev2"), t2);
    doc = parseJson(get(folder + QLatin1Char('/') + kSentinelFileName));
    ASSERT_TRUE(doc && doc->is_object());
    // The entry for "other" is gone with the unreadable text; nothing could be carried over from
    // it.
    EXPECT_EQ((*doc)["vaults"].size(), 1u);
    EXPECT_EQ((*doc)["app"], "DaveruzNotes");
}

} // namespace
} // namespace zd::sync

namespace zd::sync {
namespace {

// The user's choice to ignore certificate errors reaches every WebDAV client the controller
// builds, and only when made. (The address is a closed port here: nothing is reached.)
TEST(SyncControllerClients, WebDavClientsSkipCertificateChecksOnlyWhenTheSettingsSaySo) {
    // Both values are tried, so a client that ignored the setting and used a fixed value would
    // fail one of the runs.
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        AppSettings settings;
        settings.syncProvider = QStringLiteral("webdav");
        settings.webdavUrl = QStringLiteral("https://127.0.0.1:1/dav/");
        settings.webdavUser = QStringLiteral("me");
        settings.webdavSkipCertVerification = skip;
        SyncStatusService status;
        SyncControllerConfig c;
        c.getSettings = [settings] { return settings; };
        // No vault is open here; building a client needs the settings and the password but no
        // vault folder.
        c.getVaultDir = [] { return std::optional<QString>(); };
        // A password has to be found, since without one the controller gives no WebDAV client.
        c.readPassword = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("pw"); };
        c.onSyncLog = [](const QString &) {};
        c.status = &status;
        SyncController controller(c);
        const std::shared_ptr<WebDavClient> client = test::wait(controller.buildWebDavClient());
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->skipCertVerification(), skip);
        client->close();
        // The second way to a client: the transport that a sync service would use, built from the
        // same settings.
        const std::shared_ptr<SyncClient> transport = test::wait(controller.buildSyncClientFromSettings(), std::chrono::seconds(60));
        // The builder returns the general client type. The cast gives null for any other
        // transport, which the next check catches before the adapter is used.
        auto *adapter = dynamic_cast<WebDavSyncAdapter *>(transport.get());
        ASSERT_NE(adapter, nullptr);
        // Asks the client inside the adapter, since that is the one whose requests would skip or
        // make the check.
        EXPECT_EQ(adapter->client().skipCertVerification(), skip);
        controller.dispose();
    }
}

} // namespace
} // namespace zd::sync
