// The vault switcher sheet on the real home page over two real vaults: it lists the open
// vault and the other recent ones that still exist, opens another vault with its password,
// renames, forgets a vault (its folder stays), shows a folder in the file browser, and tells
// when a listed folder is gone.
#include "core/commands/command_binding_context.h"
#include "main/home/home_global_commands.h"
#include "main/home/home_page_maintenance.h"
#include "views/maintenance/maintenance_center.h"
#include "views/onboarding/open_vault_dialog.h"
#include "main/library/library_sidebar.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_switch.h"
#include "main/vault/vault_switcher_sheet.h"
#include "services/vault_registry/vault_registry.h"
#include "support/two_vault_window.h"
#include "theme/theme.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_bottom_sheet.h"
#include "ui/common/frosted_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QUrl>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace vswtest {

using test::kPasswordA;
using test::kPasswordB;
using test::visibleWidget;

// Records the folders handed to the system file browser instead of opening one.
class FolderOpenRecorder : public QObject {
    Q_OBJECT
public:
    // Qt stores the handler for the whole process and finds the slot by the string "open", so
    // renaming the slot would still compile but no URL would arrive here. The destructor gives the
    // scheme back, which keeps later tests from reaching a recorder that no longer exists.
    FolderOpenRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FolderOpenRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // URLs stay in the order they were requested and are not cleared between requests, so a test
    // that triggers two can check both the count and the last one.
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened << url; }
};

// Helpers that return a value report failure as null or false, because the ASSERT macros only work
// in void functions. Each test has to assert on the result before it uses it.
class VaultSwitcherSheetTest : public test::TwoVaultWindowTest {
protected:
    // Hides the base method of the same name and adds the toast recording. The connection is made
    // after the base call, so only toasts shown once the window is up are collected, and a fatal
    // failure in the base returns before state() is touched.
    void openWindowOnA() {
        ASSERT_NO_FATAL_FAILURE(TwoVaultWindowTest::openWindowOnA());
        QObject::connect(&state(), &HomePageState::toastShown, [this](const QString &m) { m_toasts << m; });
    }

    // Opens the sheet from the activity bar's vault button, as the user does.
    VaultSwitcherSheet *openSheet() {
        // Returns null when the button is missing or hidden, or when no sheet appears within 10
        // seconds. Otherwise the sheet has finished sliding in and can be clicked at once.
        auto *button = m_page->findChild<QToolButton *>(QStringLiteral("activity_switch_vault"));
        if (!button || !button->isVisible())
            return nullptr;
        QTest::mouseClick(button, Qt::LeftButton);
        VaultSwitcherSheet *sheet = nullptr;
        // The predicate assigns as it polls, so `sheet` holds the widget that ended the wait, or
        // stays null after a timeout.
        waitUntil([&] { return (sheet = visibleWidget<VaultSwitcherSheet>()) != nullptr; }, 10s);
        if (sheet)
            settle(sheet);
        return sheet;
    }
    // Waits until the sheet's slide-in has ended, so clicks land where the widgets are.
    static void settle(VaultSwitcherSheet *sheet) {
        // A sheet without a surrounding frame has no animation to wait for; then only the pending
        // events are processed.
        FrostedBottomSheet *frame = FrostedBottomSheet::of(sheet);
        if (frame)
            waitUntil([&] { return frame->slideIn()->state() == QAbstractAnimation::Stopped; }, 5s);
        QApplication::processEvents();
    }
    // A plain static function without arguments, so it can be passed directly to waitUntil as the
    // condition.
    static bool sheetGone() { return visibleWidget<VaultSwitcherSheet>() == nullptr; }

    // findChildren walks the children in the order they were added, so the result can be compared
    // with the expected order of the list, not just with its contents.
    static QList<QFrame *> rows(VaultSwitcherSheet *sheet) {
        QList<QFrame *> out;
        for (auto *frame : sheet->findChildren<QFrame *>(QStringLiteral("vswRow")))
            out << frame;
        return out;
    }
    static QStringList rowPaths(VaultSwitcherSheet *sheet) {
        QStringList out;
        for (QFrame *row : rows(sheet))
            out << row->property("vaultPath").toString();
        return out;
    }
    // Compares the path as an exact string, so the caller must pass the spelling the sheet was
    // given. Returns null when no row matches.
    static QFrame *rowFor(VaultSwitcherSheet *sheet, const QString &path) {
        for (QFrame *row : rows(sheet))
            if (row->property("vaultPath").toString() == path)
                return row;
        return nullptr;
    }
    // Opens the row's "More" menu and picks the entry with `value`.
    static bool pickFromRowMenu(QWidget *row, const QString &buttonName, const QString &value) {
        // The button name is a parameter because the current vault's card uses "vswCurrentMenu"
        // while the other rows use "vswRowMenu"; the entries are then found the same way for both.
        auto *menu = row->findChild<QToolButton *>(buttonName);
        if (!menu)
            return false;
        QTest::mouseClick(menu, Qt::LeftButton);
        QWidget *entry = nullptr;
        waitUntil(
            [&] {
                // The menu is searched from its own panel's window and not from the row. Until the
                // panel is open the predicate returns false and the wait goes on.
                QWidget *panel = openFrostedMenuPanel();
                if (!panel)
                    return false;
                // The entry's object name is the prefix plus the value, so "rename" looks for
                // "vsw_menu_rename". Hidden matches are skipped because a click has to land on a
                // shown entry.
                for (QWidget *w : panel->window()->findChildren<QWidget *>(QStringLiteral("vsw_menu_") + value))
                    if (w->isVisible())
                        entry = w;
                return entry != nullptr;
            },
            5s);
        if (!entry)
            return false;
        // True means only that the click was sent. What the entry does may finish later, so
        // callers wait for its effect themselves.
        QTest::mouseClick(entry, Qt::LeftButton);
        return true;
    }
    QStringList recents() { return ::zd::test::wait(VaultRegistry().listRecent()); }
    // Writes a fresh registry object holding just these two keys, with the paths in the given
    // order, most recent first. `lastUsed` is vault A whatever the list contains. The call waits
    // for the save, so a sheet opened afterwards reads the new list.
    void setRecents(const QStringList &paths) {
        Json registry = Json::object();
        registry["recents"] = toJsonArray(paths);
        registry["lastUsed"] = toStd(m_vaultA);
        ::zd::test::wait(SettingsService::instance().saveVaultRegistry(registry));
    }

    // Collects messages over the whole test and is not cleared, so a test can look for a toast
    // that has already been shown.
    QStringList m_toasts;
};

TEST_F(VaultSwitcherSheetTest, ListsTheOpenVaultAndTheOtherVaultsThatStillExist) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QString gone = m_root.filePath(QStringLiteral("gone"));
    // The folder exists while the list is saved and is deleted before the sheet opens. Its absence
    // from the rows therefore has to come from a check made when the vaults are listed.
    QDir().mkpath(gone);
    setRecents({m_vaultA, gone, m_vaultB});
    ASSERT_TRUE(QDir(gone).removeRecursively());

    auto *button = m_page->findChild<QToolButton *>(QStringLiteral("activity_switch_vault"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Switch Vault \u00B7 ") + VaultLabels::readVaultLabelSync(m_vaultA));
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto *card = sheet->findChild<QFrame *>(QStringLiteral("vswCurrentCard"));
    ASSERT_TRUE(card) << "a vault is open";
    EXPECT_EQ(card->property("vaultPath").toString(), m_vaultA);
    auto *monogram = card->findChild<VaultMonogram *>();
    ASSERT_TRUE(monogram);
    EXPECT_TRUE(monogram->active());
    const QString label = VaultLabels::readVaultLabelSync(m_vaultA);
    // Taking one UTF-16 unit is enough for a label that starts with a simple letter. Labels that
    // start with a longer character are covered by the VaultMonogramLetter test.
    EXPECT_EQ(monogram->letter(), label.trimmed().left(1).toUpper());
    // The full label is read from the accessible name and the full path from the tooltip, so these
    // checks do not depend on the text the labels draw.
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("vswCurrentLabel"))->accessibleName(), label);
    EXPECT_EQ(sheet->findChild<QLabel *>(QStringLiteral("vswCurrentPath"))->toolTip(), m_vaultA);
    EXPECT_EQ(rowPaths(sheet), QStringList{m_vaultB}) << "the deleted folder and the open vault are not rows";
    EXPECT_FALSE(rowFor(sheet, m_vaultB)->findChild<VaultMonogram *>()->active());

    QTest::mouseClick(sheet->findChild<QToolButton *>(QStringLiteral("vswClose")), Qt::LeftButton);
    EXPECT_TRUE(waitUntil(sheetGone, 5s));
}

TEST_F(VaultSwitcherSheetTest, TappingARowOpensThatVaultAfterAWrongAndARightPassword) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    // Starts from the calendar so that the final check means something: if the page were already
    // on the library, it would pass even if the switch never changed the activity.
    state().rebuildWith([&] { m_page->sidebar()->setActiveActivity(ActivityItem::calendar); });
    ASSERT_EQ(m_page->sidebar()->activeActivity(), ActivityItem::calendar);
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QFrame *row = rowFor(sheet, m_vaultB);
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(sheetGone, 5s));

    MasterPasswordDialog *dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = test::visiblePasswordDialog()) != nullptr; }, 20s));
    auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    QTest::keyClicks(field, QStringLiteral("not the password"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !dialog->errorText().isEmpty(); }, 20s)) << "a wrong password is refused";
    // A refused password must leave the session on vault A; the switch may only take effect once
    // the new vault has been unlocked.
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));

    // The same dialog stays open after the refusal, still holding the wrong text. Without the
    // clear, the right password would be typed after it and refused as well.
    field->clear();
    QTest::keyClicks(field, kPasswordB);
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return FileService::instance().vaultDir() == std::optional<QString>(m_vaultB); }, 30s));
    // The file service and the page state are two separate holders of the open vault. The page is
    // given its own wait because it may follow later than the service.
    EXPECT_TRUE(waitUntil([&] { return state().vaultFolder() == std::optional<QString>(m_vaultB); }, 10s));
    EXPECT_EQ(m_page->sidebar()->activeActivity(), ActivityItem::library) << "the library shows the opened vault";
}

TEST_F(VaultSwitcherSheetTest, AnotherSpellingOfTheOpenVaultIsNotListed) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QString link = m_root.filePath(QStringLiteral("alpha-link"));
    ASSERT_TRUE(QFile::link(m_vaultA, link));
    // The link comes first and differs from vault A as a string, so comparing plain path text
    // would leave it as a row. Only a comparison of the folders the paths lead to drops both
    // spellings.
    setRecents({link, m_vaultA, m_vaultB});
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    // Joining turns the list into one string, so a failure prints all the paths. With the expected
    // single row there is no separator and the result equals vault B's path.
    EXPECT_EQ(rowPaths(sheet).join(u'|'), m_vaultB) << "the registry lists the link as the open vault";
}

TEST_F(VaultSwitcherSheetTest, RenameFromARowStoresTheNewLabel) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    const QString labelA = VaultLabels::readVaultLabelSync(m_vaultA);
    const QString labelB = VaultLabels::readVaultLabelSync(m_vaultB);
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(pickFromRowMenu(rowFor(sheet, m_vaultB), QStringLiteral("vswRowMenu"), QStringLiteral("rename")));
    ASSERT_TRUE(waitUntil(sheetGone, 5s));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The rename field is recognised by its content, the current label of vault B, which
            // also proves that the dialog was filled for the right vault.
            for (QLineEdit *e : m_window->findChildren<QLineEdit *>())
                if (e->isVisible() && e->text() == labelB)
                    field = e;
            return field != nullptr;
        },
        5s))
        << "the rename dialog opens with the current label";
    // Selecting everything makes the first typed character replace the old label instead of adding
    // to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Work notes"));
    QTest::keyClick(field, Qt::Key_Return);
    // The label is stored after Return has been handled, so it is polled from the vault itself
    // rather than read once.
    ASSERT_TRUE(waitUntil([&] { return VaultLabels::readVaultLabelSync(m_vaultB) == QStringLiteral("Work notes"); },
                          10s));
    EXPECT_EQ(VaultLabels::readVaultLabelSync(m_vaultA), labelA) << "only that vault is renamed";

    // The first sheet closed when the menu entry was picked. A new one is opened to show that the
    // stored label is read again, and the monogram with it.
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto *label = rowFor(sheet, m_vaultB)->findChild<QLabel *>(QStringLiteral("vswRowLabel"));
    EXPECT_EQ(label->accessibleName(), QStringLiteral("Work notes"));
    EXPECT_EQ(rowFor(sheet, m_vaultB)->findChild<VaultMonogram *>()->letter(), QStringLiteral("W"));
}

TEST_F(VaultSwitcherSheetTest, RemoveFromListReopensTheSheetWithoutItAndKeepsTheFolder) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    VaultSwitcherSheet *first = openSheet();
    ASSERT_TRUE(first);
    // The guard becomes null if the first sheet is deleted. A raw pointer could by chance equal
    // the address of the new sheet, and the comparison below would then wrongly take the new sheet
    // for the old one.
    QPointer<VaultSwitcherSheet> firstGuard(first);
    ASSERT_TRUE(pickFromRowMenu(rowFor(first, m_vaultB), QStringLiteral("vswRowMenu"), QStringLiteral("remove")));
    VaultSwitcherSheet *again = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            again = visibleWidget<VaultSwitcherSheet>();
            return again && again != firstGuard.data();
        },
        10s))
        << "the sheet opens again";
    EXPECT_TRUE(rowPaths(again).isEmpty());
    EXPECT_FALSE(recents().contains(m_vaultB));
    // Checking a file inside the vault shows that the contents survived too, not just an empty
    // directory.
    EXPECT_TRUE(QFileInfo(QDir(m_vaultB).filePath(QStringLiteral("mk.json"))).isFile()) << "the folder stays";
}

TEST_F(VaultSwitcherSheetTest, AFolderDeletedAfterListingGivesTheMissingFolderMessage) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    QFrame *row = rowFor(sheet, m_vaultB);
    ASSERT_TRUE(row);
    // The row was built while the folder still existed, so the click goes through a stale entry
    // and the folder has to be checked again at that moment.
    ASSERT_TRUE(QDir(m_vaultB).removeRecursively());
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return m_toasts.contains(QStringLiteral("Vault directory does not exist")); }, 10s));
    // The missing folder is reported before any password is asked for, and vault A stays open.
    EXPECT_EQ(test::visiblePasswordDialog(), nullptr);
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));
    EXPECT_TRUE(::zd::test::wait(VaultRegistry().read()).recents.contains(m_vaultB)) << "the entry stays in the list";
}

TEST_F(VaultSwitcherSheetTest, OpenFolderHandsTheFolderToTheFileBrowser) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    // The recorder has to exist before the menu entry is clicked, and it lives to the end of the
    // test so that both requests reach it.
    FolderOpenRecorder recorder;
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(pickFromRowMenu(rowFor(sheet, m_vaultB), QStringLiteral("vswRowMenu"), QStringLiteral("open_dir")));
    ASSERT_TRUE(waitUntil([&] { return !recorder.opened.isEmpty(); }, 5s));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(m_vaultB)});

    sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto *card = sheet->findChild<QFrame *>(QStringLiteral("vswCurrentCard"));
    ASSERT_TRUE(pickFromRowMenu(card, QStringLiteral("vswCurrentMenu"), QStringLiteral("open_dir")));
    // The first request is still in the list, so the second one brings the count to 2: vault B
    // from its row, then vault A from the card.
    ASSERT_TRUE(waitUntil([&] { return recorder.opened.size() == 2; }, 5s));
    EXPECT_EQ(recorder.opened.last(), QUrl::fromLocalFile(m_vaultA));
}

TEST_F(VaultSwitcherSheetTest, TheSwitchVaultCommandOpensTheSheet) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    // Calls the command's method directly on the page, so the test covers what the command does
    // and not the key or menu that starts it.
    HomeGlobalCommands commands(*m_page);
    commands.switchVault();
    EXPECT_TRUE(waitUntil([] { return visibleWidget<VaultSwitcherSheet>() != nullptr; }, 10s));
}

TEST_F(VaultSwitcherSheetTest, TheVaultCentreSwitchButtonOpensTheSheet) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    state().maintenance().runOpenMaintenanceCenter();
    ASSERT_TRUE(waitUntil([&] { return state().maintenance().maintenanceCenter() != nullptr; }, 10s));
    // The centre is laid out before it takes a click, and a late section's answer rebuilds
    // it: the shown button is looked up again just before the click.
    const auto shownButton = [this] {
        QPushButton *found = nullptr;
        for (QPushButton *b :
             state().maintenance().maintenanceCenter()->findChildren<QPushButton *>(QStringLiteral("mcSwitchVault")))
            if (b->isVisible() && b->height() > 0)
                found = b;
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return shownButton() != nullptr; }, 10s));
    // Lets the event loop run a little longer, so a rebuild that is already on its way happens
    // before the final lookup and not between lookup and click.
    QTest::qWait(50);
    QTest::mouseClick(shownButton(), Qt::LeftButton);
    VaultSwitcherSheet *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = visibleWidget<VaultSwitcherSheet>()) != nullptr; }, 10s));
    EXPECT_EQ(rowPaths(sheet), QStringList{m_vaultB});
    EXPECT_EQ(visibleWidget<OpenVaultDialogContent>(), nullptr) << "not the open-vault dialog";
}

TEST_F(VaultSwitcherSheetTest, TheFooterOpensAnotherFolderOrCreatesAVault) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    int folderAsks = 0;
    int createForms = 0;
    // The reference gives access to the hooks the page itself uses, so replacing them here changes
    // what the footer buttons call.
    VaultSwitchHooks &hooks = state().vaultSwitch().vaultSwitchHooks();
    // An empty answer stands for a user who cancels. The counter records that the question was
    // asked, and no folder is chosen, so the open vault must not change.
    hooks.chooseFolder = [&folderAsks](std::optional<QString>, QString, QStringList) -> QCoro::Task<std::optional<QString>> {
        ++folderAsks;
        co_return std::nullopt;
    };
    hooks.createVaultForm = [&createForms](QString, std::function<QCoro::Task<std::optional<QString>>(CreateVaultRequest)>)
        -> QCoro::Task<std::optional<CreateVaultRequest>> {
        ++createForms;
        co_return std::nullopt;
    };
    // The expected counts add up over the rounds because the counters are never reset. After
    // "vswOpenOther" they are 1 and 0; after "vswCreate" they are 1 and 1, which also shows that
    // creating a vault did not ask for a folder first.
    const struct {
        const char *button;
        int folders, forms;
    } cases[] = {{"vswOpenOther", 1, 0}, {"vswCreate", 1, 1}};
    for (const auto &c : cases) {
        VaultSwitcherSheet *sheet = openSheet();
        ASSERT_TRUE(sheet) << c.button;
        QTest::mouseClick(sheet->findChild<QPushButton *>(QLatin1String(c.button)), Qt::LeftButton);
        ASSERT_TRUE(waitUntil(sheetGone, 5s)) << c.button;
        EXPECT_TRUE(waitUntil([&] { return folderAsks == c.folders && createForms == c.forms; }, 10s)) << c.button;
        // Each round waits until the cancelled switch has fully ended, so the next one does not
        // start while the state still reports a switch in progress.
        ASSERT_TRUE(waitUntil([&] { return !state().vaultSwitching(); }, 10s));
    }
    EXPECT_EQ(FileService::instance().vaultDir(), std::optional<QString>(m_vaultA));
}

TEST_F(VaultSwitcherSheetTest, OnANarrowWindowTheFooterButtonsStackAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(openWindowOnA());
    VaultSwitcherSheet *sheet = openSheet();
    ASSERT_TRUE(sheet);
    auto *openOther = sheet->findChild<QPushButton *>(QStringLiteral("vswOpenOther"));
    auto *create = sheet->findChild<QPushButton *>(QStringLiteral("vswCreate"));
    EXPECT_EQ(openOther->y(), create->y()) << "one line on a wide window";
    EXPECT_LT(openOther->x(), create->x());
    EXPECT_LE(sheet->width(), VaultSwitcherSheet::kMaxWidth);
    // The wide sheet is closed before the resize, so the second half checks a sheet that is opened
    // in the narrow window.
    QTest::mouseClick(sheet->findChild<QToolButton *>(QStringLiteral("vswClose")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(sheetGone, 5s));

    m_window->resize(200, 700);
    // The resize may take effect later, and the layout depends on the real width, so the test goes
    // on only once the window is no wider than 200.
    ASSERT_TRUE(waitUntil([&] { return m_window->width() <= 200; }, 5s));
    sheet = openSheet();
    ASSERT_TRUE(sheet);
    // The new sheet has its own buttons; the pointers from the first sheet must not be used again.
    openOther = sheet->findChild<QPushButton *>(QStringLiteral("vswOpenOther"));
    create = sheet->findChild<QPushButton *>(QStringLiteral("vswCreate"));
    ASSERT_TRUE(waitUntil([&] { return openOther->y() < create->y(); }, 5s))
        << "stacked; sheet " << sheet->width() << " window " << m_window->width() << " buttons "
        << openOther->sizeHint().width() << "+" << create->sizeHint().width();
    // Equal right edges show that the stacked buttons line up at the end even when their widths
    // differ.
    EXPECT_EQ(openOther->geometry().right(), create->geometry().right()) << "aligned to the end";
}

TEST_F(VaultSwitcherSheetTest, WithNoVaultOpenEveryExistingRecentVaultIsARowAndThereIsNoCard) {
    // No window is opened here and this folder is never created, so the listing function and the
    // sheet are tested without the home page.
    const QString gone = m_root.filePath(QStringLiteral("gone"));
    setRecents({m_vaultB, gone, m_vaultA});
    // The open vault comes from the argument alone. The registry names vault A as last used, yet A
    // is listed as an ordinary row because nothing was passed as current.
    const VaultSwitcherListing listing = ::zd::test::wait(gatherVaultSwitcherListing(std::nullopt));
    EXPECT_FALSE(listing.currentPath.has_value());
    EXPECT_EQ(listing.otherPaths, (QStringList{m_vaultB, m_vaultA})) << "most recent first, the missing one dropped";
    QWidget host;
    // The sheet is declared after its parent and so destroyed first, which removes it from the
    // host's children. In the reverse order the host would try to delete an object on the stack.
    VaultSwitcherSheet sheet(listing, Theme::getLightTheme(QColor(0xFF5B7553)).colorScheme, &host);
    EXPECT_EQ(sheet.findChild<QFrame *>(QStringLiteral("vswCurrentCard")), nullptr);
    EXPECT_EQ(sheet.rowCount(), 2);
    EXPECT_EQ(rowPaths(&sheet), (QStringList{m_vaultB, m_vaultA}));
}

// A whole character can be longer than one QChar: a four-byte UTF-8 sequence becomes two UTF-16
// units, and a letter followed by a combining mark must keep the mark when upper-cased. Leading
// spaces are skipped, so "  bravo " gives "B", and a blank or null label gives "?".
TEST(VaultMonogramLetter, TakesTheFirstWholeCharacterUpperCased) {
    const struct {
        QString label;
        QString letter;
    } cases[] = {
        {QStringLiteral("alpha"), QStringLiteral("A")},
        {QStringLiteral("  bravo "), QStringLiteral("B")},
        {QString::fromUtf8("\xF0\x9F\x98\x80 notes"), QString::fromUtf8("\xF0\x9F\x98\x80")},
        {QString::fromUtf8("e\xCC\x81t\xC3\xA9"), QString::fromUtf8("E\xCC\x81")},
        {QStringLiteral("   "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VaultMonogram::letterFor(c.label), c.letter) << c.label.toStdString();
}

} // namespace vswtest

#include "vault_switcher_sheet_test.moc"
