/*
 * Lays out elements of known height on small pages and compares what they paint, as text lines,
 * with the expected places. box and rows build elements whose paint callbacks append to a shared
 * log, and Flow::run lays out the pages, paints them without a painter and returns that log.
 * Elements that continue over pages are given a PdfPageSpace, which tells how much room a fresh
 * page has. Pages in the log count from 0, while the block registry counts from 1. One case writes
 * a real PDF and needs the pdfinfo and pdftotext programs.
 */
#include "export/renderers/pdf_page_flow.h"
#include "export/renderers/pdf_split_elements.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace zd {
namespace {

// What the elements painted, one line each: "label page:y" (x added where it matters).
using Log = std::shared_ptr<QStringList>;

// QString::number prints whole doubles without a decimal point, so a top of 110 reads "0:110" on
// the first page.
QString at(const PdfFlowContext &ctx, const QRectF &r, bool withX = false) {
    QString s = QString::number(ctx.page) + ':' + QString::number(r.top());
    if (withX) s += " x" + QString::number(r.left());
    return s;
}

// The callback holds its own reference to the log and never touches ctx.painter, which is why
// painting with a null painter works.
PdfElementRef box(Log log, QString label, double height) {
    return std::make_shared<PdfFixedBox>(height, [log, label](PdfFlowContext &ctx, const QRectF &r) {
        *log << label + ' ' + at(ctx, r);
    });
}

// Each row logs its index in the whole stack, so numbering runs on across pages. `fresh` takes a
// page number and returns the height a fresh page offers; left empty, the stack gets no such
// information.
std::shared_ptr<PdfRowStack> rows(Log log, QString label, int count, double height, bool withX = false,
                                  std::function<double(int)> fresh = {}) {
    return std::make_shared<PdfRowStack>(
        std::vector<double>(size_t(count), height),
        [log, label, withX](PdfFlowContext &ctx, const QRectF &r, int row) {
            *log << label + QString::number(row) + ' ' + at(ctx, r, withX);
        },
        std::move(fresh));
}

// A page of 100 x 200 points without margins, header or footer.
struct Flow {
    // The 200 here must match the page height given to PdfPageFlow in run, since the elements
    // judge a fresh page by this object and not by the flow.
    Log log = std::make_shared<QStringList>();
    PdfPageSpaceRef space = std::make_shared<PdfPageSpace>(200);
    std::unique_ptr<PdfPageFlow> flow;

    // The flow is kept in the member so that a test can look at its pages or paint them again. The
    // log is not cleared here: a second run on the same Flow would append to the first one's
    // lines.
    QStringList run(std::vector<PdfElementRef> elements, int maxPages = kPdfMaxPages) {
        flow = std::make_unique<PdfPageFlow>(QSizeF(100, 200), PdfPageFlow::Margins{}, std::move(elements),
                                             PdfPageFlow::PagePart{}, PdfPageFlow::PagePart{}, maxPages);
        flow->layoutPages();
        flow->paintPages(nullptr);
        return *log;
    }
};

// A leaves 150, exactly five lines of 30. A full page then takes six lines, 180 of 200, because
// the remaining 20 cannot hold a seventh.
TEST(PdfPageFlow, ParagraphLinesContinueOnTheNextPage) {
    Flow f;
    const QStringList painted = f.run({box(f.log, "A", 50), rows(f.log, "L", 12, 30)});
    const QStringList expected{"A 0:0",   "L0 0:50", "L1 0:80", "L2 0:110", "L3 0:140", "L4 0:170", "L5 1:0",
                               "L6 1:30", "L7 1:60", "L8 1:90", "L9 1:120", "L10 1:150", "L11 2:0"};
    EXPECT_EQ(painted, expected);
    EXPECT_EQ(f.flow->pages().size(), 3u);
}

// Tall fits neither the 150 left nor a whole page, so it gets page 1 to itself and is cut at the
// bottom. It leaves no room there, which sends B to page 2.
TEST(PdfPageFlow, BlockTallerThanAPageStandsAloneOnAFreshPageClipped) {
    Flow f;
    const QStringList painted = f.run({box(f.log, "A", 50), box(f.log, "Tall", 500), box(f.log, "B", 20)});
    EXPECT_EQ(painted, (QStringList{"A 0:0", "Tall 1:0", "B 2:0"}));
    ASSERT_EQ(f.flow->pages().size(), 3u);
    EXPECT_TRUE(f.flow->pages()[1].fragments[0].clipped);
    EXPECT_FALSE(f.flow->pages()[0].fragments[0].clipped);
}

// B needs 100 and only 50 are left, so it moves without being cut, and C then fills the second
// half of that page exactly.
TEST(PdfPageFlow, BlockThatFitsAFreshPageMovesThereWhole) {
    Flow f;
    const QStringList painted = f.run({box(f.log, "A", 150), box(f.log, "B", 100), box(f.log, "C", 100)});
    EXPECT_EQ(painted, (QStringList{"A 0:0", "B 1:0", "C 1:100"}));
}

TEST(PdfPageFlow, HeadingKeepsWithTheFirstLinesOfItsParagraph) {
    struct Case {
        double filler;
        QStringList expected;
    };
    const Case cases[] = {
        // 70 left: the heading and its gap fit, no line does: both go to the next page.
        {130, {"F 0:130", "H 1:0", "P0 1:50", "P1 1:80", "P2 1:110", "P3 1:140"}},
        // 100 left: the heading and one line stay.
        {100, {"F 0:100", "H 0:100", "P0 0:150", "P1 1:0", "P2 1:30", "P3 1:60"}},
    };
    // The heading and its gap take 40 + 10 = 50. After a filler of 130 that leaves 20, too little
    // for a line of 30; after one of 100 it leaves 50, enough for one line but not two.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filler);
        Flow f;
        auto heading = std::make_shared<PdfLeadThenSpan>(box(f.log, "H", 40), f.space, rows(f.log, "P", 4, 30), 10);
        // The filler logs its height rather than its top, to tell the cases apart.
        const QStringList painted = f.run({box(f.log, "F", c.filler), heading});
        QStringList got = painted;
        got[0] = "F 0:" + QString::number(c.filler);
        EXPECT_EQ(got, c.expected);
    }
}

// Below the heading and gap 150 are left, less than the 170 of a line. Moving on would give the
// heading no more room than it has now, so it must stay or it would be put off page after page.
TEST(PdfPageFlow, HeadingAtTheTopOfAFreshPageStaysEvenWithoutALine) {
    Flow f;
    // The tail's first line is taller than what is left below the heading on a whole page.
    auto heading = std::make_shared<PdfLeadThenSpan>(box(f.log, "H", 40), f.space, rows(f.log, "P", 2, 170), 10);
    const QStringList painted = f.run({heading});
    EXPECT_EQ(painted, (QStringList{"H 0:0", "P0 1:0", "P1 2:0"}));
}

// On the later page the padding leaves 190, so four rows of 45 fit, starting at 5. Only complete
// rows move: none is cut at the page edge.
TEST(PdfPageFlow, TableRowsSplitBetweenRowsAndExactFitHasNoTolerance) {
    Flow f;
    std::vector<PdfElementRef> tableRows;
    for (int i = 0; i < 6; ++i) tableRows.push_back(box(f.log, "R" + QString::number(i), 45));
    auto table = std::make_shared<PdfSpanColumn>(tableRows, f.space, 0, 0, std::nullopt, 0, PdfPadding{0, 5, 0, 5});
    const QStringList painted = f.run({box(f.log, "F", 100), table});
    // 100 left, 90 inside the padding: rows 0 and 1 fill it exactly.
    EXPECT_EQ(painted, (QStringList{"F 0:0", "R0 0:105", "R1 0:150", "R2 1:5", "R3 1:50", "R4 1:95", "R5 1:140"}));
}

// A row that no page can hold must still be placed, or the table would never end. It starts at the
// top of a page, and the next row begins on the page after it.
TEST(PdfPageFlow, RowTallerThanAPageOverflowsAtTheTopOfItsOwnPage) {
    Flow f;
    auto table = std::make_shared<PdfSpanColumn>(
        std::vector<PdfElementRef>{box(f.log, "R0", 30), box(f.log, "Huge", 300), box(f.log, "R2", 30)}, f.space);
    EXPECT_EQ(f.run({table}), (QStringList{"R0 0:0", "Huge 1:0", "R2 2:0"}));
}

TEST(PdfPageFlow, ColumnSplitsAChildTallerThanAPageAndMovesAShorterOneWhole) {
    {
        // Ten lines are 300 high, more than any page, so moving them would not avoid a split: they
        // start at once in the 150 left.
        Flow f;
        auto column = std::make_shared<PdfSpanColumn>(
            std::vector<PdfElementRef>{box(f.log, "A", 50), rows(f.log, "L", 10, 30)}, f.space);
        EXPECT_EQ(f.run({column}), (QStringList{"A 0:0", "L0 0:50", "L1 0:80", "L2 0:110", "L3 0:140", "L4 0:170",
                                                 "L5 1:0", "L6 1:30", "L7 1:60", "L8 1:90", "L9 1:120"}));
    }
    {
        // Five lines are 150 high and fit a fresh page, so they move together, although three of
        // them would have fitted in the 100 left.
        Flow f;
        auto column = std::make_shared<PdfSpanColumn>(
            std::vector<PdfElementRef>{box(f.log, "A", 100), rows(f.log, "L", 5, 30)}, f.space);
        EXPECT_EQ(f.run({column}), (QStringList{"A 0:0", "L0 1:0", "L1 1:30", "L2 1:60", "L3 1:90", "L4 1:120"}));
    }
}

// H would fit in the 50 left, but only 10 would remain below it, less than a line, so it moves
// along with its text.
TEST(PdfPageFlow, ColumnLeadDoesNotEndAPageAlone) {
    Flow f;
    auto column = std::make_shared<PdfSpanColumn>(
        std::vector<PdfElementRef>{box(f.log, "H", 40), rows(f.log, "L", 5, 30)}, f.space, 0, 0, std::nullopt, 1);
    const QStringList painted = f.run({box(f.log, "F", 150), column});
    EXPECT_EQ(painted, (QStringList{"F 0:0", "H 1:0", "L0 1:40", "L1 1:70", "L2 1:100", "L3 1:130", "L4 1:160"}));
}

// The marker is 20 high and 15 wide, so the text stands at x 15. With 20 left the marker alone
// would fit but the first line of 30 would not, so both move. With 70 left two lines stay, and the
// others continue at x 15 without a second marker.
TEST(PdfPageFlow, ListMarkerGoesWithTheFirstLineAndContinuationKeepsTheIndent) {
    const auto marker = [](Log log) { return std::make_shared<PdfFixedBox>(20, [log](PdfFlowContext &ctx, const QRectF &r) {
                                          *log << "M " + at(ctx, r, true);
                                      }, 15); };
    {
        Flow f;
        auto item = std::make_shared<PdfMarkerBesideSpan>(marker(f.log), rows(f.log, "B", 4, 30, true), f.space);
        EXPECT_EQ(f.run({box(f.log, "F", 180), item}),
                  (QStringList{"F 0:0", "M 1:0 x0", "B0 1:0 x15", "B1 1:30 x15", "B2 1:60 x15", "B3 1:90 x15"}));
    }
    {
        Flow f;
        auto item = std::make_shared<PdfMarkerBesideSpan>(marker(f.log), rows(f.log, "B", 4, 30, true), f.space);
        EXPECT_EQ(f.run({box(f.log, "F", 130), item}),
                  (QStringList{"F 0:0", "M 0:130 x0", "B0 0:130 x15", "B1 0:160 x15", "B2 1:0 x15", "B3 1:30 x15"}));
    }
}

// The splittable form is laid out over three pages but must be built a single time, since a
// rebuilt one would start again at its first row. `started` is false because nothing of the whole
// form has been placed yet.
TEST(PdfPageFlow, OversizeBlockSwitchesToItsSplittableFormOnce) {
    Flow f;
    int builds = 0;
    auto block = std::make_shared<PdfOversizeSplit>(
        box(f.log, "Whole", 500),
        [&](bool started) {
            ++builds;
            EXPECT_FALSE(started);
            return rows(f.log, "S", 10, 50);
        },
        f.space);
    EXPECT_EQ(f.run({block}), (QStringList{"S0 0:0", "S1 0:50", "S2 0:100", "S3 0:150", "S4 1:0", "S5 1:50", "S6 1:100",
                                            "S7 1:150", "S8 2:0", "S9 2:50"}));
    EXPECT_EQ(builds, 1);
    EXPECT_TRUE(block->split);
}

// The last callback answers whether to split, and false wins over the height: the block keeps its
// 500 and moves to a fresh page like any unsplittable one.
TEST(PdfPageFlow, OversizeBlockWhoseOwnTestSaysNoStaysWhole) {
    Flow f;
    auto block = std::make_shared<PdfOversizeSplit>(
        box(f.log, "Whole", 500), [&](bool) { return rows(f.log, "S", 10, 50); }, f.space,
        [](double) { return std::optional<bool>(false); });
    EXPECT_EQ(f.run({box(f.log, "A", 10), block}), (QStringList{"A 0:0", "Whole 1:0"}));
    EXPECT_FALSE(block->split);
}

// Lays out the image element directly, without a flow. The picture is 1:2, so its drawn rectangle
// can be narrower than the area it was given. For the first case the width sets the scale, 100 /
// 1000, which makes the height 200.
TEST(PdfPageFlow, ImageLargerThanThePageShrinksToTheWidthAndMaximumHeight) {
    QImage picture(100, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    struct Case {
        double width, height, maxHeight, lineWidth;
        bool isInline;
        QRectF expectedBox;   // size only
        QRectF expectedDrawn;
    };
    const Case cases[] = {
        // 1000 x 2000 in a 100 wide column: 100 x 200, within the page's 200.
        {1000, 2000, 200, 100, false, {0, 0, 100, 200}, {0, 0, 100, 200}},
        // The maximum height wins: 150 / 2000.
        {1000, 2000, 150, 100, false, {0, 0, 75, 150}, {0, 0, 75, 150}},
        // Small enough: its own area, the picture fitted inside, centred.
        {80, 80, 200, 100, false, {0, 0, 80, 80}, {20, 0, 40, 80}},
        // Inline, wider than the line: shrinks to the line width, keeps the line's height.
        // The area becomes 100 x 20/3; the 1:2 picture inside it is 10/3 wide, centred, and the
        // area sits in the middle of the 20 high line.
        {300, 20, kPdfUnbounded, 100, true, {0, 0, 100, 20}, {50 - 5.0 / 3, 20.0 / 3, 10.0 / 3, 20.0 / 3}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        PdfFitImage image(png, c.width, c.height, c.maxHeight, c.isInline);
        PdfFlowContext ctx;
        // The box and the drawn rectangle are read only after this call, which works out both.
        // They are compared with a small tolerance because sizes such as 20 / 3 are not exact in a
        // double.
        image.layout(ctx, PdfConstraints{0, c.lineWidth, 0, kPdfUnbounded});
        EXPECT_NEAR(image.box.width, c.expectedBox.width(), 1e-9);
        EXPECT_NEAR(image.box.height, c.expectedBox.height(), 1e-9);
        EXPECT_NEAR(image.drawnRect().left(), c.expectedDrawn.left(), 1e-9);
        EXPECT_NEAR(image.drawnRect().top(), c.expectedDrawn.top(), 1e-9);
        EXPECT_NEAR(image.drawnRect().width(), c.expectedDrawn.width(), 1e-9);
        EXPECT_NEAR(image.drawnRect().height(), c.expectedDrawn.height(), 1e-9);
    }
}

// The tracker is shared by all three blocks. B starts at 80 + 20 = 100 and ends at 180, so C goes
// to the next page and loses its gap there. The second painting must not decide again from what
// the tracker holds after the first, or the gaps could change.
TEST(PdfPageFlow, FirstBlockOnAPageHasNoGapAndRepaintingKeepsTheDecisions) {
    Flow f;
    auto tracker = std::make_shared<PdfPageTopTracker>();
    std::vector<PdfElementRef> blocks;
    for (const char *label : {"A", "B", "C"})
        blocks.push_back(std::make_shared<PdfGapBefore>(box(f.log, label, 80), 20, tracker));
    const QStringList expected{"A 0:0", "B 0:100", "C 1:0"};
    EXPECT_EQ(f.run(blocks), expected);
    f.log->clear();
    f.flow->paintPages(nullptr);
    EXPECT_EQ(*f.log, expected);
}

TEST(PdfPageFlow, BlockProbeRecordsTheFirstPageOfASplitBlock) {
    Flow f;
    auto registry = std::make_shared<BlockPositionRegistry>();
    auto probe = std::make_shared<PdfBlockProbe>(rows(f.log, "L", 10, 30), "b1", registry);
    auto after = std::make_shared<PdfBlockProbe>(box(f.log, "Z", 10), "b2", registry);
    f.run({box(f.log, "F", 100), probe, after});
    const auto first = registry->position("b1");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->page, 1);
    // Three lines (90 high) placed 100 below the top of a 200 high page: y up from the bottom.
    EXPECT_EQ(first->rect, QRectF(0, 10, 100, 90));
    EXPECT_EQ(registry->blocksOnPage(1).size(), 1u);
    EXPECT_TRUE(registry->blocksOnPage(2).empty()) << "the block's later pages do not list it";
    // Lines 3-8 fill page 2, line 9 and the next block share page 3.
    ASSERT_EQ(registry->blocksOnPage(3).size(), 1u);
    EXPECT_EQ(registry->blocksOnPage(3)[0].first, "b2");
    EXPECT_EQ(registry->blocksOnPage(3)[0].second.rect, QRectF(0, 200 - 30 - 10, 100, 10));
    EXPECT_EQ(*f.log, (QStringList{"F 0:0", "L0 0:100", "L1 0:130", "L2 0:160", "L3 1:0", "L4 1:30", "L5 1:60", "L6 1:90",
                                   "L7 1:120", "L8 1:150", "L9 2:0", "Z 2:30"}));
}

// Arguments are the page, whether it is the header, and the height: 770 - 30 - 20 = 720. A page
// without its own record uses the latest one before it, separately for header and footer, so page
// 1 pairs its new header of 50 with the footer of page 0. Page 0 keeps its own value.
TEST(PdfPageFlow, PageSpaceUsesTheRecordedHeaderAndFooter) {
    PdfPageSpace space(770);
    space.record(0, true, 30);
    space.record(0, false, 20);
    EXPECT_EQ(space.freshAvail(0), 720);
    EXPECT_EQ(space.freshAvail(4), 720);
    space.record(1, true, 50);
    EXPECT_EQ(space.freshAvail(1), 700);
    EXPECT_EQ(space.freshAvail(0), 720);
    EXPECT_EQ(space.freshAvail(2), 700);
}

// Builds its own flow because Flow::run passes no header or footer. The recorders write their
// heights into f.space, whose 200 is the 220 page less both margins, so the column learns that 150
// remain. On each page header and footer are painted before the content.
TEST(PdfPageFlow, HeaderAndFooterTakeTheirHeightFromEveryPage) {
    Flow f;
    const auto header = [&](int) { return std::make_shared<PdfHeightRecorder>(box(f.log, "Head", 30), f.space, true); };
    const auto footer = [&](int) { return std::make_shared<PdfHeightRecorder>(box(f.log, "Foot", 20), f.space, false); };
    PdfPageFlow flow(QSizeF(100, 220), PdfPageFlow::Margins{0, 10, 0, 10},
                     {std::make_shared<PdfSpanColumn>(std::vector<PdfElementRef>{rows(f.log, "L", 6, 30)}, f.space)},
                     header, footer);
    flow.layoutPages();
    flow.paintPages(nullptr);
    // 200 inside the margins, 150 between header and footer: five lines a page.
    EXPECT_EQ(*f.log, (QStringList{"Head 0:10", "Foot 0:190", "L0 0:40", "L1 0:70", "L2 0:100", "L3 0:130", "L4 0:160",
                                   "Head 1:10", "Foot 1:190", "L5 1:40"}));
    EXPECT_EQ(f.space->freshAvail(1), 150);
}

// Without `fresh` the stack cannot tell that a row of 300 fits no page and keeps waiting for a
// better one, so the page limit has to end the run. With it, each row is placed at the top of its
// own page and overflows. The low limit of 50 keeps the failing run short.
TEST(PdfPageFlow, ElementThatNeverProgressesStopsAtThePageLimit) {
    Flow f;
    EXPECT_THROW(f.run({rows(f.log, "L", 3, 300)}, 50), PdfPageLimitError);
    Flow g;
    const auto fresh = [space = g.space](int page) { return space->freshAvail(page); };
    EXPECT_EQ(g.run({rows(g.log, "L", 3, 300, false, fresh)}), (QStringList{"L0 0:0", "L1 1:0", "L2 2:0"}));
}

// Counts the layouts of every block of a long column.
class CountingBox : public PdfFixedBox {
public:
    CountingBox(double height, std::shared_ptr<long> count) : PdfFixedBox(height), m_count(std::move(count)) {}
    // Counts each call, so measuring the same block again adds to the total. The layout itself is
    // left to the base class.
    void layout(PdfFlowContext &ctx, const PdfConstraints &c) override {
        ++*m_count;
        PdfFixedBox::layout(ctx, c);
    }

private:
    std::shared_ptr<long> m_count;
};

// Blocks of 10 on a page of 200 make 20 a page, and adding 19 rounds the division up: 2000 blocks
// give 100 pages. The count covers layouts made while painting as well as those of the layout
// pass.
long layoutsForColumnOf(int blocks) {
    auto count = std::make_shared<long>(0);
    auto space = std::make_shared<PdfPageSpace>(200);
    std::vector<PdfElementRef> children;
    for (int i = 0; i < blocks; ++i) children.push_back(std::make_shared<CountingBox>(10, count));
    PdfPageFlow flow(QSizeF(100, 200), {}, {std::make_shared<PdfSpanColumn>(children, space)});
    flow.layoutPages();
    flow.paintPages(nullptr);
    EXPECT_EQ(flow.pages().size(), size_t((blocks + 19) / 20));
    return *count;
}

// Linear work gives a ratio near 10, and 11 leaves a margin of a tenth; quadratic work would come
// near 100. The second limit catches a cost that grows evenly but is high for each block.
TEST(PdfPageFlow, SplittingTenTimesAsManyBlocksTakesAboutTenTimesTheLayouts) {
    const long small = layoutsForColumnOf(2000);
    const long large = layoutsForColumnOf(20000);
    EXPECT_LE(double(large) / double(small), 11.0) << small << " vs " << large;
    EXPECT_LE(large, 20000L * 6) << "a handful of layouts per block";
}

TEST(PdfPageFlow, WritesOnePdfPagePerFlowPage) {
    QTemporaryDir dir;
    const QString path = dir.filePath("flow.pdf");
    Flow f;
    {
        // The inner scope destroys the writer before pdfinfo runs, so the file is finished when it
        // is read.
        QPdfWriter writer(path);
        // Must match the size given to the flow below, with no margins, so that points on the
        // flow's page are points on the PDF page.
        writer.setPageSize(QPageSize(QSizeF(100, 200), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        std::vector<double> heights(12, 30);
        auto text = std::make_shared<PdfRowStack>(heights, [](PdfFlowContext &ctx, const QRectF &r, int row) {
            ctx.painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, "row" + QString::number(row));
        });
        PdfPageFlow flow(QSizeF(100, 200), {}, {text});
        flow.paintTo(writer);
    }
    QProcess info;
    info.start("pdfinfo", {path});
    ASSERT_TRUE(info.waitForFinished(20000));
    const QString out = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(out.contains(QRegularExpression("Pages:\\s+2\\b"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QRegularExpression("Page size:\\s+100 x 200 pts"))) << out.toStdString();
    // Each page shows its own rows, top to bottom.
    for (int page = 1; page <= 2; ++page) {
        QProcess text;
        // Limits the output to one page and sends it to standard output. Splitting on white space
        // also drops the form feed that pdftotext puts after a page.
        text.start("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), path, "-"});
        ASSERT_TRUE(text.waitForFinished(20000));
        const QStringList words = QString::fromUtf8(text.readAllStandardOutput()).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
        QStringList expected;
        // Twelve rows of 30 make six a page: rows 0 to 5 on page 1 and 6 to 11 on page 2.
        for (int row = (page - 1) * 6; row < page * 6; ++row) expected << "row" + QString::number(row);
        EXPECT_EQ(words.join(' ').toStdString(), expected.join(' ').toStdString());
    }
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Neither the lead nor its first line can share a page here. The lead goes on a fresh page and
// overflows, and the tail starts at the top of the next one without the gap of 10. If the pair
// kept waiting, the limit of 50 would end the run with an error.
TEST(PdfPageFlow, LeadTallerThanAPageThatCannotSplitStillMovesOn) {
    Flow f;
    auto pair = std::make_shared<PdfLeadThenSpan>(box(f.log, "Img", 300), f.space, rows(f.log, "P", 2, 30), 10);
    EXPECT_EQ(f.run({box(f.log, "A", 20), pair}, 50), (QStringList{"A 0:0", "Img 1:0", "P0 2:0", "P1 2:30"}));
}

// Marker and line stay together even when the line overflows its page. The item must then count as
// finished, so that Z can follow on the next page.
TEST(PdfPageFlow, ListItemWhoseFirstLineIsTallerThanAPageStillMovesOn) {
    Flow f;
    auto marker = std::make_shared<PdfFixedBox>(20, [log = f.log](PdfFlowContext &ctx, const QRectF &r) {
        *log << "M " + at(ctx, r, true);
    }, 15);
    auto item = std::make_shared<PdfMarkerBesideSpan>(marker, rows(f.log, "B", 1, 300, true), f.space);
    EXPECT_EQ(f.run({box(f.log, "A", 20), item, box(f.log, "Z", 20)}, 50),
              (QStringList{"A 0:0", "M 1:0 x0", "B0 1:0 x15", "Z 2:0"}));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// The x values add up the nesting: 10 of padding for the heading and marker, 10 + 15 for the text.
// Later pages have 180 inside the padding, six lines each, and repeat neither heading nor marker.
TEST(PdfPageFlow, NestedListInADecoratedColumnRepaintsEachPageFromItsStoredPlace) {
    Flow f;
    auto marker = std::make_shared<PdfFixedBox>(20, [log = f.log](PdfFlowContext &ctx, const QRectF &r) {
        *log << "M " + at(ctx, r, true);
    }, 15);
    auto item = std::make_shared<PdfMarkerBesideSpan>(marker, rows(f.log, "B", 12, 30, true), f.space);
    PdfBoxDecoration quoteBox;
    quoteBox.fill = Qt::yellow;
    auto column = std::make_shared<PdfSpanColumn>(std::vector<PdfElementRef>{box(f.log, "H", 40), item}, f.space, 0, 0,
                                                  quoteBox, 1, PdfPadding{10, 10, 10, 10});
    // 140 left below the filler, 120 inside the padding: the heading and two lines.
    const QStringList expected{"F 0:0",        "H 0:70",       "M 0:110 x10",  "B0 0:110 x25", "B1 0:140 x25",
                               "B2 1:10 x25",  "B3 1:40 x25",  "B4 1:70 x25",  "B5 1:100 x25", "B6 1:130 x25",
                               "B7 1:160 x25", "B8 2:10 x25",  "B9 2:40 x25",  "B10 2:70 x25", "B11 2:100 x25"};
    EXPECT_EQ(f.run({box(f.log, "F", 60), column}), expected);
    // Painting every page again gives the same pages.
    f.log->clear();
    f.flow->paintPages(nullptr);
    EXPECT_EQ(*f.log, expected);
    // A continued fragment reaches the page bottom; the last takes its natural height.
    const auto &pages = f.flow->pages();
    ASSERT_EQ(pages.size(), 3u);
    // Index 1 because the filler is the first fragment here. The contents and padding need only
    // 120, but a fragment that continues is stretched over the 140 left.
    EXPECT_EQ(pages[0].fragments[1].height, 140);
    EXPECT_EQ(pages[1].fragments[0].height, 200);
    EXPECT_EQ(pages[2].fragments[0].height, 4 * 30 + 20);
}

// The text gives the start index and whether it lies inside that child, then the same for the end.
// Emptiness follows `drew` and not the indices, and a null place counts as not empty.
TEST(PdfPageFlow, SpanColumnPlaceReadsAsText) {
    SpanColumnContext place;
    place.startIndex = 2;
    place.startInChild = true;
    place.endIndex = 3;
    place.drew = true;
    EXPECT_EQ(place.toString(), "SpanColumnContext 2 true -> 3 false drew: true");
    EXPECT_FALSE(pdfFragmentEmpty(&place));
    place.drew = false;
    EXPECT_TRUE(pdfFragmentEmpty(&place));
    EXPECT_FALSE(pdfFragmentEmpty(nullptr));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Putting the saved place back after measuring must keep the splittable form in use. If the whole
// form returned, the 500 high box would be painted in place of the five rows, which fall two to a
// page.
TEST(PdfPageFlow, PlaceSavedBeforeTheSwitchDoesNotUndoIt) {
    Flow f;
    // The normal form can continue (a column), so the flow saves its place before measuring.
    auto normal = std::make_shared<PdfSpanColumn>(std::vector<PdfElementRef>{box(f.log, "Whole", 500)}, f.space);
    auto block = std::make_shared<PdfOversizeSplit>(normal, [&](bool) { return rows(f.log, "S", 5, 100); }, f.space);
    EXPECT_EQ(f.run({block}), (QStringList{"S0 0:0", "S1 0:100", "S2 1:0", "S3 1:100", "S4 2:0"}));
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// Starting the column at child 1 stands for a form whose first child was already placed. The build
// callback must then receive true, so that it can tell a continuation from a beginning.
TEST(PdfPageFlow, SplittableFormLearnsWhetherTheNormalFormHadStarted) {
    for (const int start : {0, 1}) {
        Flow f;
        auto normal = std::make_shared<PdfSpanColumn>(
            std::vector<PdfElementRef>{box(f.log, "A", 20), box(f.log, "Whole", 500)}, f.space, start);
        // Stays empty if the callback is never called, which the check after the run tells apart
        // from a false answer.
        std::optional<bool> started;
        auto block = std::make_shared<PdfOversizeSplit>(normal, [&](bool s) {
            started = s;
            return rows(f.log, "S", 1, 50);
        }, f.space);
        f.run({block});
        ASSERT_TRUE(started);
        EXPECT_EQ(*started, start > 0);
    }
}

} // namespace
} // namespace zd
