// Tables in the real rich editor: a stored table shows as the table block with its formulas
// worked out, a click on a cell lands in the table's live state, a long table paints only the
// rows in view while it scrolls, and a resize stores its widths in the draft.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/table_node.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/single_column_document_layout.h"

#include "support/wait_until.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace zd {
namespace {

using namespace folivane;

// Builds a table whose texts tell their own position: row 0 holds H0, H1 and so on, and the cell
// at row r, column c below it holds r * 10 + c, so row 2, column 1 reads 21. The numbers give
// formulas known operands.
std::shared_ptr<TableNode> tieTable(const QString &id, int rows, int cols, QVariantMap meta = {}) {
    std::vector<TableNode::Row> cells;
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(r == 0 ? QStringLiteral("H%1").arg(c) : QString::number(r * 10 + c)));
        cells.push_back(row);
    }
    return std::make_shared<TableNode>(id, std::move(cells), std::move(meta));
}

// Loads the nodes into a throwaway editor state and takes its snapshot, so the draft has the form
// the editor itself writes. The result serves both as input for openEditor and as the expected
// text when a saved draft is compared.
QString tieDraftOf(const NodeList &nodes) {
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(nodes);
    return writer.history().captureDraftJsonForSnapshot();
}

class TableInRichEditor : public ::testing::Test {
protected:
    // The text of each draft the editor reports, in order. It belongs to the fixture and so
    // outlives the editors, which are locals of the tests and whose callback writes here.
    std::vector<QString> drafts;

    // Goes through the stored draft instead of handing over the nodes, so each test also covers
    // reading the table back from JSON.
    std::unique_ptr<RichDocEditor> openEditor(const NodeList &nodes, int height = 600) {
        RichDocEditorParams params;
        params.draftJson = tieDraftOf(nodes);
        params.paperColorHex = QStringLiteral("#FFFFFF");
        params.onDraftChanged = [this](const DraftPayload &p) { drafts.push_back(p.text); };
        auto editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, height);
        editor->show();
        return editor;
    }

    // Waits until the table's block exists, is visible and has painted at least one cell, then
    // returns its live state. It returns null when that does not happen in time, so callers must
    // assert the result before using it.
    static TableComponentState *stateOf(RichDocEditor &editor, const QString &id) {
        TableComponentState *state = nullptr;
        const bool ready = test::waitUntil([&] {
            if (!editor.editorView())
                return false;
            // Looked up again on each poll, because the view may not have built the block yet. The
            // cast gives null for a component of another kind.
            auto *block = dynamic_cast<TableBlockComponent *>(editor.editorView()->documentLayout().getViewComponentByNodeId(id));
            state = block ? block->state() : nullptr;
            return state && state->isVisible() && state->grid().cellsPaintedLastFrame() > 0;
        });
        // The pointer may already be set when the wait runs out, for example on a block that never
        // painted, so it is passed on only when everything was ready.
        return ready ? state : nullptr;
    }
};

TEST_F(TableInRichEditor, AStoredTableShowsWithItsFormulasAndTakesClicks) {
    auto table = tieTable("tb", 4, 3);
    auto cells = table->cells();
    // Formula rows count from 1 and include the header, so A2:A3 means cells[1][0] and
    // cells[2][0], which hold 10 and 20.
    cells[3][0] = AttributedText("=SUM(A2:A3)");
    table = table->copyWith(cells);
    auto editor = openEditor({std::make_shared<ParagraphNode>("p0", AttributedText("above")), table,
                              std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
    TableComponentState *state = stateOf(*editor, "tb");
    ASSERT_NE(state, nullptr) << "the table block shows its live state";
    // All 4 rows of 3 cells fit in the 600 high editor, so every one of the 12 is painted.
    EXPECT_EQ(state->grid().cellsPaintedLastFrame(), 12);
    EXPECT_EQ(state->grid().displayTextOf(3, 0), QStringLiteral("30")) << "10 + 20";

    // A real click on a cell, sent to whatever widget is under it in the editor's window.
    const QRectF cell = state->grid().cellRectInComponent(2, 1);
    // The cell's rectangle is in the table widget's coordinates, while childAt needs a point in
    // the viewport. Asking the viewport shows that nothing else lies over the table there.
    const QPoint inViewport = state->mapTo(editor->editorView()->viewport(), cell.center().toPoint());
    QWidget *target = editor->editorView()->viewport()->childAt(inViewport);
    ASSERT_EQ(target, state);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(editor->editorView()->viewport(), inViewport));
    EXPECT_EQ(state->activeRow, 2);
    EXPECT_EQ(state->activeCol, 1);
    // The click must reach three places that have to agree: the table's own active cell, the
    // document selection, which now ends in the table's node, and the edit host's active cell.
    const auto selection = editor->state().composer()->selection();
    ASSERT_TRUE(selection.has_value());
    EXPECT_EQ(selection->extent().nodeId(), QStringLiteral("tb"));
    ASSERT_TRUE(editor->tableHost().activeCell().has_value());
    EXPECT_EQ(editor->tableHost().activeCell()->row, 2);
    // The band of column labels floats while the table is selected.
    EXPECT_TRUE(test::waitUntil([&] { return editor->floatingChrome().docRectOf(state).has_value(); }));
}

TEST_F(TableInRichEditor, ALongTablePaintsOnlyTheRowsInViewWhileItScrolls) {
    auto editor = openEditor({std::make_shared<ParagraphNode>("p0", AttributedText("above")), tieTable("tb", 300, 4),
                              std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
    TableComponentState *state = stateOf(*editor, "tb");
    ASSERT_NE(state, nullptr);
    // The whole table has 1200 cells. The limit of 30 rows, or 120 cells, leaves room for rows
    // partly in view in a 600 high editor and still fails if the table is painted in full.
    ASSERT_TRUE(test::waitUntil([&] { return state->grid().cellsPaintedLastFrame() <= 4 * 30; }));
    auto &position = editor->editorView()->documentScrollPosition();
    // Scrolls 6600 down, about 150 rows at 44 each. The wait below asks only for a first row
    // beyond 100, so the exact row height and the paragraph above do not matter.
    position.jumpTo(150 * 44.0);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto plan = state->grid().buildGridRows(300);
        return !plan.ranges.empty() && plan.ranges.front().first > 100;
    }));
    // repaint() paints before it returns, so the counts below belong to the scrolled position and
    // not to an earlier frame.
    editor->editorView()->viewport()->repaint();
    EXPECT_LE(state->grid().cellsPaintedLastFrame(), 4 * 30);
    // More than 32 cells must be painted, or a view left blank after the jump would pass the upper
    // limit too.
    EXPECT_GT(state->grid().cellsPaintedLastFrame(), 4 * 8);
}

TEST_F(TableInRichEditor, TheColumnBandFloatsAtTheTopWhileALongTableScrolls) {
    auto editor = openEditor({std::make_shared<ParagraphNode>("p0", AttributedText("above")), tieTable("tb", 300, 4),
                              std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
    TableComponentState *state = stateOf(*editor, "tb");
    ASSERT_NE(state, nullptr);
    // The band floats only for a selected table, so a cell is clicked first.
    QTest::mouseClick(state, Qt::LeftButton, {}, state->grid().cellRectInComponent(1, 1).center().toPoint());
    auto &chrome = editor->floatingChrome();
    ASSERT_TRUE(test::waitUntil([&] { return chrome.docRectOf(state).has_value(); }));
    auto *view = editor->editorView();
    const QRectF block = *view->documentLayout().componentRect("tb");
    // The grid starts somewhat below the block's top, so its origin is added to get the document
    // position that the band's lower edge must touch.
    const double gridTop = block.top() + state->gridOrigin().y();
    EXPECT_NEAR(chrome.docRectOf(state)->bottom(), gridTop, 0.5) << "above the first row at first";
    // Puts the view 4400 into the block, far past the band's first place but well before the end
    // of 300 rows.
    view->documentScrollPosition().jumpTo(block.top() + 100 * 44.0);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto band = chrome.docRectOf(state);
        // The band's rectangle is in document coordinates, so the viewport's top-left corner is
        // converted before the two are compared.
        const double viewTop = view->viewportToDocument(QPointF(0, 0)).y();
        return band && std::abs(band->top() - viewTop) < 1;
    })) << "the band stays at the top of the view";
    // Past the table's end the band leaves with it.
    view->documentScrollPosition().jumpTo(block.bottom() + 10);
    ASSERT_TRUE(test::waitUntil([&] {
        const auto band = chrome.docRectOf(state);
        return band && band->bottom() <= block.bottom() + 0.5;
    }));
}

TEST_F(TableInRichEditor, AWheelOverATableScrollsThePage) {
    auto editor = openEditor({std::make_shared<ParagraphNode>("p0", AttributedText("above")), tieTable("tb", 300, 3),
                              std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
    TableComponentState *state = stateOf(*editor, "tb");
    ASSERT_NE(state, nullptr);
    auto &position = editor->editorView()->documentScrollPosition();
    const double before = position.pixels();
    const QPointF at = state->grid().cellRectInComponent(2, 1).center();
    // An angle delta of -120 is one notch of an ordinary wheel turned downwards; the pixel delta
    // is left empty.
    QWheelEvent wheel(at, state->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(state, &wheel);
    EXPECT_TRUE(test::waitUntil([&] { return position.pixels() > before; })) << "the page scrolled down";
    // With Shift over a table that fits, the grid does not take it either.
    const double scrolled = position.pixels();
    // This notch turns upwards, which the page can follow because the first wheel has already
    // moved it down from where it began.
    QWheelEvent shifted(at, state->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ShiftModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(state, &shifted);
    EXPECT_DOUBLE_EQ(state->hScrollOffset, 0);
    EXPECT_TRUE(test::waitUntil([&] { return position.pixels() != scrolled; })) << "the page took the wheel";
}

TEST_F(TableInRichEditor, HostileStoredSettingsShowAndSaveBackUnchanged) {
    // One region reaching past the table on three sides, one entry that is no map, one with values
    // of the wrong type, and one that ends before it starts. Only the first can be cut to
    // something usable: in this 3x3 table it becomes rows 0 to 2 and columns 0 to 2.
    const QVariantList merges{QVariantMap{{"startRow", -3}, {"endRow", 99999}, {"startCol", -1}, {"endCol", 2}}, "junk",
                              QVariantMap{{"startRow", "a"}, {"endCol", QVariantList{1}}},
                              QVariantMap{{"startRow", 2}, {"endRow", 1}, {"startCol", 5}, {"endCol", 4}}};
    const QVariantMap meta{{"mergedCells", merges},
                           {"columnWidths", QVariantList{"x", -5, 1e9}},
                           {"rowHeights", "tall"},
                           {"frameWidth", "wide"},
                           {"columnAligns", 7}};
    // The rows hold one, three and no cells, and one formula is left unclosed, so the cell grid is
    // as irregular as the settings.
    std::vector<TableNode::Row> ragged{{AttributedText("a")}, {AttributedText("b"), AttributedText("c"), AttributedText("=SUM(")},
                                         {}};
    const NodeList nodes{std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                         std::make_shared<TableNode>("tb", ragged, meta)};
    // Taken before the editor opens, from the same nodes, as the form that must come back
    // unchanged.
    const QString stored = tieDraftOf(nodes);
    auto editor = openEditor(nodes);
    TableComponentState *state = stateOf(*editor, "tb");
    ASSERT_NE(state, nullptr);
    // Clicks over every cell and the frame's edges find their cells or nothing.
    for (int r = 0; r < state->rowCount(); ++r)
        for (int c = 0; c < state->colCount(); ++c) {
            const QRectF cell = state->grid().cellRectInComponent(r, c);
            // Cells with no rectangle of their own are passed over, as are those whose centre
            // falls outside the widget, where a click would not stand for a real one.
            if (!cell.isEmpty() && state->rect().contains(cell.center().toPoint()))
                QTest::mouseClick(state, Qt::LeftButton, {}, cell.center().toPoint());
        }
    QTest::mouseClick(state, Qt::LeftButton, {}, QPoint(1, 1));
    // The first region, cut to the table, covers every cell: clicks land on its top-left cell.
    const auto hit = state->grid().cellAtComponentPoint(state->grid().cellRectInComponent(1, 1).center());
    ASSERT_TRUE(hit.has_value());
    EXPECT_EQ(*hit, (TableCellIndex{0, 0}));
    EXPECT_EQ(state->activeRow, 0);
    EXPECT_EQ(state->activeCol, 0);
    editor->editorView()->viewport()->repaint();
    EXPECT_GT(state->grid().cellsPaintedLastFrame(), 0);
    // The table's stored block, settings and all, is written back as it came.
    auto tableBlock = [](const QString &draft) {
        // Follows doc, blocks and tb down the draft. A missing key gives an undefined value
        // instead of an error, and two undefined values compare equal, which is why the stored
        // block is first checked to be an object.
        return QJsonDocument::fromJson(draft.toUtf8()).object().value("doc").toObject().value("blocks").toObject().value("tb");
    };
    ASSERT_TRUE(tableBlock(stored).isObject());
    EXPECT_EQ(tableBlock(editor->state().history().captureDraftJsonForSnapshot()), tableBlock(stored)) << "nothing was edited";
    // Showing the table and clicking in it may or may not have reported drafts; any that were must
    // carry the same block.
    for (const QString &draft : drafts)
        EXPECT_EQ(tableBlock(draft), tableBlock(stored));
}

} // namespace
} // namespace zd
