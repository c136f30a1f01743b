// The table's own menu in its whole-table and column forms: which sections and marks it shows,
// and what its alignment, stripe, size and CSV entries do to the table on screen and in the
// stored metadata, driven through the real rich editor.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"
#include "views/table/table_cell_menu.h"

#include "views/paper/paper_underlay.h"

#include "core/editor/table_metadata.h"
#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"
#include "table_rich_editor_fixture.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;
using namespace std::chrono_literals;

// Builds small tables, opens them in the rich editor and checks the table menu from its entry list
// down to the effect of each choice. The menu fixture right-clicks the frame, clicks an entry by
// its label and waits for the menu to close; the tests then compare the live table state with the
// metadata on the node, since some choices change only one of them. CSV quoting is tested on bare
// nodes without an editor, and once more through the clipboard. The last fixture compares the
// height of the table's block on blank and lined paper.
std::shared_ptr<TableNode> frameMenuTable(const std::vector<std::vector<QString>> &texts, QVariantMap meta = {}) {
    std::vector<TableNode::Row> cells;
    for (const auto &r : texts) {
        TableNode::Row row;
        for (const QString &t : r)
            row.push_back(AttributedText(t));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>("tb", std::move(cells), std::move(meta));
}

// The entries as "label" for actions, "[HEADER]" for section headers and "-" for separators.
QStringList entryShape(const std::vector<FrostedMenuEntry> &entries) {
    QStringList out;
    for (const FrostedMenuEntry &e : entries) {
        // Headers have to be tested first, so that they get brackets whatever else they hold. A
        // separator is recognised by having neither a label nor a value; an action with an empty
        // label would show up as an empty string instead.
        if (e.isHeader)
            out << QLatin1Char('[') + e.label + QLatin1Char(']');
        else if (e.label.isEmpty() && !e.value)
            out << QStringLiteral("-");
        else
            out << e.label;
    }
    return out;
}

// Gives 0 both for an unknown id and for an entry without an icon, so a missing entry fails the
// comparison with a real icon code.
char32_t iconOf(const std::vector<FrostedMenuEntry> &entries, const QString &id) {
    for (const FrostedMenuEntry &e : entries)
        if (e.value && e.value->toString() == id)
            return e.icon.value_or(0);
    return 0;
}

class TableFrameMenu : public test::TableInRichEditorTest {
protected:
    // A failed assertion can leave a menu open, so it is dismissed here and the event loop runs
    // briefly before the next test.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }
    // Reads the node that the state holds now, so a call after a menu choice sees the newly stored
    // values.
    QVariantMap meta() const { return state->node()->metadata(); }
    // Opens the table's menu with a secondary click on the frame outside the cells.
    bool openFrameMenu() {
        // The point lies 2 from the left and 2 above the bottom edge, on the frame and outside the
        // cells; a click on a cell would not test the frame's own menu.
        const QPoint padding(2, int(state->componentSize().height()) - 2);
        QTest::mousePress(state, Qt::RightButton, {}, padding);
        QTest::mouseRelease(state, Qt::RightButton, {}, padding);
        return test::waitUntil([] { return openFrostedMenuPanel() != nullptr; });
    }
    // Opens the menu anew for each choice and reports a missing menu or entry as a failure with
    // the labels that were there. Callers wrap it in ASSERT_TRUE, because the checks after it mean
    // nothing if the choice was never made.
    bool choose(const QString &label) {
        if (!openFrameMenu()) {
            ADD_FAILURE() << "no menu";
            return false;
        }
        QWidget *w = test::frostedMenuEntry(label);
        if (!w) {
            ADD_FAILURE() << "no entry " << label.toStdString() << " in " << test::frostedMenuLabels().join(", ").toStdString();
            return false;
        }
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        // Both the panel and the state's own flag must clear. If the old panel were still up, the
        // next openFrameMenu would take it for a new one.
        return test::waitUntil([&] { return openFrostedMenuPanel() == nullptr && !state->menuOpen; });
    }
};

TEST_F(TableFrameMenu, TheWholeTableAndColumnFormsShowTheirSectionsInOrderWithCurrentMarks) {
    openWithTable(frameMenuTable({{"a", "b"}, {"c", "d"}}));
    const auto whole = state->actions().tableActionsMenuEntries(false, true, false, true, true, true);
    EXPECT_EQ(entryShape(whole),
              (QStringList{"[TABLE ALIGN]", "Left", "Center", "Right", "-", "[STYLE]", "Zebra stripes", "-", "[SIZE]",
                           "Auto-fit columns", "Auto-fit rows", "Reset widths", "Copy as CSV", "-", "[SORT]", "Sort A → Z",
                           "Sort Z → A"}));
    // The alignment entries work as a group with one icon for the current choice and another for
    // the rest, while the stripe entry has its own pair for on and off.
    EXPECT_EQ(iconOf(whole, "frame_align_left"), 0xE837u) << "left is the current alignment";
    EXPECT_EQ(iconOf(whole, "frame_align_center"), 0xE836u);
    EXPECT_EQ(iconOf(whole, "toggle_zebra"), 0xE834u) << "stripes start on";
    // The entries are a snapshot of the state when they were built, so the list has to be
    // requested again after these fields change.
    state->zebraStripes = false;
    state->frameAlign = TableFrameAlign::right;
    const auto changed = state->actions().tableActionsMenuEntries(false, true, false, true, true, true);
    EXPECT_EQ(iconOf(changed, "toggle_zebra"), 0xE835u);
    EXPECT_EQ(iconOf(changed, "frame_align_right"), 0xE837u);
    EXPECT_EQ(iconOf(changed, "frame_align_left"), 0xE836u);

    // The column form marks the alignment of the active column, so the column made active and the
    // one aligned must be the same.
    state->activeCol = 1;
    state->cellMenu().setColumnAlign(1, ColumnAlign::center);
    const auto column = state->actions().tableActionsMenuEntries(true, false, false, false, false, true);
    EXPECT_EQ(entryShape(column), (QStringList{"[COLUMN]", "Insert left", "Insert right", "Delete", "-", "[CELL TEXT ALIGN]",
                                               "Left", "Center", "Right", "-", "[SORT]", "Sort A → Z", "Sort Z → A"}));
    EXPECT_EQ(iconOf(column, "col_align_center"), 0xE837u) << "the active column's alignment is marked";
    EXPECT_EQ(iconOf(column, "col_align_left"), 0xE836u);
}

TEST_F(TableFrameMenu, ASecondaryClickOnTheFrameOpensTheWholeTableMenuAndItsStripeEntryToggles) {
    openWithTable(frameMenuTable({{"a", "b"}, {"c", "d"}, {"e", "f"}}));
    ASSERT_TRUE(openFrameMenu());
    EXPECT_FALSE(state->cellMenu().isOpen());
    EXPECT_TRUE(test::frostedMenuLabels().contains(QStringLiteral("TABLE ALIGN")));
    dismissFrostedMenu();
    // Dismissing the panel does not mean that the state has noticed yet; the next choice waits
    // until its flag is clear.
    ASSERT_TRUE(test::waitUntil([&] { return !state->menuOpen; }));
    ASSERT_TRUE(state->zebraStripes);
    ASSERT_TRUE(choose(QStringLiteral("Zebra stripes")));
    EXPECT_FALSE(state->zebraStripes);
    EXPECT_FALSE(meta().contains(QStringLiteral("zebraStripes"))) << "stripes are not stored with the note";
    // The second choice shows that the entry toggles: stripes go from on to off and back, not just
    // off.
    ASSERT_TRUE(choose(QStringLiteral("Zebra stripes")));
    EXPECT_TRUE(state->zebraStripes);
}

TEST_F(TableFrameMenu, CentringFitsTheColumnsAndStoresThemLeftReturnsToTheWindowAndClearsThem) {
    openWithTable(frameMenuTable({{"a fairly long header text", "b"}, {"c", "d"}}));
    // Taken before the choice, while the table still has its starting width, as the measure for
    // the narrower frame below.
    const double frameBefore = state->frameRect().width();
    ASSERT_TRUE(choose(QStringLiteral("Center")));
    EXPECT_EQ(state->frameAlign, TableFrameAlign::center);
    EXPECT_EQ(state->widthMode, TableWidthMode::fitContent);
    const QVariant stored = tableMetadataPlain(meta().value(QStringLiteral("columnWidths")));
    ASSERT_EQ(stored.toList().size(), 2) << "the fitted widths are stored";
    for (const QVariant &w : stored.toList())
        EXPECT_EQ(w.toDouble(), std::round(w.toDouble())) << "whole pixels";
    EXPECT_GT(stored.toList()[0].toDouble(), stored.toList()[1].toDouble()) << "the long text's column is wider";
    // The frame gets its new width in a later layout pass, so this polls instead of checking at
    // once.
    ASSERT_TRUE(test::waitUntil([&] { return state->frameRect().width() < frameBefore; })) << "the frame hugs its columns";

    // The same alignment again stores nothing.
    const int draftsBefore = int(drafts.size());
    const QVariantMap metaBefore = meta();
    ASSERT_TRUE(choose(QStringLiteral("Center")));
    // Gives a late draft time to arrive; without the wait the count could match only because it
    // was read too soon.
    QTest::qWait(50);
    EXPECT_EQ(meta(), metaBefore);
    EXPECT_EQ(int(drafts.size()), draftsBefore);

    ASSERT_TRUE(choose(QStringLiteral("Left")));
    EXPECT_EQ(state->widthMode, TableWidthMode::fitWindow);
    EXPECT_FALSE(state->sizes.columnWidthOverrides.has_value());
    // Accepts a missing value as well as an empty list, since both mean that no column widths are
    // stored.
    EXPECT_FALSE(tableMetadataPlain(meta().value(QStringLiteral("columnWidths"))).isValid() &&
                 !tableMetadataPlain(meta().value(QStringLiteral("columnWidths"))).toList().isEmpty())
        << "the columns share the window again";
}

TEST_F(TableFrameMenu, ResetAfterAutoFitKeepsTheWidthsAndFittingRowsStoresOneWholeHeightPerRow) {
    // The second row holds four lines in one cell and the others one line, which lets the row
    // fitting below tell their heights apart.
    openWithTable(frameMenuTable({{"x", "y"}, {"a\nb\nc\nd", "e"}, {"f", "g"}}));
    ASSERT_TRUE(choose(QStringLiteral("Auto-fit columns")));
    EXPECT_EQ(state->widthMode, TableWidthMode::fitContent);
    const QVariant fitted = tableMetadataPlain(meta().value(QStringLiteral("columnWidths")));
    ASSERT_EQ(fitted.toList().size(), 2);
    ASSERT_TRUE(choose(QStringLiteral("Reset widths")));
    EXPECT_EQ(state->widthMode, TableWidthMode::fitWindow);
    // Unlike choosing Left, a reset changes only the width mode and leaves the fitted widths in
    // the metadata.
    EXPECT_EQ(tableMetadataPlain(meta().value(QStringLiteral("columnWidths"))), fitted) << "the stored widths stay";

    ASSERT_TRUE(choose(QStringLiteral("Auto-fit rows")));
    const QVariantList heights = tableMetadataPlain(meta().value(QStringLiteral("rowHeights"))).toList();
    ASSERT_EQ(heights.size(), 3);
    for (const QVariant &h : heights)
        EXPECT_EQ(h.toDouble(), std::round(h.toDouble()));
    EXPECT_GT(heights[1].toDouble(), heights[2].toDouble()) << "four lines stand taller than one";
}

// 512.5 must become 513: rounding halves to the even number would give 512, so this case tells the
// two rules apart. 512.4 goes down to 512, and an empty width must not leave the 512 of the case
// before it behind.
TEST_F(TableFrameMenu, TheFrameWidthIsStoredInWholePixelsHalvesAwayFromZero) {
    openWithTable(frameMenuTable({{"a", "b"}}));
    struct Case {
        std::optional<double> width;
        // An invalid QVariant stands for no stored width and selects the other check in the loop.
        QVariant stored;
    };
    const std::vector<Case> cases{{512.5, 513.0}, {512.4, 512.0}, {std::nullopt, QVariant()}};
    for (const Case &c : cases) {
        state->frameWidth = c.width;
        // The field is set directly, so nothing reaches the metadata until this call.
        state->actions().persistFrameWidth();
        const QVariant stored = tableMetadataPlain(meta().value(QStringLiteral("frameWidth")));
        if (c.stored.isValid())
            EXPECT_EQ(stored.toDouble(), c.stored.toDouble()) << c.width.value_or(-1);
        else
            EXPECT_FALSE(stored.isValid() && stored.toDouble() > 0) << "no width stores none";
    }
}

// A comma, a quote or a line feed puts a field in quotes, and quotes inside it are doubled; a lone
// carriage return does not. Rows are joined by a line feed with none after the last, and an empty
// last column keeps its comma, so "a" and "" give "a,".
TEST(TableCsv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        const char *name;
        std::vector<std::vector<QString>> cells;
        QString csv;
    };
    const std::vector<Case> cases{
        {"plain", {{"a", "b"}, {"c", "d"}}, "a,b\nc,d"},
        {"comma", {{"1,5", "x"}}, "\"1,5\",x"},
        {"quote doubled", {{"say \"hi\"", "x"}}, "\"say \"\"hi\"\"\",x"},
        {"line feed", {{"two\nlines", "x"}}, "\"two\nlines\",x"},
        {"carriage return alone stays bare", {{"a\rb", "x"}}, "a\rb,x"},
        {"empty last column", {{"a", ""}, {"b", ""}}, "a,\nb,"},
        {"formula text, not its value", {{"1", "=SUM(A1:A1)"}}, "1,=SUM(A1:A1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TableNode::Row> rows;
        for (const auto &r : c.cells) {
            TableNode::Row row;
            for (const QString &t : r)
                row.push_back(AttributedText(t));
            rows.push_back(row);
        }
        EXPECT_EQ(tableCsv(TableNode("t", rows)), c.csv);
    }
}

TEST_F(TableFrameMenu, CopyAsCsvPutsTheTableOnTheClipboard) {
    openWithTable(frameMenuTable({{"name", "note"}, {"a", "x, y"}}));
    // A known text goes in first, so that the wait can see the clipboard change and content left
    // from earlier cannot pass for the copy.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_TRUE(choose(QStringLiteral("Copy as CSV")));
    ASSERT_TRUE(test::waitUntil([] { return QGuiApplication::clipboard()->text() != QStringLiteral("before"); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("name,note\na,\"x, y\""));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// On lined paper the table's block takes whole lines with the table at their top; on blank
// paper it keeps its own height.
class TableOnRuledPaper : public test::TableInRichEditorTest {
protected:
    // Returns -1 while the layout has no rectangle for the table, which lets callers wait for a
    // height above zero.
    double blockHeight() const {
        const auto rect = editor->editorView()->documentLayout().componentRect(QStringLiteral("tb"));
        return rect ? rect->height() : -1;
    }
};

TEST_F(TableOnRuledPaper, TheBlockTakesWholeLinesAndTheTableStaysAtTheirTop) {
    const std::vector<std::vector<QString>> texts{{"a", "b"}, {"c", "d"}, {"e", "f"}};
    openWithTable(frameMenuTable(texts));
    // The height and origin on blank paper are the reference for both lined cases, so they are
    // taken before that editor is closed.
    const double blank = blockHeight();
    const QPointF blankOrigin = state->gridOrigin();
    ASSERT_GT(blank, 0);
    editor.reset();
    // The state went away with its editor, so the pointer is cleared before the next one opens.
    state = nullptr;
    // The second line height is not a whole number, so a block rounded to whole pixels instead of
    // whole lines would not pass by chance.
    for (const double unit : {32.0, 27.5}) {
        SCOPED_TRACE(unit);
        openWithTable(frameMenuTable(texts), [unit](RichDocEditorParams &params) {
            EditorPaper paper;
            paper.background.paperColorHex = QStringLiteral("#FFFFFF");
            paper.rows = LinedBgPainter{};
            paper.rows->lineHeight = unit;
            params.paper = paper;
        });
        ASSERT_TRUE(test::waitUntil([&] { return blockHeight() > 0; }));
        const double lines = blockHeight() / unit;
        // The block must be a whole number of lines high. With lines of 32, a table 70 high would
        // take 96, which is three lines; the tolerance only absorbs floating point error.
        EXPECT_NEAR(lines, std::round(lines), 1e-6) << blockHeight();
        EXPECT_GE(blockHeight(), blank - 1e-6);
        EXPECT_LT(blockHeight(), blank + unit) << "raised to the next line only";
        // An unchanged origin means that the added height lies below the table and does not push
        // it down or centre it.
        EXPECT_EQ(state->gridOrigin(), blankOrigin) << "the table stays at the top";
        editor.reset();
        state = nullptr;
    }
}

} // namespace
} // namespace zd
