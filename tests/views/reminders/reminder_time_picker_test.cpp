// The reminder time picker, driven with real clicks and keys: the quick pills at different
// hours, the summary links, typed dates and times with their refusals, the all-day switch,
// the date picker's start, and the repeat section (patterns, weekdays, end, lunar hint).
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/reminder_time_picker.h"
#include "views/reminders/reminder_time_text.h"

#include "reminder_view_fixture.h"

#include <QCalendarWidget>
#include <QWheelEvent>

using namespace zd;

namespace {

// Drives ReminderTimePicker as a child of the fixture's window, and its wheel panel on its own,
// through clicks, key presses and focus changes, then reads the chosen moment back. Time comes
// from a ManualClock that stands at Wednesday 4 March 2026, 10:23:45, until a test moves it or
// passes its own. Typed text becomes a value on Return, on leaving the field or through
// commitPendingInput(), and a refused entry leaves the value as it was. Dialogs opened from the
// picker are looked up in the window's object tree, so a test waits for one to appear and for it
// to be gone.
class ReminderTimePickerTest : public test::ReminderViewTest {
protected:
    // The returned pointer is not the test's to delete: the window is the parent, and the
    // fixture's TearDown deletes the window's children while the clock and the texts still exist.
    // Options are taken by value, so a test can pass the same set again for a second picker.
    ReminderTimePicker *make(ReminderTimePickerOptions options = {}) {
        // A test that needs another day sets its own clock, which must not be overwritten here.
        if (!options.clock)
            options.clock = &clock;
        auto *picker = new ReminderTimePicker(std::move(options), &window);
        picker->setGeometry(20, 20, 420, 600);
        picker->show();
        return picker;
    }
    // The date and time fields sit in the details, so tests that type into them start with the
    // details open.
    ReminderTimePicker *expanded(ReminderTimePickerOptions options = {}) {
        options.initiallyExpanded = true;
        return make(std::move(options));
    }
    // Return makes the picker read the field at once, so the value, the field's text and the
    // refusal can be checked on the next line.
    static void commit(QLineEdit *field, const QString &text) {
        retype(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // Polls until the panel exists and is visible, and keeps the pointer from the last look. On a
    // timeout the expectation fails but the function still returns, possibly with null, so callers
    // assert the pointer before using it.
    ReminderDatePickerPanel *openedDatePicker() {
        ReminderDatePickerPanel *picker = nullptr;
        EXPECT_TRUE(test::waitUntil([&] { return (picker = window.findChild<ReminderDatePickerPanel *>()) && picker->isVisible(); }));
        return picker;
    }
    // Waits for the panel to leave the window's tree, not just to hide, so a later
    // openedDatePicker() cannot find the old one.
    bool datePickerClosed() {
        return test::waitUntil([&] { return window.findChild<ReminderDatePickerPanel *>() == nullptr; });
    }
};

} // namespace

TEST_F(ReminderTimePickerTest, WithoutAStartItProposesAnHourFromNowAndCommitsToTheMinute) {
    ReminderTimePicker *picker = expanded();
    // The proposal keeps the clock's seconds: 10:23:45 plus 3600 seconds is 11:23:45, while the
    // field shows just 11:23.
    EXPECT_EQ(picker->selectedDateTime(), now().addSecs(3600));
    EXPECT_EQ(picker->timeField()->text(), "11:23");
    EXPECT_EQ(picker->dateField()->text(), "3/4");
    // With nothing typed, the commit still reads the fields, which hold no seconds, so 11:23:45
    // becomes 11:23:00.
    EXPECT_TRUE(picker->commitPendingInput());
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2026, 3, 4), QTime(11, 23)));
    EXPECT_FALSE(picker->refusal()->isVisible());
}

TEST_F(ReminderTimePickerTest, TheSecondPillIsTonightBeforeEightAndInThreeHoursFromThen) {
    // The last minute at which the second pill still offers the evening; one minute later, at
    // 20:00, it changes.
    setNow(QDate(2026, 3, 4), QTime(19, 59));
    ReminderTimePicker *picker = make();
    EXPECT_EQ(picker->pill(1)->text(), "Tonight");
    click(picker->pill(1));
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2026, 3, 4), QTime(21, 0)));
    EXPECT_EQ(picker->selectedPill(), 1);
    setNow(QDate(2026, 3, 4), QTime(20, 0));
    // The pills are built against the clock, so the picker is rebuilt after the clock moves and
    // before the new label is read.
    picker->rebuild();
    EXPECT_EQ(picker->pill(1)->text(), "In 3 hours");
    click(picker->pill(1));
    // This pill counts from the current moment: 20:00 plus 10800 seconds is 23:00 the same day,
    // where the evening pill gave a fixed 21:00.
    EXPECT_EQ(picker->selectedDateTime(), now().addSecs(10800));
    click(picker->pill(0));
    EXPECT_EQ(picker->selectedDateTime(), now().addSecs(3600));
    EXPECT_EQ(picker->pill(3)->text(), "Next week");
    click(picker->pill(3));
    // Seven calendar days on at a fixed 09:00: Wednesday 4 March gives Wednesday 11 March, not the
    // Monday between them.
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2026, 3, 11), QTime(9, 0)));
    EXPECT_EQ(picker->dateField()->text(), "3/11");
    EXPECT_EQ(picker->timeField()->text(), "09:00");
}

TEST_F(ReminderTimePickerTest, TomorrowMorningOnTheLastDayOfAMonthIsTheFirstOfTheNext) {
    // A clock of the test's own, on a day where adding one to the day number would give 32
    // January.
    ManualClock monthEnd(QDateTime(QDate(2026, 1, 31), QTime(15, 0)).toMSecsSinceEpoch());
    ReminderTimePickerOptions options;
    options.clock = &monthEnd;
    ReminderTimePicker *picker = make(options);
    EXPECT_EQ(picker->pill(2)->text(), "Tomorrow morning");
    click(picker->pill(2));
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2026, 2, 1), QTime(9, 0)));
    // The summary measures from the picker's own clock. Against the fixture's 4 March, 1 February
    // would be a past date.
    EXPECT_EQ(picker->dateLink()->text(), "Tomorrow");
    EXPECT_EQ(picker->timeLink()->text(), timeText(picker->selectedDateTime()));
}

TEST_F(ReminderTimePickerTest, TypedDatesRollOverRefuseTheUnreadableAndClearThePill) {
    ReminderTimePickerOptions options;
    options.initialDateTime = QDateTime(QDate(2026, 3, 10), QTime(8, 15));
    ReminderTimePicker *picker = expanded(options);
    // Selecting a pill first gives the typed date something to clear. It also moves the value from
    // 10 March 08:15 to 4 March 11:23:45, the time of day that the later checks compare with.
    click(picker->pill(0));
    ASSERT_EQ(picker->selectedPill(), 0);
    // A day past the end of the month rolls over: February 2026 has 28 days, so the 30th is two
    // days further, 2 March.
    commit(picker->dateField(), "2/30");
    EXPECT_EQ(picker->selectedDateTime().date(), QDate(2026, 3, 2));
    EXPECT_EQ(picker->selectedPill(), std::nullopt);
    const QDateTime before = picker->selectedDateTime();
    // The month comes first, so 13 and 31 are refused as months and do not roll over as days do;
    // the third text has an empty last part.
    for (const char *bad : {"13/1", "31/02/2025", "3/7/"}) {
        commit(picker->dateField(), QString::fromLatin1(bad));
        EXPECT_EQ(picker->selectedDateTime(), before) << bad;
        // A refusal also puts the field back to the value still held, so the bad text does not
        // stay to be read again.
        EXPECT_EQ(picker->dateField()->text(), "3/2") << bad;
        EXPECT_TRUE(picker->refusal()->isVisible()) << bad;
        EXPECT_EQ(picker->refusal()->text(), "Not a valid date, nothing was changed");
    }
    commit(picker->dateField(), "3/7/25");
    // A two-digit year is taken literally: 25 is the year 25, not 2025.
    EXPECT_EQ(picker->selectedDateTime().date(), QDate(25, 3, 7));
    // An accepted entry takes the earlier refusal off the screen.
    EXPECT_FALSE(picker->refusal()->isVisible());
    EXPECT_EQ(picker->dateField()->text(), "25/3/7");
    commit(picker->dateField(), "2025-3-7");
    EXPECT_EQ(picker->selectedDateTime().date(), QDate(2025, 3, 7));
    commit(picker->timeField(), "25:99");
    EXPECT_EQ(picker->selectedDateTime().time().hour(), before.time().hour());
    EXPECT_EQ(picker->refusal()->text(), "Not a valid time, nothing was changed");
    // The date has changed since this moment was saved, but the editable time holds hours and
    // minutes alone, so the two texts still agree.
    EXPECT_EQ(picker->timeField()->text(), fmtTimeEditable(before));
    commit(picker->timeField(), "7:05pm");
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2025, 3, 7), QTime(19, 5)));
    // A refusal counts once towards the owner's confirm.
    commit(picker->timeField(), "7:60");
    // The refusal happened at the Return before this. The first call hands it on as false and uses
    // it up, so the second returns true with 19:05 still in place.
    EXPECT_FALSE(picker->commitPendingInput());
    EXPECT_TRUE(picker->commitPendingInput());
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2025, 3, 7), QTime(19, 5)));
}

TEST_F(ReminderTimePickerTest, LeavingAFieldCommitsIt) {
    ReminderTimePicker *picker = expanded();
    retype(picker->dateField(), "4/1");
    // Moving the focus to the other field stands in for Return: leaving the date field is what
    // commits 4/1.
    picker->timeField()->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(picker->selectedDateTime().date(), QDate(2026, 4, 1));
    // A bare number is an hour, so 6 becomes 06:00.
    retype(picker->timeField(), "6");
    picker->dateField()->setFocus(Qt::MouseFocusReason);
    QApplication::processEvents();
    EXPECT_EQ(picker->selectedDateTime().time(), QTime(6, 0));
}

TEST_F(ReminderTimePickerTest, AllDayHidesTheTimeKeepsItsTimeOfDayAndAPillEndsIt) {
    ReminderTimePickerOptions options;
    options.initialDateTime = QDateTime(QDate(2026, 3, 10), QTime(8, 15));
    ReminderTimePicker *picker = expanded(options);
    click(picker->allDayLabel());
    EXPECT_TRUE(picker->isAllDay());
    EXPECT_FALSE(picker->timeField()->isVisible());
    EXPECT_TRUE(picker->allDayHint()->isVisible());
    EXPECT_EQ(picker->allDayHint()->text(), "Notifies at 9:00 AM");
    EXPECT_FALSE(picker->timeLink()->isVisible());
    EXPECT_TRUE(picker->dateLink()->text().endsWith(QStringLiteral(" \u00B7 All day")));
    // A time typed while all-day is not read.
    picker->timeField()->setText("23:00");
    EXPECT_TRUE(picker->commitPendingInput());
    // The value keeps its own 08:15 under the all-day switch. Neither the 9:00 in the hint nor the
    // 23:00 put into the hidden field replaces it.
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(QDate(2026, 3, 10), QTime(8, 15)));
    // This pill stands for tomorrow at 09:00, a choice with a time of day, so it switches all-day
    // off and brings the time field back.
    click(picker->pill(2));
    EXPECT_FALSE(picker->isAllDay());
    EXPECT_TRUE(picker->timeField()->isVisible());
}

TEST_F(ReminderTimePickerTest, MoreAndLessShowTheDetailsAndTellTheOwner) {
    // Collects what the owner is told, in order, so that a missing or doubled call shows up in the
    // final comparison.
    std::vector<bool> told;
    ReminderTimePickerOptions options;
    options.onExpandedChanged = [&told](bool e) { told.push_back(e); };
    ReminderTimePicker *picker = make(options);
    EXPECT_FALSE(picker->details()->isVisible());
    EXPECT_TRUE(picker->moreToggle()->text().startsWith("More..."));
    click(picker->moreToggle());
    EXPECT_TRUE(picker->details()->isVisible());
    EXPECT_TRUE(picker->moreToggle()->text().startsWith("Less"));
    // The height limit is lifted once the opening has run its course. Measuring earlier would take
    // a half-open height as the full one.
    ASSERT_TRUE(test::waitUntil([&] { return picker->details()->maximumHeight() == QWIDGETSIZE_MAX; }, std::chrono::milliseconds(2000)));
    const int open = picker->details()->height();
    click(picker->moreToggle());
    // The details close over 200 ms, from the top.
    EXPECT_TRUE(picker->details()->isVisible());
    // Catches a moment when the details are lower than before but still visible, which a sudden
    // hide would not produce.
    ASSERT_TRUE(test::waitUntil([&] { return picker->details()->height() < open && picker->details()->isVisible(); },
                                std::chrono::milliseconds(2000)));
    ASSERT_TRUE(test::waitUntil([&] { return !picker->details()->isVisible(); }, std::chrono::milliseconds(2000)));
    EXPECT_FALSE(picker->expanded());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
}

TEST_F(ReminderTimePickerTest, APastChoiceOpensTheDatePickerOnTodayAndOkWithoutATapKeepsTheDay) {
    ReminderTimePickerOptions options;
    // Twelve days before the clock's date, so the dialog cannot open on the picker's own value.
    options.initialDateTime = QDateTime(QDate(2026, 2, 20), QTime(8, 15));
    ReminderTimePicker *picker = make(options);
    click(picker->dateLink());
    ReminderDatePickerPanel *dates = openedDatePicker();
    ASSERT_NE(dates, nullptr);
    EXPECT_EQ(dates->calendar()->selectedDate(), now().date());
    EXPECT_EQ(dates->calendar()->minimumDate(), now().date());
    // Three years here means 1095 days. With 29 February 2028 in between, the last day is 3 March
    // 2029, not 4 March.
    EXPECT_EQ(dates->calendar()->maximumDate(), now().addDays(3 * 365).date());
    // Today replaces the past choice as a bare day, so the pending value is at midnight.
    EXPECT_EQ(dates->pending(), QDateTime(now().date(), QTime(0, 0)));
    click(dates->okButton());
    ASSERT_TRUE(datePickerClosed());
    // Only the day comes from the dialog: 4 March joins the picker's own 08:15, and the pending
    // midnight is not taken over.
    EXPECT_EQ(picker->selectedDateTime(), QDateTime(now().date(), QTime(8, 15)));
}

TEST_F(ReminderTimePickerTest, TheTimeLinkOpensTheWheels) {
    ReminderTimePickerOptions options;
    options.initialDateTime = QDateTime(QDate(2026, 3, 10), QTime(8, 15));
    ReminderTimePicker *picker = make(options);
    click(picker->timeLink());
    ReminderTimePickerPanel *wheels = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (wheels = window.findChild<ReminderTimePickerPanel *>()) && wheels->isVisible(); }));
    wheels->minuteWheel()->setFocus();
    // Up goes to the smaller number, so 15 becomes 14 and the result is 08:14.
    QTest::keyClick(wheels->minuteWheel(), Qt::Key_Up); // the row above
    click(wheels->okButton());
    ASSERT_TRUE(test::waitUntil([&] { return picker->selectedDateTime().time() == QTime(8, 14); }));
}

TEST_F(ReminderTimePickerTest, TheWheelsSettleOnWholeRowsAndStopAtTheirEnds) {
    // The panel needs neither the picker nor the clock here; 22:58 puts both wheels one row before
    // their last.
    ReminderTimePickerPanel panel(QTime(22, 58));
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    ReminderTimeWheel *hours = panel.hourWheel();
    ReminderTimeWheel *minutes = panel.minuteWheel();
    EXPECT_EQ(hours->size(), QSize(ReminderTimeWheel::kWidth, ReminderTimeWheel::kHeight));
    const QPoint centre = minutes->rect().center();
    // Dragged up by a row and a half and a little: two rows on.
    QTest::mousePress(minutes, Qt::LeftButton, {}, centre);
    QTest::mouseMove(minutes, centre - QPoint(0, 60));
    QTest::mouseRelease(minutes, Qt::LeftButton, {}, centre - QPoint(0, 60));
    // Two rows on from 58 would be 60; the wheel holds at 59.
    EXPECT_EQ(minutes->value(), 59) << "stops at the last row, no wrap";
    QTest::mousePress(minutes, Qt::LeftButton, {}, centre);
    QTest::mouseMove(minutes, centre + QPoint(0, 80));
    QTest::mouseRelease(minutes, Qt::LeftButton, {}, centre + QPoint(0, 80));
    // The drag down goes the other way: 80 pixels settle on two rows, from 59 back to 57.
    EXPECT_EQ(minutes->value(), 57);
    // A click on the row under the middle one chooses it.
    QTest::mouseClick(minutes, Qt::LeftButton, {}, centre + QPoint(0, ReminderTimeWheel::kRowHeight));
    EXPECT_EQ(minutes->value(), 58);
    // An angle delta of 120 is one notch of a common mouse wheel, and the negative sign turns it
    // towards the user: one row on, 22 to 23.
    QWheelEvent down(QPointF(centre), QPointF(minutes->mapToGlobal(centre)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(hours, &down);
    EXPECT_EQ(hours->value(), 23);
    // The same event once more, now on the last row, must leave the value alone.
    QApplication::sendEvent(hours, &down);
    EXPECT_EQ(hours->value(), 23);
    hours->setFocus();
    QTest::keyClick(hours, Qt::Key_Home);
    // The wheel's text has two digits, though its value is the plain number 0.
    EXPECT_EQ(hours->text(), "00");
    QTest::keyClick(hours, Qt::Key_Up);
    EXPECT_EQ(hours->value(), 0);
    std::optional<QTime> picked;
    QObject::connect(&panel, &ReminderTimePickerPanel::picked, &panel, [&picked](const QTime &t) { picked = t; });
    click(panel.okButton());
    // Both wheels report together: hour 0 from the Home key and minute 58 from the click on the
    // lower row.
    EXPECT_EQ(picked, QTime(0, 58));
}

TEST_F(ReminderTimePickerTest, CustomWeekdaysAreKeptAcrossPatternsAndWrittenOnlyForCustom) {
    ReminderTimePickerOptions options;
    options.initialRecurringPattern = QStringLiteral("custom");
    options.initialRecurringDays = QStringLiteral("5, 1,x,3");
    ReminderTimePicker *picker = expanded(options);
    // Blanks around a number are ignored and the x is dropped, so the stored text gives 1, 3 and
    // 5, written back in ascending order.
    EXPECT_EQ(picker->customDays(), (QSet<int>{1, 3, 5}));
    EXPECT_EQ(picker->recurringDays(), QStringLiteral("1,3,5"));
    ASSERT_TRUE(picker->weekdaySelector()->isVisible());
    EXPECT_TRUE(picker->weekdayCircle(3)->isChecked());
    click(picker->weekdayCircle(3));
    click(picker->weekdayCircle(7));
    EXPECT_EQ(picker->recurringDays(), QStringLiteral("1,5,7"));
    click(picker->repeatPill(QStringLiteral("weekly")));
    EXPECT_EQ(picker->recurringPattern(), QStringLiteral("weekly"));
    // Other patterns report no days, but the picker keeps the set, which is why 1,5,7 returns with
    // custom below.
    EXPECT_EQ(picker->recurringDays(), std::nullopt);
    EXPECT_FALSE(picker->weekdaySelector()->isVisible());
    click(picker->repeatPill(QStringLiteral("custom")));
    EXPECT_EQ(picker->recurringDays(), QStringLiteral("1,5,7"));
    for (int d : {1, 5, 7})
        click(picker->weekdayCircle(d));
    // Taking away the last day does not change the pattern: it stays custom, and the days are
    // reported as absent, not as an empty text.
    EXPECT_EQ(picker->recurringPattern(), QStringLiteral("custom"));
    EXPECT_EQ(picker->recurringDays(), std::nullopt);
}

TEST_F(ReminderTimePickerTest, TheEndIsPickedWithinThreeYearsOfTheStartAndNoneKeepsIt) {
    ReminderTimePickerOptions options;
    options.initialDateTime = QDateTime(QDate(2026, 3, 10), QTime(8, 15));
    ReminderTimePicker *picker = expanded(options);
    EXPECT_FALSE(picker->endRow()->isVisible());
    click(picker->repeatPill(QStringLiteral("daily")));
    ASSERT_TRUE(picker->endRow()->isVisible());
    EXPECT_EQ(picker->endText()->text(), "Never ends");
    EXPECT_EQ(picker->endButton()->text(), "Set end date");
    click(picker->endButton());
    ReminderDatePickerPanel *dates = openedDatePicker();
    ASSERT_NE(dates, nullptr);
    // The range for the end counts from the reminder's start on 10 March, not from the clock's 4
    // March.
    EXPECT_EQ(dates->calendar()->minimumDate(), QDate(2026, 3, 10));
    EXPECT_EQ(dates->calendar()->maximumDate(), QDate(2026, 3, 10).addDays(3 * 365));
    // The first suggestion is 30 days after the start: 10 March plus 30 is 9 April.
    EXPECT_EQ(dates->calendar()->selectedDate(), QDate(2026, 4, 9));
    click(dates->okButton());
    ASSERT_TRUE(datePickerClosed());
    // OK without a tap returns the initial value itself, its time of day included.
    EXPECT_EQ(picker->recurringEndMs(), QDateTime(QDate(2026, 4, 9), QTime(8, 15)).toMSecsSinceEpoch());
    EXPECT_EQ(picker->endButton()->text(), "Clear");
    EXPECT_TRUE(picker->endText()->text().startsWith("Set end date: "));
    click(picker->repeatPill(std::nullopt));
    EXPECT_EQ(picker->recurringPattern(), std::nullopt);
    EXPECT_FALSE(picker->endRow()->isVisible());
    // Switching the repeat off hides the end but keeps it, unlike the repeat chip, whose first
    // line clears it.
    EXPECT_TRUE(picker->recurringEndMs().has_value());
    click(picker->repeatPill(QStringLiteral("daily")));
    // The kept end makes this button a clear button again, so the click removes the end at once
    // and no date dialog has to be answered.
    click(picker->endButton());
    EXPECT_EQ(picker->recurringEndMs(), std::nullopt);
}

TEST_F(ReminderTimePickerTest, TheLunarPillIsChineseOnlyAndTheHintNamesTheLunarDate) {
    ReminderTimePickerOptions options;
    options.initialDateTime = QDateTime(QDate(2026, 2, 17), QTime(8, 0));
    options.initialRecurringPattern = QStringLiteral("lunar_yearly");
    ReminderTimePicker *english = expanded(options);
    // Without a pill for it, the stored lunar pattern still counts as a repeat: the hint and the
    // end row are shown.
    EXPECT_EQ(english->repeatPill(QStringLiteral("lunar_yearly")), nullptr);
    EXPECT_TRUE(english->lunarHint()->isVisible());
    EXPECT_TRUE(english->lunarHint()->text().endsWith("Repeats yearly on Lunar正月初一"));
    EXPECT_TRUE(english->endRow()->isVisible());
    // The first picker has to go before the language changes, because useLanguage() replaces the
    // object that holds the texts.
    delete english;
    useLanguage("zh");
    ReminderTimePicker *chinese = expanded(options);
    ASSERT_NE(chinese->repeatPill(QStringLiteral("lunar_yearly")), nullptr);
    EXPECT_TRUE(chinese->lunarHint()->text().endsWith(QStringLiteral("每年 农历正月初一 重复")));
    click(chinese->repeatPill(QStringLiteral("weekly")));
    EXPECT_FALSE(chinese->lunarHint()->isVisible());
}

TEST_F(ReminderTimePickerTest, FieldsDropCharactersTheyDoNotTake) {
    ReminderTimePicker *picker = expanded();
    // Letters are dropped as they are typed, before anything is committed, so 4a/1z is already 4/1
    // in the field.
    retype(picker->dateField(), "4a/1z");
    EXPECT_EQ(picker->dateField()->text(), "4/1");
    retype(picker->timeField(), "6:3x0Am");
    // The time field lets the letters of an am or pm mark through in the case typed, while the x
    // and nothing else is dropped.
    EXPECT_EQ(picker->timeField()->text(), "6:30Am");
}
