// The repeat chip and its panel, driven with real clicks: the chip's name of the pattern,
// the eight lines, the custom weekdays, the end row and what each change reports.
#include "views/reminders/reminder_pickers.h"
#include "views/reminders/repeat_chip_popover.h"

#include "reminder_view_fixture.h"

#include "theme/color_scheme.h"
#include "ui/common/brand_scaffold.h"

#include <QCalendarWidget>
#include <QVariantAnimation>
#include <QPushButton>

using namespace zd;

namespace {

// Opens the repeat chip's panel with a click, changes the pattern, weekdays or end there, and
// checks both the panel and what the chip's owner is told. Each change arrives as one callback
// with all three values, which the fixture keeps as a record in the order received. The tests
// compare the newest record, or the whole number of them where an extra call would matter. The
// last test instead stops a weekday's animation at chosen times to look at its colours.
struct RepeatReport {
    std::optional<QString> pattern;
    std::optional<QString> days;
    std::optional<qint64> endMs;
};

class RepeatChipTest : public test::ReminderViewTest {
protected:
    // Values go in before the callback, so the records begin with the test's first change. The
    // callback writes into the fixture, which is valid for the chip's whole life: TearDown deletes
    // the chip with the window's other children before the fixture's members go.
    RepeatChipPopover *makeChip(std::optional<QString> pattern, std::optional<QString> days = std::nullopt,
                                std::optional<qint64> end = std::nullopt) {
        auto *chip = new RepeatChipPopover(&window);
        chip->setClock(&clock);
        chip->setValues(pattern, days, end);
        chip->setOnChanged([this](std::optional<QString> p, std::optional<QString> d, std::optional<qint64> e) {
            reports.push_back({p, d, e});
        });
        chip->move(40, 40);
        chip->resize(chip->sizeHint());
        chip->show();
        return chip;
    }
    // Reads the content straight after the click. It is null if the chip did not open.
    RepeatPopoverContent *open(RepeatChipPopover *chip) {
        click(chip);
        return chip->content();
    }
    std::vector<RepeatReport> reports;
};

} // namespace

TEST_F(RepeatChipTest, ChoosingWeeklyReportsItAndShowsTheEndRow) {
    RepeatChipPopover *chip = makeChip(std::nullopt);
    EXPECT_EQ(chip->getLabel(), "No repeat");
    RepeatPopoverContent *panel = open(chip);
    ASSERT_NE(panel, nullptr);
    // The width belongs to the frame around the content, so it is the parent that is measured.
    EXPECT_EQ(panel->parentWidget()->width(), RepeatPopoverContent::kWidth);
    EXPECT_EQ(panel->selectedLine(), 0);
    EXPECT_FALSE(panel->endRow()->isVisible());
    EXPECT_FALSE(panel->weekdaySelector()->isVisible());
    // Lines are addressed by position: 0 is no repeat, 3 weekly and 7 custom.
    click(panel->patternLine(3));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].pattern, QStringLiteral("weekly"));
    EXPECT_EQ(reports[0].days, std::nullopt);
    EXPECT_EQ(reports[0].endMs, std::nullopt);
    EXPECT_TRUE(panel->endRow()->isVisible());
    EXPECT_EQ(panel->endText()->text(), "Never ends");
    EXPECT_EQ(panel->endButton()->text(), "End date");
    EXPECT_EQ(panel->selectedLine(), 3);
    EXPECT_EQ(chip->getLabel(), "Weekly");
    // Choosing a line leaves the panel open, so the end or the weekdays can be set in the same
    // visit.
    EXPECT_TRUE(chip->isPopoverOpen());
}

TEST_F(RepeatChipTest, CustomDaysAreReportedAscendingAndSurviveASwitchAway) {
    RepeatPopoverContent *panel = open(makeChip(std::nullopt));
    click(panel->patternLine(7));
    EXPECT_EQ(reports.back().pattern, QStringLiteral("custom"));
    // Custom is reported at once, before a day is chosen, and the days are then absent.
    EXPECT_EQ(reports.back().days, std::nullopt);
    ASSERT_TRUE(panel->weekdaySelector()->isVisible());
    EXPECT_EQ(panel->weekdayToggle(1)->text(), "Mon");
    // Friday is clicked before Monday on purpose: the report must still read 1,5.
    click(panel->weekdayToggle(5));
    click(panel->weekdayToggle(1));
    EXPECT_EQ(reports.back().days, QStringLiteral("1,5"));
    click(panel->patternLine(3));
    EXPECT_EQ(reports.back().pattern, QStringLiteral("weekly"));
    EXPECT_EQ(reports.back().days, std::nullopt);
    EXPECT_FALSE(panel->weekdaySelector()->isVisible());
    click(panel->patternLine(7));
    // The panel kept the days while weekly was chosen, though weekly itself reported none.
    EXPECT_EQ(reports.back().days, QStringLiteral("1,5"));
    click(panel->weekdayToggle(5));
    EXPECT_EQ(reports.back().days, QStringLiteral("1"));
}

TEST_F(RepeatChipTest, NoneClearsDaysAndEndAndHidesTheirRows) {
    const qint64 end = QDateTime(QDate(2026, 6, 1), QTime(0, 0)).toMSecsSinceEpoch();
    RepeatPopoverContent *panel = open(makeChip(QStringLiteral("custom"), QStringLiteral("2,4"), end));
    EXPECT_EQ(panel->customDays(), (QSet<int>{2, 4}));
    EXPECT_TRUE(panel->weekdayToggle(2)->isChecked());
    EXPECT_EQ(panel->endButton()->text(), "Clear");
    EXPECT_TRUE(panel->endText()->text().startsWith("End date: "));
    click(panel->patternLine(0));
    // One click clears three values, and the owner must hear of it once, not once for each value.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].pattern, std::nullopt);
    EXPECT_EQ(reports[0].days, std::nullopt);
    EXPECT_EQ(reports[0].endMs, std::nullopt);
    EXPECT_FALSE(panel->weekdaySelector()->isVisible());
    EXPECT_FALSE(panel->endRow()->isVisible());
    click(panel->patternLine(7));
    // Going through no repeat really drops the days: custom comes back without 2 and 4, unlike
    // after a change to weekly.
    EXPECT_EQ(reports.back().days, std::nullopt);
}

TEST_F(RepeatChipTest, AStoredKeyOutsideTheLinesIsShownAsStoredWithNoLineSelected) {
    RepeatChipPopover *chip = makeChip(QStringLiteral("lunar_yearly"));
    EXPECT_EQ(chip->getLabel(), "lunar_yearly");
    RepeatPopoverContent *panel = open(chip);
    // No line matches the stored key, so -1 stands for no selection. It is still a repeat, and the
    // end row is offered.
    EXPECT_EQ(panel->selectedLine(), -1);
    EXPECT_TRUE(panel->endRow()->isVisible());
}

TEST_F(RepeatChipTest, ADisabledChipDoesNotOpen) {
    RepeatChipPopover *chip = makeChip(QStringLiteral("daily"));
    chip->setChipEnabled(false);
    click(chip);
    EXPECT_FALSE(chip->isPopoverOpen());
    // The content does not exist until the chip opens, so a disabled chip has none.
    EXPECT_EQ(chip->content(), nullptr);
    EXPECT_EQ(chip->getLabel(), "Daily");
}

TEST_F(RepeatChipTest, EndButtonPicksADayAtItsStartAndClearsIt) {
    RepeatPopoverContent *panel = open(makeChip(QStringLiteral("daily")));
    click(panel->endButton());
    ReminderDatePickerPanel *picker = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (picker = window.findChild<ReminderDatePickerPanel *>()) && picker->isVisible(); }));
    // The suggestion is 30 days after the clock's date, 3 April 2026, since the chip is given no
    // start date of its own.
    EXPECT_EQ(picker->calendar()->selectedDate(), now().date().addDays(30));
    EXPECT_EQ(picker->calendar()->minimumDate(), now().date());
    // 1825 is five times 365 days, a longer reach than the 1095 days of the time picker's end.
    EXPECT_EQ(picker->calendar()->maximumDate(), now().date().addDays(1825));
    click(picker->okButton());
    ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }));
    // The end is the start of the chosen day, 3 April at 00:00; the clock's 10:23:45 plays no part
    // in it.
    EXPECT_EQ(reports[0].endMs, QDateTime(now().date().addDays(30), QTime(0, 0)).toMSecsSinceEpoch());
    EXPECT_EQ(reports[0].pattern, QStringLiteral("daily"));
    EXPECT_EQ(panel->endButton()->text(), "Clear");
    // With an end set, the same button clears it directly, with no dialog in between.
    click(panel->endButton());
    EXPECT_EQ(reports.back().endMs, std::nullopt);
    EXPECT_EQ(panel->endText()->text(), "Never ends");
}

// A weekday's look follows a click over 150 ms: empty and rimmed faintly, then half way, then
// filled inside a primary rim; a second click turns it back.
TEST_F(RepeatChipTest, AWeekdayTogglesItsLookOverAHundredAndFiftyMilliseconds) {
    RepeatPopoverContent *panel = open(makeChip(QStringLiteral("custom")));
    ASSERT_TRUE(panel->weekdaySelector()->isVisible());
    RepeatWeekdayToggle *friday = panel->weekdayToggle(5);
    const ColorScheme scheme = brandScheme(friday);
    // Shown first without a change of look.
    EXPECT_EQ(friday->animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_EQ(friday->onness(), 0.0);
    EXPECT_EQ(friday->fillColor().alpha(), 0);

    click(friday);
    EXPECT_EQ(reports.back().days, QStringLiteral("5"));
    QVariantAnimation *turn = friday->animation();
    ASSERT_EQ(turn->state(), QAbstractAnimation::Running);
    EXPECT_EQ(turn->duration(), RepeatWeekdayToggle::kToggleMs);
    EXPECT_EQ(RepeatWeekdayToggle::kToggleMs, 150);
    // Paused and moved by hand, the animation shows exact points in time, however slow the machine
    // is.
    turn->pause();
    turn->setCurrentTime(0);
    EXPECT_EQ(friday->onness(), 0.0);
    EXPECT_EQ(friday->fillColor().alpha(), 0);
    turn->setCurrentTime(RepeatWeekdayToggle::kToggleMs / 2);
    // Half the time need not be half the way when the movement is eased, so a wide range is
    // accepted.
    EXPECT_GT(friday->onness(), 0.2);
    EXPECT_LT(friday->onness(), 0.8);
    EXPECT_GT(friday->fillColor().alpha(), 0);
    EXPECT_LT(friday->fillColor().alpha(), 255);
    turn->setCurrentTime(RepeatWeekdayToggle::kToggleMs);
    EXPECT_EQ(friday->onness(), 1.0);
    EXPECT_EQ(friday->fillColor().rgba(), scheme.primaryContainer.rgba());
    // The rim is compared without its alpha, the fill above with it.
    EXPECT_EQ(friday->rimColor().rgb(), scheme.primary.rgb());
    // Let go at its end, the animation stops by itself, so the second click starts from a settled
    // look.
    turn->resume();
    ASSERT_TRUE(test::waitUntil([&] { return turn->state() == QAbstractAnimation::Stopped; }, std::chrono::milliseconds(2000)));

    click(friday);
    // Friday was the one chosen day, so turning it off reports no days at all.
    EXPECT_EQ(reports.back().days, std::nullopt);
    // The same animation object runs again. Its time still goes forward from 0 to 150, but the
    // look now ends at 0.
    ASSERT_EQ(turn->state(), QAbstractAnimation::Running);
    turn->pause();
    turn->setCurrentTime(RepeatWeekdayToggle::kToggleMs / 2);
    EXPECT_GT(friday->onness(), 0.2);
    EXPECT_LT(friday->onness(), 0.8);
    turn->setCurrentTime(RepeatWeekdayToggle::kToggleMs);
    EXPECT_EQ(friday->onness(), 0.0);
    EXPECT_EQ(friday->fillColor().alpha(), 0);
}
