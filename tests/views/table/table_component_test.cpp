// A table in an open editor: the builder's stamps and per-frame components, the live state's
// lifecycle as the node changes, the grid's widths and virtual rows, the edit host's requests,
// drafts, undo and caret moves, and real pointer events on the table's widget.
#include "editor_state_fixture.h"
#include "support/wait_until.h"

#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "folivane/layout/paragraph_component.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// Each text names its place, so row 2, column 1 reads "c2_1" and a cell that ends up elsewhere can
// be told apart.
std::vector<TableNode::Row> gridRows(int rows, int cols, const QString &prefix = QStringLiteral("c")) {
    std::vector<TableNode::Row> out;
    for (int r = 0; r < rows; ++r) {
        TableNode::Row row;
        for (int c = 0; c < cols; ++c)
            row.push_back(AttributedText(QStringLiteral("%1%2_%3").arg(prefix).arg(r).arg(c)));
        out.push_back(row);
    }
    return out;
}

// Lets the zero timers of "after the frame" run, within a time-out.
void runFrames(int frames = 3) {
    // Several short passes are made because a zero timer may start another one that is due in the
    // next pass. The 50 ms limit applies to each pass.
    for (int i = 0; i < frames; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Drives a real edit host without an editor view: the hooks below stand in for the viewport, the
// block's place and the scroll position. A test edits through the host and then calls relayout,
// which plays the editor's rebuild. The component is new each time, while the host hands the same
// table id its live state again.
class TableInEditor : public EditorStateFixture {
protected:
    // Declared before the host: the host's states stop listening when it goes.
    int scrollListeners = 0;
    // Slots are nulled and not erased when a listener leaves, so callers must test each one before
    // calling it.
    std::vector<std::function<void()>> scrollCallbacks;
    QWidget viewport;
    TableEditHostImpl host{state};
    // Declared after the host and therefore destroyed before it.
    std::unique_ptr<TableBlockComponent> block;
    // Top of the table in the viewport's coordinates; a negative value plays a page scrolled down.
    // After changing it, call placeState so that the host learns of it.
    double blockTop = 40;

    void SetUp() override {
        viewport.resize(800, 600);
        host.viewHooks.viewport = [this] { return &viewport; };
        host.viewHooks.blockDocRect = [this](const QString &) -> std::optional<QRectF> {
            // Before the first relayout there is no block to measure, and the hook reports that
            // the place is unknown.
            if (!block)
                return std::nullopt;
            return QRectF(QPointF(0, blockTop), block->size());
        };
        host.viewHooks.listenToScroll = [this](std::function<void()> cb) {
            ++scrollListeners;
            scrollCallbacks.push_back(cb);
            // The index stays valid for the unsubscribe function because slots are never removed.
            // Erasing one would shift the later listeners and make them clear the wrong slot.
            const size_t index = scrollCallbacks.size() - 1;
            return std::function<void()>([this, index] {
                --scrollListeners;
                scrollCallbacks[index] = nullptr;
            });
        };
    }

    void openTable(std::vector<TableNode::Row> rows, QVariantMap meta = {}) {
        state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
        state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                                   std::make_shared<TableNode>("tb", std::move(rows), std::move(meta)),
                                   std::make_shared<ParagraphNode>("p2", AttributedText("below"))});
        // Advancing by zero lets work that opening queued without delay run. Clearing the list
        // afterwards means a test counts just the drafts its own edits cause.
        clock.advance(0);
        emitted.clear();
        relayout();
    }

    std::shared_ptr<const TableNode> table() const {
        return std::dynamic_pointer_cast<const TableNode>(state.tryGetDocumentOrNull()->getNodeById("tb"));
    }

    // What the editor does on every rebuild: a new component for the current node, laid out.
    TableComponentState *relayout(double width = 800) {
        TableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, width);
        auto vm = builder.createViewModel(*state.tryGetDocumentOrNull(), table());
        auto component = builder.createComponent({QStringLiteral("tb-key"), {}}, vm);
        // The new component is already built when reset deletes the old one. The cast relies on
        // the builder creating a TableBlockComponent for a table's view model; the builder test
        // covers the other kinds, which yield null.
        block.reset(static_cast<TableBlockComponent *>(component.release()));
        block->layout(width);
        // Placing comes after layout because the rectangle it hands over is made from the block's
        // laid-out size.
        placeState();
        return block->state();
    }

    void placeState() {
        host.placeStates([this](const QString &) -> std::optional<QRectF> {
            return QRectF(QPointF(0, blockTop), block->size());
        });
    }

    // Null until the first relayout; afterwards the state of the current block, so it is best
    // asked for again after each rebuild.
    TableComponentState *s() const { return block ? block->state() : nullptr; }

    // Selects the table as a block, from its upstream edge to its downstream edge, in contrast to
    // a collapsed caret beside it.
    void selectInTable() {
        state.composer()->setSelectionWithReason(DocumentSelection(DocumentPosition("tb", UpstreamDownstreamNodePosition::upstream()),
                                                                   DocumentPosition("tb", UpstreamDownstreamNodePosition::downstream())));
    }
};

// ---- builder

TEST_F(TableInEditor, StampsAreStablePerEditorAndUniqueAcrossEditors) {
    openTable(gridRows(3, 2));
    // A second builder on the same host must agree with the one used by relayout: the stamp is
    // kept in the host under the table's id, not in the builder.
    TableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, 800);
    auto a = std::static_pointer_cast<TableComponentViewModel>(builder.createViewModel(*state.tryGetDocumentOrNull(), table()));
    // An edit replaces the node; the id and the stamp stay.
    host.updateCellText("tb", 0, 0, "changed");
    auto b = std::static_pointer_cast<TableComponentViewModel>(builder.createViewModel(*state.tryGetDocumentOrNull(), table()));
    EXPECT_NE(a->node, b->node);
    EXPECT_EQ(a->createdAtMicros, b->createdAtMicros);
    EXPECT_GE(a->createdAtMicros, TableComponentBuilder::kTableCreatedAtBaseMicros());

    // The same node under the same id gets a different stamp here because this host has its own
    // record. Two editors showing one document therefore do not share a stamp.
    ManualClock otherClock;
    RichDocEditorState other(otherClock);
    TableEditHostImpl otherHost(other);
    TableComponentBuilder otherBuilder(nullptr, &otherHost, nullptr, std::nullopt, 16, Qt::black, 800);
    auto c = std::static_pointer_cast<TableComponentViewModel>(otherBuilder.createViewModel(*state.tryGetDocumentOrNull(), table()));
    EXPECT_NE(c->createdAtMicros, a->createdAtMicros);

    // The allocator is static, so its sequence runs across all editors. Two calls in a row differ
    // by exactly one, and both come after the stamp just given to the other host.
    const qint64 s1 = TableComponentBuilder::allocUniqueCreatedAt();
    const qint64 s2 = TableComponentBuilder::allocUniqueCreatedAt();
    EXPECT_EQ(s2, s1 + 1);
    EXPECT_GT(s1, c->createdAtMicros);

    // Other nodes and other view models get none at both steps.
    EXPECT_EQ(builder.createViewModel(*state.tryGetDocumentOrNull(), state.tryGetDocumentOrNull()->getNodeById("p0")), nullptr);
    auto paragraph = std::make_shared<ParagraphComponentViewModel>("p0", AttributedText("x"));
    EXPECT_EQ(builder.createComponent({"k", {}}, paragraph), nullptr);
}

TEST_F(TableInEditor, OneComponentPerTableWithinAFrame) {
    openTable(gridRows(3, 2));
    // The cache is static and relayout has just used it; letting the frame end first makes the key
    // set below hold k1 and k2 alone.
    runFrames();
    TableComponentBuilder builder(state.editor(), &host, nullptr, std::nullopt, 16, Qt::black, 800);
    auto vm = builder.createViewModel(*state.tryGetDocumentOrNull(), table());
    // Two keys asking for one table within a frame share one component, yet both keys are recorded
    // as reserved.
    auto first = builder.componentFor("k1", vm);
    auto second = builder.componentFor("k2", vm);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(TableComponentBuilder::reservedComponentKeysThisFrame(), (std::set<QString>{"k1", "k2"}));
    runFrames();
    EXPECT_EQ(TableComponentBuilder::componentCacheSizeThisFrame(), 0);
    EXPECT_TRUE(TableComponentBuilder::reservedComponentKeysThisFrame().empty());
    auto third = builder.componentFor("k1", vm);
    // The first component is still held here, so its address cannot be reused and the comparison
    // truly shows a new object.
    EXPECT_NE(third.get(), first.get());
}

// ---- lifecycle

TEST_F(TableInEditor, TheActiveCellAndAnchorFollowANodeThatShrinks) {
    openTable(gridRows(5, 3));
    s()->activeRow = 4;
    s()->activeCol = 2;
    s()->anchorRow = 4;
    s()->anchorCol = 0;
    // The higher row goes first; removing row 3 before it would leave rows 0 to 3 and make index 4
    // invalid.
    host.removeRow("tb", 4);
    host.removeRow("tb", 3);
    relayout();
    // Three rows are left, so active row 4 is clamped to 2, the last one. Column 2 still exists
    // and stays.
    EXPECT_EQ(s()->activeRow, 2);
    EXPECT_EQ(s()->activeCol, 2);
    // An anchor out of range is dropped, not clamped, and each axis is judged by itself: row 4 is
    // gone, while column 0 is still valid and kept.
    EXPECT_FALSE(s()->anchorRow.has_value());
    EXPECT_EQ(s()->anchorCol, 0);
}

TEST_F(TableInEditor, RemovingTheEditedColumnClosesTheEditorWithoutWritingAndSelectsTheTable) {
    openTable(gridRows(3, 3));
    s()->activeRow = 1;
    s()->activeCol = 2;
    // The fields are set by hand to the condition of an open edit, so no cell editor widget is
    // involved.
    s()->inlineEditing = true;
    s()->editingRow = 1;
    s()->editingCol = 2;
    s()->contentBeforeEdit = table()->cellAt(1, 2);
    s()->cellEditingController.loadPlain("typed but not committed");
    host.removeColumn("tb", 2);
    // Taken after the column's removal and before the rebuild. Since every write makes a new node,
    // an unchanged pointer later proves that closing the editor wrote nothing.
    const auto before = table();
    relayout();
    EXPECT_FALSE(s()->inlineEditing);
    EXPECT_FALSE(s()->editingCol.has_value());
    EXPECT_FALSE(s()->contentBeforeEdit.has_value());
    EXPECT_EQ(s()->cellEditingController.text(), QString());
    // The selection is moved after the frame, not during the rebuild, so it can be checked only
    // once events have run.
    runFrames();
    EXPECT_EQ(table(), before) << "nothing was written";
    ASSERT_TRUE(state.composer()->selection().has_value());
    EXPECT_EQ(state.composer()->selection()->base().nodeId(), QStringLiteral("tb"));
}

TEST_F(TableInEditor, ADeactivatedTableComesBackOnItsActiveCellOnce) {
    openTable(gridRows(6, 4));
    s()->activeRow = 5;
    s()->activeCol = 3;
    int suggestionsHidden = 0;
    s()->hideAutocomplete = [&suggestionsHidden] { ++suggestionsHidden; };
    // The table leaves the screen and shrinks meanwhile.
    host.releaseState("tb");
    EXPECT_GE(suggestionsHidden, 1) << "the formula suggestions go with it";
    // The state is let go after the frame; until then the host may still list it.
    runFrames();
    EXPECT_EQ(host.states().size(), 0);
    host.removeRow("tb", 5);
    host.removeColumn("tb", 3);
    relayout();
    // The saved cell was (5, 3). With 5 rows and 3 columns left it comes back as (4, 2).
    EXPECT_EQ(s()->activeRow, 4) << "clamped to the smaller table";
    EXPECT_EQ(s()->activeCol, 2);
    EXPECT_FALSE(host.takeSavedActiveCell("tb").has_value()) << "the entry is used once";
}

TEST_F(TableInEditor, MovingTheCaretElsewhereClearsTheHostsActiveCell) {
    openTable(gridRows(3, 3));
    selectInTable();
    host.reportActiveCell("tb", 1, 1);
    // Within the same table: kept.
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("tb", UpstreamDownstreamNodePosition::downstream())));
    EXPECT_EQ(host.activeCellTable(), QStringLiteral("tb"));
    EXPECT_TRUE(s()->selectionInTable);
    // Any selection outside the table counts as leaving, so the host forgets the active cell and
    // the state drops its flag in the same call, with no rebuild between.
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("p2", TextNodePosition(1))));
    EXPECT_FALSE(host.activeCellTable().has_value());
    EXPECT_FALSE(s()->selectionInTable);
}

TEST_F(TableInEditor, GeometryBeforeAndAfterLayout) {
    openTable(gridRows(3, 3));
    // A state that was never laid out has no cell rectangle and must fall back to the whole
    // component instead of reading empty width and height lists.
    TableComponentState fresh;
    EXPECT_FALSE(fresh.activeCellRectInComponent().has_value());
    EXPECT_EQ(fresh.getRectForPosition(), fresh.wholeComponentRect());
    const double half = block->size().height() / 2;
    EXPECT_TRUE(s()->positionIsUpstreamAt(QPointF(5, half - 0.5)));
    EXPECT_FALSE(s()->positionIsUpstreamAt(QPointF(5, half))) << "exactly half is downstream";
    // Every comparison with NaN is false, so such a point falls to the downstream side like one
    // below the middle.
    EXPECT_FALSE(s()->positionIsUpstreamAt(QPointF(5, std::nan(""))));
    s()->activeRow = 1;
    s()->activeCol = 2;
    const auto cell = s()->activeCellRectInComponent();
    ASSERT_TRUE(cell.has_value());
    EXPECT_DOUBLE_EQ(cell->width(), s()->layoutColumnWidths[2]);
    // Row 1 begins where row 0 ends: the grid's origin plus the first row's height.
    EXPECT_DOUBLE_EQ(cell->top(), s()->gridOrigin().y() + s()->layoutRowHeights[0]);
    EXPECT_EQ(s()->getRectForPosition(), *cell);
}

TEST_F(TableInEditor, LongTablesListenToScrollingAtMostOneRebuildPerFrame) {
    openTable(gridRows(31, 2));
    // With 31 rows the table is one past the limit of 30 up to which every row is built, so what
    // is shown depends on scrolling.
    EXPECT_EQ(scrollListeners, 1);
    for (auto &cb : scrollCallbacks)
        if (cb)
            for (int i = 0; i < 5; ++i)
                cb();
    // Five calls within one frame count as one rebuild; after the frame the next call counts
    // again.
    EXPECT_EQ(s()->virtualRebuildCount(), 1);
    runFrames();
    for (auto &cb : scrollCallbacks)
        if (cb)
            cb();
    EXPECT_EQ(s()->virtualRebuildCount(), 2);
    // Dropping to 30 rows must also run the unsubscribe function, which is what lowers the
    // counter.
    host.removeRow("tb", 30);
    relayout();
    EXPECT_EQ(scrollListeners, 0) << "30 rows build every row";
}

TEST_F(TableInEditor, ChromeShowsAFrameAfterSelectionAndHidesAShortWhileAfterIt) {
    openTable(gridRows(3, 3));
    runFrames();
    EXPECT_FALSE(s()->chromeVisible);
    selectInTable();
    relayout();
    EXPECT_FALSE(s()->chromeVisible) << "not within the same frame";
    runFrames();
    EXPECT_TRUE(s()->chromeVisible);
    // Leaving and coming back within the delay keeps the chrome. No events run between the two
    // selections, so the delay cannot pass however slow the machine is.
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("p2", TextNodePosition(0))));
    relayout();
    EXPECT_TRUE(s()->chromeVisible) << "the chrome waits before it goes";
    selectInTable();
    relayout();
    // The flag remembers any moment without chrome during the 150 ms. A single look at the end
    // would miss chrome that vanished and came back.
    bool everHidden = false;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 150) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        everHidden = everHidden || !s()->chromeVisible;
    }
    EXPECT_FALSE(everHidden) << "the chrome stays past the delay";
    // A range is dropped after the frame once the table is left; the chrome goes 100 ms later.
    s()->anchorRow = 0;
    s()->anchorCol = 0;
    // Started before the selection leaves, so the measured time includes the whole delay and a
    // slow machine can only make it longer.
    QElapsedTimer clockTimer;
    clockTimer.start();
    state.composer()->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition("p2", TextNodePosition(0))));
    relayout();
    EXPECT_TRUE(s()->hasRangeSelection()) << "kept until the frame";
    EXPECT_TRUE(s()->chromeVisible);
    runFrames();
    EXPECT_FALSE(s()->hasRangeSelection());
    ASSERT_TRUE(test::waitUntil([&] { return !s()->chromeVisible; }));
    EXPECT_GE(clockTimer.elapsed(), 95) << "a coarse timer may fire 5% early";
}

// ---- grid

TEST_F(TableInEditor, ColumnsShareTheWidthOrTakeTheirMinimumAndScroll) {
    openTable(gridRows(5, 3));
    // The row header takes 24 of the 1024 px, and the three columns share the remaining 1000,
    // which is above the 140 px minimum for each.
    s()->grid().layoutGrid(1024, s()->cellTextStyle(), Qt::black, false);
    ASSERT_EQ(s()->layoutColumnWidths.size(), 3u);
    EXPECT_DOUBLE_EQ(s()->grid().rowHeaderWidth(), 24);
    for (double w : s()->layoutColumnWidths)
        EXPECT_DOUBLE_EQ(w, 1000.0 / 3);
    EXPECT_FALSE(s()->grid().gridOverflows());

    // Seven insertions bring the table to 10 columns. An equal share would be 1000 / 10 = 100 px,
    // below the minimum, so each takes 140 and the total of 1400 overflows.
    host.insertColumn("tb", 3);
    for (int i = 0; i < 6; ++i)
        host.insertColumn("tb", 3);
    relayout();
    s()->grid().layoutGrid(1024, s()->cellTextStyle(), Qt::black, false);
    ASSERT_EQ(s()->layoutColumnWidths.size(), 10u);
    for (double w : s()->layoutColumnWidths)
        EXPECT_DOUBLE_EQ(w, 140);
    EXPECT_DOUBLE_EQ(s()->totalColumnsWidth, 1400);
    EXPECT_TRUE(s()->grid().gridOverflows());
    // A vertical wheel scrolls the page unless Shift is held.
    EXPECT_FALSE(s()->grid().onGridWheel(QPointF(0, -120), false));
    // With Shift the vertical delta moves the grid sideways, and the return value tells the caller
    // that the wheel was used up.
    EXPECT_TRUE(s()->grid().onGridWheel(QPointF(0, -120), true));
    EXPECT_GT(s()->hScrollOffset, 0);
    // Stored widths win.
    host.updateMetadata("tb", "columnWidths", QVariantList{100, 200});
    relayout();
    s()->grid().layoutGrid(1024, s()->cellTextStyle(), Qt::black, false);
    // Two widths are stored for ten columns: column 1 uses its 200, while column 5 has no entry
    // and falls back to 140.
    EXPECT_DOUBLE_EQ(s()->layoutColumnWidths[1], 200);
    EXPECT_DOUBLE_EQ(s()->layoutColumnWidths[5], 140);
}

TEST_F(TableInEditor, TheScrollbarOfAWideGridDragsItSideways) {
    openTable(gridRows(3, 10));
    viewport.show();
    placeState();
    ASSERT_TRUE(s()->grid().gridOverflows());
    // The pair holds the track first and the thumb second, both in the table widget's coordinates.
    const auto bar = s()->grid().hScrollbarRects();
    ASSERT_TRUE(bar.has_value());
    EXPECT_DOUBLE_EQ(bar->first.height(), 10);
    EXPECT_GE(bar->first.top(), s()->gridOrigin().y() + s()->layoutRowOffsets.back());
    // How far the thumb can travel, which stands for the full scroll range of the grid.
    const double span = bar->first.width() - bar->second.width();
    // Drag the thumb a quarter of its way: the grid scrolls a quarter of its overflow.
    const QPoint grab = bar->second.center().toPoint();
    QTest::mousePress(s(), Qt::LeftButton, {}, grab);
    // A move changes no button, hence NoButton, while the held left button is passed as the button
    // state so that the event reads as a drag.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab) + QPointF(span / 4, 0), s()->mapToGlobal(QPointF(grab) + QPointF(span / 4, 0)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(s(), &move);
    QTest::mouseRelease(s(), Qt::LeftButton, {}, (QPointF(grab) + QPointF(span / 4, 0)).toPoint());
    // One pixel of thumb travel is worth maxHScrollOffset / span of grid, so that much is allowed
    // for rounding the grab point, plus one pixel.
    EXPECT_NEAR(s()->hScrollOffset, s()->grid().maxHScrollOffset() / 4, s()->grid().maxHScrollOffset() / span + 1);
    // A press at the track's right end jumps there.
    QTest::mouseClick(s(), Qt::LeftButton, {}, QPoint(int(bar->first.right()) - 1, int(bar->first.center().y())));
    EXPECT_DOUBLE_EQ(s()->hScrollOffset, s()->grid().maxHScrollOffset());
    EXPECT_EQ(s()->activeRow, 0) << "no cell took the press";
    // A grid that fits has no scrollbar.
    openTable(gridRows(3, 2));
    EXPECT_FALSE(s()->grid().hScrollbarRects().has_value());
}

TEST_F(TableInEditor, AFittingGridNeverTakesTheWheel) {
    openTable(gridRows(3, 2));
    // Even a sideways delta is refused when nothing overflows, which leaves the event to the page.
    EXPECT_FALSE(s()->grid().onGridWheel(QPointF(-120, 0), true));
    EXPECT_FALSE(s()->grid().onGridWheel(QPointF(0, -120), true));
}

// Paints the block off screen and returns the grid's count for that paint. The image does not
// limit the count: thirty 44 px rows are 1320 px tall, yet all are expected although the image has
// 600. What limits it is the place given by placeState.
int paintedCells(TableComponentState *state, TableBlockComponent &block) {
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    block.paint(painter, QPointF(0, 0));
    return state->grid().cellsPaintedLastFrame();
}

// Neighbouring cells drawn in one paint each keep their own text colour.
TEST_F(TableInEditor, EachCellPaintsInItsOwnTextColour) {
    std::vector<TableNode::Row> rows = gridRows(3, 3);
    for (int c = 0; c < 3; ++c)
        rows[1][size_t(c)] = AttributedText(QStringLiteral("MMMMMMMM"));
    // The colour key is "row,column", so only the middle of the three filled cells is red.
    openTable(std::move(rows), QVariantMap{{"cellFontColors", QVariantMap{{"1,1", "#ff0000"}}}});
    viewport.show();
    placeState();
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The painter lives in its own scope because it must finish before the image's pixels are
        // read.
        QPainter painter(&image);
        block->paint(painter, QPointF(0, 0));
    }
    auto redPixels = [&](int col) {
        // Clipping to the image keeps pixel() within bounds. QRect's bottom() and right() are the
        // last pixels inside, hence the <= in both loops.
        const QRect cell = s()->grid().cellRectInComponent(1, col).toAlignedRect().intersected(image.rect());
        int red = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QRgb px = image.pixel(x, y);
                // Strong red with weak green and blue: black text, the white ground and pale edges
                // such as (255, 128, 128) are not counted.
                red += qRed(px) > 150 && qGreen(px) < 110 && qBlue(px) < 110;
            }
        return red;
    };
    EXPECT_GT(redPixels(1), 20);
    // Columns 0 and 2 lie on either side of the red cell, so a colour leaking to a neighbour in
    // either direction would show.
    EXPECT_EQ(redPixels(0), 0);
    EXPECT_EQ(redPixels(2), 0);
}

TEST_F(TableInEditor, ThirtyRowsBuildEveryRowALongTableOnlyThoseInView) {
    openTable(gridRows(30, 4));
    viewport.show();
    placeState();
    // All 30 rows are built, including those below the 600 px viewport: 120 cells.
    EXPECT_EQ(paintedCells(s(), *block), 30 * 4);

    openTable(gridRows(1000, 4));
    runFrames();
    placeState();
    const int painted = paintedCells(s(), *block);
    // 600 px of 44 px rows and 5 rows of overscan on each side.
    EXPECT_GT(painted, 4 * 13);
    // 600 / 44 gives 13 whole rows; 2 more for rows cut at the edges and 10 of overscan make 25
    // rows, or 100 of the 4000 cells.
    EXPECT_LE(painted, 4 * (600 / 44 + 2 + 10));
    const auto plan = s()->grid().buildGridRows(1000);
    ASSERT_EQ(plan.ranges.size(), 1u);
    EXPECT_EQ(plan.ranges[0].first, 0);

    // Scrolled 400 rows down (the block moves up in the viewport).
    blockTop = -400 * 44.0;
    // Needed after moving blockTop, or the plan would still be made for the old position.
    placeState();
    const auto scrolled = s()->grid().buildGridRows(1000);
    ASSERT_EQ(scrolled.ranges.size(), 1u);
    // Row 400 is at the top of the view and five rows of overscan come before it, which gives 395.
    EXPECT_NEAR(scrolled.ranges[0].first, 395, 2);
    // About 14 rows are in view from row 400 on, so with five more the last one is near 419.
    EXPECT_LT(scrolled.ranges[0].last, 420);
}

TEST_F(TableInEditor, TheEditedRowAndMergedRegionsAreBuiltOutsideTheView) {
    // Rows 15 to 30 inclusive. With the table's top at 40 px the view ends in row 12 and its
    // overscan near row 17, so the region starts inside the window and runs out of it.
    QVariantMap meta{{"mergedCells", QVariantList{QVariantMap{{"startRow", 15}, {"startCol", 0}, {"endRow", 30}, {"endCol", 1}}}}};
    openTable(gridRows(300, 3), meta);
    viewport.show();
    runFrames();
    placeState();
    const auto plain = s()->grid().buildGridRows(300);
    ASSERT_EQ(plain.ranges.size(), 1u);
    EXPECT_EQ(plain.ranges[0].last, 30) << "the merged region reaching past the view is built whole";

    s()->activeRow = 200;
    s()->inlineEditing = true;
    const auto editing = s()->grid().buildGridRows(300);
    // The edited row gets a range of its own instead of stretching the first one over the 170 rows
    // between, so the cell editor keeps its row while it is scrolled away.
    ASSERT_EQ(editing.ranges.size(), 2u);
    EXPECT_EQ(editing.ranges[1].first, 200);
    EXPECT_EQ(editing.ranges[1].last, 200);
    // Spacers and built rows together must be as tall as the whole table, or the page would jump
    // as ranges change. The offsets have one entry more than there are rows, so last + 1 is the
    // bottom edge of a range.
    double height = editing.spacerAfter;
    for (const auto &r : editing.ranges)
        height += r.spacerBefore + (s()->layoutRowOffsets[size_t(r.last) + 1] - s()->layoutRowOffsets[size_t(r.first)]);
    EXPECT_DOUBLE_EQ(height, s()->layoutRowOffsets.back());
    s()->inlineEditing = false;
}

TEST_F(TableInEditor, FormulaCellsShowTheirResults) {
    auto rows = gridRows(4, 3);
    rows[1][0] = AttributedText("2");
    rows[2][0] = AttributedText("3");
    // Addresses count rows from 1, so A2:A3 means rows[1][0] and rows[2][0]: 2 + 3 = 5. The next
    // formula reads A4, itself a formula, and doubles its result to 10.
    rows[3][0] = AttributedText("=SUM(A2:A3)");
    rows[3][1] = AttributedText("=A4*2");
    openTable(rows);
    EXPECT_EQ(s()->grid().displayTextOf(3, 0), QStringLiteral("5"));
    EXPECT_EQ(s()->grid().displayTextOf(3, 1), QStringLiteral("10"));
    // A2 becomes 7, so the sum is 7 + 3 = 10.
    host.updateCellText("tb", 1, 0, "7");
    relayout();
    EXPECT_EQ(s()->grid().displayTextOf(3, 0), QStringLiteral("10")) << "a new node gets a new formula pass";
}

TEST_F(TableInEditor, ACommitRemeasuresOnlyTheRowsItChangedWithTheSameHeights) {
    openTable(gridRows(400, 4));
    // The counter keeps growing over the state's life, so the test compares the difference.
    const int before = s()->grid().rowsRemeasured();
    host.updateCellText("tb", 200, 1, QString("a long text that wraps over several lines of the cell ").repeated(6));
    relayout();
    EXPECT_EQ(s()->grid().rowsRemeasured() - before, 1);
    // Heights and offsets are copied because the next relayout changes the originals.
    const auto incremental = s()->layoutRowHeights;
    const auto offsets = s()->layoutRowOffsets;
    EXPECT_GT(incremental[200], incremental[199]) << "the wrapped row grew";
    // A fresh state measuring every row finds the same heights.
    TableSizes fresh;
    const auto &solved = fresh.solveRowHeights(table(), s()->cellTextStyle(), 4, s()->layoutColumnWidths, 400);
    // Compared exactly, without tolerance: reusing the old heights must give the same numbers as
    // measuring all 400 rows.
    EXPECT_EQ(incremental, solved.heights);
    EXPECT_EQ(offsets, solved.offsets);
    // Back to a short text: the row shrinks again.
    host.updateCellText("tb", 200, 1, "short");
    relayout();
    EXPECT_DOUBLE_EQ(s()->layoutRowHeights[200], s()->layoutRowHeights[199]);
    // The total changes by the difference of this one row, which shows that the offsets behind it
    // were moved too.
    EXPECT_DOUBLE_EQ(s()->layoutRowOffsets.back(), offsets.back() - incremental[200] + s()->layoutRowHeights[200]);
}

// ---- host

TEST_F(TableInEditor, CellEditsWaitForTheDraftPollStructuralEditsDraftAtOnce) {
    openTable(gridRows(3, 2));
    const size_t snapshots = state.history().undoStack().size();
    host.updateCellText("tb", 0, 0, "x");
    // A cell edit changes the node at once but only marks the draft as dirty; the text is emitted
    // later.
    EXPECT_TRUE(emitted.empty());
    EXPECT_TRUE(state.drafts().mdDirty());
    EXPECT_EQ(table()->cellAt(0, 0).text(), QStringLiteral("x"));
    // A structural edit emits straight away, and exactly one draft comes out although a cell edit
    // was still waiting.
    host.insertRow("tb", 1);
    EXPECT_EQ(emitted.size(), 1u);
    EXPECT_EQ(table()->rowCount(), 4);
    // The undo snapshot is recorded through the clock, so it shows up after this step.
    clock.advance(0);
    EXPECT_GT(state.history().undoStack().size(), snapshots);
    // The same row to itself: nothing at all.
    const auto before = table();
    const size_t drafts = emitted.size();
    host.moveRow("tb", 2, 2);
    clock.advance(0);
    EXPECT_EQ(table(), before);
    EXPECT_EQ(emitted.size(), drafts);
}

TEST_F(TableInEditor, UndoAfterInsertingARowGoesBackToTheTableWithoutIt) {
    openTable(gridRows(3, 2));
    // Index 3 equals the row count, which appends the row at the end.
    host.insertRow("tb", 3);
    // Without this step the insertion would not yet be in the history when undo is requested.
    clock.advance(0);
    ASSERT_EQ(table()->rowCount(), 4);
    host.requestEditorUndo();
    clock.advance(0);
    EXPECT_EQ(table()->rowCount(), 3);
    // Undoing while a restore runs records nothing new.
    state.history().setUndoPhase(UndoPhase::restoring);
    // The depth is taken after entering the restoring phase; the column inserted next must leave
    // it unchanged, or a restore would add undo steps of its own.
    const size_t depth = state.history().undoStack().size();
    host.insertColumn("tb", 0);
    clock.advance(0);
    EXPECT_EQ(state.history().undoStack().size(), depth);
    state.history().setUndoPhase(UndoPhase::idle);
}

TEST_F(TableInEditor, LeavingTheTableMakesAParagraphWhereThereIsNone) {
    // The document is opened here without openTable because the table has to come last and have a
    // rule, not a paragraph, above it.
    state.onDraftPayloadChanged = [this](const DraftPayload &p) { emitted.push_back(p.text); };
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("above")),
                               std::make_shared<HorizontalRuleNode>("hr"),
                               std::make_shared<TableNode>("tb", gridRows(2, 2))});
    clock.advance(0);
    host.placeCaretAfterTable("tb");
    auto *doc = state.tryGetDocumentOrNull();
    // Nothing follows the table, so a paragraph is appended at index 3 and takes the caret.
    ASSERT_EQ(doc->nodeCount(), 4);
    const auto after = doc->getNodeAt(3);
    EXPECT_TRUE(std::dynamic_pointer_cast<const ParagraphNode>(after));
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), after->id());
    host.placeCaretBeforeTable("tb");
    // The node above is a rule, which cannot hold a text caret. A paragraph is put between the two
    // at index 2, and the table moves from 2 to 3.
    ASSERT_EQ(doc->nodeCount(), 5);
    EXPECT_EQ(doc->getNodeIndexById("tb"), 3);
    EXPECT_TRUE(std::dynamic_pointer_cast<const ParagraphNode>(doc->getNodeAt(2)));
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), doc->getNodeAt(2)->id());
    // An unknown table: nothing.
    host.placeCaretAfterTable("missing");
    EXPECT_EQ(doc->nodeCount(), 5);
}

TEST_F(TableInEditor, OpeningAnOverlayOnTheTableMovesTheCaretToText) {
    openTable(gridRows(2, 2));
    selectInTable();
    // With false the selection stays on the table; with true it goes to the paragraph after it.
    host.suspendEditorImeForOverlay(false);
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), QStringLiteral("tb"));
    host.suspendEditorImeForOverlay(true);
    EXPECT_EQ(state.composer()->selection()->extent().nodeId(), QStringLiteral("p2"));
}

TEST_F(TableInEditor, TheDocumentDropsWhatTheHostKeptForItsTables) {
    openTable(gridRows(2, 2));
    host.saveActiveCell("tb", 1, 1);
    host.registerCellFormatter("tb", [](const AttributionPtr &) { return true; });
    host.reportActiveCell("tb", 0, 0);
    // Checked beforehand so that the zeros below show entries being dropped, not entries that
    // never existed.
    ASSERT_EQ(host.states().size(), 1);
    ASSERT_EQ(host.createdAtMicros().size(), 1);
    state.open().initEditorWithNodes({std::make_shared<ParagraphNode>("p0", AttributedText("other note"))});
    host.dropTablesNotIn(state.tryGetDocumentOrNull());
    EXPECT_EQ(host.states().size(), 0);
    EXPECT_EQ(host.createdAtMicros().size(), 0);
    EXPECT_FALSE(host.takeSavedActiveCell("tb").has_value());
    // An empty optional means that no formatter is registered, unlike false, which comes from a
    // registered one that had no cell to style.
    EXPECT_FALSE(host.runCellFormatter("tb", nullptr).has_value());
    EXPECT_FALSE(host.activeCellTable().has_value());
}

TEST_F(TableInEditor, TheEditorsStyleCommandsReachTheCellBeingEdited) {
    openTable(gridRows(2, 2));
    EXPECT_EQ(host.runCellFormatter("tb", folivane::Attributions::bold()), std::optional<bool>(false)) << "no cell is edited";
    s()->inlineEditing = true;
    s()->editingRow = 0;
    s()->editingCol = 1;
    s()->cellEditingController.loadPlain("word");
    EXPECT_EQ(host.runCellFormatter("tb", folivane::Attributions::bold()), std::optional<bool>(true));
    // The style waits in the cell controller's pending styles; the document's node is not what
    // this command changes.
    EXPECT_TRUE(s()->cellEditingController.pendingStyles().contains(folivane::Attributions::bold()));
    s()->inlineEditing = false;
}

// ---- real pointer events

TEST_F(TableInEditor, AClickMakesTheCellActiveAndSelectsTheTable) {
    openTable(gridRows(4, 3));
    // The state's widget can take real events only once its viewport is shown and it has been
    // placed there.
    viewport.show();
    placeState();
    ASSERT_TRUE(s()->isVisible());
    const QRectF cell = s()->grid().cellRectInComponent(2, 1);
    QTest::mouseClick(s(), Qt::LeftButton, {}, cell.center().toPoint());
    EXPECT_EQ(s()->activeRow, 2);
    EXPECT_EQ(s()->activeCol, 1);
    ASSERT_TRUE(state.composer()->selection().has_value());
    EXPECT_EQ(state.composer()->selection()->base().nodeId(), QStringLiteral("tb"));
    EXPECT_EQ(host.activeCell()->row, 2);
    // Shift extends a range from the active cell.
    QTest::mouseClick(s(), Qt::LeftButton, Qt::ShiftModifier, s()->grid().cellRectInComponent(3, 2).center().toPoint());
    // The order is first row, last row, first column, last column: from (2, 1) to (3, 2).
    EXPECT_EQ(s()->selectionBounds(), (std::array<int, 4>{2, 3, 1, 2}));
}

TEST_F(TableInEditor, DraggingTheRightEdgeScalesEveryColumnAndStoresTheWidths) {
    openTable(gridRows(3, 2), {{"columnWidths", QVariantList{100, 300}}});
    viewport.show();
    selectInTable();
    // The resize handle belongs to a selected table, so the selection and a rebuild come before
    // asking for it.
    relayout();
    ASSERT_TRUE(s()->tableResizeHandleShown());
    const QPoint grab = s()->tableResizeHandleRect().center().toPoint();
    QTest::mousePress(s(), Qt::LeftButton, {}, grab);
    EXPECT_TRUE(s()->tableResizing);
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(100, 0)), s()->mapToGlobal(QPointF(grab + QPoint(100, 0))),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(s(), &move);
    ASSERT_TRUE(s()->sizes.columnWidthOverrides.has_value());
    // The table grows from 400 to 500 px, a factor of 1.25: 100 becomes 125 and 300 becomes 375.
    // During the drag these live in the overrides; the release stores them in the node's metadata.
    EXPECT_DOUBLE_EQ((*s()->sizes.columnWidthOverrides)[0], 125);
    EXPECT_DOUBLE_EQ((*s()->sizes.columnWidthOverrides)[1], 375);
    QTest::mouseRelease(s(), Qt::LeftButton, {}, grab + QPoint(100, 0));
    EXPECT_FALSE(s()->tableResizing);
    const QVariantList stored = table()->metadata().value("columnWidths").toList();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_DOUBLE_EQ(stored[0].toDouble(), 125);
    EXPECT_DOUBLE_EQ(stored[1].toDouble(), 375);
    // The frame is wider than its columns: 500 for them, 24 for the row header and a further 16.
    EXPECT_DOUBLE_EQ(table()->metadata().value("frameWidth").toDouble(), 500 + 24 + 16);
    // A secondary button does not start a drag.
    EXPECT_FALSE(s()->onTableResizePointerDown(QPointF(), Qt::RightButton));
}

} // namespace
