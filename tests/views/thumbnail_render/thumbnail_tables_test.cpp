/*
 * Checks the two table layouts of the renderer. Without a locked typeset a table is a compact
 * preview cut to a few rows and columns; with one it uses column widths, row heights, cell colours
 * and a row-number gutter. Helpers build the cell JSON and the inputs, and the locked tests
 * measure from the rectangle of the first cell, relative to the block's rectangle where a margin
 * is wanted.
 */
#include "thumbnail_test_support.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::thumbtest;

namespace {

// Each text names its place: "c12" is row 1, column 2. The digits are not separated, so with more
// than ten rows and more than ten columns two cells could share a text.
Json grid(int rows, int columns, const std::string &prefix = "c") {
    Json cells = Json::array();
    for (int r = 0; r < rows; ++r) {
        Json row = Json::array();
        for (int c = 0; c < columns; ++c)
            row.push_back(Json{{"text", prefix + std::to_string(r) + std::to_string(c)}});
        cells.push_back(std::move(row));
    }
    return cells;
}

Json tableBlock(Json cells, Json attrs = Json::object()) {
    return Json{{"type", "table"}, {"content", {{"cells", std::move(cells)}}}, {"attrs", std::move(attrs)}};
}

// The page is 2000 px tall so that its height does not limit the small tables measured here.
ThumbnailRenderInputs lockedTable(Json cells, Json attrs = Json::object()) {
    ThumbnailRenderInputs in = inputsWith({{"t", tableBlock(std::move(cells), std::move(attrs))}});
    in.lockedTypeset = lockedTypeset(11);
    in.height = 2000;
    return in;
}

// If the cell has no rectangle, value() returns a null one, and a check on its width or height
// then fails with 0.
QRectF firstCell(const ThumbnailDocumentRenderer &renderer) {
    return renderer.blockRects().value(QStringLiteral("block:t#cell00"));
}

} // namespace

TEST(ThumbnailTables, CompactTableShowsThreeRowsOfFourCells) {
    ThumbnailDocumentRenderer renderer(inputsWith({{"t", tableBlock(grid(5, 6))}}));
    const std::vector<const ThumbText *> texts = textsOfBlock(renderer, QStringLiteral("t"));
    // Five rows of six cells are cut to three rows of four, listed row by row.
    EXPECT_EQ(plainTexts(texts), (QStringList{"c00", "c01", "c02", "c03", "c10", "c11", "c12", "c13", "c20", "c21", "c22", "c23"}));
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0]->baseStyle().fontWeight.value_or(0), 600);
    // With four cells per row, index 4 is the first cell of the second row. Only the first row is
    // expected in the heavier weight.
    EXPECT_EQ(texts[4]->baseStyle().fontWeight.value_or(0), 400);
}

TEST(ThumbnailTables, CompactTablePadsShortRows) {
    // Rows are padded to the longest one, here three cells. A number in place of a text shows as
    // blank but keeps its slot, while an entry that is not a list is dropped and does not become
    // an empty row.
    Json cells = Json::array({Json::array({Json{{"text", "a"}}}),
                              Json::array({Json{{"text", "b"}}, Json{{"text", 5}}, Json{{"text", "d"}}}), "not a row"});
    ThumbnailDocumentRenderer renderer(inputsWith({{"t", tableBlock(cells)}}));
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("t"))), (QStringList{"a", "", "", "b", "", "d"}));
}

TEST(ThumbnailTables, TablesWithoutCellsShowThePlaceholder) {
    for (const bool locked : {false, true}) {
        // The three inputs are an empty list, a list without a single usable row, and a value that
        // is no list at all. Both layouts must treat them alike.
        for (const Json &cells : {Json::array(), Json::array({"x", 3}), Json("cells")}) {
            SCOPED_TRACE(cells.dump() + (locked ? " locked" : ""));
            ThumbnailRenderInputs in = inputsWith({{"t", tableBlock(cells)}});
            if (locked)
                in.lockedTypeset = lockedTypeset(11);
            ThumbnailDocumentRenderer renderer(std::move(in));
            EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("t"))), QStringList{QStringLiteral("▦")});
        }
    }
}

TEST(ThumbnailTables, LockedColumnWidthsAndRowHeights) {
    // Stored widths 30, 5000 and a text over four columns: 60, 2000, 140, 140.
    ThumbnailDocumentRenderer widths(lockedTable(grid(2, 4), Json{{"columnWidths", Json::array({30, 5000, "x"})}}));
    EXPECT_NEAR(firstCell(widths).width(), 60, 1e-9);
    ThumbnailDocumentRenderer wide(lockedTable(grid(2, 4), Json{{"columnWidths", Json::array({5000})}}));
    EXPECT_NEAR(firstCell(wide).width(), 2000, 1e-9);

    // Without stored widths a 300 px page with three columns gives each 140 px.
    ThumbnailDocumentRenderer three(lockedTable(grid(2, 3)));
    EXPECT_NEAR(firstCell(three).width(), 140, 1e-9);

    ThumbnailDocumentRenderer stored(lockedTable(grid(3, 2), Json{{"rowHeights", Json::array({10})}}));
    // A stored height of 10 is raised to the minimum of 28.
    EXPECT_NEAR(firstCell(stored).height(), 28, 1e-9);

    Json empty = Json::array({Json::array({Json::object(), Json::object()})});
    ThumbnailDocumentRenderer emptyRow(lockedTable(empty));
    // Empty cells without a stored height still give a row of 44 px.
    EXPECT_NEAR(firstCell(emptyRow).height(), 44, 1e-9);

    Json image = Json::array({Json::array({Json{{"type", "asset"}, {"resource_id", "r"}}})});
    ThumbnailDocumentRenderer imageRow(lockedTable(image));
    // An asset cell reserves 100 px although this test supplies no picture for its resource.
    EXPECT_NEAR(firstCell(imageRow).height(), 100, 1e-9);
}

TEST(ThumbnailTables, LockedGutterAndScrollSpace) {
    ThumbnailDocumentRenderer many(lockedTable(grid(120, 1)));
    const QRectF block = many.blockRects().value(QStringLiteral("block:t"));
    const double unit = many.ruleUnit();
    // Gutter 3 × 10 × 0.62 + 12 = 30.6, after the inner padding; the grid's own line is 1 px.
    EXPECT_NEAR(firstCell(many).left() - block.left(), unit * 0.3 + 30.6 + 1, 1e-6);

    ThumbnailDocumentRenderer fits(lockedTable(grid(1, 1)));
    ThumbnailDocumentRenderer scrolls(lockedTable(grid(1, 3)));
    const double fitsHeight = fits.blockRects().value(QStringLiteral("block:t")).height();
    const double scrollsHeight = scrolls.blockRects().value(QStringLiteral("block:t")).height();
    // Both tables have one row, so only the width matters: three columns of 140 px make 420 px,
    // more than the page, and the table that must scroll gets 16 px more.
    EXPECT_NEAR(scrollsHeight - fitsHeight, 16, 1e-6);
}

TEST(ThumbnailTables, LockedCellColoursAndRuledMargin) {
    // Colours are keyed by "row,column". The second value has five hex digits, which is not a
    // valid colour, so that cell must stay unpainted.
    Json attrs = Json{{"cellColors", {{"0,0", "#00FF00"}, {"0,1", "#00FF0"}}}, {"columnWidths", Json::array({100, 100})}};
    ThumbnailRenderInputs in = lockedTable(Json::array({Json::array({Json::object(), Json::object()})}), attrs);
    ThumbnailDocumentRenderer renderer(in);
    const QImage image = renderer.renderToImage(1);
    const QRectF cell = firstCell(renderer);
    EXPECT_GT(pixelsNear(image, cell.adjusted(3, 3, -3, -3), QColor(0, 255, 0), 5), 500);
    // Moving by the column width of 100 px lands on the second cell; the inset of 3 px keeps grid
    // lines out of the count.
    EXPECT_EQ(pixelsNear(image, cell.translated(100, 0).adjusted(3, 3, -3, -3), QColor(0, 255, 0), 5), 0);

    in.lined = true;
    ThumbnailDocumentRenderer lined(std::move(in));
    const double unit = renderer.ruleUnit();
    const double marginPlain = firstCell(renderer).top() - renderer.blockRects().value(QStringLiteral("block:t")).top();
    const double marginLined = firstCell(lined).top() - lined.blockRects().value(QStringLiteral("block:t")).top();
    // On a lined page the grid starts half a rule unit higher within its block than on a plain
    // one. Both renderers use the same inputs apart from that flag.
    EXPECT_NEAR(marginPlain - marginLined, unit * 0.5, 1e-6);
}
