// The multi-selection toolbar on its own: the count text in the three languages, the buttons
// calling their actions, the count switch that only a new count starts, and the gesture hint
// that fades after 3 s and goes after 3.6 s on the toolbar's clock.
#include "ui/library/multi_select_toolbar.h"
#include "utils/clock.h"
#include "utils/date_display.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace {

// Sets the display locale for one scope. The destructor puts back the empty name, not the locale
// in force before, so scopes must follow one another and not nest.
struct LocaleScope {
    explicit LocaleScope(const QString &name) { setDisplayLocale(name); }
    ~LocaleScope() { setDisplayLocale(QString()); }
};

} // namespace

TEST(MultiSelectToolbar, CountAndHintTextsPerLanguage) {
    const struct {
        const char *locale;
        int count;
        const char *text;
    } cases[] = {
        {"en_US", 1, "Selected: 1 item"},      {"en_US", 2, "Selected: 2 items"},
        {"en_US", 0, "Selected: 0 items"},     {"fr_FR", 1, "Selected: 1 item"},
        {"zh_CN", 1, "已选择 1 项"},           {"zh_CN", 12, "已选择 12 项"},
        {"de_DE", 1, "Ausgewählt: 1 Eintrag"}, {"de_DE", 3, "Ausgewählt: 3 Einträge"},
    };
    // The scope ends with its iteration, so no row sees the locale of the row before it. French
    // has no text of its own here and gets the English one.
    for (const auto &c : cases) {
        LocaleScope locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(MultiSelectToolbar::countText(c.count), QString::fromUtf8(c.text)) << c.locale << " " << c.count;
    }
    LocaleScope english(QStringLiteral("en_US"));
    EXPECT_EQ(MultiSelectToolbar::hintText(), QStringLiteral("Shift+Click for range · Ctrl+Click to add/remove"));
    ManualClock clock;
    // The clock is declared before the toolbar and so is destroyed after it, which keeps the
    // pointer valid for the toolbar's whole life.
    MultiSelectToolbar bar(2, {}, &clock);
    EXPECT_EQ(bar.invertButton()->toolTip(), QStringLiteral("Invert Selection"));
    EXPECT_EQ(bar.selectAllButton()->toolTip(), QStringLiteral("Select All"));
    EXPECT_EQ(bar.exitButton()->toolTip(), QStringLiteral("Exit Multi-Select"));
    EXPECT_EQ(bar.shownCountText(), QStringLiteral("Selected: 2 items"));
}

TEST(MultiSelectToolbar, ButtonsRunTheirActions) {
    LocaleScope english(QStringLiteral("en_US"));
    ManualClock clock;
    QStringList ran;
    MultiSelectToolbar::Actions actions;
    actions.onSelectAll = [&] { ran << QStringLiteral("all"); };
    actions.onExit = [&] { ran << QStringLiteral("exit"); };
    actions.onInvertSelection = [&] { ran << QStringLiteral("invert"); };
    MultiSelectToolbar bar(1, actions, &clock);
    bar.resize(360, 60);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    // The click order differs from the order in which the actions were set, so a button wired to
    // the wrong action shows up in the list. Comparing the whole list also catches an action that
    // runs twice.
    QTest::mouseClick(bar.invertButton(), Qt::LeftButton);
    QTest::mouseClick(bar.selectAllButton(), Qt::LeftButton);
    QTest::mouseClick(bar.exitButton(), Qt::LeftButton);
    EXPECT_EQ(ran, (QStringList{QStringLiteral("invert"), QStringLiteral("all"), QStringLiteral("exit")}));
}

// A new count slides in; the same count again starts nothing.
TEST(MultiSelectToolbar, OnlyANewCountSwitchesTheText) {
    LocaleScope english(QStringLiteral("en_US"));
    ManualClock clock;
    MultiSelectToolbar bar(3, {}, &clock);
    bar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&bar));
    EXPECT_FALSE(bar.countSwitchRunning());
    bar.setSelectedCount(3);
    EXPECT_FALSE(bar.countSwitchRunning());
    bar.setSelectedCount(4);
    EXPECT_TRUE(bar.countSwitchRunning());
    // The text accessor gives the new count while the switch is still running; it does not wait
    // for the animation.
    EXPECT_EQ(bar.shownCountText(), QStringLiteral("Selected: 4 items"));
    // The manual clock is not advanced here, so the switch runs in real time and its end has to be
    // waited for.
    EXPECT_TRUE(zd::test::waitUntil([&] { return !bar.countSwitchRunning(); }));
}

// The hint stays 3 s, then fades over 500 ms, and the strip goes at 3.6 s; a toolbar gone
// before then leaves no step behind.
TEST(MultiSelectToolbar, HintFadesAfterThreeSecondsAndGoes) {
    LocaleScope english(QStringLiteral("en_US"));
    ManualClock clock;
    auto *bar = new MultiSelectToolbar(1, {}, &clock);
    bar->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(bar));
    const int fullHeight = bar->sizeHint().height();
    auto *effect = static_cast<QGraphicsOpacityEffect *>(bar->hintLabel()->graphicsEffect());
    EXPECT_TRUE(bar->hintLabel()->isVisible());
    // This stops one millisecond short of the fade, at 2999 ms, so that the next step of 1 ms
    // lands exactly on the limit.
    clock.advance(MultiSelectToolbar::kHintFadeAfterMs - 1);
    EXPECT_DOUBLE_EQ(bar->hintOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
    clock.advance(1);
    // hintOpacity() jumps to its target at once, while the effect on the label follows in real
    // time. That is why only the effect needs a wait.
    EXPECT_DOUBLE_EQ(bar->hintOpacity(), 0.0);
    EXPECT_TRUE(bar->showHint());
    EXPECT_TRUE(zd::test::waitUntil([&] { return effect->opacity() < 0.01; })) << effect->opacity();
    EXPECT_TRUE(bar->hintLabel()->isVisible()) << "faded, still in place until 3.6 s";
    // The clock stands at 3000 ms, so the difference of 600 ms brings it to the removal at 3600
    // ms.
    clock.advance(MultiSelectToolbar::kHintRemoveAfterMs - MultiSelectToolbar::kHintFadeAfterMs);
    EXPECT_FALSE(bar->showHint());
    EXPECT_FALSE(bar->hintLabel()->isVisible());
    EXPECT_LT(bar->sizeHint().height(), fullHeight) << "the toolbar shrinks to the bar";
    EXPECT_EQ(clock.pendingTimers(), 0);
    delete bar;

    auto *early = new MultiSelectToolbar(1, {}, &clock);
    // The two timers are the fade and the removal. A step still pending after the delete would be
    // left for a toolbar that no longer exists.
    EXPECT_EQ(clock.pendingTimers(), 2);
    delete early;
    EXPECT_EQ(clock.pendingTimers(), 0) << "a toolbar removed early cancels its steps";
}
