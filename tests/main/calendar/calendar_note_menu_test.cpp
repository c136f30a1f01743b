// The calendar's note entries on the real home page over a real vault: a secondary click on
// a note's reminder card opens the card's frosted menu, and its Pin, Rename... and Delete run the
// library's own note actions; the vault's index and the month view show what they did. A
// rename started from a row's library menu opens its field over the row.
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/calendar_note_row.h"
#include "main/calendar/calendar_reminder_section.h"
#include "main/calendar/date_tree_view.h"
#include "main/library/library_sidebar.h"
#include "support/vault_window.h"
#include "ui/common/frosted_menu.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QToolButton>
#include <QWindow>

namespace zd::test {
namespace {

using namespace std::chrono_literals;

// Drives the calendar through real clicks and reads results back from both the vault's index and
// the widgets. The helpers build on each other: the window must be open first, then a note is
// made, the calendar is opened, a card's menu is opened and an entry is chosen. The lookup helpers
// assert nothing themselves; they return null, false or an empty value, so each test has to check
// the result before using it.
class CalendarNoteMenu : public VaultWindowTest {
protected:
    void TearDown() override {
        // An open menu is closed and the list mode put back to titles before the base class takes
        // its own fixture down.
        dismissFrostedMenu();
        listMode = ListMode::titles;
        VaultWindowTest::TearDown();
    }
    // Lists the index afresh on each call, so it can be polled while an action is still being
    // written.
    IndexRecord record(const QString &id) {
        for (const IndexRecord &r : ::zd::test::wait(FileService::instance().repo().list()))
            if (r.id == id)
                return r;
        // An id that is not in the index yields a default record. Its empty id is what inIndex()
        // tests for, and its empty title lets a wait for a new title simply go on polling.
        return IndexRecord();
    }
    bool inIndex(const QString &id) { return !record(id).id.isEmpty(); }

    // A note made now with a reminder today at noon, shown in the calendar on today.
    QString noteWithReminderToday(const QString &title) {
        const NoteCreationResult made = createNote(title);
        // Noon is local time, in the middle of the day, so the reminder falls on today's date
        // whether the test runs before or after it.
        const qint64 noon = QDateTime(QDate::currentDate(), QTime(12, 0)).toMSecsSinceEpoch();
        QMap<QString, EncryptedRepo::IndexRecordEdit> edits;
        // The edit captures the time by value, so it does not depend on this function's local
        // variable when the batch runs it.
        edits.insert(made.record.id, [noon](IndexRecord &r) { r.remindAt = noon; });
        ::zd::test::wait(FileService::instance().repo().batchUpdateMeta(edits));
        ::zd::test::wait(m_page->state().scan());
        // The reminder was written straight to the repository, so the scan has to finish first for
        // the page's state to take it in.
        return made.record.id;
    }
    CalendarMonthView *openCalendar() {
        auto *tab = m_page->sidebar()->findChild<QToolButton *>(QStringLiteral("activity_calendar"));
        if (!tab)
            return nullptr;
        QTest::mouseClick(tab, Qt::LeftButton);
        auto *month = m_page->findChild<CalendarMonthView *>();
        // Existing is not enough: the view must become visible within five seconds, otherwise the
        // caller gets null.
        return month && waitUntil([&] { return month->isVisible(); }, 5s) ? month : nullptr;
    }
    CalendarReminderCard *cardOf(CalendarMonthView *month, const QString &id) {
        // A rebuild can replace the cards, so the card is searched for on each call and should not
        // be kept across one. isNoteCard() is tested before note() is used, and hidden cards are
        // passed over.
        for (auto *c : month->findChildren<CalendarReminderCard *>())
            if (c->isNoteCard() && c->note()->id() == id && c->isVisible())
                return c;
        return nullptr;
    }
    // A secondary click on the note's card; the card's menu once it is open.
    QWidget *openCardMenu(CalendarMonthView *month, const QString &id) {
        CalendarReminderCard *card = nullptr;
        // The condition also stores the card it finds, so after a successful wait the pointer is
        // set.
        if (!waitUntil([&] { return (card = cardOf(month, id)) != nullptr; }, 10s))
            return nullptr;
        rightClick(card, QPoint(12, card->height() / 2));
        QWidget *menu = nullptr;
        waitUntil([&] {
            menu = openFrostedMenuPanel();
            // The object name is checked as well, so another frosted panel that happens to be open
            // does not end the wait.
            return menu && menu->objectName() == QLatin1String("calReminderMenu") && menu->isVisible();
        }, 5s);
        return menu;
    }
    // A secondary click through the window, as the window system gives it: the window turns
    // it into the context menu request of the widget under the pointer.
    void rightClick(QWidget *w, QPoint at) {
        // The window handle exists only once the native window has been created, so the widget
        // must belong to a window that is already shown.
        QWindow *window = w->window()->windowHandle();
        // A click sent to the widget itself would deliver only mouse events and no context menu
        // request. Because the click goes to the window, the point is mapped from the widget's
        // coordinates to the window's.
        QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, w->mapTo(w->window(), at));
    }
    static QWidget *entry(QWidget *menu, const char *value) {
        // Entries are found by object name, so "pin" looks for "calMenu_pin". A hidden entry
        // counts as absent.
        QWidget *row = menu->findChild<QWidget *>(QStringLiteral("calMenu_") + QString::fromLatin1(value));
        return row && row->isVisible() ? row : nullptr;
    }
    static bool choose(QWidget *menu, const char *value) {
        QWidget *row = entry(menu, value);
        if (!row)
            return false;
        QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
        return true;
    }
    // Accepts a null card and gives an empty string, so a wait can poll it while the card is being
    // replaced.
    static QString cardTitle(CalendarReminderCard *card) {
        auto *title = card ? card->findChild<QLabel *>(QStringLiteral("calCardTitle")) : nullptr;
        return title ? title->text() : QString();
    }
};

TEST_F(CalendarNoteMenu, PinFromANoteCardStoresThePinAndTheMenuOffersUnpin) {
    // A fatal assertion inside a helper only leaves that helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1300, 900)));
    const QString id = noteWithReminderToday(QStringLiteral("Alpha"));
    CalendarMonthView *month = openCalendar();
    ASSERT_TRUE(month);
    QWidget *menu = openCardMenu(month, id);
    ASSERT_TRUE(menu);
    // The card menu's note entries, after its reminder entries.
    for (const char *value : {"open_note", "pin", "rename", "delete"})
        EXPECT_NE(entry(menu, value), nullptr) << value;
    EXPECT_EQ(entry(menu, "pin")->accessibleName(), QStringLiteral("Pin"));
    EXPECT_EQ(entry(menu, "rename")->accessibleName(), QStringLiteral("Rename..."));
    ASSERT_TRUE(choose(menu, "pin"));
    ASSERT_TRUE(waitUntil([&] { return record(id).pinned; }, 10s));
    // The index and the page's list are updated separately, so each gets its own wait. listed() is
    // checked for null before its record is read.
    ASSERT_TRUE(waitUntil([&] { return listed(id) && listed(id)->meta().pinned; }, 10s));
    // The rebuilt month view's card knows its note is pinned.
    menu = openCardMenu(month, id);
    ASSERT_TRUE(menu);
    // Only the label changes: the entry keeps the name "pin", which is why the same value is
    // chosen again below to unpin.
    EXPECT_EQ(entry(menu, "pin")->accessibleName(), QStringLiteral("Unpin"));
    // A rebuild of the page while the menu is open replaces the card; the choice still runs.
    month->rebuild();
    // Widgets handed to deleteLater() would otherwise linger until the event loop ran. Destroying
    // them now makes sure the choice below does not lean on the old card.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(choose(menu, "pin"));
    ASSERT_TRUE(waitUntil([&] { return !record(id).pinned; }, 10s));
}

TEST_F(CalendarNoteMenu, RenameOpensAFieldOnTheCardThatStoresTheTitle) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1300, 900)));
    const QString id = noteWithReminderToday(QStringLiteral("Alpha"));
    CalendarMonthView *month = openCalendar();
    ASSERT_TRUE(month);

    // Escape gives up: nothing is written.
    QWidget *menu = openCardMenu(month, id);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(choose(menu, "rename"));
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = month->inlineRename()->field()) && field->isVisible(); }, 5s));
    EXPECT_TRUE(qobject_cast<CalendarReminderCard *>(field->parentWidget())) << "the field stands on the card";
    EXPECT_EQ(field->text(), QStringLiteral("Alpha"));
    QTest::keyClicks(field, "Nope");
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !month->inlineRename()->field(); }, 5s));
    // Read from the index rather than the card, so a title written in spite of Escape would show
    // up.
    EXPECT_EQ(record(id).title, QStringLiteral("Alpha"));

    menu = openCardMenu(month, id);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(choose(menu, "rename"));
    ASSERT_TRUE(waitUntil([&] { return (field = month->inlineRename()->field()) && field->isVisible(); }, 5s));
    // No selectAll() here, unlike the row tests: if the title were not selected on opening, typing
    // would give something like "AlphaBeta" and the wait below would fail.
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 5s));
    // The title is selected: typing replaces it.
    QTest::keyClicks(field, "Beta");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return record(id).title == QLatin1String("Beta"); }, 10s)) << record(id).title.toStdString();
    // The card is looked up anew on each poll, because storing the title may rebuild the view.
    ASSERT_TRUE(waitUntil([&] { return cardTitle(cardOf(month, id)) == QLatin1String("Beta"); }, 10s));
    EXPECT_EQ(month->inlineRename()->field(), nullptr);
}

TEST_F(CalendarNoteMenu, RenameFromARowsLibraryMenuOpensTheFieldOverTheRow) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1300, 900)));
    const QString id = noteWithReminderToday(QStringLiteral("Alpha"));
    CalendarMonthView *month = openCalendar();
    ASSERT_TRUE(month);
    // The note was made today: it is also among the day's notes.
    CalendarNoteRow *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *r : month->findChildren<CalendarNoteRow *>())
            if (r->note()->id() == id && r->isVisible())
                row = r;
        return row != nullptr;
    }, 10s));
    rightClick(row, QPoint(12, row->height() / 2));
    QWidget *rename = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *panel = openFrostedMenuPanel();
        // The row opens the library's menu, whose entries carry the prefix "noteMenu_", so entry()
        // and choose() cannot find them.
        rename = panel ? panel->findChild<QWidget *>(QStringLiteral("noteMenu_rename")) : nullptr;
        return rename && rename->isVisible();
    }, 5s));
    QTest::mouseClick(rename, Qt::LeftButton, Qt::NoModifier, rename->rect().center());
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = month->inlineRename()->field()) && field->isVisible(); }, 5s));
    EXPECT_TRUE(qobject_cast<CalendarNoteRow *>(field->parentWidget())) << "the field stands on the row";
    // Selecting everything makes the result "Gamma" whatever the field had selected when it
    // opened.
    field->selectAll();
    QTest::keyClicks(field, "Gamma");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return record(id).title == QLatin1String("Gamma"); }, 10s));
}

TEST_F(CalendarNoteMenu, RenameFromADateTreeRowOpensTheFieldOverTheRow) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1300, 900)));
    // This note has no reminder; its row stands in the tree under the day it was made.
    const NoteCreationResult made = createNote(QStringLiteral("Alpha"));
    ::zd::test::wait(m_page->state().scan());
    auto *tab = m_page->sidebar()->findChild<QToolButton *>(QStringLiteral("modeTab_dateTree"));
    ASSERT_TRUE(tab);
    QTest::mouseClick(tab, Qt::LeftButton);
    auto *tree = m_page->findChild<DateTreeView *>();
    ASSERT_TRUE(tree && waitUntil([&] { return tree->isVisible(); }, 5s));
    const QDate today = QDate::currentDate();
    // The order runs from the outside in: year, month, day. Each click opens a group so that the
    // next one can become visible, and the day's rows come last.
    for (const QString &key : {DateTreeView::yearKey(today.year()), DateTreeView::monthKey(today.year(), today.month()),
                               DateTreeView::dayKey(today)}) {
        // Starts at null for each level, so a group found for the year cannot be taken for the
        // month.
        QWidget *group = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            // The groups share one object name; the groupKey property tells them apart.
            for (QWidget *w : tree->findChildren<QWidget *>(QStringLiteral("dateTreeGroup")))
                if (w->property("groupKey").toString() == key && w->isVisible())
                    group = w;
            return group != nullptr;
        }, 5s)) << key.toStdString();
        QTest::mouseClick(group, Qt::LeftButton, Qt::NoModifier, group->rect().center());
    }
    CalendarNoteRow *row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto *r : tree->findChildren<CalendarNoteRow *>())
            if (r->note()->id() == made.record.id && r->isVisible())
                row = r;
        return row != nullptr;
    }, 5s));
    rightClick(row, QPoint(12, row->height() / 2));
    QWidget *rename = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        QWidget *panel = openFrostedMenuPanel();
        rename = panel ? panel->findChild<QWidget *>(QStringLiteral("noteMenu_rename")) : nullptr;
        return rename && rename->isVisible();
    }, 5s));
    QTest::mouseClick(rename, Qt::LeftButton, Qt::NoModifier, rename->rect().center());
    QLineEdit *field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = tree->inlineRename()->field()) && field->isVisible(); }, 5s));
    // Stricter than a check of the type: the field's parent must be the very row that was clicked.
    EXPECT_EQ(field->parentWidget(), row);
    field->selectAll();
    QTest::keyClicks(field, "Delta");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return record(made.record.id).title == QLatin1String("Delta"); }, 10s));
}

TEST_F(CalendarNoteMenu, DeleteAsksThenMovesTheNoteToTheTrashAndTheDayForgetsIt) {
    ASSERT_NO_FATAL_FAILURE(openWindow(QSize(1300, 900)));
    // A second note that must survive, so a delete that took more than its own note would be
    // noticed.
    const NoteCreationResult keep = createNote(QStringLiteral("Keep"));
    const QString id = noteWithReminderToday(QStringLiteral("Gone"));
    CalendarMonthView *month = openCalendar();
    ASSERT_TRUE(month);
    const QString today = calendarDayKey(QDate::currentDate());
    // Only "Gone" has a reminder, so today starts with exactly one, and the empty day at the end
    // is a real change.
    ASSERT_EQ(month->data().dayReminders.value(today).size(), 1);
    QWidget *menu = openCardMenu(month, id);
    ASSERT_TRUE(menu);
    ASSERT_TRUE(choose(menu, "delete"));
    QMessageBox *box = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        box = m_page->findChild<QMessageBox *>(QStringLiteral("noteTrashConfirm"));
        return box && box->isVisible();
    }));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !inIndex(id); }, 10s));
    bool trashed = false;
    // The flag gathers over the whole trash, so the note's place in the list does not matter.
    for (const IndexRecord &r : ::zd::test::wait(FileService::instance().repo().listTrash()))
        trashed |= r.id == id;
    EXPECT_TRUE(trashed);
    EXPECT_TRUE(inIndex(keep.record.id));
    // Checks the view's data and its widgets together: the day must hold no reminders and the card
    // must be gone. A day with no entry at all also reads as empty.
    ASSERT_TRUE(waitUntil([&] { return month->data().dayReminders.value(today).isEmpty() && !cardOf(month, id); }, 10s));
    // The toast follows the rescan that emptied the day.
    EXPECT_TRUE(waitUntil([&] { return m_page->state().lastToast() == QStringLiteral("Moved to trash"); }, 10s))
        << m_page->state().lastToast().toStdString();
}

} // namespace
} // namespace zd::test
