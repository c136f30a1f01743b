// The note header's metadata row in the real application on a real display (Xvfb): the kind
// icon's menu stores the chosen kind, the add-tag button opens the tag editor beside it, the
// pointer over the actions area offers pin, hide and the reminder, and each stores its flag in
// the note's index record; after the window closes the stored record is read back.
#include "support/qcoro_wait.h"
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "core/derived/derived_service.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "views/header/header_meta_row.h"
#include "views/header/note_footer_view.h"
#include "views/pane/rich_body.h"
#include "views/reminders/note_reminder_dialog.h"
#include "views/tags/tag_quick_popover.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace {

// Scans the repo's whole list for the id and returns a copy of the matching record, or an empty
// optional when none matches. The list is requested again on each call, which is what lets the
// polling loops below notice a change. It works in the phase and in the test body alike, but the
// test body has to call openVaultService first.
std::optional<IndexRecord> headerRowRecord(const QString &noteId) {
    for (const IndexRecord &r : ::zd::test::wait(EncryptedRepo::to().list()))
        if (r.id == noteId)
            return r;
    return std::nullopt;
}

// Puts four fields of the record into one string, so that a single comparison checks both the
// field a step changed and the ones it had to leave alone. After the pin step, for example, it
// reads "kind=task pinned=yes hidden=no reminder=no".
QString headerRowFlags(const QString &noteId) {
    const std::optional<IndexRecord> r = headerRowRecord(noteId);
    // This text matches none of the expected strings, so a missing record shows up in the test as
    // a plain mismatch.
    if (!r)
        return QStringLiteral("<no record>");
    // The multi-argument arg() replaces the markers in one pass, so a percent sign inside the kind
    // would not be taken for a marker. Of the reminder only its presence is kept; the stored time
    // is not compared.
    return QStringLiteral("kind=%1 pinned=%2 hidden=%3 reminder=%4")
        .arg(r->kind, r->pinned ? QStringLiteral("yes") : QStringLiteral("no"), r->hidden ? QStringLiteral("yes") : QStringLiteral("no"),
             r->remindAt ? QStringLiteral("yes") : QStringLiteral("no"));
}

// The pointer moves onto the widget through the window system (the enter events follow).
void headerRowHover(QWidget *widget) {
    // Mouse events are sent to the top-level window's handle, so the widget's centre has to be
    // mapped into that window's coordinates first.
    QWidget *top = widget->window();
    QTest::mouseMove(top->windowHandle(), widget->mapTo(top, widget->rect().center()));
    // Leaves time for the enter events to arrive before the caller looks for what they reveal.
    AppSession::pause(150);
}

// The actions area's button named so, shown once the pointer is over the area.
HeaderGlyphButton *headerRowAction(AppSession &s, const QString &name) {
    HeaderGlyphButton *found = nullptr;
    (void)test::waitUntil(
        [&] {
            // The active window is asked for anew on each attempt. While none is active, for
            // instance just after a popup closed, the list is empty and the wait simply tries
            // again.
            for (auto *area : QApplication::activeWindow() ? QApplication::activeWindow()->findChildren<HeaderActionsArea *>()
                                                           : QList<HeaderActionsArea *>{}) {
                if (!area->isVisible())
                    continue;
                // The hover has to come before the lookup, because the actions show only under the
                // pointer. It is repeated on each attempt, so a hover that came too early does no
                // harm.
                headerRowHover(area);
                // An area without a button of this name yields null, and the loop goes on to the
                // next area.
                if ((found = area->button(name)) && found->isVisible())
                    return true;
            }
            return false;
        },
        10s);
    if (!found)
        s.fail(QStringLiteral("the header offers no ") + name);
    return found;
}

// Works through kind, tags, pin, hide and reminder on one open note. The stored flags add up from
// step to step, so changing the order here also changes the strings the test expects. Results
// leave the phase as reports, which the test compares afterwards.
void headerRowPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    // The file picks the note in the list, while the id finds its index record.
    const QString file = phaseArg(args, QStringLiteral("file"));
    const QString id = phaseArg(args, QStringLiteral("id"));
    if (!s.openListedNote(file))
        return;
    // The baseline: it shows that the values reported later come from the clicks and were not
    // there from the beginning.
    AppSession::report(QStringLiteral("AT_START"), headerRowFlags(id));

    // The kind menu: "Task" is stored as the note's kind.
    auto *kind = s.waitForShown<HeaderGlyphButton>(QStringLiteral("headerKindIcon"), 20s);
    if (!kind)
        return;
    AppSession::report(QStringLiteral("KIND_TIP"), kind->toolTip());
    if (!s.click(kind, QStringLiteral("the kind icon")))
        return;
    // Stays null until a visible entry with the accessible name "Task" turns up, which also covers
    // the time the menu needs to open.
    QWidget *task = nullptr;
    (void)test::waitUntil(
        [&] {
            // The search starts at the panel's window, not at the panel itself, so the entry is
            // found wherever it sits in that window.
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->window()->findChildren<QWidget *>())
                    if (w->accessibleName() == QStringLiteral("Task") && w->isVisible())
                        task = w;
            return task != nullptr;
        },
        5s);
    if (!task) {
        s.fail(QStringLiteral("the kind menu shows no Task"));
        return;
    }
    s.screenshot(QStringLiteral("kind-menu"));
    // The click goes to the window that holds the entry, so it lands whether the menu is a window
    // of its own or lies inside the main one.
    QTest::mouseClick(task->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, task->mapTo(task->window(), task->rect().center()));
    (void)test::waitUntil([&] { return headerRowRecord(id) && headerRowRecord(id)->kind == QStringLiteral("task"); }, 15s);
    // The result of the wait above is dropped on purpose: if the kind is not stored within 15
    // seconds, the phase carries on and this report shows the old value, which the test then
    // rejects.
    AppSession::report(QStringLiteral("AFTER_KIND"), headerRowFlags(id));
    // The icon is looked up again instead of reusing the earlier pointer, so the tooltip comes
    // from the widget that shows now.
    auto *kindAfter = s.waitForShown<HeaderGlyphButton>(QStringLiteral("headerKindIcon"), 10s);
    AppSession::report(QStringLiteral("KIND_TIP_AFTER"), kindAfter ? kindAfter->toolTip() : QStringLiteral("<none>"));

    // The add-tag button opens the tag editor anchored there; Escape closes it unchanged.
    auto *addTag = s.waitForShown<HeaderGlyphButton>(QStringLiteral("headerAddTag"), 10s);
    if (!addTag || !s.click(addTag, QStringLiteral("the add-tag button")))
        return;
    // Taken before Escape is sent, since the popover is expected to be gone afterwards.
    const bool popoverOpened = test::waitUntil([] { return TagQuickPopover::current() && TagQuickPopover::current()->isVisible(); }, 10s);
    AppSession::report(QStringLiteral("TAG_EDITOR"), popoverOpened ? QStringLiteral("open") : QStringLiteral("none"));
    // The wait that follows matters for the next step: headerRowAction searches the active window,
    // and an open popover could still be that window.
    s.key(Qt::Key_Escape);
    (void)test::waitUntil([] { return TagQuickPopover::current() == nullptr; }, 5s);

    // Pin, then hide, from the quick actions.
    HeaderGlyphButton *pin = headerRowAction(s, QStringLiteral("headerQuickPin"));
    if (!pin)
        return;
    s.screenshot(QStringLiteral("quick-actions"));
    QTest::mouseClick(pin->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, pin->mapTo(pin->window(), pin->rect().center()));
    (void)test::waitUntil([&] { return headerRowRecord(id) && headerRowRecord(id)->pinned; }, 15s);
    AppSession::report(QStringLiteral("AFTER_PIN"), headerRowFlags(id));
    // The status icon has a different name from the quick action just clicked, so finding it shows
    // that the header itself took up the new state. If it is missing, headerRowAction has already
    // recorded the failure, and the null check only keeps the report going.
    HeaderGlyphButton *pinStatus = headerRowAction(s, QStringLiteral("headerStatusPin"));
    AppSession::report(QStringLiteral("PIN_STATUS"), pinStatus ? pinStatus->toolTip() : QStringLiteral("<none>"));

    // The note stays open in the header after it is hidden; the reminder step below depends on
    // that.
    HeaderGlyphButton *hide = headerRowAction(s, QStringLiteral("headerQuickHide"));
    if (!hide)
        return;
    QTest::mouseClick(hide->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier, hide->mapTo(hide->window(), hide->rect().center()));
    (void)test::waitUntil([&] { return headerRowRecord(id) && headerRowRecord(id)->hidden; }, 15s);
    AppSession::report(QStringLiteral("AFTER_HIDE"), headerRowFlags(id));

    // The reminder: its dialog, a quick choice and Confirm.
    HeaderGlyphButton *remind = headerRowAction(s, QStringLiteral("headerQuickReminder"));
    if (!remind)
        return;
    QTest::mouseClick(remind->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      remind->mapTo(remind->window(), remind->rect().center()));
    // The dialog is searched for below the main window, and the pointer is assigned anew on each
    // attempt until the dialog is there and visible.
    NoteReminderDialogState *dialog = nullptr;
    (void)test::waitUntil([&] { return (dialog = window.findChild<NoteReminderDialogState *>()) && dialog->isVisible(); }, 10s);
    if (!dialog) {
        s.fail(QStringLiteral("the reminder action opened no dialog"));
        return;
    }
    // Pills are addressed by position, so a change in the picker's order would choose another time
    // here. Confirm is clicked only if the click on the pill succeeded.
    if (!s.click(dialog->picker()->pill(2), QStringLiteral("the tomorrow-morning pill")) ||
        !s.click(dialog->confirmButton(), QStringLiteral("Confirm")))
        return;
    (void)test::waitUntil([&] { return headerRowRecord(id) && headerRowRecord(id)->remindAt.has_value(); }, 15s);
    AppSession::report(QStringLiteral("AFTER_REMINDER"), headerRowFlags(id));
    HeaderGlyphButton *reminderStatus = headerRowAction(s, QStringLiteral("headerStatusReminder"));
    AppSession::report(QStringLiteral("REMINDER_STATUS"), reminderStatus ? reminderStatus->toolTip() : QStringLiteral("<none>"));
    s.screenshot(QStringLiteral("status-icons"));
    closeMainWindow(s, window);
}

// Runs during static initialisation, so the phase is known by name before main starts. The name
// has to equal the one given to runApplicationPhase, and the kept result lets the test assert that
// registration worked.
const bool kHeaderRowPhases = registerPhase(QStringLiteral("header-row"), headerRowPhase);

} // namespace

// Prepares a vault with one note, lets the application change it and then compares the reports and
// the stored record.
TEST(NoteHeaderRowInTheApp, KindTagsPinHideAndReminderFromTheHeaderReachTheStoredNote) {
    ASSERT_TRUE(kHeaderRowPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("HeaderRow"), currentTestName());
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Header row"));
    // The service is closed before the application opens the same vault, and it is opened again
    // only after the application has ended.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 180s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("header-row"),
                                           {QStringLiteral("file=") + note.file, QStringLiteral("id=") + note.id}, shots, options);
    // Checked before any value: a failed step ends the phase early, and its message says more than
    // the empty reports that would follow.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("AT_START"), QStringLiteral("kind=note pinned=no hidden=no reminder=no")) << r.all();
    EXPECT_EQ(r.value("KIND_TIP"), QStringLiteral("Note")) << r.all();
    // From here each flags string differs from the previous one in a single field. AFTER_PIN, for
    // instance, turns only pinned from no to yes, so a step that reset an earlier choice would be
    // caught.
    EXPECT_EQ(r.value("AFTER_KIND"), QStringLiteral("kind=task pinned=no hidden=no reminder=no")) << r.all();
    EXPECT_EQ(r.value("KIND_TIP_AFTER"), QStringLiteral("Task")) << r.all();
    EXPECT_EQ(r.value("TAG_EDITOR"), QStringLiteral("open")) << r.all();
    EXPECT_EQ(r.value("AFTER_PIN"), QStringLiteral("kind=task pinned=yes hidden=no reminder=no")) << r.all();
    // The tooltip names what a click would do next, hence "Unpin" for a pinned note.
    EXPECT_EQ(r.value("PIN_STATUS"), QStringLiteral("Unpin Note")) << r.all();
    EXPECT_EQ(r.value("AFTER_HIDE"), QStringLiteral("kind=task pinned=yes hidden=yes reminder=no")) << r.all();
    EXPECT_EQ(r.value("AFTER_REMINDER"), QStringLiteral("kind=task pinned=yes hidden=yes reminder=yes")) << r.all();
    EXPECT_EQ(r.value("REMINDER_STATUS"), QStringLiteral("Edit reminder")) << r.all();

    // Read back through the store after the program closed.
    openVaultService(vault);
    EXPECT_EQ(headerRowFlags(note.id), QStringLiteral("kind=task pinned=yes hidden=yes reminder=yes"));
    closeVaultService();
}

namespace {

// Finds the note footer that is visible and has a height, in any top-level window. Returns null,
// with the failure recorded, if none shows within 20 seconds.
NoteFooterView *footerRowView(AppSession &s) {
    NoteFooterView *view = nullptr;
    (void)test::waitUntil(
        [&] {
            // Cleared on each attempt, so that a footer seen in an earlier pass is not mistaken
            // for one that shows now.
            view = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                for (NoteFooterView *v : top->findChildren<NoteFooterView *>())
                    if (v->isVisible() && v->height() > 0)
                        view = v;
            return view != nullptr;
        },
        20s);
    if (!view)
        s.fail(QStringLiteral("no note footer shows"));
    return view;
}

// Tabs and rows are reached through the rectangles the footer reports, so the point is in the
// footer's own coordinates and is mapped to the window here. The pause lets the footer react
// before the caller reads it again.
void footerRowClick(NoteFooterView *view, QPointF at) {
    QWidget *top = view->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, view->mapTo(top, at.toPoint()));
    AppSession::pause(300);
}

// Joins the titles in row order. An expected value of just "Alpha" therefore also proves that
// there is exactly one row, and an empty list gives an empty string.
QString footerRowTitles(const NoteFooterView *view) {
    QStringList out;
    for (const NoteFooterView::Row &row : view->rows())
        out << row.title;
    return out.join(QLatin1Char(','));
}

// Types a link in Alpha, follows it backwards from Beta's incoming list, and then checks it from
// Alpha's outgoing side.
void footerLinksPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    const QString alphaId = phaseArg(args, QStringLiteral("alpha"));
    const QString betaId = phaseArg(args, QStringLiteral("beta"));
    const QString betaFile = phaseArg(args, QStringLiteral("betaFile"));
    // Alpha links to Beta, as typed.
    if (!s.openListedNote(phaseArg(args, QStringLiteral("alphaFile"))) || !s.giveKeyboardTo(window))
        return;
    // The caret goes behind the stored "Alpha body"; the leading space of the typed text keeps the
    // two apart.
    s.body()->focusAtEnd();
    s.type(QStringLiteral(" see [[Beta]] end"));
    // Beta is opened only once the index counts the link, otherwise its footer could still show no
    // incoming links. The index is asked for the count only after it reports being initialised.
    if (!test::waitUntil([&] { return DerivedService::instance().isInitialized() && DerivedService::instance().getInDegree(betaId) > 0; },
                         60s)) {
        s.fail(QStringLiteral("the link index never held the link to Beta"));
        return;
    }
    if (!s.openListedNote(betaFile))
        return;
    NoteFooterView *footer = footerRowView(s);
    if (!footer)
        return;
    // Each tab becomes label=count, which gives "Incoming=1,Outgoing=0" for Beta.
    QStringList tabs;
    for (const NoteFooterView::Tab &t : footer->tabs())
        tabs << t.label + QLatin1Char('=') + QString::number(t.count);
    AppSession::report(QStringLiteral("BETA_TABS"), tabs.join(QLatin1Char(',')));
    // Read before the first click on a tab, so that it tells how the footer shows on opening a
    // note.
    AppSession::report(QStringLiteral("BETA_FOLDED"), footer->isExpanded() ? QStringLiteral("no") : QStringLiteral("yes"));
    // Tabs are picked by position: the first is Incoming and the last is Outgoing, the order
    // BETA_TABS is checked for.
    footerRowClick(footer, footer->tabs().front().rect.center());
    AppSession::report(QStringLiteral("BETA_INCOMING"), footerRowTitles(footer));
    AppSession::report(QStringLiteral("BETA_CAPTION"), footer->listText());
    s.screenshot(QStringLiteral("footer-incoming"));
    // The click below takes the first row, which requires the list to have one.
    if (footer->rows().empty()) {
        s.fail(QStringLiteral("the incoming list is empty"));
        return;
    }
    footerRowClick(footer, footer->rows().front().rect.center());
    auto *page = static_cast<HomePage *>(s.page());
    // Compares the id, not the title shown in the row, so only the very note that holds the link
    // counts as opened.
    const bool opened = test::waitUntil(
        [&] { return page->state().currentNote() && page->state().currentNote()->id() == alphaId; }, 15s);
    AppSession::report(QStringLiteral("OPENED"), opened ? page->state().currentNote()->title() : QStringLiteral("<none>"));
    // Gives the footer time to follow the change of note, since footerRowView accepts any visible
    // footer and cannot tell whose links it shows.
    AppSession::pause(500);
    // Looked up again because the earlier pointer was obtained while Beta was open.
    NoteFooterView *alphaFooter = footerRowView(s);
    if (!alphaFooter)
        return;
    footerRowClick(alphaFooter, alphaFooter->tabs().back().rect.center());
    AppSession::report(QStringLiteral("ALPHA_OUTGOING"), footerRowTitles(alphaFooter));
    s.screenshot(QStringLiteral("footer-outgoing"));
    closeMainWindow(s, window);
}

const bool kFooterLinksPhases = registerPhase(QStringLiteral("footer-links"), footerLinksPhase);

} // namespace

TEST(NoteFooterInTheApp, TheFooterListsIncomingAndOutgoingLinksAndOpensOne) {
    ASSERT_TRUE(kFooterLinksPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("FooterLinks"), currentTestName());
    openVaultService(vault);
    Json blocks = Json::object();
    // The id p0 has to agree in three places: the key, the block's own id and the list passed to
    // createStoredNote. The nested braces become JSON objects because each inner pair begins with
    // a string.
    blocks["p0"] = {{"id", "p0"}, {"type", "paragraph"}, {"content", {{"text", "Alpha body"}, {"spans", Json::array()}}}};
    // With braces, Json{"p0"} is an array holding one string; parentheses would make it a bare
    // string.
    const StoredNote alpha = createStoredNote(QStringLiteral("Alpha"), Json{"p0"}, blocks, Json::object());
    // The title has to match the typed [[Beta]], and no link is put into this note, which is why
    // its outgoing count is 0.
    const StoredNote beta = createStoredNote(QStringLiteral("Beta"));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 180s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("footer-links"),
                                           {QStringLiteral("alpha=") + alpha.id, QStringLiteral("beta=") + beta.id,
                                            QStringLiteral("betaFile=") + beta.file, QStringLiteral("alphaFile=") + alpha.file},
                                           shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("BETA_TABS"), QStringLiteral("Incoming=1,Outgoing=0")) << r.all();
    EXPECT_EQ(r.value("BETA_FOLDED"), QStringLiteral("yes")) << r.all();
    EXPECT_EQ(r.value("BETA_INCOMING"), QStringLiteral("Alpha")) << r.all();
    EXPECT_EQ(r.value("BETA_CAPTION"), QStringLiteral("Notes referencing this page")) << r.all();
    EXPECT_EQ(r.value("OPENED"), QStringLiteral("Alpha")) << r.all();
    // The same single link seen from its other end.
    EXPECT_EQ(r.value("ALPHA_OUTGOING"), QStringLiteral("Beta")) << r.all();
}
