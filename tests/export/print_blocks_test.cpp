/*
 * Builds small documents from hand-made nodes, lays them out with PrintDocumentRenderer and checks
 * the resulting page view. Three kinds of evidence are used: the block's rectangle, the red
 * columns in a rasterised view, and the text pdftotext reads back from a printed PDF. Blocks are
 * found by the key "block:" plus the node id, and the expected numbers assume a column 500 wide
 * unless a test passes its own width. Pictures come either from maps filled in before build() or
 * from a coroutine resolver that answers once the event loop runs, so those tests must wait before
 * checking the result.
 */
#include "export/print/print_document_renderer.h"
#include "print_test_support.h"
#include "export/print/print_page_output.h"

#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoro/QCoroTimer>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>

#include <memory>

using namespace zd;
using folivane::AttributedText;
using folivane::AttributionSpan;
using folivane::DocumentNodePtr;
using folivane::ImageNode;
using folivane::ParagraphNode;


namespace {


// The red default matters: redSpan finds pictures by that colour, so a test that measures columns
// must keep it.
QImage solid(int w, int h, QColor c = Qt::red) {
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(c);
    return img;
}

// Encodes in memory, so a resolver can hand over the same kind of bytes a stored picture file
// would hold.
QByteArray pngBytes(const QImage &image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Bitwise CRC-32 in the reflected form that PNG uses: start from all ones, shift right, invert at
// the end. The mask 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
// polynomial is applied without a branch.
quint32 crc32Of(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (char ch : data) {
        // The cast keeps the byte unsigned. Where char is signed, 0x89 would otherwise extend to
        // 0xFFFFFF89 and disturb the upper 24 bits.
        crc ^= quint8(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A PNG whose header claims w × h pixels and that holds no picture data at all.
QByteArray claimedPng(quint32 w, quint32 h) {
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    // Appends one chunk: length, type, data, CRC. The length counts the data alone, while the CRC
    // covers type and data together, and both numbers are stored big-endian. For the 13-byte
    // header the length is 13 although 17 bytes go into the CRC.
    auto chunk = [&out](const char *type, const QByteArray &data) {
        const quint32 len = qToBigEndian(quint32(data.size()));
        out.append(reinterpret_cast<const char *>(&len), 4);
        const QByteArray body = QByteArray(type, 4) + data;
        out += body;
        const quint32 crc = qToBigEndian(crc32Of(body));
        out.append(reinterpret_cast<const char *>(&crc), 4);
    };
    // Width fills bytes 0 to 3 and height bytes 4 to 7. Then come bit depth 8 and colour type 6,
    // which is RGB with alpha; the remaining three bytes stay zero, meaning the standard
    // compression and filter methods and no interlacing.
    QByteArray ihdr(13, 0);
    const quint32 bw = qToBigEndian(w), bh = qToBigEndian(h);
    memcpy(ihdr.data(), &bw, 4);
    memcpy(ihdr.data() + 4, &bh, 4);
    ihdr[8] = 8;
    ihdr[9] = 6;
    chunk("IHDR", ihdr);
    // The explicit length of 8 is needed because the data contains zero bytes, and a constructor
    // that measures the string would stop at the first one.
    chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    chunk("IEND", QByteArray());
    return out;
}

// Columns of the view's picture in which the middle row of a block is red.
std::pair<int, int> redSpan(const PrintPageView &view, const QString &key) {
    // At scale 1 one picture pixel equals one layout unit, so blockRect coordinates can be used
    // directly as pixel positions.
    const QImage img = view.toImage(1);
    // The key must name a block that exists in the view, since the optional is dereferenced
    // without a test.
    const QRectF r = *view.blockRect(key);
    const int y = int(r.center().y());
    int first = -1, last = -1;
    for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        // The thresholds leave room for slightly blended edge pixels while still rejecting white
        // paper and dark text.
        if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // Both ends are inclusive, so a picture 100 wide at the left edge gives {0, 99}. Without any
    // red pixel the result is {-1, -1}. Gaps between the two ends are not noticed.
    return {first, last};
}

// Prints the views to a temporary PDF and returns what pdftotext extracts from it, so that tool
// must be installed and on the path. The file disappears with the directory object on return,
// after the output has been read.
QString pdfText(const std::vector<const PrintPageView *> &pages) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // EXPECT is used because gtest's ASSERT macros return without a value, which does not compile
    // in a function that returns a string.
    EXPECT_TRUE(printPageViews(printer, PrintSettings(PaperSize::a4, PrintOrientation::portrait, PrintMargin::narrow, std::nullopt),
                               pages));
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    // simplified() turns line breaks and runs of spaces into single spaces, so expected strings
    // list the words in reading order without regard to layout.
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

// Gives each test a fresh root object with the English strings loaded. The scope is loaded before
// S::init receives the root, and TearDown runs before the fixture's destructor frees m_root, so
// the reset happens while the root still exists.
class WithTranslations : public ::testing::Test {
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

// --- images ---

TEST(PrintImages, ShownSizes) {
    // With no width of its own, a picture wider than the column shrinks to 90 % of it: 500 becomes
    // 450, and the 2:1 shape gives 225.
    EXPECT_EQ(PrintDocumentRenderer::shownImageSize({2000, 1000}, std::nullopt, 500), QSizeF(450, 225));
    // Requested widths are held between a lower bound and the column: 30 is raised to 50 and 900
    // is cut to 500, with the height following the proportions.
    EXPECT_EQ(PrintDocumentRenderer::shownImageSize({2000, 1000}, 30, 500), QSizeF(50, 25));
    EXPECT_EQ(PrintDocumentRenderer::shownImageSize({2000, 1000}, 900, 500), QSizeF(500, 250));
    EXPECT_EQ(PrintDocumentRenderer::shownImageSize({200, 100}, std::nullopt, 500), QSizeF(200, 100));
    // A requested width of 0 counts as no request, so the natural size stays instead of being
    // raised to the lower bound.
    EXPECT_EQ(PrintDocumentRenderer::shownImageSize({200, 100}, 0, 500), QSizeF(200, 100));
}

// Each stored picture has a different width, so the width shows which entry was found. After the
// prefix is removed the rest is percent-decoded, which is how "a%20b.png" reaches the entry "a
// b.png".
TEST(PrintImages, PreResolvedLookupStripsKnownPrefixes) {
    PrintDocumentRenderer::Inputs in = test::printInputs({});
    in.preResolvedImages = {{QStringLiteral("asset-1"), solid(1, 1)}, {QStringLiteral("a b.png"), solid(2, 2)},
                            {QStringLiteral("odd:ref"), solid(3, 3)}};
    PrintDocumentRenderer r(in);
    EXPECT_EQ(r.findInPreResolved(QStringLiteral("qx://asset/asset-1"))->width(), 1);
    EXPECT_EQ(r.findInPreResolved(QStringLiteral("att://a%20b.png"))->width(), 2);
    EXPECT_EQ(r.findInPreResolved(QStringLiteral("attachment://a%20b.png"))->width(), 2);
    // A reference without a known prefix is looked up as it stands.
    EXPECT_EQ(r.findInPreResolved(QStringLiteral("odd:ref"))->width(), 3);
    EXPECT_FALSE(r.findInPreResolved(QStringLiteral("file:///a b.png")));
    EXPECT_FALSE(PrintDocumentRenderer(test::printInputs({})).findInPreResolved(QStringLiteral("asset-1")));
}

// A picture 100 wide in a column of 500 leaves 400 free: right alignment starts at 400, left at 0,
// and centring at 400 / 2 = 200. Unknown and empty values fall back to centring.
TEST(PrintImages, AlignmentPlacesTheImage) {
    const struct {
        const char *align;
        int first;
        int last;
    } cases[] = {{"right", 400, 499}, {"left", 0, 99}, {"justify", 200, 299}, {"", 200, 299}};
    for (const auto &c : cases) {
        PrintDocumentRenderer::Inputs in = test::printInputs(
            {std::make_shared<ImageNode>(QStringLiteral("i"), QStringLiteral("att://p.png"), QString(),
                                         QVariantMap{{"align", QString::fromLatin1(c.align)}})});
        in.preResolvedImages = {{QStringLiteral("p.png"), solid(100, 40)}};
        const auto view = PrintDocumentRenderer(in).build();
        const auto [first, last] = redSpan(*view, QStringLiteral("block:i"));
        EXPECT_NEAR(first, c.first, 1) << c.align;
        EXPECT_NEAR(last, c.last, 1) << c.align;
        EXPECT_EQ(view->blockRect(QStringLiteral("block:i"))->height(), 40) << c.align;
    }
}

TEST(PrintImages, CaptionSitsBelowAndPlaceholderWithoutAResolver) {
    PrintDocumentRenderer::Inputs in = test::printInputs(
        {std::make_shared<ImageNode>(QStringLiteral("i"), QStringLiteral("att://p.png"), QStringLiteral("A red box")),
         std::make_shared<ImageNode>(QStringLiteral("j"), QStringLiteral("qx://asset/none"), QString())});
    in.preResolvedImages = {{QStringLiteral("p.png"), solid(100, 40)}};
    const auto view = PrintDocumentRenderer(in).build();
    // More than 46 is expected because the caption adds its own text line below the 40-high
    // picture and the gap of 6.
    EXPECT_GT(view->blockRect(QStringLiteral("block:i"))->height(), 40 + 6);
    // The second image is in neither the map nor reachable through a resolver, so it prints the
    // placeholder word.
    EXPECT_EQ(pdfText({view.get()}), QStringLiteral("A red box [Image]"));
}

// The parameters other than the list are taken by value because they live on in the coroutine
// frame after the caller's arguments are gone. A QCoro task runs at once up to its first
// suspension, so the reference is recorded during the call itself, and the bytes follow about 10
// ms later.
QCoro::Task<std::optional<QByteArray>> later(std::optional<QByteArray> bytes, QStringList *asked, QString ref) {
    asked->append(ref);
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(10);
    co_await timer;
    co_return bytes;
}

// Qt takes a plain function pointer as message handler, which cannot capture anything, so the list
// to fill is reached through this global. Null means messages are dropped.
QStringList *g_logLines = nullptr;
void captureLog(QtMsgType, const QMessageLogContext &, const QString &message) {
    if (g_logLines)
        g_logLines->append(message);
}

// Three pictures are resolved late: one good, one reported missing, and one whose header claims
// far too many pixels. Just the good one may replace its placeholder and trigger the changed
// handler.
TEST(PrintImages, LateImagesReplaceTheirPlaceholders) {
    QStringList logLines;
    g_logLines = &logLines;
    const QtMessageHandler previous = qInstallMessageHandler(captureLog);
    QStringList asked;
    PrintDocumentRenderer::Inputs in = test::printInputs(
        {std::make_shared<ImageNode>(QStringLiteral("i"), QStringLiteral("att://p.png")),
         std::make_shared<ImageNode>(QStringLiteral("n"), QStringLiteral("att://missing.png")),
         std::make_shared<ImageNode>(QStringLiteral("b"), QStringLiteral("att://bomb.png"))});
    const QByteArray png = pngBytes(solid(100, 40));
    // At 4 bytes per pixel, 100000 × 100000 would need about 40 GB once decoded.
    const QByteArray bomb = claimedPng(100000, 100000);
    in.resolveImage = [&asked, png, bomb](const QString &ref) {
        if (ref.contains(QLatin1String("missing")))
            return later(std::nullopt, &asked, ref);
        return later(ref.contains(QLatin1String("bomb")) ? bomb : png, &asked, ref);
    };
    const auto view = PrintDocumentRenderer(in).build();
    // Measured before the event loop runs, so no picture can have arrived and this is still the
    // placeholder's height.
    const double placeholder = view->blockRect(QStringLiteral("block:i"))->height();
    int changes = 0;
    // Setting the handler after build() misses nothing, because the resolver's timers cannot fire
    // until the wait below runs the event loop.
    view->setChangedHandler([&changes] { ++changes; });
    // The requests are complete as soon as build() returns, and in document order.
    EXPECT_EQ(asked, (QStringList{"att://p.png", "att://missing.png", "att://bomb.png"}));
    ASSERT_TRUE(test::waitUntil([&] { return changes >= 1; }));
    // The first change may come before the other two answers. Their timers take 10 ms, so 50 ms
    // gives them time to cause an unwanted second change.
    QTest::qWait(50);
    EXPECT_EQ(changes, 1); // neither the missing image nor the oversized one replaced anything
    EXPECT_EQ(view->blockRect(QStringLiteral("block:i"))->height(), 40);
    EXPECT_EQ(view->blockRect(QStringLiteral("block:n"))->height(), placeholder);
    EXPECT_EQ(view->blockRect(QStringLiteral("block:b"))->height(), placeholder);
    EXPECT_EQ(redSpan(*view, QStringLiteral("block:i")), (std::pair<int, int>{200, 299}));
    qInstallMessageHandler(previous);
    g_logLines = nullptr;
    // The oversized picture is refused by its header, before any decoding.
    EXPECT_TRUE(logLines.filter(QStringLiteral("[Print] an image claims QSize(100000, 100000)")).size() == 1) << logLines.join('\n').toStdString();
}

// The view is destroyed while its request is still pending, and the wait lets the answer arrive
// afterwards. The test holds if that late answer touches nothing; the count of 1 proves that a
// request was really under way.
TEST(PrintImages, APageGoneBeforeItsImageArrivesIsLeftAlone) {
    PrintDocumentRenderer::Inputs in = test::printInputs({std::make_shared<ImageNode>(QStringLiteral("i"), QStringLiteral("att://p.png"))});
    QStringList asked;
    const QByteArray png = pngBytes(solid(10, 10));
    in.resolveImage = [&asked, png](const QString &ref) { return later(png, &asked, ref); };
    PrintDocumentRenderer(in).build().reset();
    QTest::qWait(50);
    EXPECT_EQ(asked.size(), 1);
}

// --- tables ---

AttributedText t(const char *text) { return AttributedText(QString::fromUtf8(text)); }

TEST(PrintTables, FormulasPrintResultsAndCodeStaysLiteral) {
    // Span ends are inclusive: 0 to 2 covers the three characters of "=A2", so the entire cell is
    // inline code and is printed instead of calculated.
    AttributedText code(QStringLiteral("=A2"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("inline_code")), 0, 2}});
    // The header counts as row 1, so A2 and B2 are 4 and 6. C2 and the SUM both give 10, and the
    // last cell builds on another formula's result: 10 * 2 = 20.
    auto table = std::make_shared<TableNode>(
        QStringLiteral("t"),
        std::vector<TableNode::Row>{{t("Item"), t("Cost"), t("Note")}, {t("4"), t("6"), t("=A2+B2")},
                                      {t("=SUM(A2:B2)"), code, t("=C2*2")}});
    const auto view = PrintDocumentRenderer(test::printInputs({table})).build();
    EXPECT_EQ(pdfText({view.get()}), QStringLiteral("Item Cost Note 4 6 10 10 =A2 20"));
    EXPECT_GT(view->blockRect(QStringLiteral("block:t"))->height(), 3 * 20);
}

TEST(PrintTables, HeaderRowAloneIsOneFilledRow) {
    auto table = std::make_shared<TableNode>(QStringLiteral("t"), std::vector<TableNode::Row>{{t("A"), t("B")}});
    PrintDocumentRenderer::Inputs in = test::printInputs({table});
    // A coloured ink makes the fill measurable. At 8 % over white, blue stays 255 while red drops
    // to about 235; a grey ink would leave the two equal, just like bare paper.
    in.inkColor = QColor(0, 0, 255);
    const auto view = PrintDocumentRenderer(in).build();
    const QRectF r = *view->blockRect(QStringLiteral("block:t"));
    // One row: 1 + (line + 20) + 1 high, its inside filled with the ink at 8 %.
    EXPECT_NEAR(r.height(), 2 + 20 + 16 * 1.35, 2);
    // Four pixels below the top is past the 1-pixel border and still above the text, so the sample
    // shows the fill.
    const QColor inside = view->toImage(1).pixelColor(int(r.width() / 2) + 40, int(r.top()) + 4);
    EXPECT_GT(inside.blue(), inside.red());
}

TEST(PrintTables, CellImagesWithAndWithoutText) {
    // The picture's key {1, 1} counts from zero and includes the header, so it belongs to the
    // second cell of the second row.
    auto table = std::make_shared<TableNode>(QStringLiteral("t"), std::vector<TableNode::Row>{{t("Head"), t("")}, {t("x"), t("")}},
                                               QVariantMap{}, QHash<QPair<int, int>, QString>{{{1, 1}, QStringLiteral("pic.png")}});
    PrintDocumentRenderer::Inputs in = test::printInputs({table});
    in.preResolvedImages = {{QStringLiteral("pic.png"), solid(48, 96)}};
    const auto view = PrintDocumentRenderer(in).build();
    // The expected total is 3 for the borders, 41.6 for the header and 116 for the picture row, or
    // 160.6. The tolerance of 2 is smaller than the 4-pixel space, so an added space would fail
    // the check.
    const QRectF r = *view->blockRect(QStringLiteral("block:t"));
    // The image row is 96 + 20 high: the empty cell text adds no 4-pixel space.
    EXPECT_NEAR(r.height(), 3 + (20 + 16 * 1.35) + (96 + 20), 2);
}

// --- embedded blocks ---

TEST(PrintEmbeds, AssetSizeLabelsAndIcons) {
    // Units step by 1024: 1536 / 1024 gives 1.5 KB, with one decimal for KB and two for MB and GB.
    // Negative, fractional, textual and absent sizes give no label. The qint64 cast is needed
    // because 3 * 1073741824 does not fit in 32 bits.
    const std::pair<QVariant, std::optional<QString>> sizes[] = {
        {1023, QStringLiteral("1023 B")},        {1536, QStringLiteral("1.5 KB")},
        {1048576, QStringLiteral("1.00 MB")},    {qint64(3) * 1073741824, QStringLiteral("3.00 GB")},
        {0, QStringLiteral("0 B")},              {-1, std::nullopt},
        {1.5, std::nullopt},                     {QStringLiteral("12"), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const auto &[value, label] : sizes)
        EXPECT_EQ(PrintDocumentRenderer::assetSizeLabel(value), label) << value.toString().toStdString();
    // The extension is compared without regard to case, and one that belongs to no known group
    // ends up as "file".
    EXPECT_EQ(PrintDocumentRenderer::assetIconKind(QStringLiteral("Report.PDF")), QStringLiteral("pdf"));
    EXPECT_EQ(PrintDocumentRenderer::assetIconKind(QStringLiteral("a.7z")), QStringLiteral("archive"));
    EXPECT_EQ(PrintDocumentRenderer::assetIconKind(QStringLiteral("a.m4a")), QStringLiteral("audio"));
    EXPECT_EQ(PrintDocumentRenderer::assetIconKind(QStringLiteral("a.MKV")), QStringLiteral("video"));
    EXPECT_EQ(PrintDocumentRenderer::assetIconKind(QStringLiteral("a.txt")), QStringLiteral("file"));
}

// The height follows the stored proportions at full column width: 500 * 500 / 1000 = 250. When
// either side is missing, zero or not a number, a 4:3 shape is used instead, giving 375.
TEST(PrintEmbeds, InkCanvasProportions) {
    const struct {
        QVariant attrs;
        double height;
    } cases[] = {{QVariant(), 375},
                 {QVariantMap{{"width", 1000}, {"height", 500}}, 250},
                 {QVariantMap{{"width", 0}, {"height", 500}}, 375},
                 {QVariantMap{{"width", QStringLiteral("wide")}}, 375}};
    for (const auto &c : cases) {
        auto node = std::make_shared<ParagraphNode>(QStringLiteral("k"), AttributedText(),
                                                    QVariantMap{{"qxBlockType", QStringLiteral("ink_canvas")}, {"qxInkCanvasAttrs", c.attrs}});
        const auto view = PrintDocumentRenderer(test::printInputs({node})).build();
        EXPECT_EQ(view->blockRect(QStringLiteral("block:k"))->height(), c.height);
    }
}

TEST(PrintEmbeds, DiagramsScaleByTheirRenderScale) {
    // The 800-pixel picture at render scale 2 is 400 wide. In a column of 500 it is centred from
    // 50 to 449. In a column of 400 it is limited to 90 %, or 360, which leaves 20 on each side.
    const std::pair<double, std::pair<int, int>> cases[] = {{500, {50, 449}}, {400, {20, 379}}};
    for (const auto &[width, span] : cases) {
        // The source carries a zero-width space in front and a blank behind, while the picture's
        // key has neither, so the lookup works only if both are removed first.
        auto node = std::make_shared<ParagraphNode>(QStringLiteral("d"), AttributedText(QStringLiteral("\u200Bgraph TD; A-->B ")),
                                                    QVariantMap{{"blockType", QStringLiteral("diagram")}});
        PrintDocumentRenderer::Inputs in = test::printInputs({node}, width);
        in.diagramImages = {{QStringLiteral("graph TD; A-->B"), PrintRenderedDiagram{solid(800, 200), 2}}};
        const auto view = PrintDocumentRenderer(in).build();
        EXPECT_EQ(redSpan(*view, QStringLiteral("block:d")), span) << width;
    }
}

TEST_F(WithTranslations, DiagramFallbacksAssetsAndDecks) {
    // Five fallbacks in one document: a diagram holding just a zero-width space, one with source
    // but no picture, an asset, a deck with a title, and a deck without data.
    const std::vector<DocumentNodePtr> nodes = {
        std::make_shared<ParagraphNode>(QStringLiteral("e"), AttributedText(QStringLiteral("\u200B")),
                                        QVariantMap{{"blockType", QStringLiteral("diagram")}}),
        std::make_shared<ParagraphNode>(QStringLiteral("d"), AttributedText(QStringLiteral("pie")),
                                        QVariantMap{{"blockType", QStringLiteral("diagram")}}),
        std::make_shared<ParagraphNode>(QStringLiteral("a"), AttributedText(QStringLiteral("file")),
                                        QVariantMap{{"blockType", QStringLiteral("asset_block")},
                                                    {"display_name", QStringLiteral("Budget.pdf")},
                                                    {"size_bytes", 1536}}),
        std::make_shared<ParagraphNode>(QStringLiteral("k"), AttributedText(),
                                        QVariantMap{{"qxBlockType", QStringLiteral("deck")},
                                                    {"deckData", QVariantMap{{"title", QStringLiteral("Plan")}}}}),
        std::make_shared<ParagraphNode>(QStringLiteral("z"), AttributedText(), QVariantMap{{"qxBlockType", QStringLiteral("deck")}})};
    const auto view = PrintDocumentRenderer(test::printInputs(nodes)).build();
    EXPECT_EQ(view->blockRect(QStringLiteral("block:e"))->height(), 60);
    // A deck without data takes 24, the same height as a one-line paragraph.
    EXPECT_EQ(view->blockRect(QStringLiteral("block:z"))->height(), 24);
    const QString text = pdfText({view.get()});
    // The asset prints its display name and size; its paragraph text "file" does not appear
    // between "1.5 KB" and the deck's label.
    EXPECT_TRUE(text.startsWith(QStringLiteral("(empty diagram) [mermaid diagram] pie Budget.pdf 1.5 KB Presentation:"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Plan"))) << text.toStdString();
}

TEST(PrintEmbeds, EmptyDiagramReadsEnglishBeforeTranslationsAreLoaded) {
    // The reset makes the starting state independent of which tests ran earlier in the same
    // process.
    S::resetForTesting();
    auto node = std::make_shared<ParagraphNode>(QStringLiteral("e"), AttributedText(), QVariantMap{{"blockType", QStringLiteral("diagram")}});
    const auto view = PrintDocumentRenderer(test::printInputs({node})).build();
    EXPECT_TRUE(pdfText({view.get()}).startsWith(QStringLiteral("(empty diagram)")));
}

TEST(PrintEmbeds, CanvasImageSpansTheColumn) {
    auto node = std::make_shared<ParagraphNode>(QStringLiteral("c"), AttributedText(), QVariantMap{{"qxBlockType", QStringLiteral("canvas")}});
    PrintDocumentRenderer::Inputs in = test::printInputs({node});
    EXPECT_EQ(PrintDocumentRenderer(in).build()->blockRect(QStringLiteral("block:c"))->height(), 16 + 20 + 16);
    in.canvasImages = {{QStringLiteral("c"), solid(1000, 300)}};
    // The picture is looked up by node id and fills the entire column: 300 * 500 / 1000 = 150. The
    // 90 % limit for ordinary images would give 135.
    EXPECT_EQ(PrintDocumentRenderer(in).build()->blockRect(QStringLiteral("block:c"))->height(), 150);
}

// --- drop caps ---

TEST(PrintDropCaps, OnlyTheFirstEligibleParagraphGetsTheSimpleCap) {
    // The heading comes first to show that it neither receives the cap nor uses it up; the next
    // plain paragraph still gets it.
    auto heading = std::make_shared<ParagraphNode>(QStringLiteral("h"), AttributedText(QStringLiteral("Title")),
                                                   QVariantMap{{"blockType", QStringLiteral("header1")}});
    auto first = std::make_shared<ParagraphNode>(QStringLiteral("p"), AttributedText(QStringLiteral("Drop here")));
    auto second = std::make_shared<ParagraphNode>(QStringLiteral("q"), AttributedText(QStringLiteral("Plain here")));
    PrintDocumentRenderer::Inputs in = test::printInputs({heading, first, second});
    in.dropCap = true;
    in.refinedDropCap = false;
    const auto view = PrintDocumentRenderer(in).build();
    // The cap sets the minimum height: 3.2 * 16 * 0.85 is 43.52, less 1 for rounding. One line of
    // text alone would give 24, as the second paragraph shows.
    EXPECT_GT(view->blockRect(QStringLiteral("block:p"))->height(), 3.2 * 16 * 0.85 - 1);
    EXPECT_EQ(view->blockRect(QStringLiteral("block:q"))->height(), 24);
    in.dropCap = false;
    EXPECT_EQ(PrintDocumentRenderer(in).build()->blockRect(QStringLiteral("block:p"))->height(), 24);
}

} // namespace

namespace {

// The rich text a block's key frame holds, when it holds one directly.
const PrintRichText *blockText(const PrintPageView &view, const QString &key) {
    for (const auto &item : view.column().items())
        if (item.box->key() == key)
            if (const auto *frame = dynamic_cast<const PrintFrame *>(item.box.get()))
                return dynamic_cast<const PrintRichText *>(frame->child());
    return nullptr;
}

TEST(PrintHeadings, InlineStylesOnlyWithInlineMath) {
    AttributedText plain(QStringLiteral("Big title"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("bold")), 0, 2}});
    // U+FFFC at index 4 stands in for the formula, and the placeholder map must use that same
    // index. Bold covers 0 to 2, just the word "Big".
    AttributedText math(QStringLiteral("Big \uFFFC"), {AttributionSpan{folivane::namedAttribution(QStringLiteral("bold")), 0, 2}},
                        {{4, mathPlaceholder(QStringLiteral("x"))}});
    const QVariantMap h3{{"blockType", QStringLiteral("header3")}};
    const auto view = PrintDocumentRenderer(test::printInputs({std::make_shared<ParagraphNode>(QStringLiteral("a"), plain, h3),
                                                               std::make_shared<ParagraphNode>(QStringLiteral("b"), math, h3)}))
                          .build();
    const PrintRichText *a = blockText(*view, QStringLiteral("block:a"));
    const PrintRichText *b = blockText(*view, QStringLiteral("block:b"));
    ASSERT_TRUE(a && b);
    // Without a formula the heading collapses to a single span at weight 600, so the bold on "Big"
    // has no effect.
    ASSERT_EQ(a->spans().children.size(), 1u);
    EXPECT_EQ(a->spans().children[0].style.fontWeight, 600);
    EXPECT_EQ(a->spans().children[0].style.fontSize, 20);
    ASSERT_GE(b->spans().children.size(), 2u);
    EXPECT_EQ(b->spans().children[0].text, QStringLiteral("Big"));
    EXPECT_EQ(b->spans().children[0].style.fontWeight, 700); // bold stays 700 inside a 600 heading
    EXPECT_EQ(b->spans().children[1].style.fontWeight, 600);
}

TEST(PrintTasks, CompletedBoxIsFilledAndOpenBoxIsNot) {
    PrintDocumentRenderer::Inputs in = test::printInputs(
        {std::make_shared<folivane::TaskNode>(QStringLiteral("d"), AttributedText(QStringLiteral("done")), true),
         std::make_shared<folivane::TaskNode>(QStringLiteral("o"), AttributedText(QStringLiteral("open")), false)});
    // Blue ink separates the two cases by the red channel: a filled box has almost none, while
    // white paper has full red. Blue would be high in both.
    in.inkColor = QColor(0, 0, 255);
    const auto view = PrintDocumentRenderer(in).build();
    const QImage img = view->toImage(1);
    // The 14-pixel box sits 6 from the right of the 28-wide marker column, centred in one line.
    const auto boxCorner = [&](const QString &key) {
        const QRectF r = *view->blockRect(key);
        // The box's left edge is 28 - 6 - 14 = 8, and its top is half a 24-high line less half the
        // box, 12 - 7 = 5. Going 3 further in both directions lands inside the outline but away
        // from the centre.
        return img.pixelColor(8 + 3, int(r.top() + 12 - 7 + 3));
    };
    EXPECT_GT(boxCorner(QStringLiteral("block:d")).blue(), 200);
    EXPECT_LT(boxCorner(QStringLiteral("block:d")).red(), 100);
    EXPECT_GT(boxCorner(QStringLiteral("block:o")).red(), 200); // white inside an open box
}

} // namespace
