// On a real home page, the library's calendar and date tree modes show their own views in
// the list's place, and the other modes give the place back.
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "ui/library/library_list_body.h"
#include "services/reminders/reminder_store.h"
#include "support/qcoro_wait.h"
#include "ui/common/frosted_menu.h"
#include "support/wait_until.h"
#include "utils/clock.h"
#include "views/reminders/quick_reminder_dialog.h"

#include <QApplication>
#include <QEnterEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zd;

// Clicks through the modes on a full page and checks after each step which view holds the place.
// The month view, the date tree and the list all exist from the start and are only shown or
// hidden, so the pointers fetched once stay in use throughout.
TEST(CalendarOnHomePage, ListModesShowTheirViewsInTheListsPlace) {
    // listMode is a global. The guard puts it back even when an ASSERT leaves the test early, and
    // being declared first it runs last, after the page is gone.
    const auto resetMode = qScopeGuard([] { listMode = ListMode::titles; });
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch());
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Made today");
    // One hour before 10:00 is 09:00 on the same day, so the note counts under 2024-03-15.
    meta->createdMs = clock.nowMs() - 3'600'000;
    page.state().setNotes({std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n1.md.enc"), meta, QString())});
    page.resize(1300, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *month = page.findChild<CalendarMonthView *>();
    auto *tree = page.findChild<DateTreeView *>();
    auto *list = page.findChild<LibraryListBody *>();
    ASSERT_TRUE(month && tree && list);
    // A missing button is reported by its name and the click is skipped, so the run goes on to the
    // later checks.
    const auto tab = [&](const char *name) {
        auto *button = page.sidebar()->findChild<QToolButton *>(QString::fromLatin1(name));
        EXPECT_NE(button, nullptr) << name;
        if (button)
            QTest::mouseClick(button, Qt::LeftButton);
    };
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(month->isVisible());

    tab("activity_calendar");
    ASSERT_EQ(listMode, ListMode::calendar);
    EXPECT_TRUE(month->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(month->data().createdCount(QStringLiteral("2024-03-15")), 1);

    tab("modeTab_agenda");
    ASSERT_EQ(listMode, ListMode::agenda);
    // Only the month view is checked here; what the agenda shows in its place is covered by the
    // sidebar test.
    EXPECT_FALSE(month->isVisible());

    // The calendar panel is open at this point, so the library panel comes back first and its date
    // tree tab is clicked after that.
    tab("activity_library");
    tab("modeTab_dateTree");
    ASSERT_EQ(listMode, ListMode::dateTree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(month->isVisible());

    // A search that finds nothing: the list says so in the date tree's place.
    page.state().setSearchText(QStringLiteral("nothing like this"));
    // The search result arrives later than the text is set, so the test polls for up to three
    // seconds.
    ASSERT_TRUE(test::waitUntil([&] { return list->shown() == LibraryListBody::Shown::SearchEmpty; },
                                std::chrono::milliseconds(3000)));
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(tree->isVisible());
    page.state().setSearchText(QString());
    ASSERT_TRUE(test::waitUntil([&] { return tree->isVisible(); }, std::chrono::milliseconds(3000)));
    EXPECT_FALSE(list->isVisible());

    // The flat list, reached only through a remembered mode, shows in the same place.
    page.sidebar()->switchToListMode(ListMode::flat);
    ASSERT_EQ(listMode, ListMode::flat);
    // The flat list is the same DateTreeView in another form, so visibility alone can't tell the
    // two apart and flatList() has to be asked.
    EXPECT_TRUE(tree->isVisible());
    EXPECT_TRUE(tree->flatList());
    EXPECT_FALSE(list->isVisible());
    tab("modeTab_dateTree");
    EXPECT_TRUE(tree->isVisible());
    // Going back through the tab must also switch the view out of its flat form, not just keep it
    // visible.
    EXPECT_FALSE(tree->flatList());

    tab("modeTab_titles");
    ASSERT_EQ(listMode, ListMode::titles);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(tree->isVisible());
}

// Follows the whole path from a day in the grid through the menu and the dialog to the store, and
// back into the month view's data. Locals are destroyed in reverse order: first the page, then the
// store is closed, and the folder is removed after that.
TEST(CalendarOnHomePage, SetReminderOnThisDayStoresAQuickReminderAtNine) {
    const auto resetMode = qScopeGuard([] { listMode = ListMode::titles; });
    QTemporaryDir vault;
    ASSERT_TRUE(vault.isValid());
    // The store is opened with false and an empty callback, where the agenda tests pass true and
    // the current repo; no encrypted repo is set up here.
    test::wait(ReminderStore::instance().init(vault.path(), false, {}));
    const auto closeStore = qScopeGuard([] { ReminderStore::instance().dispose(); });
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch());
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(vault.path());
    page.resize(1300, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.sidebar()->findChild<QToolButton *>(QStringLiteral("activity_calendar")), Qt::LeftButton);
    auto *month = page.findChild<CalendarMonthView *>();
    ASSERT_TRUE(month && month->isVisible());
    // Finds the position of 20 March among the grid's cells, or -1 if it isn't there. The index is
    // needed because clicks go to the grid itself, at the centre of the cell's rectangle.
    const int day = [&] {
        for (int i = 0; i < month->grid()->cells().size(); ++i)
            if (month->grid()->cells()[i].date == QDate(2024, 3, 20))
                return i;
        return -1;
    }();
    ASSERT_GE(day, 0);
    QTest::mouseClick(month->grid(), Qt::LeftButton, {}, month->grid()->cellRect(day).center());
    auto *set = month->findChild<QPushButton *>(QStringLiteral("calSetReminderOnDay"));
    ASSERT_TRUE(set && set->isVisible());
    QTest::mouseClick(set, Qt::LeftButton);
    // The add-reminder menu under the button: a standalone reminder.
    ASSERT_TRUE(test::waitUntil([] { return openFrostedMenuPanel() != nullptr; }, std::chrono::milliseconds(3000)));
    QWidget *standalone = nullptr;
    // Menu entries are recognised by their accessible name, and hidden ones are passed over. The
    // null check after the loop catches a renamed entry.
    for (QWidget *w : openFrostedMenuPanel()->findChildren<QWidget *>())
        if (w->accessibleName() == QLatin1String("Standalone Reminder") && w->isVisible())
            standalone = w;
    ASSERT_NE(standalone, nullptr);
    QTest::mouseClick(standalone, Qt::LeftButton);
    QuickReminderDialogState *dialog = nullptr;
    // Searched from the top-level window, since the dialog need not be a child of the page. The
    // assignment inside the condition keeps the pointer for the lines below.
    ASSERT_TRUE(test::waitUntil([&] { return (dialog = page.window()->findChild<QuickReminderDialogState *>()) != nullptr; },
                                std::chrono::milliseconds(3000)));
    QTest::keyClicks(dialog->titleField(), "Dentist");
    // Return in the title field submits the dialog, so no time is entered and the preset one is
    // stored.
    QTest::keyClick(dialog->titleField(), Qt::Key_Return);
    ASSERT_TRUE(test::waitUntil([&] { return ReminderStore::instance().listPending().size() == 1; }, std::chrono::milliseconds(5000)));
    const StandaloneReminder stored = ReminderStore::instance().listPending().first();
    EXPECT_EQ(stored.title, QStringLiteral("Dentist"));
    // Nine o'clock on the clicked day, 20 March, although the clock stands at 10:00 on 15 March.
    EXPECT_EQ(stored.startAtMs, QDateTime(QDate(2024, 3, 20), QTime(9, 0)).toMSecsSinceEpoch());
    // The month view catches up after the store does, so it gets a wait of its own. Its reminders
    // are keyed by ISO date.
    ASSERT_TRUE(test::waitUntil([&] { return month->data().dayReminders.value(QStringLiteral("2024-03-20")).size() == 1; },
                                std::chrono::milliseconds(3000)));
    EXPECT_EQ(month->data().dayReminders.value(QStringLiteral("2024-03-20")).first().title, QStringLiteral("Dentist"));
}

// Dismisses a reminder from its card in the month view and checks both ends: the entry stays in
// the store as dismissed, and the day loses it.
TEST(CalendarOnHomePage, DismissOnACardGoesThroughTheAgendasOperations) {
    const auto resetMode = qScopeGuard([] { listMode = ListMode::titles; });
    QTemporaryDir vault;
    ASSERT_TRUE(vault.isValid());
    test::wait(ReminderStore::instance().init(vault.path(), false, {}));
    const auto closeStore = qScopeGuard([] { ReminderStore::instance().dispose(); });
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch());
    StandaloneReminder r;
    r.id = QStringLiteral("r-dentist");
    r.title = QStringLiteral("Dentist");
    r.startAtMs = QDateTime(QDate(2024, 3, 20), QTime(9, 0)).toMSecsSinceEpoch();
    r.createdMs = clock.nowMs();
    r.updatedMs = clock.nowMs();
    // Stored before the page exists, so the page finds the reminder when it first loads.
    test::wait(ReminderStore::instance().create(r));
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(vault.path());
    page.resize(1300, 900);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QTest::mouseClick(page.sidebar()->findChild<QToolButton *>(QStringLiteral("activity_calendar")), Qt::LeftButton);
    auto *month = page.findChild<CalendarMonthView *>();
    ASSERT_TRUE(month && month->isVisible());
    // Stays -1 when the day isn't in the grid, which the check after the loop turns into a failure
    // before the index is used.
    int day = -1;
    for (int i = 0; i < month->grid()->cells().size(); ++i)
        if (month->grid()->cells()[i].date == QDate(2024, 3, 20))
            day = i;
    ASSERT_GE(day, 0);
    QTest::mouseClick(month->grid(), Qt::LeftButton, {}, month->grid()->cellRect(day).center());
    // Hover the shown card (the page may rebuild meanwhile and replace it).
    QToolButton *dismiss = nullptr;
    // Each poll looks the card up again and sends it an enter event, because the dismiss button
    // has to be visible before it is clicked and a rebuild may have replaced the card since the
    // last poll. The event is made by hand, so the real mouse pointer doesn't matter. dismiss then
    // belongs to the card of the last poll.
    ASSERT_TRUE(test::waitUntil([&] {
        auto *card = month->findChild<CalendarReminderCard *>();
        if (!card || !card->isVisible())
            return false;
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), card->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(card, &enter);
        dismiss = card->findChild<QToolButton *>(QStringLiteral("calCardDismiss"));
        return dismiss && dismiss->isVisible();
    }, std::chrono::milliseconds(3000)));
    QTest::mouseClick(dismiss, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return ReminderStore::instance().listPending().isEmpty(); }, std::chrono::milliseconds(5000)));
    // An empty pending list would also fit a deleted reminder; reading the entry back shows that
    // it was kept and only changed its status.
    EXPECT_EQ(ReminderStore::instance().get(QStringLiteral("r-dentist"))->status, ReminderStatus::dismissed);
    ASSERT_TRUE(test::waitUntil([&] { return month->data().dayReminders.value(QStringLiteral("2024-03-20")).isEmpty(); },
                                std::chrono::milliseconds(3000)));
}
