// On a real home page, every step through the list modes shows exactly one body in the
// library's list body: the titles list, the cards, the month, the date tree or the agenda.
#include "main/agenda/agenda_view.h"
#include "main/calendar/calendar_month_view.h"
#include "main/calendar/date_tree_view.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "main/library/library_sidebar.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "ui/library/library_list_body.h"
#include "ui/library/note_card_grid.h"
#include "utils/clock.h"

#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace zd;

// Builds a shown page with one note, collects the five body widgets once, then clicks mode tabs
// and activity items and compares the names of the visible widgets with a one-name list. That
// comparison fails both when no body shows and when two do. The steps run on one page, so each
// starts from the mode the previous one left. The last part keeps the cards mode and changes only
// the search text.
TEST(LibraryBodiesOnHomePage, EachStepThroughTheModesShowsExactlyOneBody) {
    // The list mode is shared beyond this test. Declared first, the guard runs last, after the
    // page is destroyed, and also when an ASSERT returns early.
    const auto resetMode = qScopeGuard([] { listMode = ListMode::titles; });
    ManualClock clock(QDateTime(QDate(2024, 3, 15), QTime(10, 0)).toMSecsSinceEpoch());
    HomePage page(AppSettings(), std::make_unique<PageHomePageHost>(), &clock);
    page.state().setVaultFolder(QStringLiteral("/vault"));
    auto meta = std::make_shared<NoteMeta>();
    meta->title = QStringLiteral("Made today");
    // One hour before the clock's 10:00, so the note's creation time is 09:00 on the same day.
    meta->createdMs = clock.nowMs() - 3'600'000;
    page.state().setNotes({std::make_shared<NoteEntry>(QStringLiteral("/vault/notes/n1.md.enc"), meta, QString())});
    page.resize(1300, 800);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QList<std::pair<QString, QWidget *>> bodies = {
        {QStringLiteral("titles"), page.findChild<LibraryListBody *>()},
        {QStringLiteral("cards"), page.findChild<NoteCardGrid *>()},
        {QStringLiteral("month"), page.findChild<CalendarMonthView *>()},
        {QStringLiteral("tree"), page.findChild<DateTreeView *>()},
        {QStringLiteral("agenda"), page.findChild<AgendaView *>()},
    };
    // Stops here on a missing body, because the lambda below dereferences each pointer unchecked.
    for (const auto &[name, body] : bodies)
        ASSERT_TRUE(body) << name.toStdString();
    const auto visible = [&] {
        QStringList shown;
        for (const auto &[name, body] : bodies)
            if (body->isVisible())
                shown << name;
        return shown;
    };
    // A failed ASSERT leaves only this lambda, so the loop would still go on to its next check.
    const auto tap = [&](const char *button) {
        auto *b = page.sidebar()->findChild<QToolButton *>(QString::fromLatin1(button));
        ASSERT_TRUE(b) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    };
    struct Step {
        const char *button;
        const char *shows;
    };
    // Returning to the library restores its own last mode: the tree picked in step 2 is back in
    // step 6, after month and agenda, and the cards of step 7 are back in step 9.
    const Step steps[] = {
        {"modeTab_cardGrid", "cards"},  {"modeTab_dateTree", "tree"},   {"activity_calendar", "month"},
        {"modeTab_agenda", "agenda"},   {"modeTab_calendar", "month"},  {"activity_library", "tree"},
        {"modeTab_cardGrid", "cards"},  {"activity_calendar", "month"}, {"activity_library", "cards"},
        {"modeTab_titles", "titles"},
    };
    EXPECT_EQ(visible(), QStringList{QStringLiteral("titles")});
    for (const Step &step : steps) {
        tap(step.button);
        EXPECT_EQ(visible(), QStringList{QString::fromLatin1(step.shows)}) << "after " << step.button;
    }
    // A search without matches in the cards mode: the list says so, alone.
    tap("modeTab_cardGrid");
    page.state().setSearchText(QStringLiteral("nothing like this"));
    // Polls for up to 3 s, so the switch need not happen within the call that sets the text.
    ASSERT_TRUE(test::waitUntil([&] { return visible() == QStringList{QStringLiteral("titles")}; },
                                std::chrono::milliseconds(3000)))
        << visible().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(page.findChild<LibraryListBody *>()->shown(), LibraryListBody::Shown::SearchEmpty);
    // No tab is tapped here: the cards must return from the kept mode alone.
    page.state().setSearchText(QString());
    EXPECT_TRUE(test::waitUntil([&] { return visible() == QStringList{QStringLiteral("cards")}; },
                                std::chrono::milliseconds(3000)))
        << visible().join(QLatin1Char(',')).toStdString();
}
