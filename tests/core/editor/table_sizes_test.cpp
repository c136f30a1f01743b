// Table sizes: headers from the body font, stored widths and heights read leniently, rows
// measured from their texts and images, the edited row growing with its text, and the memo of
// measured heights dropped when the system's fonts change.
#include "core/editor/metadata_json.h"
#include "core/editor/table_cell_editing.h"
#include "core/editor/table_node.h"
#include "core/editor/table_sizes.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QGuiApplication>

using namespace zd;
using folivane::AttributedText;

namespace {

// Builds a table with the id "t" from plain strings. The image rows run parallel to the text rows,
// so a table with a picture in its second row needs an empty image row first.
std::shared_ptr<TableNode> sizedTable(std::vector<std::vector<QString>> cells, QVariantMap meta = {},
                                        std::vector<TableNode::ImageRow> images = {}) {
    std::vector<TableNode::Row> rows;
    for (const auto &r : cells) {
        TableNode::Row row;
        for (const auto &c : r)
            row.push_back(AttributedText(c));
        rows.push_back(row);
    }
    return std::make_shared<TableNode>("t", rows, meta, images);
}

// A size in pixels keeps the expected heights independent of the screen's resolution. The line
// height stays at the style's own default, and tests that need it read it from there.
CellTextStyle bodyStyle() {
    CellTextStyle s;
    s.font = QFont(QStringLiteral("DejaVu Sans"));
    s.font.setPixelSize(14);
    return s;
}

TEST(TableSizes, HeadersFollowTheBodyFont) {
    EXPECT_DOUBLE_EQ(TableSizes::kHeaderFontSize(16), 14);
    EXPECT_DOUBLE_EQ(TableSizes::kColHeaderH(16), 22);
    EXPECT_DOUBLE_EQ(TableSizes::kRowHeaderW(16, 9), 24) << "14 x 0.62 + 12 = 20.68, raised to 24";
    // The width follows the digits of the row count: 120 has three, giving 3 x 8.68 + 12 = 38.04,
    // which is above the minimum of 24.
    EXPECT_NEAR(TableSizes::kRowHeaderW(16, 120), 3 * 14 * 0.62 + 12, 1e-9);
    // Small body fonts meet a floor of 10 for the header font, and large ones a ceiling of 64 for
    // the header height.
    EXPECT_DOUBLE_EQ(TableSizes::kHeaderFontSize(8), 10);
    EXPECT_DOUBLE_EQ(TableSizes::kColHeaderH(100), 64);
}

TEST(TableSizes, StoredWidthsAndHeightsReadLeniently) {
    const QVariantMap meta = {{"columnWidths", jsonToVariant(Json::parse(R"([20, 0, -5, "wide", 3000, 250])"))},
                              {"rowHeights", jsonToVariant(Json::parse(R"([1000, 10, null, 60])"))}};
    auto t = sizedTable({{"a", "b", "c", "d", "e", "f", "g"}}, meta);
    TableSizes sizes;
    // In order: 20 is raised to 60; 0, -5 and the text fall back to 140; 3000 is cut to 2000; 250
    // is kept; and the seventh column, which has no stored entry, takes 140.
    const std::vector<double> widths = {60, 140, 140, 140, 2000, 250, 140};
    for (int c = 0; c < 7; ++c)
        EXPECT_DOUBLE_EQ(sizes.getColumnWidth(*t, c), widths[size_t(c)]) << c;
    // Here 1000 is cut to 500, 10 is raised to 28, and both null and the missing fifth entry give
    // 36. The lookup goes by the stored list, so it also answers for rows the one-row table does
    // not have.
    const std::vector<double> heights = {500, 28, 36, 60, 36};
    for (int r = 0; r < 5; ++r)
        EXPECT_DOUBLE_EQ(sizes.getRowHeight(*t, r), heights[size_t(r)]) << r;
    sizes.columnWidthOverrides = std::vector<double>{333};
    EXPECT_DOUBLE_EQ(sizes.getColumnWidth(*t, 0), 333);
    EXPECT_DOUBLE_EQ(sizes.getColumnWidth(*t, 1), 140) << "past the overrides the stored widths count";
}

TEST(TableSizes, StoredHeightsOrMeasuredRows) {
    const auto style = bodyStyle();
    // A single stored height is enough to put the whole table on stored heights: the other two
    // rows get the default 36 instead of being measured.
    auto stored = sizedTable({{"h"}, {"a"}, {"b"}}, {{"rowHeights", QVariantList{50}}});
    TableSizes sizes;
    const auto &s = sizes.solveRowHeights(stored, style, 1, {140}, 3);
    EXPECT_EQ(s.heights, (std::vector<double>{50, 36, 36}));
    // There is one offset more than there are rows: each is the top of a row, and the last, 50 +
    // 36 + 36 = 122, is the full height.
    EXPECT_EQ(s.offsets, (std::vector<double>{0, 50, 86, 122}));

    auto measured = sizedTable({{"h"}, {"a"}, {QStringLiteral("many words ").repeated(30)}});
    TableSizes m;
    const auto &h = m.solveRowHeights(measured, style, 1, {140}, 3);
    EXPECT_GE(h.heights[0], 44);
    EXPECT_EQ(h.heights[0], h.heights[1]) << "a one-line row takes the minimum";
    EXPECT_GT(h.heights[2], 4 * 14) << "a long text wraps into many lines";
}

TEST(TableSizes, LineFeedsInACellStartNewLines) {
    const auto style = bodyStyle();
    TableSizes sizes;
    struct Case {
        QString text;
        int lines;
    };
    // A trailing line feed opens an empty last line that counts, so "end\n" has two lines. At a
    // width of 300 these texts do not wrap, which leaves the line feeds as the sole cause of extra
    // height.
    const std::vector<Case> cases = {{"one", 1}, {"one\ntwo", 2}, {"a\nb\nc\nd", 4}, {"end\n", 2}};
    const double line = 14 * style.lineHeight;
    for (const Case &c : cases) {
        auto t = sizedTable({{"h"}, {c.text}});
        const double h = sizes.measureCellHeight(*t, 0, std::nullopt, 1, style, 300, 0);
        EXPECT_NEAR(h, std::ceil(c.lines * line) + 20, 0.5) << c.text.toStdString();
    }
}

TEST(TableSizes, ImagesCountEightyUntilTheirAspectIsKnown) {
    auto t = sizedTable({{"h"}, {""}}, {}, {{}, {QStringLiteral("img")}});
    // The sizes object is given a pointer to this map, so the map has to live as long as the sizes
    // are solved with it.
    QHash<QString, double> aspects;
    TableSizes sizes;
    sizes.imageAspects = &aspects;
    const auto style = bodyStyle();
    EXPECT_DOUBLE_EQ(sizes.solveRowHeights(t, style, 1, {224}, 2).heights[1], 100) << "80 for the image + 20";
    aspects.insert("img", 2.0);
    // Solved heights are reused while nothing seems to have changed, and a new entry in the map
    // does not show by itself; raising the revision makes the next solve look at the aspects
    // again.
    sizes.imageAspectRevision++;
    EXPECT_DOUBLE_EQ(sizes.solveRowHeights(t, style, 1, {224}, 2).heights[1], 120) << "(224 - 24) / 2 + 20";
    // Ten wide at an aspect of 2 would leave 5 at the most, so this is the least height an image
    // gets.
    EXPECT_DOUBLE_EQ(sizes.cellImageHeight("img", 10), 24);
}

TEST(TableSizes, TheEditedRowGrowsWithItsTextAndComesBack) {
    auto t = sizedTable({{"h"}, {"a"}}, {{"rowHeights", QVariantList{40, 40}}});
    CellEditingController controller;
    TableSizes sizes;
    sizes.cellEditingController = &controller;
    const auto style = bodyStyle();
    const double before = sizes.solveRowHeights(t, style, 1, {140}, 2).heights[1];
    EXPECT_DOUBLE_EQ(before, 40);
    // The flag, the row and the column together name the open cell. Its text is then taken from
    // the controller and not from the table node, which stays as it was throughout this test.
    sizes.inlineEditing = true;
    sizes.editingRow = 1;
    sizes.editingCol = 0;
    controller.loadPlain("a");
    EXPECT_DOUBLE_EQ(sizes.solveRowHeights(t, style, 1, {140}, 2).heights[1], 44) << "the open editor needs 44 at least";
    double last = 44;
    for (int lines = 2; lines <= 5; ++lines) {
        // Each "word " has five characters, so lines x 6 words make lines x 30 characters and the
        // caret sits at the very end. Every round adds 30 characters, enough for at least one more
        // wrapped line at width 140.
        controller.setValue(CellEditValue::caretAt(QStringLiteral("word ").repeated(lines * 6), lines * 30));
        const double h = sizes.solveRowHeights(t, style, 1, {140}, 2).heights[1];
        EXPECT_GT(h, last) << lines;
        last = h;
    }
    // With the cell closed the stored 40 counts again, below the 44 an open editor asks for.
    sizes.inlineEditing = false;
    sizes.editingRow.reset();
    sizes.editingCol.reset();
    EXPECT_DOUBLE_EQ(sizes.solveRowHeights(t, style, 1, {140}, 2).heights[1], before);
}

TEST(TableSizes, UnchangedTablesReuseTheirHeightsAndFontChangesEmptyTheMemo) {
    auto t = sizedTable({{"h", "x"}, {"some text", "more text"}});
    TableSizes sizes;
    const auto style = bodyStyle();
    // The memo is shared by all instances, so what earlier tests measured has to go before layouts
    // are counted.
    TableSizes::clearCellTextHeightMemo();
    (void)sizes.solveRowHeights(t, style, 2, {140, 140}, 2);
    const int made = TableSizes::textLayoutsMade();
    EXPECT_GT(TableSizes::cellTextHeightMemoSize(), 0);
    // A second instance has no solved heights of its own to fall back on, so an unchanged count
    // shows that the shared memo served it.
    TableSizes other;
    (void)other.solveRowHeights(t, style, 2, {140, 140}, 2);
    EXPECT_EQ(TableSizes::textLayoutsMade(), made) << "measured texts are remembered";
    emit qGuiApp->fontDatabaseChanged();
    EXPECT_EQ(TableSizes::cellTextHeightMemoSize(), 0);
    (void)sizes.solveRowHeights(t, style, 2, {140, 140}, 2);
    // The memo is empty at this point, so no new layout means the heights came from what this
    // instance had already solved.
    EXPECT_EQ(TableSizes::textLayoutsMade(), made) << "the solved heights of an unchanged table are reused";
    (void)sizes.solveRowHeights(t, style, 2, {150, 140}, 2);
    EXPECT_GT(TableSizes::textLayoutsMade(), made) << "another width measures again";
}

} // namespace

namespace zd {
namespace {

TEST(TableSizes, TheAsciiAdvanceBoundIsNeverBelowTheShapedAdvanceAndTakesNoOtherText) {
    for (const int weight : {400, 700})
        for (const double size : {9.0, 14.0, 31.0}) {
            QFont font = QGuiApplication::font();
            font.setPointSizeF(size);
            font.setWeight(QFont::Weight(weight));
            const QFontMetricsF fm(font);
            // The samples press on shaping: kerning pairs in "AVAWAY To", the ffi and ffl
            // ligatures in "office affliction", and leading and trailing spaces. A bound below the
            // shaped width would pass a text off as narrower than it is.
            for (const QString &text : {QStringLiteral("0"), QStringLiteral("1234567"), QStringLiteral("AVAWAY To"),
                                        QStringLiteral("office affliction"), QStringLiteral("=SUM(A2:G2)"), QStringLiteral("  ~|^_ ")}) {
                const auto bound = plainAsciiAdvanceBound(text, font);
                ASSERT_TRUE(bound.has_value()) << text.toStdString();
                EXPECT_GE(*bound, fm.horizontalAdvance(text)) << text.toStdString() << " at " << size;
            }
        }
    const QFont font = QGuiApplication::font();
    // No value means that the text must be laid out to know its width. That holds for empty text,
    // letters outside ASCII, tabs and line feeds.
    for (const QString &text : {QString(), QStringLiteral("caf\u00e9"), QStringLiteral("a\tb"), QStringLiteral("two\nlines"),
                                QStringLiteral("\u65e5\u672c")})
        EXPECT_FALSE(plainAsciiAdvanceBound(text, font).has_value()) << text.toStdString();
    QFont spaced = font;
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    EXPECT_FALSE(plainAsciiAdvanceBound(QStringLiteral("abc"), spaced).has_value()) << "letter spacing is the layout's";
}

} // namespace
} // namespace zd
