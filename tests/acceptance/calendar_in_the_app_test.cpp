// The calendar and the date tree of the library in the real application on a real display
// (Xvfb), driven with the mouse. The calendar panel's calendar mode shows a fixture's notes on
// the days they were created; a chosen day lists a note's reminder and a standalone reminder
// in its reminder section and marks a task's due date on its cell; "Set reminder on this day"
// opens the quick reminder dialog on that day at 09:00, and what it creates is in the reminder
// store. The date tree's groups opened by clicks are open again after a restart. With the
// interface switched to Chinese in the settings, the lunar toggle puts lunar dates under the
// day numbers: the eve and the first day of the lunar year 2026 and an ordinary lunar day.
#include "app_session.h"
#include "stored_vault.h"

#include "main/calendar/calendar_month_view.h"
#include "main/calendar/calendar_note_row.h"
#include "main/calendar/calendar_reminder_section.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "models/note/note_entry.h"
#include "models/reminders/standalone_reminder.h"
#include "services/files/file_service.h"
#include "services/reminders/reminder_store.h"
#include "services/vault/encrypted_repo.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"
#include "ui/common/frosted_menu.h"
#include "utils/date_display.h"
#include "views/reminders/quick_reminder_dialog.h"
#include "views/settings/settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QScrollArea>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUuid>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

namespace calendar_acceptance {

// Both the phases and the test use these titles. The helpers sort what they report, so the
// expected texts rely on alphabetical order: Heron before Tern, and Kestrel before Otter. A new
// title has to keep that order, or the expectations must be rearranged.
const QString kTodayNote = QStringLiteral("Heron field notes");
const QString kTaskNote = QStringLiteral("Tern report");
const QString kReminderNote = QStringLiteral("Kestrel survey");
const QString kStandaloneTitle = QStringLiteral("Otter call");
const QString kNewReminderTitle = QStringLiteral("Heron count");
const QString kTreeNote = QStringLiteral("Plover sketches");

// The chosen day: two days ahead, inside every month's grid of six weeks.
QDate calChosenDay() { return QDate::currentDate().addDays(2); }
// Local time, as a user reads the clock, in milliseconds since the epoch. The same function makes
// the fixture's times and the expected ones, so calAt(chosen, 9) can be compared directly with
// what the dialog and the store report.
qint64 calAt(const QDate &day, int hour) { return QDateTime(day, QTime(hour, 0), Qt::LocalTime).toMSecsSinceEpoch(); }

// ---------------------------------------------------------------- inside the application

template <typename T>
T *calShownChild(QWidget *in, const QString &name) {
    for (T *w : in->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// A left click through the window system on `local` of `widget`, once the widget is what lies
// under that point.
bool calClickAt(AppSession &s, QWidget *widget, QPoint local, const QString &what, bool twice = false) {
    // Null is accepted, so the result of a findChild can be passed straight in. The failure is
    // recorded with `what` as its subject and the function returns false, which lets callers
    // simply give up.
    if (!widget || !widget->isVisible())
        return s.fail(what + QStringLiteral(" is not shown"));
    QWidget *top = widget->window();
    if (!s.giveKeyboardTo(*top))
        return s.fail(what + QStringLiteral(": its window did not take the keyboard"));
    QPoint at;
    // Pending layout requests are delivered first, so the point is worked out from the current
    // geometry and again in each poll. A child of the widget under the point counts as a hit too,
    // because the child's events belong to that control. The last point computed is the one
    // clicked.
    const bool reachable = test::waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            at = widget->mapTo(top, local);
            QWidget *hit = top->childAt(at);
            return hit == widget || (hit && widget->isAncestorOf(hit));
        },
        5s);
    if (!reachable)
        return s.fail(what + QStringLiteral(" is not under the pointer where it is drawn"));
    // The event goes to the window rather than to the widget, so Qt finds the receiver by
    // position, as it does for a real mouse. A sibling covering the widget would get the click,
    // which is why the check above comes first.
    if (twice)
        QTest::mouseDClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    else
        QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return true;
}

// A control that has not shown within ten seconds gives false without a click; `what` serves only
// to name it in messages.
bool calClickNamed(AppSession &s, const QString &name, const QString &what) {
    auto *w = s.waitForShown<QWidget>(name, 10s);
    return w && s.click(w, what);
}

// Picks the activity and then its list mode from the mode row, as a user does.
bool calChooseMode(AppSession &s, const QString &activity, const QString &mode) {
    if (!calClickNamed(s, activity, activity))
        return false;
    // The row of modes belongs to the activity just chosen, so it gets a moment to appear before
    // its tab is looked up.
    AppSession::pause(300);
    // A tab's object name is built from its mode: "dateTree" is looked for as "modeTab_dateTree".
    return calClickNamed(s, QStringLiteral("modeTab_") + mode, mode);
}

// The pause follows only when the view was found; it gives the cells and the lists time to fill
// before a caller reads them.
CalendarMonthView *calMonthView(AppSession &s) {
    auto *view = s.waitForShown<CalendarMonthView>(QStringLiteral("calendarMonthView"), 10s);
    if (view)
        AppSession::pause(300);
    return view;
}

// The index is good for both cells() and cellRect(). It is -1 when the month shown does not
// include the day, so callers test it before using it. It should be looked up again after the
// month changes.
int calCellIndex(CalendarGrid *grid, const QDate &day) {
    for (int i = 0; i < grid->cells().size(); ++i)
        if (grid->cells().at(i).date == day)
            return i;
    return -1;
}

// Returns once the view's own data names the day as selected, not right after the click, so a
// caller can go on to read that day's details. The details may still be filling at that point.
bool calClickDay(AppSession &s, CalendarMonthView *view, const QDate &day) {
    const int i = calCellIndex(view->grid(), day);
    if (i < 0)
        return s.fail(QStringLiteral("the grid does not hold ") + day.toString(Qt::ISODate));
    if (!calClickAt(s, view->grid(), view->grid()->cellRect(i).center(), QStringLiteral("the cell of ") + day.toString(Qt::ISODate)))
        return false;
    return test::waitUntil([&] { return view->data().selectedDay == day; }, 5s) ||
           s.fail(QStringLiteral("the click did not select ") + day.toString(Qt::ISODate));
}

// The markers keep the order the cell holds them in, which is part of what the test checks: a
// pending reminder followed by a due date reads "pending,due". A cell without markers gives an
// empty text.
QString calMarkers(const CalendarCell &cell) {
    QStringList out;
    for (CalendarCell::Marker m : cell.markers)
        switch (m) {
        case CalendarCell::Marker::overdue: out << QStringLiteral("overdue"); break;
        case CalendarCell::Marker::pending: out << QStringLiteral("pending"); break;
        case CalendarCell::Marker::pendingRing: out << QStringLiteral("ring"); break;
        case CalendarCell::Marker::due: out << QStringLiteral("due"); break;
        case CalendarCell::Marker::notes: out << QStringLiteral("notes"); break;
        }
    return out.join(QLatin1Char(','));
}

// The selected day's details as the user sees them: the reminder cards' titles (with their
// kind) and the titles of the notes listed under them, each sorted.
QString calShownCards(CalendarMonthView *view) {
    // Hidden cards may still be children of the view, so visibility decides what counts. The kind
    // is appended before sorting, giving for example "Kestrel survey (note); Otter call
    // (standalone)".
    QStringList out;
    for (CalendarReminderCard *c : view->findChildren<CalendarReminderCard *>())
        if (c->isVisible())
            out << c->item().title + (c->item().isStandalone ? QStringLiteral(" (standalone)") : QStringLiteral(" (note)"));
    out.sort();
    return out.join(QStringLiteral("; "));
}

// Takes any widget, so it serves both the whole calendar and a single day's box in the date tree.
// Rows without a note are passed over, since their title would be read through a null pointer.
QString calShownNotes(QWidget *in) {
    QStringList out;
    for (CalendarNoteRow *r : in->findChildren<CalendarNoteRow *>())
        if (r->isVisible() && r->note())
            out << r->note()->meta().title;
    out.sort();
    return out.join(QStringLiteral("; "));
}

// Works through one continuous session: later steps use the day selected and the dialog opened by
// earlier ones, so a step that fails ends the phase. What it finds is reported and judged in the
// test.
void calMonthPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    // An unlocked vault does not yet mean an open reminder store, and the fixture reminder below
    // is written straight into that store.
    if (!test::waitUntil([] { return ReminderStore::instance().isOpen(); }, 20s))
        return void(s.fail(QStringLiteral("the reminder store of the vault did not open")));
    const QDate today = QDate::currentDate();
    const QDate chosen = calChosenDay();
    // A standalone reminder of the vault, stored before the calendar is looked at.
    StandaloneReminder otter;
    otter.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    otter.title = kStandaloneTitle;
    otter.startAtMs = calAt(chosen, 16);
    otter.createdMs = otter.updatedMs = QDateTime::currentMSecsSinceEpoch();
    // Errors of the store's coroutine come out here as exceptions; turned into a recorded failure,
    // they end the phase with a message the test can show.
    try {
        ::zd::test::wait(ReminderStore::instance().create(otter));
    } catch (const std::exception &e) {
        return void(s.fail(QStringLiteral("the fixture reminder: ") + QString::fromUtf8(e.what())));
    }

    if (!calChooseMode(s, QStringLiteral("activity_calendar"), QStringLiteral("calendar")))
        return;
    CalendarMonthView *view = calMonthView(s);
    if (!view)
        return;
    s.screenshot(QStringLiteral("01-calendar-today"));
    // Finds the cell afresh on each call, so a rebuilt grid is read as it is now. A day outside
    // the grid gives an empty cell, whose markers and label read as empty text, instead of an
    // index out of range.
    const auto cellOf = [&](const QDate &day) {
        const int i = calCellIndex(view->grid(), day);
        return i < 0 ? CalendarCell() : view->grid()->cells().at(i);
    };
    // Read before a day has been clicked: this is the selection the calendar opens with.
    AppSession::report(QStringLiteral("TODAY_SELECTED"), view->data().selectedDay == today ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("TODAY_NOTES"), calShownNotes(view));
    AppSession::report(QStringLiteral("TODAY_MARKERS"), calMarkers(cellOf(today)));
    // The chosen day's markers are read while today is still selected, so they cannot depend on
    // the day having been opened.
    AppSession::report(QStringLiteral("CHOSEN_MARKERS"), calMarkers(cellOf(chosen)));
    AppSession::report(QStringLiteral("LABEL_EN"), cellOf(today).label);

    if (!calClickDay(s, view, chosen))
        return;
    // A timeout is not recorded here; the empty CHOSEN_CARDS report would make the test fail with
    // the rest of the values at hand.
    test::waitUntil([&] { return !calShownCards(view).isEmpty(); }, 5s);
    AppSession::pause(300);
    s.screenshot(QStringLiteral("02-calendar-chosen-day"));
    AppSession::report(QStringLiteral("CHOSEN_DATE"), view->findChild<QLabel *>(QStringLiteral("calSelectedDate"))->text());
    AppSession::report(QStringLiteral("CHOSEN_CARDS"), calShownCards(view));
    AppSession::report(QStringLiteral("CHOSEN_NOTES"), calShownNotes(view));
    AppSession::report(QStringLiteral("REMINDER_BADGE"), view->findChild<QLabel *>(QStringLiteral("calReminderBadge"))->text());

    // "Set reminder on this day": the add-reminder menu, then a standalone reminder.
    auto *setOnDay = view->findChild<QPushButton *>(QStringLiteral("calSetReminderOnDay"));
    AppSession::report(QStringLiteral("SET_ON_DAY_TEXT"), setOnDay ? setOnDay->text() : QString());
    if (!s.click(setOnDay, QStringLiteral("Set reminder on this day")))
        return;
    QWidget *standalone = nullptr;
    // The row is reset in each poll, so a pointer into a menu that has since gone cannot be left
    // over. Rows share one object name and are told apart by their accessible name, an English
    // text, which is one reason the test sets the language to English beforehand.
    test::waitUntil(
        [&] {
            standalone = nullptr;
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *row : panel->findChildren<QWidget *>(QStringLiteral("frostedMenuRow")))
                    if (row->isVisible() && row->accessibleName() == QStringLiteral("Standalone Reminder"))
                        standalone = row;
            return standalone != nullptr;
        },
        5s);
    if (!standalone)
        return void(s.fail(QStringLiteral("the add-reminder menu offers no standalone reminder")));
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("03-add-reminder-menu"));
    if (!s.click(standalone, QStringLiteral("Standalone Reminder")))
        return;
    QuickReminderDialogState *dialog = nullptr;
    // The search starts from all top level widgets, since the dialog need not be a child of the
    // main window.
    test::waitUntil(
        [&] {
            dialog = nullptr;
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QuickReminderDialogState *d : top->findChildren<QuickReminderDialogState *>())
                    if (d->isVisible())
                        dialog = d;
            return dialog != nullptr;
        },
        5s);
    if (!dialog)
        return void(s.fail(QStringLiteral("the quick reminder dialog did not show")));
    // Reported before anything is typed, so it is the time the dialog offers by itself for the
    // chosen day.
    AppSession::report(QStringLiteral("DIALOG_AT"), QString::number(dialog->picker()->selectedDateTime().toMSecsSinceEpoch()));
    // The click puts the cursor into the title field; the text typed next goes wherever the
    // keyboard focus is.
    if (!s.click(dialog->titleField(), QStringLiteral("the reminder's title field")))
        return;
    s.type(kNewReminderTitle);
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("04-quick-reminder"));
    if (!s.click(dialog->confirmButton(), QStringLiteral("Create")))
        return;
    // Looks the reminder up by its title among the pending ones and returns a copy. It asks the
    // store and not the calendar, so a reminder drawn but not stored would be noticed.
    const auto created = [] {
        for (const StandaloneReminder &r : ReminderStore::instance().listPending())
            if (r.title == kNewReminderTitle)
                return std::optional<StandaloneReminder>(r);
        return std::optional<StandaloneReminder>();
    };
    test::waitUntil([&] { return created().has_value(); }, 10s);
    const std::optional<StandaloneReminder> stored = created();
    AppSession::report(QStringLiteral("STORED_AT"), stored ? QString::number(stored->startAtMs) : QStringLiteral("<none>"));
    // The calendar lists it on its day at its next rebuild.
    test::waitUntil([&] { return calShownCards(view).contains(kNewReminderTitle); }, 10s);
    AppSession::pause(300);
    s.screenshot(QStringLiteral("05-calendar-new-reminder"));
    AppSession::report(QStringLiteral("CARDS_AFTER"), calShownCards(view));
    closeMainWindow(s, window);
}

// The date tree of the library: the year, month and day of today's notes opened by clicks.
DateTreeView *calTree(AppSession &s) {
    // The groups saved by the previous run are read some time after the tree appears. Until
    // restored() is true an open group could still look closed, and a report taken then would be
    // wrong, so callers get null instead of an unready tree.
    auto *tree = s.waitForShown<DateTreeView>(QStringLiteral("dateTreeView"), 10s);
    if (tree && !test::waitUntil([&] { return tree->restored(); }, 10s)) {
        s.fail(QStringLiteral("the date tree's open groups were not read"));
        return nullptr;
    }
    AppSession::pause(300);
    return tree;
}

// Only a visible row is returned, so a month or day whose parent group is closed gives null.
QWidget *calGroupRow(DateTreeView *tree, const QString &key) {
    for (QWidget *row : tree->findChildren<QWidget *>(QStringLiteral("dateTreeGroup")))
        if (row->isVisible() && row->property("groupKey").toString() == key)
            return row;
    return nullptr;
}

// Counts the rows a user would see as open; one hidden beneath a closed parent is left out. The
// keys are sorted as text, and the test sorts its expected keys the same way.
QString calOpenRows(DateTreeView *tree) {
    QStringList out;
    for (QWidget *row : tree->findChildren<QWidget *>(QStringLiteral("dateTreeGroup")))
        if (row->isVisible() && row->property("open").toBool())
            out << row->property("groupKey").toString();
    out.sort();
    return out.join(QLatin1Char(','));
}

// Each visible day box yields its group key, an equals sign and its titles, for example the day's
// key followed by "=Heron field notes; Tern report". Several boxes would be separated by spaces.
QString calTreeDayNotes(DateTreeView *tree) {
    QStringList out;
    for (QWidget *box : tree->findChildren<QWidget *>(QStringLiteral("dateTreeDayNotes")))
        if (box->isVisible())
            out << box->property("groupKey").toString() + QLatin1Char('=') + calShownNotes(box);
    out.sort();
    return out.join(QLatin1Char(' '));
}

void calTreeOpenPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    if (!calChooseMode(s, QStringLiteral("activity_library"), QStringLiteral("dateTree")))
        return;
    DateTreeView *tree = calTree(s);
    if (!tree)
        return;
    // Read before the first click: the vault is new to the tree, so an empty text is expected
    // here.
    AppSession::report(QStringLiteral("OPEN_AT_FIRST"), calOpenRows(tree));
    const QDate today = QDate::currentDate();
    // From the outside in: the month's row can be seen only once its year is open, and the day's
    // only once its month is. In another order calGroupRow would find nothing to click.
    for (const QString &key : {DateTreeView::yearKey(today.year()), DateTreeView::monthKey(today.year(), today.month()),
                               DateTreeView::dayKey(today)}) {
        QWidget *row = nullptr;
        test::waitUntil([&] { return (row = calGroupRow(tree, key)) != nullptr; }, 5s);
        if (!s.click(row, QStringLiteral("the group ") + key))
            return;
        // The next row depends on this group being open, so the tree's own state is awaited. A key
        // the map does not hold reads as false, that is, closed.
        if (!test::waitUntil([&] { return tree->groupExpanded().value(key); }, 5s))
            return void(s.fail(QStringLiteral("the click did not open ") + key));
        AppSession::pause(200);
    }
    AppSession::pause(1'000); // the open groups reach the settings file
    s.screenshot(QStringLiteral("06-date-tree-opened"));
    AppSession::report(QStringLiteral("OPENED"), calOpenRows(tree));
    AppSession::report(QStringLiteral("OPENED_NOTES"), calTreeDayNotes(tree));
    closeMainWindow(s, window);
}

// The interface language set to Chinese on the settings' appearance page, with the keyboard on
// its drop-down, as a user does; the settings closed again.
bool calChooseChinese(AppSession &s) {
    auto *button = s.waitForShown<QToolButton>(QStringLiteral("activity_settings"), 10s);
    if (!button || !s.click(button, QStringLiteral("the settings button")) ||
        !s.waitForShown<SettingsDialog>(QStringLiteral("settingsDialog"), 10s))
        return false;
    auto *entry = s.waitForShown<QPushButton>(QStringLiteral("settingsNav_appearance"), 5s);
    if (!entry || !s.click(entry, QStringLiteral("the appearance entry")) ||
        !s.waitForShown<QWidget>(QStringLiteral("settingsPage_appearance"), 5s))
        return false;
    auto *combo = s.waitForShown<QComboBox>(QStringLiteral("appearanceLanguage"), 5s);
    if (!combo)
        return false;
    // The drop-down may lie outside the visible part of the page, where a click cannot reach it.
    // The nearest scroll area above it brings it into view, with a margin of 20 pixels.
    for (QWidget *p = combo->parentWidget(); p; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p)) {
            area->ensureWidgetVisible(combo, 20, 20);
            break;
        }
    // Chosen in the drop-down's list: the page is built again for the new language, so the
    // choice is made with one Return.
    const int chinese = combo->findData(QStringLiteral("zh"));
    // The language is found by its data "zh" and not by its displayed name, which may differ with
    // the interface language; findData gives -1 when there is no such entry.
    if (chinese < 0)
        return s.fail(QStringLiteral("the languages offer no Chinese"));
    if (!s.click(combo, QStringLiteral("the language drop-down")))
        return false;
    QWidget *list = nullptr;
    if (!test::waitUntil([&] { return (list = combo->view()) && list->isVisible(); }, 3s))
        return s.fail(QStringLiteral("the language list did not open"));
    // Home goes to the first row whatever was selected before, so the number of Down presses
    // equals the index: an entry at index 2 takes two. Return then makes the choice.
    s.key(Qt::Key_Home);
    for (int i = 0; i < chinese; ++i)
        s.key(Qt::Key_Down);
    s.key(Qt::Key_Return);
    // Comparing the language and not the whole locale name lets "zh" as well as a form with a
    // region pass.
    if (!test::waitUntil([] { return QLocale(displayLocale()).language() == QLocale::Chinese; }, 5s))
        return s.fail(QStringLiteral("the interface did not turn Chinese: ") + displayLocale());
    AppSession::pause(300);
    s.screenshotScreen(QStringLiteral("08-settings-chinese"));
    auto *close = s.waitForShown<QToolButton>(QStringLiteral("settingsClose"), 5s);
    if (!close || !s.click(close, QStringLiteral("the settings' close button")))
        return false;
    // The steps that follow click in the main window, so the dialog has to be gone before this
    // returns true.
    return test::waitUntil([] { return !AppSession::dialog(QStringLiteral("settingsDialog")); }, 5s) ||
           s.fail(QStringLiteral("the settings did not close"));
}

// Started again: the tree as it was left; then, in Chinese, the lunar labels.
void calRestartPhase(AppSession &s, QWidget &window, const QStringList &) {
    if (!s.unlock() || !s.giveKeyboardTo(window))
        return;
    // The library comes back in the mode it was left in; the tab is clicked only when needed.
    if (!findShown(QStringLiteral("dateTreeView"), DateTreeView::staticMetaObject.className()) &&
        !calChooseMode(s, QStringLiteral("activity_library"), QStringLiteral("dateTree")))
        return;
    // Also waits until the saved groups have been read; without that, REOPENED could be empty
    // although the file holds them.
    DateTreeView *tree = calTree(s);
    if (!tree)
        return;
    s.screenshot(QStringLiteral("07-date-tree-restarted"));
    // Nothing in the tree has been clicked in this run, so the open groups reported here can come
    // only from what the previous run saved.
    AppSession::report(QStringLiteral("REOPENED"), calOpenRows(tree));
    AppSession::report(QStringLiteral("REOPENED_NOTES"), calTreeDayNotes(tree));

    // The language is changed first and the calendar view is fetched afterwards, so the pointer
    // used below belongs to the calendar as it stands in Chinese.
    if (!calChooseChinese(s) || !calChooseMode(s, QStringLiteral("activity_calendar"), QStringLiteral("calendar")))
        return;
    CalendarMonthView *view = calMonthView(s);
    if (!view)
        return;
    // To February 2026 through the year-and-month dialog: a double click on the month title.
    if (!calClickAt(s, view->findChild<QWidget *>(QStringLiteral("calMonthName")),
                    view->findChild<QWidget *>(QStringLiteral("calMonthName"))->rect().center(), QStringLiteral("the month title"),
                    true))
        return;
    auto *dialog = s.waitForShown<QWidget>(QStringLiteral("calYearMonthDialog"), 5s);
    if (!dialog)
        return;
    // The list of years starts at 1970, so a year's row is its distance from there: 2026 is row
    // 56. A row beyond the end gives null, which is recorded as a failure.
    auto *years = dialog->findChild<QListWidget *>(QStringLiteral("calYearPicker"));
    QListWidgetItem *year = years ? years->item(2026 - 1970) : nullptr;
    if (!year)
        return void(s.fail(QStringLiteral("the year picker lists no 2026")));
    // visualItemRect tells where the row lies in the viewport at the current scroll position, so
    // the row has to be scrolled into sight before its centre can be clicked.
    years->scrollToItem(year, QAbstractItemView::PositionAtCenter);
    AppSession::pause(200);
    if (!calClickAt(s, years->viewport(), years->visualItemRect(year).center(), QStringLiteral("the year 2026")))
        return;
    // The month chip combines with the year currently chosen, so the year's row is given time to
    // become current before the chip is pressed.
    test::waitUntil([&] { return years->currentRow() == 2026 - 1970; }, 3s);
    if (!s.click(dialog->findChild<QWidget *>(QStringLiteral("calMonthChip2")), QStringLiteral("the month chip 02")))
        return;
    // The view keeps its month as the first day of it. No further button is pressed: choosing the
    // chip is expected to turn the calendar.
    if (!test::waitUntil([&] { return view->viewState().month == QDate(2026, 2, 1); }, 5s))
        return void(s.fail(QStringLiteral("the calendar did not turn to February 2026")));
    const auto labels = [&] {
        QStringList out;
        for (const QDate &day : {QDate(2026, 2, 16), QDate(2026, 2, 17), QDate(2026, 2, 19)}) {
            const int i = calCellIndex(view->grid(), day);
            out << (i < 0 ? QStringLiteral("<none>") : view->grid()->cells().at(i).label);
        }
        return out.join(QLatin1Char(','));
    };
    AppSession::report(QStringLiteral("LABELS_OFF"), labels());
    auto *lunar = view->findChild<QToolButton *>(QStringLiteral("calLunarToggle"));
    AppSession::report(QStringLiteral("LUNAR_TIP"), lunar ? lunar->toolTip() : QString());
    auto *setOnDay = view->findChild<QPushButton *>(QStringLiteral("calSetReminderOnDay"));
    AppSession::report(QStringLiteral("SET_ON_DAY_TEXT_ZH"), setOnDay ? setOnDay->text() : QString());
    if (!s.click(lunar, QStringLiteral("the lunar toggle")))
        return;
    // Waits for the view's state to change, then briefly for the cells to be built and drawn with
    // their new labels.
    test::waitUntil([&] { return view->viewState().showLunar; }, 3s);
    AppSession::pause(300);
    s.screenshot(QStringLiteral("09-calendar-lunar"));
    AppSession::report(QStringLiteral("LABELS_ON"), labels());
    closeMainWindow(s, window);
}

// The calls are chained, so one failed registration makes the constant false and the test stops at
// its first assertion. The three names must match those passed to runApplicationPhase.
const bool kCalendarPhases = registerPhase(QStringLiteral("calendar-month"), calMonthPhase) &&
                             registerPhase(QStringLiteral("calendar-tree-open"), calTreeOpenPhase) &&
                             registerPhase(QStringLiteral("calendar-restart"), calRestartPhase);

// ---------------------------------------------------------------- the test's side

void calEditRecord(const QString &id, std::function<void(IndexRecord &)> edit) {
    // The edit is keyed by the note's id and changes its index record in place. The coroutine is
    // waited for, so the lambda's references to the test's variables stay valid and the change is
    // done before the vault service is closed.
    QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
    edits.insert(id, std::move(edit));
    QCoro::waitFor(FileService::instance().repo().batchUpdateMeta(std::move(edits), true));
}

bool calSetLocale(const QString &locale) {
    // Edits the settings file the application reads at its start, so it has to run while the
    // application is not running. A file that does not exist gives false and is not created here;
    // the test calls this after rememberVaultAtLaunch.
    const QString path = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
                             .filePath(kApplicationName + QStringLiteral("/app_settings.json"));
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // With exceptions turned off, unreadable text gives a discarded value. That is not an object,
    // so the function returns false before the file has been opened for writing and its content is
    // left as it was.
    Json settings = Json::parse(f.readAll().toStdString(), nullptr, false);
    f.close();
    if (!settings.is_object())
        return false;
    // Only this entry changes; the other settings, such as those written for the launch, are
    // written back with it. A missing "app" object is created by the access itself.
    settings["app"]["locale"] = locale.toStdString();
    // Truncating matters when the new text is shorter than the old: leftover bytes after the
    // closing brace would make the file invalid JSON.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(QByteArray::fromStdString(settings.dump())) > 0;
}

// The three runs share one vault and one settings file, and each starts from what the one before
// it left. The tree run must therefore come before the restart run, and the language set to
// English here holds until the restart run changes it.
TEST(CalendarInTheApp, DaysShowNotesRemindersAndDueDatesTheTreeStaysOpenAndLunarLabelsShow) {
    ASSERT_TRUE(kCalendarPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("Calendar"), currentTestName());
    const QDate today = QDate::currentDate();
    const QDate chosen = calChosenDay();
    openVaultService(vault);
    // Created today: a note and a task due on the chosen day. Created on the chosen day: a
    // note whose reminder is that afternoon. Created a year ago: one more for the tree.
    (void)createStoredNote(kTodayNote);
    const StoredNote task = createStoredNote(kTaskNote);
    const StoredNote reminded = createStoredNote(kReminderNote);
    const StoredNote old = createStoredNote(kTreeNote);
    // Only the due date moves to the chosen day. The creation time stays today's, so the task is
    // listed among today's notes and puts just a marker on the chosen day.
    calEditRecord(task.id, [&](IndexRecord &r) {
        r.kind = QStringLiteral("task");
        r.taskStatus = QStringLiteral("todo");
        r.dueDate = calAt(chosen, 17);
    });
    // Both times fall on the chosen day: the creation at 08:00 puts the note in that day's list,
    // and the reminder at 15:00 puts it among the cards.
    calEditRecord(reminded.id, [&](IndexRecord &r) {
        r.created = calAt(chosen, 8);
        r.remindAt = calAt(chosen, 15);
    });
    // This gives the tree a second year, whose group is not clicked. Were its key to turn up among
    // the open groups, the comparison with the three expected keys would fail.
    calEditRecord(old.id, [&](IndexRecord &r) { r.created = calAt(today.addYears(-1), 12); });
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));
    // The phases look for English texts and the first run's expectations are English, so the
    // language must not depend on the machine.
    ASSERT_TRUE(calSetLocale(QStringLiteral("en")));

    PhaseRunOptions options;
    // Single waits within a phase may take up to 20 seconds, so the limit for a whole run is set
    // well above that.
    options.timeout = 150s;
    const PhaseRun month = runApplicationPhase(QStringLiteral("calendar-month"), {}, shots, options);
    ASSERT_EQ(month.failures(), QString()) << month.all();
    EXPECT_EQ(month.exitCode, 0) << month.all();
    // Today: its notes, and only the notes marker (the task's due date is on the chosen day).
    EXPECT_EQ(month.value("TODAY_SELECTED"), QStringLiteral("yes")) << month.all();
    EXPECT_EQ(month.value("TODAY_NOTES"), kTodayNote + QStringLiteral("; ") + kTaskNote) << month.all();
    EXPECT_EQ(month.value("TODAY_MARKERS"), QStringLiteral("notes")) << month.all();
    // The chosen day: two markers at most, the reminders first and then the due date.
    EXPECT_EQ(month.value("CHOSEN_MARKERS"), QStringLiteral("pending,due")) << month.all();
    EXPECT_EQ(month.value("LABEL_EN"), QString()) << "no label without a toggle: " << month.all();
    // Month and day without leading zeros: 7 March reads "3/7".
    EXPECT_EQ(month.value("CHOSEN_DATE"), QStringLiteral("%1/%2").arg(chosen.month()).arg(chosen.day())) << month.all();
    EXPECT_EQ(month.value("CHOSEN_CARDS"), kReminderNote + QStringLiteral(" (note); ") + kStandaloneTitle + QStringLiteral(" (standalone)"))
        << month.all();
    // The task is due on this day but was created today, so it must not appear in this list.
    EXPECT_EQ(month.value("CHOSEN_NOTES"), kReminderNote) << month.all();
    // One for the note's reminder and one for the standalone reminder; the task's due date is not
    // counted.
    EXPECT_EQ(month.value("REMINDER_BADGE"), QStringLiteral("2")) << month.all();
    EXPECT_EQ(month.value("SET_ON_DAY_TEXT"), QStringLiteral("Set reminder on this day")) << month.all();
    // The same moment is expected twice: as the time the dialog offers, and as the time stored
    // after only a title was typed.
    const QString nineOClock = QString::number(calAt(chosen, 9));
    EXPECT_EQ(month.value("DIALOG_AT"), nineOClock) << month.all();
    EXPECT_EQ(month.value("STORED_AT"), nineOClock) << month.all();
    // Checked by content and not as a whole, since the two earlier cards are still listed beside
    // the new one.
    EXPECT_TRUE(month.value("CARDS_AFTER").contains(kNewReminderTitle + QStringLiteral(" (standalone)"))) << month.all();

    const PhaseRun open = runApplicationPhase(QStringLiteral("calendar-tree-open"), {}, shots, options);
    ASSERT_EQ(open.failures(), QString()) << open.all();
    const QString year = DateTreeView::yearKey(today.year());
    const QString monthKey = DateTreeView::monthKey(today.year(), today.month());
    const QString day = DateTreeView::dayKey(today);
    // Sorted as text just as calOpenRows does it, so the comparison does not depend on the order
    // of the rows in the tree.
    QStringList openKeys{year, monthKey, day};
    openKeys.sort();
    const QString expectedOpen = openKeys.join(QLatin1Char(','));
    EXPECT_EQ(open.value("OPEN_AT_FIRST"), QString()) << "every group starts closed: " << open.all();
    EXPECT_EQ(open.value("OPENED"), expectedOpen) << open.all();
    // Written in the format of calTreeDayNotes. A single day box is expected, as only today's
    // group was opened.
    const QString todayNotes = day + QLatin1Char('=') + kTodayNote + QStringLiteral("; ") + kTaskNote;
    EXPECT_EQ(open.value("OPENED_NOTES"), todayNotes) << open.all();

    const PhaseRun restart = runApplicationPhase(QStringLiteral("calendar-restart"), {}, shots, options);
    ASSERT_EQ(restart.failures(), QString()) << restart.all();
    EXPECT_EQ(restart.exitCode, 0) << restart.all();
    // Compared with the very value the second run had to report, so a group lost or opened in
    // addition after the restart fails here.
    EXPECT_EQ(restart.value("REOPENED"), expectedOpen) << restart.all();
    EXPECT_EQ(restart.value("REOPENED_NOTES"), todayNotes) << restart.all();
    // The language changed while the program runs reaches the calendar's own texts too.
    EXPECT_EQ(restart.value("LUNAR_TIP"), QStringLiteral("农历")) << restart.all();
    EXPECT_EQ(restart.value("SET_ON_DAY_TEXT_ZH"), QStringLiteral("在这天设置提醒")) << restart.all();
    EXPECT_EQ(restart.value("LABELS_OFF"), QStringLiteral(",,")) << restart.all();
    // 16 February 2026 is the last day of the twelfth lunar month, the 17th the first day of
    // the year, the 19th its third day.
    EXPECT_EQ(restart.value("LABELS_ON"), QStringLiteral("除夕,春节,初三")) << restart.all();
}

} // namespace calendar_acceptance
