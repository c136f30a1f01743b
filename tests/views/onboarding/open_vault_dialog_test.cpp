/*
 * Drives the dialog for choosing a vault to open with key and mouse events in a live window, and
 * checks its status text, toasts, buttons and answer. The fixture builds two small vaults and a
 * plain folder in a temporary directory, starts the dialog as a coroutine and lets it put its
 * answer into a shared box that the test polls. The folder picker is a stub whose answer a test
 * sets before clicking Browse. The RecentVaultsRead tests need no window and check how the recent
 * list is read from a settings file, whole or broken.
 */
#include "views/onboarding/open_vault_dialog.h"

#include "core/overlay/app_toast.h"
#include "core/settings/settings_service.h"
#include "onboarding_test_support.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/movable_dialog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zd;

namespace {

struct OpenVaultFixture : ::testing::Test {
    QTemporaryDir tmp;
    // Canonical, so that expected paths still match as strings when the temporary directory lies
    // behind a link.
    QString base = QDir(tmp.path()).canonicalPath();
    QString vaultA, vaultB, plain;
    std::unique_ptr<QWidget> window;
    // Owned also by the waiting coroutine, which may answer after the test has ended.
    std::shared_ptr<std::optional<std::optional<QString>>> resultBox = std::make_shared<std::optional<std::optional<QString>>>();
    // An empty outer optional means no answer yet; a set outer one with an empty inner one means
    // closed without a choice; both set give the chosen path. show() replaces the box, so a
    // reference kept from before it goes stale.
    std::optional<std::optional<QString>> &result() { return *resultBox; }
    std::optional<std::optional<QString>> pickerAnswer;
    QStringList pickerStarts;
    QStringList ran;

    void SetUp() override {
        vaultA = makeVault(QStringLiteral("A"), "Alpha notes");
        vaultB = makeVault(QStringLiteral("B"), "Beta");
        plain = base + QStringLiteral("/plain");
        QDir().mkpath(plain);
        // The toast is one instance for the whole process, so a message left by an earlier test
        // would otherwise be read by toast().
        AppToast::instance().dismiss();
    }
    void TearDown() override {
        AppToast::instance().dismiss();
        window.reset();
    }
    // The .sync folder with its label file makes the folder a vault, and notes/sub gives a path
    // below its root. The file is flushed when f goes out of scope, before the caller gets the
    // path.
    QString makeVault(const QString &name, const QByteArray &label) {
        const QString path = base + QLatin1Char('/') + name;
        QDir().mkpath(path + QStringLiteral("/notes/sub"));
        QDir().mkpath(path + QStringLiteral("/.sync"));
        QFile f(path + QStringLiteral("/.sync/vault.label"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(label);
        return path;
    }
    OpenVaultDialogConfig config(std::optional<QString> current = std::nullopt, QStringList recents = {}) {
        OpenVaultDialogConfig c;
        c.currentVaultPath = std::move(current);
        c.initialPath = base;
        c.recentVaults = std::move(recents);
        // Reads pickerAnswer at the moment of the click, so a test can change it between two
        // clicks; left unset, it counts as a cancelled picker.
        c.folderPicker = [this](QWidget *, QString start) -> QCoro::Task<std::optional<QString>> {
            pickerStarts << start;
            co_return pickerAnswer.value_or(std::nullopt);
        };
        return c;
    }
    // Gives each dialog a fresh window and a fresh box, so a late answer from an earlier dialog
    // cannot pass for the new one's. A failed ASSERT in here leaves this helper but not the
    // calling test.
    void show(OpenVaultDialogConfig c, int width = 900) {
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        resultBox = std::make_shared<std::optional<std::optional<QString>>>();
        // The lambda captures nothing and takes what it needs as parameters: those live in the
        // coroutine frame, while captures would vanish with the temporary closure at the end of
        // this statement, with the dialog still waiting.
        [](QWidget *w, OpenVaultDialogConfig c, auto out) -> QCoro::Task<void> {
            *out = co_await showOpenVaultDialog(w, std::move(c));
        }(window.get(), std::move(c), resultBox);
        ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    }
    OpenVaultDialogContent *dialog() const { return window->findChild<OpenVaultDialogContent *>(); }
    template <typename T = QWidget> T *find(const char *name) {
        auto *w = window->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Goes through key events instead of setText, so the field reacts as it does to a user,
    // textEdited signal included. For an empty text keyClicks sends nothing and the Backspace does
    // all the work.
    void setPath(const QString &text) {
        QLineEdit *field = dialog()->pathField();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    QString toast() const {
        const auto &m = AppToast::instance().message();
        return m ? m->text : QString();
    }
};

} // namespace

// The status line follows the typed text; a path inside a vault names it; the open vault,
// spelt with blanks, a trailing slash or through a link, is "already open" and Open is off.
TEST_F(OpenVaultFixture, StatusLineFollowsTheTypedPath) {
    QFile::link(vaultA, base + QStringLiteral("/linkToA"));
    show(config(vaultA));
    // The default folder in the field is not a vault.
    EXPECT_EQ(dialog()->statusText(), QStringLiteral("This directory is not a vault"));
    // Errors leave Open enabled; it is off just for the two spellings of the open vault. The empty
    // row asks for a path without being an error, and the last row shows that a tilde does not
    // lead to the vault B made here.
    const struct {
        QString typed;
        QString status;
        OpenVaultStatusKind kind;
        bool openEnabled;
    } cases[] = {
        {QString(), QStringLiteral("Enter path or click \"Browse\" to select, or choose from recent vaults below"),
         OpenVaultStatusKind::info, true},
        {vaultB, QStringLiteral("Directory exists, will open as vault"), OpenVaultStatusKind::success, true},
        {plain, QStringLiteral("This directory is not a vault"), OpenVaultStatusKind::error, true},
        {base + QStringLiteral("/missing"), QStringLiteral("This directory is not a vault"), OpenVaultStatusKind::error,
         true},
        {vaultB + QStringLiteral("/notes/sub"),
         QStringLiteral("This is not a vault root. You may want to open \"Beta\""), OpenVaultStatusKind::error, true},
        {QStringLiteral("  ") + vaultA + QStringLiteral("/ "), QStringLiteral("This vault is already open"),
         OpenVaultStatusKind::info, false},
        {base + QStringLiteral("/linkToA"), QStringLiteral("This vault is already open"), OpenVaultStatusKind::info,
         false},
        {QStringLiteral("~/B"), QStringLiteral("This directory is not a vault"), OpenVaultStatusKind::error, true},
    };
    // All cases run in one dialog, so each must also replace the status left by the one before.
    for (const auto &c : cases) {
        setPath(c.typed);
        EXPECT_EQ(dialog()->statusText(), c.status) << c.typed.toStdString();
        EXPECT_EQ(dialog()->statusKind(), c.kind) << c.typed.toStdString();
        EXPECT_EQ(find<QPushButton>("openVaultOpen")->isEnabled(), c.openEnabled) << c.typed.toStdString();
    }
    EXPECT_FALSE(result().has_value());
}

// "Open" refuses a folder inside another vault with the message as a toast and stays;
// a vault root is returned trimmed; an empty field does nothing.
TEST_F(OpenVaultFixture, OpenRefusesAFolderInsideAVaultAndReturnsARoot) {
    show(config());
    setPath(vaultB + QStringLiteral("/notes"));
    QTest::mouseClick(find<QPushButton>("openVaultOpen"), Qt::LeftButton);
    EXPECT_EQ(toast(), QStringLiteral("This is not a vault root. You may want to open \"Beta\""));
    // Lets the event loop run, since an answer would arrive through the coroutine; without the
    // wait the check below could pass too early.
    QTest::qWait(30);
    EXPECT_FALSE(result().has_value());
    setPath(QString());
    QTest::mouseClick(find<QPushButton>("openVaultOpen"), Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_FALSE(result().has_value());
    // Enter does not confirm.
    setPath(QStringLiteral(" ") + vaultB + QStringLiteral("  "));
    // The field holds a valid vault root at this point, so a missing answer is due to the key and
    // not to the path.
    QTest::keyClick(dialog()->pathField(), Qt::Key_Return);
    QTest::qWait(30);
    EXPECT_FALSE(result().has_value());
    QTest::mouseClick(find<QPushButton>("openVaultOpen"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_EQ(*result(), vaultB);
}

// The open vault's row is dimmed, marked and inert; another row fills the field on a click
// and is returned as listed on a double click.
TEST_F(OpenVaultFixture, RecentRowsSelectOpenAndTheCurrentOneIsInert) {
    // The trailing slash tells a path returned as listed from a tidied one.
    const QString listedB = vaultB + QStringLiteral("/");
    show(config(vaultA, {vaultA, listedB}));
    const auto rows = window->findChildren<QWidget *>(QStringLiteral("openVaultRecentRow"));
    ASSERT_EQ(rows.size(), 2);
    QStringList labels;
    for (auto *l : window->findChildren<QLabel *>(QStringLiteral("openVaultRecentLabel")))
        labels << l->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Alpha notes"), QStringLiteral("Beta")}));
    EXPECT_NE(rows[0]->findChild<QLabel *>(QStringLiteral("openVaultCurrentMarker")), nullptr);
    EXPECT_NE(rows[0]->graphicsEffect(), nullptr);
    EXPECT_EQ(rows[1]->findChild<QLabel *>(QStringLiteral("openVaultCurrentMarker")), nullptr);
    const QString before = dialog()->pathField()->text();
    QTest::mouseClick(rows[0], Qt::LeftButton);
    QTest::mouseDClick(rows[0], Qt::LeftButton);
    QTest::qWait(30);
    EXPECT_EQ(dialog()->pathField()->text(), before);
    EXPECT_FALSE(result().has_value());
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(dialog()->pathField()->text(), listedB);
    EXPECT_EQ(dialog()->statusText(), QStringLiteral("Directory exists, will open as vault"));
    QTest::mouseDClick(rows[1], Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_EQ(*result(), listedB);
}

// One dialog goes through four picker answers in turn: cancelled, the open vault, a folder below a
// root, and another vault's root. The last must come at the end, as it closes the dialog.
TEST_F(OpenVaultFixture, BrowseReturnsAVaultRootAndOnlyFillsTheFieldOtherwise) {
    show(config(vaultA));
    // Cancelled: nothing changes; the picker starts at the field's folder.
    QTest::mouseClick(find<QPushButton>("openVaultBrowse"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return pickerStarts.size() == 1; }));
    EXPECT_EQ(pickerStarts[0], base);
    EXPECT_EQ(dialog()->pathField()->text(), base);
    // The open vault: put in the field, Open disabled.
    pickerAnswer = vaultA;
    QTest::mouseClick(find<QPushButton>("openVaultBrowse"), Qt::LeftButton);
    // The answer comes back through a coroutine, so the field is waited for; it held the base
    // folder until now, so the new text proves the change.
    ASSERT_TRUE(test::waitUntil([&] { return dialog()->pathField()->text() == vaultA; }));
    EXPECT_FALSE(find<QPushButton>("openVaultOpen")->isEnabled());
    EXPECT_EQ(dialog()->statusText(), QStringLiteral("This vault is already open"));
    // A folder that is no vault root: put in the field with the reason.
    pickerAnswer = vaultB + QStringLiteral("/notes");
    QTest::mouseClick(find<QPushButton>("openVaultBrowse"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return dialog()->pathField()->text() == vaultB + QStringLiteral("/notes"); }));
    EXPECT_EQ(dialog()->statusText(), QStringLiteral("This is not a vault root. You may want to open \"Beta\""));
    EXPECT_FALSE(result().has_value());
    // Another vault root: returned at once.
    pickerAnswer = vaultB;
    QTest::mouseClick(find<QPushButton>("openVaultBrowse"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_EQ(*result(), vaultB);
}

// 599 wide: the plain dialog with the long hub label; 600: the frosted one with the short
// label. Side actions close the dialog with nothing and then run; Escape gives nothing.
TEST_F(OpenVaultFixture, LayoutFollowsTheWidthAndSideActionsRunAfterClosing) {
    OpenVaultDialogConfig c = config();
    c.onSyncFromCloud = [this] {
        // Looks at the route while the action runs: the entry would read "cloud while open" if the
        // action came before the closing.
        auto *route = window->findChild<DialogRoute *>();
        ran << (route && !route->closed() ? QStringLiteral("cloud while open") : QStringLiteral("cloud"));
    };
    c.onOpenFromHub = [this] { ran << QStringLiteral("hub"); };
    show(c, 599);
    EXPECT_EQ(find<QPushButton>("openVaultHub")->text(), QStringLiteral("Open a vault from a local sync hub…"));
    EXPECT_EQ(window->findChild<FrostedPanel *>(), nullptr);
    QTest::mouseClick(find<QPushButton>("openVaultSyncCloud"), Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_FALSE(result()->has_value());
    // Waited for separately, because the answer and the action need not arrive in the same turn of
    // the event loop.
    ASSERT_TRUE(test::waitUntil([&] { return !ran.isEmpty(); }));
    EXPECT_EQ(ran, QStringList{QStringLiteral("cloud")});

    show(c, 600);
    EXPECT_EQ(find<QPushButton>("openVaultHub")->text(), QStringLiteral("From local sync hub…"));
    EXPECT_NE(window->findChild<FrostedPanel *>(), nullptr);
    QTest::keyClick(dialog()->pathField(), Qt::Key_Escape);
    ASSERT_TRUE(test::waitUntil([&] { return result().has_value(); }));
    EXPECT_FALSE(result()->has_value());
    // The list still holds the entry from the first dialog, so a size of 1 means that Escape ran
    // no action.
    EXPECT_EQ(ran.size(), 1);
}

// An unreadable recent-vault registry: a clear message in a toast, an empty list, and the
// dialog still opens; nothing is written to the settings file.
TEST(RecentVaultsRead, UnreadableRegistryGivesAMessageAndAnEmptyList) {
    QTemporaryDir tmp;
    const QString file = tmp.filePath(QStringLiteral("app_settings.json"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Breaks off inside a string, so the text is not valid JSON.
    f.write("{\"vault_registry\": {\"recents\": [\"");
    f.close();
    SettingsService settings(file);
    const RecentVaultsRead read = test::wait(readRecentVaults(&settings));
    EXPECT_TRUE(read.paths.isEmpty());
    ASSERT_TRUE(read.problem.has_value());
    EXPECT_TRUE(read.problem->contains(QStringLiteral("recent vaults could not be read")));
}

// Reads the registry once directly to learn the message, then expects pickVaultToOpen to show the
// same one in its toast. The window is set up by hand because show() takes a ready list and skips
// the reading.
TEST_F(OpenVaultFixture, UnreadableRegistryIsSaidAndShownEmpty) {
    const QString file = base + QStringLiteral("/app_settings.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"vault_registry\": {\"recents\": [\"");
    f.close();
    SettingsService settings(file);
    const RecentVaultsRead read = test::wait(readRecentVaults(&settings));
    ASSERT_TRUE(read.problem.has_value());

    window = std::make_unique<QWidget>();
    window->resize(900, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    [](QWidget *w, SettingsService *s, auto out) -> QCoro::Task<void> {
        *out = co_await pickVaultToOpen(w, std::nullopt, QStringLiteral("/"), {}, {}, s);
    }(window.get(), &settings, resultBox);
    ASSERT_TRUE(test::waitUntil([&] { return dialog() != nullptr; }));
    EXPECT_EQ(toast(), *read.problem);
    EXPECT_EQ(window->findChild<QWidget *>(QStringLiteral("openVaultRecentBox")), nullptr);
    EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("openVaultSyncCloud")), nullptr);
    // Compares the bytes, so a broken file that got replaced by defaults or rewritten in another
    // form would fail.
    QFile again(file);
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), QByteArray("{\"vault_registry\": {\"recents\": [\""));
}

// B is listed before A, so the result shows that the file's order is kept and not sorted by name.
TEST(RecentVaultsRead, ReadableRegistryListsItsVaults) {
    QTemporaryDir tmp;
    const QString base = QDir(tmp.path()).canonicalPath();
    const QString vaultA = base + QStringLiteral("/A"), vaultB = base + QStringLiteral("/B");
    QDir().mkpath(vaultA);
    QDir().mkpath(vaultB);
    const QString file = base + QStringLiteral("/app_settings.json");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("{\"vault_registry\": {\"recents\": [\"%1\", \"%2\"]}}").arg(vaultB, vaultA).toUtf8());
    f.close();
    SettingsService settings(file);
    const RecentVaultsRead read = test::wait(readRecentVaults(&settings));
    EXPECT_FALSE(read.problem.has_value());
    EXPECT_EQ(read.paths, (QStringList{vaultB, vaultA}));
}
