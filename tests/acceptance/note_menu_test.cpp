// The library's note menu in the real application on a real display (Xvfb): a right click on
// a note's row, "Rename...", a new title typed and Return renames the note in the list and the
// vault, and the wiki link another note stored to the old title now names the new one; a right
// click on a second note, "Move to Trash" and the question's confirm button move it to the
// trash.
#include "support/qcoro_wait.h"
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "ui/library/library_list_body.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoro/QCoroTask>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// The click goes to the window's QWindow rather than to a child widget, so Qt finds the widget
// under the point as it does for a real pointer. `at` must therefore be in the coordinates of
// `window`, which has to be a top-level window that has already been shown, or windowHandle() is
// null.
void menuClickAt(QWidget &window, QPoint at, Qt::MouseButton button) {
    QTest::mouseClick(window.windowHandle(), button, Qt::NoModifier, at);
    QApplication::processEvents();
}

QString menuIndexTitleOf(const QString &noteId) {
    for (const IndexRecord &r : ::zd::test::wait(EncryptedRepo::to().list()))
        if (r.id == noteId)
            return r.title;
    return QStringLiteral("<none>");
}

// A right click on the note's row, then the entry named `entryName`.
bool chooseFromNoteMenu(AppSession &s, QWidget &window, LibraryListBody &list, const QString &file, const QString &entryName) {
    int row = -1;
    (void)test::waitUntil(
        [&] {
            // Each poll searches from scratch, so a row number found in an earlier poll can't
            // outlive a change of the list.
            row = -1;
            for (int i = 0; i < list.titles().size(); ++i)
                if (list.titles().at(i)->file() == file)
                    row = i;
            return row >= 0;
        },
        20s);
    if (row < 0)
        return s.fail(QStringLiteral("the library does not list ") + file);
    // The row's rectangle is in viewport coordinates, while menuClickAt expects window
    // coordinates, hence the mapping.
    menuClickAt(window, list.titlesView()->viewport()->mapTo(&window, list.rowRect(row).center()), Qt::RightButton);
    QWidget *entry = nullptr;
    (void)test::waitUntil(
        [&] {
            // The panel is looked up again on each poll because it may appear only some time after
            // the click.
            if (QWidget *panel = openFrostedMenuPanel())
                entry = panel->findChild<QWidget *>(entryName);
            return entry && entry->isVisible();
        },
        5s);
    if (!entry)
        return s.fail(QStringLiteral("the note menu shows no ") + entryName);
    AppSession::pause(300);
    s.screenshot(QStringLiteral("menu-") + entryName);
    // The click is sent to the window that holds the entry, whichever that is, so it lands
    // correctly even if the menu panel is a top-level window of its own.
    menuClickAt(*entry->window(), entry->mapTo(entry->window(), entry->rect().center()), Qt::LeftButton);
    return true;
}

// Runs inside the application and hands its findings to the test as named reports. The steps
// depend on each other: a failed one returns at once, and the later reports are then never
// written.
void noteMenuPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    auto *page = static_cast<HomePage *>(s.page());
    LibraryListBody *list = page->libraryList();
    // The file finds a note's row in the list, the id finds its record in the index. The id is
    // what still identifies the note once its title has changed.
    const QString targetFile = phaseArg(args, QStringLiteral("target"));
    const QString targetId = phaseArg(args, QStringLiteral("targetId"));
    const QString goneFile = phaseArg(args, QStringLiteral("gone"));
    const QString goneId = phaseArg(args, QStringLiteral("goneId"));

    if (!chooseFromNoteMenu(s, window, *list, targetFile, QStringLiteral("noteMenu_rename")))
        return;
    QLineEdit *field = nullptr;
    // Focus is part of the condition because the text typed next goes to whichever widget has the
    // keyboard.
    if (!test::waitUntil([&] { return (field = list->renameField()) && field->isVisible() && field->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("the rename field did not take the keyboard"));
        return;
    }
    AppSession::report(QStringLiteral("FIELD_TEXT"), field->text());
    // Nothing clears the field first. Were the typed text added to the old title, the index would
    // hold "TripField notes" and the test would fail, so this also checks that typing replaces the
    // old title.
    s.typeText(QStringLiteral("Field notes"));
    s.key(Qt::Key_Return);
    (void)test::waitUntil([&] { return menuIndexTitleOf(targetId) == QStringLiteral("Field notes"); }, 10s);
    // The result of the wait is ignored: after a timeout this reports the title actually found,
    // and the test's comparison shows it.
    AppSession::report(QStringLiteral("INDEX_TITLE"), menuIndexTitleOf(targetId));
    AppSession::pause(500);
    s.screenshot(QStringLiteral("renamed"));

    if (!chooseFromNoteMenu(s, window, *list, goneFile, QStringLiteral("noteMenu_delete")))
        return;
    QMessageBox *box = nullptr;
    if (!test::waitUntil([&] { return (box = page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"))) && box->isVisible(); }, 5s)) {
        s.fail(QStringLiteral("no trash question"));
        return;
    }
    if (!s.click(box->button(QMessageBox::Ok), QStringLiteral("the trash question's confirm button")))
        return;
    (void)test::waitUntil([&] { return menuIndexTitleOf(goneId) == QStringLiteral("<none>"); }, 10s);
    AppSession::report(QStringLiteral("GONE_IN_INDEX"), menuIndexTitleOf(goneId));
    // The index and the visible list are checked apart, since a note gone from the index could
    // still have a row on screen.
    bool listed = false;
    for (const std::shared_ptr<NoteEntry> &n : list->titles())
        listed |= n->file() == goneFile;
    AppSession::report(QStringLiteral("GONE_LISTED"), listed ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::pause(300);
    closeMainWindow(s, window);
}

// Registered during static initialisation, before main runs; the result is kept so that the test
// can assert it.
const bool kNoteMenuPhases = registerPhase(QStringLiteral("note-menu"), noteMenuPhase);

TEST(NoteMenuInTheApp, RenameRewritesLinksAndTrashMovesTheNote) {
    ASSERT_TRUE(kNoteMenuPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("NoteMenu"), currentTestName());
    openVaultService(vault);
    const StoredNote target = createStoredNote(QStringLiteral("Trip"));
    const StoredNote gone = createStoredNote(QStringLiteral("Scratch"));
    // In "see Trip" the letters of Trip stand at indexes 4 to 7. The link target is written "trip"
    // in lower case and carries a heading, so the rename has to match it regardless of case and
    // keep "#Day 1".
    const Json blocks = {{"p", {{"id", "p"}, {"type", "paragraph"},
                                {"content", {{"text", "see Trip"},
                                             {"spans", Json::array({{{"kind", "wiki"}, {"data", {{"target", "trip#Day 1"}}},
                                                                     {"start", 4}, {"end", 7}}})}}}}}};
    const StoredNote referrer = createStoredNote(QStringLiteral("Plans"), Json::array({"p"}), blocks, Json::object());
    // The vault is closed here before the application opens it, and reopened only after the run.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    // The phase's own waits can add up to 80 seconds: 25 for each of the two menu choices, 5 for
    // the field, 5 for the question and 10 for each index change. Unlocking and pauses come on
    // top.
    options.timeout = 120s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("note-menu"),
                                           {QStringLiteral("target=") + target.file, QStringLiteral("targetId=") + target.id,
                                            QStringLiteral("gone=") + gone.file, QStringLiteral("goneId=") + gone.id},
                                           shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("FIELD_TEXT"), QStringLiteral("Trip")) << r.all();
    EXPECT_EQ(r.value("INDEX_TITLE"), QStringLiteral("Field notes")) << r.all();
    EXPECT_EQ(r.value("GONE_IN_INDEX"), QStringLiteral("<none>")) << r.all();
    EXPECT_EQ(r.value("GONE_LISTED"), QStringLiteral("no")) << r.all();

    // After the run the vault holds the new title, the rewritten link and the trashed note.
    const Json stored = readStoredDocument(vault, referrer.id);
    EXPECT_EQ(documentOf(stored)["blocks"]["p"]["content"]["spans"][0]["data"]["target"], "Field notes#Day 1");
    openVaultService(vault);
    EXPECT_EQ(menuIndexTitleOf(target.id), QStringLiteral("Field notes"));
    bool trashed = false;
    // Absence from the index alone would also fit a note deleted for good; only the trash listing
    // shows that it was moved.
    for (const IndexRecord &rec : ::zd::test::wait(FileService::instance().repo().listTrash()))
        trashed |= rec.id == gone.id;
    closeVaultService();
    EXPECT_TRUE(trashed);
}

} // namespace
