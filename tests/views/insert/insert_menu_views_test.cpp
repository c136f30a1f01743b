// The insert list the slash menu shows (rows, group gaps, the empty text, the highlight kept in
// view) and the toolbar's insert button (its entries, disabled ones, a chosen entry's action),
// driven with real mouse events.
#include "views/insert/insert_menu_button.h"
#include "views/insert/insert_menu_overlay_list.h"

#include "l10n/localization_scope.h"
#include "ui/common/frosted_menu.h"

#include <gtest/gtest.h>

#include "support/wait_until.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <ostream>

// Checks the two ways to insert a block: the filtered list behind the slash menu and the toolbar
// button with its popup menu. The fixture installs the English texts before each test and gives
// the list a callback that appends chosen ids to one string list; the button's actions write to
// the same list, so a choice by either route is checked alike. Rows and menu entries are clicked
// with synthetic mouse events on shown windows, and results that arrive through the event loop are
// polled for. The printer makes failed string comparisons readable.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace zd {
namespace {

class InsertMenuViewsTest : public ::testing::Test {
protected:
    // Owns the localization scope. It outlives TearDown, so the texts are reset before their owner
    // is destroyed.
    std::unique_ptr<QObject> m_l10nRoot;
    QStringList chosen;

    void SetUp() override { useViewsLanguage("en"); }
    // A test may end with the menu still open. It is closed first and the event loop gets a turn
    // to finish that, so the menu does not outlive the texts it shows.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
        S::resetForTesting();
    }
    void useViewsLanguage(const char *code) {
        m_l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_l10nRoot.get());
        scope->load(QLocale(QString::fromLatin1(code)));
        S::init(m_l10nRoot.get());
    }
    // Only the query and the index vary between tests. Passing a new config to setConfig() stands
    // for the user typing or moving the highlight.
    InsertMenuOverlayListConfig config(const QString &query, int index) {
        InsertMenuOverlayListConfig c;
        c.query = query;
        c.selectedIndex = index;
        c.onSelect = [this](const QString &id) { chosen << id; };
        return c;
    }
    static QStringList labels(const InsertMenuOverlayList &list) {
        QStringList out;
        for (auto *row : list.rows())
            out << row->label();
        return out;
    }
};

TEST_F(InsertMenuViewsTest, ListShowsRowsWithGroupGapsOnlyWithoutAQuery) {
    struct Case {
        QString query;
        int rows;
        // A query of blanks counts as no query and keeps all 14 rows in four groups, hence three
        // gaps. A real query drops the gaps even when its matches come from several groups.
        int gaps;
    } cases[] = {{"", 14, 3}, {"  ", 14, 3}, {"t", 7, 0}, {"tab", 1, 0}, {"nothing", 0, 0}};
    for (const auto &c : cases) {
        InsertMenuOverlayList list(config(c.query, 0));
        EXPECT_EQ(int(list.rows().size()), c.rows) << c.query.toStdString();
        EXPECT_EQ(list.groupGapCount(), c.gaps) << c.query.toStdString();
        // The empty text exists exactly when there are no rows, so the two never show together.
        EXPECT_EQ(list.emptyLabel() != nullptr, c.rows == 0) << c.query.toStdString();
        EXPECT_EQ(list.width(), 248);
        EXPECT_LE(list.height(), 340);
    }
    InsertMenuOverlayList t(config(QStringLiteral("t"), 0));
    // Each of these labels has a "t" somewhere in it, not just at the start, and the matches are
    // listed in this fixed order.
    EXPECT_EQ(labels(t), (QStringList{"Horizontal Rule", "Table", "Blockquote", "Attachment", "Math Formula",
                                      "Whiteboard", "Decorations"}));
    InsertMenuOverlayList none(config(QStringLiteral("zzz"), 0));
    ASSERT_TRUE(none.emptyLabel());
    EXPECT_EQ(none.emptyLabel()->text(), QStringLiteral("No matching block"));
    // The gaps sit after the last row of each group but the last: rows 4, 10 and 13 are followed
    // by 7 px more than the row height.
    InsertMenuOverlayList all(config(QString(), 0));
    const auto &rows = all.rows();
    // The gap is measured from the bottom of one row to the top of the next. Indices count from 0,
    // so 3, 9 and 12 end groups of 4, 6 and 3 rows; the last group has a single row and nothing
    // after it.
    for (size_t i = 0; i + 1 < rows.size(); ++i) {
        const int gap = rows[i + 1]->y() - (rows[i]->y() + rows[i]->height());
        EXPECT_EQ(gap, (i == 3 || i == 9 || i == 12) ? InsertMenuOverlayList::kGroupGap : 0) << i;
    }
}

TEST_F(InsertMenuViewsTest, HighlightFollowsTheIndexAndNothingOutsideTheList) {
    InsertMenuOverlayList list(config(QString(), 2));
    ASSERT_TRUE(list.highlightedRow());
    EXPECT_EQ(list.highlightedRow()->item().id, QStringLiteral("codeInline"));
    // Each row keeps its own highlight flag, so the flags are summed to make sure that just one is
    // set.
    int highlighted = 0;
    for (auto *row : list.rows())
        highlighted += row->highlighted();
    EXPECT_EQ(highlighted, 1);
    // Index 20 lies past the 14 rows. It clears the highlight and is not clamped to the last row.
    list.setConfig(config(QString(), 20));
    EXPECT_FALSE(list.highlightedRow());
}

TEST_F(InsertMenuViewsTest, TheHighlightedRowIsScrolledIntoViewWhenQueryOrIndexChange) {
    InsertMenuOverlayList list(config(QString(), 0));
    list.show();
    // The scroll range is only meaningful once the list has been laid out in a shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    QScrollBar *bar = list.scrollArea()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0) << "fourteen rows are taller than 340 px";
    // Scrolling may happen after a delay, so the test waits before concluding that nothing moved.
    QTest::qWait(200);
    EXPECT_EQ(bar->value(), 0);
    list.setConfig(config(QString(), 13));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }));
    // Scrolled away by hand: the same query and index leave it there.
    bar->setValue(0);
    list.setConfig(config(QString(), 13));
    QTest::qWait(200);
    EXPECT_EQ(bar->value(), 0);
    // A changed query with the same index brings the row back (centred, so clamped at the end).
    list.setConfig(config(QStringLiteral(" "), 13));
    ASSERT_TRUE(test::waitUntil([&] { return bar->value() == bar->maximum(); }));
    // An index out of range scrolls nowhere.
    bar->setValue(10);
    list.setConfig(config(QStringLiteral("  "), 20));
    QTest::qWait(200);
    EXPECT_EQ(bar->value(), 10);
}

TEST_F(InsertMenuViewsTest, ClickingARowSelectsItsItem) {
    InsertMenuOverlayList list(config(QStringLiteral("co"), 0));
    list.show();
    // The query has to leave at least two rows, because the second is clicked while the first is
    // highlighted. A list that reported the highlighted row instead of the clicked one would fail.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    ASSERT_GE(list.rows().size(), 2u);
    auto *row = list.rows()[1];
    QTest::mouseClick(row, Qt::LeftButton, {}, row->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList{row->item().id});
}

TEST_F(InsertMenuViewsTest, ButtonListsEveryItemAndDisablesThoseWithoutActionOrInTheDisabledSet) {
    InsertMenuActions actions;
    actions.onLink = [this] { chosen << QStringLiteral("link"); };
    actions.onTable = [this] { chosen << QStringLiteral("table"); };
    actions.onMath = [this] { chosen << QStringLiteral("math"); };
    // Math has an action but is in the disabled set, while most other items have no action at all.
    // An entry is enabled only when it has an action and is not in the set, which leaves link and
    // table.
    const auto entries = InsertMenuButton::entries(actions, {QStringLiteral("math")});
    QStringList ids, enabled;
    int separators = 0;
    for (const auto &e : entries) {
        // Entries without a value are counted as separators and skipped, since reading their value
        // would be invalid.
        if (e.isDivider || !e.value) {
            ++separators;
            continue;
        }
        ids << e.value->toString();
        if (e.enabled)
            enabled << e.value->toString();
    }
    EXPECT_EQ(ids.size(), 14);
    EXPECT_EQ(separators, 3);
    EXPECT_EQ(enabled, (QStringList{"link", "table"}));
    // Entries of a table cell.
    const auto inCell = InsertMenuButton::entries(actions, InsertMenuButton::kCellDisabledIds());
    QStringList cellEnabled;
    for (const auto &e : inCell)
        if (e.value && e.enabled)
            cellEnabled << e.value->toString();
    EXPECT_EQ(cellEnabled, QStringList{QStringLiteral("link")});
}

TEST_F(InsertMenuViewsTest, ChoosingAnEntryOfTheButtonRunsItsAction) {
    QWidget window;
    window.resize(600, 500);
    InsertMenuActions actions;
    actions.onTable = [this] { chosen << QStringLiteral("table"); };
    actions.onLink = [this] { chosen << QStringLiteral("link"); };
    bool inCell = false;
    // The disabled ids come from a function, which lets the test flip inCell later and see the
    // change on the same button the next time its menu opens.
    auto *button = new InsertMenuButton(
        actions, [&] { return inCell ? InsertMenuButton::kCellDisabledIds() : QSet<QString>{}; }, Qt::white, Qt::black,
        &window);
    button->move(20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Insert"));
    // Looks a row up by its accessible name in the window of the open menu and gives null when no
    // menu is open or no visible row matches, so it can be polled while the menu appears.
    auto rowNamed = [](const QString &label) -> QWidget * {
        QWidget *panel = openFrostedMenuPanel();
        if (!panel)
            return nullptr;
        for (QWidget *w : panel->window()->findChildren<QWidget *>())
            if (w->accessibleName() == label && w->isVisible())
                return w;
        return nullptr;
    };
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(QStringLiteral("Table")) != nullptr; }));
    EXPECT_TRUE(rowNamed(QStringLiteral("Decorations"))) << "listed though it has no action";
    QWidget *table = rowNamed(QStringLiteral("Table"));
    QTest::mouseClick(table, Qt::LeftButton, {}, table->rect().center());
    ASSERT_TRUE(test::waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList{QStringLiteral("table")});
    // In a table cell the table entry is disabled: a click on it runs nothing.
    inCell = true;
    chosen.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return rowNamed(QStringLiteral("Table")) != nullptr; }));
    // The row is looked up afresh, as the pointer from the first menu need not be valid for the
    // second.
    table = rowNamed(QStringLiteral("Table"));
    QTest::mouseClick(table, Qt::LeftButton, {}, table->rect().center());
    // There is no event to wait for when nothing should happen, so a fixed pause gives a wrongly
    // run action time to show up.
    QTest::qWait(100);
    EXPECT_TRUE(chosen.isEmpty());
}

} // namespace
} // namespace zd
