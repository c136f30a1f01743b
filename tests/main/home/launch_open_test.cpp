// The application started with a vault remembered in the settings: the home page opens it
// and asks for its password on its start-up unlock screen, driven through the real screen,
// store and settings file.
#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/keychain.h"
#include "core/keychain/vault_keychain.h"
#include "core/settings/settings_service.h"
#include "main/startup/error_handlers.h"
#include "main/home/home_page.h"
#include "main/vault/vault_gates.h"
#include "support/settings_file.h"
#include "support/startup_unlock.h"
#include "main/vault/launch_vault_services.h"
#include "main/vault/vault_password_prompts.h"
#include "main/vault/vault_reinit.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/unlock_password_match.h"
#include "services/vault/unlock_throttle.h"
#include "services/vault_registry/vault_registry.h"
#include "ui/common/app_toast_host.h"
#include "views/dialogs/master_password_dialog.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <map>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace zd;

namespace {

// Each vault from makeVault has this password. Tests type it and also search files for its bytes,
// so it has to stay a text that no settings or vault file would hold by chance.
const QString kPassword = QStringLiteral("correct horse battery");

// Every file and folder under `root`: a folder maps to "<folder>", a file to its bytes.
std::map<QString, QByteArray> folderBytes(const QString &root) {
    // Two of these maps are equal only if both trees have the same relative paths with the same
    // bytes, which lets a test compare a vault before and after a launch with one check.
    std::map<QString, QByteArray> out;
    // QDir::Hidden is needed for dot folders such as .sync and .trash. Without it a launch could
    // write a label there and the two snapshots would still be equal.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isDir()) {
            out[QDir(root).relativeFilePath(path)] = "<folder>";
            continue;
        }
        QFile f(path);
        // A file that cannot be opened still gets an entry, so its appearing or vanishing changes
        // the map.
        out[QDir(root).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
    }
    return out;
}

// Looks for the needle as plain bytes in file contents, hidden files included; file names are not
// searched. A folder takes part with its "<folder>" marker, so a needle that is part of that word
// would match any subfolder.
bool anyFileContains(const QString &root, const QByteArray &needle) {
    for (const auto &[path, bytes] : folderBytes(root))
        if (bytes.contains(needle))
            return true;
    return false;
}

// Plays one or more program starts inside one process. A test usually calls makeVault, remember,
// startPage, waitForDialog, type and waitForLaunchEnd, in that order. FileService is shared by the
// whole process, so it is reset wherever a real start would begin with nothing open.
class LaunchOpen : public ::testing::Test {
protected:
    void SetUp() override {
        ::zd::test::clearSettingsFile();
        // The fixture keeps its own pointer to the backend, so a test can switch `failing` off
        // before the launch and look into `items` after it.
        m_keychain = std::make_shared<MemoryKeychainBackend>();
        m_keychain->failing = true; // as in CI: no keychain service
        setKeychainBackendForTesting(m_keychain);
        FileService::instance().resetForTesting();
        m_previousHandler = installMessageHandler(); // warnings reach the diagnostics log, as in the App
    }
    void TearDown() override {
        qInstallMessageHandler(m_previousHandler);
        QLoggingCategory::setFilterRules(QString());
        // The window owns its central widget, so this takes the page down too, before the service
        // is reset under it. A test that deletes the window itself sets m_window to null, which
        // makes this delete do nothing.
        delete m_window;
        FileService::instance().resetForTesting();
        ::zd::test::clearSettingsFile();
    }

    // A vault with its password set, closed again, named by its label.
    QString makeVault(const QString &name, const QByteArray &label = "Research") {
        // The vault is really created by FileService and then closed, so the launch under test has
        // to open it from disk. An empty label means that no label file is written here, which the
        // test of an untouched vault builds on.
        const QString folder = m_root.filePath(name);
        QDir().mkpath(folder);
        const QString password = kPassword;
        QCoro::waitFor(FileService::instance().init(folder, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        // EXPECT instead of ASSERT, because the fatal form returns without a value and does not
        // compile in a function that returns a QString.
        EXPECT_TRUE(FileService::instance().repo().isUnlocked());
        FileService::instance().resetForTesting();
        if (!label.isEmpty()) {
            QFile f(folder + QStringLiteral("/.sync/vault.label"));
            QDir().mkpath(folder + QStringLiteral("/.sync"));
            EXPECT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(label);
        }
        // Symbolic links in the temporary path are resolved here, because tests compare this
        // string for equality with the folder the page and the registry report.
        return QDir(folder).canonicalPath();
    }

    // Has to run before startPage, as the launch takes its vault from this registry. The two
    // arguments are independent, so lastUsed may name a folder that is gone while recents still
    // holds a good one. No bookmark is written, so one that a test finds later came from the
    // opening.
    void remember(const QStringList &recents, const QString &lastUsed) {
        Json registry = Json::object();
        registry["recents"] = toJsonArray(recents);
        registry["lastUsed"] = toStd(lastUsed);
        QCoro::waitFor(SettingsService::instance().saveVaultRegistry(registry));
    }

    // The settings reach the page only through the settings file: the page itself is built with
    // default ones. They are saved only if the global unlock mode differs from the default or some
    // vault has a mode of its own; a change to any other field alone would be dropped here.
    HomePage *startPage(AppSettings settings = AppSettings()) {
        if (settings.vaultUnlockMode != AppSettings().vaultUnlockMode || !settings.vaultUnlockModes.isEmpty())
            QCoro::waitFor(SettingsService::instance().saveApp(settings));
        m_window = new QMainWindow;
        // AppToast is one object for the whole process, so a toast of an earlier page could
        // otherwise be taken for one of this launch.
        AppToast::instance().dismiss();
        m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
        m_toastHost = new AppToastHost(m_page, &m_toastClock); // toasts stay until the test looks
        m_window->setCentralWidget(m_toastHost);
        m_window->resize(600, 400);
        // Started last, when the toast host and the window are in place, so that a failure early
        // in the launch has somewhere to show its toast.
        m_page->start();
        return m_page;
    }

    // The start-up unlock screen the page shows while the remembered vault waits for its
    // password; null when it does not show.
    VaultUnlockCore *waitForDialog() { return test::waitForStartupUnlock(m_page); }

    // Only hands the password in. The verdict comes later, so callers wait for an error text, a
    // fail count or the end of the launch before they check anything.
    void type(VaultUnlockCore *dialog, const QString &text) { test::submitStartupPassword(dialog, text); }

    // Counts the start-up unlock screens the page shows from now on.
    void countUnlockScreens(int &count) {
        // Call it after startPage, since it connects to that page's state; the connection ends
        // with the page. `last` starts empty, so a request that is already up is counted at the
        // next rebuild.
        QObject::connect(&m_page->state(), &HomePageState::rebuilt, m_page, [this, &count, last = std::weak_ptr<StartupUnlockRequest>()]() mutable {
            const auto &request = m_page->state().gates().startupUnlockRequest();
            // The state can be rebuilt many times while one request is up. Three rebuilds with the
            // same request add 1, and a second request adds 1 more. The weak pointer tells them
            // apart without keeping a finished request alive.
            if (request && request != last.lock()) {
                ++count;
                last = request;
            }
        });
    }

    // Covers both ends of a launch, the open vault and the vault gate, so callers check body() to
    // tell which one came. Events are processed while it waits. A prompt that nobody answers keeps
    // the launch running, and this then returns false after 20 s.
    bool waitForLaunchEnd() {
        return QTest::qWaitFor([&] { return !m_page->state().bootstrapping(); }, 20'000);
    }

    // For use only while the vault view is shown. It takes the first label found under that view
    // as the name, so a new label placed ahead of it would change what the tests read.
    QString shownVaultName() const {
        return m_page->findChild<QWidget *>(QStringLiteral("vaultView"))->findChild<QLabel *>()->text();
    }

    // GoogleTest builds a new fixture object for each test, so each one gets an empty folder of
    // its own, and vault names may repeat between tests.
    QTemporaryDir m_root;
    QtMessageHandler m_previousHandler = nullptr;
    std::shared_ptr<MemoryKeychainBackend> m_keychain;
    QMainWindow *m_window = nullptr;
    HomePage *m_page = nullptr;
    AppToastHost *m_toastHost = nullptr;
    ManualClock m_toastClock;

    // The text of the toast the window shows; empty without one.
    QString shownToast() const {
        // Reads what is on the screen, while lastToast() gives what the page's state recorded. A
        // card that exists but is hidden counts as no toast.
        ToastCard *card = m_toastHost ? m_toastHost->card() : nullptr;
        QWidget *text = card ? card->findChild<QWidget *>(QStringLiteral("toastText")) : nullptr;
        return text && card->isVisible() ? text->accessibleName() : QString();
    }
};

} // namespace

// Opening a vault at launch empties its trash of notes trashed more than 30 days ago (by
// their records, file, record and history) and removes history of notes it no longer has.
TEST_F(LaunchOpen, OpeningSweepsExpiredTrashAndOrphanHistory) {
    const QString vault = makeVault(QStringLiteral("sweep"));
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The LL keeps the arithmetic in 64 bits: 31 days are 2,678,400,000 ms, more than a 32-bit int
    // can hold.
    constexpr qint64 day = 24LL * 60 * 60 * 1000;
    {
        const QString password = kPassword;
        QCoro::waitFor(FileService::instance().init(vault, [password](QString) -> QCoro::Task<std::optional<QString>> {
            co_return password;
        }));
        EncryptedRepo &repo = FileService::instance().repo();
        // One day to each side of the 30-day limit: the note trashed 31 days ago has to go, the
        // one trashed 29 days ago has to stay. A time right on the limit would make the result
        // depend on how long the test runs.
        for (const auto &[id, trashedAt] : {std::pair{QStringLiteral("expired-note"), now - 31 * day},
                                            std::pair{QStringLiteral("recent-note"), now - 29 * day}}) {
            IndexRecord r = IndexRecord::make(id, QStringLiteral("note"), id, {}, false, false, false, now - 90 * day,
                                              trashedAt, std::nullopt);
            r.trashed = true;
            repo.index().insertIndexRecord(r);
            QDir().mkpath(vault + QStringLiteral("/.trash"));
            QFile f(vault + QStringLiteral("/.trash/") + id + QStringLiteral(".md.enc"));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // Not a real encrypted note; the checks below only ask whether the file is still
            // there.
            f.write("box");
        }
        // The index has to be on disk before the reset, because the launch reads the vault anew
        // and would otherwise find neither note in the trash.
        QCoro::waitFor(repo.index().saveIndex());
        FileService::instance().resetForTesting();
    }
    // Three kinds of history: of a note that is about to be swept, of one that stays in the trash,
    // and of an id the index has no record of.
    QDir().mkpath(vault + QStringLiteral("/history/expired-note"));
    QDir().mkpath(vault + QStringLiteral("/history/recent-note"));
    QDir().mkpath(vault + QStringLiteral("/history/never-known"));
    {
        QFile hints(vault + QStringLiteral("/style_hints.json"));
        ASSERT_TRUE(hints.open(QIODevice::WriteOnly));
        hints.write(R"({"recent-note":"#FFF3E0"})");
    }
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    // The launch may end before the sweep has finished, so its results are waited for. The checks
    // that something was kept come after these waits; made earlier, they would pass even if no
    // sweep had run.
    ASSERT_TRUE(zd::test::waitUntil(
        [&] { return !QFileInfo::exists(vault + QStringLiteral("/.trash/expired-note.md.enc")); }));
    ASSERT_TRUE(zd::test::waitUntil([&] { return !QFileInfo::exists(vault + QStringLiteral("/history/never-known")); }));
    EXPECT_FALSE(QFileInfo::exists(vault + QStringLiteral("/history/expired-note")));
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/.trash/recent-note.md.enc")));
    EXPECT_TRUE(QFileInfo::exists(vault + QStringLiteral("/history/recent-note")));
    QStringList trashed;
    // Asks the index and not the folder: the expired note's record has to be gone as well as its
    // file.
    for (const IndexRecord &r : QCoro::waitFor(FileService::instance().repo().listTrash()))
        trashed << r.id;
    EXPECT_EQ(trashed, QStringList{QStringLiteral("recent-note")});

    // The vault's style hints are read, and the password of this unlock is its session
    // password: handed out once.
    EXPECT_EQ(m_page->state().styleHints().value(QStringLiteral("recent-note")), QStringLiteral("#FFF3E0"));
    EXPECT_EQ(m_page->state().passwordPrompts().takeSessionPasswordFor(vault), kPassword);
    EXPECT_EQ(m_page->state().passwordPrompts().takeSessionPasswordFor(vault), std::nullopt);
}

TEST_F(LaunchOpen, AsksForThePasswordOfTheRememberedVaultAndOpensIt) {
    // A working keychain is needed here: with a failing one no password could be stored, and its
    // removal would prove nothing.
    m_keychain->failing = false;
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    // Left from an earlier unlock mode; mode "password" removes it once the vault is open.
    QCoro::waitFor(VaultKeychain::instance().savePassword(vault, kPassword));
    startPage();

    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(m_page->body(), HomePage::Body::Unlock);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("vaultName"))->text(), QStringLiteral("Research"));

    // Typed with a trailing space: the trimmed form is the one that opens.
    type(dialog, kPassword + QStringLiteral(" "));
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    EXPECT_EQ(shownVaultName(), QStringLiteral("Research"));
    ASSERT_TRUE(FileService::instance().hasRepo());
    EXPECT_TRUE(FileService::instance().repo().isUnlocked());
    EXPECT_EQ(m_page->state().vaultFolder(), vault);
    EXPECT_TRUE(m_page->state().lastToast().isEmpty());

    // The opening is recorded in the registry, with a bookmark of the folder.
    VaultRegistry registry;
    EXPECT_EQ(QCoro::waitFor(registry.lastUsedOrNull()), vault);
    EXPECT_EQ(QCoro::waitFor(registry.getBookmark(vault)), vault);
    // Mode "password": the password is kept nowhere but in the vault's own key files.
    ASSERT_TRUE(zd::test::waitUntil(
        [&] { return !QCoro::waitFor(VaultKeychain::instance().readPassword(vault)).has_value(); }));
    // Searches the whole folder around the settings file, so a copy of the password in some other
    // file next to it is found too.
    EXPECT_FALSE(anyFileContains(QFileInfo(SettingsService::defaultFilePath()).path(), kPassword.toUtf8()));
    EXPECT_FALSE(anyFileContains(vault, kPassword.toUtf8()));
}

TEST_F(LaunchOpen, WrongPasswordIsRefusedAndCancelLeavesTheVaultUntouched) {
    // A vault without its label and its notes folder: the launch makes neither before the
    // password opened the vault.
    const QString vault = makeVault(QStringLiteral("research"), QByteArray());
    ASSERT_TRUE(QDir(vault + QStringLiteral("/notes")).removeRecursively());
    remember({vault}, vault);
    // Taken after the notes folder is removed and before the page starts, so any difference at the
    // end comes from the launch.
    const auto before = folderBytes(vault);
    // Makes sure that creating the vault left no label behind. Otherwise the comparison at the end
    // could not show that the launch writes none.
    ASSERT_FALSE(before.count(QStringLiteral(".sync/vault.label")));
    startPage();

    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, QStringLiteral("not the password"));
    // The password is checked in the background, so the refusal is waited for. The launch goes on
    // meanwhile, and the screen stays up for another try until Cancel ends it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorText().has_value(); }, 20'000));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Incorrect password. Please try again."));
    EXPECT_TRUE(dialog->isVisible());

    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Password incorrect or canceled"));
    EXPECT_EQ(shownToast(), QStringLiteral("Password incorrect or canceled"));
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_FALSE(FileService::instance().hasRepo());
    EXPECT_FALSE(m_page->state().vaultFolder().has_value());
    EXPECT_EQ(folderBytes(vault), before);
}

TEST_F(LaunchOpen, MissingLastUsedFolderFallsBackToTheNewestExistingRecent) {
    const QString kept = makeVault(QStringLiteral("kept"), "Kept");
    const QString gone = m_root.filePath(QStringLiteral("gone"));
    QDir().mkpath(gone);
    // The folder exists while it is remembered and is removed afterwards, like one that vanished
    // between two starts. lastUsed fails, the first recent is the same missing folder, and so the
    // second one, `kept`, is opened.
    remember({gone, kept}, gone);
    ASSERT_TRUE(QDir(gone).removeRecursively());
    startPage();

    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("vaultName"))->text(), QStringLiteral("Kept"));
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->state().vaultFolder(), kept);
    EXPECT_EQ(shownVaultName(), QStringLiteral("Kept"));
}

TEST_F(LaunchOpen, NoExistingRememberedFolderEndsAtTheGateWithoutAsking) {
    const QString gone = m_root.filePath(QStringLiteral("gone"));
    remember({gone}, gone);
    int asks = 0;
    startPage();
    countUnlockScreens(asks);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    EXPECT_EQ(asks, 0);
    // The launch must not create the missing folder again while looking for it.
    EXPECT_FALSE(QFileInfo::exists(gone));
}

TEST_F(LaunchOpen, TrustDeviceStoresTheTypedPasswordAndOpensFromItNextTime) {
    m_keychain->failing = false;
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    AppSettings settings = AppSettings().withVaultUnlockMode(vault, QStringLiteral("trust_device"));
    startPage(settings);
    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    // The password is stored in the background and may arrive after the launch has ended.
    ASSERT_TRUE(zd::test::waitUntil([&] { return !m_keychain->items.empty(); }));
    EXPECT_EQ(QCoro::waitFor(VaultKeychain::instance().readPassword(vault)), kPassword);

    // Second launch: the keychain answers, no dialog is shown.
    delete m_window;
    // Set to null because TearDown deletes m_window again.
    m_window = nullptr;
    FileService::instance().resetForTesting();
    int asks = 0;
    // remember() is not called a second time: this start finds the vault through the registry as
    // the first one left it.
    startPage(settings);
    countUnlockScreens(asks);
    ASSERT_TRUE(waitForLaunchEnd());
    // No prompt alone would also fit a launch that ended at the gate. Together with the open vault
    // below, it shows that the stored password did the unlocking.
    EXPECT_EQ(asks, 0);
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
}

TEST_F(LaunchOpen, StaleKeychainPasswordIsDeletedAndToasted) {
    m_keychain->failing = false;
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    // Stored for this very vault (its fingerprint), but no longer its password.
    QCoro::waitFor(VaultKeychain::instance().savePasswordWithFingerprint(vault, VaultReinit::fingerprintOf(vault),
                                                                         QStringLiteral("stale")));
    // No prompt is awaited: the stored password is tried and refused, and that ends the launch. If
    // the page asked for a password instead, nobody would type one and the wait below would run
    // out.
    startPage(AppSettings().withVaultUnlockMode(vault, QStringLiteral("trust_device")));
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->state().lastToast(), QStringLiteral("Password incorrect or canceled"));
    EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
    ASSERT_TRUE(zd::test::waitUntil(
        [&] { return !QCoro::waitFor(VaultKeychain::instance().readPassword(vault)).has_value(); }));
}

TEST_F(LaunchOpen, WithoutAKeychainServiceTrustDeviceStillOpensAndWritesNoSecret) {
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    startPage(AppSettings().withVaultUnlockMode(vault, QStringLiteral("trust_device")));
    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    // That nothing gets stored cannot be waited for, so a late background write gets 50 ms to show
    // up before the checks.
    QTest::qWait(50);
    EXPECT_TRUE(m_keychain->items.empty());
    EXPECT_FALSE(anyFileContains(QFileInfo(SettingsService::defaultFilePath()).path(), kPassword.toUtf8()));
    EXPECT_FALSE(anyFileContains(vault, kPassword.toUtf8()));
}

TEST_F(LaunchOpen, OldGlobalUnlockModeMovesToTheOpenedVault) {
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    AppSettings old;
    // The global mode from before modes were kept for each vault. After the opening it is back to
    // "password", and "biometric" stands under this vault alone, both in the saved settings and in
    // the page's own copy.
    old.vaultUnlockMode = QStringLiteral("biometric");
    startPage(old);
    VaultUnlockCore *dialog = waitForDialog(); // no biometric check here: the password is asked
    ASSERT_NE(dialog, nullptr);
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    const AppSettings saved = QCoro::waitFor(SettingsService::instance().loadApp());
    EXPECT_EQ(saved.vaultUnlockMode, QStringLiteral("password"));
    EXPECT_EQ(saved.getUnlockModeForVault(vault), QStringLiteral("biometric"));
    EXPECT_EQ(m_page->state().settings().getUnlockModeForVault(vault), QStringLiteral("biometric"));
}

TEST_F(LaunchOpen, AVaultThatCannotBeReadIsShownToTheUserAndLogged) {
    struct Case {
        const char *what;
        // Runs on a closed vault that was sound until then. An ASSERT inside it leaves only the
        // lambda, so the loop goes on with the case even if the damage could not be done.
        std::function<void(const QString &vault)> damage;
    };
    QList<Case> cases = {
        {"damaged mk.json",
         [](const QString &vault) {
             QFile f(vault + QStringLiteral("/mk.json"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
             f.write("{\"kdf\": \"pbkdf2\", trunc");
         }},
        {"unreadable mk.json",
         [](const QString &vault) {
             // A folder in place of the file: the name exists, but it cannot be read as a file.
             ASSERT_TRUE(QFile::remove(vault + QStringLiteral("/mk.json")));
             ASSERT_TRUE(QDir().mkpath(vault + QStringLiteral("/mk.json")));
         }},
        {"folder whose notes cannot be made",
         [](const QString &vault) {
             // A plain file takes the name of the notes folder, so the folder cannot be created.
             // The key files are intact, so this case gets as far as the password and fails after
             // it.
             ASSERT_TRUE(QDir(vault + QStringLiteral("/notes")).removeRecursively());
             QFile f(vault + QStringLiteral("/notes"));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
         }},
    };
    if (::geteuid() != 0) // permissions do not hold back root
        cases.append({"unreadable folder", [](const QString &vault) {
                          ASSERT_TRUE(QFile::setPermissions(vault, QFileDevice::Permissions()));
                      }});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case a vault folder of its own, such as "damaged_mk.json" for "damaged
        // mk.json".
        const QString vault = makeVault(QString::fromLatin1(c.what).replace(QLatin1Char(' '), QLatin1Char('_')));
        c.damage(vault);
        remember({vault}, vault);
        int asks = 0;
        startPage();
        countUnlockScreens(asks);
        // Where the key files can be read, the password is asked and given.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !m_page->state().bootstrapping() || m_page->state().gates().startupUnlockRequest() != nullptr; }, 20'000));
        // The wait above ends in one of two ways. If the launch is already over, there is no
        // screen to type into and the failure is checked at once; if it still runs, a request is
        // up and gets the right password, so the failure that follows is not about the password.
        if (VaultUnlockCore *unlock = m_page->state().bootstrapping() ? waitForDialog() : nullptr)
            type(unlock, kPassword);
        ASSERT_TRUE(waitForLaunchEnd());
        const QString toast = shownToast();
        EXPECT_TRUE(toast.startsWith(QStringLiteral("The vault could not be opened: "))) << toast.toStdString();
        // Longer than the bare prefix, so a reason has to follow it.
        EXPECT_GT(toast.size(), QStringLiteral("The vault could not be opened: ").size());
        EXPECT_EQ(m_page->body(), HomePage::Body::VaultGate);
        EXPECT_FALSE(m_page->state().vaultFolder().has_value());
        EXPECT_FALSE(FileService::instance().hasRepo());
        // The same failure is in the diagnostics log, its paths masked.
        const QString why = toast.mid(QStringLiteral("The vault could not be opened: ").size());
        const QString log = DiagnosticLog::instance().entries().join(QLatin1Char('\n'));
        EXPECT_TRUE(log.contains(QStringLiteral("[VaultReinit] opening <path> failed: ") + DiagnosticLog::redact(why)))
            << log.toStdString();
        // Gives the owner access again after the "unreadable folder" case, so that the temporary
        // folder can be cleaned up; for the other cases it does no harm.
        QFile::setPermissions(vault, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        delete m_window;
        m_window = nullptr;
        FileService::instance().resetForTesting();
    }
}

TEST_F(LaunchOpen, PasswordDialogTellsAnUnreadableVaultFromARefusedPassword) {
    const QString vault = makeVault(QStringLiteral("research"));
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);

    // The index cannot be read while the password is checked: no verdict on the password.
    const QString index = vault + QStringLiteral("/index.json.enc");
    // The index is moved aside and a folder takes its name, so reading it fails in a different way
    // from a missing index, and the real one can be put back later.
    ASSERT_TRUE(QFile::rename(index, index + QStringLiteral(".away")));
    ASSERT_TRUE(QDir().mkpath(index));
    type(dialog, kPassword);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->errorText().has_value(); }, 20'000));
    const QString error = dialog->errorText().value_or(QString());
    EXPECT_TRUE(error.startsWith(QStringLiteral("The vault could not be read: "))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("Incorrect password")));
    // A failed read says nothing about the password, so it must not count as a wrong one and bring
    // the user closer to the waiting time.
    EXPECT_EQ(dialog->failCount(), 0);
    EXPECT_TRUE(dialog->isVisible());
    const QString log = DiagnosticLog::instance().entries().join(QLatin1Char('\n'));
    EXPECT_TRUE(log.contains(QStringLiteral("[VaultUnlock] checking the password failed: The vault could not be read: "))) << log.toStdString();

    // Readable again: a wrong password is refused as such, the right one opens the vault.
    ASSERT_TRUE(QDir(index).removeRecursively());
    ASSERT_TRUE(QFile::rename(index + QStringLiteral(".away"), index));
    type(dialog, QStringLiteral("not the password"));
    // Waits for the exact text, because the read error from the first attempt may still be showing
    // and any error at all would end the wait too early.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->errorText() == QStringLiteral("Incorrect password. Please try again."); }, 20'000));
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
}

TEST(UnlockPasswordMatch, TrimmedFirstThenAsTyped) {
    struct Case {
        QString typed;
        QString accepted; // the one password the check takes
        std::optional<QString> expected;
    };
    // In the first case " pw " is trimmed to "pw" and accepted. In the second "pw" is refused and
    // the typed form, spaces included, is accepted. Three spaces trim to nothing, yet open a vault
    // whose password is three spaces. An empty entry gives no match even though this check would
    // accept it.
    const QList<Case> cases = {
        {QStringLiteral(" pw "), QStringLiteral("pw"), QStringLiteral("pw")},
        {QStringLiteral(" pw "), QStringLiteral(" pw "), QStringLiteral(" pw ")},
        {QStringLiteral("pw"), QStringLiteral("other"), std::nullopt},
        {QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("   ")},
        {QString(), QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        const QString accepted = c.accepted;
        const auto got = QCoro::waitFor(matchVaultUnlockPassword(
            c.typed, [accepted](QString p) -> QCoro::Task<bool> { co_return p == accepted; }));
        EXPECT_EQ(got, c.expected) << c.typed.toStdString();
    }
}

TEST_F(LaunchOpen, WrongPasswordsAtStartUpAreCountedAndOutliveThePage) {
    const QString vault = makeVault(QStringLiteral("counted"));
    remember({vault}, vault);
    startPage();
    VaultUnlockCore *dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    for (int i = 1; i <= 5; ++i) {
        type(dialog, QStringLiteral("wrong %1").arg(i));
        // Waits for the count and for the end of the check, so the next password is not typed
        // while the previous one is still being checked.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->failCount() == i && !dialog->validating(); }, 20'000)) << i;
        // From the third refusal the message points at the input method and Caps Lock.
        EXPECT_EQ(dialog->errorText(), i < 3 ? QStringLiteral("Incorrect password. Please try again.")
                                             : QStringLiteral("Incorrect password. Check input method and Caps Lock."))
            << i;
    }
    // The fifth refusal blocks new attempts for 5 s, counted down on the Unlock button.
    EXPECT_EQ(dialog->cooldownSeconds(), 5);
    EXPECT_EQ(dialog->unlockLabel(), QStringLiteral("Please wait 5 seconds"));
    EXPECT_TRUE(dialog->locked());
    // Each verdict went to the stored throttle, which a new process reads back.
    EXPECT_EQ(UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault).failures, 5);

    // The app quits at the prompt and starts again: the prompt starts from the stored count.
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")), Qt::LeftButton);
    ASSERT_TRUE(waitForLaunchEnd());
    delete m_window;
    m_window = nullptr;
    FileService::instance().resetForTesting();
    startPage();
    dialog = waitForDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->failCount(), 5);
    EXPECT_TRUE(dialog->showHint() || dialog->findChild<QWidget *>(QStringLiteral("hintRow")));

    // The right password clears the count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->cooldownSeconds() == 0; }, 10'000));
    type(dialog, kPassword);
    ASSERT_TRUE(waitForLaunchEnd());
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    // Compared with a default ThrottleState, so the whole stored state has to be cleared, not just
    // the number of failures.
    EXPECT_EQ(UnlockThrottle(UnlockThrottle::defaultFilePath()).stateNow(vault), ThrottleState{});
}
