// The header cells driven by real mouse events on the offscreen platform: labels and lines,
// taps, Shift-taps and secondary presses selecting whole rows and columns, selection drags,
// the 500 ms pick-up that moves a row or column, and the corner's select-all and drag-out.
#include "views/table/table_handles.h"
#include "views/table/table_headers.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

namespace zd {
namespace {

using test::waitUntil;
using Kind = TableHeaderCell::Kind;

// Shared by the strip and the corner, so the tests can compute an expected fill with
// headerFillFor() from the same colours the widgets were given.
const TableHeaderColors kColors{QColor(20, 20, 20), QColor(30, 90, 200), true};

// A strip of header cells of one kind, wired to plain selection values the way the grid
// wires them to the table's state.
struct HeaderStrip {
    QWidget window;
    Kind kind;
    // The cells belong to the window; these are plain pointers for lookup. sizes runs parallel to
    // this list and holds each cell's extent along the strip.
    std::vector<TableHeaderCell *> cells;
    std::vector<double> sizes;
    TableSelectionValues values;
    QStringList log;
    // -1 means that no header is being moved, or that there is no target to drop on.
    int dragSource = -1;
    int dragTarget = -1;

    // count is the number of headers in the strip and otherCount the table's size along the other
    // axis, which decides how far a whole row or column reaches. Row i sits at y 40 + 30 * i, and
    // column i at x 60 + 60 * i.
    HeaderStrip(Kind kind, int count, int otherCount) : kind(kind) {
        window.resize(800, 600);
        window.move(0, 0);
        values.rowCount = kind == Kind::row ? count : otherCount;
        values.colCount = kind == Kind::row ? otherCount : count;
        double at = 0;
        for (int i = 0; i < count; ++i) {
            auto *cell = new TableHeaderCell(kind, i, this, &window);
            const double size = kind == Kind::row ? 30 : 60;
            sizes.push_back(size);
            if (kind == Kind::row)
                cell->setGeometry(10, 40 + int(at), 40, int(size));
            else
                cell->setGeometry(60 + int(at), 10, int(size), 24);
            at += size;
            wire(cell);
            cells.push_back(cell);
        }
        // Done after the loop because the last header is recognised by the full number of cells.
        refresh();
    }

    // Each action changes the strip's own values and then calls refresh(), which pushes the result
    // back into every cell. Selection and drag state are kept here, and the tests compare these
    // values as well as the log.
    void wire(TableHeaderCell *cell) {
        cell->actions.select = [this](int index, bool shift, std::optional<QPointF> menu) {
            // Records the modifiers as words, such as "select 1 shift" or "select 2 menu". Only
            // the presence of a menu position is logged, not the point itself.
            log << QStringLiteral("select %1%2%3").arg(index).arg(shift ? " shift" : "").arg(menu ? " menu" : "");
            if (this->kind == Kind::row)
                selectWholeRowValues(values, index, shift);
            else
                selectWholeColumnValues(values, index, shift);
            refresh();
        };
        cell->actions.extendDrag = [this](int start, QPointF global) {
            // The pointer is measured from the first cell, so offset 0 is the start of the strip
            // whichever cell sends the drag. An offset of 44 over rows of 30 falls in row 1.
            // Nothing is logged here, so a drag shows up in the values alone.
            const QPointF local = cells.front()->mapFromGlobal(global);
            const int at = indexAtLocalOffset(sizes, this->kind == Kind::row ? local.y() : local.x());
            if (this->kind == Kind::row)
                extendRowHeaderDragValues(values, start, at);
            else
                extendColumnHeaderDragValues(values, start, at);
            refresh();
        };
        cell->actions.moveStart = [this](int i) {
            log << QStringLiteral("pick %1").arg(i);
            dragSource = i;
            refresh();
        };
        // Also called with -1 when the pointer is over no valid target, which clears the mark on
        // the header.
        cell->actions.moveTarget = [this](int t) {
            dragTarget = t;
            refresh();
        };
        // The drop is logged but nothing is reordered. It must clear both drag fields itself,
        // because a successful drop is not followed by moveEnd.
        cell->actions.moveDrop = [this](int from, int to) {
            log << QStringLiteral("drop %1 on %2").arg(from).arg(to);
            dragSource = dragTarget = -1;
            refresh();
        };
        // Reached when a move finishes without a drop, such as on the header it started from.
        cell->actions.moveEnd = [this] {
            log << QStringLiteral("end");
            dragSource = dragTarget = -1;
            refresh();
        };
    }

    void refresh() {
        for (TableHeaderCell *cell : cells) {
            // A new look is built every time, so a flag from the previous state cannot linger on a
            // cell that is no longer selected, dragged or targeted.
            TableHeaderLook look;
            look.colors = kColors;
            look.headerFontSize = 12;
            const int i = cell->index();
            // Only the strip's own axis is compared: a row header looks at the active and anchor
            // rows, a column header at the columns.
            look.selected = kind == Kind::row
                                ? tableHeaderSelected(i, values.activeRow, values.rangeAnchorRow, values.hasRange())
                                : tableHeaderSelected(i, values.activeCol, values.rangeAnchorCol, values.hasRange());
            look.last = i == int(cells.size()) - 1;
            look.dragSource = i == dragSource;
            look.dragTarget = i == dragTarget;
            cell->setLook(look);
        }
    }

    void show() {
        window.show();
        // A failed ASSERT leaves this function but not the test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // In the cell's own coordinates: (19, 14) for a 40 by 30 row header and (29, 11) for a 60 by
    // 24 column header.
    QPoint middle(int i) const { return cells[size_t(i)]->rect().center(); }
};

TEST(TableHeaders, LabelsKeysAndSizes) {
    struct Case {
        Kind kind;
        int index;
        const char *label;
        const char *key;
    };
    // Labels count from one or use letters, while keys keep the zero-based index. Index 25 would
    // be Z, so 26 is the first label with two letters.
    const Case cases[] = {{Kind::row, 0, "1", "rowHeader_0"},
                          {Kind::row, 99, "100", "rowHeader_99"},
                          {Kind::column, 0, "A", "colHeader_0"},
                          {Kind::column, 26, "AA", "colHeader_26"}};
    for (const Case &c : cases) {
        TableHeaderCell cell(c.kind, c.index, nullptr);
        EXPECT_EQ(cell.label(), QString::fromLatin1(c.label));
        EXPECT_EQ(cell.key(), QString::fromLatin1(c.key));
    }
    // The height does not follow the font in proportion: size 4 still gets 18, and size 80 gets no
    // more than 64.
    EXPECT_DOUBLE_EQ(tableColumnHeaderHeight(4), 18);
    EXPECT_DOUBLE_EQ(tableColumnHeaderHeight(12), 20);
    EXPECT_DOUBLE_EQ(tableColumnHeaderHeight(80), 64);
    EXPECT_DOUBLE_EQ(tableCornerIconSize(10), 14);
    EXPECT_DOUBLE_EQ(tableCornerIconSize(20), 18);
    EXPECT_DOUBLE_EQ(tableCornerIconSize(40), 24);
}

TEST(TableHeaders, ColumnTapThenShiftTapSelectsTheColumnsBetween) {
    HeaderStrip strip(Kind::column, 5, 4);
    strip.show();
    QTest::mouseClick(strip.cells[3], Qt::LeftButton, {}, strip.middle(3));
    // The Shift-tap moves the active column to 1 and leaves the anchor at 3, where the plain tap
    // put it. The anchor row is 3, the last of the four rows, so the range spans whole columns.
    QTest::mouseClick(strip.cells[1], Qt::LeftButton, Qt::ShiftModifier, strip.middle(1));
    EXPECT_EQ(strip.log, (QStringList{"select 3", "select 1 shift"}));
    // Columns 1 to 3 over all rows, the active cell in row 0, column 1.
    EXPECT_EQ(strip.values, (TableSelectionValues{4, 5, 0, 1, 3, 3}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(strip.cells[size_t(i)]->look().selected, i >= 1 && i <= 3) << "column " << i;
    // Compares the fills as well as the flags, so a selected header has to look different from an
    // idle one.
    EXPECT_NE(strip.cells[1]->faceFill(), strip.cells[4]->faceFill());
}

TEST(TableHeaders, SecondaryPressOnAnUnselectedRowSelectsItWithItsMenu) {
    HeaderStrip strip(Kind::row, 5, 3);
    strip.show();
    QTest::mousePress(strip.cells[2], Qt::RightButton, {}, strip.middle(2));
    // Checked before the release, so the selection and the menu have to come from the press.
    EXPECT_EQ(strip.log, (QStringList{"select 2 menu"}));
    EXPECT_EQ(strip.values.activeRow, 2);
    EXPECT_EQ(strip.values.rangeAnchorRow, 2);
    QTest::mouseRelease(strip.cells[2], Qt::RightButton, {}, strip.middle(2));
    EXPECT_EQ(strip.log.size(), 1) << "the release does nothing more";
}

TEST(TableHeaders, VerticalDragFromARowHeaderSelectsWholeRows) {
    HeaderStrip strip(Kind::row, 6, 4);
    strip.show();
    TableHeaderCell *from = strip.cells[3];
    QTest::mousePress(from, Qt::LeftButton, {}, strip.middle(3));
    // 3 px is below the slop: still a press.
    QTest::mouseMove(from, strip.middle(3) + QPoint(0, -3));
    // Neither the press nor the small move selects anything; the row is selected once the drag has
    // passed the slop.
    EXPECT_TRUE(strip.log.isEmpty());
    // Up to row 1 (two rows of 30 above).
    QTest::mouseMove(from, strip.middle(3) + QPoint(0, -60));
    QTest::mouseRelease(from, Qt::LeftButton, {}, strip.middle(3) + QPoint(0, -60));
    // A single entry shows that the release after a drag does not count as a tap as well.
    EXPECT_EQ(strip.log, (QStringList{"select 3"}));
    // The drag's start stays the anchor at row 3 and the active cell moves to row 1, column 0.
    // Anchor column 3 is the last of four, so whole rows are covered.
    EXPECT_EQ(strip.values, (TableSelectionValues{6, 4, 1, 0, 3, 3}));
}

TEST(TableHeaders, LongPressPicksTheRowUpAndDropsItOnAnother) {
    HeaderStrip strip(Kind::row, 6, 2);
    strip.show();
    TableHeaderCell *from = strip.cells[1];
    QTest::mousePress(from, Qt::LeftButton, {}, strip.middle(1));
    // Waits for the state to change instead of sleeping for a fixed time; the button stays down
    // meanwhile.
    ASSERT_TRUE(waitUntil([&] { return from->moving(); }));
    EXPECT_EQ(strip.dragSource, 1);
    // Fatal on failure, because the image is dereferenced further down.
    ASSERT_NE(from->dragImage(), nullptr);
    // The header being moved is fainter than its normal fill for the same selection state.
    EXPECT_LT(from->faceFill().alphaF(), headerFillFor(kColors, from->look().selected).alphaF());
    // Over row 4's header (three rows of 30 down), sideways movement does not matter.
    QTest::mouseMove(from, strip.middle(1) + QPoint(300, 90));
    // 14 + 90 = 104 px below the top of row 1 is three full rows and 14 px, which lands in row 4.
    EXPECT_EQ(strip.dragTarget, 4);
    EXPECT_TRUE(strip.cells[4]->look().dragTarget);
    EXPECT_EQ(from->dragImage()->x(), from->x()) << "the raised copy keeps to the vertical axis";
    QTest::mouseRelease(from, Qt::LeftButton, {}, strip.middle(1) + QPoint(300, 90));
    EXPECT_EQ(strip.log, (QStringList{"pick 1", "drop 1 on 4"}));
    EXPECT_EQ(strip.dragSource, -1);
    EXPECT_EQ(strip.dragTarget, -1);
    // The raised copy may outlive the release for a moment, so its removal is waited for.
    EXPECT_TRUE(waitUntil([&] { return from->dragImage() == nullptr; }));
}

TEST(TableHeaders, DroppingAHeaderOnItselfIsRefused) {
    HeaderStrip strip(Kind::column, 4, 2);
    strip.show();
    TableHeaderCell *from = strip.cells[2];
    QTest::mousePress(from, Qt::LeftButton, {}, strip.middle(2));
    ASSERT_TRUE(waitUntil([&] { return from->moving(); }));
    // 29 + 60 = 89 px from the left edge of column 2, and columns are 60 wide, so this is 29 px
    // into column 3.
    QTest::mouseMove(from, strip.middle(2) + QPoint(60, 0)); // over column 3
    EXPECT_EQ(strip.dragTarget, 3);
    QTest::mouseMove(from, strip.middle(2) + QPoint(5, 0)); // back over itself
    // Returning to the source clears the earlier target. If it stayed at 3, the release would drop
    // the column there.
    EXPECT_EQ(strip.dragTarget, -1);
    QTest::mouseRelease(from, Qt::LeftButton, {}, strip.middle(2) + QPoint(5, 0));
    EXPECT_EQ(strip.log, (QStringList{"pick 2", "end"}));
}

TEST(TableHeaders, LastHeadersDrawNoClosingLine) {
    HeaderStrip rows(Kind::row, 3, 2);
    HeaderStrip cols(Kind::column, 3, 2);
    rows.show();
    cols.show();
    struct Probe {
        TableHeaderCell *cell;
        QPoint onLine;
        QPoint inside;
        bool line;
    };
    // A row header is 40 by 30, so its closing line is at y 29; a column header is 60 wide, so its
    // line is at x 59. The inside points lie 3 px away on plain fill.
    const Probe probes[] = {
        {rows.cells[1], QPoint(20, 29), QPoint(20, 26), true},  // bottom line under row 1
        {rows.cells[2], QPoint(20, 29), QPoint(20, 26), false}, // none under the last row
        {cols.cells[1], QPoint(59, 5), QPoint(56, 5), true},    // right line of column 1
        {cols.cells[2], QPoint(59, 5), QPoint(56, 5), false},   // none right of the last column
    };
    for (const Probe &p : probes) {
        // Without the resize band, which draws its own idle line on the same edge.
        p.cell->resizeHandle()->hide();
        // Each cell is rendered by itself, so it does not matter that both strips' windows sit at
        // the same place on the screen.
        const QImage img = p.cell->grab().toImage();
        EXPECT_EQ(img.pixelColor(p.onLine) != img.pixelColor(p.inside), p.line)
            << p.cell->key().toStdString();
    }
}

TEST(TableHeaders, TrailingResizeBandOverhangsTheEdgeAndReportsItsIndex) {
    HeaderStrip strip(Kind::column, 3, 2);
    QStringList seen;
    for (TableHeaderCell *cell : strip.cells) {
        cell->actions.resizeStart = [&](int i) { seen << QStringLiteral("start %1").arg(i); };
        cell->actions.resizeUpdate = [&](int i, double d) { seen << QStringLiteral("update %1 %2").arg(i).arg(d); };
        cell->actions.resizeEnd = [&](int i) { seen << QStringLiteral("end %1").arg(i); };
        cell->actions.autoFit = [&](int i) { seen << QStringLiteral("fit %1").arg(i); };
    }
    strip.show();
    QWidget *band = strip.cells[0]->resizeHandle();
    ASSERT_TRUE(band->isVisible());
    const QRect cell0 = strip.cells[0]->geometry();
    // QRect::right() is the last pixel inside, hence the + 1. Cell 0 spans x 60 to 119, so the
    // band covers 116 to 123, half on each side of the edge. Its geometry is in the same
    // coordinates as the cell's.
    EXPECT_EQ(band->geometry(), QRect(cell0.right() + 1 - 4, cell0.top(), 8, cell0.height()));
    QTest::mousePress(band, Qt::LeftButton, {}, QPoint(4, 10));
    // From x 4 to 14 gives one update of 10. The band knows no index; the cell adds its own before
    // calling the action.
    QTest::mouseMove(band, QPoint(14, 10));
    QTest::mouseRelease(band, Qt::LeftButton, {}, QPoint(14, 10));
    QTest::mouseDClick(band, Qt::LeftButton, {}, QPoint(4, 10));
    // The double click leaves the button down; it comes up where it went down.
    QTest::mouseRelease(band, Qt::LeftButton, {}, QPoint(4, 10));
    // The double click adds just the fit, with no second start or end.
    EXPECT_EQ(seen, (QStringList{"start 0", "update 0 10", "end 0", "fit 0"}));
}

struct CornerHost {
    QWidget window;
    TableCornerHeader *corner;
    QStringList log;
    CornerHost() {
        window.resize(300, 200);
        corner = new TableCornerHeader(&window);
        corner->move(20, 20);
        corner->setLook(kColors, 30, 12, 14, false);
        corner->onSelectAll = [this](std::optional<QPointF> menu) { log << (menu ? "all menu" : "all"); };
        corner->onDragOut = [this] { log << "out"; };
        window.show();
        // EXPECT and not ASSERT, because gtest's fatal checks return from the function and cannot
        // be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
};

TEST(TableCorner, TapSelectsAllAndSecondaryPressOpensTheMenuOnce) {
    CornerHost host;
    // The host moves the corner but never sizes it, so this size comes from the widget and the
    // look it was given.
    EXPECT_EQ(host.corner->size(), QSize(30, 20));
    QTest::mouseClick(host.corner, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mousePress(host.corner, Qt::RightButton, {}, QPoint(10, 10));
    QTest::mouseRelease(host.corner, Qt::RightButton, {}, QPoint(10, 10));
    EXPECT_EQ(host.log, (QStringList{"all", "all menu"}));
}

TEST(TableCorner, DraggingSixOutOfTheCornerLeavesTheTable) {
    struct Case {
        QPoint move;
        const char *expected;
    };
    // The limit applies to each axis by itself: (5, 5) is about 7.1 px away in a straight line and
    // still counts as a tap, while 6 px along one axis leaves the table.
    const Case cases[] = {{QPoint(5, 5), "all"}, {QPoint(6, 0), "out"}, {QPoint(0, -6), "out"}};
    for (const Case &c : cases) {
        // A new host for each case, so the log and the press state start empty.
        CornerHost host;
        QTest::mousePress(host.corner, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(host.corner, QPoint(10, 10) + c.move);
        // A second move does not leave twice.
        QTest::mouseMove(host.corner, QPoint(10, 10) + c.move + QPoint(0, 0));
        // The release happens back within the limit. After a drag-out it must not turn into a tap
        // that selects everything.
        QTest::mouseRelease(host.corner, Qt::LeftButton, {}, QPoint(10, 10) + c.move / 2);
        EXPECT_EQ(host.log, QStringList{QString::fromLatin1(c.expected)}) << c.move.x() << "," << c.move.y();
        // Both flags have to be reset by the release, or the next press would begin as an old
        // drag.
        EXPECT_FALSE(host.corner->pressed());
        EXPECT_FALSE(host.corner->dragged());
    }
}

TEST(TableCorner, FillAnimatesToTheSelectedTint) {
    CornerHost host;
    const QColor idle = host.corner->shownFill();
    host.corner->setLook(kColors, 30, 12, 14, true);
    // targetFill() changes as soon as the look is set, while shownFill() is the colour currently
    // painted and catches up later.
    EXPECT_EQ(host.corner->targetFill(), headerFillFor(kColors, true));
    EXPECT_EQ(host.corner->shownFill().rgba(), idle.rgba()) << "the change is animated, not immediate";
    // Colours are compared as 8-bit RGBA values, so differences finer than one step do not keep
    // the wait going.
    ASSERT_TRUE(waitUntil([&] { return host.corner->shownFill().rgba() == headerFillFor(kColors, true).rgba(); }));
}

} // namespace
} // namespace zd
