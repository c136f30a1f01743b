#include "core/links/selection_toolbar_placement.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct PlacementCase {
    const char *name;
    std::optional<double> editorLeft, editorRight;
    QRectF selection;
    QSizeF screen;
    double gap, shift, height, width;
    double left, top;
    bool overlaps;
};

class PlacementTable : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTable, PlacesTheToolbar) {
    const auto &c = GetParam();
    const auto p = computeSelectionToolbarPlacement(c.editorLeft, c.editorRight, c.selection, c.screen, c.gap, c.shift,
                                                    c.height, c.width);
    EXPECT_DOUBLE_EQ(p.left, c.left) << p.toString().toStdString();
    EXPECT_DOUBLE_EQ(p.top, c.top) << p.toString().toStdString();
    EXPECT_EQ(p.overlapsSelection, c.overlaps) << p.toString().toStdString();
}

const QSizeF kWindow(1200, 800);

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTable,
    ::testing::Values(
        // The rich editor's values for a text selection at x = 300: 90 to its left, 10 above it.
        PlacementCase{"above", std::nullopt, std::nullopt, QRectF(300, 400, 200, 20), kWindow, 10, 90, 48, 520, 210,
                      342, false},
        // Too close to the top for the toolbar above: below it.
        PlacementCase{"belowNearTop", std::nullopt, std::nullopt, QRectF(300, 40, 200, 20), kWindow, 10, 90, 48, 520,
                      210, 70, false},
        // Without editor bounds, 10 from the left edge of the window.
        PlacementCase{"leftWindowEdge", std::nullopt, std::nullopt, QRectF(20, 400, 50, 20), kWindow, 10, 90, 48, 520,
                      10, 342, false},
        // ... and 10 from the right edge.
        PlacementCase{"rightWindowEdge", std::nullopt, std::nullopt, QRectF(1150, 400, 40, 20), kWindow, 10, 90, 48,
                      520, 670, 342, false},
        // Editor bounds narrow the room on both sides.
        PlacementCase{"editorLeft", 250.0, 900.0, QRectF(260, 400, 40, 20), kWindow, 10, 90, 48, 520, 250, 342, false},
        PlacementCase{"editorRight", 250.0, 900.0, QRectF(800, 400, 40, 20), kWindow, 10, 90, 48, 520, 380, 342, false},
        // An editor left edge at or under 10 does not loosen the window margin.
        PlacementCase{"editorLeftUnderMargin", 4.0, std::nullopt, QRectF(0, 400, 40, 20), kWindow, 10, 90, 48, 520, 10,
                      342, false},
        // A toolbar wider than the room goes to the minimum left.
        PlacementCase{"tooWide", 100.0, 400.0, QRectF(300, 400, 40, 20), kWindow, 10, 90, 48, 520, 100, 342, false},
        // Block selections have no lead-in.
        PlacementCase{"blockNoShift", std::nullopt, std::nullopt, QRectF(300, 400, 200, 80), kWindow, 10, 0, 48, 520,
                      300, 342, false},
        // A selection that fills the window: pinned to the bottom margin, then beside it on the right.
        PlacementCase{"besideRight", std::nullopt, std::nullopt, QRectF(100, 0, 300, 800), kWindow, 10, 90, 48, 520,
                      410, 742, false},
        // No room on the right: beside it on the left.
        PlacementCase{"besideLeft", std::nullopt, std::nullopt, QRectF(600, 0, 500, 800), kWindow, 10, 90, 48, 520, 70,
                      742, false},
        // No room on either side: it stays over the selection.
        PlacementCase{"overlapStays", std::nullopt, std::nullopt, QRectF(100, 0, 1000, 800), kWindow, 10, 90, 48, 520,
                      10, 742, true},
        // Scrolled above the window: pinned to the top margin.
        PlacementCase{"scrolledAbove", std::nullopt, std::nullopt, QRectF(300, -300, 200, 20), kWindow, 10, 90, 48,
                      520, 210, 10, false},
        // Below the window: pinned to the bottom margin.
        PlacementCase{"scrolledBelow", std::nullopt, std::nullopt, QRectF(300, 900, 200, 20), kWindow, 10, 90, 48, 520,
                      210, 742, false},
        // A window shorter than the toolbar: the bottom limit is at least 10.
        PlacementCase{"tinyWindow", std::nullopt, std::nullopt, QRectF(30, 5, 20, 10), QSizeF(300, 40), 14, 90, 48,
                      280, 10, 10, true},
        // Edges that touch do not overlap.
        PlacementCase{"touchingEdges", std::nullopt, std::nullopt, QRectF(300, 58, 200, 20), kWindow, 0, 90, 48, 520,
                      210, 10, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SelectionToolbarPlacement, StringForm) {
    EXPECT_EQ(SelectionToolbarPlacement({210, 342, false}).toString(),
              QStringLiteral("SelectionToolbarPlacement(left: 210, top: 342, overlapsSelection: false)"));
}

TEST(SelectionToolbarMetrics, FollowWindowKindAndPanels) {
    struct Row {
        double window;
        const char *kind;
        bool expanded;
        const char *panel;
        double width, gap, shift, height;
    };
    const Row rows[] = {
        {1200, "text", false, "", 520, 10, 90, 48},      {500, "text", false, "", 480, 14, 90, 48},
        {600, "text", true, "", 520, 10, 90, 96},        {1200, "block", true, "", 520, 10, 0, 48},
        {1200, "mixed", true, "", 520, 10, 90, 144},     {1200, "text", true, "highlight", 520, 10, 90, 192},
        {1200, "text", false, "textColor", 520, 10, 90, 144}, {1200, "text", true, "align", 520, 10, 90, 144},
    };
    for (const Row &r : rows) {
        const auto m = selectionToolbarMetrics(r.window, QString::fromLatin1(r.kind), r.expanded, QString::fromLatin1(r.panel));
        SCOPED_TRACE(std::string(r.kind) + " " + r.panel + " " + std::to_string(r.window));
        EXPECT_DOUBLE_EQ(m.widthLimit, r.width);
        EXPECT_DOUBLE_EQ(m.gap, r.gap);
        EXPECT_DOUBLE_EQ(m.leftShift, r.shift);
        EXPECT_DOUBLE_EQ(m.estimatedHeight, r.height);
    }
}

} // namespace
} // namespace zd
