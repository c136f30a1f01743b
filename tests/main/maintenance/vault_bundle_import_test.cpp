// "Import all vaults" in the Vault Center of the real home page, driven by clicks: a bundle of
// real vaults arrives in the default vaults root (a taken name under a new folder), joins the
// recent vaults, and "Open now" switches to the first one with its own password; a bundle the
// import refuses ends in one toast and leaves the vaults root and the recent vaults alone.
#include "main/home/home_page_maintenance.h"
#include "main/vault/vault_folders.h"
#include "services/vault/vault_crypto.h"
#include "services/vault_bundle/bundle_fixture.h"
#include "services/vault_registry/vault_registry.h"
#include "support/qcoro_wait.h"
#include "support/two_vault_window.h"
#include "l10n/localization_scope.h"
#include "views/maintenance/maintenance_center.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Answers the page's file picker without a native dialog. The fixture and this host hold the same
// two objects through shared pointers, so a test can set the answer and read what was asked
// although the page owns the host.
struct BundlePickerHost : PageHomePageHost {
    std::shared_ptr<std::optional<QString>> next;
    std::shared_ptr<QStringList> asked;
    QCoro::Task<std::optional<QString>> pickOpenFile(QWidget *, QString, QString, QStringList extensions) override {
        *asked = extensions;
        // An empty optional is the answer of a cancelled picker.
        co_return *next;
    }
};

class VaultBundleImportTest : public test::TwoVaultWindowTest {
protected:
    // Takes the listing of the vaults root before a test puts anything there; madeFolders()
    // subtracts it later, so content that was already in the root neither fails a test nor gets
    // removed.
    void SetUp() override {
        test::TwoVaultWindowTest::SetUp();
        m_vaultsRoot = test::wait(defaultVaultsRoot());
        m_before = QDir(m_vaultsRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The base tears down first, and the folders are removed after it. madeFolders() returns its
    // own list, so removing folders inside the loop does not disturb the iteration.
    void TearDown() override {
        test::TwoVaultWindowTest::TearDown();
        for (const QString &made : madeFolders())
            QDir(QDir(m_vaultsRoot).filePath(made)).removeRecursively();
    }
    // What appeared in the vaults root during the test.
    QStringList madeFolders() const {
        // Hidden entries count too, so a dot folder left behind by an import would show up as
        // made.
        QStringList now = QDir(m_vaultsRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
        // Compares by name only: a folder that was there before and changed inside is not listed.
        for (const QString &old : m_before)
            now.removeAll(old);
        return now;
    }
    // Returns with vault A unlocked and on screen. The asserts end only this helper, which is why
    // the tests wrap the call in ASSERT_NO_FATAL_FAILURE; without it a test would go on with a
    // half-opened window.
    void openWindow() {
        auto host = std::make_unique<BundlePickerHost>();
        host->next = m_pick;
        host->asked = m_asked;
        m_window = new QMainWindow;
        m_page = new HomePage(AppSettings(), std::move(host));
        m_window->setCentralWidget(m_page);
        m_window->resize(1000, 760);
        m_window->show();
        m_page->start();
        ASSERT_TRUE(test::unlockAtStartup(m_page, test::kPasswordA));
        // Unlocking is not the end of the start: the page may still be bootstrapping, and the body
        // is checked only after that.
        ASSERT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping(); }, 20s));
        ASSERT_EQ(m_page->body(), HomePage::Body::Vault);
    }
    MaintenanceCenterPanel *center() const { return m_page->state().maintenance().maintenanceCenter(); }
    template <typename T = QWidget> T *inWindow(const char *name) const {
        return m_window ? m_window->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // Null counts as not shown, so the same check serves before a dialog is created and after it
    // is destroyed.
    static bool shown(QWidget *w) { return w && w->isVisible(); }
    void clickImportAllVaults() {
        m_page->state().maintenance().runOpenMaintenanceCenter(QStringLiteral("data"));
        ASSERT_TRUE(waitUntil([&] { return center() && center()->isVisible(); })) << "the centre did not open";
        QWidget *tile = nullptr;
        // The lookup assigns `tile` inside the condition, so the widget that ended the wait is the
        // one clicked.
        ASSERT_TRUE(waitUntil([&] { return (tile = center()->findChild<QWidget *>(QStringLiteral("dataImportAllVaults"))); }))
            << "the Vault Center offers no Import all vaults";
        QTest::mouseClick(tile, Qt::LeftButton, Qt::NoModifier, tile->rect().center());
    }
    // Canonical paths make the entries comparable with the paths the tests build, even when the
    // root is reached through a symbolic link. A folder that no longer exists becomes an empty
    // string.
    QStringList recents() {
        QStringList out;
        for (const QString &folder : test::wait(VaultRegistry().listRecent()))
            out << QDir(folder).canonicalPath();
        return out;
    }

    QString m_vaultsRoot;
    QStringList m_before;
    // Starts as an empty optional, which is a cancelled pick; the tests fill it before they click
    // the tile.
    std::shared_ptr<std::optional<QString>> m_pick = std::make_shared<std::optional<QString>>();
    std::shared_ptr<QStringList> m_asked = std::make_shared<QStringList>();
};

TEST_F(VaultBundleImportTest, BundleArrivesJoinsTheRecentsAndOpenNowSwitchesToItsFirstVault) {
    // The bundle carries bravo twice: as "bravo", whose name is taken in the vaults root, and
    // as "Travel".
    ASSERT_TRUE(QDir().mkpath(QDir(m_vaultsRoot).filePath(QStringLiteral("bravo"))));
    const QString bundle = m_root.filePath(QStringLiteral("from the old app.zip"));
    // Both entries hold the files of vault B, so either imported vault opens with password B.
    test::writeVaultBundleOf(bundle, {test::folderAsVaultFiles(m_vaultB, QStringLiteral("bravo")),
                                      test::folderAsVaultFiles(m_vaultB, QStringLiteral("Travel"))});
    *m_pick = bundle;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickImportAllVaults());

    // A refused import never shows this result, so the failure message carries the last toast,
    // which tells the reason.
    ASSERT_TRUE(waitUntil([&] { return shown(inWindow("importVaultsResult")); }, 60s))
        << "no result; last toast: " << m_page->state().lastToast().toStdString();
    EXPECT_EQ(*m_asked, QStringList{QStringLiteral("zip")});
    const QString text = inWindow<QLabel>("importVaultsResultText")->text();
    EXPECT_TRUE(text.startsWith(S::current().bundles_imported_count(2))) << text.toStdString();
    // Only "bravo" had to change its name; "Travel" was free and is not mentioned.
    EXPECT_TRUE(text.endsWith(S::current().bundles_saved_under_new_names(QStringLiteral("bravo (2)")))) << text.toStdString();
    QStringList made = madeFolders();
    // Plain string order puts capitals first, so "Travel" comes before "bravo", whatever order the
    // directory listing used.
    made.sort();
    EXPECT_EQ(made, (QStringList{QStringLiteral("Travel"), QStringLiteral("bravo"), QStringLiteral("bravo (2)")}))
        << "besides the folder made for the test, only the two vaults arrived";
    EXPECT_TRUE(QDir(QDir(m_vaultsRoot).filePath(QStringLiteral("bravo"))).isEmpty()) << "the folder that was there changed";
    // canonicalPath() gives an empty string for a folder that does not exist, so both paths are
    // taken only after the import has finished.
    const QString first = QDir(QDir(m_vaultsRoot).filePath(QStringLiteral("bravo (2)"))).canonicalPath();
    const QString second = QDir(QDir(m_vaultsRoot).filePath(QStringLiteral("Travel"))).canonicalPath();
    // Polled, so the test does not depend on the registry being written before the result is
    // shown.
    EXPECT_TRUE(waitUntil([&] { return recents().contains(first) && recents().contains(second); }))
        << recents().join(u',').toStdString();
    // The page's list of other vaults is read again.
    const auto others = [&] {
        QStringList out;
        for (const QString &folder : m_page->state().otherVaults())
            out << QDir(folder).canonicalPath();
        return out;
    };
    EXPECT_TRUE(waitUntil([&] { return others().contains(first) && others().contains(second); }))
        << others().join(u',').toStdString();
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA)) << "the import left the open vault";

    QTest::mouseClick(inWindow<QPushButton>("importVaultsResultOpen"), Qt::LeftButton);
    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::visiblePasswordDialog()) != nullptr; }, 20s))
        << "the switch asked no password";
    // Vault A was unlocked with password A at the start; the switch has to ask again and take the
    // password of the imported vault.
    QTest::keyClicks(dialog->findChild<QLineEdit *>(QStringLiteral("passwordField")), test::kPasswordB);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    // The first vault is the first in the bundle, "bravo (2)", and not the first by name, which
    // would be "Travel".
    ASSERT_TRUE(waitUntil([&] { return FileService::instance().vaultDir() == std::optional<QString>(first); }, 30s))
        << "open: " << FileService::instance().vaultDir().value_or(QStringLiteral("none")).toStdString()
        << "; last toast: " << m_page->state().lastToast().toStdString();
}

TEST_F(VaultBundleImportTest, OkLeavesTheOpenVaultOpen) {
    const QString bundle = m_root.filePath(QStringLiteral("one.zip"));
    test::writeVaultBundleOf(bundle, {test::folderAsVaultFiles(m_vaultB, QStringLiteral("Solo"))});
    *m_pick = bundle;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    ASSERT_NO_FATAL_FAILURE(clickImportAllVaults());
    ASSERT_TRUE(waitUntil([&] { return shown(inWindow("importVaultsResult")); }, 60s))
        << "no result; last toast: " << m_page->state().lastToast().toStdString();
    QTest::mouseClick(inWindow<QPushButton>("importVaultsResultOk"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shown(inWindow("importVaultsResult")); }));
    // That nothing happens cannot be polled for, so a wrongly started switch gets 200 ms to show
    // its password dialog.
    QTest::qWait(200);
    EXPECT_EQ(test::visiblePasswordDialog(), nullptr) << "OK started a switch";
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));
    EXPECT_EQ(madeFolders(), QStringList{QStringLiteral("Solo")});
}

// One row of the refusal table. `make` and `toast` are functions because the table is built before
// a test runs: the path of vault B exists only after SetUp, and the text is looked up in the
// current language when it is compared.
struct RefusedBundle {
    const char *label;
    std::function<void(const QString &path, const QString &vaultB)> make;
    std::function<QString()> toast;
};

class VaultBundleRefusedTest : public VaultBundleImportTest, public ::testing::WithParamInterface<RefusedBundle> {};

TEST_P(VaultBundleRefusedTest, OneToastAndNothingArrives) {
    const RefusedBundle c = GetParam();
    const QString bundle = m_root.filePath(QStringLiteral("refused.zip"));
    c.make(bundle, m_vaultB);
    *m_pick = bundle;
    ASSERT_NO_FATAL_FAILURE(openWindow());
    // Taken after the window is open, so that anything opening vault A does to the recent vaults
    // is not blamed on the import.
    const QStringList recentsBefore = recents();
    ASSERT_NO_FATAL_FAILURE(clickImportAllVaults());
    // Waits for the exact text, so another error fails here, with the toast that came instead in
    // the message.
    ASSERT_TRUE(waitUntil([&] { return m_page->state().lastToast() == c.toast(); }, 60s))
        << c.label << ": " << m_page->state().lastToast().toStdString();
    EXPECT_FALSE(shown(inWindow("importVaultsProgress"))) << c.label;
    EXPECT_FALSE(shown(inWindow("importVaultsResult"))) << c.label;
    // Covers hidden entries as well, so a refused import may not leave a partly unpacked folder
    // behind.
    EXPECT_EQ(madeFolders(), QStringList()) << c.label;
    EXPECT_EQ(recents(), recentsBefore) << c.label;
}

// The last argument names each case by its label; the test framework needs these names to be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, VaultBundleRefusedTest,
    ::testing::Values(
        RefusedBundle{"newer",
                      [](const QString &path, const QString &vault) {
                          test::writeVaultBundleOf(path, {test::folderAsVaultFiles(vault, QStringLiteral("Newer"))},
                                                   [](nlohmann::ordered_json &m) { m["version"] = 2; });
                      },
                      [] { return S::current().bundles_made_by_newer_version(); }},
        RefusedBundle{"notes",
                      [](const QString &path, const QString &) {
                          // A ZIP with a note inside but no vault: being an archive is not enough
                          // to be accepted.
                          test::writeFixtureZip(path, {{QStringLiteral("notes/a.md"), "# A"}});
                      },
                      [] { return S::current().bundles_not_a_vault_export(); }},
        RefusedBundle{"tampered",
                      [](const QString &path, const QString &vault) {
                          test::writeVaultBundleOf(path, {test::folderAsVaultFiles(vault, QStringLiteral("Tampered"))},
                                                   [](nlohmann::ordered_json &m) {
                                                       // 64 zeros have the length of a SHA-256 digest in
                                                       // hex, so the field still looks right and only fails
                                                       // to match the vault's content.
                                                       m["vaults"][0]["sha256"] = std::string(64, '0');
                                                   });
                      },
                      [] { return S::current().bundles_not_a_vault_export(); }}),
    [](const ::testing::TestParamInfo<RefusedBundle> &info) { return std::string(info.param.label); });

} // namespace
