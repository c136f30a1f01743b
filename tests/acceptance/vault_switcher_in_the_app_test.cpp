// The vault switcher in the real application on a real display (Xvfb), opened from the
// activity bar with the mouse. It lists the other recent vaults; a vault whose folder is
// deleted while the sheet shows answers "Vault directory does not exist" and opens nothing,
// and is no longer listed the next time. Another vault opens with its own password after a
// wrong one was refused; renamed from the sheet it shows its new name there; the first vault
// removed from the list is gone from the sheet and from the recent list while its folder stays
// on disk.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/vault/vault_labels.h"
#include "main/vault/vault_switcher_sheet.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "views/dialogs/master_password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStandardPaths>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace vault_switcher_acceptance {

// The test creates the second vault with this password and the phase types it, so both sides have
// to use the same constant.
const QString kSecondPassword = QStringLiteral("second vault larch river");
const QString kWrongPassword = QStringLiteral("not the larch password");
const QString kNewLabel = QStringLiteral("Larch Archive");

// ---------------------------------------------------------------- inside the application

VaultSwitcherSheet *vswOpenSheet(AppSession &s) {
    // Gives null when the button or the sheet does not show within its 10 seconds. The sheet has
    // to be closed before a call, or the lookup below could find the earlier one.
    auto *button = s.waitForShown<QWidget>(QStringLiteral("activity_switch_vault"), 10s);
    if (!button || !s.click(button, QStringLiteral("the activity bar's vault button")))
        return nullptr;
    auto *sheet = s.waitForShown<VaultSwitcherSheet>(QStringLiteral("vaultSwitcherSheet"), 10s);
    if (sheet)
        AppSession::pause(400); // the sheet's entrance
    return sheet;
}

// Paths of the rows, joined by '|'. The open vault has a card instead of a row and so is missing
// here: with `first` open the test expects "second|gone". No rows give an empty string.
QString vswListed(VaultSwitcherSheet *sheet) {
    QStringList out;
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("vswRow")))
        out << row->property("vaultPath").toString();
    return out.join(QLatin1Char('|'));
}

// Compares the paths as plain strings, so `path` must be spelled as in the settings file the test
// wrote. Null when there is no such row.
QWidget *vswRowOf(VaultSwitcherSheet *sheet, const QString &path) {
    for (QWidget *row : sheet->findChildren<QWidget *>(QStringLiteral("vswRow")))
        if (row->property("vaultPath").toString() == path)
            return row;
    return nullptr;
}

// Searches by name and class on each call and keeps no pointer, so it can be polled while the
// sheet is being destroyed.
bool vswSheetGone() { return !findShown(QStringLiteral("vaultSwitcherSheet"), VaultSwitcherSheet::staticMetaObject.className()); }

// The entry `value` of the frosted menu a "More" button opened.
bool vswChooseMenuEntry(AppSession &s, const QString &value) {
    QWidget *entry = nullptr;
    // Panel and entry are looked up again on each poll: the menu may open late, and `entry` falls
    // back to null while no panel is open, so it cannot keep pointing into an earlier one.
    test::waitUntil(
        [&] {
            QWidget *panel = openFrostedMenuPanel();
            entry = panel ? panel->findChild<QWidget *>(QStringLiteral("vsw_menu_") + value) : nullptr;
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the menu offers no ") + value);
    AppSession::pause(300);
    return s.click(entry, value);
}

// Replaces what the field holds and submits it with Return. True means only that the keys were
// sent; whether the password was accepted is for the caller to find out, from the dialog's fail
// count or from the open folder.
bool vswTypePassword(AppSession &s, MasterPasswordDialog *core, const QString &password) {
    auto *field = core->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    if (!field || !s.click(field, QStringLiteral("the password field")))
        return false;
    // A refused password may still stand in the field; without clearing it the next one would be
    // added to its end.
    field->selectAll();
    s.key(Qt::Key_Backspace);
    s.typeText(password);
    s.key(Qt::Key_Return);
    return true;
}

QString vswOpenFolder(AppSession &s) {
    const std::optional<QString> &open = s.page()->state().vaultFolder();
    return open ? *open : QStringLiteral("<none>");
}

// Runs inside the application and judges little itself: it reports values under keys, which the
// test compares after the run. The steps build on each other. Deleting `gone` leaves `second` as
// the single row, opening `second` turns `first` into a row, and only then can `first` be removed
// from the list. An early return leaves the remaining keys unreported.
void vswPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    const QString first = phaseArg(args, QStringLiteral("first"));
    const QString second = phaseArg(args, QStringLiteral("second"));
    const QString gone = phaseArg(args, QStringLiteral("gone"));
    HomePageState &state = s.page()->state();

    // 1. Listed while its folder exists; deleted meanwhile, its row opens nothing.
    VaultSwitcherSheet *sheet = vswOpenSheet(s);
    if (!sheet)
        return;
    s.screenshotScreen(QStringLiteral("01-switcher"));
    AppSession::report(QStringLiteral("LISTED_FIRST"), vswListed(sheet));
    AppSession::report(QStringLiteral("CURRENT_LABEL"),
                       sheet->findChild<QLabel *>(QStringLiteral("vswCurrentLabel"))
                           ? sheet->findChild<QLabel *>(QStringLiteral("vswCurrentLabel"))->accessibleName()
                           : QString());
    // Deleted only after the sheet has built its rows, so the row is still there to click and the
    // missing folder has to be noticed at the click.
    if (!QDir(gone).removeRecursively())
        return void(s.fail(QStringLiteral("the listed folder could not be deleted")));
    if (!s.click(vswRowOf(sheet, gone), QStringLiteral("the deleted vault's row")))
        return;
    // The result of the wait is not needed: without a toast GONE_TOAST is reported empty and the
    // test's comparison fails.
    test::waitUntil([&] { return !state.lastToast().isEmpty(); }, 5s);
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("02-directory-missing"));
    AppSession::report(QStringLiteral("GONE_TOAST"), state.lastToast());
    AppSession::report(QStringLiteral("AFTER_GONE_OPEN"), vswOpenFolder(s));
    // The next vswOpenSheet looks the sheet up by name, so the old one has to be gone or it could
    // be returned again.
    test::waitUntil(vswSheetGone, 5s);

    // 2. The second vault: a wrong password is refused, its own opens it.
    sheet = vswOpenSheet(s);
    if (!sheet)
        return;
    AppSession::report(QStringLiteral("LISTED_SECOND"), vswListed(sheet));
    if (!s.click(vswRowOf(sheet, second), QStringLiteral("the second vault's row")))
        return;
    auto *core = s.waitForShown<MasterPasswordDialog>(QStringLiteral("masterPasswordDialog"), 20s);
    if (!core)
        return void(s.fail(QStringLiteral("no password was asked for the second vault")));
    // The waits below run the event loop, in which the dialog can be destroyed. The guard then
    // turns null, where `core` would dangle.
    QPointer<MasterPasswordDialog> guard(core);
    auto *subtitle = core->findChild<QLabel *>(QStringLiteral("subtitle"));
    AppSession::report(QStringLiteral("ASKED_FOR"), subtitle ? subtitle->text() : core->subtitle());
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("03-password-asked"));
    // Taken before typing, so that the wait looks for a rise and does not depend on the count the
    // dialog starts with.
    const qint64 fails = core->failCount();
    if (!vswTypePassword(s, core, kWrongPassword))
        return;
    // A higher count alone is not enough: the dialog must also be idle again before its error text
    // is read and the next password is typed.
    if (!test::waitUntil([&] { return guard && guard->failCount() > fails && !guard->busy(); }, 30s))
        return void(s.fail(QStringLiteral("the wrong password was not refused")));
    AppSession::report(QStringLiteral("WRONG_ERROR"), guard->errorText());
    // The message is in the visible part of the dialog, not scrolled below it.
    const auto errorInView = [&] {
        auto *box = guard ? guard->findChild<QWidget *>(QStringLiteral("errorBox")) : nullptr;
        auto *scroll = guard ? guard->findChild<QScrollArea *>() : nullptr;
        if (!box || !scroll || !box->isVisible())
            return false;
        // Pending layout requests are carried out first, otherwise the box could be measured at
        // the place it had before the message appeared.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // The whole box must lie within the viewport. In a viewport 400 pixels high, a box 40 high
        // at y = 380 would reach 419 and count as not in view.
        return scroll->viewport()->rect().contains(QRect(box->mapTo(scroll->viewport(), QPoint(0, 0)), box->size()));
    };
    // Gives the dialog time to lay out and scroll. The report below measures again, so a timeout
    // here ends as "no" and not as a failure of the phase.
    test::waitUntil(errorInView, 3s);
    AppSession::report(QStringLiteral("WRONG_ERROR_IN_VIEW"), errorInView() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("AFTER_WRONG_OPEN"), vswOpenFolder(s));
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("04-wrong-password"));
    // A refused password starts a cooldown during which the field is blocked; keys typed before it
    // reaches 0 would not count as a second try.
    if (!test::waitUntil([&] { return guard && guard->cooldownSeconds() == 0; }, 40s))
        return void(s.fail(QStringLiteral("the password field stayed blocked")));
    if (!vswTypePassword(s, guard, kSecondPassword))
        return;
    // The folder can already be the new one while the vault is still starting up, so the wait asks
    // for both before the sheet is used again.
    test::waitUntil([&] { return state.vaultFolder() == second && !state.bootstrapping(); }, 30s);
    AppSession::pause(1'000);
    s.screenshot(QStringLiteral("05-second-vault-open"));
    AppSession::report(QStringLiteral("AFTER_RIGHT_OPEN"), vswOpenFolder(s));

    // 3. Renamed from the open vault's card.
    sheet = vswOpenSheet(s);
    if (!sheet)
        return;
    // The roles have changed: `second` is now the open vault on the card, `gone` has no folder any
    // more, and `first` is the one row left.
    AppSession::report(QStringLiteral("LISTED_THIRD"), vswListed(sheet));
    if (!s.click(sheet->findChild<QWidget *>(QStringLiteral("vswCurrentMenu")), QStringLiteral("More Actions")) ||
        !vswChooseMenuEntry(s, QStringLiteral("rename")))
        return;
    auto *field = s.waitForShown<QLineEdit>(QStringLiteral("renameVaultField"), 10s);
    if (!field || !s.click(field, QStringLiteral("the vault name field")))
        return;
    // The old name is removed first, so that the typed one replaces it and is not appended.
    field->selectAll();
    s.key(Qt::Key_Backspace);
    s.typeText(kNewLabel);
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("06-rename"));
    if (!s.click(s.waitForShown<QWidget>(QStringLiteral("renameVaultOk"), 5s), QStringLiteral("OK")))
        return;
    // Reads the label by the vault's folder and not from the sheet. It polls because the click on
    // OK returns before the label has to be written.
    test::waitUntil([&] { return VaultLabels::readVaultLabelSync(second) == kNewLabel; }, 10s);
    AppSession::report(QStringLiteral("STORED_LABEL"), VaultLabels::readVaultLabelSync(second));
    AppSession::pause(500);
    // Opened again so that SHOWN_LABEL comes from a sheet filled after the rename; STORED_LABEL
    // above covers the stored side.
    sheet = vswOpenSheet(s);
    if (!sheet)
        return;
    auto *current = sheet->findChild<QLabel *>(QStringLiteral("vswCurrentLabel"));
    AppSession::report(QStringLiteral("SHOWN_LABEL"), current ? current->accessibleName() : QString());
    s.screenshotScreen(QStringLiteral("07-renamed"));

    // 4. The first vault forgotten: the sheet opens again without it.
    QWidget *row = vswRowOf(sheet, first);
    // Checked here, unlike in the earlier steps, because the menu button is searched inside the
    // row and a null row would be dereferenced.
    if (!row)
        return void(s.fail(QStringLiteral("the first vault is not listed")));
    if (!s.click(row->findChild<QWidget *>(QStringLiteral("vswRowMenu")), QStringLiteral("More")) ||
        !vswChooseMenuEntry(s, QStringLiteral("remove")))
        return;
    // The sheet closes and shows again once the recent list was written.
    AppSession::pause(800);
    // Without the pause before it, this lookup could return the sheet that is just about to close,
    // still with the old rows.
    sheet = s.waitForShown<VaultSwitcherSheet>(QStringLiteral("vaultSwitcherSheet"), 10s);
    if (!sheet)
        return;
    AppSession::pause(400);
    s.screenshotScreen(QStringLiteral("08-removed"));
    AppSession::report(QStringLiteral("LISTED_AFTER_REMOVE"), vswListed(sheet));
    AppSession::report(QStringLiteral("FIRST_FOLDER"), QFileInfo(first).isDir() ? QStringLiteral("kept") : QStringLiteral("gone"));
    if (!s.click(sheet->findChild<QWidget *>(QStringLiteral("vswClose")), QStringLiteral("Close")))
        return;
    test::waitUntil(vswSheetGone, 5s);
    closeMainWindow(s, window);
}

// Registered while the program's globals are initialised, so the name is known before the tests
// start. It must match the name given to runApplicationPhase.
const bool kVaultSwitcherPhase = registerPhase(QStringLiteral("vault-switcher"), vswPhase);

// ---------------------------------------------------------------- the test's side

QString vswSettingsPath() {
    // The test writes its starting settings here and reads the recent list back from here after
    // the run.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
}

// The recent vaults of the settings file, most recent first.
QStringList vswRecents() {
    QFile f(vswSettingsPath());
    // The marker keeps a missing file from looking like an empty list: the check that `first` is
    // absent would pass either way, but the failure message of the check for `second` then shows
    // the cause.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no settings file>")};
    // With exceptions switched off, broken JSON gives a discarded value, which is no object, so
    // the result is an empty list.
    const Json settings = Json::parse(f.readAll().toStdString(), nullptr, false);
    QStringList out;
    if (settings.is_object() && settings.contains("vault_registry") && settings["vault_registry"].contains("recents"))
        for (const Json &path : settings["vault_registry"]["recents"])
            if (path.is_string())
                out << QString::fromStdString(path.get<std::string>());
    return out;
}

TEST(VaultSwitcherInTheApp, SwitchWithItsPasswordRenameRemoveFromListAndAMissingFolder) {
    ASSERT_TRUE(kVaultSwitcherPhase);
    const QString shots = freshScreenshotFolder();
    const QString first = freshVaultFolder(QStringLiteral("VaultSwitcher"), QStringLiteral("Alder"));
    const QString second = freshVaultFolder(QStringLiteral("VaultSwitcher"), QStringLiteral("Larch"));
    const QString gone = freshVaultFolder(QStringLiteral("VaultSwitcher"), QStringLiteral("Rowan"));
    openVaultService(first);
    (void)createStoredNote(QStringLiteral("Alder notes"));
    closeVaultService();
    openVaultService(second, kSecondPassword);
    closeVaultService();
    openVaultService(gone);
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(first));
    {
        // The three vaults in the recent list, the first one opened at launch.
        QFile f(vswSettingsPath());
        // The file is replaced, not merged: Truncate and the new object below leave
        // `vault_registry` as its sole content.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        Json settings = Json::object();
        // The order matters, as LISTED_FIRST expects the rows in this order with the open vault
        // left out.
        settings["vault_registry"]["recents"] = Json::array({first.toStdString(), second.toStdString(), gone.toStdString()});
        settings["vault_registry"]["lastUsed"] = first.toStdString();
        // The write is buffered; the end of this block closes `f`, so the full text is in the file
        // before the application starts and reads it.
        ASSERT_GT(f.write(QByteArray::fromStdString(settings.dump())), 0);
    }

    PhaseRunOptions options;
    // Has to leave room for slow steps: the waits of step 2 alone may take up to 143 seconds (10 +
    // 10 + 20 + 30 + 3 + 40 + 30).
    options.timeout = 180s;
    const PhaseRun run = runApplicationPhase(
        QStringLiteral("vault-switcher"),
        {QStringLiteral("first=") + first, QStringLiteral("second=") + second, QStringLiteral("gone=") + gone}, shots, options);
    // Asserted before the values, since a phase that stopped early has not reported the later keys
    // and the comparisons would only hide the real reason.
    ASSERT_EQ(run.failures(), QString()) << run.all();
    EXPECT_EQ(run.exitCode, 0) << run.all();
    EXPECT_EQ(run.value("LISTED_FIRST"), second + QLatin1Char('|') + gone) << run.all();
    // The open vault's card shows the name its folder holds (the folder's name without one).
    EXPECT_EQ(run.value("CURRENT_LABEL"), VaultLabels::readVaultLabelSync(first)) << run.all();
    EXPECT_EQ(run.value("GONE_TOAST"), QStringLiteral("Vault directory does not exist")) << run.all();
    // Neither the missing folder nor, further down, the wrong password may close or replace the
    // vault that was open.
    EXPECT_EQ(run.value("AFTER_GONE_OPEN"), first) << run.all();
    EXPECT_EQ(run.value("LISTED_SECOND"), second) << "a deleted folder is not listed: " << run.all();
    EXPECT_EQ(run.value("ASKED_FOR"), QStringLiteral("\"Larch\"")) << run.all();
    EXPECT_FALSE(run.value("WRONG_ERROR").isEmpty()) << run.all();
    EXPECT_EQ(run.value("WRONG_ERROR_IN_VIEW"), QStringLiteral("yes")) << run.all();
    EXPECT_EQ(run.value("AFTER_WRONG_OPEN"), first) << run.all();
    EXPECT_EQ(run.value("AFTER_RIGHT_OPEN"), second) << run.all();
    EXPECT_EQ(run.value("LISTED_THIRD"), first) << run.all();
    EXPECT_EQ(run.value("STORED_LABEL"), kNewLabel) << run.all();
    EXPECT_EQ(run.value("SHOWN_LABEL"), kNewLabel) << run.all();
    // Empty because `second` is open, `gone` was deleted and `first` was just removed, which
    // leaves no vault for a row.
    EXPECT_EQ(run.value("LISTED_AFTER_REMOVE"), QString()) << run.all();
    EXPECT_EQ(run.value("FIRST_FOLDER"), QStringLiteral("kept")) << run.all();
    // Forgotten, not deleted: the folder and its vault are still there.
    EXPECT_FALSE(vswRecents().contains(first)) << vswRecents().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(vswRecents().contains(second)) << vswRecents().join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(first).isDir());
    // "." and ".." are filtered out, otherwise even an empty folder would have entries and the
    // check could not fail.
    EXPECT_FALSE(QDir(first).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace vault_switcher_acceptance
