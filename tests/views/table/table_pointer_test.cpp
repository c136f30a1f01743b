// A table's state driven the way its grid drives it: whole-table, whole-row and whole-column
// selection, header drags and moves through the edit host, drag selection with its slop,
// secondary presses, formula references by pointing and dragging, hover coalescing and the
// drag auto-scroll inside a real scroll area.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_pointer_chrome.h"
#include "views/table/table_selection_ops.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>

namespace zd {
namespace {

using test::waitUntil;

// Records what the table asks of the editor.
class PointerRecordingHost final : public TableEditHost {
public:
    // Ordered log that tests compare as a whole list, so an override that starts or stops writing
    // here changes what several tests expect. Overrides with empty bodies leave no trace.
    QStringList calls;
    void updateCellText(const QString &, int, int, const QString &) override {}
    void updateCellTexts(const QString &, std::vector<TableCellWrite>) override {}
    void updateCellAttributedText(const QString &, int, int, const folivane::AttributedText &) override {}
    void updateCellImage(const QString &, int, int, const std::optional<QString> &) override {}
    void insertRow(const QString &, int) override {}
    void removeRow(const QString &, int) override {}
    void insertColumn(const QString &, int) override {}
    void removeColumn(const QString &, int) override {}
    void mergeCells(const QString &, int, int, int, int) override {}
    void unmergeCells(const QString &, int, int) override {}
    // Logs the request and changes no table, so after a move the state still holds the node it was
    // mounted with. What a test sees move, such as the active cell, was moved by the state itself.
    void moveRow(const QString &t, int from, int to) override {
        calls << QStringLiteral("moveRow %1 %2 %3").arg(t).arg(from).arg(to);
    }
    void moveColumn(const QString &t, int from, int to) override {
        calls << QStringLiteral("moveColumn %1 %2 %3").arg(t).arg(from).arg(to);
    }
    void sortByColumn(const QString &, int, bool, bool) override {}
    // The value is read as a list and its entries joined with commas, so widths of 100, 800 and
    // 100 log as [100,800,100]. An empty list logs as [].
    void updateMetadata(const QString &t, const QString &key, const QVariant &value) override {
        QStringList parts;
        for (const QVariant &v : value.toList())
            parts << v.toString();
        calls << QStringLiteral("metadata %1 %2 [%3]").arg(t, key, parts.join(u','));
    }
    void markDocumentDirty() override { calls << QStringLiteral("dirty"); }
    void reportActiveCell(const QString &, int, int) override {}
    std::optional<QString> activeCellTable() const override { return std::nullopt; }
    void placeCaretAfterTable(const QString &t) override { calls << QStringLiteral("caretAfter %1").arg(t); }
    void placeCaretBeforeTable(const QString &) override {}
    void suspendEditorImeForOverlay(bool relocate) override {
        calls << QStringLiteral("suspendIme %1").arg(relocate ? "park" : "stay");
    }
    // Every commit of an inline edit lets the editor take input again.
    void resumeEditorImeAfterOverlay() override { ++resumes; }
    // Kept out of calls on purpose of the comparison: a commit that reaches the host raises this
    // number and leaves the expected call lists unchanged.
    int resumes = 0;
    void requestEditorUndo() override {}
    void requestEditorRedo() override {}
    QString paperColorHex() const override { return QStringLiteral("#ffffff"); }
    bool nightPaper() const override { return false; }
    void registerBlockMenu(const QString &, BlockMenuOpener) override {}
    void registerCellFormatter(const QString &, CellFormatter) override {}
    void registerCellLinkInserter(const QString &, std::optional<CellLinkInserter>) override {}
    void showFloatingChrome(const void *, FloatingChromeEntry) override {}
    void hideFloatingChrome(const void *) override {}
    std::optional<QRectF> blockDocRect(const QString &) const override { return std::nullopt; }
    folivane::Editor *editor() const override { return nullptr; }
    TableComponentState *stateFor(const QString &) override { return nullptr; }
    std::optional<std::pair<int, int>> takeSavedActiveCell(const QString &) override { return std::nullopt; }
    void saveActiveCell(const QString &, int, int) override {}
};

// This has to be a template. In ordinary code the branch that if constexpr drops must still
// compile, and the assignment below would fail for a state whose commitInlineCellEdit is a member
// function.
template <typename State>
void countCommitsOf(State &state, int &commits) {
    // True just when the member can be assigned an empty std::function, that is, when it is a
    // replaceable callback. For a member function nothing is installed and commits stays 0, which
    // leaves the counting to the host's resumes.
    if constexpr (requires(State &s) { s.commitInlineCellEdit = std::function<void()>(); })
        state.commitInlineCellEdit = [&state, &commits] {
            // The callback takes the place of the real commit, so it must also end the edit. With
            // inlineEditing left true, a later press in the same test would count a second commit.
            ++commits;
            state.inlineEditing = false;
        };
}

// A mounted state of a rows x cols table with columns of 100 and rows of 40, shown inside a
// scroll area taller than its viewport.
struct PointerStateFixture {
    // Owns the page and, through it, the state. Members are destroyed in reverse order, so the
    // host is gone before the area deletes the state, which is why the destructor disposes the
    // state while the host still exists.
    QScrollArea area;
    QWidget *page;
    TableComponentState *state;
    PointerRecordingHost host;
    // Counts relayoutRequested. Nothing answers the signal, so the layout numbers set in the
    // constructor stay as they are even after a test changes widths or heights.
    int rebuilds = 0;
    int m_seamCommits = 0;
    // Commits of an open edit: through the state's commit callback when it has one, else its
    // own commit, which the host sees.
    int commits() const { return m_seamCommits + host.resumes; }

    PointerStateFixture(int rows, int cols) {
        area.resize(500, 300);
        area.move(0, 0);
        page = new QWidget;
        // At 2000 high in an area of 300 the page leaves the vertical bar plenty of range, which
        // the scrolling tests need.
        page->resize(480, 2000);
        area.setWidget(page);
        state = new TableComponentState(page);
        // The width is 400 whatever the column count, so a table of 8 columns is wider than its
        // widget and one of 3 is narrower. The height does follow the rows: 40 rows reach from 400
        // to 2000, the page's end.
        state->setGeometry(0, 400, 400, rows * 40);
        auto component = std::make_shared<TableComponent>();
        component->node = TableNode::empty(QStringLiteral("t1"), rows, cols);
        component->tableHost = &host;
        component->textColor = QColor(20, 20, 20);
        state->initState(component);
        // These numbers stand in for a grid's layout pass and are what turn a point into a cell
        // here: x 150 and y 90 give column 1 and row 2, since 90 / 40 is 2.25.
        state->layoutColumnWidths.assign(size_t(cols), 100);
        state->layoutRowHeights.assign(size_t(rows), 40);
        state->layoutRowOffsets = runningOffsets(state->layoutRowHeights);
        state->defaultColumnWidth = 100;
        state->defaultRowHeight = 40;
        state->totalColumnsWidth = 100.0 * cols;
        state->findScrollable = [this] {
            TableScrollable s;
            s.scrollable = area.viewport();
            return s;
        };
        countCommitsOf(*state, m_seamCommits);
        QObject::connect(state, &TableComponentState::relayoutRequested, [this] { ++rebuilds; });
        area.show();
        // The tests convert between grid, viewport and screen positions, so the window must have
        // its place on screen before any of them does so.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        // Set after the show because setValue clamps to the bar's current range. Scrolled by 300,
        // the table's top at 400 lies 100 below the top of the viewport.
        area.verticalScrollBar()->setValue(300);
    }
    // Runs before any member is destroyed, so whatever the state still asks of the host on the way
    // out finds it alive.
    ~PointerStateFixture() { state->dispose(); }

    // Builds a press or a held move. The fixed pointerId makes successive events belong to one
    // pointer, and buttons equals button, so the left button counts as held. The global position
    // is taken at the current scroll offset and goes stale once the page scrolls.
    TablePointerEvent mouse(QPointF gridLocal, Qt::MouseButton button = Qt::LeftButton) const {
        TablePointerEvent e;
        e.pointerId = 1;
        e.button = button;
        e.buttons = button;
        e.gridLocal = gridLocal;
        e.global = state->mapToGlobal(gridLocal);
        return e;
    }
    // The values read rows, columns, active row, active column, anchor row, anchor column. The
    // anchor is the fixed end of a range and the active cell the moving one; without a range both
    // anchor values are nullopt.
    TableSelectionValues values() const { return state->selection().selectionValues(); }
};

TEST(TableStateSelection, CornerColumnAndRowSelectionsWithMenus) {
    PointerStateFixture f(5, 4);
    QStringList menus;
    f.state->openTableMenu = [&](QPointF) { menus << "table"; };
    f.state->openColumnHeaderMenu = [&](QPointF, int c) { menus << QStringLiteral("column %1").arg(c); };
    f.state->openRowHeaderMenu = [&](QPointF, int r) { menus << QStringLiteral("row %1").arg(r); };

    // Column 3 alone spans from active (0, 3) to anchor (4, 3). The extending call for column 1
    // then moves just the active column, giving columns 1 to 3 with the anchor still in column 3.
    // No position is passed, so no menu opens and no click is claimed.
    f.state->selection().selectWholeColumn(3, std::nullopt, false);
    f.state->selection().selectWholeColumn(1, std::nullopt, true);
    EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 0, 1, 4, 3}));
    EXPECT_TRUE(menus.isEmpty());
    EXPECT_FALSE(f.state->secondaryClickClaimed);

    // Passing a position marks this as a secondary click: besides selecting the row, the call
    // claims the click and opens the row menu. As it does not extend, the anchor from the column
    // selection is replaced by (2, 3).
    f.state->selection().selectWholeRow(2, QPointF(10, 10), false);
    EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 2, 0, 2, 3}));
    EXPECT_TRUE(f.state->secondaryClickClaimed);

    f.state->inlineEditing = true;
    f.state->selection().selectAll(QPointF(5, 5));
    EXPECT_EQ(f.commits(), 1) << "an open edit is committed first";
    EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 0, 0, 4, 3}));
    EXPECT_EQ(menus, (QStringList{"row 2", "table"}));
}

TEST(TableStateSelection, HeaderDragUsesTheLaidOutRowsUnderThePointer) {
    PointerStateFixture f(6, 3);
    // A drag from row 3's header up to row 1 (y 40 … 80 of the grid).
    const double globalY = f.state->mapToGlobal(QPointF(0, 55)).y();
    EXPECT_EQ(f.state->selection().rowAtGlobalY(globalY), 1);
    // The row the drag began on becomes the anchor and the row under the pointer the active one,
    // so dragging upward gives active (1, 0) and anchor (3, 2) without swapping the ends.
    f.state->selection().extendRowHeaderDrag(3, globalY);
    EXPECT_EQ(f.values(), (TableSelectionValues{6, 3, 1, 0, 3, 2}));
    const int before = f.rebuilds;
    f.state->selection().extendRowHeaderDrag(3, globalY);
    EXPECT_EQ(f.rebuilds, before) << "the same row does not rebuild";
    // Past the last row the last row; columns likewise.
    EXPECT_EQ(f.state->selection().rowAtGlobalY(f.state->mapToGlobal(QPointF(0, 5000)).y()), 5);
    EXPECT_EQ(f.state->selection().colAtGlobalX(f.state->mapToGlobal(QPointF(250, 0)).x()), 2);
    // x 150 lies in column 1, so the active column is 1 while the anchor keeps starting column 0,
    // at the last row: active (0, 1), anchor (5, 0).
    f.state->selection().extendColumnHeaderDrag(0, f.state->mapToGlobal(QPointF(150, 0)).x());
    EXPECT_EQ(f.values(), (TableSelectionValues{6, 3, 0, 1, 5, 0}));
}

TEST(TableStateSelection, MovesGoThroughTheHostAndFollowTheActiveCell) {
    PointerStateFixture f(6, 4);
    // Set as a header drag would leave them, to check that the move clears both back to -1.
    // Otherwise the header would go on showing a row being dragged.
    f.state->dragRowSource = 1;
    f.state->dragRowTarget = 4;
    f.state->selection().moveRowTo(1, 4);
    EXPECT_EQ(f.state->activeRow, 4);
    EXPECT_EQ(f.state->dragRowSource, -1);
    EXPECT_EQ(f.state->dragRowTarget, -1);
    // Moving a row onto itself must ask nothing of the host, neither a move nor the input method's
    // suspension. The call list at the end proves it by having no entry for row 2.
    f.state->selection().moveRowTo(2, 2);
    // Overrides are stored by column position. Kept after a column move they would give each width
    // to whichever column now stands there, so the move has to drop them.
    f.state->sizes.columnWidthOverrides = std::vector<double>{50, 60, 70, 80};
    f.state->activeRow = 3;
    f.state->selection().moveColumnTo(0, 2);
    EXPECT_EQ(f.state->activeCol, 2);
    EXPECT_EQ(f.state->activeRow, 3);
    EXPECT_FALSE(f.state->sizes.columnWidthOverrides.has_value()) << "the grid reads the stored widths again";
    EXPECT_EQ(f.host.calls,
              (QStringList{"suspendIme park", "moveRow t1 1 4", "suspendIme park", "moveColumn t1 0 2"}));
}

TEST(TableStatePointer, DragSelectionStartsAfterFourPixels) {
    struct Case {
        QPointF move;
        bool range;
    };
    // 3 in one direction stays a click and 4 starts a drag, to the left and upward as well as
    // right and down, so the size of the movement counts and not its sign.
    const Case cases[] = {{{3, 0}, false}, {{0, -3}, false}, {{4, 0}, true}, {{0, 4}, true}, {{-4, 2}, true}};
    for (const Case &c : cases) {
        // Each case needs a fresh state, since a range left by one drag would make the check after
        // the next press fail.
        PointerStateFixture f(5, 4);
        const QPointF press(150, 90); // cell (2, 1)
        f.state->onCellAreaPointerDown(f.mouse(press));
        EXPECT_FALSE(f.state->hasRangeSelection()) << "a press does not move the active cell";
        f.state->onCellAreaPointerMove(f.mouse(press + c.move));
        EXPECT_EQ(f.state->hasRangeSelection(), c.range) << c.move.x() << "," << c.move.y();
        if (c.range) {
            // Crossing the slop anchors the range at the pressed cell, not where the pointer is by
            // then. All these short moves stay inside cell (2, 1), so active and anchor are equal:
            // a range of one cell.
            EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 2, 1, 2, 1}));
            // (350, 170) is column 3 and row 4. The active end goes there and the anchor remains
            // at the press, (2, 1).
            f.state->onCellAreaPointerMove(f.mouse(QPointF(350, 170)));
            EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 4, 3, 2, 1})) << "the range grows to the pointer";
        }
    }
}

TEST(TableStatePointer, OnlyPrimaryMousePressesStartADragOrCommit) {
    PointerStateFixture f(5, 4);
    // Same position as the mouse press further down, so the difference in outcome comes from
    // isMouse alone.
    TablePointerEvent touch = f.mouse(QPointF(150, 90));
    touch.isMouse = false;
    f.state->inlineEditing = true;
    f.state->editingRow = 0;
    f.state->editingCol = 0;
    // Text without a leading equals sign, so that pressing another cell commits the edit and does
    // not insert a reference.
    f.state->cellEditingController.loadPlain(QStringLiteral("hello"));
    f.state->onCellAreaPointerDown(touch);
    EXPECT_EQ(f.commits(), 0);
    EXPECT_FALSE(f.state->dragSelectPointer.has_value());
    // A mouse press on another cell commits the plain edit and starts a drag.
    f.state->onCellAreaPointerDown(f.mouse(QPointF(150, 90)));
    EXPECT_EQ(f.commits(), 1);
    EXPECT_EQ(f.state->dragSelectRow, 2);
    EXPECT_EQ(f.state->dragSelectCol, 1);
}

TEST(TableStatePointer, SecondaryPressWaitsForItsRelease) {
    PointerStateFixture f(5, 4);
    // The press records cell (3, 2) and the screen position for a menu to open later. It leaves
    // the active cell at (0, 0) and begins no drag selection.
    f.state->onCellAreaPointerDown(f.mouse(QPointF(250, 130), Qt::RightButton));
    EXPECT_TRUE(f.state->secondaryClickClaimed);
    EXPECT_EQ(f.state->pendingMenuRow, 3);
    EXPECT_EQ(f.state->pendingMenuCol, 2);
    ASSERT_TRUE(f.state->pendingMenuPosition.has_value());
    EXPECT_EQ(*f.state->pendingMenuPosition, f.state->mapToGlobal(QPointF(250, 130)));
    EXPECT_FALSE(f.state->dragSelectPointer.has_value());
    EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 0, 0, std::nullopt, std::nullopt}));
}

TEST(TableStatePointer, PointingAtCellsWhileEditingAFormula) {
    PointerStateFixture f(6, 5);
    f.state->inlineEditing = true;
    f.state->editingRow = 0;
    f.state->editingCol = 0;
    // The caret stands at 5, right after the open parenthesis, where a reference may follow. That
    // is what turns the next press from a commit into pointing.
    f.state->cellEditingController.setValue(CellEditValue::caretAt(QStringLiteral("=SUM("), 5));
    // Press on B3, drag over D5 and back to B3.
    f.state->onCellAreaPointerDown(f.mouse(QPointF(150, 90)));
    EXPECT_EQ(f.commits(), 0) << "the edit stays open";
    EXPECT_EQ(f.state->cellEditingController.text(), QStringLiteral("=SUM(B3"));
    EXPECT_TRUE(f.state->formulaRefDragActive);
    EXPECT_FALSE(f.state->dragSelectPointer.has_value());
    ASSERT_EQ(f.state->formulaReferences.size(), 1);
    // (350, 170) is row 4, column 3, written D5. The drag rewrites the reference put in by the
    // press, so the text becomes B3:D5 and not a second reference after B3. The parsed form lists
    // top row, left column, bottom row and right column, counted from 0.
    f.state->onCellAreaPointerMove(f.mouse(QPointF(350, 170)));
    EXPECT_EQ(f.state->cellEditingController.text(), QStringLiteral("=SUM(B3:D5"));
    EXPECT_EQ(f.state->formulaReferences.front(), (FormulaReference{2, 1, 4, 3, 0}));
    // Back on the starting cell, the range shrinks to a single reference and the caret follows it:
    // 5 characters before it plus the 2 of B3 make 7.
    f.state->onCellAreaPointerMove(f.mouse(QPointF(140, 85)));
    EXPECT_EQ(f.state->cellEditingController.text(), QStringLiteral("=SUM(B3"));
    EXPECT_EQ(f.state->cellEditingController.value().selectionBase, 7);

    // Plain text, or a caret where no reference may follow, commits instead.
    struct Case {
        const char *text;
        int caret;
    };
    // In turn: no formula at all, a caret right after a complete reference, and a caret before the
    // equals sign. Being a formula is therefore not enough; the place of the caret decides too.
    for (const Case &c : {Case{"plain", 5}, Case{"=A1", 3}, Case{"=SUM(", 0}}) {
        PointerStateFixture g(6, 5);
        g.state->inlineEditing = true;
        g.state->editingRow = 0;
        g.state->editingCol = 0;
        g.state->cellEditingController.setValue(CellEditValue::caretAt(QString::fromLatin1(c.text), c.caret));
        g.state->onCellAreaPointerDown(g.mouse(QPointF(150, 90)));
        EXPECT_EQ(g.commits(), 1) << c.text;
        EXPECT_FALSE(g.state->cellEditingController.text().contains(QStringLiteral("B3"))) << "no reference went in";
    }
}

TEST(TableStatePointer, FormulaReferencesKeepOnlyCellsInsideTheTable) {
    PointerStateFixture f(5, 3);
    // C9 is row 8 counted from 0, outside a table of 5 rows, and is dropped while the range beside
    // it stays.
    EXPECT_EQ(f.state->parseFormulaReferences(QStringLiteral("=SUM(A1:B2)+C9")),
              (QList<FormulaReference>{{0, 0, 1, 1, 0}}));
    // The lowercase a2 is not read as a reference although its cell exists. B1 still gets 1 as its
    // last number, so that number counts the kept references and skips the dropped one.
    EXPECT_EQ(f.state->parseFormulaReferences(QStringLiteral("=A1+a2+B1")),
              (QList<FormulaReference>{{0, 0, 0, 0, 0}, {0, 1, 0, 1, 1}}));
    // Corners written in the wrong order are sorted: B5:A4 becomes rows 3 to 4 and columns 0 to 1.
    EXPECT_EQ(f.state->parseFormulaReferences(QStringLiteral("=B5:A4")), (QList<FormulaReference>{{3, 0, 4, 1, 0}}));
    EXPECT_TRUE(f.state->parseFormulaReferences(QStringLiteral("A1+B1")).isEmpty());
}

TEST(TableStatePointer, HoverChangesAtMostOnceAFrameAndNotOverARange) {
    PointerStateFixture f(5, 4);
    const int before = f.rebuilds;
    // The loop ends at x 399, in column 3, and y 50 is row 1. No event loop runs between the
    // calls, so all positions arrive before the frame that applies the last of them.
    for (int x = 0; x < 400; x += 7)
        f.state->onCellAreaHover(QPointF(x, 50));
    EXPECT_FALSE(f.state->hoverRow.has_value()) << "nothing changes before the frame ends";
    ASSERT_TRUE(waitUntil([&] { return f.state->hoverRow.has_value(); }));
    EXPECT_EQ(f.state->hoverRow, 1);
    EXPECT_EQ(f.state->hoverCol, 3) << "the last position wins";
    EXPECT_EQ(f.rebuilds - before, 1);

    // An anchor is what makes a range, so setting it by hand is enough to put hovering on hold.
    f.state->anchorRow = 0;
    f.state->anchorCol = 0;
    f.state->onCellAreaHover(QPointF(10, 10));
    // No change is expected, so there is no condition to wait for; a fixed pause gives a wrongly
    // queued change time to show up.
    QTest::qWait(30);
    EXPECT_EQ(f.state->hoverRow, 1) << "hovering over a range changes nothing";
    // Leaving clears the hover although the range still exists, so the hold applies to new hover
    // positions and not to removing the old one.
    f.state->onCellAreaExit();
    ASSERT_TRUE(waitUntil([&] { return !f.state->hoverRow.has_value(); }));
}

TEST(TableStateAutoScroll, ScrollsThePageNearItsEdgesOnlyDuringADrag) {
    // 40 rows make the table 1600 high, far more than the viewport shows, as a drag that has to
    // scroll would need.
    PointerStateFixture f(40, 3);
    QScrollBar *bar = f.area.verticalScrollBar();
    bar->setValue(60);
    QWidget *viewport = f.area.viewport();
    const QPointF aboveTheView = viewport->mapToGlobal(QPointF(100, -30));
    // A press without passing the slop never scrolls, even at an edge.
    f.state->onCellAreaPointerDown(f.mouse(f.state->mapFromGlobal(viewport->mapToGlobal(QPointF(100, 100)))));
    f.state->dragPointerPosition = aboveTheView;
    // The step is called by hand, and no event loop runs between these checks, so the timer cannot
    // add steps of its own and the bar's values are exact.
    f.state->tickDragAutoScroll();
    EXPECT_EQ(bar->value(), 60);
    // Past the slop: 18 a step upward, until the top.
    f.state->dragSelectMoved = true;
    f.state->anchorRow = 0;
    f.state->anchorCol = 0;
    f.state->tickDragAutoScroll();
    EXPECT_EQ(bar->value(), 42);
    // From 42 the steps give 24 and 6, then stop at 0; the remaining ones must not push the bar
    // any further.
    for (int i = 0; i < 5; ++i)
        f.state->tickDragAutoScroll();
    EXPECT_EQ(bar->value(), 0);
    // 40 inside the edge: no scroll.
    bar->setValue(100);
    // The scrolling band is 36 deep, so a pointer 40 inside the bottom edge is outside it.
    f.state->dragPointerPosition = viewport->mapToGlobal(QPointF(100, viewport->height() - 40));
    f.state->tickDragAutoScroll();
    EXPECT_EQ(bar->value(), 100);
    // 10 inside the bottom edge: 18 x (26/36)^2 = 9.39, rounded away from the current value.
    f.state->dragPointerPosition = viewport->mapToGlobal(QPointF(100, viewport->height() - 10));
    f.state->tickDragAutoScroll();
    EXPECT_EQ(bar->value(), 110);
    EXPECT_TRUE(f.state->dragAutoScrollTimer->isActive());
}

TEST(TableStateAutoScroll, TheUniformCellEstimateClampsIntoTheTable) {
    PointerStateFixture f(5, 8);
    // With 8 columns of 100 in a widget 400 wide, this offset puts column 4 at the left edge. The
    // estimate must add it to x before dividing by the column width.
    f.state->hScrollOffset = 400;
    // The row is clamped: y 1000 over rows of 40 would be row 25, and the last row is 4.
    f.state->updateActiveCellFromGlobalPosition(f.state->mapToGlobal(QPointF(-50, 1000)));
    EXPECT_EQ(f.state->activeRow, 4);
    EXPECT_EQ(f.state->activeCol, 3) << "x -50 plus the scroll of 400 is column 3";
    // x 250 plus 400 is 650, column 6, and y 130 is row 3, so nothing needs clamping here.
    f.state->updateActiveCellFromGlobalPosition(f.state->mapToGlobal(QPointF(250, 130)));
    EXPECT_EQ(f.state->activeRow, 3);
    EXPECT_EQ(f.state->activeCol, 6);
}

TEST(TableChrome, HitTestingOfHeadersAndResizeBands) {
    PointerStateFixture f(5, 4); // columns of 100, rows of 40; headers 20 high at body size 16
    using A = TableChromeArea;
    struct Case {
        QPointF at;
        TableChromeHit hit;
    };
    // Positions are local to the grid, so headers have negative coordinates. A resize band belongs
    // to the column or row that ends there: 197 and 203 around the edge at 200 both give column 1.
    // It reaches 4 past the edge, as 204 and 84 show, while 395, 5 short of the edge at 400, is
    // plain header. An empty hit means a cell or a point beyond headers and table.
    const Case cases[] = {
        {{-5, -5}, {A::corner, -1}},        {{150, -5}, {A::columnHeader, 1}}, {{197, -5}, {A::columnResize, 1}},
        {{203, -10}, {A::columnResize, 1}}, {{395, -5}, {A::columnHeader, 3}}, {{-5, 50}, {A::rowHeader, 1}},
        {{-5, 77}, {A::rowResize, 1}},      {{150, 50}, {}},                    {{204, 50}, {A::columnResize, 1}},
        {{150, 84}, {A::rowResize, 1}},     {{-1000, 50}, {}},                  {{150, -25}, {}},
        {{150, 500}, {}},
    };
    for (const Case &c : cases) {
        const TableChromeHit hit = f.state->chrome().chromeHitAt(c.at);
        EXPECT_EQ(hit, c.hit) << c.at.x() << "," << c.at.y() << " gave " << int(hit.area) << " " << hit.index;
    }
}

TEST(TableChrome, CornerTapMenuAndDragOut) {
    PointerStateFixture f(5, 4);
    QStringList menus;
    f.state->openTableMenu = [&](QPointF) { menus << "table"; };
    // Separates the button that changed from those still held, as real events do: a release
    // carries its button with none held, and a move carries no button with the left one held.
    auto at = [&](QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
        TablePointerEvent e = f.mouse(p, b);
        e.buttons = held;
        return e;
    };
    // A tap selects all.
    f.state->activeRow = 3;
    EXPECT_TRUE(f.state->chrome().onChromePointerDown(at({-5, -5}, Qt::LeftButton, Qt::LeftButton)));
    EXPECT_TRUE(f.state->chrome().onChromePointerUp(at({-5, -5}, Qt::LeftButton, {})));
    EXPECT_EQ(f.values(), (TableSelectionValues{5, 4, 0, 0, 4, 3}));
    // A secondary press opens the table's menu once; its release nothing more.
    f.state->chrome().onChromePointerDown(at({-5, -5}, Qt::RightButton, Qt::RightButton));
    EXPECT_TRUE(f.state->secondaryClickClaimed);
    f.state->chrome().onChromePointerUp(at({-5, -5}, Qt::RightButton, {}));
    EXPECT_EQ(menus, QStringList{"table"});
    EXPECT_FALSE(f.state->secondaryClickClaimed) << "the claim ends with the release";
    // Dragging 6 out of the corner leaves the table instead of selecting.
    f.state->anchorRow.reset();
    f.state->anchorCol.reset();
    f.state->chrome().onChromePointerDown(at({-5, -5}, Qt::LeftButton, Qt::LeftButton));
    // The press was at y -5, so y 0 is a distance of 5 and y 1 a distance of 6, the first that
    // leaves the table.
    f.state->chrome().onChromePointerMove(at({-5, 0}, Qt::NoButton, Qt::LeftButton));
    EXPECT_TRUE(f.host.calls.isEmpty()) << "5 is not yet out";
    f.state->chrome().onChromePointerMove(at({-5, 1}, Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(f.host.calls, QStringList{"caretAfter t1"}) << "6 leaves";
    // Once the drag has left, further movement must not ask for the caret again, and the release
    // must not count as a tap that selects all.
    f.state->chrome().onChromePointerMove(at({-5, 9}, Qt::NoButton, Qt::LeftButton));
    f.state->chrome().onChromePointerUp(at({-5, 9}, Qt::LeftButton, {}));
    EXPECT_EQ(f.host.calls, QStringList{"caretAfter t1"});
    EXPECT_FALSE(f.state->hasRangeSelection());
    EXPECT_FALSE(f.state->cornerPointer.has_value());
}

TEST(TableChrome, HeaderTapsDragsAndMovesThroughThePaintedHeaders) {
    PointerStateFixture f(6, 4);
    auto ev = [&](QPointF p, Qt::MouseButton b, Qt::MouseButtons held, Qt::KeyboardModifiers m = {}) {
        TablePointerEvent e = f.mouse(p, b);
        e.buttons = held;
        e.modifiers = m;
        return e;
    };
    // Column 3, then Shift on column 1.
    f.state->chrome().onChromePointerDown(ev({350, -5}, Qt::LeftButton, Qt::LeftButton));
    f.state->chrome().onChromePointerUp(ev({350, -5}, Qt::LeftButton, {}));
    f.state->chrome().onChromePointerDown(ev({150, -5}, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier));
    f.state->chrome().onChromePointerUp(ev({150, -5}, Qt::LeftButton, {}, Qt::ShiftModifier));
    EXPECT_EQ(f.values(), (TableSelectionValues{6, 4, 0, 1, 5, 3}));
    // The first argument picks the headers: false for columns, true for rows. Column 2 counts as
    // selected because it lies between the two clicked ones, 1 and 3.
    EXPECT_TRUE(f.state->chrome().headerLook(false, 2).selected);
    EXPECT_FALSE(f.state->chrome().headerLook(false, 0).selected);

    // A drag from row 3's header up to row 1.
    f.state->chrome().onChromePointerDown(ev({-5, 130}, Qt::LeftButton, Qt::LeftButton));
    f.state->chrome().onChromePointerMove(ev({-5, 90}, Qt::NoButton, Qt::LeftButton));
    f.state->chrome().onChromePointerMove(ev({-5, 50}, Qt::NoButton, Qt::LeftButton));
    f.state->chrome().onChromePointerUp(ev({-5, 50}, Qt::LeftButton, {}));
    EXPECT_EQ(f.values(), (TableSelectionValues{6, 4, 1, 0, 3, 3}));

    // Held 500 ms, row 1 is picked up and dropped on row 4.
    f.state->chrome().onChromePointerDown(ev({-5, 50}, Qt::LeftButton, Qt::LeftButton));
    // Waiting runs the event loop, which the hold needs to elapse. The pointer must stay still
    // meanwhile, or the press would become a selection drag like the one above.
    ASSERT_TRUE(waitUntil([&] { return f.state->dragRowSource == 1; }));
    EXPECT_TRUE(f.state->chrome().headerLook(true, 1).dragSource);
    f.state->chrome().onChromePointerMove(ev({-5, 170}, Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(f.state->dragRowTarget, 4);
    f.state->chrome().onChromePointerUp(ev({-5, 170}, Qt::LeftButton, {}));
    // The full list also shows that the taps and the selection drag before it asked nothing of the
    // host.
    EXPECT_EQ(f.host.calls, (QStringList{"suspendIme park", "moveRow t1 1 4"}));
    EXPECT_EQ(f.state->activeRow, 4);
    EXPECT_EQ(f.state->dragRowSource, -1);
    EXPECT_EQ(f.state->dragRowTarget, -1);

    // A secondary press on an unselected row header selects it and opens the row menu.
    int rowMenu = -1;
    f.state->openRowHeaderMenu = [&](QPointF, int r) { rowMenu = r; };
    f.state->chrome().onChromePointerDown(ev({-5, 10}, Qt::RightButton, Qt::RightButton));
    EXPECT_EQ(rowMenu, 0);
    EXPECT_EQ(f.values(), (TableSelectionValues{6, 4, 0, 0, 0, 3}));
}

TEST(TableChrome, ResizeBandsResizeClampStoreAndAutoFit) {
    PointerStateFixture f(3, 3);
    auto ev = [&](QPointF p, Qt::MouseButton b, Qt::MouseButtons held) {
        TablePointerEvent e = f.mouse(p, b);
        e.buttons = held;
        return e;
    };
    // Column 1's right edge (x 200), dragged far right: stops at 800.
    f.state->chrome().onChromePointerDown(ev({199, -5}, Qt::LeftButton, Qt::LeftButton));
    f.state->chrome().onChromePointerMove(ev({450, -5}, Qt::NoButton, Qt::LeftButton));
    EXPECT_EQ(f.state->resizingColumn, 1);
    EXPECT_TRUE(f.state->chrome().headerLook(false, 1).resizing);
    f.state->chrome().onChromePointerMove(ev({900, -5}, Qt::NoButton, Qt::LeftButton));
    ASSERT_TRUE(f.state->sizes.columnWidthOverrides.has_value());
    EXPECT_DOUBLE_EQ((*f.state->sizes.columnWidthOverrides)[1], 800);
    f.state->chrome().onChromePointerUp(ev({900, -5}, Qt::LeftButton, {}));
    EXPECT_EQ(f.state->resizingColumn, -1);
    // Row 0's bottom across the cells, dragged far up: stops at 28.
    f.state->chrome().onChromePointerDown(ev({50, 41}, Qt::LeftButton, Qt::LeftButton));
    f.state->chrome().onChromePointerMove(ev({50, -300}, Qt::NoButton, Qt::LeftButton));
    f.state->chrome().onChromePointerUp(ev({50, -300}, Qt::LeftButton, {}));
    // A double click on column 2's band fits the empty column: its label's width + 24, at least 60.
    f.state->chrome().onChromeDoubleClick(ev({299, 20}, Qt::LeftButton, Qt::LeftButton));
    EXPECT_DOUBLE_EQ((*f.state->sizes.columnWidthOverrides)[2], 60);
    // Each gesture stores once, with the full list of sizes followed by the dirty mark. The moves
    // in between change just the overrides, so a long drag does not flood the document with
    // writes. The last entry keeps the 800 from the first gesture.
    EXPECT_EQ(f.host.calls, (QStringList{"metadata t1 columnWidths [100,800,100]", "dirty",
                                         "metadata t1 rowHeights [28,40,40]", "dirty",
                                         "metadata t1 columnWidths [100,800,60]", "dirty"}));
}

TEST(TableChrome, PaintedHeadersShowTheSelection) {
    PointerStateFixture f(4, 3);
    f.state->selection().selectWholeColumn(1, std::nullopt, false);
    QImage band(400, 20, QImage::Format_ARGB32_Premultiplied);
    // Whatever lies under the band (red here) does not show through it: it stands on the paper.
    band.fill(Qt::red);
    {
        QPainter p(&band);
        f.state->chrome().paintColumnHeaderBand(p, QRectF(0, 0, 400, 20));
    }
    // In the band the columns begin after the corner, which is as wide as the row headers. Adding
    // 5 lands in column 0 and adding 105 in column 1, the selected one.
    const double corner = f.state->chrome().rowHeaderWidthForRows();
    // Inside column 0's and column 1's faces, away from the label in the middle.
    const QColor unselected = band.pixelColor(int(corner) + 5, 3);
    const QColor selected = band.pixelColor(int(corner) + 105, 3);
    EXPECT_LT(selected.lightness(), unselected.lightness());
    EXPECT_LT(unselected.lightness(), 255) << "the header fill is drawn";
    // A see-through fill over red would leave the red channel well above the green one; nearly
    // equal channels mean the paper was painted first.
    EXPECT_LT(std::abs(unselected.red() - unselected.green()), 10) << "no red from beneath";

    // Selecting everything moves the corner's fill to the selected tint over 200 ms.
    const QColor idleCorner = f.state->chrome().cornerFillShown();
    f.state->selection().selectAll();
    {
        QPainter p(&band);
        f.state->chrome().paintColumnHeaderBand(p, QRectF(0, 0, 400, 20));
    }
    EXPECT_EQ(f.state->chrome().cornerFillTarget().rgba(), headerFillFor(f.state->selection().headerColors(), true).rgba());
    // No time has passed in the event loop since the selection, so the fade still shows its
    // starting colour while the target is already the selected tint. The wait below lets it run to
    // the end.
    EXPECT_EQ(f.state->chrome().cornerFillShown().rgba(), idleCorner.rgba()) << "not at once";
    ASSERT_TRUE(waitUntil([&] { return f.state->chrome().cornerFillShown().rgba() == f.state->chrome().cornerFillTarget().rgba(); }));

    QImage row(40, 40, QImage::Format_ARGB32_Premultiplied);
    row.fill(Qt::white);
    {
        QPainter p(&row);
        f.state->chrome().paintRowHeader(p, QRectF(0, 0, 40, 40), 2);
    }
    EXPECT_LT(row.pixelColor(3, 3).lightness(), unselected.lightness()) << "every row of a whole column is selected";
}

} // namespace
} // namespace zd

namespace zd {
namespace {

struct CommitByMember {
    int commits = 0;
    // The defaulted parameter checks that a member which merely can be called without arguments is
    // accepted too.
    void commitInlineCellEdit(int = 0) { ++commits; }
};
struct CommitByCallback {
    int commits = 0;
    // Starts out empty, and calling an empty std::function throws std::bad_function_call, so
    // commitOpenCellEdit has to test it before the call.
    std::function<void()> commitInlineCellEdit;
};

TEST(TableStatePointer, OpenEditsCommitThroughAMemberOrACallback) {
    CommitByMember member;
    commitOpenCellEdit(member);
    EXPECT_EQ(member.commits, 1);
    CommitByCallback callback;
    commitOpenCellEdit(callback); // empty: nothing to call
    callback.commitInlineCellEdit = [&callback] { ++callback.commits; };
    commitOpenCellEdit(callback);
    EXPECT_EQ(callback.commits, 1);
}

// Has both sides of the connection: callbacks for the routing to call and the cell's own methods
// to answer them. connectCellPieces is expected to fill the first from the second, and the log
// shows which method was reached.
struct CellPieceWithHooks {
    QStringList calls;
    std::function<void(int, int, Qt::KeyboardModifiers, QPointF)> onCellTapped;
    std::function<bool(const QString &)> shouldInsertCellRef;
    std::function<void(int, int)> insertCellReference;
    // Logs -1 when no position is given, so a tap that lost its point on the way would differ from
    // the expected 7.
    void onCellTap(int row, int col, Qt::KeyboardModifiers, std::optional<QPointF> at) {
        calls << QStringLiteral("tap %1 %2 at %3").arg(row).arg(col).arg(at ? at->x() : -1);
    }
    bool caretAcceptsCellReference() const { return true; }
    void insertCellReferenceAtCaret(int row, int col) { calls << QStringLiteral("ref %1 %2").arg(row).arg(col); }
};
// Has the tap callback but none of the methods or the other callbacks, so connectCellPieces must
// also compile for a type that lacks them.
struct CellPieceWithout {
    std::function<void(int, int, Qt::KeyboardModifiers, QPointF)> onCellTapped;
};

TEST(TableStatePointer, TheRoutingConnectsToTheCellPieceWhereThereIsOne) {
    CellPieceWithHooks with;
    connectCellPieces(with);
    // An assertion and not an expectation, because the lines after it call all three, and an empty
    // one would throw.
    ASSERT_TRUE(with.onCellTapped && with.shouldInsertCellRef && with.insertCellReference);
    with.onCellTapped(2, 1, {}, QPointF(7, 3));
    EXPECT_TRUE(with.shouldInsertCellRef(QStringLiteral("=SUM(")));
    with.insertCellReference(4, 0);
    EXPECT_EQ(with.calls, (QStringList{"tap 2 1 at 7", "ref 4 0"}));
    CellPieceWithout without;
    connectCellPieces(without);
    EXPECT_FALSE(without.onCellTapped) << "without a cell tap the routing taps cells itself";
}

} // namespace
} // namespace zd
