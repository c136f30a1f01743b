// The table's frame width and placement, the whole-table width drag, and the grid arithmetic:
// the row under a height, merged regions widening a row range, and which rows a long table builds.
#include "views/table/table_frame.h"
#include "views/table/table_grid.h"

#include <QVariantList>

#include <gtest/gtest.h>

#include <numeric>

using namespace zd;

namespace {

struct FrameCase {
    const char *name;
    double maxWidth;
    double sumOfColumns;
    bool explicitWidths;
    TableWidthMode mode;
    TableFrameAlign align;
    std::optional<double> frameWidth;
    double expectFrame;      // as shown
    double expectContent;
    double expectSpacer;
};

TEST(TableFrame, WidthAndPlacementFollowTheStoredWidthsModeAndAlignment) {
    const TableWidthMode fitWindow = TableWidthMode::fitWindow;
    const TableWidthMode fitContent = TableWidthMode::fitContent;
    const FrameCase cases[] = {
        // Three columns without stored widths fill the page.
        {"fills", 800, 420, false, fitWindow, TableFrameAlign::left, std::nullopt, 800, 760, 0},
        // Stored widths shrink the frame to its natural width: 24 + 300 + 16.
        {"stored left", 800, 300, true, fitWindow, TableFrameAlign::left, std::nullopt, 340, 300, 0},
        {"stored centre", 800, 300, true, fitWindow, TableFrameAlign::center, std::nullopt, 340, 300, 218},
        // Right: the frame gives up its right padding and ends at the page's edge.
        {"stored right", 800, 300, true, fitWindow, TableFrameAlign::right, std::nullopt, 332, 300, 468},
        // Fit content hugs the natural width instead of filling the page.
        {"fit content", 800, 420, false, fitContent, TableFrameAlign::left, std::nullopt, 460, 420, 0},
        // A user's frame width is kept at least 360 wide, or the page when narrower.
        {"frame raised", 1000, 420, false, fitWindow, TableFrameAlign::left, 200.0, 360, 420, 0},
        {"frame narrow page", 300, 420, false, fitWindow, TableFrameAlign::left, 200.0, 300, 420, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TableFrameInputs in;
        in.maxWidth = c.maxWidth;
        in.rowHeaderWidth = 24;
        in.columnWidthsSum = c.sumOfColumns;
        in.colCount = 3;
        in.explicitWidths = c.explicitWidths;
        in.widthMode = c.mode;
        in.frameAlign = c.align;
        in.frameWidth = c.frameWidth;
        const auto m = computeTableFrame(in);
        EXPECT_DOUBLE_EQ(m.shownFrameWidth, c.expectFrame);
        EXPECT_DOUBLE_EQ(m.contentWidth, c.expectContent);
        EXPECT_DOUBLE_EQ(m.leadingSpacer, c.expectSpacer);
        EXPECT_DOUBLE_EQ(m.availableWidth, c.maxWidth);
    }
}

TEST(TableFrame, AnUnboundedLayoutFallsBackThroughTheWidthSources) {
    struct Case {
        double maxWidth, hint, measured, screen, expect;
        bool measure;
    } cases[] = {
        {std::numeric_limits<double>::infinity(), 640, 0, 1920, 640, false},
        {std::numeric_limits<double>::infinity(), 0, 700, 1920, 700, false},
        {std::numeric_limits<double>::infinity(), 0, 0, 1920, 1920, true},
        {std::nan(""), -5, 0, 1000, 1000, true},
        // A bounded layout wins; without any other source the viewport still wants measuring.
        {500, 0, 0, 1920, 500, true},
    };
    for (const auto &c : cases) {
        TableFrameInputs in;
        in.maxWidth = c.maxWidth;
        in.layoutWidthHint = c.hint;
        in.measuredViewportWidth = c.measured;
        in.screenWidth = c.screen;
        in.colCount = 2;
        in.columnWidthsSum = 280;
        const auto m = computeTableFrame(in);
        EXPECT_DOUBLE_EQ(m.availableWidth, c.expect);
        EXPECT_EQ(m.needsViewportMeasure, c.measure);
    }
}

TEST(TableFrame, TypographyPaddingIsALineHeightFraction) {
    TableFrameInputs in;
    in.maxWidth = 800;
    in.colCount = 1;
    in.columnWidthsSum = 140;
    in.typographyLineHeight = 30;
    EXPECT_DOUBLE_EQ(computeTableFrame(in).padding, 9);
    in.typographyLineHeight.reset();
    EXPECT_DOUBLE_EQ(computeTableFrame(in).padding, 8);
}

TEST(TableResize, ColumnsScaleWithTheDragWithinTheirLimits) {
    struct Case {
        const char *name;
        double dx;
        std::vector<double> expect;
        double expectContent;
    } cases[] = {
        {"wider", 100, {125, 375}, 500},
        // Far to the left: 60 per column at least, each column raised to 60.
        {"narrowest", -1000, {60, 90}, 120},
        // Far to the right in a page of 2,000: content stops at 2000 - chrome.
        {"page edge", 10000, {100 * (2000 - 40) / 400.0, 300 * (2000 - 40) / 400.0}, 1960},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto r = resizeTable({100, 300}, 2, 400, c.dx, 2000, 24, 8);
        ASSERT_EQ(r.columnWidths.size(), c.expect.size());
        for (size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_DOUBLE_EQ(r.columnWidths[i], c.expect[i]);
        EXPECT_DOUBLE_EQ(r.contentWidth, c.expectContent);
        EXPECT_DOUBLE_EQ(r.frameWidth, c.expectContent + 40);
    }
    // No column beyond 2,000; a column missing from the start list gets 140.
    const auto wide = resizeTable({1500}, 2, 1500, 3000, 0, 24, 8);
    EXPECT_DOUBLE_EQ(wide.columnWidths[0], 2000);
    EXPECT_DOUBLE_EQ(wide.columnWidths[1], 140);
}

TEST(TableGridRows, BisectFindsTheRowUnderAHeight) {
    const std::vector<double> offsets{0, 44, 88, 150, 194};
    const std::pair<double, int> cases[] = {{-10, 0}, {0, 0}, {43.9, 0}, {44, 1}, {149, 2}, {150, 3}, {193, 3},
                                            {194, 3}, {1e9, 3}, {std::nan(""), 0}};
    for (const auto &[y, row] : cases)
        EXPECT_EQ(bisectRow(offsets, y), row) << y;
    EXPECT_EQ(bisectRow({0}, 5), 0);
}

QVariantMap mergedRows(std::initializer_list<std::pair<int, int>> ranges) {
    QVariantList list;
    for (const auto &[start, end] : ranges)
        list.append(QVariantMap{{"startRow", start}, {"startCol", 0}, {"endRow", end}, {"endCol", 1}});
    return {{"mergedCells", list}};
}

TEST(TableGridRows, MergedRegionsWidenTheRangeInListOrder) {
    struct Case {
        const char *name;
        QVariantMap meta;
        int first, last, rows;
        std::pair<int, int> expect;
    } cases[] = {
        {"none", {}, 10, 20, 100, {10, 20}},
        {"region past the end", mergedRows({{40, 50}}), 30, 45, 100, {30, 50}},
        {"region before the start", mergedRows({{5, 12}}), 10, 20, 100, {5, 20}},
        {"apart", mergedRows({{60, 70}}), 10, 20, 100, {10, 20}},
        // The second region touches only the range as widened by the first.
        {"chained", mergedRows({{18, 25}, {24, 30}}), 10, 20, 100, {10, 30}},
        // Looked at once each, in order: an earlier region does not see a later widening.
        {"order", mergedRows({{24, 30}, {18, 25}}), 10, 20, 100, {10, 25}},
        {"clamped", mergedRows({{90, 140}}), 80, 95, 100, {80, 99}},
        {"not a list", QVariantMap{{"mergedCells", "40-50"}}, 30, 45, 100, {30, 45}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(expandRowsForMerges(c.meta, c.first, c.last, c.rows), c.expect) << c.name;
}

std::vector<double> evenOffsets(int rows, double h) {
    std::vector<double> o(size_t(rows) + 1);
    for (int i = 0; i <= rows; ++i)
        o[size_t(i)] = i * h;
    return o;
}

TEST(TableGridRows, ThePlanBuildsTheRangesAndKeepsTheTablesHeight) {
    const auto offsets = evenOffsets(300, 44);
    struct Case {
        const char *name;
        std::pair<int, int> range;
        std::optional<std::pair<int, int>> active;
        std::vector<std::pair<int, int>> expect;
    } cases[] = {
        {"visible only", {0, 25}, std::nullopt, {{0, 25}}},
        {"active far below", {0, 25}, std::pair{200, 200}, {{0, 25}, {200, 200}}},
        {"active far above", {100, 130}, std::pair{3, 4}, {{3, 4}, {100, 130}}},
        {"active touching", {0, 25}, std::pair{26, 28}, {{0, 28}}},
        {"active just before", {10, 25}, std::pair{8, 9}, {{8, 25}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto plan = planGridRows(offsets, 300, c.range, c.active);
        ASSERT_EQ(plan.ranges.size(), c.expect.size());
        double height = plan.spacerAfter;
        for (size_t i = 0; i < c.expect.size(); ++i) {
            EXPECT_EQ(plan.ranges[i].first, c.expect[i].first);
            EXPECT_EQ(plan.ranges[i].last, c.expect[i].second);
            height += plan.ranges[i].spacerBefore + (plan.ranges[i].last - plan.ranges[i].first + 1) * 44.0;
        }
        EXPECT_DOUBLE_EQ(height, offsets.back());
    }
}

TEST(TableGridRows, SelectionBoundsSpanTheAnchorAndTheActiveCell) {
    using B = std::array<int, 4>;
    EXPECT_EQ(selectionBoundsOf(std::nullopt, std::nullopt, 3, 2), (B{3, 3, 2, 2}));
    EXPECT_EQ(selectionBoundsOf(5, 0, 3, 2), (B{3, 5, 0, 2}));
    EXPECT_EQ(selectionBoundsOf(1, std::nullopt, 3, 2), (B{1, 3, 2, 2}));
}

TEST(TableEnums, PrintAsTypeAndValueName) {
    EXPECT_EQ(tableEnumText(TableWidthMode::custom), QStringLiteral("QXTableWidthMode.custom"));
    EXPECT_EQ(tableEnumText(TableFrameAlign::center), QStringLiteral("QXTableFrameAlign.center"));
    EXPECT_EQ(tableEnumText(ColumnAlign::right), QStringLiteral("QXColumnAlign.right"));
    EXPECT_EQ(tableEnumText(TableEdge::addRow), QStringLiteral("TableEdge.addRow"));
}

} // namespace
