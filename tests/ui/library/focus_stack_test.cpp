// The focus stack on its own: shown only with something to count, the pills toggling the
// focus filter, the quick chips, the filter chip, the folded bar and its labels by width, the
// preview chips' widths, and every text from the table.
#include "ui/library/focus_stack.h"
#include "utils/date_display.h"
#include "support/pseudo_texts.h"

#include "l10n/localization_scope.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace zd;

namespace stack_test {

// The table's language (and the display locale) for `name` while it lives.
struct StackLocale {
    explicit StackLocale(const QString &name) : root(std::make_unique<QObject>()) {
        // The destructor undoes this with an empty name, so a test that sets a language must keep
        // its StackLocale alive for as long as it compares texts. Declared before the fixture, it
        // also outlives the widgets built under it.
        setDisplayLocale(name);
        auto *scope = new LocalizationScope(root.get());
        scope->load(QLocale(name));
        S::init(root.get());
    }
    ~StackLocale() {
        // The destructor's body runs before its members go, so S is reset while root and the scope
        // parented to it still exist.
        S::resetForTesting();
        setDisplayLocale(QString());
    }
    // Owns the LocalizationScope as well, since deleting a QObject deletes its children.
    std::unique_ptr<QObject> root;
};

// Changes of the focus filter land in `changes`, while every other callback adds its own word to
// `ran`, so one list shows which buttons fired and in what order. The callbacks only record:
// nothing is written back to `in`, and the stack keeps its state until the test edits `in` and
// passes it on.
struct StackFixture {
    FocusStack stack;
    FocusStackInputs in;
    QList<FocusFilter> changes;
    QStringList ran;
    StackFixture() {
        in.onFocusFilterChanged = [this](FocusFilter f) { changes << f; };
        in.onToggleQuickFilters = [this] { ran << QStringLiteral("quick"); };
        in.onClearFilters = [this] { ran << QStringLiteral("clear"); };
        in.onOpenFilters = [this] { ran << QStringLiteral("open"); };
        in.onQuickToday = [this] { ran << QStringLiteral("today"); };
        in.onQuickThisMonth = [this] { ran << QStringLiteral("month"); };
        in.onQuickMore = [this] { ran << QStringLiteral("more"); };
        in.onToggleCollapsed = [this] { ran << QStringLiteral("fold"); };
        in.collapsed = false;
        stack.resize(420, 200);
    }
    // Hands over the whole of `in`, so fields set for an earlier step stay in force. The explicit
    // show and the wait for exposure happen only if a stack with something to count is still not
    // visible; with all three counts at zero a show here would defeat the hiding.
    void apply() {
        stack.setInputs(in);
        if (!stack.isVisible() && (in.todayCount || in.recentCount || in.pinnedCount)) {
            stack.show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&stack));
        }
    }
    // Finds a descendant by object name and gives null if there is none, which is how the tests
    // check that a part is absent.
    template <class T = QWidget> T *child(const char *name) { return stack.findChild<T *>(QString::fromLatin1(name)); }
};

} // namespace stack_test

using namespace stack_test;

TEST(FocusStack, NothingToCountShowsNothing) {
    StackFixture f;
    f.in.activeFilterCount = 3;
    // Calls setInputs directly rather than apply(), so whether the stack is hidden is its own
    // doing. Three active filters do not count as something to show.
    f.stack.setInputs(f.in);
    EXPECT_TRUE(f.stack.isHidden());
    EXPECT_EQ(f.child("focusFilteringChip"), nullptr);
    f.in.collapsed = true;
    f.stack.setInputs(f.in);
    EXPECT_TRUE(f.stack.isHidden());
    EXPECT_EQ(f.stack.collapsedBar(), nullptr);
    f.in.todayCount = 1;
    f.stack.setInputs(f.in);
    EXPECT_FALSE(f.stack.isHidden());
}

TEST(FocusStack, PillsToggleTheFocusFilter) {
    StackLocale english(QStringLiteral("en_US"));
    StackFixture f;
    f.in.pinnedCount = 2;
    f.apply();
    // An assertion that stops the test, because the next line indexes the first pill.
    ASSERT_EQ(f.stack.pills().size(), 1) << "only the pinned pill";
    EXPECT_EQ(f.stack.pills()[0]->label(), QStringLiteral("Pinned"));
    f.in.todayCount = 1;
    f.in.recentCount = 4;
    f.in.focusFilter = FocusFilter::today;
    f.apply();
    // Lets posted events, such as layout requests, be handled before the pills are looked up and
    // clicked at their centres.
    QTest::qWait(1);
    auto *today = f.child<FocusPill>("focusPill_today");
    ASSERT_TRUE(today);
    EXPECT_TRUE(today->selected());
    QTest::mouseClick(today, Qt::LeftButton, {}, today->rect().center());
    QTest::mouseClick(f.child<FocusPill>("focusPill_recent7"), Qt::LeftButton, {}, f.child<FocusPill>("focusPill_recent7")->rect().center());
    // Both clicks are judged against the same input, today: clicking today gives none, and
    // clicking recent7 gives recent7, not a step on from none.
    EXPECT_EQ(f.changes, (QList<FocusFilter>{FocusFilter::none, FocusFilter::recent7}));
}

TEST(FocusStack, QuickChipsFilterChipAndButtons) {
    StackLocale english(QStringLiteral("en_US"));
    StackFixture f;
    f.in.todayCount = 1;
    f.in.focusFilter = FocusFilter::pinned;
    f.in.activeFilterCount = 0;
    f.apply();
    // A focus filter alone does not bring up the filter chip; here pinned is on while the active
    // filter count is 0.
    EXPECT_EQ(f.child("focusFilteringChip"), nullptr);
    EXPECT_FALSE(f.child<QPushButton>("quickChipToday")->property("selected").toBool());
    EXPECT_FALSE(f.child<QPushButton>("quickChipThisMonth")->property("selected").toBool());
    EXPECT_TRUE(f.child<QPushButton>("quickChipPinned")->property("selected").toBool());
    EXPECT_EQ(f.child<QToolButton>("focusToggleQuickFilters")->toolTip(), QStringLiteral("Collapse Filter"));
    QTest::mouseClick(f.child<QPushButton>("quickChipToday"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("quickChipThisMonth"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("quickChipMore"), Qt::LeftButton);
    QTest::mouseClick(f.child<QPushButton>("quickChipPinned"), Qt::LeftButton);
    EXPECT_EQ(f.changes, QList<FocusFilter>{FocusFilter::none}) << "the selected pinned chip turns the filter off";
    QTest::mouseClick(f.child<QToolButton>("focusToggleQuickFilters"), Qt::LeftButton);
    // Only recorded as "fold"; `in.collapsed` stays false, so the open form is still there for the
    // checks below.
    QTest::mouseClick(f.child<QToolButton>("focusFold"), Qt::LeftButton);
    f.in.activeFilterCount = 3;
    f.in.quickFiltersExpanded = false;
    f.apply();
    // findChild still returns a child that waits for deleteLater, so events must run before the
    // chips' absence is checked.
    QTest::qWait(1);
    EXPECT_EQ(f.child("focusQuickChips"), nullptr);
    EXPECT_EQ(f.child<QToolButton>("focusToggleQuickFilters")->toolTip(), QStringLiteral("Expand Filter"));
    EXPECT_EQ(f.child<QLabel>("focusFilteringText")->text(), QStringLiteral("Filtering · 3"));
    QTest::mouseClick(f.child<QToolButton>("focusClearFilters"), Qt::LeftButton);
    QTest::mouseClick(f.child<QToolButton>("focusOpenFilters"), Qt::LeftButton);
    // Seven clicks in their order, each reported once. The pinned chip is missing here because it
    // reports through `changes`.
    EXPECT_EQ(f.ran, (QStringList{QStringLiteral("today"), QStringLiteral("month"), QStringLiteral("more"), QStringLiteral("quick"),
                                  QStringLiteral("fold"), QStringLiteral("clear"), QStringLiteral("open")}));
}

TEST(FocusStack, FoldedBarClicksAndLabelsByWidth) {
    StackLocale english(QStringLiteral("en_US"));
    StackFixture f;
    f.in.todayCount = 3;
    f.in.pinnedCount = 1;
    f.in.collapsed = true;
    f.apply();
    QWidget *bar = f.stack.collapsedBar();
    ASSERT_TRUE(bar);
    EXPECT_TRUE(f.stack.pills().isEmpty()) << "the folded bar has compact pills only";
    EXPECT_TRUE(f.stack.collapsedLabelsShown());
    // Aims 4 pixels from the left edge, since without a point the click would go to the bar's
    // centre. The bar stays folded afterwards, as the width checks need.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() / 2));
    EXPECT_EQ(f.ran, QStringList{QStringLiteral("fold")});
    // The static function decides from the inputs, a width and a font, so the limits can be tried
    // without resizing: no labels at 60, labels at 400.
    EXPECT_FALSE(FocusStack::collapsedShowsLabels(f.in, 60, f.stack.font()));
    EXPECT_TRUE(FocusStack::collapsedShowsLabels(f.in, 400, f.stack.font()));
    f.stack.resize(90, 200);
    // The labels may follow the resize only after events have run, so this polls for up to two
    // seconds. Widening back to 420 then checks that they return.
    EXPECT_TRUE(test::waitUntil([&] { return !f.stack.collapsedLabelsShown(); }, std::chrono::milliseconds(2000)));
    f.stack.resize(420, 200);
    EXPECT_TRUE(test::waitUntil([&] { return f.stack.collapsedLabelsShown(); }, std::chrono::milliseconds(2000)));
}

TEST(FocusStack, PreviewWidthAndPillToggle) {
    EXPECT_EQ(FocusStack::previewMaxWidth(100), 120);
    EXPECT_EQ(FocusStack::previewMaxWidth(400), 260);
    // 100 is raised to 120 and 400 is cut to 260, while 200 gives 192, between the two limits. A
    // negative width gets 220 instead of the lower limit.
    EXPECT_EQ(FocusStack::previewMaxWidth(200), 192);
    EXPECT_EQ(FocusStack::previewMaxWidth(-1), 220);
    EXPECT_EQ(FocusStack::toggled(FocusFilter::today, FocusFilter::today), FocusFilter::none);
    EXPECT_EQ(FocusStack::toggled(FocusFilter::today, FocusFilter::recent7), FocusFilter::recent7);
}

TEST(FocusStack, EveryTextComesFromTheTable) {
    // Lives outside the loop so that it is in place before each stack is built and until after it
    // is destroyed.
    test::PseudoLanguage pseudo;
    for (bool collapsed : {false, true}) {
        // A fresh fixture for each pass, so the folded form is built from scratch and not from an
        // open one.
        StackFixture f;
        f.in.todayCount = 1;
        f.in.recentCount = 2;
        f.in.pinnedCount = 3;
        // With this and all three counts above zero, the pills and the filter chip have texts to
        // check too.
        f.in.activeFilterCount = 2;
        f.in.collapsed = collapsed;
        f.apply();
        const auto unmarked = test::unmarkedTexts(&f.stack);
        EXPECT_TRUE(unmarked.empty()) << test::describe(unmarked);
    }
}
