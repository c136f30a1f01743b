// A table in an open editor driven by real mouse events on its widget: drag selection with
// its slop, the painted headers' taps, drags, moves and resize bands, the corner, and what
// reaches the document (moved rows, stored widths) with undo.
#include "table_host_fixture.h"
#include "table_rich_editor_fixture.h"

#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"
#include "ui/common/frosted_menu.h"

#include "support/wait_until.h"

#include "folivane/layout/paragraph_component.h"

#include <QApplication>
#include <QTest>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Opens a document with a table between two paragraphs, lays the table's component out by hand and
// sends mouse events to its state widget. Points are written in grid coordinates and converted by
// at(), so they follow the measured widths, heights and headers. Selection and drag state are read
// from the widget, while moved rows, sorting and stored widths are read back from the document.
// After an edit, relayout() has to run before a test relies on the widget's new geometry. Tests
// that aim at headers call showHeaders() first.
std::vector<TableNode::Row> pointerTableRows(int rows, int cols) {
    std::vector<TableNode::Row> out;
    // Each text names the cell's starting place, so r1c0 found in row 4 proves that row 1 was
    // moved there.
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(QStringLiteral("r%1c%2").arg(r).arg(c)));
        out.push_back(row);
    }
    return out;
}

// A test starts with open(), because s() is null until relayout() has made the first block.
class TablePointerInEditor : public TableHostFixture {
protected:
    void SetUp() override {
        hookViewport(QSize(900, 700));
    }

    // The map becomes the table's metadata, which is how tests fix column widths or leave them to
    // the layout.
    void open(int rows, int cols, QVariantMap meta = {}) {
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                                   std::make_shared<TableNode>("tb", pointerTableRows(rows, cols), std::move(meta)),
                                   std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        clock.advance(0);
        viewport.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewport));
        relayout();
    }

    // Looks the node up by id on each call, so a test sees the table as it stands after the latest
    // edit or undo.
    std::shared_ptr<const TableNode> table() const {
        return std::dynamic_pointer_cast<const TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    }

    // What the editor does on every rebuild: a new component for the current node, laid out.
    TableComponentState *relayout() {
        TableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, 800);
        auto vm = builder.createViewModel(*state.tryGetDocumentOrNull(), table());
        auto component = builder.createComponent({QStringLiteral("tb-key"), {}}, vm);
        // release() passes ownership to block, which drops the component it held before. The
        // static cast relies on the builder making a TableBlockComponent for a table node.
        block.reset(static_cast<TableBlockComponent *>(component.release()));
        block->layout(800);
        // The callback ignores the key it is given, as the document has a single table, and places
        // it 40 below the top.
        host.placeStates([this](const QString &) -> std::optional<QRectF> { return QRectF(QPointF(0, 40), block->size()); });
        return block->state();
    }

    // Selects the table so that its headers show, and lays it out again.
    void showHeaders() {
        // Running from the upstream to the downstream side of the same node, the selection covers
        // the table as a whole.
        state.composer()->setSelectionWithReason(DocumentSelection(
            DocumentPosition("tb", UpstreamDownstreamNodePosition::upstream()),
            DocumentPosition("tb", UpstreamDownstreamNodePosition::downstream())));
        relayout();
        // The first relayout shows the component the new selection, and chromeVisible may follow a
        // little later, hence the wait. The second one lays the table out with its headers
        // visible; header points are taken after that.
        ASSERT_TRUE(waitUntil([&] { return s()->chromeVisible; }));
        relayout();
    }

    TableComponentState *s() const { return block ? block->state() : nullptr; }
    // A point of the widget from a grid point (x < 0: the row headers, y < 0: the column band).
    QPoint at(QPointF grid) const {
        // The row headers do not scroll sideways, so the scroll offset is taken off for x >= 0
        // alone. With an offset of 100, grid x 150 lands 50 right of the origin, while x -5 stays
        // 5 left of it.
        const QPointF o = s()->gridOrigin();
        return QPointF(grid.x() < 0 ? o.x() + grid.x() : o.x() + grid.x() - s()->hScrollOffset, o.y() + grid.y())
            .toPoint();
    }
    // The result is in unscrolled grid coordinates; at() accounts for scrolling. With three
    // columns of 150, the middle of column 2 is at 300 + 75 = 375.
    QPointF cellMiddle(int row, int col) const {
        double x = 0;
        for (int c = 0; c < col; ++c)
            x += s()->layoutColumnWidths[size_t(c)];
        return QPointF(x + s()->layoutColumnWidths[size_t(col)] / 2,
                       s()->layoutRowOffsets[size_t(row)] + s()->layoutRowHeights[size_t(row)] / 2);
    }
    // A move has no button of its own, so the held left button goes in the buttons argument;
    // without it the event would be a plain hover. It is sent straight to the widget, whatever
    // lies under the point.
    void dragTo(QPoint p, Qt::KeyboardModifiers m = {}) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), s()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::LeftButton, m);
        QApplication::sendEvent(s(), &move);
    }
    QString cellText(int r, int c) const { return table()->cellAt(r, c).text(); }
    // Closes a menu that a test left open and lets the event loop run briefly, so that pending
    // work of the closing menu is done before the fixture goes.
    void TearDown() override {
        dismissFrostedMenu();
        QTest::qWait(1);
    }
    static QWidget *menuRow(const QString &label) { return frostedMenuEntry(label); }
    static QStringList menuLabels() { return frostedMenuLabels(); }
};

TEST_F(TablePointerInEditor, DragSelectionNeedsFourPixelsAndFollowsThePointer) {
    open(5, 3);
    const QPoint press = at(cellMiddle(1, 0));
    // Pressed without a release, so the moves that follow belong to one gesture.
    QTest::mousePress(s(), Qt::LeftButton, {}, press);
    dragTo(press + QPoint(3, 0));
    EXPECT_FALSE(s()->hasRangeSelection()) << "3 px is still a click";
    dragTo(press + QPoint(4, 0));
    EXPECT_TRUE(s()->hasRangeSelection());
    dragTo(at(cellMiddle(3, 2)));
    QTest::mouseRelease(s(), Qt::LeftButton, {}, at(cellMiddle(3, 2)));
    // The bounds are first row, last row, first column, last column, here for a drag from (1,0) to
    // (3,2).
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{1, 3, 0, 2}));
    EXPECT_EQ(s()->activeRow, 3) << "the release does not tap";
    // The release has to clear both the tracked pointer and the scroll timer, or the selection
    // could go on growing with no button down.
    EXPECT_FALSE(s()->dragSelectPointer.has_value());
    EXPECT_FALSE(s()->dragAutoScrollTimer->isActive());
}

TEST_F(TablePointerInEditor, HeaderTapsSelectWholeColumnsAndRowsAndTheCornerSelectsAll) {
    open(4, 4);
    showHeaders();
    ASSERT_GT(s()->gridOrigin().y() - s()->chrome().columnHeaderHeight() / 2, 0) << "the band lies on the widget";
    // Half the band's height above the grid: a negative y means the column band, just as a
    // negative x means the row headers.
    const double bandY = -s()->chrome().columnHeaderHeight() / 2;
    QTest::mouseClick(s(), Qt::LeftButton, {}, at({cellMiddle(0, 3).x(), bandY}));
    QTest::mouseClick(s(), Qt::LeftButton, Qt::ShiftModifier, at({cellMiddle(0, 1).x(), bandY}));
    // The plain click anchors the range at column 3 and the Shift click moves the active end to
    // column 1. The bounds come out sorted, 1 to 3, although the range was made from right to
    // left.
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{0, 3, 1, 3}));
    EXPECT_EQ(s()->activeCol, 1);
    EXPECT_EQ(s()->activeRow, 0);
    // Without Shift the click starts afresh: the column range is replaced by row 2 over all four
    // columns.
    QTest::mouseClick(s(), Qt::LeftButton, {}, at({-s()->grid().rowHeaderWidth() / 2, cellMiddle(2, 0).y()}));
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{2, 2, 0, 3}));
    // Both coordinates are negative, which is the corner where the two headers meet.
    QTest::mouseClick(s(), Qt::LeftButton, {}, at({-s()->grid().rowHeaderWidth() / 2, bandY}));
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{0, 3, 0, 3}));
    EXPECT_EQ(s()->activeRow, 0);
    EXPECT_EQ(s()->activeCol, 0);
}

TEST_F(TablePointerInEditor, ALongPressOnARowHeaderMovesTheRowInTheDocumentAndUndoPutsItBack) {
    open(5, 2);
    showHeaders();
    const double x = -s()->grid().rowHeaderWidth() / 2;
    QTest::mousePress(s(), Qt::LeftButton, {}, at({x, cellMiddle(1, 0).y()}));
    // The button stays down until the long press has picked the row up; moving earlier would not
    // be a row move yet.
    ASSERT_TRUE(waitUntil([&] { return s()->dragRowSource == 1; }));
    dragTo(at({x, cellMiddle(4, 0).y()}));
    EXPECT_EQ(s()->dragRowTarget, 4);
    {
        // The raised copy of row 1's header follows the pointer down to row 4.
        ASSERT_TRUE(s()->headerDragImage.has_value());
        const QRectF image = s()->headerDragImage->rect;
        EXPECT_NEAR(image.center().y(), at({x, cellMiddle(4, 0).y()}).y(), 2);
        EXPECT_DOUBLE_EQ(image.left(), s()->chrome().headerRectInWidget(true, 1).left()) << "it keeps to the vertical axis";
        const QImage shot = s()->grab().toImage();
        // One point lies 3 px inside the copy's right edge and the other 10 px further right, so 7
        // px outside it. Were the copy not drawn there, the two could share a colour.
        const QPoint inside = image.center().toPoint() + QPoint(int(image.width() / 2) - 3, 0);
        const QPoint besides = inside + QPoint(10, 0);
        EXPECT_NE(shot.pixelColor(inside), shot.pixelColor(besides)) << "the copy is drawn";
    }
    QTest::mouseRelease(s(), Qt::LeftButton, {}, at({x, cellMiddle(4, 0).y()}));
    clock.advance(0);
    // Row 1 ends up at index 4 and the rows between close the gap, so the old row 2 is now row 1.
    EXPECT_EQ(cellText(4, 0), QStringLiteral("r1c0"));
    EXPECT_EQ(cellText(1, 0), QStringLiteral("r2c0"));
    relayout();
    // The active cell goes along with the moved row instead of staying at index 1.
    EXPECT_EQ(s()->activeRow, 4);
    EXPECT_EQ(s()->dragRowSource, -1);
    EXPECT_FALSE(s()->headerDragImage.has_value());
    // A single undo must bring the row back, so the move has to be one step in the history.
    host.requestEditorUndo();
    clock.advance(0);
    EXPECT_EQ(cellText(1, 0), QStringLiteral("r1c0"));
}

TEST_F(TablePointerInEditor, DraggingAColumnHeadersEdgeStoresEveryWidthOnce) {
    // Fixed widths put the first boundary at exactly 150, which the pointer positions below depend
    // on.
    open(3, 3, {{"columnWidths", QVariantList{150, 150, 150}}});
    showHeaders();
    const double edge = 150; // column 0's right edge
    // One pixel left of the boundary and within the header band, where a press takes hold of the
    // edge rather than the header.
    const QPoint grab = at({edge - 1, -s()->chrome().columnHeaderHeight() / 2});
    QTest::mousePress(s(), Qt::LeftButton, {}, grab);
    dragTo(grab + QPoint(30, 0));
    dragTo(grab + QPoint(50, 0));
    EXPECT_EQ(s()->resizingColumn, 0);
    EXPECT_EQ(table()->metadata().value("columnWidths").toList().value(0).toDouble(), 150) << "stored only at the end";
    QTest::mouseRelease(s(), Qt::LeftButton, {}, grab + QPoint(50, 0));
    clock.advance(0);
    const QVariantList stored = table()->metadata().value("columnWidths").toList();
    // The drag ends 50 px right of the press, so column 0 becomes 150 + 50 = 200. The untouched
    // columns are written as well, since the list holds a width for each column.
    EXPECT_EQ(stored, (QVariantList{200.0, 150.0, 150.0}));
    EXPECT_EQ(s()->resizingColumn, -1);
    // A double click on the same edge fits the column to its text.
    relayout();
    // The edge now lies at 200, so the relayout has to come first or the double click would miss
    // it.
    QTest::mouseDClick(s(), Qt::LeftButton, {}, at({200 - 1, -s()->chrome().columnHeaderHeight() / 2}));
    // The double click leaves the button down; it comes up where it went down.
    QTest::mouseRelease(s(), Qt::LeftButton, {}, at({200 - 1, -s()->chrome().columnHeaderHeight() / 2}));
    clock.advance(0);
    const double fitted = table()->metadata().value("columnWidths").toList().value(0).toDouble();
    EXPECT_GE(fitted, 60);
    EXPECT_LT(fitted, 200) << "a short text fits in less than the dragged width";
}

TEST_F(TablePointerInEditor, HeaderMenusRunTheirActionsOnTheSelectionTheyOpenedWith) {
    open(4, 2);
    showHeaders();
    const double x = -s()->grid().rowHeaderWidth() / 2;
    // Row 1's menu: selects the row, lists the row entries only.
    QTest::mousePress(s(), Qt::RightButton, {}, at({x, cellMiddle(1, 0).y()}));
    QTest::mouseRelease(s(), Qt::RightButton, {}, at({x, cellMiddle(1, 0).y()}));
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    EXPECT_TRUE(s()->menuOpen);
    // Opening the menu on the header selects row 1 over both columns, and that is the range its
    // actions work on.
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{1, 1, 0, 1}));
    const QStringList labels = menuLabels();
    EXPECT_TRUE(labels.contains("Insert above") && labels.contains("Insert below") && labels.contains("Delete"));
    EXPECT_FALSE(labels.contains("Insert left")) << labels.join(", ").toStdString();
    EXPECT_FALSE(labels.contains("Sort A → Z"));
    // A click elsewhere while the menu is up does not change what Delete removes.
    s()->activeRow = 3;
    QWidget *del = menuRow(QStringLiteral("Delete"));
    ASSERT_TRUE(del);
    QTest::mouseClick(del, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return table()->rowCount() == 3; }));
    clock.advance(0);
    // Row 1 is gone and the rows below moved up. Had Delete followed the changed active row 3,
    // r1c0 would still be here and r3c0 would be missing.
    EXPECT_EQ(cellText(1, 0), QStringLiteral("r2c0"));
    EXPECT_EQ(cellText(2, 0), QStringLiteral("r3c0"));
    EXPECT_FALSE(s()->menuOpen);

    // Column 1's menu sorts by column 1 (the first row stays as the header).
    relayout();
    const double bandY = -s()->chrome().columnHeaderHeight() / 2;
    QTest::mousePress(s(), Qt::RightButton, {}, at({cellMiddle(0, 1).x(), bandY}));
    QTest::mouseRelease(s(), Qt::RightButton, {}, at({cellMiddle(0, 1).x(), bandY}));
    // Waits for a column entry rather than for just any panel, because the row menu had no sort
    // entries.
    ASSERT_TRUE(waitUntil([] { return menuRow(QStringLiteral("Sort Z → A")) != nullptr; }));
    EXPECT_TRUE(menuLabels().contains("Insert left"));
    QTest::mouseClick(menuRow(QStringLiteral("Sort Z → A")), Qt::LeftButton);
    // The rows left are r0, r2 and r3. With the first kept as header, sorting the rest downwards
    // gives r0, r3, r2.
    ASSERT_TRUE(waitUntil([&] { return cellText(1, 1) == QStringLiteral("r3c1"); }));
    EXPECT_EQ(cellText(0, 1), QStringLiteral("r0c1"));
    EXPECT_EQ(cellText(2, 1), QStringLiteral("r2c1"));
}

TEST_F(TablePointerInEditor, ADragNearTheRightEdgeScrollsTheGridSideways) {
    QVariantList widths;
    // Eight columns of 300 make 2400, three times the layout width of 800.
    for (int c = 0; c < 8; ++c)
        widths << 300;
    open(4, 8, {{"columnWidths", widths}});
    ASSERT_GT(s()->grid().maxHScrollOffset(), 0) << "the columns overflow the width";
    const QPoint press = at(cellMiddle(1, 0));
    QTest::mousePress(s(), Qt::LeftButton, {}, press);
    // Ten pixels straight down pass the drag threshold without bringing the pointer nearer to the
    // right edge.
    dragTo(press + QPoint(0, 10));
    ASSERT_TRUE(s()->hasRangeSelection());
    // 10 inside the grid's right edge: 18 x (26/36)^2 a step.
    const double right = s()->grid().gridRect().right();
    dragTo(QPoint(int(right) - 10, press.y() + 10));
    // The step is run by hand, so exactly one is measured without depending on the timer's pace.
    s()->tickDragAutoScroll();
    // At 10 from the edge the factor is (36 - 10) / 36, about 0.72; squared and multiplied by 18
    // it gives about 9.4. The tolerance leaves room for the edge being cut to whole pixels.
    EXPECT_NEAR(s()->hScrollOffset, 18 * (26.0 / 36) * (26.0 / 36), 0.6);
    // 40 inside: no step.
    const double before = s()->hScrollOffset;
    dragTo(QPoint(int(right) - 40, press.y() + 10));
    s()->tickDragAutoScroll();
    EXPECT_DOUBLE_EQ(s()->hScrollOffset, before);
    // At the edge it runs on to the end and stops there.
    dragTo(QPoint(int(right), press.y() + 10));
    // The equality is exact because the last step must be cut to the maximum offset, not run past
    // it.
    ASSERT_TRUE(waitUntil([&] { return s()->hScrollOffset == s()->grid().maxHScrollOffset(); }));
    EXPECT_EQ(s()->activeCol, 7) << "the estimate follows the pointer to the last column";
    QTest::mouseRelease(s(), Qt::LeftButton, {}, QPoint(int(right), press.y() + 10));
    EXPECT_FALSE(s()->dragAutoScrollTimer->isActive());
}

TEST_F(TablePointerInEditor, AClickIsTheCellsTapAndAShiftClickExtendsTheRange) {
    open(4, 3);
    QStringList taps;
    // This handler takes the place of whatever a tap would do, so the test sets the active cell
    // itself further down. The parameter named at hides the helper and is the tap's position; the
    // flag prints as 1 when both coordinates are positive.
    s()->onCellTapped = [&](int r, int c, Qt::KeyboardModifiers, QPointF at) {
        taps << QStringLiteral("%1,%2 inside %3").arg(r).arg(c).arg(at.x() > 0 && at.y() > 0);
    };
    QTest::mouseClick(s(), Qt::LeftButton, {}, at(cellMiddle(1, 1)));
    EXPECT_EQ(taps, QStringList{"1,1 inside 1"});
    // The cell's tap did not move the active cell here; Shift extends from it.
    s()->activeRow = 1;
    s()->activeCol = 1;
    QTest::mouseClick(s(), Qt::LeftButton, Qt::ShiftModifier, at(cellMiddle(3, 2)));
    EXPECT_EQ(taps.size(), 1) << "Shift is not a tap";
    // The range runs from the active cell (1,1), set by hand, to the clicked cell (3,2).
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{1, 3, 1, 2}));
    // A drag is no tap either.
    const QPoint from = at(cellMiddle(0, 0));
    QTest::mousePress(s(), Qt::LeftButton, {}, from);
    dragTo(from + QPoint(0, 60));
    QTest::mouseRelease(s(), Qt::LeftButton, {}, from + QPoint(0, 60));
    // Still the one tap from the start: 60 px is far past the threshold, so neither the press nor
    // the release counts as a tap.
    EXPECT_EQ(taps.size(), 1);
}

TEST_F(TablePointerInEditor, HidingTheTableDuringAPressCancelsIt) {
    open(5, 3);
    showHeaders();
    const double x = -s()->grid().rowHeaderWidth() / 2;
    // The point is in grid coordinates and is converted at the press. waitForPickUp holds the
    // button until the long press has lifted the row, so that hiding interrupts a move and not
    // just a press.
    struct Case {
        const char *what;
        QPointF at;
        bool waitForPickUp;
        Qt::MouseButton button;
    };
    const Case cases[] = {{"header tap", {x, cellMiddle(1, 0).y()}, false, Qt::LeftButton},
                          {"header move", {x, cellMiddle(1, 0).y()}, true, Qt::LeftButton},
                          {"cell tap", cellMiddle(2, 1), false, Qt::LeftButton},
                          {"cell menu", cellMiddle(2, 1), false, Qt::RightButton}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the press, so that anything the press itself selected would count as a
        // change too.
        const auto before = s()->selection().selectionValues();
        QTest::mousePress(s(), c.button, {}, at(c.at));
        if (c.waitForPickUp) {
            ASSERT_TRUE(waitUntil([&] { return s()->dragRowSource == 1; }));
        }
        // Hidden with the button still down, the widget must drop the gesture by itself: the
        // picked-up row, its drag image, the pending menu and the drag selection.
        s()->hide();
        EXPECT_EQ(s()->dragRowSource, -1);
        EXPECT_FALSE(s()->headerDragImage.has_value());
        EXPECT_FALSE(s()->pendingMenuPosition.has_value());
        EXPECT_FALSE(s()->dragSelectPointer.has_value());
        s()->show();
        // This late release has no press to finish. It must not select, open a menu or drop the
        // row somewhere else.
        QTest::mouseRelease(s(), c.button, {}, at(c.at));
        EXPECT_EQ(s()->selection().selectionValues(), before) << "the release after a cancel does nothing";
        EXPECT_EQ(openFrostedMenuPanel(), nullptr);
        EXPECT_EQ(cellText(1, 0), QStringLiteral("r1c0"));
    }
}

TEST_F(TablePointerInEditor, HoverFollowsTheMouseOverCellsAndBandsAndEndsWhenItLeaves) {
    open(4, 3);
    // Unlike dragTo(), the move carries no held button, so the widget takes it as hovering.
    auto hover = [&](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, QPointF(p), s()->mapToGlobal(QPointF(p)), Qt::NoButton, Qt::NoButton, {});
        QApplication::sendEvent(s(), &move);
    };
    hover(at(cellMiddle(2, 1)));
    // The hovered cell is waited for, since it need not be set by the time the event returns.
    ASSERT_TRUE(waitUntil([&] { return s()->hoverRow == 2 && s()->hoverCol == 1; }));
    // On the boundary after column 0 the column band is hot and shows the resize cursor.
    double edge = s()->layoutColumnWidths[0];
    // This point is beside a cell of row 1, not in the header: the resize band reaches down
    // through the grid. The hit names column 0, the one left of the boundary.
    hover(at({edge + 1, cellMiddle(1, 0).y()}));
    EXPECT_EQ(s()->hoveredChrome, (TableChromeHit{TableChromeArea::columnResize, 0}));
    EXPECT_EQ(s()->cursor().shape(), Qt::SplitHCursor);
    {
        // The hot band's line runs across the grid: drawn on the boundary, nowhere else.
        const QImage shot = s()->grab().toImage();
        // Both points are in row 3, away from the pointer in row 1, so a line drawn just next to
        // the pointer would not pass.
        const QPoint onLine = at({edge, cellMiddle(3, 0).y()});
        const QPoint offLine = at({edge + 20, cellMiddle(3, 0).y()});
        EXPECT_NE(shot.pixelColor(onLine), shot.pixelColor(offLine));
    }
    hover(at(cellMiddle(1, 1)));
    // A default hit means no band or header; moving to the middle of a cell must clear the hot
    // band.
    EXPECT_EQ(s()->hoveredChrome, TableChromeHit{});
    ASSERT_TRUE(waitUntil([&] { return s()->hoverRow == 1; }));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(s(), &leave);
    // After the leave event the hovered row has no value at all, rather than keeping the last
    // cell.
    ASSERT_TRUE(waitUntil([&] { return !s()->hoverRow.has_value(); }));
}

TEST_F(TablePointerInEditor, TheCornerMenuOfAOneRowTableOffersTheTablesSectionsButNoSort) {
    open(1, 3);
    showHeaders();
    const QPoint corner = at({-s()->grid().rowHeaderWidth() / 2, -s()->chrome().columnHeaderHeight() / 2});
    QTest::mousePress(s(), Qt::RightButton, {}, corner);
    QTest::mouseRelease(s(), Qt::RightButton, {}, corner);
    ASSERT_TRUE(waitUntil([] { return openFrostedMenuPanel() != nullptr; }));
    EXPECT_TRUE(s()->menuOpen);
    const QStringList labels = menuLabels();
    // The section titles are listed among the menu's labels, so they can be looked up like
    // entries.
    for (const char *header : {"TABLE ALIGN", "STYLE", "SIZE"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(header))) << header << ": " << labels.join(", ").toStdString();
    EXPECT_FALSE(labels.contains(QStringLiteral("SORT"))) << "one row has nothing to sort";
    // One row and three columns: rows 0 to 0, columns 0 to 2.
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{0, 0, 0, 2})) << "the corner still selects all";
    dismissFrostedMenu();
    // The flag may drop a moment after the menu is dismissed, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !s()->menuOpen; }));
}

} // namespace
