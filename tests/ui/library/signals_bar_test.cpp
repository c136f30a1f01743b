// The signals bar on its own: absent without notes, the reminder bell's number and tooltip,
// the note count and the improvement pill by the width, the dot size by the window width,
// and every text from the table.
#include "ui/library/signals_bar.h"
#include "ui/library/status_dots.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "support/pseudo_texts.h"

#include "l10n/localization_scope.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace zd;

namespace bar_test {

// The table's language (and the display locale) for `name` while it lives.
struct BarLocale {
    // The texts and the display locale are shared by the whole process, so a test declares this
    // before its BarFixture: the bar is then built after the table is loaded and destroyed before
    // it is reset.
    explicit BarLocale(const QString &name) : root(std::make_unique<QObject>()) {
        setDisplayLocale(name);
        auto *scope = new LocalizationScope(root.get());
        scope->load(QLocale(name));
        S::init(root.get());
    }
    // The body runs before `root` is destroyed, so the table is reset while the scope it was set
    // up from still exists.
    ~BarLocale() {
        S::resetForTesting();
        setDisplayLocale(QString());
    }
    std::unique_ptr<QObject> root;
};

// Member order matters: the service is built on the clock, and `host`, declared after both, is
// destroyed first and takes the bar and its dots with it.
struct BarFixture {
    ManualClock clock{1'700'000'000'000};
    SignalService signalService{clock};
    QWidget host;
    SignalsBar *bar;
    explicit BarFixture(int width = 400) {
        auto *layout = new QVBoxLayout(&host);
        // Without margins the bar is as wide as the host, which the width cases rely on.
        layout->setContentsMargins(0, 0, 0, 0);
        bar = new SignalsBar(new SmartSignalHub(signalService, 12), new SyncStatusDot({}, 12), &host);
        layout->addWidget(bar);
        layout->addStretch(1);
        host.resize(width, 60);
    }
    // A child widget counts as visible only once its window is shown, so checks of isVisible()
    // come after this call.
    void show() {
        host.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
};

} // namespace bar_test

using namespace bar_test;

TEST(SignalsBar, AbsentWithoutNotesEvenWithOverdueItems) {
    BarLocale english(QStringLiteral("en_US"));
    BarFixture f;
    SignalsBarInputs in;
    in.noteCount = 0;
    in.overdueTasks = 3;
    f.bar->setInputs(in);
    f.show();
    EXPECT_FALSE(f.bar->isVisible());
    // The window is already shown, so new inputs alone must bring the bar back.
    in.noteCount = 2;
    f.bar->setInputs(in);
    EXPECT_TRUE(f.bar->isVisible());
}

TEST(SignalsBar, ReminderBellCountsAndTellsOverdueItems) {
    BarLocale english(QStringLiteral("en_US"));
    BarFixture f;
    int taps = 0;
    SignalsBarInputs in;
    in.noteCount = 5;
    in.overdueNoteReminders = 1;
    in.overdueTasks = 2;
    in.onReminderTap = [&] { ++taps; };
    f.bar->setInputs(in);
    f.show();
    // The number is the sum over the kinds, 1 + 2 = 3, while the tooltip has a line for each kind
    // that is not zero, in singular or plural.
    EXPECT_EQ(f.bar->reminderBell()->text(), QStringLiteral("3"));
    EXPECT_EQ(f.bar->reminderBell()->toolTip(), QStringLiteral("1 note reminder overdue\n2 tasks overdue"));
    QTest::mouseClick(f.bar->reminderBell(), Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    in.overdueNoteReminders = 0;
    in.overdueTasks = 0;
    in.overdueStandaloneReminders = 0;
    f.bar->setInputs(in);
    EXPECT_EQ(f.bar->reminderBell()->text(), QString());
    EXPECT_EQ(f.bar->reminderBell()->toolTip(), QStringLiteral("No pending reminders"));
    QTest::mouseClick(f.bar->reminderBell(), Qt::LeftButton);
    EXPECT_EQ(taps, 2) << "the empty bell still leads to the agenda";
    in.overdueStandaloneReminders = 1;
    f.bar->setInputs(in);
    EXPECT_EQ(f.bar->reminderBell()->toolTip(), QStringLiteral("1 standalone reminder overdue"));
}

TEST(SignalsBar, CountAndPillFollowTheWidth) {
    BarLocale english(QStringLiteral("en_US"));
    int opened = 0;
    // The count gives up its word first, somewhere between 400 and 300, and the pill follows
    // between 300 and 230.
    const struct {
        int width;
        const char *count;
        const char *pill;
    } cases[] = {{400, "12 notes", "5 to improve"}, {300, "12", "5 to improve"}, {230, "12", "5"}};
    for (const auto &c : cases) {
        BarFixture f(c.width);
        SignalsBarInputs in;
        in.noteCount = 12;
        in.incompleteCount = 5;
        in.onOpenOrganizer = [&] { ++opened; };
        f.bar->setInputs(in);
        f.show();
        // The window system may settle the size late, and the texts depend on it, so wait for the
        // width before reading them.
        EXPECT_TRUE(test::waitUntil([&] { return f.bar->width() == c.width; }, std::chrono::milliseconds(2000)));
        EXPECT_EQ(f.bar->noteCountLabel()->text(), QString::fromLatin1(c.count)) << c.width;
        EXPECT_TRUE(f.bar->improvePill()->isVisible());
        EXPECT_EQ(f.bar->improvePill()->text(), QString::fromLatin1(c.pill)) << c.width;
        // The tooltip is the full text whatever the width.
        EXPECT_EQ(f.bar->countBlock()->toolTip(), QStringLiteral("12 notes · 5 to improve\nKnowledge Organizer"));
        QTest::mouseClick(f.bar->countBlock(), Qt::LeftButton);
    }
    // One click in each of the three cases; the counter lives outside the loop.
    EXPECT_EQ(opened, 3);
}

TEST(SignalsBar, NoOrganizerNoPillNoTooltipNoClick) {
    BarLocale english(QStringLiteral("en_US"));
    BarFixture f;
    SignalsBarInputs in;
    in.noteCount = 1;
    // There are notes to improve, but onOpenOrganizer is left unset, and that alone must keep the
    // pill and the tooltip away.
    in.incompleteCount = 5;
    f.bar->setInputs(in);
    f.show();
    EXPECT_FALSE(f.bar->improvePill()->isVisible());
    EXPECT_EQ(f.bar->countBlock()->toolTip(), QString());
    EXPECT_EQ(f.bar->noteCountLabel()->text(), QStringLiteral("1 note"));
}

// The host stays 400 wide throughout, so the sizes follow the windowWidth input and not the bar's
// real width. Nothing is shown, as the sizes can be read without a visible window, and no language
// is set, as no text is compared.
TEST(SignalsBar, DotsAndBellSizeByWindowWidth) {
    BarFixture f;
    SignalsBarInputs in;
    in.noteCount = 1;
    in.windowWidth = 480;
    in.overdueTasks = 1;
    f.bar->setInputs(in);
    EXPECT_EQ(f.bar->dotSize(), 16);
    EXPECT_EQ(f.bar->syncDot()->glyphSize(), 16);
    EXPECT_EQ(f.bar->reminderBell()->font().pixelSize(), 10);
    in.windowWidth = 1200;
    f.bar->setInputs(in);
    EXPECT_EQ(f.bar->dotSize(), 12);
    EXPECT_EQ(f.bar->signalHub()->glyphSize(), 12);
    EXPECT_EQ(f.bar->reminderBell()->font().pixelSize(), 9);
    f.bar->setLanHubDot(new LanHubServeDot(12));
    EXPECT_EQ(f.bar->lanHubDot()->glyphSize(), 12);
    // Null takes the dot away again, and the getter then returns null.
    f.bar->setLanHubDot(nullptr);
    EXPECT_EQ(f.bar->lanHubDot(), nullptr);
}

// PseudoLanguage takes the place of BarLocale and must likewise come before the fixture. The
// inputs fill the bell, the count and the pill, and the extra dot is added, so that their texts
// are there to be checked; a failure lists the texts found without the mark.
TEST(SignalsBar, EveryTextComesFromTheTable) {
    test::PseudoLanguage pseudo;
    BarFixture f;
    SignalsBarInputs in;
    in.noteCount = 4;
    in.overdueTasks = 2;
    in.incompleteCount = 1;
    in.onOpenOrganizer = [] {};
    f.bar->setInputs(in);
    f.bar->setLanHubDot(new LanHubServeDot(12));
    f.show();
    const auto unmarked = test::unmarkedTexts(&f.host);
    EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
}
