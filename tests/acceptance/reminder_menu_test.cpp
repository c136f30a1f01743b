// Note reminders from the library's note menu in the real application on a real display
// (Xvfb): a right click on a note's row and "Remind me..." open the reminder dialog; a quick
// choice and "Confirm" store the time in the note's index record; the menu then reads "Edit
// reminder", and its dialog opens on the stored time and clears it.
#include "support/qcoro_wait.h"
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"
#include "views/reminders/note_reminder_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListView>
#include <QTest>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// The result is empty both when no record has this id and when the record carries no reminder, so
// a caller cannot tell the two apart. The index is listed afresh on each call, which is what lets
// the phase poll it after Confirm and Clear. It needs an open vault in the calling process, and it
// is used in the application's phase as well as on the test's side.
std::optional<qint64> reminderMenuRemindAt(const QString &noteId) {
    for (const IndexRecord &r : ::zd::test::wait(EncryptedRepo::to().list()))
        if (r.id == noteId)
            return r.remindAt;
    return std::nullopt;
}

// A right click on the note's row; the reminder entry's label, or none when it is not shown.
std::optional<QString> openReminderEntry(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file,
                                         const QString &shot) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            // Reset on each poll, so that an index found earlier does not outlive a change of the
            // list. Without a break below, the last matching row wins.
            row = -1;
            for (int i = 0; i < list.titles().size(); ++i)
                if (list.titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    // The wait's own result is discarded; the row left by its last poll decides.
    if (row < 0) {
        s.fail(QStringLiteral("the library does not list ") + file);
        return std::nullopt;
    }
    // The click goes to the native window, so the row's centre is mapped from the list's viewport
    // to window coordinates first.
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier,
                      list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center()));
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            // The panel is looked up again on every poll, because the menu may appear only some
            // time after the click.
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(QStringLiteral("noteMenu_set_reminder"));
            return entry && entry->isVisible();
        },
        5s);
    if (!entry) {
        s.fail(QStringLiteral("the note menu shows no reminder entry"));
        return std::nullopt;
    }
    AppSession::pause(300);
    s.screenshot(shot);
    // Read before the click below, since choosing the entry may close the menu and take the widget
    // with it.
    const QString label = entry->accessibleName();
    // The target is the entry's own top-level window, which need not be the main window, and the
    // point is mapped to match.
    QTest::mouseClick(entry->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      entry->mapTo(entry->window(), entry->rect().center()));
    QApplication::processEvents();
    return label;
}

// Polls for up to 5 s and returns null if the window has no such child by then. The pointer
// belongs to the window's object tree, so look the dialog up again for each opening.
NoteReminderDialogState *reminderDialogOf(QWidget &window) {
    NoteReminderDialogState *dialog = nullptr;
    (void)test::waitUntil([&] { return (dialog = window.findChild<NoteReminderDialogState *>()) && dialog->isVisible(); }, 5s);
    return dialog;
}

// Runs inside the application and judges little itself: it reports values by name, and the test
// compares them afterwards. A step that cannot go on returns early, leaving the later names
// unreported.
void reminderMenuPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    // The cast is unchecked and relies on the unlock above having brought up the home page.
    auto *page = static_cast<HomePage *>(s.page());
    LibraryListBody *list = page->libraryList();
    const QString file = phaseArg(args, QStringLiteral("file"));
    const QString id = phaseArg(args, QStringLiteral("id"));

    const std::optional<QString> first = openReminderEntry(s, window, *list, file, QStringLiteral("menu-remind-me"));
    if (!first)
        return;
    AppSession::report(QStringLiteral("FIRST_LABEL"), *first);
    NoteReminderDialogState *dialog = reminderDialogOf(window);
    if (!dialog) {
        s.fail(QStringLiteral("no reminder dialog"));
        return;
    }
    AppSession::report(QStringLiteral("FIRST_EDIT_MODE"), dialog->isEditMode() ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!s.click(dialog->picker()->pill(2), QStringLiteral("the tomorrow-morning pill")))
        return;
    // Taken from the picker before Confirm, while the dialog is certainly still there.
    const QDateTime chosen = dialog->picker()->selectedDateTime();
    AppSession::report(QStringLiteral("CHOSEN"), QString::number(chosen.toMSecsSinceEpoch()));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("dialog-chosen"));
    if (!s.click(dialog->confirmButton(), QStringLiteral("Confirm")))
        return;
    (void)test::waitUntil([&] { return reminderMenuRemindAt(id).has_value(); }, 10s);
    const std::optional<qint64> stored = reminderMenuRemindAt(id);
    AppSession::report(QStringLiteral("STORED"), stored ? QString::number(*stored) : QStringLiteral("<none>"));
    // The next dialog lookup accepts any visible dialog of this type under the window, so the
    // first one needs time to go away.
    AppSession::pause(500);

    const std::optional<QString> second = openReminderEntry(s, window, *list, file, QStringLiteral("menu-edit-reminder"));
    if (!second)
        return;
    AppSession::report(QStringLiteral("SECOND_LABEL"), *second);
    dialog = reminderDialogOf(window);
    if (!dialog) {
        s.fail(QStringLiteral("no reminder dialog the second time"));
        return;
    }
    AppSession::report(QStringLiteral("SECOND_SHOWS"), QString::number(dialog->picker()->selectedDateTime().toMSecsSinceEpoch()));
    AppSession::pause(300);
    s.screenshot(QStringLiteral("dialog-edit"));
    if (!s.click(dialog->clearButton(), QStringLiteral("Clear")))
        return;
    (void)test::waitUntil([&] { return !reminderMenuRemindAt(id).has_value(); }, 10s);
    AppSession::report(QStringLiteral("AFTER_CLEAR"), reminderMenuRemindAt(id) ? QStringLiteral("set") : QStringLiteral("none"));
    AppSession::pause(300);
    closeMainWindow(s, window);
}

// Registered during static initialisation, before any test body runs; the name must match the one
// passed to runApplicationPhase.
const bool kReminderMenuPhases = registerPhase(QStringLiteral("reminder-menu"), reminderMenuPhase);

TEST(ReminderMenuInTheApp, RemindMeStoresTheTimeAndEditReminderClearsIt) {
    ASSERT_TRUE(kReminderMenuPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("ReminderMenu"), currentTestName());
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Dentist"));
    // Closed before the launch, so that the application opens the vault with the note already
    // stored.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    // The phase's polls alone can take 80 s: 25 s for each menu, 5 s for each dialog and 10 s for
    // each index change, all twice.
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("reminder-menu"),
                                           {QStringLiteral("file=") + note.file, QStringLiteral("id=") + note.id}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("FIRST_LABEL"), QStringLiteral("Remind me...")) << r.all();
    EXPECT_EQ(r.value("FIRST_EDIT_MODE"), QStringLiteral("no")) << r.all();
    // Both are milliseconds since the epoch written as text, so the stored time must match to the
    // millisecond.
    EXPECT_EQ(r.value("STORED"), r.value("CHOSEN")) << r.all();
    EXPECT_EQ(r.value("SECOND_LABEL"), QStringLiteral("Edit reminder")) << r.all();
    EXPECT_EQ(r.value("SECOND_SHOWS"), r.value("CHOSEN")) << r.all();
    EXPECT_EQ(r.value("AFTER_CLEAR"), QStringLiteral("none")) << r.all();

    openVaultService(vault);
    // Read from the vault reopened in this process, so the cleared reminder must have been saved
    // and not just dropped from the application's memory.
    EXPECT_EQ(reminderMenuRemindAt(note.id), std::nullopt);
    closeVaultService();
}

} // namespace
