// The home page without a usable vault, driven with real events on the real page, settings
// file and vault folders: the body the page chooses from its vault state, the start-up
// splash and unlock screen (wrong passwords, cancel, the recovery key), the vault gate a new
// user meets (the first-run screen, whose "Create and start writing" makes and opens the
// vault), the gate over an unreadable or blank list of recent vaults, and the panel of a
// vault locked for inactivity.
#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/home/home_page_note_creation.h"
#include "main/home/home_page_locks.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/home/home_page_nearby.h"
#include "main/library/library_sidebar.h"
#include "main/vault/vault_gates.h"
#include "main/vault/example_vault_open.h"
#include "services/demo_vault/demo_vault_installer.h"
#include "main/vault/vault_reinit.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "services/vault/unlock_throttle.h"
#include "services/vault_registry/vault_registry.h"
#include "support/qcoro_wait.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "support/wait_until.h"
#include "ui/common/app_toast_host.h"
#include "utils/json_util.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/nearby/nearby_receive_dialog.h"
#include "views/dialogs/recovery_key_input_dialog.h"
#include "views/dialogs/recovery_key_setup_dialog.h"
#include "views/onboarding/vault_welcome_screen.h"

#include "l10n/localization_scope.h"
#include "views/sync/cloud_sync_wizard.h"
#include "views/sync/lan_hub_join_dialog.h"
#include "views/sync/lan_hub_picker_dialog.h"
#include "main/home/home_page_lan_hub_join.h"
#include "support/two_vault_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <nlohmann/json.hpp>

#include "../../views/nearby/nearby_fakes.h"

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

const QString kPassword = QStringLiteral("a long first password");

template <typename T> T *visibleTopLevel(const char *name = nullptr) {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        QList<T *> found;
        if (auto *t = qobject_cast<T *>(top))
            found << t;
        found << top->findChildren<T *>();
        for (T *t : found)
            if (t->isVisible() && (!name || t->objectName() == QLatin1String(name)))
                return t;
    }
    return nullptr;
}

class VaultGates : public ::testing::Test {
protected:
    void SetUp() override {
        ::zd::test::clearSettingsFile();
        QFile::remove(UnlockThrottle::defaultFilePath());
        auto keychain = std::make_shared<MemoryKeychainBackend>();
        keychain->failing = true;
        setKeychainBackendForTesting(keychain);
        FileService::instance().resetForTesting();
        EncryptedRepo::setNewMkIterationsForTesting(1000);
        m_previousHandler = installMessageHandler();
        m_base = QDir(m_root.path()).canonicalPath();
    }
    void TearDown() override {
        if (HasFailure())
            for (const QString &line : DiagnosticLog::instance().entries())
                std::fprintf(stderr, "LOG %s\n", qPrintable(line));
        closePage();
        AutoLockActivity::instance().setClockForTesting(nullptr);
        qInstallMessageHandler(m_previousHandler);
        EncryptedRepo::setNewMkIterationsForTesting(0);
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
        QFile::remove(UnlockThrottle::defaultFilePath());
    }

    // A vault made with `password` and closed again; with a recovery key when asked (its
    // text goes to `recoveryKey`).
    QString makeVault(const QString &name, const QString &password, QString *recoveryKey = nullptr) {
        const QString folder = m_base + QLatin1Char('/') + name;
        QDir().mkpath(folder);
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        if (recoveryKey)
            *recoveryKey = QCoro::waitFor(FileService::instance().repo().setupRecoveryKey());
        FileService::instance().resetForTesting();
        return folder;
    }
    void remember(const QStringList &recents, const std::optional<QString> &lastUsed) {
        Json registry = Json::object();
        registry["recents"] = toJsonArray(recents);
        if (lastUsed)
            registry["lastUsed"] = toStd(*lastUsed);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }

    void startPage(AppSettings settings = AppSettings(), Clock *clock = nullptr) {
        m_window = new QMainWindow;
        AppToast::instance().dismiss();
        // The page reads the settings given.
        struct SettingsHost : PageHomePageHost {
            AppSettings settings;
            // A copy: g++ 12 moves a member that a coroutine returns.
            QCoro::Task<AppSettings> loadSettings() override { co_return AppSettings(settings); }
        };
        auto host = std::make_unique<SettingsHost>();
        host->settings = settings;
        m_page = new HomePage(settings, std::move(host), clock);
        // A new vault's recovery key is taken as saved without its dialog.
        m_page->state().vaultReinit().hooks().showRecoveryKey = [this](QString key, QString) -> QCoro::Task<bool> {
            m_shownRecoveryKeys << key;
            co_return true;
        };
        // Every body the page shows, in order (a repeat of the same kind is one entry).
        QObject::connect(&m_page->state(), &HomePageState::rebuilt, m_page, [this] {
            if (m_bodies.isEmpty() || m_bodies.last() != m_page->body())
                m_bodies << m_page->body();
        });
        m_bodies << m_page->body();
        m_toastHost = new AppToastHost(m_page, &m_toastClock);
        m_window->setCentralWidget(m_toastHost);
        m_window->resize(900, 800);
        m_window->show();
        m_page->start();
    }
    void closePage() {
        if (!m_window)
            return;
        delete m_window;
        m_window = nullptr;
        m_page = nullptr;
        m_toastHost = nullptr;
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        FileService::instance().resetForTesting();
    }

    template <typename T = QWidget> T *find(const char *name) const {
        return m_page->findChild<T *>(QString::fromLatin1(name));
    }
    bool shown(const char *name) const {
        QWidget *w = find(name);
        return w && w->isVisible();
    }
    void type(const char *field, const QString &text) {
        auto *edit = find<QLineEdit>(field);
        ASSERT_NE(edit, nullptr) << field;
        edit->setFocus();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }
    QString shownToast() const {
        ToastCard *card = m_toastHost ? m_toastHost->card() : nullptr;
        QWidget *text = card ? card->findChild<QWidget *>(QStringLiteral("toastText")) : nullptr;
        return text && card->isVisible() ? text->accessibleName() : QString();
    }
    bool launchEnded() { return static_cast<bool>(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s)); }
    // The gate has read the vaults and shows the first-run screen.
    bool waitForFirstRun() { return static_cast<bool>(waitUntil([&] { return shown("first_run_create_vault"); }, 20s)); }
    // Fills the first-run form for a vault at `path` and presses "Create and start writing".
    void createVaultAt(const QString &path) {
        type("create_vault_password", kPassword);
        type("create_vault_confirm", kPassword);
        QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
        type("create_vault_path", path);
        QTest::mouseClick(find<QPushButton>("first_run_create"), Qt::LeftButton);
    }
    // Whether the vault at `folder` opens with `password` (its key file checked from scratch).
    static bool opensWith(const QString &folder, const QString &password) {
        return QCoro::waitFor(EncryptedRepo::verifyPasswordForVault(folder, password));
    }

    QTemporaryDir m_root;
    QString m_base;
    QtMessageHandler m_previousHandler = nullptr;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
    AppToastHost *m_toastHost = nullptr;
    ManualClock m_toastClock;
    ManualClock m_clock; // the page's clock where a test gives it one
    QList<HomePage::Body> m_bodies;
    QStringList m_shownRecoveryKeys;
};

} // namespace

// ---------------------------------------------------------------- start-up

// A remembered vault: the page starts on the splash, asks for the password on its own
// unlock screen (no dialog) and shows the workspace once the password opened the vault.
TEST_F(VaultGates, StartUpGoesFromTheSplashThroughTheUnlockScreenToTheWorkspace) {
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    EXPECT_EQ(m_page->body(), HomePage::Body::Splash);
    EXPECT_EQ(m_page->bodyView()->objectName(), QStringLiteral("bootstrap-splash"));
    ASSERT_NE(m_page->bodyView()->findChild<QWidget *>(QStringLiteral("brandSpinner")), nullptr);

    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    // The unlock screen shows although the start-up flag is still set.
    EXPECT_TRUE(m_page->state().bootstrapping());
    EXPECT_EQ(m_page->body(), HomePage::Body::Unlock);
    EXPECT_EQ(m_page->bodyView()->objectName(), QStringLiteral("bootstrap-unlock"));
    EXPECT_EQ(visibleTopLevel<MasterPasswordDialog>(), nullptr);
    EXPECT_EQ(unlock->findChild<QLabel *>(QStringLiteral("vaultName"))->text(), QStringLiteral("Diary"));
    // This vault has no recovery entry: the screen offers no recovery key.
    EXPECT_EQ(unlock->findChild<QPushButton *>(QStringLiteral("recoveryKeyButton")), nullptr);
    // Bodies shown during start-up arrive at once, without a cross-fade.
    EXPECT_FALSE(m_page->bodyFading());

    test::submitStartupPassword(unlock, kPassword);
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_EQ(m_page->state().gates().startupUnlockRequest(), nullptr);
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
    EXPECT_EQ(m_bodies.first(), HomePage::Body::Splash);
    EXPECT_EQ(m_bodies.at(1), HomePage::Body::Unlock);
    EXPECT_EQ(m_bodies.last(), HomePage::Body::Vault);
    EXPECT_FALSE(m_bodies.contains(HomePage::Body::VaultGate));
    // So does the workspace shown as start-up ends.
    EXPECT_FALSE(m_page->bodyFading());
    EXPECT_TRUE(m_page->state().gates().bodySwitchInstantTimerStarted());
}

// A wrong password is refused on the screen with its message; the fifth wrong one blocks
// the screen and counts down 5 s; the count is stored, so the next start begins from it.
TEST_F(VaultGates, WrongPasswordsOnTheUnlockScreenAreRefusedAndThrottled) {
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    for (int i = 1; i <= 5; ++i) {
        test::submitStartupPassword(unlock, QStringLiteral("wrong %1").arg(i));
        ASSERT_TRUE(waitUntil([&] { return unlock->failCount() == i && !unlock->validating(); }, 20s)) << i;
        EXPECT_EQ(unlock->shakeBox()->shakeCount(), i); // every refusal shakes the field
        // From the third refusal the message points at the input method and Caps Lock.
        EXPECT_EQ(unlock->errorText(), i < 3 ? QStringLiteral("Incorrect password. Please try again.")
                                             : QStringLiteral("Incorrect password. Check input method and Caps Lock."))
            << i;
    }
    EXPECT_EQ(unlock->cooldownSeconds(), 5);
    EXPECT_EQ(unlock->unlockLabel(), QStringLiteral("Please wait 5 seconds"));
    // While it counts down, the right password is not even tried.
    test::submitStartupPassword(unlock, kPassword);
    QTest::qWait(200);
    EXPECT_TRUE(m_page->state().bootstrapping());
    EXPECT_EQ(m_page->body(), HomePage::Body::Unlock);
    EXPECT_EQ(UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault).failures, 5);

    // Quit at the screen and start again: the screen starts from the stored count.
    closePage();
    startPage();
    unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    EXPECT_EQ(unlock->failCount(), 5);
    ASSERT_TRUE(waitUntil([&] { return unlock->cooldownSeconds() == 0; }, 10s));
    test::submitStartupPassword(unlock, kPassword);
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));
    EXPECT_EQ(UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault), ThrottleState{});
}

// Cancel on the unlock screen: the start-up ends without a vault at the full-screen gate,
// whose recent list names the vault; nothing of the vault was touched.
TEST_F(VaultGates, CancelOnTheUnlockScreenEndsAtTheVaultGate) {
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    QTest::mouseClick(unlock->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::VaultGate; }));
    EXPECT_FALSE(m_page->state().vaultFolder().has_value());
    EXPECT_FALSE(FileService::instance().hasRepo());
    EXPECT_EQ(m_page->state().gates().startupUnlockRequest(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return find<VaultWelcomeScreen>("vault-gate") != nullptr; }, 20s));
    EXPECT_EQ(find<VaultWelcomeScreen>("vault-gate")->recentVaults(), QStringList{vault});
    EXPECT_FALSE(shown("first_run_create_vault"));
    // The build ships an example vault: the gate offers it, and a click opens it with its
    // own password, no prompt asked.
    EXPECT_TRUE(waitUntil([&] { return shown("recentVaultRow"); }));
    ASSERT_TRUE(waitUntil([&] { return shown("welcome_open_example"); }));
    QTest::mouseClick(find<QPushButton>("welcome_open_example"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        const auto &folder = m_page->state().vaultFolder();
        return folder && QFileInfo(*folder).fileName() == exampleVaultFolderName();
    }, 30s)) << "the example vault did not open";
    EXPECT_TRUE(test::wait(DemoVaultInstaller::isInstalledDemo(*m_page->state().vaultFolder())));
    EXPECT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));
}

// "Sync from Cloud" on the vault gate opens the cloud sync wizard at its credential step;
// its Cancel closes it and leaves the gate as it was.
TEST_F(VaultGates, SyncFromCloudOnTheGateOpensTheWizard) {
    // The program stores its translations when its window is made; this page stands alone.
    QObject l10nRoot;
    (new LocalizationScope(&l10nRoot))->load(QLocale(QStringLiteral("en")));
    S::init(&l10nRoot);
    struct ForgetTranslations {
        ~ForgetTranslations() { S::resetForTesting(); }
    } forget;
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    QTest::mouseClick(unlock->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitUntil([&] { return shown("welcome_sync_cloud"); }, 20s));
    QTest::mouseClick(find<QPushButton>("welcome_sync_cloud"), Qt::LeftButton);
    const auto findWizard = []() -> CloudSyncWizardDialog * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (auto *w = top->findChild<CloudSyncWizardDialog *>())
                return w;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return findWizard() != nullptr; }, 10s));
    auto *wizard = findWizard();
    ASSERT_TRUE(waitUntil([&] { return wizard->isVisible(); }));
    EXPECT_EQ(wizard->findChild<QLabel *>(QStringLiteral("wizardStepCounter"))->text(), QStringLiteral("1 / 3"));
    QTest::mouseClick(wizard->findChild<QPushButton *>(QStringLiteral("wizardLeft")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return findWizard() == nullptr; }));
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
}

// "Open a vault from a local sync hub…" on the gate: without a hub set up it lets the user
// pick one found nearby; with this computer serving a hub folder it lists that folder's
// vaults. The entry's action follows the settings it was read with.
TEST_F(VaultGates, OpenFromAHubOnTheGatePicksAHubOrListsThisComputersHubFolder) {
    QObject l10nRoot;
    (new LocalizationScope(&l10nRoot))->load(QLocale(QStringLiteral("en")));
    S::init(&l10nRoot);
    struct ForgetTranslations {
        ~ForgetTranslations() { S::resetForTesting(); }
    } forget;
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    QTest::mouseClick(unlock->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitUntil([&] { return shown("welcome_open_hub"); }, 20s));
    QTest::mouseClick(find<QPushButton>("welcome_open_hub"), Qt::LeftButton);
    LanHubPickerDialog *picker = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (picker = test::visibleWidget<LanHubPickerDialog>()) != nullptr; }, 10s));
    QTest::mouseClick(picker->findChild<QPushButton *>(QStringLiteral("hubPickerCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return test::visibleWidget<LanHubPickerDialog>() == nullptr; }, 10s));
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);

    QTemporaryDir repo;
    ASSERT_TRUE(repo.isValid());
    AppSettings serving = m_page->state().settings();
    serving.lanHubServeEnabled = true;
    serving.lanHubRepoPath = repo.path();
    m_page->state().setSettings(serving);
    hubJoinEntryAction(QPointer<HomePageState>(&m_page->state()))();
    LanHubJoinDialog *join = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (join = test::visibleWidget<LanHubJoinDialog>()) != nullptr; }, 10s));
    EXPECT_EQ(test::visibleWidget<LanHubPickerDialog>(), nullptr);
    QTest::mouseClick(join->findChild<QPushButton *>(QStringLiteral("hubJoinCancel")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return test::visibleWidget<LanHubJoinDialog>() == nullptr; }, 10s));
}

// "Enter Recovery Key" on the unlock screen: the key resets the vault's password and a new
// key is made and shown; the vault then opens without asking again, and from then on only
// the new password and the new key open it.
TEST_F(VaultGates, RecoveryKeyOnTheUnlockScreenResetsThePasswordAndOpensTheVault) {
    QString oldKey;
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword, &oldKey);
    ASSERT_TRUE(RecoveryKey::isValid(oldKey));
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *unlock = test::waitForStartupUnlock(m_page);
    ASSERT_NE(unlock, nullptr);
    auto *recover = unlock->findChild<QPushButton *>(QStringLiteral("recoveryKeyButton"));
    ASSERT_NE(recover, nullptr);
    QTest::mouseClick(recover, Qt::LeftButton);
    EXPECT_TRUE(m_page->state().gates().recoveryRunning());

    RecoveryKeyInputDialog *input = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (input = visibleTopLevel<RecoveryKeyInputDialog>()) && input->throttleLoaded(); }, 20s));
    auto *field = input->findChild<QPlainTextEdit *>(QStringLiteral("recovery_key_field"));
    field->setFocus();
    QTest::keyClicks(field, oldKey);
    ASSERT_TRUE(waitUntil([&] { return input->keyValid(); }));
    QTest::mouseClick(input->findChild<QPushButton *>(QStringLiteral("recovery_verify")), Qt::LeftButton);

    // The new password, typed twice.
    const QString fresh = QStringLiteral("a brand new password");
    MasterPasswordDialog *asked = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (asked = visibleTopLevel<MasterPasswordDialog>()) != nullptr; }, 20s));
    QTest::keyClicks(asked->findChild<QLineEdit *>(QStringLiteral("passwordField")), fresh);
    QTest::keyClicks(asked->findChild<QLineEdit *>(QStringLiteral("confirmField")), fresh);
    QTest::mouseClick(asked->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);

    // The replacement key is shown once and confirmed as saved.
    RecoveryKeySetupDialog *setup = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (setup = visibleTopLevel<RecoveryKeySetupDialog>()) != nullptr; }, 30s));
    const QString newKey = setup->findChild<QLabel *>(QStringLiteral("recovery_key_text"))->text();
    EXPECT_TRUE(RecoveryKey::isValid(newKey));
    EXPECT_NE(newKey, oldKey);
    QTest::mouseClick(setup->findChild<QCheckBox *>(QStringLiteral("recovery_confirm_check")), Qt::LeftButton);
    QTest::mouseClick(setup->findChild<QPushButton *>(QStringLiteral("recovery_ok")), Qt::LeftButton);

    // The vault opens again by itself, without another unlock screen or an error message.
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 30s));
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
    EXPECT_EQ(m_page->state().lastToast().contains(QStringLiteral("canceled")), false) << m_page->state().lastToast().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !m_page->state().gates().recoveryRunning(); }));
    EXPECT_TRUE(opensWith(vault, fresh));
    EXPECT_FALSE(opensWith(vault, kPassword));
    EXPECT_TRUE(QCoro::waitFor(FileService::instance().repo().unwrapMkWithRecoveryKey(newKey)).has_value());
    EXPECT_FALSE(QCoro::waitFor(FileService::instance().repo().unwrapMkWithRecoveryKey(oldKey)).has_value());
}

// ---------------------------------------------------------------- the vault gate

// A new user: no registry, so the launch ends at the gate with the first-run screen; the
// form's "Create and start writing" makes the vault under the typed password and opens it
// through the page's open road; its recovery key is presented, then its welcome note opens.
TEST_F(VaultGates, FirstRunScreenCreatesAndOpensTheFirstVault) {
    startPage();
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitForFirstRun());
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_FALSE(shown("vaultGateLoading"));

    const QString vault = m_base + QStringLiteral("/Journal");
    createVaultAt(vault);
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    ASSERT_TRUE(FileService::instance().hasRepo());
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/mk.json")));
    EXPECT_TRUE(QDir(vault + QStringLiteral("/notes")).exists());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(vault + QStringLiteral("/.sync/vault.label")); }));
    VaultRegistry registry;
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), vault);
    EXPECT_EQ(QCoro::waitFor(registry.listRecent()), QStringList{vault});
    EXPECT_TRUE(opensWith(vault, kPassword));
    EXPECT_FALSE(opensWith(vault, QStringLiteral("another password")));

    // The recovery key first, then the welcome note as the open note.
    ASSERT_TRUE(waitUntil([&] { return !m_shownRecoveryKeys.isEmpty(); }, 20s));
    EXPECT_TRUE(RecoveryKey::isValid(m_shownRecoveryKeys.first()));
    ASSERT_TRUE(waitUntil([&] { return m_page->state().currentNote() != nullptr; }, 20s));
    EXPECT_FALSE(m_page->state().currentNote()->title().isEmpty());
    EXPECT_EQ(m_page->state().notes().size(), 1);
}

// A folder the rules refuse (inside an existing vault) is said on the form; nothing opens and
// nothing is written into the vault around it.
TEST_F(VaultGates, RefusedFolderKeepsTheFirstRunScreen) {
    const QString outer = m_base + QStringLiteral("/Outer");
    QDir().mkpath(outer + QStringLiteral("/notes"));
    startPage();
    ASSERT_TRUE(waitForFirstRun());
    createVaultAt(outer + QStringLiteral("/Inner"));
    QTest::qWait(300);
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_TRUE(shown("first_run_create_vault"));
    EXPECT_FALSE(FileService::instance().hasRepo());
    EXPECT_FALSE(QDir(outer + QStringLiteral("/Inner")).exists());
    EXPECT_EQ(QDir(outer).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{"notes"});
}

// An unreadable list of recent vaults: the gate does not wait forever but comes up with an
// empty list (the first-run screen), says why, and leaves the settings file as it was.
TEST_F(VaultGates, UnreadableRegistryShowsTheGateWithAnEmptyList) {
    const QByteArray broken = "{\"vault_registry\": {\"recents\": [\"";
    QDir().mkpath(QFileInfo(SettingsService::defaultFilePath()).path());
    QFile f(SettingsService::defaultFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(broken);
    f.close();
    startPage();
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitForFirstRun());
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_FALSE(shown("vaultGateLoading"));
    EXPECT_TRUE(shownToast().contains(QStringLiteral("recent vaults could not be read"))) << shownToast().toStdString();
    QFile again(SettingsService::defaultFilePath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), broken);
}

// Recent entries that are blank after trimming name no vault: the gate's list is empty, so
// the first-run screen shows.
TEST_F(VaultGates, BlankRecentEntriesGiveTheFirstRunScreen) {
    Json registry = Json::object();
    registry["recents"] = Json::array({"", "   ", "\t"});
    QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    startPage();
    ASSERT_TRUE(launchEnded());
    ASSERT_TRUE(waitForFirstRun());
    auto *welcome = find<VaultWelcomeScreen>("vault-gate");
    ASSERT_NE(welcome, nullptr);
    EXPECT_TRUE(welcome->recentVaults().isEmpty());
}

// ---------------------------------------------------------------- switching and locking

// A switch whose password dialog is still open keeps the workspace (no loading splash
// without the target's label); once the password is in, the loading splash names the
// target, and the workspace of the other vault follows.
TEST_F(VaultGates, TheLoadingSplashShowsOnlyOnceTheTargetIsKnown) {
    const QString alpha = makeVault(QStringLiteral("Alpha"), kPassword);
    const QString bravo = makeVault(QStringLiteral("Bravo"), QStringLiteral("bravo password"));
    remember({alpha, bravo}, alpha);
    startPage();
    ASSERT_TRUE(test::unlockAtStartup(m_page, kPassword));
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault && !m_page->state().vaultSwitching(); }, 20s));
    m_bodies.clear();
    // What the loading splash says while it shows.
    QStringList splashTexts;
    QObject::connect(&m_page->state(), &HomePageState::rebuilt, m_page, [&] {
        if (m_page->body() != HomePage::Body::Switching || !splashTexts.isEmpty())
            return;
        for (const char *name : {"vaultLoadingText", "vaultLoadingLabel"})
            if (auto *label = m_page->bodyView()->findChild<QLabel *>(QString::fromLatin1(name)))
                splashTexts << label->text();
    });

    auto opened = std::make_shared<std::optional<bool>>();
    [](HomePageState &state, QString folder, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<void> {
        *out = co_await state.reinitForVault(folder);
    }(m_page->state(), bravo, opened);
    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleTopLevel<MasterPasswordDialog>()) != nullptr; }, 20s));
    EXPECT_TRUE(m_page->state().vaultSwitching());
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), QStringLiteral("bravo password"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_bodies.contains(HomePage::Body::Switching); }, 20s));
    ASSERT_TRUE(waitUntil([&] { return opened->has_value(); }, 20s));
    EXPECT_TRUE(**opened);
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    EXPECT_EQ(m_page->state().vaultFolder(), bravo);
    EXPECT_FALSE(m_page->state().gates().loadingLabel().has_value());
    EXPECT_EQ(splashTexts, (QStringList{QStringLiteral("Switching vault…"), QStringLiteral("Bravo")}));
}

// The open vault locked for inactivity: the page shows "Vault Locked" with the vault's label
// (not the gate, although the folder is still the open one), the notes are gone from the
// list, and "Unlock" asks for the password and reopens the same vault.
TEST_F(VaultGates, AutoLockedVaultShowsItsPanelAndUnlockReopensIt) {
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    QDir().mkpath(vault + QStringLiteral("/.sync"));
    {
        QFile label(vault + QStringLiteral("/.sync/vault.label"));
        ASSERT_TRUE(label.open(QIODevice::WriteOnly));
        label.write("My Diary");
    }
    ManualClock &clock = m_clock;
    AutoLockActivity::instance().setClockForTesting(&clock);
    AppSettings settings;
    settings.autoLockMinutes = 1;
    startPage(settings, &clock);
    ASSERT_TRUE(test::unlockAtStartup(m_page, kPassword));
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault && !m_page->state().vaultSwitching(); }, 20s));
    m_page->state().locks().startAutoLockWatchdog();
    // The workspace came without a fade; changes stay instant for a while after start-up.
    EXPECT_FALSE(m_page->bodyFading());
    EXPECT_TRUE(m_page->state().gates().bodySwitchInstantArmed());

    clock.advance(HomePageState::kAutoLockTickMs * 4);
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::AutoLocked; }));
    // Long after start-up, the lock panel cross-fades in.
    EXPECT_FALSE(m_page->state().gates().bodySwitchInstantArmed());
    EXPECT_TRUE(m_page->bodyFading());
    EXPECT_TRUE(m_page->state().locks().autoLocked());
    EXPECT_TRUE(m_page->state().notes().isEmpty());
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_EQ(m_page->bodyView()->objectName(), QStringLiteral("vault-auto-locked"));
    EXPECT_EQ(find<QLabel>("autoLockedTitle")->text(), QStringLiteral("Vault Locked"));
    EXPECT_EQ(find<QLabel>("autoLockedVaultLabel")->text(), QStringLiteral("My Diary"));
    EXPECT_FALSE(m_page->sidebar()->isVisible());

    QTest::mouseClick(find<QPushButton>("autoLockedUnlock"), Qt::LeftButton);
    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = visibleTopLevel<MasterPasswordDialog>()) != nullptr; }, 20s));
    EXPECT_EQ(m_page->body(), HomePage::Body::AutoLocked);
    // A wrong password keeps the dialog and the panel.
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    QTest::keyClicks(field, QStringLiteral("not it"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }, 20s));
    EXPECT_EQ(m_page->body(), HomePage::Body::AutoLocked);
    field->clear();
    QTest::keyClicks(field, kPassword);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault && !m_page->state().vaultSwitching(); }, 20s));
    EXPECT_FALSE(m_page->state().locks().autoLocked());
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
}

// The unlock check of other flows: an unlocked vault answers at once without a dialog;
// without a vault the action is refused with its message. The library explorer's gate is
// the compact welcome screen without a vault and an empty box with one.
TEST_F(VaultGates, WithoutAVaultActionsAreRefusedAndTheExplorerShowsItsGate) {
    Json registry = Json::object();
    registry["recents"] = toJsonArray(QStringList{makeVault(QStringLiteral("Elsewhere"), kPassword)});
    QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    AppSettings settings;
    settings.openLastVaultOnLaunch = false;
    startPage(settings);
    ASSERT_TRUE(launchEnded());
    EXPECT_FALSE(QCoro::waitFor(m_page->state().noteCreation().ensureUnlockedOrSnack(QStringLiteral("Send to device"))));
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Vault password required to Send to device"));
    {
        std::unique_ptr<QWidget> gate(m_page->state().gates().buildExplorerVaultGate());
        EXPECT_EQ(gate->objectName(), QStringLiteral("explorerVaultGate"));
        VaultWelcomeScreen *welcome = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (welcome = gate->findChild<VaultWelcomeScreen *>()) != nullptr; }, 20s));
        EXPECT_EQ(welcome->objectName(), QStringLiteral("vaultWelcome")); // the compact form
        EXPECT_EQ(welcome->recentVaults().size(), 1);
    }
    closePage();

    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    ASSERT_TRUE(test::unlockAtStartup(m_page, kPassword));
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));
    EXPECT_TRUE(QCoro::waitFor(m_page->state().noteCreation().ensureUnlockedOrSnack(QStringLiteral("Send to device"))));
    EXPECT_EQ(visibleTopLevel<MasterPasswordDialog>(), nullptr);
    std::unique_ptr<QWidget> gate(m_page->state().gates().buildExplorerVaultGate());
    EXPECT_EQ(gate->objectName(), QStringLiteral("explorerVaultGateEmpty"));
    EXPECT_TRUE(gate->findChildren<QWidget *>().isEmpty());
}

// The home page's receive command over an unlocked vault opens the receive panel, which
// listens under the PIN it shows until its close button stops it.
TEST_F(VaultGates, ReceiveCommandOpensThePanelOverTheUnlockedVault) {
    const QString vault = makeVault(QStringLiteral("Diary"), kPassword);
    remember({vault}, vault);
    startPage();
    ASSERT_TRUE(test::unlockAtStartup(m_page, kPassword));
    ASSERT_TRUE(waitUntil([&] { return m_page->body() == HomePage::Body::Vault; }, 20s));

    NearbyTransferService service;
    test_nearby::FakeReceiver receiver;
    auto lan = std::make_shared<test_nearby::FakeTransport>(QStringLiteral("lan"), &receiver);
    service.registerTransport(lan);
    const NearbyDeviceIdentity identity = NearbyDeviceIdentity::generate();
    service.identityLoader = [identity]() -> QCoro::Task<NearbyDeviceIdentity> {
        NearbyDeviceIdentity copy = identity;
        co_return copy;
    };
    QTemporaryDir trustDir;
    NearbyTrustStore trust(trustDir.filePath(QStringLiteral("nearby_trust.json")));
    service.trustStore = &trust;
    service.hostName = [] { return QStringLiteral("deskbox"); };

    auto panel = openHomeNearbyReceivePanel(m_page->state(), service);
    NearbyReceiveDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        dialog = m_window->findChild<NearbyReceiveDialog *>();
        return dialog && lan->listener.has_value() && dialog->findChild<QLabel *>(QStringLiteral("nearbyReceivePin"));
    }));
    const QString pin = service.currentStatus().pin;
    ASSERT_EQ(pin.size(), 6);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("nearbyReceivePin"))->text(), pin.left(3) + u' ' + pin.mid(3));
    EXPECT_TRUE(bool(service.importPackageBytes)) << "the page's import hook is set before receiving";

    auto *close = dialog->findChild<QPushButton *>(QStringLiteral("nearbyReceiveClose"));
    ASSERT_TRUE(close);
    QTest::mouseClick(close, Qt::LeftButton);
    test::wait(std::move(panel));
    EXPECT_TRUE(waitUntil([&] { return !service.isReceiving(); }));
}
