// The time chip and its panel, driven with real clicks and keys in a window: the chip's
// words and overdue look, the quick choices, typed dates and times (and their refusals),
// the all-day switch, the pickers and the ways the panel closes.
#include "views/reminders/chip_popover.h"
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/reminder_time_text.h"
#include "views/reminders/time_chip_popover.h"

#include "reminder_view_fixture.h"

#include <QAction>
#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QLineEdit>
#include <QPushButton>

using namespace zd;

namespace {

// One call of the chip's change callback, with its three arguments as given. The tests read these
// to see what would be stored, apart from what the panel shows.
struct Report {
    qint64 startAtMs;
    std::optional<qint64> endAtMs;
    bool isAllDay;
};

class TimeChipTest : public test::ReminderViewTest {
protected:
    // The callback is installed after setValues, so an entry in reports cannot come from the setup
    // itself. The size is read after the values too, because the chip's words depend on them.
    TimeChipPopover *makeChip(std::optional<qint64> start, std::optional<qint64> end = std::nullopt, bool allDay = false) {
        auto *chip = new TimeChipPopover(&window);
        chip->setClock(&clock);
        chip->setValues(start, end, allDay);
        chip->setOnChanged([this](qint64 s, std::optional<qint64> e, bool a) { reports.push_back({s, e, a}); });
        chip->move(40, 40);
        chip->resize(chip->sizeHint());
        chip->show();
        return chip;
    }
    // A failed EXPECT does not stop the test, so the returned panel can still be null here. A test
    // that must not go on without it has to assert that itself.
    TimePopoverContent *open(TimeChipPopover *chip) {
        click(chip);
        EXPECT_TRUE(chip->isPopoverOpen());
        return chip->content();
    }
    // Return is what applies the typed text; retype alone leaves the reminder as it was.
    static void commit(QLineEdit *field, const QString &text) {
        retype(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    std::vector<Report> reports;
};

} // namespace

TEST_F(TimeChipTest, WithoutATimeTheChipInvitesOneAndThePanelReportsNothingUntilAChange) {
    TimeChipPopover *chip = makeChip(std::nullopt);
    EXPECT_EQ(chip->text(), "+ Time");
    TimePopoverContent *panel = open(chip);
    ASSERT_NE(panel, nullptr);
    // With no start the panel proposes one hour from now, 3600 seconds on the test clock. The
    // "Today" heading below therefore needs a clock that reads earlier than 23:00.
    EXPECT_EQ(panel->dateTime(), now().addSecs(3600));
    EXPECT_TRUE(panel->heading()->text().startsWith("Today "));
    // The proposal is shown but not reported, so just looking at the panel does not give the
    // reminder a time.
    EXPECT_TRUE(reports.empty());
    // The panel lives inside the test window and is no top-level window of its own. The mapTo and
    // findChild calls on the window in these tests rely on that.
    EXPECT_EQ(panel->window(), &window);
    // The card sits 4 pixels under the chip's bottom-left corner.
    QWidget *card = panel->parentWidget();
    EXPECT_EQ(card->width(), TimePopoverContent::kWidth);
    // Card and chip may have different parents, so both corners are mapped into window coordinates
    // before they are compared.
    EXPECT_EQ(card->mapTo(&window, QPoint(0, 0)), chip->mapTo(&window, QPoint(0, chip->height() + ChipPopover::kGap)));
}

TEST_F(TimeChipTest, PassedTimedRemindersLookOverdueAllDayOnesNever) {
    TimeChipPopover *timed = makeChip(clock.nowMs() - 60'000);
    EXPECT_TRUE(timed->isOverdue());
    // 86,400,000 ms is a full day, so this start lies on yesterday's date and still does not count
    // as overdue, while one minute is enough for the timed chip above.
    TimeChipPopover *allDay = makeChip(clock.nowMs() - 86'400'000, std::nullopt, true);
    EXPECT_FALSE(allDay->isOverdue());
    TimeChipPopover *later = makeChip(clock.nowMs() + 60'000);
    EXPECT_FALSE(later->isOverdue());
}

TEST_F(TimeChipTest, QuickChoicesFollowTheClockAndKeepThePanelOpen) {
    // The end is taken before the clock is moved and has no relation to the new start. It is an
    // arbitrary value that must come through a quick choice unchanged.
    const qint64 end = clock.nowMs() + 999;
    // 19:59 is the last minute in which Tonight still means today at 21:00. At 20:00, further
    // down, the same button gives 21:00 on the next day.
    setNow(QDate(2026, 3, 4), QTime(19, 59));
    // The chip starts as all-day so that the first quick choice can be seen to clear the flag and
    // bring the time field back.
    TimeChipPopover *chip = makeChip(clock.nowMs(), end, true);
    TimePopoverContent *panel = open(chip);
    click(panel->quickButton(1)); // Tonight
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].startAtMs, QDateTime(QDate(2026, 3, 4), QTime(21, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(reports[0].endAtMs, end);
    EXPECT_FALSE(reports[0].isAllDay);
    EXPECT_TRUE(chip->isPopoverOpen());
    EXPECT_TRUE(panel->timeField()->isVisible());
    setNow(QDate(2026, 3, 4), QTime(20, 0));
    click(panel->quickButton(1));
    EXPECT_EQ(reports.back().startAtMs, QDateTime(QDate(2026, 3, 5), QTime(21, 0)).toMSecsSinceEpoch());
    click(panel->quickButton(0)); // 1h, not rounded
    EXPECT_EQ(reports.back().startAtMs, clock.nowMs() + 3'600'000);
    // The third button gives nine o'clock on the next day: from 4 March 20:00 it reports 5 March
    // 09:00.
    click(panel->quickButton(2));
    EXPECT_EQ(reports.back().startAtMs, QDateTime(QDate(2026, 3, 5), QTime(9, 0)).toMSecsSinceEpoch());
    // At 08:00 on Monday, nine o'clock is still ahead on the same day, yet the last button must
    // skip to the following Monday, 9 March.
    setNow(QDate(2026, 3, 2), QTime(8, 0)); // a Monday
    click(panel->quickButton(3));
    EXPECT_EQ(reports.back().startAtMs, QDateTime(QDate(2026, 3, 9), QTime(9, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(chip->startAtMs(), reports.back().startAtMs);
    // The heading must follow the latest choice, worded by the same formatter with the moved clock
    // as its reference.
    EXPECT_EQ(panel->heading()->text(), formatChipNaturalTime(reports.back().startAtMs, false, now()));
}

TEST_F(TimeChipTest, TypedDateAndTimeApplyOnEnterAndUnreadableOnesAreRefused) {
    const QDateTime start(QDate(2026, 3, 6), QTime(8, 30));
    TimeChipPopover *chip = makeChip(start.toMSecsSinceEpoch());
    TimePopoverContent *panel = open(chip);
    const QString shownDate = panel->dateField()->text();
    // The formatted date holds a month name, which the reader refuses.
    QTest::keyClick(panel->dateField(), Qt::Key_Return);
    EXPECT_TRUE(reports.empty());

    // The text has the shape of a date but names a day February does not have. A refusal restores
    // the shown text, keeps the start and displays a message.
    commit(panel->dateField(), "31/02/2025");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(panel->dateField()->text(), shownDate);
    EXPECT_TRUE(panel->refusal()->isVisible());
    EXPECT_EQ(panel->refusal()->text(), "Not a valid date, nothing was changed");
    EXPECT_EQ(panel->dateTime(), start);

    commit(panel->timeField(), "25:99");
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(panel->timeField()->text(), timeText(start));
    EXPECT_EQ(panel->refusal()->text(), "Not a valid time, nothing was changed");

    // Only the day is replaced: 08:30 is kept from the old start. The accepted entry also hides
    // the earlier refusal and takes the focus out of the field.
    commit(panel->dateField(), "2025-03-15");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].startAtMs, QDateTime(QDate(2025, 3, 15), QTime(8, 30)).toMSecsSinceEpoch());
    EXPECT_FALSE(panel->refusal()->isVisible());
    EXPECT_FALSE(panel->dateField()->hasFocus());

    // The time lands on 15 March 2025, the day applied just before, which shows that the two
    // fields build on each other's result. 9:45pm becomes 21:45.
    commit(panel->timeField(), "9:45pm");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].startAtMs, QDateTime(QDate(2025, 3, 15), QTime(21, 45)).toMSecsSinceEpoch());
    // Text typed and not committed changes nothing.
    retype(panel->timeField(), "7");
    EXPECT_EQ(reports.size(), 2u);
}

// Characters are filtered while typing, before any reading of the text: x and a fall out of
// "3x/1a5" and leave "3/15". The time field keeps the letters P and M but drops b and the
// exclamation mark.
TEST_F(TimeChipTest, FieldsDropCharactersTheyDoNotTake) {
    TimePopoverContent *panel = open(makeChip(clock.nowMs()));
    retype(panel->dateField(), "3x/1a5");
    EXPECT_EQ(panel->dateField()->text(), "3/15");
    retype(panel->timeField(), "9:3b0PM!");
    EXPECT_EQ(panel->timeField()->text(), "9:30PM");
}

TEST_F(TimeChipTest, AllDayFromTheLabelHidesTheTimeAndKeepsTheTimeOfDay) {
    const QDateTime start(QDate(2026, 3, 6), QTime(8, 30));
    TimeChipPopover *chip = makeChip(start.toMSecsSinceEpoch());
    TimePopoverContent *panel = open(chip);
    click(panel->allDayLabel());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].isAllDay);
    // The start keeps its 08:30 although the reminder is now all-day, so switching back can show
    // the former time again.
    EXPECT_EQ(reports[0].startAtMs, start.toMSecsSinceEpoch());
    EXPECT_FALSE(panel->timeField()->isVisible());
    EXPECT_TRUE(panel->allDayBox()->isChecked());
    EXPECT_TRUE(chip->text().startsWith("All day"));
    click(panel->allDayBox());
    EXPECT_FALSE(reports.back().isAllDay);
    EXPECT_TRUE(panel->timeField()->isVisible());
}

TEST_F(TimeChipTest, DatePickerReplacesTheDayKeepingTheTime) {
    const QDateTime start(QDate(2026, 3, 6), QTime(8, 30));
    TimePopoverContent *panel = open(makeChip(start.toMSecsSinceEpoch()));
    panel->dateField()->findChild<QAction *>("timePopoverDatePick")->trigger();
    ReminderDatePickerPanel *picker = nullptr;
    // The picker appears some time after the action, so the search is repeated on each poll and
    // stores the pointer it finds for the lines below.
    ASSERT_TRUE(test::waitUntil([&] { return (picker = window.findChild<ReminderDatePickerPanel *>()) && picker->isVisible(); }));
    EXPECT_EQ(picker->calendar()->selectedDate(), start.date());
    EXPECT_EQ(picker->calendar()->minimumDate(), QDate(2020, 1, 1));
    // 1825 days are five times 365, counted from the test clock and not from the real date.
    EXPECT_EQ(picker->calendar()->maximumDate(), now().date().addDays(1825));
    // QCalendarWidget handles the arrow keys in its inner item view, so the key goes there. One
    // step right moves 6 March to 7 March.
    QWidget *days = picker->calendar()->findChild<QAbstractItemView *>();
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Right);
    click(picker->okButton());
    ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }));
    EXPECT_EQ(reports[0].startAtMs, QDateTime(QDate(2026, 3, 7), QTime(8, 30)).toMSecsSinceEpoch());
}

TEST_F(TimeChipTest, AStartBeforeThePickersFirstDayWidensItsRange) {
    const QDateTime start(QDate(2018, 6, 1), QTime(8, 30));
    TimePopoverContent *panel = open(makeChip(start.toMSecsSinceEpoch()));
    panel->pickDate();
    ReminderDatePickerPanel *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = window.findChild<ReminderDatePickerPanel *>()) && picker->isVisible(); }));
    // QCalendarWidget keeps its selection within its range. With the usual first day of 1 January
    // 2020 it could not show this 2018 start, and OK would then move the reminder.
    EXPECT_EQ(picker->calendar()->minimumDate(), start.date());
    EXPECT_EQ(picker->calendar()->selectedDate(), start.date());
    click(picker->cancelButton());
    // Waiting until the picker is gone gives a late report time to arrive before the list is
    // checked for being empty.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<ReminderDatePickerPanel *>() == nullptr; }));
    EXPECT_TRUE(reports.empty());
}

TEST_F(TimeChipTest, TimePickerAppliesAPickedTime) {
    const QDateTime start(QDate(2026, 3, 6), QTime(8, 30));
    TimePopoverContent *panel = open(makeChip(start.toMSecsSinceEpoch()));
    panel->pickTime();
    ReminderTimePickerPanel *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = window.findChild<ReminderTimePickerPanel *>()) && picker->isVisible(); }));
    EXPECT_EQ(picker->hourWheel()->value(), 8);
    EXPECT_EQ(picker->minuteWheel()->text(), "30");
    picker->hourWheel()->setFocus();
    QTest::keyClick(picker->hourWheel(), Qt::Key_Down); // the next row
    click(picker->okButton());
    ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }));
    // One row down turns hour 8 into 9, while the untouched minutes stay at 30.
    EXPECT_EQ(reports[0].startAtMs, QDateTime(QDate(2026, 3, 6), QTime(9, 30)).toMSecsSinceEpoch());
}

TEST_F(TimeChipTest, EscapeAClickOutsideAndTheChipGoingCloseThePanel) {
    TimeChipPopover *chip = makeChip(clock.nowMs());
    TimePopoverContent *panel = open(chip);
    panel->dateField()->setFocus();
    QTest::keyClick(panel->dateField(), Qt::Key_Escape);
    EXPECT_FALSE(chip->isPopoverOpen());
    // The chip counts as closed at once, but the panel widget may go later. Without this wait a
    // later search by type or name could find the old one.
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<TimePopoverContent *>() == nullptr; }));

    open(chip);
    QWidget *barrier = window.findChild<QWidget *>("chipPopoverBarrier");
    ASSERT_NE(barrier, nullptr);
    // The point is in the barrier's own coordinates, well away from the chip at 40, 40 and the
    // card below it.
    QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(800, 600));
    EXPECT_FALSE(chip->isPopoverOpen());
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<TimePopoverContent *>() == nullptr; }));

    open(chip);
    // The card follows the chip.
    chip->move(100, 200);
    QWidget *card = window.findChild<QWidget *>("chipPopoverCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->pos(), QPoint(100, 200 + chip->height() + ChipPopover::kGap));
    // The chip is deleted while its panel is open. Card and barrier must go with it, or the
    // barrier would stay over the window and take its clicks.
    delete chip;
    ASSERT_TRUE(test::waitUntil([&] { return window.findChild<TimePopoverContent *>() == nullptr; }));
    EXPECT_EQ(window.findChild<QWidget *>("chipPopoverBarrier"), nullptr);
    // None of the three ways of closing may report a change.
    EXPECT_TRUE(reports.empty());
}
