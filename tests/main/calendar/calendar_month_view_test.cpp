// The calendar month view on a real home page state, driven by real clicks: what each day
// cell shows, the layer toggles and month arrows, the selected day's reminders and notes,
// what a tap opens, and the year-and-month dialog.
#include "main/calendar/calendar_month_view.h"
#include "ui/common/frosted_menu.h"

#include "core/settings/app_settings.h"
#include "main/home/home_page_host.h"
#include "views/dialogs/note_picker_dialog.h"
#include "main/home/home_page_state.h"
#include "main/library/library_chrome.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "theme/color_scheme.h"
#include "utils/clock.h"
#include "utils/date_display.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QEnterEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// Local time, like the days of the grid, so a cell looked up by date matches in whatever zone the
// tests run.
qint64 calViewMs(int y, int m, int d, int h = 12, int min = 0) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch();
}

// Reports each save as done without writing anything, so the page state can run with no storage
// behind it.
struct CalendarTestHost : DefaultHomePageHost {
    QCoro::Task<bool> saveNoteEntry(std::shared_ptr<NoteEntry>, bool) override { co_return true; }
};

// Holds everything a view needs, in an order that matters: members are destroyed from the last to
// the first, so the window goes with its view before the state, and the state before the host and
// the clock it was given. Tests set the options and add notes first and call show() after that,
// because show() copies them into the hooks and the state.
struct CalendarViewFixture {
    ManualClock clock;
    CalendarTestHost host;
    std::unique_ptr<HomePageState> state;
    std::unique_ptr<QWidget> window;
    // Owned by the window through Qt's parent link, so it must not be deleted here. Null until
    // show() has run.
    CalendarMonthView *view = nullptr;
    QStringList opened;
    QList<AppSettings> saved;
    bool offerReminders = false;
    std::shared_ptr<CalendarReminderActions> actions;
    QList<QDateTime> added;
    QList<QDateTime> menuAdded;
    QStringList anchors;
    QStringList remindedNotes;

    // The locale is set before the state and the view exist, so their first texts are already in
    // that language. The default clock stands at 15 March 2024, 10:00, which the tests take as
    // today.
    explicit CalendarViewFixture(const char *locale = "en_US", qint64 nowMs = calViewMs(2024, 3, 15, 10)) : clock(nowMs) {
        setDisplayLocale(QString::fromLatin1(locale));
        state = std::make_unique<HomePageState>(AppSettings(), host, &clock);
    }
    // The locale is shared by the whole process, so each test hands it back as en_US for the next
    // one.
    ~CalendarViewFixture() { setDisplayLocale(QStringLiteral("en_US")); }

    // Only collects the note. After show() a new note reaches the view only through another
    // setNotes() and a rebuild.
    std::shared_ptr<NoteEntry> add(const QString &id, const QString &title, const std::function<void(NoteMeta &)> &edit) {
        auto meta = std::make_shared<NoteMeta>();
        meta->title = title;
        edit(*meta);
        auto entry = std::make_shared<NoteEntry>(id + QStringLiteral(".md.enc"), meta, QString());
        notes << entry;
        return entry;
    }

    void show() {
        state->setNotes(notes);
        window = std::make_unique<QWidget>();
        window->resize(420, 1000);
        CalendarMonthViewHooks hooks;
        hooks.openNote = [this](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
        hooks.saveSettings = [this](const AppSettings &s) { saved << s; };
        hooks.actions = actions;
        // Without this option the three reminder hooks stay empty, which is how the view learns
        // that the page cannot add reminders: it then hides its buttons and builds no cell menu.
        if (offerReminders) {
            hooks.addReminderAt = [this](QDateTime at) { added << at; };
            hooks.addReminderMenuAt = [this](QDateTime at, QWidget *anchor) {
                menuAdded << at;
                // The name of the anchor is kept rather than the pointer, so a test can tell which
                // button asked for the menu.
                anchors << (anchor ? anchor->objectName() : QString());
            };
            hooks.setReminderForNote = [this](std::shared_ptr<NoteEntry> n) { remindedNotes << n->id(); };
        }
        view = new CalendarMonthView(*state, hooks, &clock, window.get());
        view->setGeometry(0, 0, 420, 1000);
        window->show();
        // Lets the layout settle, since the clicks below are aimed at real cell rectangles.
        QApplication::processEvents();
    }

    int cellIndex(const QDate &date) const {
        const QList<CalendarCell> &cells = view->grid()->cells();
        for (int i = 0; i < cells.size(); ++i)
            if (cells[i].date == date)
                return i;
        // The grid holds only the weeks around the month shown, so a date outside it has no index.
        // Check for -1 before using the result.
        return -1;
    }
    // Needs a date inside the grid, because -1 would index out of range. Fetch the cell again
    // after a click instead of keeping the reference, since a rebuild renews the cells.
    const CalendarCell &cell(const QDate &date) const { return view->grid()->cells().at(cellIndex(date)); }

    void clickDay(const QDate &date, Qt::MouseButton button = Qt::LeftButton) {
        const int i = cellIndex(date);
        // A fatal check in a helper leaves the helper only. The calling test goes on, without the
        // click.
        ASSERT_GE(i, 0);
        QTest::mouseClick(view->grid(), button, {}, view->grid()->cellRect(i).center());
        QApplication::processEvents();
    }

    // Searches the whole tree below the view and returns null when nothing has that name and type.
    // The tests rely on the null to prove that a part of the page is absent.
    template <class W = QWidget>
    W *child(const char *name) const {
        return view->findChild<W *>(QString::fromLatin1(name));
    }

    void clickButton(const char *name) {
        auto *b = child<QAbstractButton>(name);
        // A missing button is reported by name and the click is skipped. As in clickDay(), the
        // test itself goes on.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
        QApplication::processEvents();
    }

    // Collected afresh on each call, because choosing another day builds new cards.
    QList<CalendarReminderCard *> cards() const { return view->findChildren<CalendarReminderCard *>(); }
    QStringList cardTitles() const {
        QStringList out;
        for (auto *c : cards())
            out << c->item().title;
        return out;
    }

    // Kept here as well as in the state, so that a test can add to the list and hand it over
    // again.
    QList<std::shared_ptr<NoteEntry>> notes;
};

using Marker = CalendarCell::Marker;

} // namespace

TEST(CalendarMonthView, CellsShowAtMostTwoMarkersInPriorityOrder) {
    CalendarViewFixture f;
    // 12 March: an overdue reminder, a pending recurring one, a due date and a created note.
    f.add("busy", "Busy", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 3, 12, 8);
        m.remindAtMs = calViewMs(2024, 3, 12, 9);
        m.dueDateMs = calViewMs(2024, 3, 12, 18);
    });
    f.add("ring", "Ring", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 1, 1);
        m.remindAtMs = calViewMs(2024, 3, 12, 9);
        m.recurringPattern = QStringLiteral("daily");
    });
    // 20 March: a due date and a created note only.
    f.add("due", "Due", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 3, 20, 8);
        m.dueDateMs = calViewMs(2024, 3, 20, 18);
    });
    f.add("later", "Later", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 1, 1);
        m.remindAtMs = calViewMs(2024, 3, 22, 9);
    });
    f.show();
    // The recurring reminder of the 12th lies in the past too: both are overdue there.
    EXPECT_EQ(f.cell(QDate(2024, 3, 12)).markers, (QList<Marker>{Marker::overdue, Marker::due}));
    EXPECT_EQ(f.cell(QDate(2024, 3, 20)).markers, (QList<Marker>{Marker::due, Marker::notes}));
    // The 22nd is still ahead of the clock, so its reminder counts as pending and not overdue.
    EXPECT_EQ(f.cell(QDate(2024, 3, 22)).markers, (QList<Marker>{Marker::pending}));
    const ColorScheme s = library_chrome::schemeFor(f.view);
    // Colours run parallel to the markers, so the first colour belongs to the first marker: the
    // error colour for overdue and the tertiary one for pending.
    EXPECT_EQ(f.cell(QDate(2024, 3, 12)).markerColors.first().rgb(), s.error.rgb());
    EXPECT_EQ(f.cell(QDate(2024, 3, 22)).markerColors.first().rgb(), s.tertiary.rgb());

    // The Due dates layer off: the 20th keeps its note dot; the switch is stored.
    f.clickButton("calFilterDueDates");
    EXPECT_EQ(f.cell(QDate(2024, 3, 20)).markers, QList<Marker>{Marker::notes});
    EXPECT_FALSE(f.state->settings().calFilterDueDates);
    // One click stores the settings once, and the copy handed to the hook already carries the new
    // value.
    ASSERT_EQ(f.saved.size(), 1);
    EXPECT_FALSE(f.saved.first().calFilterDueDates);
    EXPECT_TRUE(f.saved.first().calFilterNotes);
    // The Reminders layer off: no reminder marker anywhere.
    f.clickButton("calFilterReminders");
    EXPECT_EQ(f.cell(QDate(2024, 3, 22)).markers, QList<Marker>{});
    // With due dates and reminders both off, the dot of the note created on the 12th comes up,
    // which the two stronger markers had pushed out before.
    EXPECT_EQ(f.cell(QDate(2024, 3, 12)).markers, QList<Marker>{Marker::notes});
}

TEST(CalendarMonthView, PendingRecurringReminderDrawsARingAfterTheOverdueDot) {
    // The clock stands at noon of the same day, so the 9:00 reminder is overdue and the 20:00 one
    // still pending. One cell can therefore carry both kinds.
    CalendarViewFixture f("en_US", calViewMs(2024, 3, 12, 12));
    f.add("past", "Past", [](NoteMeta &m) { m.remindAtMs = calViewMs(2024, 3, 12, 9); });
    f.add("ring", "Ring", [](NoteMeta &m) {
        m.remindAtMs = calViewMs(2024, 3, 12, 20);
        m.recurringPattern = QStringLiteral("daily");
        m.dueDateMs = calViewMs(2024, 3, 12, 18);
        m.createdMs = calViewMs(2024, 3, 12, 8);
    });
    f.show();
    // The due date and the created notes of that day lose their place: a pending recurring
    // reminder ranks above both.
    EXPECT_EQ(f.cell(QDate(2024, 3, 12)).markers, (QList<Marker>{Marker::overdue, Marker::pendingRing}));
}

TEST(CalendarMonthView, TodayIsSelectedUntilAnArrowOrATapChangesIt) {
    CalendarViewFixture f;
    f.show();
    EXPECT_TRUE(f.cell(QDate(2024, 3, 15)).selected);
    EXPECT_TRUE(f.cell(QDate(2024, 3, 15)).today);
    EXPECT_EQ(f.child<QLabel>("calSelectedDate")->text(), QStringLiteral("3/15"));
    // A day of the next month is selected without changing the month.
    f.clickDay(QDate(2024, 4, 2));
    EXPECT_EQ(f.view->viewState().month, QDate(2024, 3, 1));
    EXPECT_TRUE(f.cell(QDate(2024, 4, 2)).selected);
    EXPECT_FALSE(f.cell(QDate(2024, 4, 2)).inMonth);
    EXPECT_FALSE(f.cell(QDate(2024, 3, 15)).selected);
    EXPECT_EQ(f.child<QLabel>("calSelectedDate")->text(), QStringLiteral("4/2"));
    f.clickButton("calNextMonth");
    EXPECT_EQ(f.view->viewState().month, QDate(2024, 4, 1));
    // An arrow drops the chosen day instead of carrying it over. The default then applies: today
    // is not in April, so the 1st is selected, and the 2nd chosen before is forgotten.
    EXPECT_FALSE(f.view->viewState().selectedDay.has_value());
    EXPECT_TRUE(f.cell(QDate(2024, 4, 1)).selected);
    EXPECT_EQ(f.child<QLabel>("calMonthName")->text(), QStringLiteral("Apr"));
    // From January back to December of the year before, and forward again.
    for (int i = 0; i < 4; ++i)
        f.clickButton("calPrevMonth");
    // Four steps back from April pass March, February and January and end in December, which takes
    // the year down with it.
    EXPECT_EQ(f.view->viewState().month, QDate(2023, 12, 1));
    EXPECT_EQ(f.child<QLabel>("calYear")->text(), QStringLiteral("2023"));
    f.clickButton("calNextMonth");
    EXPECT_EQ(f.view->viewState().month, QDate(2024, 1, 1));
}

TEST(CalendarMonthView, WeekdayRowFollowsTheLocalesFirstDay) {
    struct Case {
        const char *locale;
        QStringList labels;
        QDate firstCell;
    };
    // 1 March 2024 is a Friday. The Sunday before it is 25 February and the Monday before it 26
    // February, so the first cell shows which weekday opens the row.
    const Case cases[] = {
        {"en_US", {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"}, {2024, 2, 25}},
        {"de_DE", {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"}, {2024, 2, 26}},
    };
    for (const Case &c : cases) {
        CalendarViewFixture f(c.locale);
        f.show();
        QStringList labels;
        for (QLabel *l : f.view->weekdayLabels())
            labels << l->text();
        EXPECT_EQ(labels, c.labels) << c.locale;
        EXPECT_EQ(f.view->grid()->cells().first().date, c.firstCell) << c.locale;
        const ColorScheme s = library_chrome::schemeFor(f.view);
        // Saturday and Sunday in the weekend colour, wherever they stand.
        QLabel *sunday = f.view->weekdayLabels()[c.labels.indexOf(c.labels.contains(QStringLiteral("So")) ? "So" : "Sun")];
        EXPECT_EQ(sunday->palette().color(QPalette::WindowText), s.onSurfaceVariant) << c.locale;
        // Index 1 is Monday in the first case and Tuesday in the second, a workday in both, so it
        // must not carry the weekend colour.
        EXPECT_NE(f.view->weekdayLabels()[1]->palette().color(QPalette::WindowText), s.onSurfaceVariant) << c.locale;
    }
}

TEST(CalendarMonthView, SelectedDayListsRemindersThenNotesAndTapsOpenTheirNotes) {
    CalendarViewFixture f;
    // Created in January, so on 20 March this note shows up as a reminder card only and does not
    // raise the note count.
    f.add("n1", "Reminded note", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 1, 1);
        m.remindAtMs = calViewMs(2024, 3, 20, 9);
    });
    f.add("n2", "Made that day", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 3, 20, 8);
        m.updatedMs = calViewMs(2024, 3, 20, 8);
    });
    f.add("n3", "Only notes day", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 3, 21, 8); });
    f.add("n4", "Only reminders day", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 1, 1);
        m.remindAtMs = calViewMs(2024, 3, 22, 9);
    });
    f.show();
    // Today has nothing: the empty state.
    ASSERT_NE(f.child("calEmptyDay"), nullptr);
    EXPECT_EQ(f.child<QLabel>("calEmptyText")->text(), QStringLiteral("Enjoy the day"));
    EXPECT_EQ(f.child<QLabel>("calNoteBadge")->text(), QStringLiteral("0"));
    // The two badges treat zero differently: the note badge stays and reads 0, the reminder badge
    // disappears.
    EXPECT_TRUE(f.child<QLabel>("calNoteBadge")->isVisibleTo(f.view));
    EXPECT_FALSE(f.child<QLabel>("calReminderBadge")->isVisibleTo(f.view));

    f.clickDay(QDate(2024, 3, 20));
    EXPECT_EQ(f.cardTitles(), QStringList{"Reminded note"});
    ASSERT_NE(f.child("calNotesHeader"), nullptr);
    EXPECT_EQ(f.child<QLabel>("calReminderBadge")->text(), QStringLiteral("1"));
    EXPECT_EQ(f.child<QLabel>("calNoteBadge")->text(), QStringLiteral("1"));
    EXPECT_EQ(f.child("calEmptyDay"), nullptr);
    // Read after the click on the day, because the cards belong to the day that is selected now.
    QList<CalendarReminderCard *> cards = f.cards();
    ASSERT_EQ(cards.size(), 1);
    EXPECT_TRUE(cards.first()->isNoteCard());
    QTest::mouseClick(cards.first(), Qt::LeftButton, {}, cards.first()->rect().center());
    EXPECT_EQ(f.opened, QStringList{"n1"});
    QWidget *row = f.child("calDayNote");
    ASSERT_NE(row, nullptr);
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    // The card opened n1 and the row opened n2: both kinds of entry go through the same openNote
    // hook, in the order of the clicks.
    EXPECT_EQ(f.opened, (QStringList{"n1", "n2"}));

    // Notes but no reminders: no "Notes" header and no empty state.
    f.clickDay(QDate(2024, 3, 21));
    EXPECT_EQ(f.child("calNotesHeader"), nullptr);
    EXPECT_EQ(f.child("calEmptyDay"), nullptr);
    EXPECT_EQ(f.child("calRemindersHeader"), nullptr);
    // Reminders but no notes: neither notes nor "Enjoy the day".
    f.clickDay(QDate(2024, 3, 22));
    EXPECT_EQ(f.cardTitles(), QStringList{"Only reminders day"});
    EXPECT_EQ(f.child("calDayNote"), nullptr);
    EXPECT_EQ(f.child("calEmptyDay"), nullptr);
    // With the Reminders layer off the same day shows the empty state.
    f.clickButton("calFilterReminders");
    // The empty state goes by what is shown, not by what exists: the reminder of the 22nd is still
    // there, but its layer is off.
    EXPECT_TRUE(f.cardTitles().isEmpty());
    EXPECT_NE(f.child("calEmptyDay"), nullptr);
}

TEST(CalendarMonthView, UsLabelsShowOnlyInEnglishAndWhenSwitchedOn) {
    CalendarViewFixture f("en_US", calViewMs(2024, 12, 10));
    f.show();
    auto *us = f.child<QToolButton>("calUsToggle");
    EXPECT_TRUE(us->isVisibleTo(f.view));
    EXPECT_FALSE(f.child<QToolButton>("calLunarToggle")->isVisibleTo(f.view));
    // The US labels are off until the user turns them on, so even Christmas has no text at first.
    EXPECT_TRUE(f.cell(QDate(2024, 12, 25)).label.isEmpty());
    f.clickButton("calUsToggle");
    EXPECT_EQ(f.cell(QDate(2024, 12, 25)).label, QStringLiteral("Christmas"));
    // A holiday is highlighted. In the Chinese part below, a festival is too, while a plain lunar
    // day such as 初二 is not.
    EXPECT_TRUE(f.cell(QDate(2024, 12, 25)).labelHighlighted);
    EXPECT_TRUE(f.cell(QDate(2024, 12, 26)).label.isEmpty());
    f.clickButton("calUsToggle");
    EXPECT_TRUE(f.cell(QDate(2024, 12, 25)).label.isEmpty());

    // Making this fixture switches the locale for the whole process, the first view included. The
    // first view is therefore not used after this point, and the same holds for the third fixture.
    CalendarViewFixture zh("zh_CN", calViewMs(2024, 2, 1));
    zh.show();
    EXPECT_FALSE(zh.child<QToolButton>("calUsToggle")->isVisibleTo(zh.view));
    zh.clickButton("calLunarToggle");
    EXPECT_EQ(zh.cell(QDate(2024, 2, 10)).label, QStringLiteral("春节"));
    EXPECT_TRUE(zh.cell(QDate(2024, 2, 10)).labelHighlighted);
    EXPECT_EQ(zh.cell(QDate(2024, 2, 11)).label, QStringLiteral("初二"));
    EXPECT_FALSE(zh.cell(QDate(2024, 2, 11)).labelHighlighted);
    EXPECT_EQ(zh.child<QLabel>("calSelectedDate")->text(), QStringLiteral("2月1日"));
    EXPECT_EQ(zh.child<QLabel>("calMonthName")->text(), QStringLiteral("2月"));

    CalendarViewFixture fr("fr_FR");
    fr.show();
    // French gets neither switch: the US one goes with English, the lunar one with Chinese.
    EXPECT_FALSE(fr.child<QToolButton>("calUsToggle")->isVisibleTo(fr.view));
    EXPECT_FALSE(fr.child<QToolButton>("calLunarToggle")->isVisibleTo(fr.view));
}

TEST(CalendarMonthView, YearMonthDialogJumpsToTheChosenMonth) {
    CalendarViewFixture f;
    f.show();
    QTest::mouseDClick(f.child("calMonthName"), Qt::LeftButton);
    QDialog *dialog = nullptr;
    // The dialog is looked for among the top-level windows by its object name, and polled for,
    // because it need not be visible as soon as the double click returns.
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("calYearMonthDialog") && w->isVisible())
                dialog = qobject_cast<QDialog *>(w);
        return dialog != nullptr;
    }, std::chrono::milliseconds(2000)));
    auto *march = dialog->findChild<QToolButton *>(QStringLiteral("calMonthChip3"));
    ASSERT_NE(march, nullptr);
    EXPECT_EQ(march->text(), QStringLiteral("03"));
    EXPECT_TRUE(march->isChecked());
    auto *years = dialog->findChild<QListWidget *>(QStringLiteral("calYearPicker"));
    // The list starts at 1970, so the row is the year minus 1970: 2021 is row 51.
    years->setCurrentRow(2021 - 1970);
    // A chip is checked only when both year and month match the month on show. That is March 2024,
    // so picking 2021 unchecks March.
    EXPECT_FALSE(march->isChecked());
    QTest::mouseClick(march, Qt::LeftButton);
    // Choosing the month completes the jump, with no further confirmation. The year picked before
    // had not moved the view.
    EXPECT_EQ(f.view->viewState().month, QDate(2021, 3, 1));
    EXPECT_TRUE(f.cell(QDate(2021, 3, 1)).selected);
    EXPECT_EQ(f.child<QLabel>("calYear")->text(), QStringLiteral("2021"));
}

TEST(CalendarReminderCard, ColoursTimesAndMarks) {
    CalendarViewFixture f;
    f.add("linked", "Linked note", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 1, 1); });
    f.show();
    // The context keeps only a pointer to this table, so the table has to outlive the cards that
    // look their notes up in it.
    QHash<QString, std::shared_ptr<NoteEntry>> byId{{QStringLiteral("linked"), f.notes.first()}};
    CalendarSectionContext context;
    context.nowMs = calViewMs(2024, 3, 15, 10);
    context.notesById = &byId;
    QStringList opened;
    context.openNote = [&](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
    const ColorScheme s = library_chrome::schemeFor(f.view);
    // The id doubles as the title, which names the case when a check fails.
    const auto standalone = [](const char *id, qint64 at, std::optional<QString> color) {
        CalReminderItem item;
        item.reminderId = QString::fromLatin1(id);
        item.title = QString::fromLatin1(id);
        item.startAtMs = at;
        item.isStandalone = true;
        item.color = std::move(color);
        return item;
    };
    struct Case {
        CalReminderItem item;
        QColor bar;
    };
    CalReminderItem linked = standalone("linked", calViewMs(2024, 3, 15, 18), std::nullopt);
    linked.noteId = QStringLiteral("linked");
    // With the clock at 10:00, three of the reminders are ahead and "late" at 9:00 has passed.
    // "red" is a colour name QColor knows, but only the hex form counts here, so it falls back to
    // the secondary colour as if none were set. The fourth case is used again below by its index,
    // so keep it in that place.
    const Case cases[] = {
        {standalone("red", calViewMs(2024, 3, 15, 18), QStringLiteral("#FF0000")), QColor(255, 0, 0)},
        {standalone("plain", calViewMs(2024, 3, 15, 18), std::nullopt), s.secondary},
        {standalone("notHex", calViewMs(2024, 3, 15, 18), QStringLiteral("red")), s.secondary},
        {standalone("late", calViewMs(2024, 3, 15, 9), std::nullopt), s.error},
    };
    for (const Case &c : cases) {
        CalendarReminderCard card(c.item, context, f.view);
        EXPECT_EQ(card.barColor().rgb(), c.bar.rgb()) << c.item.title.toStdString();
    }
    CalendarReminderCard late(cases[3].item, context, f.view);
    EXPECT_TRUE(late.overdue());
    EXPECT_EQ(late.findChild<QLabel *>(QStringLiteral("calCardTime"))->palette().color(QPalette::WindowText), s.error);
    CalendarReminderCard link(linked, context, f.view);
    // A standalone reminder linked to a note is still no note card. It shows the note's title as
    // an extra line, and a tap opens the linked note.
    EXPECT_FALSE(link.isNoteCard());
    ASSERT_NE(link.findChild<QLabel *>(QStringLiteral("calCardLinkedTitle")), nullptr);
    EXPECT_EQ(link.findChild<QLabel *>(QStringLiteral("calCardLinkedTitle"))->text(), QStringLiteral("Linked note"));
    // The card stands in no layout, so it gets a size by hand to make the click at (150, 25) land
    // inside it.
    link.resize(300, 50);
    QTest::mouseClick(&link, Qt::LeftButton, {}, QPoint(150, 25));
    EXPECT_EQ(opened, QStringList{"linked"});
    // A note reminder whose note is gone: a tap does nothing.
    CalReminderItem orphan;
    orphan.noteId = QStringLiteral("gone");
    orphan.title = QStringLiteral("Gone");
    orphan.startAtMs = calViewMs(2024, 3, 15, 18);
    CalendarReminderCard gone(orphan, context, f.view);
    gone.resize(300, 50);
    QTest::mouseClick(&gone, Qt::LeftButton, {}, QPoint(150, 25));
    // The list still holds only the earlier entry, so the tap on the orphan neither opened
    // anything nor repeated the last note.
    EXPECT_EQ(opened, QStringList{"linked"});
}

TEST(CalendarReminderTime, ChineseUsesPeriodWordsOnATwelveHourDial) {
    struct Case {
        int hour, minute;
        const char *text;
    };
    // The hour runs on a dial of twelve where 0 reads as 12: 13:05 becomes 1:05, while 0:30 and
    // 12:00 both show 12 and differ by the period word. 5:59 still belongs to 凌晨. Minutes keep two
    // digits, hours are not padded.
    const Case cases[] = {{18, 0, "晚上 6:00"}, {5, 59, "凌晨 5:59"}, {13, 5, "下午 1:05"},
                          {0, 30, "凌晨 12:30"}, {12, 0, "下午 12:00"}, {9, 7, "上午 9:07"}};
    setDisplayLocale(QStringLiteral("zh_CN"));
    for (const Case &c : cases)
        EXPECT_EQ(calendarReminderTimeText(calViewMs(2024, 3, 15, c.hour, c.minute)), QString::fromUtf8(c.text));
    // Put back by hand, as no fixture guards this test. The checks above do not stop on failure,
    // so this line is reached in any case.
    setDisplayLocale(QStringLiteral("en_US"));
    // Outside Chinese the text is whatever the shared time formatter gives, so the expectation is
    // computed instead of spelled out.
    EXPECT_EQ(calendarReminderTimeText(calViewMs(2024, 3, 15, 18, 0)),
              timeText(QDateTime::fromMSecsSinceEpoch(calViewMs(2024, 3, 15, 18, 0))));
}

TEST(CalendarMonthView, FailureLineNamesUnreadableEntries) {
    CalendarViewFixture f;
    f.add("bad", "Bad", [](NoteMeta &m) { m.createdMs = std::numeric_limits<qint64>::max() / 2; });
    f.add("ok", "Fine", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 3, 15, 8); });
    f.show();
    auto *line = f.child<QLabel>("calFailures");
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("⚠ 1 条日历数据读取失败：note bad: "))) << line->text().toStdString();
    // The good note of today is still counted, so the failure line comes in addition to the day's
    // content and does not replace it.
    EXPECT_EQ(f.child<QLabel>("calNoteBadge")->text(), QStringLiteral("1"));
}

namespace {

// Stands in for the page's reminder operations. A test fills the set to choose what the page can
// do, and each run is noted as the action with the item's key, so both the choice and its target
// can be checked. The note and the position passed along are ignored.
struct RecordingCalendarActions : CalendarReminderActions {
    QSet<Action> supported;
    QList<QPair<Action, QString>> runs;
    bool supports(Action action) const override { return supported.contains(action); }
    void run(Action action, const CalReminderItem &item, std::shared_ptr<NoteEntry>, std::optional<QPoint>) override {
        runs << qMakePair(action, item.itemKey());
    }
};

// An entry without a value is a separator and turns into "-", so the place of the dividing line is
// compared along with the order of the entries.
QStringList menuValues(const std::vector<FrostedMenuEntry> &entries) {
    QStringList out;
    for (const FrostedMenuEntry &e : entries)
        out << (e.value ? e.value->toString() : QStringLiteral("-"));
    return out;
}

// Returns a pointer into the caller's list, valid only while that list lives unchanged, and null
// when no entry has the value.
const FrostedMenuEntry *menuEntry(const std::vector<FrostedMenuEntry> &entries, const char *value) {
    for (const FrostedMenuEntry &e : entries)
        if (e.value && e.value->toString() == QLatin1String(value))
            return &e;
    return nullptr;
}

} // namespace

TEST(CalendarReminderCard, MenuOffersWhatThePageCanDo) {
    CalendarViewFixture f;
    auto note = f.add("n1", "Pinned note", [](NoteMeta &m) { m.pinned = true; });
    f.show();
    QHash<QString, std::shared_ptr<NoteEntry>> byId{{QStringLiteral("n1"), note}};
    // Declared before the cards, so it is destroyed after them: the context carries only its
    // address.
    RecordingCalendarActions actions;
    CalendarSectionContext context;
    context.nowMs = calViewMs(2024, 3, 15, 10);
    context.notesById = &byId;
    QStringList opened;
    context.openNote = [&](std::shared_ptr<NoteEntry> n) { opened << n->id(); };
    CalReminderItem item;
    item.noteId = QStringLiteral("n1");
    item.title = QStringLiteral("Pinned note");
    item.startAtMs = calViewMs(2024, 3, 15, 18);
    CalendarReminderCard card(item, context, f.view);
    ASSERT_TRUE(card.isNoteCard());
    // Without the page's reminder operations only opening the note is offered.
    EXPECT_EQ(menuValues(card.menuEntries()), QStringList{"open_note"});
    card.runMenuChoice(QStringLiteral("open_note"));
    EXPECT_EQ(opened, QStringList{"n1"});

    using A = CalendarReminderActions::Action;
    actions.supported = {A::editReminder, A::dismiss, A::snoozeHour, A::reschedule, A::pin, A::rename, A::remove};
    // The page's operations join the context only now, and a second card is built to take them up.
    context.actions = &actions;
    CalendarReminderCard full(item, context, f.view);
    const std::vector<FrostedMenuEntry> entries = full.menuEntries();
    // The wording of the menu and the action differ in one place: the dismiss action appears as
    // "done". Actions left out of the supported set get no entry.
    EXPECT_EQ(menuValues(entries), (QStringList{"edit_reminder", "done", "snooze_1h", "reschedule", "-", "open_note", "pin",
                                                "rename", "delete"}));
    // The pinned note's entry offers Unpin with a filled mark; Delete reads in the error colour.
    ASSERT_TRUE(menuEntry(entries, "pin"));
    EXPECT_EQ(menuEntry(entries, "pin")->label, QStringLiteral("Unpin"));
    EXPECT_EQ(menuEntry(entries, "pin")->iconFill, 1.0);
    EXPECT_EQ(menuEntry(entries, "rename")->label, QStringLiteral("Rename..."));
    EXPECT_EQ(menuEntry(entries, "delete")->color, library_chrome::schemeFor(&full).error);
    const struct {
        const char *value;
        A action;
    } choices[] = {{"snooze_1h", A::snoozeHour}, {"pin", A::pin}, {"rename", A::rename}, {"delete", A::remove}};
    for (const auto &c : choices) {
        // Cleared for each choice, so a size of one proves that the choice ran exactly one action.
        actions.runs.clear();
        full.runMenuChoice(QString::fromLatin1(c.value));
        ASSERT_EQ(actions.runs.size(), 1) << c.value;
        EXPECT_EQ(actions.runs.first().first, c.action) << c.value;
        EXPECT_EQ(actions.runs.first().second, item.itemKey()) << c.value;
    }
    actions.runs.clear();
    // A tap opens the note and then its reminder's editor.
    full.resize(300, 50);
    QTest::mouseClick(&full, Qt::LeftButton, {}, QPoint(150, 25));
    // The first "n1" comes from the menu choice on the earlier card, the second from this tap. The
    // four choices in the loop opened no note.
    EXPECT_EQ(opened, (QStringList{"n1", "n1"}));
    ASSERT_EQ(actions.runs.size(), 1);
    EXPECT_EQ(actions.runs.last().first, A::editReminder);
}

TEST(CalendarMonthView, AddsRemindersOnTheSelectedDayAtNine) {
    // This view gets no reminder hooks, so both buttons are hidden and there is no menu for a
    // cell.
    CalendarViewFixture plain;
    plain.show();
    EXPECT_FALSE(plain.child<QToolButton>("calNewReminder")->isVisibleTo(plain.view));
    EXPECT_FALSE(plain.child("calSetReminderOnDay")->isVisibleTo(plain.view));
    EXPECT_EQ(plain.view->buildCellMenu(QDate(2024, 3, 20)), nullptr);

    CalendarViewFixture f;
    f.offerReminders = true;
    f.show();
    EXPECT_TRUE(f.child<QToolButton>("calNewReminder")->isVisibleTo(f.view));
    f.clickDay(QDate(2024, 3, 20));
    f.clickButton("calNewReminder");
    f.clickButton("calSetReminderOnDay");
    const QDateTime nine(QDate(2024, 3, 20), QTime(9, 0), Qt::LocalTime);
    // Both buttons use the day selected on the page, not today, and pass the time on to the menu
    // hook with themselves as the anchor. The hook that adds directly is left alone; the cell menu
    // uses that one.
    EXPECT_EQ(f.menuAdded, (QList<QDateTime>{nine, nine}));
    EXPECT_EQ(f.anchors, (QStringList{"calNewReminder", "calSetReminderOnDay"}));
    EXPECT_TRUE(f.added.isEmpty());
}

TEST(CalendarMonthView, CellMenuRemindsOnThatDayOrForAPickedNote) {
    CalendarViewFixture f;
    f.offerReminders = true;
    f.add("n1", "Alpha", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 1, 1); });
    f.add("n2", "Beta", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 1, 1); });
    f.show();
    // A secondary click on the 22nd opens the menu at the pointer, without selecting the day.
    const int index = f.cellIndex(QDate(2024, 3, 22));
    const QPoint at = f.view->grid()->cellRect(index).center();
    // The event needs both positions: the local one finds the cell, the global one places the menu
    // on the screen.
    QContextMenuEvent press(QContextMenuEvent::Mouse, at, f.view->grid()->mapToGlobal(at));
    QApplication::sendEvent(f.view->grid(), &press);
    QMenu *menu = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) != nullptr; },
                                std::chrono::milliseconds(2000)));
    QStringList values, labels;
    for (QAction *a : menu->actions()) {
        values << a->data().toString();
        labels << a->text();
    }
    EXPECT_EQ(values, (QStringList{"remind", "remind_note"}));
    EXPECT_EQ(labels, (QStringList{"Remind me on this day...", "Reminder for a Note"}));
    // Today is still the selected day while the menu belongs to the 22nd, so the menu has to carry
    // its own date.
    EXPECT_TRUE(f.cell(QDate(2024, 3, 15)).selected);
    menu->actions().first()->trigger();
    menu->close();
    // The reminder is for the clicked cell at 9:00. Had the menu used the selected day, this would
    // be the 15th.
    EXPECT_EQ(f.added, QList<QDateTime>{QDateTime(QDate(2024, 3, 22), QTime(9, 0), Qt::LocalTime)});

    // "Reminder for a Note": the picker over the library's notes; the picked one gets it.
    QMenu *second = f.view->buildCellMenu(QDate(2024, 3, 22));
    ASSERT_NE(second, nullptr);
    second->actions().last()->trigger();
    NotePickerDialog *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<NotePickerDialog *>(w); p && p->isVisible())
                picker = p;
        return picker != nullptr;
    }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(picker->searchField()->placeholderText(), QStringLiteral("Search notes..."));
    ASSERT_EQ(picker->list()->count(), 2);
    QListWidgetItem *beta = picker->list()->item(1);
    // Item rectangles are in the coordinates of the viewport, so the click goes there and not to
    // the list itself.
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, picker->list()->visualItemRect(beta).center());
    // The hook runs some time after the click, once the picker has handed back its result, so the
    // test waits for it.
    ASSERT_TRUE(test::waitUntil([&] { return !f.remindedNotes.isEmpty(); }, std::chrono::milliseconds(2000)));
    EXPECT_EQ(f.remindedNotes, QStringList{"n2"});
    delete second;
}

TEST(CalendarMonthView, ANewMonthCrossFadesUnlessAnimationsAreOff) {
    // The effect switch belongs to the whole application. The old value is kept here and put back
    // at the end, so other tests see it unchanged.
    const bool before = QApplication::isEffectEnabled(Qt::UI_General);
    CalendarViewFixture f;
    f.show();
    // Set explicitly, so the setting of the desktop the tests run on does not decide the outcome.
    QApplication::setEffectEnabled(Qt::UI_General, true);
    // A rebuild within the month does not fade.
    f.clickDay(QDate(2024, 3, 20));
    EXPECT_EQ(f.child("calGridFade"), nullptr);
    f.clickButton("calNextMonth");
    QWidget *fade = f.child("calGridFade");
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->isVisible());
    // The fading widget lies exactly over the grid, so the new month is already in place below it.
    EXPECT_EQ(fade->geometry(), f.view->grid()->geometry());
    // The overlay removes itself when the fade ends. It is looked up again by name each time,
    // since the old pointer may then be dangling.
    ASSERT_TRUE(test::waitUntil([&] { return f.child("calGridFade") == nullptr; }, std::chrono::milliseconds(2000)));
    QApplication::setEffectEnabled(Qt::UI_General, false);
    f.clickButton("calNextMonth");
    // With effects off no overlay is made at all, so there is none to find right after the click.
    EXPECT_EQ(f.child("calGridFade"), nullptr);
    QApplication::setEffectEnabled(Qt::UI_General, before);
}

TEST(CalendarMonthView, AKeywordNarrowsTheNotesLayerButNotTheReminders) {
    CalendarViewFixture f;
    f.add("a", "Alpha plan", [](NoteMeta &m) { m.createdMs = calViewMs(2024, 3, 15, 8); });
    f.add("b", "Beta", [](NoteMeta &m) {
        m.createdMs = calViewMs(2024, 3, 15, 9);
        m.remindAtMs = calViewMs(2024, 3, 15, 18);
        m.dueDateMs = calViewMs(2024, 3, 16, 18);
    });
    f.show();
    EXPECT_EQ(f.view->data().createdCount(QStringLiteral("2024-03-15")), 2);
    f.state->setSearchText(QStringLiteral("alpha"));
    // The new search text shows in the view's data after this call. Setting it on the state is
    // only the first half.
    f.view->rebuild();
    EXPECT_EQ(f.view->data().createdCount(QStringLiteral("2024-03-15")), 1);
    EXPECT_EQ(f.child<QLabel>("calNoteBadge")->text(), QStringLiteral("1"));
    // Beta does not match "alpha" and has left the notes, but its reminder stays on the day. Its
    // due date on the 16th stays too, since both layers read the whole library.
    EXPECT_EQ(f.cardTitles(), QStringList{"Beta"});
    EXPECT_EQ(f.view->data().dayDue.value(QStringLiteral("2024-03-16")).size(), 1);
    // No match: the month stays, with no notes.
    f.state->setSearchText(QStringLiteral("zzz"));
    f.view->rebuild();
    EXPECT_EQ(f.view->data().createdCount(QStringLiteral("2024-03-15")), 0);
    EXPECT_EQ(f.cardTitles(), QStringList{"Beta"});
}

TEST(CalendarReminderCard, TrailingActionsShowWhileThePointerIsOverTheCard) {
    CalendarViewFixture f;
    f.show();
    RecordingCalendarActions actions;
    using A = CalendarReminderActions::Action;
    actions.supported = {A::dismiss, A::snooze, A::reschedule};
    CalendarSectionContext context;
    context.nowMs = calViewMs(2024, 3, 15, 10);
    context.actions = &actions;
    // One shared slot for the key of the card under the pointer. All cards of the section get the
    // same one, so the hover state lives outside the single card.
    context.hoveredKey = std::make_shared<std::optional<QString>>();
    CalReminderItem first;
    first.reminderId = QStringLiteral("r1");
    first.title = QStringLiteral("First");
    first.isStandalone = true;
    first.startAtMs = calViewMs(2024, 3, 15, 18);
    // A copy that differs only in its id, which is what serves as the key of a standalone
    // reminder. Both cards have the same title, so only the key tells them apart.
    CalReminderItem second = first;
    second.reminderId = QStringLiteral("r2");
    QWidget host;
    auto *column = new QVBoxLayout(&host);
    // The builder returns loose widgets in display order and leaves placing them to the caller.
    const QList<QWidget *> views = buildCalendarReminderSection({first, second}, context, &host);
    for (QWidget *w : views)
        column->addWidget(w);
    host.resize(400, 200);
    host.show();
    QApplication::processEvents();
    QList<CalendarReminderCard *> cards = host.findChildren<CalendarReminderCard *>();
    ASSERT_EQ(cards.size(), 2);
    QWidget *firstActions = cards[0]->findChild<QWidget *>(QStringLiteral("calCardActions"));
    QWidget *secondActions = cards[1]->findChild<QWidget *>(QStringLiteral("calCardActions"));
    ASSERT_TRUE(firstActions && secondActions);
    // The row of actions exists from the start and is only hidden, so it can be found before the
    // pointer arrives.
    EXPECT_FALSE(firstActions->isVisible());
    // Sent by hand, so the result does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), cards[0]->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(cards[0], &enter);
    EXPECT_TRUE(firstActions->isVisible());
    EXPECT_FALSE(secondActions->isVisible());
    EXPECT_EQ(context.hoveredKey->value_or(QString()), QStringLiteral("r1"));
    QTest::mouseClick(cards[0]->findChild<QToolButton *>(QStringLiteral("calCardSnooze")), Qt::LeftButton);
    QTest::mouseClick(cards[0]->findChild<QToolButton *>(QStringLiteral("calCardDismiss")), Qt::LeftButton);
    ASSERT_EQ(actions.runs.size(), 2);
    EXPECT_EQ(actions.runs[0], qMakePair(A::snooze, QStringLiteral("r1")));
    EXPECT_EQ(actions.runs[1], qMakePair(A::dismiss, QStringLiteral("r1")));
    // Moving to the other card moves the actions with it.
    QEvent leave(QEvent::Leave);
    // Leave goes to the old card before enter goes to the new one, the order in which Qt reports a
    // pointer moving between siblings.
    QApplication::sendEvent(cards[0], &leave);
    QApplication::sendEvent(cards[1], &enter);
    EXPECT_FALSE(firstActions->isVisible());
    EXPECT_TRUE(secondActions->isVisible());
}

TEST(CalendarReminderCard, ASecondaryClickOnAStandaloneCardOpensTheEntryMenu) {
    CalendarViewFixture f;
    f.show();
    RecordingCalendarActions actions;
    using A = CalendarReminderActions::Action;
    // The item menu is among the supported actions, so the card hands the secondary click to the
    // page as an action.
    actions.supported = {A::itemMenu, A::dismiss};
    CalendarSectionContext context;
    context.nowMs = calViewMs(2024, 3, 15, 10);
    context.actions = &actions;
    CalReminderItem item;
    item.reminderId = QStringLiteral("r1");
    item.title = QStringLiteral("Standalone");
    item.isStandalone = true;
    item.startAtMs = calViewMs(2024, 3, 15, 18);
    CalendarReminderCard card(item, context, f.view);
    card.resize(300, 50);
    QContextMenuEvent press(QContextMenuEvent::Mouse, QPoint(10, 10), card.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&card, &press);
    ASSERT_EQ(actions.runs.size(), 1);
    EXPECT_EQ(actions.runs.first(), qMakePair(A::itemMenu, QStringLiteral("r1")));
    // No popup may be open: the card leaves the menu to the page, and the recorder shows none.
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(CalendarReminderCard, NarrowLayoutOpensOneActionRowBehindMore) {
    CalendarViewFixture f; // its window is narrower than the page's narrow width
    auto actions = std::make_shared<RecordingCalendarActions>();
    using A = CalendarReminderActions::Action;
    actions->supported = {A::dismiss, A::snooze, A::reschedule};
    // Has to be set before show(), which copies it into the hooks.
    f.actions = actions;
    f.show();
    f.add("n1", "One", [](NoteMeta &m) { m.remindAtMs = calViewMs(2024, 3, 15, 18); });
    f.add("n2", "Two", [](NoteMeta &m) { m.remindAtMs = calViewMs(2024, 3, 15, 19); });
    // These notes were added after show(), so they are handed to the state again and the view is
    // rebuilt. Both ring later today, and today is the selected day.
    f.state->setNotes(f.notes);
    f.view->rebuild();
    QApplication::processEvents();
    // Looks the card up by title on each use instead of keeping a pointer, since opening or
    // closing a row may replace the cards.
    const auto cardOf = [&](const QString &title) -> CalendarReminderCard * {
        for (auto *c : f.cards())
            if (c->item().title == title)
                return c;
        return nullptr;
    };
    // Lists only the buttons a user could see. A hidden button may still exist in the card, so
    // finding it would prove nothing. A missing card gives an empty list.
    const auto buttons = [&](const QString &title) {
        QStringList names;
        CalendarReminderCard *c = cardOf(title);
        if (c)
            for (QToolButton *b : c->findChildren<QToolButton *>())
                if (b->isVisibleTo(c))
                    names << b->objectName();
        return names;
    };
    ASSERT_EQ(f.cardTitles(), (QStringList{"One", "Two"}));
    EXPECT_EQ(buttons("One"), QStringList{"calCardMore"});
    EXPECT_EQ(buttons("Two"), QStringList{"calCardMore"});
    QTest::mouseClick(cardOf("One")->findChild<QToolButton *>(QStringLiteral("calCardMore")), Qt::LeftButton);
    // One button for each of the three supported actions, then Close. More itself gives way to
    // them.
    EXPECT_EQ(buttons("One"), (QStringList{"calCardDismiss", "calCardSnooze", "calCardReschedule", "calCardClose"}));
    EXPECT_EQ(buttons("Two"), QStringList{"calCardMore"});
    // More on the other card moves the row there.
    QTest::mouseClick(cardOf("Two")->findChild<QToolButton *>(QStringLiteral("calCardMore")), Qt::LeftButton);
    EXPECT_EQ(buttons("One"), QStringList{"calCardMore"});
    EXPECT_EQ(buttons("Two"), (QStringList{"calCardDismiss", "calCardSnooze", "calCardReschedule", "calCardClose"}));
    // An action closes the row, then runs.
    const QString twoKey = cardOf("Two")->item().itemKey();
    QTest::mouseClick(cardOf("Two")->findChild<QToolButton *>(QStringLiteral("calCardDismiss")), Qt::LeftButton);
    ASSERT_EQ(actions->runs.size(), 1);
    EXPECT_EQ(actions->runs.first(), qMakePair(A::dismiss, twoKey));
    EXPECT_EQ(buttons("Two"), QStringList{"calCardMore"});
    // Close only closes.
    QTest::mouseClick(cardOf("One")->findChild<QToolButton *>(QStringLiteral("calCardMore")), Qt::LeftButton);
    QTest::mouseClick(cardOf("One")->findChild<QToolButton *>(QStringLiteral("calCardClose")), Qt::LeftButton);
    EXPECT_EQ(buttons("One"), QStringList{"calCardMore"});
    // Still the one run from the dismissal above, so neither More nor Close reached the page's
    // operations.
    EXPECT_EQ(actions->runs.size(), 1);
}

// The interface language changed while the page lives: the next rebuild speaks the new one in
// the header's tooltips and the day's buttons too.
TEST(CalendarMonthView, TextsFollowALanguageChangeAtTheNextRebuild) {
    CalendarViewFixture f;
    f.offerReminders = true;
    f.show();
    EXPECT_EQ(f.child<QPushButton>("calSetReminderOnDay")->text(), QStringLiteral("Set reminder on this day"));
    // Changes the language under a living view. Nothing on the page is expected to follow until
    // the rebuild on the next line.
    setDisplayLocale(QStringLiteral("zh_CN"));
    f.view->rebuild();
    EXPECT_EQ(f.child<QPushButton>("calSetReminderOnDay")->text(), QStringLiteral("在这天设置提醒"));
    // The US switch is hidden in Chinese, yet its tooltip is expected to be translated as well:
    // the texts are renewed whether or not the button shows.
    const struct {
        const char *name;
        const char *tip;
    } tips[] = {{"calLunarToggle", "农历"},   {"calUsToggle", "美历"},           {"calFilterNotes", "笔记"},
                {"calFilterReminders", "提醒"}, {"calFilterDueDates", "截止"}, {"calNewReminder", "新建提醒"}};
    for (const auto &c : tips) {
        // Adds the button's name to a failure, as the tooltip texts alone would not say which row
        // went wrong.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.child<QToolButton>(c.name)->toolTip(), QString::fromUtf8(c.tip));
    }
}
