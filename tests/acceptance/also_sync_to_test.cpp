// "Also sync to" in the real application: the vault syncs with a WebDAV server set up in the
// Vault Center's quick set-up, and the settings' sync page adds a second server, a saved
// connection profile, as an extra destination. Once the dialog closes the second server gets
// the same encrypted files, and the page shows when it last synced; a destination answering
// 500 shows its failure there while the primary stays synced. The passwords are in the
// keyring only.
#include "app_session.h"
#include "private_bus.h"
#include "stored_vault.h"

#include "core/sync/connection_profiles.h"
#include "core/sync/secondary_leg_status.h"
#include "core/sync/sync_status.h"
#include "main/home/home_page.h"
#include "main/home/home_page_host.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "support/apache_dav_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace also_sync_to_acceptance {

// Needs the home page to exist: it is dereferenced unchecked. alsoSyncToPhase calls this only
// after unlock() has succeeded, which waits for the page.
HomePageState &alsoState(AppSession &s) { return s.page()->state(); }

// Replaces the content of a text field as a user would. Keys go to whichever widget has the focus,
// so nothing is typed before the field is seen to hold it; otherwise the text could land in
// another field.
bool alsoFill(AppSession &s, const QString &name, const QString &text) {
    auto *field = s.waitForShown<QLineEdit>(name, 5s);
    if (!field || !s.click(field, name) || !test::waitUntil([&] { return field->hasFocus(); }, 5s))
        return s.fail(name + QStringLiteral(" did not take the keyboard"));
    // Select all and delete: a field that comes with a value would otherwise keep it in front of
    // or behind the typed text.
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(text);
    return true;
}

// The wait covers pages and dialogs that are still opening. False means the widget never showed or
// could not be clicked, and callers give up on the script then.
bool alsoClick(AppSession &s, const QString &name, std::chrono::milliseconds wait = 10s) {
    QWidget *w = s.waitForShown<QWidget>(name, wait);
    return w && s.click(w, name);
}

// Looks at the primary server only; the extra destinations report through alsoLeg.
bool alsoSynced(AppSession &s) {
    return alsoState(s).vaultSync().syncStatus().status().state == sync::SyncState::synced;
}

// Finds a destination's latest report by its label, which is the name of its connection profile,
// such as "Home NAS". Empty as long as no report under that label is on the board.
std::optional<sync::SecondaryLegStatus> alsoLeg(const QString &label) {
    for (const sync::SecondaryLegStatus &st : sync::SecondaryLegStatusBoard::instance().statuses())
        if (st.label == label)
            return st;
    return std::nullopt;
}

// The settings' sync page: the destination `profileId` chosen, the dialog closed, the leg's
// report awaited, and the card's status line as the page shows it when opened again.
QString chooseDestination(AppSession &s, const QString &profileId, const QString &label, bool expectError) {
    // An empty string is returned for every step that fails, so the "Last synced" and "Last sync
    // failed" checks of the test cannot pass by accident.
    if (!alsoClick(s, QStringLiteral("activity_settings")) || !alsoClick(s, QStringLiteral("settingsNav_sync")))
        return QString();
    // On the second call the destination chosen by the first is still set and is taken away before
    // the new one is added. findShown looks just once, so a missing button costs no waiting.
    if (findShown(QStringLiteral("alsoSyncToRemove"), "QToolButton") && !alsoClick(s, QStringLiteral("alsoSyncToRemove")))
        return QString();
    if (!alsoClick(s, QStringLiteral("alsoSyncToAdd")) || !alsoClick(s, QStringLiteral("alsoSyncToChoice_") + profileId))
        return QString();
    // Read while the dialog is still open, that is before the destination has started: the test
    // expects the line that says syncing begins after Settings is closed.
    auto *status = s.waitForShown<QLabel>(QStringLiteral("alsoSyncToStatus"), 10s);
    AppSession::report(QStringLiteral("BEFORE_") + profileId, status ? status->text() : QString());
    if (!alsoClick(s, QStringLiteral("settingsClose")))
        return QString();
    // Which report counts depends on the destination: the broken one is done when it has an error,
    // the working one when it has a time of success. A first failure of the working one therefore
    // does not end the wait, which goes on for up to 60 s.
    const bool settled = test::waitUntil(
        [&] {
            const auto leg = alsoLeg(label);
            return leg && (expectError ? leg->lastError.has_value() : leg->lastSuccessAt.has_value());
        },
        60s);
    if (!settled) {
        s.fail(QStringLiteral("the destination ") + label + QStringLiteral(" reported nothing"));
        return QString();
    }
    if (!alsoClick(s, QStringLiteral("activity_settings")) || !alsoClick(s, QStringLiteral("settingsNav_sync")))
        return QString();
    // Looked up again rather than reusing the pointer from before, as the dialog was closed and
    // reopened in between.
    status = s.waitForShown<QLabel>(QStringLiteral("alsoSyncToStatus"), 10s);
    const QString shown = status ? status->text() : QString();
    // Scrolls for the sake of the screenshot; the text has been read already. The cast holds
    // because findShown returns only widgets that inherit the class it is given.
    if (auto *content = findShown(QStringLiteral("settingsContent"), "QScrollArea"); content && status)
        static_cast<QScrollArea *>(content)->ensureWidgetVisible(status);
    AppSession::pause(200);
    s.screenshotScreen(QStringLiteral("also-") + profileId);
    if (!alsoClick(s, QStringLiteral("settingsClose")))
        return QString();
    return shown;
}

// The order matters: the primary has to be synced before a destination is added, so that a later
// failure can be told from a set-up that never worked. Addresses, user and password come from the
// test as name=value arguments.
void alsoSyncToPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    // The primary: the Vault Center's WebDAV quick set-up.
    if (!alsoClick(s, QStringLiteral("activity_vault_center")) || !alsoClick(s, QStringLiteral("mcNavItem_sync")) ||
        !s.waitForShown<QWidget>(QStringLiteral("webdavQuickSetup"), 10s))
        return;
    if (!alsoFill(s, QStringLiteral("webdavUrlField"), phaseArg(args, QStringLiteral("url"))) ||
        !alsoFill(s, QStringLiteral("webdavUserField"), phaseArg(args, QStringLiteral("user"))) ||
        !alsoFill(s, QStringLiteral("webdavPasswordField"), phaseArg(args, QStringLiteral("password"))))
        return;
    if (!alsoClick(s, QStringLiteral("webdavTestAndConnect")))
        return;
    // The Vault Center closing is taken as the sign that the connection was accepted. The cast to
    // void lets a function without a result record the failure and leave in one statement.
    if (!test::waitUntil([] { return findShown(QStringLiteral("maintenanceCenter"), "QWidget") == nullptr; }, 30s))
        return (void)s.fail(QStringLiteral("the Vault Center stayed open after Test & Connect"));
    if (!test::waitUntil([&] { return alsoSynced(s); }, 60s))
        return (void)s.fail(QStringLiteral("the primary did not sync"));

    // Two saved WebDAV connection profiles, their passwords in the keyring.
    HomePageState &state = alsoState(s);
    // Starts from the profiles already in the settings, so the two new ones are appended and none
    // is lost.
    QList<sync::ConnectionProfile> profiles = sync::profilesOf(state.settings());
    // The id becomes part of a widget name and the name becomes the label of the report: "nas" is
    // chosen through alsoSyncToChoice_nas and then awaited as "Home NAS".
    for (const auto &[id, name, url] : {std::tuple{QStringLiteral("nas"), QStringLiteral("Home NAS"), phaseArg(args, QStringLiteral("second"))},
                                        std::tuple{QStringLiteral("bad"), QStringLiteral("Broken"), phaseArg(args, QStringLiteral("broken"))}}) {
        sync::ConnectionProfile p;
        p.id = id;
        p.kind = sync::ConnectionKind::webdav;
        p.name = name;
        p.url = url;
        p.user = phaseArg(args, QStringLiteral("user"));
        profiles << p;
        // The password is stored under the profile's id and is not put into the profile, which
        // goes into the settings. The write is awaited before the settings are published, so a
        // destination can find its password as soon as it is used.
        QCoro::Task<void> write = sync::ConnectionSecretStorage::write(id, phaseArg(args, QStringLiteral("password")));
        test::wait(std::move(write), 10s);
    }
    const AppSettings next = sync::withProfiles(state.settings(), profiles);
    // The host and the page's state are given the same settings, so that neither goes on with a
    // list that lacks the new profiles.
    state.host().onSettingsChanged(next);
    state.setSettings(next);

    // The working destination goes first and the broken one replaces it, so the broken one is the
    // destination in place during the primary's round below.
    AppSession::report(QStringLiteral("NAS_STATUS"), chooseDestination(s, QStringLiteral("nas"), QStringLiteral("Home NAS"), false));
    AppSession::report(QStringLiteral("BAD_STATUS"), chooseDestination(s, QStringLiteral("bad"), QStringLiteral("Broken"), true));
    // A round of the primary while the broken destination keeps failing.
    QCoro::Task<void> round = state.vaultSync().configureSyncForCurrentVault();
    test::wait(std::move(round), 60s);
    (void)test::waitUntil([&] { return alsoSynced(s); }, 30s);
    // Reported rather than failed, so that the test can compare the outcome together with the
    // other values.
    AppSession::report(QStringLiteral("PRIMARY"), alsoSynced(s) ? QStringLiteral("synced") : QStringLiteral("not synced"));
    closeMainWindow(s, window);
}

const bool kAlsoSyncToPhases = registerPhase(QStringLiteral("also-sync-to"), alsoSyncToPhase);

// Every stored file below `root`: relative path -> bytes.
QMap<QString, QByteArray> alsoTree(const QString &root) {
    QMap<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // Keys are relative to the root, which makes the trees of two servers with different
        // folders comparable. A file that cannot be opened still gets its entry, with empty bytes.
        const QString path = it.next();
        QFile f(path);
        out.insert(QDir(root).relativeFilePath(path), f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
    }
    return out;
}

// Sets up two servers, a home folder and a vault with one note, lets the application run the phase
// on them, and then compares what lies on the servers' disks. The servers outlive the run, since
// their folders are read afterwards.
TEST(AlsoSyncToInTheApp, ASecondServerGetsTheVaultAndAFailingOneShowsItsError) {
    ASSERT_TRUE(kAlsoSyncToPhases);
    const QString shots = freshScreenshotFolder();
    // The servers drop to another user when the test runs as root: their folders lie where
    // that user may pass.
    QTemporaryDir davParent(QStringLiteral("/tmp/zd-also-dav-XXXXXX"));
    ASSERT_TRUE(davParent.isValid());
    // The owner may do everything, while others may only pass through to a path they know, without
    // listing the folder.
    QFile::setPermissions(davParent.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                QFileDevice::ExeGroup | QFileDevice::ExeOther);
    const QByteArray privateTmp = qgetenv("TMPDIR");
    // TMPDIR points into the shared parent only while the two server objects are made, and is put
    // back before anything else uses temporary files.
    qputenv("TMPDIR", QFile::encodeName(davParent.path()));
    auto primary = std::make_unique<test::ApacheDavServer>();
    auto second = std::make_unique<test::ApacheDavServer>();
    qputenv("TMPDIR", privateTmp);
    QString why;
    ASSERT_TRUE(primary->start(&why)) << "cannot start Apache with mod_dav: " << why.toStdString();
    ASSERT_TRUE(second->start(&why)) << "cannot start a second Apache: " << why.toStdString();

    // A home, a session bus and a keyring of the test's own.
    const QString root = QDir::home().filePath(QStringLiteral("AlsoSyncTo"));
    // Clears what an earlier run may have left, since old settings or an old vault would change
    // what the application finds at its start.
    QDir(root).removeRecursively();
    const QString home = root + QStringLiteral("/home");
    const QString data = home + QStringLiteral("/.local/share");
    for (const QString &folder : {home, home + QStringLiteral("/.config"), data, home + QStringLiteral("/.cache"),
                                  root + QStringLiteral("/runtime"), root + QStringLiteral("/tmp")}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        // Owner-only access is what the XDG rules demand of a runtime folder; the other folders
        // are given the same.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    PrivateSessionBus bus;
    // The keyring is started only once the bus it lives on is up, and the message in `why` belongs
    // to whichever of the two failed.
    ASSERT_TRUE(bus.start(&why) && bus.startKeyring(&why)) << why.toStdString();
    // Starts from the bus's environment, so the application reaches this bus and its keyring, and
    // then moves its home and XDG folders into the test's own.
    QProcessEnvironment env = bus.environment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), data);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/.cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/runtime"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));

    const QString vault = home + QStringLiteral("/Notes");
    QDir().mkpath(vault);
    openVaultService(vault);
    // The title doubles as the marker text that is searched for on both servers at the end.
    const StoredNote note = createStoredNote(QStringLiteral("Heron marsh ledger"));
    closeVaultService();
    // Put together by hand from the data folder given to the application as XDG_DATA_HOME; this
    // process's own data location is a different one.
    const QString settingsPath = data + QLatin1Char('/') + kApplicationName + QStringLiteral("/app_settings.json");
    QDir().mkpath(QFileInfo(settingsPath).path());
    {
        Json settings = Json::object();
        // Records the vault as the one last used, so that the application asks for its password at
        // the start, which is what unlock() waits for.
        settings["vault_registry"] = {{"recents", {vault.toStdString()}}, {"lastUsed", vault.toStdString()}};
        settings["app"] = {{"storageLogEnabled", true}, {"autoBackupEnabled", false}, {"backupOnEveryOpen", false}};
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(dumpJson(settings));
    }

    PhaseRunOptions options;
    options.environment = env;
    options.keyDelayMs = 5;
    options.timeout = 180s;
    // Both extra destinations are on the second server: one address accepts the files, the other
    // one fails. The primary is a server apart and is not touched by that failure.
    const PhaseRun run = runApplicationPhase(
        QStringLiteral("also-sync-to"),
        {QStringLiteral("url=") + primary->davUrl(), QStringLiteral("user=") + primary->user(),
         QStringLiteral("password=") + primary->password(), QStringLiteral("second=") + second->davUrl(),
         QStringLiteral("broken=") + second->brokenUrl()},
        shots, options);
    ASSERT_EQ(run.failures(), QString()) << run.all();
    ASSERT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("BEFORE_nas"), QStringLiteral("Starts syncing after you close Settings")) << run.all();
    // Only the beginning is compared, because the rest of the line depends on when the sync took
    // place.
    EXPECT_TRUE(run.value("NAS_STATUS").startsWith(QStringLiteral("Last synced "))) << run.all();
    EXPECT_TRUE(run.value("BAD_STATUS").startsWith(QStringLiteral("Last sync failed: "))) << run.all();
    EXPECT_TRUE(run.value("BAD_STATUS").contains(QStringLiteral("500"))) << run.all();
    EXPECT_EQ(run.value("PRIMARY"), QStringLiteral("synced")) << run.all();

    // The second server holds the vault's files as the primary stores them.
    const QMap<QString, QByteArray> onPrimary = alsoTree(primary->davRoot() + QStringLiteral("/QuenVaults"));
    const QMap<QString, QByteArray> onSecond = alsoTree(second->davRoot() + QStringLiteral("/QuenVaults"));
    // Only paths with a /notes/ folder in them are compared; the servers are not required to agree
    // on anything else they hold.
    QStringList notes;
    for (auto it = onPrimary.cbegin(); it != onPrimary.cend(); ++it)
        if (it.key().contains(QStringLiteral("/notes/")))
            notes << it.key();
    // Without this check an empty list would let the loop below pass with nothing compared. The
    // message lists all the paths found on the primary.
    ASSERT_FALSE(notes.filter(note.id).isEmpty()) << QStringList(onPrimary.keys()).join(u'\n').toStdString();
    // A file missing on the second server reads as empty bytes here, which differs from any stored
    // file that has content.
    for (const QString &name : notes)
        EXPECT_EQ(onSecond.value(name), onPrimary.value(name)) << name.toStdString();
    // No note text and no password in the clear: not on the servers, not in the app's files.
    for (const QMap<QString, QByteArray> *tree : {&onPrimary, &onSecond})
        for (const QByteArray &bytes : *tree)
            EXPECT_FALSE(bytes.contains("Heron marsh ledger"));
    // Searching for one password covers both servers' entries, since the phase stores the
    // primary's password for the two profiles as well.
    EXPECT_EQ(filesHolding(data + QLatin1Char('/') + kApplicationName, primary->password()), QStringList());
    EXPECT_EQ(filesHolding(vault, primary->password()), QStringList());
}

} // namespace also_sync_to_acceptance
