// How a table cell looks: fill layers in their order, stored colours and sizes read strictly,
// merged ranges spanning, lines, and what a tap asks for.
#include "views/table/table_cell_render.h"

#include "core/editor/metadata_json.h"
#include "core/editor/table_node.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <nlohmann/json.hpp>

#include <map>

namespace zd {
namespace {

using folivane::AttributedText;

// Builds a table of empty cells, so whatever a look shows beyond the defaults comes from the
// metadata, the build or the selection passed in.
std::shared_ptr<TableNode> gridOf(int rows, int cols, QVariantMap meta = {}) {
    std::vector<TableNode::Row> cells;
    cells.assign(size_t(rows), TableNode::Row(size_t(cols)));
    return std::make_shared<TableNode>("t", cells, meta);
}

// Laid-out sizes the builds point at; they live as long as the test executable.
std::vector<double> &testSizes(size_t count, double size) {
    // CellGridBuild holds plain pointers to its sizes, so the vectors have to outlive every build.
    // A std::map never moves its elements when others are added, and references handed out earlier
    // stay good. Calls with the same count and size share a vector: a 3 by 3 build uses one entry
    // for {3, 100} and one for {3, 40}.
    static std::map<std::pair<size_t, double>, std::vector<double>> kept;
    auto &v = kept[{count, size}];
    // Refills a shared vector with the values it already holds, so builds that point at it see no
    // change.
    v.assign(count, size);
    return v;
}

// Sets the base that the expected numbers rest on: 14 point text, columns 100 wide and rows 40
// high. A test that needs other sizes points the build at vectors of its own.
CellGridBuild gridBuild(int rows, int cols) {
    CellGridBuild g;
    g.text = QColor(20, 30, 40);
    g.font.setPointSizeF(14);
    g.columnWidths = &testSizes(size_t(cols), 100);
    g.rowHeights = &testSizes(size_t(rows), 40);
    return g;
}

// The tolerance lies just above one step of an 8-bit channel, 1/255 or about 0.0039. Rounding by
// one step passes, while a difference of two steps, about 0.0078, fails.
bool sameColor(const QColor &a, const QColor &b) {
    return std::abs(a.redF() - b.redF()) < 0.004 && std::abs(a.greenF() - b.greenF()) < 0.004 && std::abs(a.blueF() - b.blueF()) < 0.004 &&
           std::abs(a.alphaF() - b.alphaF()) < 0.004;
}

// Takes the colour by value, so thinning it leaves the caller's colour opaque.
QColor inkAt(QColor c, double a) {
    c.setAlphaF(float(a));
    return c;
}

// Each case starts from the same table and changes only the selection or the build. The expected
// fill shows which layer wins, which one is laid over another and which is left out.
TEST(TableCellLook, FillLayersFollowRowRoleStoredColourAndTints) {
    // One coloured cell sits in an odd row and one in an even row, so a stored colour is seen both
    // replacing a stripe and standing where there is none.
    QVariantMap meta{{"cellColors", QVariantMap{{"2,1", "#ff0000"}, {"1,1", "#00FF00"}}}};
    auto node = gridOf(4, 3, meta);
    const CellGridBuild g = gridBuild(4, 3);
    const QColor T = g.text;
    const TablePaper day;
    struct Case {
        const char *name;
        int row, col;
        // Gets a fresh view and a copy of the build, and may change both for its own case.
        std::function<void(CellSelectionView &, CellGridBuild &)> setup;
        QColor expected;
    };
    // With the range and the extra selection both on 2,2, the tint stays at 0.08 and is not
    // doubled. Filling from row 1 to row 3 tints row 2 in between, but not the source. Of the
    // formula references, the one at 2,0 gives its colour although a later one runs from row 3
    // back to row 1. Hovering is dropped as soon as a range, a drag or extra cells are present,
    // and on the cell being edited.
    const std::vector<Case> cases = {
        {"header row", 0, 0, [](auto &, auto &) {}, inkAt(T, 0.06)},
        {"odd row stripe", 3, 0, [](auto &, auto &) {}, inkAt(T, 0.035)},
        {"even row plain", 2, 0, [](auto &, auto &) {}, QColor(0, 0, 0, 0)},
        {"stripes off", 3, 0, [](CellSelectionView &v, auto &) { v.zebraStripes = false; }, QColor(0, 0, 0, 0)},
        {"stored colour replaces stripe", 1, 1, [](auto &, auto &) {}, QColor(0, 255, 0)},
        {"stored colour lower case", 2, 1, [](auto &, auto &) {}, QColor(255, 0, 0)},
        {"hover over stored colour", 2, 1, [](CellSelectionView &v, auto &) { v.hoverRow = 2; },
         blendColorOver(QColor(255, 0, 0), inkAt(T, 0.055))},
        {"hover gone with range anchor", 2, 0, [](CellSelectionView &v, auto &) { v.hoverRow = 2; v.hasRangeAnchor = true; },
         QColor(0, 0, 0, 0)},
        {"hover gone with drag", 2, 0, [](CellSelectionView &v, auto &) { v.hoverRow = 2; v.dragSelecting = true; }, QColor(0, 0, 0, 0)},
        {"hover gone with extra cells", 2, 0, [](CellSelectionView &v, auto &) { v.hoverRow = 2; v.extraSelected.insert({3, 2}); },
         QColor(0, 0, 0, 0)},
        {"hover not on edited cell", 2, 0,
         [](CellSelectionView &v, auto &) { v.hoverRow = 2; v.isEditing = true; v.editingRow = 2; v.editingCol = 0; }, QColor(0, 0, 0, 0)},
        {"range and extra tint once", 2, 2,
         [](CellSelectionView &v, CellGridBuild &gb) { gb.rangeRect = QRect(QPoint(1, 1), QPoint(2, 2)); v.hasRangeAnchor = true; v.extraSelected.insert({2, 2}); v.activeRow = 3; },
         inkAt(T, 0.08)},
        {"autofill target tinted", 2, 0,
         [](CellSelectionView &v, auto &) { v.autoFilling = true; v.autoFillSource = {{1, 0}}; v.autoFillTarget = {{3, 0}}; v.activeRow = 3; v.activeCol = 2; },
         inkAt(QColor(0x21, 0x96, 0xF3), 0.15)},
        {"autofill source not tinted", 1, 0,
         [](CellSelectionView &v, auto &) { v.zebraStripes = false; v.autoFilling = true; v.autoFillSource = {{1, 0}}; v.autoFillTarget = {{3, 0}}; v.activeRow = 3; v.activeCol = 2; },
         QColor(0, 0, 0, 0)},
        {"first formula reference wins", 2, 0,
         [](CellSelectionView &v, auto &) { v.formulaRefs = {{1, 0, 1, 1, 0}, {2, 0, 2, 0, 3}, {3, 0, 1, 0, 1}}; v.activeRow = 3; },
         inkAt(QColor(0xFB, 0xBC, 0x04), 0.2)},
        {"active needs shown headers", 2, 0, [](CellSelectionView &v, auto &) { v.activeRow = 2; v.activeCol = 0; }, QColor(0, 0, 0, 0)},
        {"active with headers", 2, 0, [](CellSelectionView &v, CellGridBuild &gb) { v.activeRow = 2; v.activeCol = 0; gb.showsHeaders = true; }, inkAt(T, 0.06)},
    };
    for (const Case &c : cases) {
        CellSelectionView view;
        // Puts the active cell at 3,2, which none of the cases looks at, so its highlight cannot
        // mix into the expected fill. Cases about the active cell move it themselves.
        view.activeRow = 3;
        view.activeCol = 2;
        CellGridBuild gb = g;
        c.setup(view, gb);
        const CellLook look = buildCellLook(*node, c.row, c.col, gb, view, day);
        EXPECT_TRUE(sameColor(look.fill, c.expected)) << c.name << ": " << look.fill.name(QColor::HexArgb).toStdString() << " vs "
                                                      << c.expected.name(QColor::HexArgb).toStdString();
    }
}

// Unreadable values count as absent, so the cell falls back to its default look instead of showing
// a guessed colour or size.
TEST(TableCellLook, StoredColoursAndSizesAreReadStrictly) {
    struct Case {
        QVariant value;
        std::optional<QColor> colour;
    };
    // Only "#" with exactly six hex digits is taken, in either case. "ff00000" has the right
    // length but no "#", and "#-f0000" and "# f0000" hold a sign or a blank that a lenient number
    // parser would let through. Short forms, forms with eight digits and values that are not
    // strings give nothing.
    const std::vector<Case> colours = {
        {"#ff0000", QColor(255, 0, 0)},  {"#FF0000", QColor(255, 0, 0)}, {"#f00", std::nullopt},     {"#ff0000ff", std::nullopt},
        {"#gg0000", std::nullopt},       {"ff00000", std::nullopt},      {16711680, std::nullopt},   {"#-f0000", std::nullopt},
        {"# f0000", std::nullopt},       {QVariant(), std::nullopt},
    };
    for (const Case &c : colours) {
        const QVariantMap meta{{"cellColors", QVariantMap{{"1,2", c.value}}}, {"cellFontColors", QVariantMap{{"1,2", c.value}}}};
        EXPECT_EQ(tableCellColor(meta, 1, 2), c.colour) << c.value.toString().toStdString();
        EXPECT_EQ(tableCellFontColor(meta, 1, 2), c.colour) << c.value.toString().toStdString();
        // Keys put the row first, so a colour stored under "1,2" must not turn up at row 2, column
        // 1.
        EXPECT_EQ(tableCellColor(meta, 2, 1), std::nullopt);
    }
    EXPECT_EQ(tableCellColor(QVariantMap{{"cellColors", QVariantList{"#ff0000"}}}, 0, 0), std::nullopt);

    // The stored size is a factor on the base font: 1.2 gives 14 x 1.2 = 16.8. A whole number is
    // accepted as well, but the string "1.5" and the boolean are not read as factors, and those
    // cells stay at 14.
    auto node = gridOf(3, 3, QVariantMap{{"cellFontSizes", QVariantMap{{"1,0", 1.2}, {"1,1", 1}, {"1,2", "1.5"}, {"2,0", true}}}});
    const CellGridBuild g = gridBuild(3, 3);
    const CellSelectionView view;
    EXPECT_NEAR(buildCellLook(*node, 1, 0, g, view, {}).font.pointSizeF(), 16.8, 1e-9);
    EXPECT_NEAR(buildCellLook(*node, 1, 1, g, view, {}).font.pointSizeF(), 14, 1e-9);
    EXPECT_NEAR(buildCellLook(*node, 1, 2, g, view, {}).font.pointSizeF(), 14, 1e-9);
    EXPECT_NEAR(buildCellLook(*node, 2, 0, g, view, {}).font.pointSizeF(), 14, 1e-9);
}

// A stored note's settings reach the table as the JSON they were stored as (kept as such so
// they save back unchanged); they are read exactly as the maps and lists the table writes.
TEST(TableCellLook, StoredJsonSettingsAreReadLikeTheTablesOwn) {
    // Mixes good entries with a short colour, a number in place of a colour, a size held as a
    // string and a null, so that the strict reading is tried on JSON values too.
    const Json attrs = Json::parse(R"({"cellColors":{"1,2":"#00ff00","0,0":"#abc","2,2":7},
        "cellFontColors":{"1,2":"#0000FF"},
        "cellFontSizes":{"1,2":1.5,"1,1":2,"0,0":"2","2,2":null},
        "cellAligns":{"1,2":"center"},
        "columnAligns":["right","left"]})");
    QVariantMap meta;
    for (auto it = attrs.begin(); it != attrs.end(); ++it)
        meta.insert(QString::fromStdString(it.key()), jsonToVariant(*it));
    // Stops the test if the conversion yields plain maps, because the cases below would then pass
    // without ever reading JSON.
    ASSERT_NE(variantJson(meta.value("cellColors")), nullptr) << "the fixture holds JSON as a stored note does";
    struct Case {
        int row, col;
        std::optional<QColor> fill, ink;
        double size;
        QString align, columnAlign;
    };
    // Sizes follow from the 14 point base: 1.5 gives 21 and 2 gives 28, while the string and the
    // null leave 14. The list of column alignments has two entries, so column 2 has none and is
    // expected as an empty string.
    const std::vector<Case> cases = {
        {1, 2, QColor(0, 255, 0), QColor(0, 0, 255), 21, "center", ""},
        {0, 0, std::nullopt, std::nullopt, 14, "", "right"},
        {1, 1, std::nullopt, std::nullopt, 28, "", "left"},
        {2, 2, std::nullopt, std::nullopt, 14, "", ""},
    };
    auto node = gridOf(3, 3, meta);
    const CellGridBuild g = gridBuild(3, 3);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << "," << c.col);
        EXPECT_EQ(tableCellColor(meta, c.row, c.col), c.fill);
        EXPECT_EQ(tableCellFontColor(meta, c.row, c.col), c.ink);
        EXPECT_NEAR(buildCellLook(*node, c.row, c.col, g, CellSelectionView{}, {}).font.pointSizeF(), c.size, 1e-9);
        // A missing entry comes back as an invalid QVariant, whose string is empty; that is how ""
        // in the cases stands for nothing stored.
        EXPECT_EQ(tableMetaEntry(meta, "cellAligns", tableCellKey(c.row, c.col)).toString(), c.align);
        EXPECT_EQ(tableMetaListEntry(meta, "columnAligns", c.col).toString(), c.columnAlign);
    }
    // A map stored as a list, or a list as a map, gives nothing.
    const QVariantMap wrongShapes{{"cellColors", jsonToVariant(Json::parse(R"(["#ff0000"])"))},
                                  {"columnAligns", jsonToVariant(Json::parse(R"({"0":"right"})"))}};
    EXPECT_EQ(tableCellColor(wrongShapes, 0, 0), std::nullopt);
    EXPECT_FALSE(tableMetaListEntry(wrongShapes, "columnAligns", 0).isValid());
}

// Covers the looks that depend on a cell's place in the table, and then the same stored colours on
// night and on day paper.
TEST(TableCellLook, HeaderRowIsBoldWithThickerLineAndNightPaperAdaptsColours) {
    auto node = gridOf(3, 2, QVariantMap{{"cellColors", QVariantMap{{"1,0", "#ffeeaa"}}}, {"cellFontColors", QVariantMap{{"1,0", "#202020"}}}});
    const CellGridBuild g = gridBuild(3, 2);
    const CellSelectionView view;
    const CellLook head = buildCellLook(*node, 0, 0, g, view, {});
    EXPECT_EQ(head.font.weight(), QFont::Weight(600));
    EXPECT_DOUBLE_EQ(head.bottomLineWidth, 1.5);
    // Right and bottom lines only separate neighbours: the first cell has both, while the last
    // column has no right line and the last row no bottom line.
    EXPECT_TRUE(head.rightLine);
    EXPECT_TRUE(head.bottomLine);
    const CellLook body = buildCellLook(*node, 1, 1, g, view, {});
    EXPECT_NE(body.font.weight(), QFont::Weight(600));
    EXPECT_DOUBLE_EQ(body.bottomLineWidth, 1.0);
    EXPECT_FALSE(body.rightLine) << "last column";
    EXPECT_FALSE(buildCellLook(*node, 2, 0, g, view, {}).bottomLine) << "last row";

    // The first member switches to night, the second is the paper colour that stored colours are
    // adapted to. An empty TablePaper stands for day.
    const TablePaper night{true, QColor(0x12, 0x12, 0x14)};
    const CellLook n = buildCellLook(*node, 1, 0, g, view, night);
    // Compares with the adapting functions themselves, so this fixes that they are applied with
    // this paper, not which shade they produce.
    EXPECT_EQ(n.fill, nightCellFill(QColor(0xff, 0xee, 0xaa), night.paper));
    EXPECT_EQ(n.textColor, nightTextColor(QColor(0x20, 0x20, 0x20), night.paper));
    // Needed beside the comparison above, which would also hold if the adapting function handed
    // its input back.
    EXPECT_NE(n.fill, QColor(0xff, 0xee, 0xaa));
    const CellLook d = buildCellLook(*node, 1, 0, g, view, {});
    EXPECT_EQ(d.fill, QColor(0xff, 0xee, 0xaa));
    EXPECT_EQ(d.textColor, QColor(0x20, 0x20, 0x20));
}

// The anchor, the top left cell of a range, carries the look of the whole range, and the other
// cells are only marked as covered. The test follows the size, the highlight and the choice
// between overlapping ranges.
TEST(TableCellLook, MergedRangeSpansFromItsAnchorAndKeepsItsHighlight) {
    // Both ranges include cell 1,1, the last corner of the first and the anchor of the second. The
    // order in the list decides between them.
    QVariantMap meta{{"mergedCells", QVariantList{QVariantMap{{"startRow", 0}, {"startCol", 0}, {"endRow", 1}, {"endCol", 1}},
                                                  QVariantMap{{"startRow", 1}, {"startCol", 1}, {"endRow", 2}, {"endCol", 2}}}}};
    auto node = gridOf(3, 3, meta);
    CellGridBuild g = gridBuild(3, 3);
    // Uneven sizes make a wrong sum visible. The range at 0,0 spans 100 + 60 = 160 across and 40 +
    // 50 = 90 down, while its anchor cell alone stays 100 by 40. The build only points at these
    // vectors, so they must live as long as it is used.
    const std::vector<double> widths = {100, 60, 80};
    const std::vector<double> heights = {40, 50, 30};
    g.columnWidths = &widths;
    g.rowHeights = &heights;
    CellSelectionView view;
    // The active cell 1,0 lies inside the first range but is not its anchor, and the highlight
    // still has to appear on the anchor.
    view.activeRow = 1;
    view.activeCol = 0;
    const CellLook anchor = buildCellLook(*node, 0, 0, g, view, {});
    EXPECT_TRUE(anchor.anchor);
    EXPECT_EQ(anchor.surfaceSize, QSizeF(160, 90));
    EXPECT_EQ(anchor.cellSize, QSizeF(100, 40));
    EXPECT_TRUE(anchor.activeHighlight) << "anchor keeps the highlight while the table is not selected";
    // The anchor stands in the header row, so the active tint lies over the header fill and does
    // not replace it.
    EXPECT_TRUE(sameColor(anchor.fill, blendColorOver(g.headerFill(), g.activeTint())));
    // Overlapping entries resolve to the earliest.
    const CellLook covered = buildCellLook(*node, 1, 1, g, view, {});
    EXPECT_TRUE(covered.covered);
    EXPECT_EQ(covered.region->startRow, 0);
    // Cell 2,2 belongs to the second range and is covered, even though that range's own anchor has
    // gone to the first one.
    EXPECT_FALSE(buildCellLook(*node, 2, 2, g, view, {}).anchor);
    EXPECT_TRUE(buildCellLook(*node, 2, 2, g, view, {}).covered);
    // Unmerged active cell: highlight only with shown headers.
    view.activeRow = 2;
    view.activeCol = 0;
    EXPECT_FALSE(buildCellLook(*node, 2, 0, g, view, {}).activeHighlight);
    g.showsHeaders = true;
    EXPECT_TRUE(buildCellLook(*node, 2, 0, g, view, {}).activeHighlight);

    // Hostile "mergedCells" shapes never throw and leave cells unmerged.
    for (const QVariant &bad : {QVariant("0,0"), QVariant(QVariantList{1, "x", QVariantList{}}), QVariant(QVariantMap{{"startRow", 0}})}) {
        auto hostile = gridOf(2, 2, QVariantMap{{"mergedCells", bad}});
        const CellLook l = buildCellLook(*hostile, 1, 1, g, view, {});
        EXPECT_FALSE(l.covered) << bad.toString().toStdString();
    }
}

// Paints single cells into an image of exactly one cell's size and reads the pixels back, first
// for a filled active cell and then for a covered one.
TEST(TableCellLook, PaintsFillLinesAndOutlineAndNothingForCoveredCells) {
    auto node = gridOf(2, 2, QVariantMap{{"cellColors", QVariantMap{{"1,0", "#ff0000"}}}});
    CellGridBuild g = gridBuild(2, 2);
    // Shown headers are what give an unmerged active cell its highlight, and the outline checked
    // below depends on it.
    g.showsHeaders = true;
    CellSelectionView view;
    view.activeRow = 1;
    view.activeCol = 0;
    QImage img(100, 40, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read.
        QPainter p(&img);
        const CellLook look = buildCellLook(*node, 1, 0, g, view, {});
        bool contentCalled = false;
        // The content box is the cell less 12 on the left and right and 10 above and below: 100 -
        // 24 = 76 wide and 40 - 20 = 20 high. The flag is needed because a callback that never ran
        // would check nothing.
        paintCellSurface(p, QPointF(0, 0), look, [&](QPainter &, const QRectF &box) {
            contentCalled = true;
            EXPECT_EQ(box, QRectF(12, 10, 76, 20));
        });
        EXPECT_TRUE(contentCalled);
    }
    // Bounds are used because the active tint lies over the red. At 0.06 of the ink, red comes to
    // 255 x 0.94 + 20 x 0.06 = 240.9, just above the limit.
    EXPECT_GT(qRed(img.pixel(50, 20)), 240);
    EXPECT_LT(qGreen(img.pixel(50, 20)), 30);
    // The outline darkens the border pixels against the red fill.
    EXPECT_LT(qRed(img.pixel(0, 20)), qRed(img.pixel(50, 20)));

    // Merges the two cells of column 0, so 1,0 is covered. It is still the active cell of the
    // view, and even so neither highlight nor outline may be painted there.
    auto merged = gridOf(2, 2, QVariantMap{{"mergedCells", QVariantList{QVariantMap{{"startRow", 0}, {"startCol", 0}, {"endRow", 1}, {"endCol", 0}}}}});
    QImage blank(100, 40, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::white);
    {
        QPainter p(&blank);
        // The callback fails the test when called, as a covered cell has no content of its own to
        // draw.
        paintCellSurface(p, QPointF(0, 0), buildCellLook(*merged, 1, 0, g, view, {}), [](QPainter &, const QRectF &) { ADD_FAILURE(); });
    }
    // Samples 12 by 6 points, including the left, right and top edges, where a stray line or
    // outline would show.
    for (int x = 0; x < 100; x += 9)
        for (int y = 0; y < 40; y += 7)
            ASSERT_EQ(blank.pixel(x, y), QColor(Qt::white).rgb());
}

// Several conditions can hold for one tap, so the cases also fix which of them comes first.
TEST(TableCellTap, ActionFollowsEditAndSelectionState) {
    struct Case {
        const char *name;
        CellTapInput in;
        CellTapAction expected;
    };
    // Builds the input for a tap on row 2, column 1 and lets the case change only what it is
    // about.
    auto in = [](auto f) {
        CellTapInput i;
        i.row = 2;
        i.col = 1;
        f(i);
        return i;
    };
    // A formula edit is asked before the control key, so a tap with control held still inserts a
    // reference. In an ordinary edit control toggles the cell and does not commit. A tap on the
    // edited cell itself is left to the editor even when its text is a formula. A second tap
    // begins an edit only while the selection is in the table; otherwise it activates the cell
    // again.
    const std::vector<Case> cases = {
        {"first tap selects", in([](CellTapInput &) {}), CellTapAction::activate},
        {"second tap edits", in([](CellTapInput &i) { i.activeRow = 2; i.activeCol = 1; i.selectionInTable = true; }), CellTapAction::beginEdit},
        {"active but table not selected", in([](CellTapInput &i) { i.activeRow = 2; i.activeCol = 1; }), CellTapAction::activate},
        {"control toggles", in([](CellTapInput &i) { i.controlHeld = true; i.isEditing = true; i.editingRow = 0; i.editingCol = 0; }),
         CellTapAction::toggleExtraSelected},
        {"formula takes reference", in([](CellTapInput &i) { i.isEditing = true; i.editTextIsFormula = true; i.caretAcceptsReference = true; i.controlHeld = true; }),
         CellTapAction::insertReference},
        {"formula without reference place stays", in([](CellTapInput &i) { i.isEditing = true; i.editTextIsFormula = true; }),
         CellTapAction::ignoreFormulaEdit},
        {"own edit", in([](CellTapInput &i) { i.isEditing = true; i.editingRow = 2; i.editingCol = 1; i.editTextIsFormula = true; }),
         CellTapAction::ignoreOwnEdit},
        {"other edit commits", in([](CellTapInput &i) { i.isEditing = true; i.editingRow = 0; i.editingCol = 1; }),
         CellTapAction::commitAndActivate},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cellTapAction(c.in), c.expected) << c.name;
}

} // namespace
} // namespace zd
