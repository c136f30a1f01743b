// The home page without a usable vault: the gate a new user meets (the first-run screen,
// whose "Create and start writing" makes and opens the vault), the gate over an unreadable
// list of recent vaults, and the panel of a vault locked for inactivity. Real page, real
// settings file, real vault folders, driven with mouse and key events.
#include "core/keychain/keychain.h"
#include "core/settings/settings_service.h"
#include "main/home_page.h"
#include "main/launch_vault_services.h"
#include "services/files/file_service.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/app_toast_host.h"
#include "views/dialogs/master_password_dialog.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace zd;

namespace {

const QString kPassword = QStringLiteral("a long first password");

class VaultGates : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(SettingsService::defaultFilePath());
        auto keychain = std::make_shared<MemoryKeychainBackend>();
        keychain->failing = true;
        setKeychainBackendForTesting(keychain);
        FileService::instance().resetForTesting();
        setVaultPasswordAskerForTesting({});
        m_base = QDir(m_root.path()).canonicalPath();
    }
    void TearDown() override {
        delete m_window;
        FileService::instance().resetForTesting();
        QFile::remove(SettingsService::defaultFilePath());
    }

    void startPage() {
        m_window = new QMainWindow;
        AppToast::instance().dismiss();
        m_page = new HomePage(AppSettings(), HomePageHooks());
        m_toastHost = new AppToastHost(m_page, &m_toastClock);
        m_window->setCentralWidget(m_toastHost);
        m_window->resize(900, 800);
        m_window->show();
        m_page->start();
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
    // The gate has read the vaults and shows the first-run screen.
    bool waitForFirstRun() {
        return QTest::qWaitFor([&] { return shown("first_run_create_vault"); }, 20'000);
    }
    // Fills the first-run form for a vault at `path` and presses "Create and start writing".
    void createVaultAt(const QString &path) {
        type("create_vault_password", kPassword);
        type("create_vault_confirm", kPassword);
        QTest::mouseClick(find("create_vault_more"), Qt::LeftButton);
        type("create_vault_path", path);
        QTest::mouseClick(find<QPushButton>("first_run_create"), Qt::LeftButton);
    }

    QTemporaryDir m_root;
    QString m_base;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
    AppToastHost *m_toastHost = nullptr;
    ManualClock m_toastClock;
};

} // namespace

// A new user: no registry, so the launch ends at the gate with the first-run screen; the
// form's "Create and start writing" makes the vault under the typed password, opens it,
// labels it and remembers it as the last vault.
TEST_F(VaultGates, FirstRunScreenCreatesAndOpensTheFirstVault) {
    startPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_page->state().bootstrapping(); }, 20'000));
    ASSERT_TRUE(waitForFirstRun());
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_FALSE(shown("vaultGateLoading"));

    const QString vault = m_base + QStringLiteral("/Journal");
    createVaultAt(vault);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_page->body() == HomePage::Body::Vault; }, 20'000));
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    ASSERT_TRUE(FileService::instance().hasRepo());
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
    EXPECT_TRUE(QFile::exists(vault + QStringLiteral("/mk.json")));
    EXPECT_TRUE(QDir(vault + QStringLiteral("/notes")).exists());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(vault + QStringLiteral("/.sync/vault.label")); }, 5'000));
    VaultRegistry registry;
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), vault);
    EXPECT_EQ(QCoro::waitFor(registry.listRecent()), QStringList{vault});

    // The vault is the password's: the typed one is its password, another is not.
    EncryptedRepo &repo = FileService::instance().repo();
    EXPECT_TRUE(QCoro::waitFor(repo.verifyVaultPassword(kPassword)));
    EXPECT_FALSE(QCoro::waitFor(repo.verifyVaultPassword(QStringLiteral("another password"))));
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

// An unreadable list of recent vaults: the gate comes up with an empty list (the first-run
// screen), says why, and leaves the settings file as it was.
TEST_F(VaultGates, UnreadableRegistryShowsTheGateWithAnEmptyList) {
    const QByteArray broken = "{\"vault_registry\": {\"recents\": [\"";
    QDir().mkpath(QFileInfo(SettingsService::defaultFilePath()).path());
    QFile f(SettingsService::defaultFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(broken);
    f.close();
    startPage();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_page->state().bootstrapping(); }, 20'000));
    ASSERT_TRUE(waitForFirstRun());
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_FALSE(shown("vaultGateLoading"));
    EXPECT_TRUE(shownToast().contains(QStringLiteral("recent vaults could not be read"))) << shownToast().toStdString();
    QFile again(SettingsService::defaultFilePath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), broken);
}

// The open vault locked for inactivity: the page shows "Vault Locked" with the vault's label
// in place of the workspace, the notes are gone from the list, and "Unlock" reopens the same
// vault behind its password dialog.
TEST_F(VaultGates, AutoLockedVaultShowsItsPanelAndUnlockReopensIt) {
    startPage();
    ASSERT_TRUE(waitForFirstRun());
    const QString vault = m_base + QStringLiteral("/Diary");
    CreateVaultRequest request;
    request.name = QStringLiteral("Diary");
    request.path = vault;
    request.password = kPassword;
    EXPECT_EQ(QCoro::waitFor(m_page->state().createFirstVault(request)), std::nullopt);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_page->body() == HomePage::Body::Vault; }, 20'000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(vault + QStringLiteral("/.sync/vault.label")); }, 5'000));

    m_page->state().onVaultAutoLocked();
    EXPECT_EQ(m_page->body(), HomePage::Body::AutoLocked);
    EXPECT_TRUE(m_page->state().notes().isEmpty());
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    ASSERT_TRUE(shown("autoLockedTitle"));
    EXPECT_EQ(find<QLabel>("autoLockedTitle")->text(), QStringLiteral("Vault Locked"));
    EXPECT_EQ(find<QLabel>("autoLockedVaultLabel")->text(), QStringLiteral("Diary"));
    EXPECT_FALSE(shown("vaultView"));

    QTest::mouseClick(find<QPushButton>("autoLockedUnlock"), Qt::LeftButton);
    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            dialog = m_page->findChild<MasterPasswordDialog *>();
            return dialog && dialog->isVisible();
        },
        20'000));
    EXPECT_EQ(m_page->body(), HomePage::Body::AutoLocked);
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    QTest::keyClicks(field, kPassword);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_page->body() == HomePage::Body::Vault; }, 20'000));
    EXPECT_FALSE(m_page->state().autoLocked());
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
}
