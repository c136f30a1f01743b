/*
 * Checks how blocks are measured, spread over pages and, for tables, cut into chunks. The early
 * tests use round numbers, a 20-pixel line and 400 usable pixels, so that expected breaks can be
 * worked out by hand; block ids then show which page a block landed on. Table tests call the
 * splitter directly before going through the paginator, which names the chunks after their table.
 * The PDF test carries the pages on through the renderer and the writer and reads the text back
 * with command line tools. The last test compares running times instead of layouts.
 */
#include "export/print/print_pagination.h"
#include "print_test_support.h"
#include "export/print/print_document_renderer.h"
#include "export/print/print_page_output.h"
#include "export/print/print_settings.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "l10n/localization_scope.h"

#include "folivane/model/attribution.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace zd;
using folivane::AttributedText;
using folivane::AttributionSpan;
using folivane::DocumentNodePtr;
using folivane::ListItemNode;
using folivane::ListItemType;
using folivane::ParagraphNode;

namespace {

// Body text 10 pixels on lines of 2: a line is 20 pixels. A page of 632 × 432 pixels has an
// inner width of 600 (50 characters a line) and a usable height of 400.
constexpr double kW = 632, kH = 432, kInner = 600, kUsable = 400, kLh = 20;

// Size 10 times height factor 2 gives the 20-pixel line on which the expected heights below rest.
PrintPagination pgPagination() {
    folivane::TextStyle style;
    style.fontSize = 10;
    style.height = 2;
    return PrintPagination(style, false);
}

// The text length alone sets the line count: at 50 characters a line, 51 characters make two lines
// and 50 * n make exactly n.
DocumentNodePtr pgPara(const QString &id, int chars, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(QString(chars, QLatin1Char('x'))), meta);
}
DocumentNodePtr pgTextPara(const QString &id, const QString &text) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text));
}
DocumentNodePtr pgItem(const QString &id, int chars) {
    return std::make_shared<ListItemNode>(id, ListItemType::unordered, AttributedText(QString(chars, QLatin1Char('y'))));
}
AttributedText cellText(const char *s) { return AttributedText(QString::fromUtf8(s)); }

// A table of a header row and `body` rows of two cells; the rows in `imageRows` hold a cell image.
std::shared_ptr<TableNode> pgTable(const QString &id, int body, const std::vector<int> &imageRows = {}) {
    // Row 0 is the header, so body row r has index r and the text "r" plus that number. Tests use
    // these texts to tell which rows a chunk received.
    std::vector<TableNode::Row> rows{{cellText("Head A"), cellText("Head B")}};
    for (int r = 1; r <= body; ++r)
        rows.push_back({AttributedText(QStringLiteral("r%1").arg(r)), cellText("v")});
    // Keys are row and column, with the header counted as row 0; the image goes into the second
    // column.
    QHash<QPair<int, int>, QString> images;
    for (int r : imageRows)
        images.insert({r, 1}, QStringLiteral("img%1").arg(r));
    return std::make_shared<TableNode>(id, std::move(rows), QVariantMap{}, images);
}

QStringList pgIds(const PrintPage &page) {
    QStringList out;
    for (const auto &node : page)
        out << node->id();
    return out;
}
std::vector<QStringList> pgIdsOf(const std::vector<PrintPage> &pages) {
    std::vector<QStringList> out;
    for (const auto &page : pages)
        out.push_back(pgIds(page));
    return out;
}

double pgParaGap() {
    return PrintDocumentRenderer::rhythmGaps({pgPara("a", 1), pgPara("b", 1)}, false, 10, 2)[1];
}

} // namespace

// --- estimates ---

TEST(PrintPaginationEstimate, HeightsByKind) {
    QVariantMap ink{{QStringLiteral("qxBlockType"), QStringLiteral("ink_canvas")},
                    {QStringLiteral("qxInkCanvasAttrs"), QVariantMap{{QStringLiteral("width"), 1000}, {QStringLiteral("height"), 500}}}};
    QVariantMap inkDefault{{QStringLiteral("qxBlockType"), QStringLiteral("ink_canvas")}};
    QVariantMap canvas{{QStringLiteral("qxBlockType"), QStringLiteral("canvas")}};
    QVariantMap deckNone{{QStringLiteral("qxBlockType"), QStringLiteral("deck")}};
    auto heading = [](int level) { return QVariantMap{{QStringLiteral("blockType"), QStringLiteral("header%1").arg(level)}}; };
    // Expected heights are lines times 20 plus a fixed extra: 4 for list items and tasks, 8 for
    // paragraphs and headings. So 101 characters in a list item are 3 lines, 3 * 20 + 4 = 64. An
    // empty paragraph is a bare line without the extra. Headings scale the line by 2, 1.7, 1.4
    // and, at level 4, 1. Drawings take their aspect ratio times the inner width plus 16. A table
    // row is 1.5 lines, so four rows give 4 * 30 + 16 = 136, and a row with an image adds 100.
    const struct {
        const char *what;
        DocumentNodePtr node;
        double height;
    } cases[] = {
        {"list item, 1 line", pgItem("l", 50), 24},
        {"list item, 3 lines", pgItem("l", 101), 64},
        {"list item, clamped to 50 lines", pgItem("l", 5000), 50 * 20 + 4},
        {"task", std::make_shared<folivane::TaskNode>(QStringLiteral("k"), cellText("do it"), false), 24},
        {"paragraph, 2 lines", pgPara("p", 51), 48},
        {"paragraph, clamped to 100 lines", pgPara("p", 50 * 150), 100 * 20 + 8},
        {"empty paragraph", pgPara("p", 0), 20},
        {"heading 1", pgPara("h", 10, heading(1)), 48},
        {"heading 2", pgPara("h", 10, heading(2)), 20 * 1.7 + 8},
        {"heading 3", pgPara("h", 60, heading(3)), 2 * 20 * 1.4 + 8},
        {"heading 4", pgPara("h", 10, heading(4)), 28},
        {"ink canvas 2:1", pgPara("i", 0, ink), 600 * 0.5 + 16},
        {"ink canvas without attributes", pgPara("i", 0, inkDefault), 600 * 0.75 + 16},
        {"canvas", pgPara("c", 0, canvas), 600 * 1000.0 / 1600 + 16},
        {"deck without data", pgPara("d", 0, deckNone), 20},
        {"image", std::make_shared<folivane::ImageNode>(QStringLiteral("m"), QStringLiteral("att://x")), 200},
        {"table", pgTable("t", 3), 4 * 20 * 1.5 + 16},
        {"table with an image row", pgTable("t", 3, {2}), 4 * 20 * 1.5 + 16 + 100},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(PrintPagination::estimateNodeHeight(*c.node, kInner, kLh), c.height) << c.what;
}

TEST(PrintPaginationEstimate, StyleDefaults) {
    // No style at all gives 21. A style with a size but no height factor uses 1.5, so size 20
    // gives 30; with both set they are multiplied.
    EXPECT_DOUBLE_EQ(PrintPagination(std::nullopt, false).lineHeight(), 21);
    folivane::TextStyle sized;
    sized.fontSize = 20;
    EXPECT_DOUBLE_EQ(PrintPagination(sized, false).lineHeight(), 30);
    EXPECT_DOUBLE_EQ(pgPagination().lineHeight(), 20);
}

// --- filling pages ---

TEST(PrintPaginationFill, EmptyDocumentIsOneEmptyPage) {
    // Even without blocks there has to be a page, so that the page count does not drop to zero.
    const auto pages = pgPagination().paginateDocumentNodes({}, kW, kH, 0);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_TRUE(pages[0].empty());
    EXPECT_EQ(PrintPagination::shownPageCount(pages.size()), 1);
}

TEST(PrintPaginationFill, ListItemsFillEachPageToItsUsableHeight) {
    // Items of one line are 24 pixels with no gap between them: 16 fit in 400, the 17th not.
    std::vector<DocumentNodePtr> nodes;
    // 16 * 24 = 384 still fits in 400 and a seventeenth item would reach 408. That splits 40 items
    // into 16, 16 and 8, and makes i16 the first on page two.
    for (int i = 0; i < 40; ++i)
        nodes.push_back(pgItem(QStringLiteral("i%1").arg(i), 50));
    const auto pages = pgPagination().paginateDocumentNodes(nodes, kW, kH, 0);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0].size(), 16u);
    EXPECT_EQ(pages[1].size(), 16u);
    EXPECT_EQ(pages[2].size(), 8u);
    EXPECT_EQ(pages[1].front()->id(), QStringLiteral("i16"));
}

TEST(PrintPaginationFill, BlockTallerThanAPageFormsAPageOfItsOwn) {
    // The middle block is 100 lines, 100 * 20 + 8 = 2008 pixels against 400 usable. It is not cut,
    // but the page has to break both before and after it.
    const auto pages = pgPagination().paginateDocumentNodes({pgPara("a", 50), pgPara("big", 50 * 100), pgPara("b", 50)}, kW, kH, 0);
    const std::vector<QStringList> expected{{"a"}, {"big"}, {"b"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
}

TEST(PrintPaginationFill, HeaderKeepsThePageOrGivesItUp) {
    const PrintPagination p = pgPagination();
    // Below a 380-pixel header a 28-pixel paragraph does not fit: page one holds the header only.
    auto pages = p.paginateDocumentNodes({pgPara("a", 50), pgPara("b", 50)}, kW, kH, 380);
    // The header leaves 400 - 380 = 20 pixels. The empty first list stands for page one, which
    // keeps its place in the result although no block is on it.
    std::vector<QStringList> expected{{}, {"a", "b"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
    // A first block taller than a page stays below the header.
    pages = p.paginateDocumentNodes({pgPara("big", 50 * 100), pgPara("b", 50)}, kW, kH, 380);
    // Moving this block to page two would not make it fit either, so it stays on page one and no
    // empty page comes before it.
    expected = {{"big"}, {"b"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
    // Without a header the first block never leaves page one.
    pages = p.paginateDocumentNodes({pgPara("a", 50)}, kW, kH, 0);
    expected = {{"a"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
}

TEST(PrintPaginationFill, MovedBlockKeepsItsGap) {
    // Page one: a (15 lines, 308). b (10 lines, 208 + its gap) does not fit and moves to page
    // two with its gap. c, an ink canvas, is sized to fit after b only if b's gap were dropped.
    auto inkOf = [](double height) {
        // Turns the height estimate around: a canvas is 600 * ratio + 16 pixels tall, so a wanted
        // height of 100 needs a ratio of 84 / 600 = 0.14. The large width and height carry that
        // ratio into the attributes.
        const double ratio = (height - 16) / kInner;
        return QVariantMap{{QStringLiteral("qxBlockType"), QStringLiteral("ink_canvas")},
                           {QStringLiteral("qxInkCanvasAttrs"),
                            QVariantMap{{QStringLiteral("width"), 600000.0}, {QStringLiteral("height"), ratio * 600000.0}}}};
    };
    // This c of 100 pixels is provisional. It is there so that the gaps can be measured, and it is
    // replaced once they are known.
    std::vector<DocumentNodePtr> nodes{pgPara("a", 50 * 15), pgPara("b", 50 * 10), pgPara("c", 0, inkOf(100))};
    const auto gaps = PrintDocumentRenderer::rhythmGaps(nodes, false, 10, 2);
    // With a zero gap the two layouts compared below would be the same and the test would prove
    // nothing.
    ASSERT_GT(gaps[1], 0);
    // Half of b's gap decides the outcome. Counted, page two would need 208 + gaps[1] + gaps[2] +
    // cHeight = 400 + gaps[1] / 2 and c has to move on; dropped, the sum would be 400 - gaps[1] /
    // 2 and c would stay.
    const double cHeight = kUsable - 208 - gaps[2] - gaps[1] / 2;
    nodes[2] = pgPara("c", 0, inkOf(cHeight));
    auto pages = pgPagination().paginateDocumentNodes(nodes, kW, kH, 0);
    std::vector<QStringList> expected{{"a"}, {"b"}, {"c"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
    // A little smaller and it joins b.
    nodes[2] = pgPara("c", 0, inkOf(cHeight - gaps[1]));
    // With a whole gap taken off c, the sum including b's gap is 400 - gaps[1] / 2, so the two
    // share the page.
    pages = pgPagination().paginateDocumentNodes(nodes, kW, kH, 0);
    expected = {{"a"}, {"b", "c"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
}

// --- tables ---

TEST(PrintPaginationTables, TableThatFitsStaysWhole) {
    const auto t1 = pgTable("t1", 5);
    // Six rows are estimated at 6 * 30 + 16 = 196 pixels, which fits in the 300 left after the 100
    // already used.
    const auto parts = PrintPagination::splitTableForPagination(t1, kInner, kUsable, 100, kLh);
    ASSERT_EQ(parts.size(), 1u);
    // Pointers are compared: an uncut table comes back as the same node, with its id free of a
    // chunk suffix.
    EXPECT_EQ(parts[0], t1);
}

TEST(PrintPaginationTables, LongTableIsCutIntoChunksRepeatingItsHeader) {
    // Rows are 1.5 × 20 + 10 = 40, a chunk's head 56. After 28 used pixels the first chunk has
    // 372: 7 rows; each further chunk 400: 8 rows. 30 body rows: 7 + 8 + 8 + 7.
    const auto parts = PrintPagination::splitTableForPagination(pgTable("t1", 30), kInner, kUsable, 28, kLh);
    // First chunk: (372 - 56) / 40 = 7.9, so 7 rows. Later ones: (400 - 56) / 40 = 8.6, so 8 rows.
    // After 7 + 8 + 8 = 23 rows, 7 remain for the last.
    ASSERT_EQ(parts.size(), 4u);
    const int bodies[] = {7, 8, 8, 7};
    // Number of the body row a chunk should begin with: 1, 8, 16, 24, and 31 after the end. A lost
    // or doubled row at a cut would shift it.
    int next = 1;
    for (size_t j = 0; j < parts.size(); ++j) {
        EXPECT_EQ(parts[j]->id(), QStringLiteral("t1_chunk%1").arg(j));
        ASSERT_EQ(parts[j]->rowCount(), bodies[j] + 1) << j;
        EXPECT_EQ(parts[j]->cellAt(0, 0).text(), QStringLiteral("Head A"));
        EXPECT_EQ(parts[j]->cellAt(1, 0).text(), QStringLiteral("r%1").arg(next));
        next += bodies[j];
    }
    EXPECT_EQ(next, 31);
}

TEST(PrintPaginationTables, ImageRowsAreTallerAndEveryChunkHoldsARow) {
    EXPECT_TRUE(PrintPagination::rowHasCellImage(*pgTable("t", 3, {2}), 2));
    EXPECT_FALSE(PrintPagination::rowHasCellImage(*pgTable("t", 3, {2}), 1));
    // Rows of 140 with images: the head (56) and one row already pass 150, yet each chunk takes one.
    const auto parts = PrintPagination::splitTableForPagination(pgTable("t", 3, {1, 2, 3}), kInner, 150, 100, kLh);
    // An image row is 40 + 100 = 140, so head and row need 196 where 150 are usable. Taking a row
    // regardless is what moves the split forward; a chunk without rows would leave the rest as
    // long as before.
    ASSERT_EQ(parts.size(), 3u);
    for (const auto &part : parts) {
        EXPECT_EQ(part->rowCount(), 2);
        // The images come from rows 1, 2 and 3 of the source table, yet in its chunk each one
        // belongs to row 1, right after the repeated header. The image keys therefore have to be
        // renumbered along with the rows.
        EXPECT_EQ(part->cellImage(1, 1).isEmpty(), false);
    }
}

TEST(PrintPaginationTables, TableSplitAcrossPagesStartsEachFurtherChunkOnANewPage) {
    // Paragraph a takes 20 + 8 = 28 pixels, which is the used height in the chunk test above and
    // gives the same cuts. The last chunk holds 7 body rows and leaves room for b beneath it.
    const auto pages = pgPagination().paginateDocumentNodes({pgPara("a", 50), pgTable("t1", 30), pgPara("b", 50)}, kW, kH, 0);
    const std::vector<QStringList> expected{{"a", "t1_chunk0"}, {"t1_chunk1"}, {"t1_chunk2"}, {"t1_chunk3", "b"}};
    EXPECT_EQ(pgIdsOf(pages), expected);
}

TEST(PrintPaginationTables, FormulasBecomeValuesAndCodeStaysAsTyped) {
    // Span ends are inclusive: 0 to 2 covers the three characters of "=A2", and 0 to 0 the single
    // character of the bold cell.
    AttributedText code(QStringLiteral("=A2"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("inline_code")), 0, 2}});
    AttributedText bold(QStringLiteral("9"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("bold")), 0, 0}});
    // Formulas count rows from one with the header as row 1, so A2 and B2 are the 4 and 6 at
    // cellAt(1, 0) and cellAt(1, 1). Their sum is written to C2, and =C2*2 one row further down
    // must read that 10 to reach 20. The leading space in " =A2+B2" does not stop it from being a
    // formula.
    auto tbl = std::make_shared<TableNode>(
        QStringLiteral("t"),
        std::vector<TableNode::Row>{{cellText("A"), cellText("B"), cellText("C")}, {cellText("4"), cellText("6"), cellText(" =A2+B2")}, {bold, code, cellText("=C2*2")}});
    const auto evaluated = PrintPagination::preEvaluateTableFormulas(tbl);
    ASSERT_NE(evaluated, tbl);
    EXPECT_EQ(evaluated->cellAt(1, 2).text(), QStringLiteral("10"));
    EXPECT_EQ(evaluated->cellAt(2, 2).text(), QStringLiteral("20")); // sees the earlier result
    EXPECT_EQ(evaluated->cellAt(2, 1).text(), QStringLiteral("=A2"));
    EXPECT_EQ(evaluated->cellAt(2, 0).spans().size(), 1u) << "a cell that is no formula keeps its inline styles";
    EXPECT_TRUE(textIsWhollyInlineCode(evaluated->cellAt(2, 1))) << "and a code cell stays code";
    // Without formulas the very table comes back.
    const auto plain = pgTable("p", 2);
    EXPECT_EQ(PrintPagination::preEvaluateTableFormulas(plain), plain);
}

// --- the page limit ---

namespace {
// The notice about cut pages is localized text, so the fixture loads English before S::init hands
// the strings to static lookups. The scope belongs to m_root through its QObject parent. TearDown
// resets S while m_root still exists, because fixture members are destroyed after it.
class PrintPaginationLimit : public ::testing::Test {
protected:
    void SetUp() override {
        m_root = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(m_root.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(m_root.get());
    }
    void TearDown() override { S::resetForTesting(); }
    std::unique_ptr<QObject> m_root;
};
} // namespace

TEST_F(PrintPaginationLimit, PagesPastTheLimitAreCountedAndNamed) {
    std::vector<DocumentNodePtr> nodes;
    // A paragraph of 100 lines is taller than a page and fills one by itself, so 130 paragraphs
    // give exactly 130 pages.
    for (int i = 0; i < 130; ++i)
        nodes.push_back(pgPara(QStringLiteral("p%1").arg(i), 50 * 100));
    const auto pages = pgPagination().paginateDocumentNodes(nodes, kW, kH, 0);
    EXPECT_EQ(pages.size(), 130u);
    // Pagination itself does not stop at the limit. The full count is needed to say how many pages
    // there were; only the shown count is clamped.
    EXPECT_EQ(PrintPagination::shownPageCount(pages.size()), 100);
    EXPECT_EQ(PrintPagination::shownPageCount(37), 37);
    EXPECT_EQ(PrintPagination::truncatedPagesNotice(pages.size()), QStringLiteral("100 of 130 pages"));
    // Exactly 100 pages are all shown, so there is nothing to announce and the notice is empty.
    EXPECT_EQ(PrintPagination::truncatedPagesNotice(100), QString());
}

// --- through a PDF ---

namespace {

// Runs a tool to its end and returns what it wrote to standard output. The checks are EXPECTs
// because an ASSERT cannot leave a function that returns a value; after a failure the caller goes
// on with whatever output there is.
QString pgTool(const QString &tool, const QStringList &args) {
    QProcess p;
    p.start(tool, args);
    EXPECT_TRUE(p.waitForStarted(10000)) << tool.toStdString() << " is missing (poppler-utils)";
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(PrintPaginationPdf, PagesAndTextOrderReadBack) {
    const PrintSettings settings(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    const QSizeF area = settings.contentSize() * 4.0 / 3.0;
    folivane::TextStyle style;
    style.fontSize = 16;
    style.height = 1.5;
    const PrintPagination p(style, false);
    std::vector<DocumentNodePtr> nodes;
    for (int i = 1; i <= 60; ++i)
        nodes.push_back(pgTextPara(QStringLiteral("p%1").arg(i), QStringLiteral("Para%1 words follow here").arg(i)));
    nodes.push_back(pgTable("t1", 60));
    nodes.push_back(pgTextPara(QStringLiteral("end"), QStringLiteral("Closing")));
    const auto pages = p.paginateDocumentNodes(nodes, area.width(), area.height(), 0);
    ASSERT_GE(pages.size(), 4u);

    // views owns the pages and raw lends them to the writer. Growth of views moves the unique
    // pointers but not the pages they point to, so the raw pointers stay valid.
    std::vector<std::unique_ptr<PrintPageView>> views;
    std::vector<const PrintPageView *> raw;
    for (const auto &page : pages) {
        // The inset of 16 pixels on both sides leaves the content 32 pixels narrower than the
        // printable area.
        PrintDocumentRenderer::Inputs in = test::printInputs(page, area.width() - 32);
        views.push_back(PrintDocumentRenderer(std::move(in)).build());
        raw.push_back(views.back().get());
    }
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("paged.pdf"));
    {
        // The writer lives in a scope of its own so that it is gone, and the file finished, before
        // the tools open it.
        QPdfWriter writer(path);
        ASSERT_TRUE(printPageViews(writer, settings, raw));
    }
    const QString info = pgTool(QStringLiteral("pdfinfo"), {path});
    // The line break after the number makes it match in full: 1 would otherwise be found in 12.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+%1\\n").arg(pages.size())))) << info.toStdString();
    // Every page's text in document order: the paragraphs, then the table with its header
    // repeated on each page it reaches, then the closing line.
    int next = 1;
    int headers = 0;
    int bodyRow = 1;
    for (size_t i = 0; i < pages.size(); ++i) {
        // The tools count pages from one. Giving the same number as first and last page limits the
        // text to that page, and the final "-" sends it to standard output.
        const QString page = QString::number(i + 1);
        const QString text = pgTool(QStringLiteral("pdftotext"), {QStringLiteral("-f"), page, QStringLiteral("-l"), page, path, QStringLiteral("-")});
        // Searches start where the previous hit ended, which turns a check for presence into a
        // check of order. After a miss the position stays put, so one missing text does not make
        // the following ones fail too.
        qsizetype at = 0;
        for (const auto &node : pages[i]) {
            QString needle;
            // Paragraph ids begin with p, and neither "end" nor a chunk id such as t1_chunk0 does.
            // The space after the number keeps "Para1 " from matching Para10.
            if (node->id().startsWith(QLatin1String("p")))
                needle = QStringLiteral("Para%1 ").arg(next++);
            else if (node->id() == QLatin1String("end"))
                needle = QStringLiteral("Closing");
            else {
                ++headers;
                needle = QStringLiteral("Head A");
            }
            const qsizetype found = text.indexOf(needle, at);
            EXPECT_GE(found, 0) << "page " << page.toStdString() << " misses " << needle.toStdString();
            if (found >= 0)
                at = found + needle.size();
            if (auto chunk = std::dynamic_pointer_cast<const TableNode>(node)) {
                // r restarts with the rows of each chunk, while bodyRow runs on across chunks and
                // pages and names the text expected next.
                for (int r = 1; r < chunk->rowCount(); ++r, ++bodyRow) {
                    const QString cell = QStringLiteral("r%1").arg(bodyRow);
                    // Word boundaries keep r1 from being found inside r10.
                    const qsizetype c = text.indexOf(QRegularExpression(QStringLiteral("\\b%1\\b").arg(cell)), at);
                    EXPECT_GE(c, 0) << "page " << page.toStdString() << " misses row " << cell.toStdString();
                    if (c >= 0)
                        at = c + cell.size();
                }
            }
        }
    }
    // Both counters stand one past the last of 60, so no paragraph and no table row was left out
    // of the pages.
    EXPECT_EQ(next, 61);
    EXPECT_EQ(bodyRow, 61);
    EXPECT_GE(headers, 2) << "the table reaches more than one page";
}

// --- growth ---

TEST(PrintPaginationGrowth, TenTimesTheDocumentStaysNearLinear) {
    // A copy holds 200 paragraphs of 40 to 239 characters, a table of 300 body rows that has to be
    // cut, and 50 list items of two lines. The copy number in the ids keeps them distinct across
    // copies.
    auto document = [](int copies) {
        std::vector<DocumentNodePtr> nodes;
        for (int c = 0; c < copies; ++c) {
            for (int i = 0; i < 200; ++i)
                nodes.push_back(pgPara(QStringLiteral("p%1_%2").arg(c).arg(i), 40 + i % 300));
            nodes.push_back(pgTable(QStringLiteral("t%1").arg(c), 300));
            for (int i = 0; i < 50; ++i)
                nodes.push_back(pgItem(QStringLiteral("l%1_%2").arg(c).arg(i), 70));
        }
        return nodes;
    };
    const auto small = document(2);
    const auto large = document(20);
    const PrintPagination p = pgPagination();
    // The fastest of three runs is the one least disturbed by other work on the machine. The page
    // count is handed out as well, so that the caller can compare the results.
    auto bestOf = [&p](const std::vector<DocumentNodePtr> &nodes, size_t &pageCount) {
        qint64 best = std::numeric_limits<qint64>::max();
        for (int run = 0; run < 3; ++run) {
            QElapsedTimer timer;
            timer.start();
            pageCount = p.paginateDocumentNodes(nodes, kW, kH, 0).size();
            best = std::min(best, timer.nsecsElapsed());
        }
        return best;
    };
    size_t smallPages = 0, largePages = 0;
    qint64 tSmall = 0, tLarge = 0;
    // Interleaved, so that a slow moment of the machine hits both sizes.
    for (int round = 0; round < 2; ++round) {
        tSmall += bestOf(small, smallPages);
        tLarge += bestOf(large, largePages);
    }
    EXPECT_EQ(largePages, smallPages * 10);
    // The lower bound of one nanosecond rules out a division by zero.
    const double ratio = double(tLarge) / double(std::max<qint64>(1, tSmall));
    std::printf("ratio: %.2f (10x document against 1x)\n", ratio);
    // Linear growth would give about 10 and quadratic growth about 100; 25 leaves room for noise
    // and still catches the latter.
    EXPECT_LT(ratio, 25.0) << "pagination grows faster than the document";
}
