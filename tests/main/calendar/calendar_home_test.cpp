// On a real home page, the library's calendar and date tree modes show their own views in
// the list's place, and the other modes give the place back.
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "ui/library/library_list_body.h"
#include "utils/clock.h"

#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zd;

TEST(CalendarOnHomePage, ListModesShowTheirViewsInTheListsPlace) {
    const auto resetMode = qScopeGuard([] { listMode = ListMode::titles; });
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch());
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Made today");
    meta->createdMs = clock.nowMs() - 3'600'000;
    page.state().setNotes({std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n1.md.enc"), meta, QString())});
    page.resize(1300, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    auto *month = page.findChild<CalendarMonthView *>();
    auto *tree = page.findChild<DateTreeView *>();
    auto *list = page.findChild<LibraryListBody *>();
    ASSERT_TRUE(month && tree && list);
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
    EXPECT_FALSE(month->isVisible());

    tab("activity_library");
    tab("modeTab_dateTree");
    ASSERT_EQ(listMode, ListMode::dateTree);
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(month->isVisible());

    tab("modeTab_titles");
    ASSERT_EQ(listMode, ListMode::titles);
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(tree->isVisible());
}
