// The Vault Center opened from the home page over a real vault: its entry in the activity
// bar, the inputs it is given, the vault's sync switches written into the vault, and the
// WebDAV quick set-up against a real Apache with mod_dav.
#include "core/sync/connection_profiles.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "main/home/home_page_sync.h"
#include "main/home/home_page_maintenance.h"
#include "main/vault/vault_labels.h"
#include "support/apache_dav_server.h"
#include "support/vault_window.h"
#include "views/maintenance/maintenance_center.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

// Drives the panel as a user would, with clicks and key presses on widgets looked up by object
// name, then compares the labels with the page state, the vault's sync configuration, the settings
// file and the keychain. The first fixture holds the lookups and input helpers; the second adds a
// running server and the filling of the form. Work behind a click can finish later on the event
// loop, so tests poll with waitUntil before they read a result. PrintTo sits in Qt's namespace so
// that GoogleTest finds it by argument-dependent lookup and prints a QString as quoted text when a
// comparison fails.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

// The helpers reach the panel through m_page, so a test must have a window and page before it
// calls any of them.
class MaintenanceCenterFlowTest : public zd::test::VaultWindowTest {
protected:
    // Asked of the page on each call and never cached: a null answer is how the tests recognise
    // that the panel has closed.
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    // Null means either that the panel is closed or that it has no child of this name and type.
    // With the default QWidget the name alone decides.
    template <typename T = QWidget> T *find(const QString &name) const {
        return center() ? center()->findChild<T *>(name) : nullptr;
    }
    QString text(const QString &name) const {
        if (auto *l = find<QLabel>(name))
            return l->text();
        // The marker names the label in a failed comparison, for instance "<missing
        // syncStatusText>". It is not empty, so a check for non-empty text cannot by itself show
        // that the label exists.
        return QStringLiteral("<missing %1>").arg(name);
    }
    // A null widget is a fatal failure, but ASSERT returns only from this helper; the calling test
    // runs on.
    void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
        // Delivers events already queued by the click. Results that take longer still need
        // waitUntil.
        QApplication::processEvents();
    }
    void openCentre(std::optional<QString> section) {
        m_page->state().maintenance().runOpenMaintenanceCenter(std::move(section));
        ASSERT_TRUE(waitUntil([&] { return center() && center()->isVisible(); })) << "the centre did not open";
    }
    // Keys go in at the cursor and nothing is cleared first, so the field should be empty
    // beforehand. Focusing one field also takes focus from the previous one, which is what makes
    // the form tidy a typed address.
    void typeInto(const char *name, const QString &typed) {
        auto *edit = find<QLineEdit>(QString::fromLatin1(name));
        ASSERT_NE(edit, nullptr) << name;
        edit->setFocus();
        QTest::keyClicks(edit, typed);
        QApplication::processEvents();
    }
    // Reads the file on disk, not the page's settings in memory, so it shows what was really
    // saved. A file that cannot be opened counts as an empty object.
    Json settingsFile() const {
        QFile f(SettingsService::defaultFilePath());
        if (!f.open(QIODevice::ReadOnly))
            return Json::object();
        // The last argument turns exceptions off: malformed text gives a discarded value instead
        // of a throw.
        return Json::parse(f.readAll().toStdString(), nullptr, false);
    }
};

TEST_F(MaintenanceCenterFlowTest, ActivityBarOpensTheCentreOverTheOpenVault) {
    openWindow();
    createNote(QStringLiteral("one"));
    createNote(QStringLiteral("two"));
    // The scan must finish before the panel opens, so that the note count compared below includes
    // both new notes.
    QCoro::waitFor(m_page->state().scan());
    auto *entry = m_window->findChild<QToolButton *>(QStringLiteral("activity_vault_center"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->toolTip(), "Vault Center");
    click(entry);
    ASSERT_TRUE(waitUntil([&] { return center() && center()->isVisible(); }));
    EXPECT_EQ(text("mcVaultLabel"), VaultLabels::readVaultLabelSync(m_vault));
    EXPECT_FALSE(text("mcVaultLabel").isEmpty());
    EXPECT_EQ(text("mcNoteCount"), QStringLiteral("%1 notes").arg(m_page->state().notes().size()));
    // The label is compared with the page's own count, which would also agree at "0 notes"; this
    // line rules that out.
    EXPECT_GE(m_page->state().notes().size(), 2);
    EXPECT_EQ(text("mcUnlockBadgeText"), "Password");
    EXPECT_EQ(text("mcVaultPath"), m_vault);
    EXPECT_EQ(center()->state().selectedSection, VaultSection::security);
    click(find(QStringLiteral("mcClose")));
    ASSERT_TRUE(waitUntil([&] { return center() == nullptr; })) << "the close button left the centre open";
}

TEST_F(MaintenanceCenterFlowTest, WithoutAVaultOnlyAHintShows) {
    // Built by hand from default settings so that the page has no vault folder, which the
    // assertion below confirms before the panel is requested.
    m_window = new QMainWindow;
    m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
    m_window->setCentralWidget(m_page);
    m_window->resize(900, 700);
    m_window->show();
    ASSERT_FALSE(m_page->state().vaultFolder());
    // Called directly because openCentre waits for a visible panel, and here none may appear.
    m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("sync"));
    // Searched from the window, since find() looks only inside the panel.
    ASSERT_TRUE(waitUntil([&] { return m_window->findChild<QLabel *>(QStringLiteral("maintenanceHintText")) != nullptr; }));
    EXPECT_EQ(m_window->findChild<QLabel *>(QStringLiteral("maintenanceHintText"))->text(), "Please open a vault first");
    EXPECT_EQ(center(), nullptr);
    click(m_window->findChild<QPushButton *>(QStringLiteral("maintenanceHintOk")));
    EXPECT_TRUE(waitUntil([&] { return m_window->findChild<QLabel *>(QStringLiteral("maintenanceHintText")) == nullptr; }));
}

TEST_F(MaintenanceCenterFlowTest, SyncSwitchesAreWrittenIntoTheVaultAndAFailedSaveMovesTheSwitchBack) {
    openWindow();
    QTemporaryDir shared;
    AppSettingsPatch patch;
    patch.syncProvider = QStringLiteral("local_folder");
    patch.localFolderPath = shared.path();
    // The provider and folder belong to the application settings; whether this vault syncs is
    // stored separately in the vault, so the switch still starts off.
    m_page->state().setSettings(m_page->state().settings().copyWith(patch));
    openCentre(QStringLiteral("sync"));
    EXPECT_EQ(text("syncAccountSubtitle"), "External Folder · " + QFileInfo(shared.path()).fileName());
    auto *enabled = find<QCheckBox>(QStringLiteral("syncEnabledSwitch"));
    ASSERT_NE(enabled, nullptr);
    EXPECT_FALSE(enabled->isChecked());
    click(enabled);
    // Loaded afresh from the vault on each poll, so the wait ends only once the switch has been
    // saved.
    ASSERT_TRUE(waitUntil([&] { return sync::VaultSyncConfig::loadSync(m_vault).enabled; }, 10s));
    auto *combo = find<QComboBox>(QStringLiteral("syncIntervalCombo"));
    ASSERT_NE(combo, nullptr);
    combo->setFocus();
    // One key press moves one entry up the list; 5 minutes are the 300 seconds awaited below.
    QTest::keyClick(combo, Qt::Key_Up); // 15 → 5 minutes
    ASSERT_TRUE(waitUntil([&] { return sync::VaultSyncConfig::loadSync(m_vault).intervalSeconds == 300; }, 10s));
    // Looked up again so that the check does not depend on the earlier pointer still being the
    // panel's current widget.
    ASSERT_TRUE(waitUntil([&] { return find<QCheckBox>(QStringLiteral("syncEnabledSwitch"))->isChecked(); }));

    // The configuration can no longer be written: the switch goes back and says why.
    const QString config = sync::VaultSyncConfig::configPath(m_vault);
    // The file has to go first, because a directory cannot be created where a file of that name
    // exists.
    ASSERT_TRUE(QFile::remove(config));
    // A directory now occupies the configuration's path, so it cannot be opened as a file for
    // writing. The child keeps it from being empty, so a plain remove cannot clear it away either.
    ASSERT_TRUE(QDir().mkpath(config + QStringLiteral("/blocker")));
    click(find<QCheckBox>(QStringLiteral("syncRemindersSwitch")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("syncFeedback")) != nullptr; }, 10s));
    EXPECT_TRUE(text("inlineFeedbackText").startsWith("Could not change the sync setting: ")) << text("inlineFeedbackText").toStdString();
    // The switch was on before the click, so being checked again means the change was undone. The
    // next line checks the same for the panel's state behind it.
    EXPECT_TRUE(find<QCheckBox>(QStringLiteral("syncRemindersSwitch"))->isChecked());
    EXPECT_TRUE(center()->state().localSyncReminders);
}

TEST_F(MaintenanceCenterFlowTest, EveryPublishedSyncStatusFeedsTheOpenCentre) {
    openWindow();
    QTemporaryDir shared;
    AppSettingsPatch patch;
    patch.syncProvider = QStringLiteral("local_folder");
    patch.localFolderPath = shared.path();
    m_page->state().setSettings(m_page->state().settings().copyWith(patch));
    // Saved before the controller is ensured and the panel opened, so both start from this
    // configuration.
    QCoro::waitFor(sync::VaultSyncConfig::loadSync(m_vault).copyWith(true, std::nullopt, std::nullopt).save(m_vault));
    m_page->state().vaultSync().ensureSyncController();
    openCentre(QStringLiteral("sync"));
    sync::SyncStatusService &status = m_page->state().vaultSync().syncStatus();
    // Each row publishes a status straight to the service, with no real sync, and gives the
    // expected text and whether the last-sync line exists.
    const struct {
        std::function<void()> publish;
        const char *shown;
        bool lastSync;
    } steps[] = {
        {[&] { status.setSyncing(); }, "Syncing...", false},
        {[&] { status.setSynced(); }, "Synced", true},
        {[&] { status.setError(QStringLiteral("boom")); }, "Sync Error", false},
        {[&] { status.setConflict(2); }, "Conflicts to Resolve", false},
    };
    // The order matters: "Synced" brings the last-sync line up, and the error and conflict rows
    // after it prove that the line is taken away again.
    for (const auto &step : steps) {
        step.publish();
        QApplication::processEvents();
        EXPECT_EQ(text("syncStatusText"), step.shown);
        EXPECT_EQ(find(QStringLiteral("syncLastSync")) != nullptr, step.lastSync) << step.shown;
    }
    // The count leads to the conflict manager.
    auto *view = qobject_cast<QPushButton *>(find(QStringLiteral("syncViewConflicts")));
    ASSERT_NE(view, nullptr);
    // The 2 comes from setConflict(2) in the last row, so that row must stay last. Only the end of
    // the text is compared, leaving room for something in front of it.
    EXPECT_TRUE(view->text().endsWith(QStringLiteral("View Conflicts (2)"))) << view->text().toStdString();
    // Once closed, a later status reaches no panel.
    click(find(QStringLiteral("mcClose")));
    ASSERT_TRUE(waitUntil([&] { return center() == nullptr; }));
    status.setSynced();
    QApplication::processEvents();
    EXPECT_EQ(center(), nullptr);
}

TEST_F(MaintenanceCenterFlowTest, SyncNowWithoutSyncConfiguresItAndASecondOpeningMovesTheOpenCentre) {
    openWindow();
    QTemporaryDir shared;
    AppSettingsPatch patch;
    patch.syncProvider = QStringLiteral("local_folder");
    patch.localFolderPath = shared.path();
    m_page->state().setSettings(m_page->state().settings().copyWith(patch));
    openCentre(QStringLiteral("sync"));
    // A baseline, because configuration may already have run before the click. With no controller
    // yet it is 0; with a baseline of 1, only a second pass satisfies the wait below.
    const int passes = m_page->state().vaultSync().syncController() ? m_page->state().vaultSync().syncController()->configurationPasses() : 0;
    // A controller may exist at this point, but it must not have a service, as sync is off for
    // this vault.
    ASSERT_TRUE(!m_page->state().vaultSync().syncController() || !m_page->state().vaultSync().syncController()->service());
    EXPECT_EQ(text("syncStatusText"), "Sync Not Enabled");
    click(find(QStringLiteral("syncNowButton")));
    ASSERT_TRUE(waitUntil([&] {
        return m_page->state().vaultSync().syncController() && m_page->state().vaultSync().syncController()->configurationPasses() > passes;
    }, 10s)) << "Sync Now did not configure sync";
    EXPECT_NE(center(), nullptr) << "Sync Now leaves the centre open";

    MaintenanceCenterPanel *first = center();
    m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("trash"));
    QApplication::processEvents();
    // Comparing pointers proves that the same panel was reused; the next line shows that it moved
    // to the requested section.
    EXPECT_EQ(center(), first) << "a second opening made a second centre";
    EXPECT_EQ(center()->state().selectedSection, VaultSection::trash);
}

class WebdavQuickSetupFlowTest : public MaintenanceCenterFlowTest {
protected:
    void SetUp() override {
        // The base set-up comes first, since the keychain used below belongs to the base fixture.
        MaintenanceCenterFlowTest::SetUp();
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its server.
        ASSERT_TRUE(server.start(&error)) << "cannot start Apache with mod_dav: " << error.toStdString();
        // These tests store and read passwords, so the keychain has to work.
        m_keychain->failing = false;
    }
    // The address as the form keeps it: leaving the address field takes the trailing "/" off
    // a newly typed address (a stored one keeps its spelling).
    QString typedUrl() const { return server.davUrl().chopped(1); }
    // Built from the address without its final slash: "x/dav/" and user "u" give "x/dav|u". The
    // keychain lookups miss if the spelling differs.
    QString account() const { return typedUrl() + QLatin1Char('|') + server.user(); }
    // Types the address with its final slash, then moves on to the user field, so the form itself
    // has to arrive at the spelling in typedUrl().
    void fillForm(const QString &password) {
        typeInto("webdavUrlField", server.davUrl());
        typeInto("webdavUserField", server.user());
        typeInto("webdavPasswordField", password);
    }

    // Installs a single active profile, p1, before the panel opens, then connects with the right
    // login. Only the profile's address differs between callers, so it alone decides what becomes
    // of the profile.
    void connectWithActiveProfile(const QString &profileUrl) {
        sync::ConnectionProfile profile;
        profile.id = QStringLiteral("p1");
        profile.name = QStringLiteral("Work");
        profile.url = profileUrl;
        profile.user = server.user();
        AppSettings s = sync::withProfiles(m_page->state().settings(), {profile});
        s.activeWebdavProfileId = profile.id;
        m_page->state().setSettings(s);
        openCentre(QStringLiteral("sync"));
        fillForm(server.password());
        click(find(QStringLiteral("webdavTestAndConnect")));
        // The panel closing is the sign of success. After a failure it stays open, and the message
        // then shows the error label's text.
        ASSERT_TRUE(waitUntil([&] { return center() == nullptr; }, 30s))
            << "still open, error: " << text("webdavConnectError").toStdString();
    }

    // GoogleTest builds a new fixture for each test, so folders and access log entries do not
    // carry over between tests.
    zd::test::ApacheDavServer server;
};

TEST_F(WebdavQuickSetupFlowTest, TestAndConnectStoresTheAccountSwitchesSyncOnAndCloses) {
    openWindow();
    openCentre(QStringLiteral("sync"));
    ASSERT_NE(find(QStringLiteral("webdavQuickSetup")), nullptr);
    ASSERT_FALSE(sync::VaultSyncConfig::loadSync(m_vault).enabled);
    // Two spaces before and one after the password; the keychain check below expects all three
    // gone.
    fillForm(QStringLiteral("  ") + server.password() + QStringLiteral(" "));
    click(find(QStringLiteral("webdavTestAndConnect")));
    ASSERT_TRUE(waitUntil([&] { return center() == nullptr; }, 30s))
        << "still open, error: " << text("webdavConnectError").toStdString();
    EXPECT_EQ(m_page->state().lastToast(), "Sync configured. Starting first sync…");
    // Looks in the server's directory on disk, so the folder must really have been created there
    // and not merely reported.
    EXPECT_TRUE(QFileInfo(server.davRoot() + QStringLiteral("/QuenVaults")).isDir());
    const Json file = settingsFile();
    // Accepts the settings either under an "app" object or at the top level.
    const Json app = file.contains("app") ? file["app"] : file;
    EXPECT_EQ(app.value("syncProvider", std::string()), "webdav");
    EXPECT_EQ(app.value("webdavUrl", std::string()), typedUrl().toStdString());
    EXPECT_EQ(app.value("webdavUser", std::string()), server.user().toStdString());
    // Searches the whole file, not only the application part, so the password may not turn up
    // under any key.
    EXPECT_EQ(file.dump().find(server.password().toStdString()), std::string::npos) << "the password reached the file";
    EXPECT_EQ(m_keychain->items[sync::SyncKeychain::keyFor(account())], server.password()) << "stored without the spaces";
    EXPECT_TRUE(sync::VaultSyncConfig::loadSync(m_vault).enabled);
}

// With an active WebDAV profile: one naming this server and user takes the password as its
// secret and stays active; one naming another server is unselected.
TEST_F(WebdavQuickSetupFlowTest, ActiveProfileOfThisServerTakesThePassword) {
    openWindow();
    // The profile has the address without the slash while the form is typed with it, so the two
    // match only after the form has tidied its own.
    connectWithActiveProfile(typedUrl());
    EXPECT_EQ(m_page->state().settings().activeWebdavProfileId, QStringLiteral("p1"));
    // A profile's secret is filed under the profile's id, not under the address and user.
    EXPECT_EQ(m_keychain->items[sync::ConnectionSecretStorage::keyFor(QStringLiteral("p1"))], server.password());
}

TEST_F(WebdavQuickSetupFlowTest, ActiveProfileOfAnotherServerIsUnselected) {
    openWindow();
    connectWithActiveProfile(QStringLiteral("https://other.example.com/dav/"));
    // An absent id and an empty one both count as unselected.
    EXPECT_EQ(m_page->state().settings().activeWebdavProfileId.value_or(QString()), QString());
    // Uses count because operator[] would insert an entry for a missing key.
    EXPECT_EQ(m_keychain->items.count(sync::ConnectionSecretStorage::keyFor(QStringLiteral("p1"))), 0u);
}

TEST_F(WebdavQuickSetupFlowTest, RefusedLoginShowsTheErrorAndStoresNothing) {
    openWindow();
    openCentre(QStringLiteral("sync"));
    fillForm(QStringLiteral("wrong password"));
    click(find(QStringLiteral("webdavTestAndConnect")));
    // A refused login leaves the panel open, so the test waits for the error label instead of for
    // closing.
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("webdavConnectError")) != nullptr; }, 30s));
    EXPECT_EQ(text("webdavConnectError"), "Authentication failed (401)");
    // The button must be usable again so that the user can correct the password and retry.
    EXPECT_TRUE(find(QStringLiteral("webdavTestAndConnect"))->isEnabled());
    EXPECT_FALSE(m_page->state().settings().webdavUrl.has_value());
    EXPECT_EQ(m_keychain->items.count(sync::SyncKeychain::keyFor(account())), 0u);
    EXPECT_FALSE(sync::VaultSyncConfig::loadSync(m_vault).enabled);
    // The folder is missing on the server too, so the refused attempt left nothing on either side.
    EXPECT_FALSE(QFileInfo::exists(server.davRoot() + QStringLiteral("/QuenVaults")));
}

TEST_F(WebdavQuickSetupFlowTest, BlankPasswordUsesTheStoredOneOrAsksForOne) {
    openWindow();
    openCentre(QStringLiteral("sync"));
    fillForm(QString());
    click(find(QStringLiteral("webdavTestAndConnect")));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("webdavConnectError")) != nullptr; }, 30s));
    EXPECT_EQ(text("webdavConnectError"), "Please enter or save a password first");
    // An empty access log proves that the blank password was caught before any request was sent.
    EXPECT_TRUE(server.accessLog().isEmpty()) << "the server was asked without a password";

    // The form still holds the address, the user and a blank password, so the keychain entry is
    // all that differs between the first click and the second.
    m_keychain->items[sync::SyncKeychain::keyFor(account())] = server.password();
    click(find(QStringLiteral("webdavTestAndConnect")));
    ASSERT_TRUE(waitUntil([&] { return center() == nullptr; }, 30s))
        << "still open, error: " << text("webdavConnectError").toStdString();
    EXPECT_TRUE(QFileInfo(server.davRoot() + QStringLiteral("/QuenVaults")).isDir());
    EXPECT_EQ(m_page->state().settings().webdavUrl, typedUrl());
}

} // namespace
