// Styled text of the vector PDF export: span styles merged and joined, CJK line-breaking units,
// and whole notes (crossing bold and italic, CJK, emoji, curly quotes, lists, tasks, quotes,
// tables, long and huge texts) written to PDF and read back with poppler; the link areas and
// outline headings painting records.
#include "export/renderers/pdf_drop_cap.h"
#include "export/renderers/pdf_mark_geometry.h"
#include "export/renderers/pdf_rich_text.h"
#include "export/renderers/pdf_semantic_renderer.h"
#include "export/renderers/pdf_table.h"
#include "export/typography/typography_service.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QPageLayout>
#include <QPageSize>

#include <nlohmann/json.hpp>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-font.h>
#include <poppler/cpp/poppler-page.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-toc.h>

#include <iostream>
#include <memory>

namespace zd {
namespace styled_pdf_test {

// --- reading PDFs back ---

struct Word {
    QString text;
    QString font;
    QRectF rect;  // points, top-left origin
};

// pageTexts and words are indexed by page, counted from 0, with one entry a page. A file that
// cannot be loaded gives an object left at its defaults, with 0 pages, so a test has to check the
// page count or a found word before it goes on.
struct ReadPdf {
    int pages = 0;
    QStringList pageTexts;
    QList<QList<Word>> words;
};

ReadPdf readPdf(const QByteArray &bytes) {
    ReadPdf out;
    // load_from_raw_data does not copy: poppler keeps reading from the given bytes while the
    // document lives. Here bytes belongs to the caller and outlives doc; the other places that
    // load a document this way need the same, so the bytes must not be a temporary.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc) return out;
    out.pages = doc->pages();
    for (int i = 0; i < out.pages; ++i) {
        std::unique_ptr<poppler::page> page(doc->create_page(i));
        // to_utf8 returns a byte vector without a closing zero, so the length must be passed
        // along. The KC normalisation turns Kangxi radicals back into the usual ideographs; it is
        // applied to page texts and words alike, so both can be compared with the same literals.
        const auto utf8 = page->text().to_utf8();
        out.pageTexts << QString::fromUtf8(utf8.data(), int(utf8.size())).normalized(QString::NormalizationForm_KC);
        QList<Word> words;
        // Without this option the boxes carry no font information and Word::font would stay empty.
        for (const poppler::text_box &box : page->text_list(poppler::page::text_list_include_font)) {
            const auto t = box.text().to_utf8();
            const poppler::rectf r = box.bbox();
            words.append(Word{QString::fromUtf8(t.data(), int(t.size())).normalized(QString::NormalizationForm_KC),
                              QString::fromStdString(box.has_font_info() ? box.get_font_name() : std::string()),
                              QRectF(r.x(), r.y(), r.width(), r.height())});
        }
        out.words << words;
    }
    return out;
}

// Pages are joined with a line feed, so order can be checked across page breaks. A phrase that is
// split over two lines or pages does not match as one string.
QString allText(const ReadPdf &pdf) { return pdf.pageTexts.join(QLatin1Char('\n')); }

const Word *findWord(const ReadPdf &pdf, const QString &text, int *page = nullptr) {
    // Compares whole words, as poppler splits them at blanks, so a text with a blank in it is not
    // found. The first hit in page order wins, and page is written just then. The pointer goes
    // into pdf.words, so the ReadPdf must stay alive as long as it is used.
    for (int p = 0; p < pdf.words.size(); ++p)
        for (const Word &w : pdf.words[p])
            if (w.text == text) {
                if (page) *page = p;
                return &w;
            }
    return nullptr;
}

// Whether every text comes out, in this order.
::testing::AssertionResult inOrder(const QString &text, const QStringList &expected) {
    // Each search starts behind the previous hit, so a string listed twice has to occur twice. The
    // first miss ends the check, and its message quotes at most 3000 characters of the text.
    qsizetype at = 0;
    for (const QString &word : expected) {
        const qsizetype found = text.indexOf(word, at);
        if (found < 0)
            return ::testing::AssertionFailure() << "missing or out of order: " << word.toStdString() << "\n"
                                                 << text.left(3000).toStdString();
        at = found + word.size();
    }
    return ::testing::AssertionSuccess();
}


// Page `index` drawn at `dpi` (72: one pixel a point).
QImage pageImage(const QByteArray &bytes, int index, double dpi = 72) {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    if (!doc || index >= doc->pages()) return {};
    std::unique_ptr<poppler::page> page(doc->create_page(index));
    poppler::page_renderer renderer;
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image img = renderer.render_page(page.get(), dpi, dpi);
    // This QImage wraps the pixels owned by img, so copy() has to take its own before img is
    // destroyed at the return. The renderer was asked for the same ARGB32 layout that is named
    // here; the two must not drift apart.
    return QImage(reinterpret_cast<const uchar *>(img.const_data()), img.width(), img.height(), img.bytes_per_row(),
                  QImage::Format_ARGB32)
        .copy();
}

// How many pixels of a rectangle are close to a colour.
int pixelsNear(const QImage &image, const QRectF &rect, const QColor &colour, int tolerance = 40) {
    int count = 0;
    // The rectangle is widened to whole pixels and then cut to the image, so word boxes with
    // fractions can be passed as they are. A rectangle off the page counts 0.
    const QRect r = rect.toAlignedRect().intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The distance is the sum of the three channel differences and has to stay below the
            // tolerance. At the default 40 a colour off by 13 in each channel (39) counts, one off
            // by 14 (42) does not.
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue()) <
                tolerance)
                ++count;
        }
    return count;
}

// Pixels with ink outside the standard margins of an A4 page drawn at 72 dpi.
int inkOutsideMargins(const QImage &page) {
    // Left 74, top 68, right 62 and bottom 68 points leave an area of 459 x 706 points. The
    // numbers fit an image of 72 dpi, where a pixel is a point, and a note rendered with the
    // default options.
    const QRect content(74, 68, 595 - 74 - 62, 842 - 68 - 68);
    int count = 0;
    // Grey values of 250 and more count as paper, which lets nearly white pixels pass. The page
    // number and the running header are not exempt, so they have to lie inside the area too.
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (!content.contains(x, y) && qGray(page.pixel(x, y)) < 250) ++count;
    return count;
}

// --- building notes ---

ExportSpan span(ExportSpanType type, int start, int end, Json data = nullptr) {
    // end is the last character covered, not the one after it: 0 to 4 on "abcdefghij" is "abcde".
    // A null value leaves data unset, so a span without data differs from one with an empty
    // object.
    ExportSpan s{type, start, end, std::nullopt};
    if (!data.is_null()) s.data = OwnedJson(std::move(data));
    return s;
}

ExportBlock block(ExportBlockType type, const QString &text, Json attrs = Json::object(), int level = 0,
                  QList<ExportSpan> spans = {}) {
    // The counter runs on through the whole test program, so blocks built here have different ids
    // even when their texts are equal.
    static int counter = 0;
    ExportBlock b;
    b.id = QStringLiteral("blk%1").arg(++counter);
    b.type = type;
    b.run.text = text;
    b.run.spans = std::move(spans);
    b.attrs = OwnedJson(std::move(attrs));
    b.level = level;
    return b;
}

ExportDocument note(QList<ExportBlock> blocks, const QString &title = QStringLiteral("Styled Note")) {
    ExportDocument d;
    d.noteId = QStringLiteral("n1");
    d.metadata.title = title;
    d.metadata.updated = QDateTime(QDate(2026, 5, 1), QTime(8, 0));
    d.blocks = std::move(blocks);
    return d;
}

// Options are left at their defaults, which gives A4 with the standard margins; inkOutsideMargins
// and the tests that compute with 595 points rely on it.
ExportContext pdfContext() {
    ExportContext::Inputs in;
    in.noteIds = QStringList{QStringLiteral("n1")};
    in.format = ExportFormat::pdf;
    in.vaultName = QStringLiteral("Garden");
    return ExportContext(std::move(in));
}

Json cell(const QString &text) { return Json{{"text", text.toStdString()}}; }

class PdfStyledExport : public ::testing::Test {
protected:
    QByteArray render(const ExportDocument &d, std::chrono::seconds limit = std::chrono::seconds(60)) {
        QByteArray bytes = test::wait(m_renderer.renderToBytes(d, pdfContext()), limit);
        // ZD_KEEP_PDF=dir keeps each test's file there for a look.
        if (const QString dir = qEnvironmentVariable("ZD_KEEP_PDF"); !dir.isEmpty()) {
            // The file takes the name of the running test, so a test that renders more than once
            // leaves its last result.
            QFile out(dir + QLatin1Char('/') + ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pdf");
            if (out.open(QIODevice::WriteOnly)) out.write(bytes);
        }
        return bytes;
    }
    PdfSemanticRenderer m_renderer;
};

// --- spans (no fonts needed: distinct font objects stand for the slots) ---

struct FakeFonts {
    PdfFontSet set;
    FakeFonts() {
        // Each call makes a new object of the same face. What counts is the object's identity, so
        // the slots can be told apart without loading a theme's fonts.
        const auto f = [] { return std::make_shared<PdfStandardFont>(PdfStandardFont::Face::helvetica); };
        set.bodyRegular = f();
        set.bodyBold = f();
        set.bodyItalic = f();
        set.bodyBoldItalic = f();
        set.headingRegular = f();
        set.headingBold = f();
        set.mono = f();
        set.monoBold = f();
    }
};

QString faceName(const PdfFontSet &fonts, const PdfFontRef &face) {
    // Compares the font objects themselves and not their faces, since in FakeFonts each slot holds
    // Helvetica. A face that is unset or comes from elsewhere is "other".
    if (face == fonts.bodyRegular) return "regular";
    if (face == fonts.bodyBold) return "bold";
    if (face == fonts.bodyItalic) return "italic";
    if (face == fonts.bodyBoldItalic) return "boldItalic";
    if (face == fonts.mono) return "mono";
    if (face == fonts.monoBold) return "monoBold";
    if (face == fonts.headingBold) return "headingBold";
    if (face == fonts.headingRegular) return "headingRegular";
    return "other";
}

// The leaves of a span tree as "text:face" pieces, neighbours of one face joined.
QStringList pieces(const PdfFontSet &fonts, const PdfTextSpan &root) {
    QStringList out;
    QString lastFace;
    // The recursion needs a named function object, as a lambda cannot call itself by name. Each
    // node's style is laid over its parent's before it is used, so a leaf that sets no face of its
    // own reports the inherited one.
    std::function<void(const PdfTextSpan &, const PdfSpanStyle &)> walk = [&](const PdfTextSpan &s, const PdfSpanStyle &parent) {
        const PdfSpanStyle style = s.style.over(parent);
        if (!s.text.isEmpty()) {
            const QString face = faceName(fonts, style.face);
            // section(':', 0, 0) cuts the face off the last piece again: "ab:bold" followed by "c"
            // in bold becomes "abc:bold". Texts given to this helper must therefore have no colon.
            if (!out.isEmpty() && face == lastFace) out.last() = out.last().section(':', 0, 0) + s.text + ":" + face;
            else out << s.text + ":" + face;
            lastFace = face;
        }
        for (const auto &c : s.children) walk(c, style);
    };
    walk(root, PdfSpanStyle{});
    return out;
}

TEST(PdfTextSpans, CrossingSpansMergeIntoFourRuns) {
    FakeFonts f;
    const ExportTheme theme = ExportTheme::professional();
    // Bold covers "abcde" and italic "defghi", so the style changes before d, f and j. That gives
    // four runs, with the overlap "de" in both styles.
    ExportTextRun run{QStringLiteral("abcdefghij"),
                      {span(ExportSpanType::bold, 0, 4), span(ExportSpanType::italic, 3, 8)}};
    EXPECT_EQ(pieces(f.set, PdfSemanticRenderer::buildTextSpan(run, f.set, theme, 11)),
              (QStringList{"abc:bold", "de:boldItalic", "fghi:italic", "j:regular"}));
}

TEST(PdfTextSpans, MergedStylesFollowTheSpanRules) {
    FakeFonts f;
    const ExportTheme theme = ExportTheme::professional();
    // The ranges are 0 to 0 because mergedStyle is handed the set of spans that apply, not a text.
    // The set holds pointers, so the spans are named locals that outlive the table of cases.
    const ExportSpan hiMissing = span(ExportSpanType::highlight, 0, 0);
    const ExportSpan hiBad = span(ExportSpanType::highlight, 0, 0, Json{{"color", "abc"}});
    const ExportSpan hiBare = span(ExportSpanType::highlight, 0, 0, Json{{"color", "1E90FF"}});
    const ExportSpan code = span(ExportSpanType::code, 0, 0);
    const ExportSpan sup = span(ExportSpanType::superscript, 0, 0);
    const ExportSpan big = span(ExportSpanType::fontSize, 0, 0, Json{{"scale", 2}});
    const ExportSpan link = span(ExportSpanType::link, 0, 0, Json{{"url", "https://example.org"}});
    struct Case {
        const char *name;
        PdfSemanticRenderer::SpanSet set;
        std::optional<QColor> background;
        double size;
        QString face;
    };
    // A missing or three-digit highlight colour falls back to FFF3CD, while six digits without #
    // are accepted. Where code and highlight meet, the first span of the set decides the
    // background. Sizes start from 11: code scales the size in force, so 11 x 2 x 0.9 = 19.8, but
    // superscript ignores the doubling and gives 11 x 0.7 = 7.7.
    const Case cases[] = {
        {"highlight without colour", {&hiMissing}, QColor(0xFF, 0xF3, 0xCD), 11, "regular"},
        {"highlight abc", {&hiBad}, QColor(0xFF, 0xF3, 0xCD), 11, "regular"},
        {"highlight without #", {&hiBare}, QColor(0x1E, 0x90, 0xFF), 11, "regular"},
        {"code first in a highlight", {&code, &hiBare}, QColor(0xF0, 0xF0, 0xF0), 11 * 0.9, "mono"},
        {"highlight first over code", {&hiBare, &code}, QColor(0x1E, 0x90, 0xFF), 11 * 0.9, "mono"},
        {"superscript in a doubled size", {&big, &sup}, std::nullopt, 11 * 0.7, "regular"},
        {"code in a doubled size", {&big, &code}, QColor(0xF0, 0xF0, 0xF0), 11 * 1.8, "mono"},
        {"link", {&link}, std::nullopt, 11, "regular"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PdfSpanStyle s = PdfSemanticRenderer::mergedStyle(c.set, f.set, theme, false, 11);
        EXPECT_EQ(s.background, c.background);
        ASSERT_TRUE(s.fontSize);
        EXPECT_NEAR(*s.fontSize, c.size, 1e-9);
        EXPECT_EQ(faceName(f.set, s.face), c.face);
    }
    // The table of cases passes false as the fourth argument; with true a link carries both
    // decorations and still has the theme's link colour.
    const PdfSpanStyle linked = PdfSemanticRenderer::mergedStyle({&link}, f.set, theme, true, 11);
    EXPECT_EQ(linked.color, theme.colors.link);
    EXPECT_EQ(linked.decoration, PdfTextDecoration::both);
}

TEST(PdfTextSpans, LinksJoinOnlyWithEqualTargetsAndFormulasShowTheirSource) {
    FakeFonts f;
    const ExportTheme theme = ExportTheme::professional();
    const auto children = [&](const ExportTextRun &run) {
        return PdfSemanticRenderer::buildTextSpan(run, f.set, theme, 11).children.size();
    };
    const Json a{{"url", "https://a.example"}}, b{{"url", "https://b.example"}};
    // "ab" and "cd" are links that touch. With one target they become one child; with two they
    // must stay apart, or a click on one half would open the other's target.
    EXPECT_EQ(children({"abcd", {span(ExportSpanType::link, 0, 1, a), span(ExportSpanType::link, 2, 3, a)}}), 1u);
    EXPECT_EQ(children({"abcd", {span(ExportSpanType::link, 0, 1, a), span(ExportSpanType::link, 2, 3, b)}}), 2u);
    // The dollar signs go directly around the stored source, blanks included, so " x^2 " shows as
    // "$ x^2 $". The covered text "x y" is not shown.
    const PdfTextSpan formula = PdfSemanticRenderer::buildTextSpan(
        {"x y", {span(ExportSpanType::mathInline, 0, 2, Json{{"latex", " x^2 "}})}}, f.set, theme, 11);
    ASSERT_EQ(formula.children.size(), 1u);
    EXPECT_EQ(formula.children[0].text, "$ x^2 $");
    EXPECT_EQ(formula.children[0].style.face, f.set.mono);
    EXPECT_EQ(formula.children[0].style.color, QColor(0x61, 0x61, 0x61));
    // Zero-width characters and soft hyphens go; an empty run has no children.
    EXPECT_EQ(PdfSemanticRenderer::sanitize(QString::fromUtf8("a\u200Bb\u00ADc\uFEFF")), "abc");
    EXPECT_TRUE(PdfSemanticRenderer::buildTextSpan({QString::fromUtf8("\u200B\u200D"), {}}, f.set, theme, 11).children.empty());
}

TEST(PdfTextSpans, ColoursParseOnlyInTheSixDigitForm) {
    // The form is # and exactly six hex digits; anything else gives nullopt and not a partly read
    // colour. A highlight span is more lenient, as the merged styles above show: it takes the six
    // digits without the #.
    const std::pair<const char *, std::optional<QColor>> cases[] = {
        {"#1E90FF", QColor(0x1E, 0x90, 0xFF)}, {"#000000", QColor(0, 0, 0)}, {"#abc", std::nullopt},
        {"#11223344", std::nullopt}, {"1E90FF", std::nullopt}, {"#12G456", std::nullopt}, {"", std::nullopt}};
    for (const auto &[text, colour] : cases) EXPECT_EQ(PdfSemanticRenderer::parseColor(text), colour) << text;
}

TEST(PdfTextSpans, CjkTextBreaksIntoUnitsWithPunctuationHeld) {
    PdfSpanStyle style;
    const auto units = [&](const QString &text) {
        QStringList out;
        for (const PdfTextSpan &s : PdfSemanticRenderer::cjkBreakSpans(text, style)) out << s.text;
        return out;
    };
    // Closing punctuation stays with the character before it and opening punctuation with the one
    // after it, so a line can neither begin with a full stop nor end with an opening bracket. Each
    // border between two units is a place where a line may break.
    EXPECT_EQ(units(QString::fromUtf8("中文。")), (QStringList{QString::fromUtf8("中"), QString::fromUtf8("文。")}));
    EXPECT_EQ(units(QString::fromUtf8("（中文")), (QStringList{QString::fromUtf8("（中"), QString::fromUtf8("文")}));
    EXPECT_EQ(units(QString::fromUtf8("中abc。")), (QStringList{QString::fromUtf8("中"), QString::fromUtf8("abc。")}));
    EXPECT_EQ(units(QString::fromUtf8("他说「你好」")),
              (QStringList{QString::fromUtf8("他"), QString::fromUtf8("说"), QString::fromUtf8("「你"),
                           QString::fromUtf8("好」")}));
    // These two characters lie beyond the first plane and take two UTF-16 units each; a cut after
    // each unit would tear them into halves.
    EXPECT_EQ(units(QString::fromUtf8("𠀀𠀁")), (QStringList{QString::fromUtf8("𠀀"), QString::fromUtf8("𠀁")}));
    EXPECT_EQ(units("plain words stay"), QStringList{"plain words stay"});
    EXPECT_TRUE(units(QString()).isEmpty());
}

// --- links and headings recorded while painting ---

TEST(PdfMarkGeometry, PageRectFollowsTheTransformAndResolution) {
    QImage at144(400, 400, QImage::Format_ARGB32);
    at144.setDotsPerMeterX(5669);  // 144 dpi
    at144.setDotsPerMeterY(5669);
    QPainter p(&at144);
    p.translate(20, 40);
    // At 144 dpi two pixels make a point. The corner (10, 10) moves by (20, 40) to (30, 50) and
    // becomes (15, 25) in points; 100 x 50 becomes 50 x 25. The tolerance allows for the
    // resolution being stored as whole dots a metre.
    const QRectF r = pdfPageRect(p, QRectF(10, 10, 100, 50));
    EXPECT_NEAR(r.x(), 15, 0.1);
    EXPECT_NEAR(r.y(), 25, 0.1);
    EXPECT_NEAR(r.width(), 50, 0.1);
    EXPECT_NEAR(r.height(), 25, 0.1);
}

TEST(PdfMarkGeometry, OnlyWebAndMailLinksBecomeActions) {
    // The scheme is compared without regard to case, and something has to follow it: a bare web or
    // mail prefix is refused, just like the other schemes and relative paths.
    const std::pair<const char *, bool> cases[] = {
        {"https://example.org/a?b=c", true}, {"http://example.org", true}, {"mailto:someone@example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},       {"javascript:alert(1)", false}, {"file:///etc/passwd", false},
        {"ftp://example.org", false},        {"zodozad://note/1", false},    {"/relative/path", false},
        {"https://", false},                 {"mailto:", false},             {"", false}};
    for (const auto &[url, allowed] : cases) EXPECT_EQ(pdfLinkActionAllowed(url), allowed) << url;
}

TEST_F(PdfStyledExport, PaintingRecordsLinkAreasWhereTheWordsAreAndHeadingsInOrder) {
    const PdfFontSet &fonts = *test::wait(TypographyService::instance().loadFontsForTheme(ExportTheme::professional()),
                                          std::chrono::seconds(60));
    const ExportTheme theme = ExportTheme::professional();
    const QString text = QStringLiteral("Read the Guide or the Script then write");
    // Both ends are inclusive: 9 to 13 is "Guide" and 22 to 27 is "Script".
    ExportTextRun run{text,
                      {span(ExportSpanType::link, 9, 13, Json{{"url", "https://example.org/guide"}}),
                       span(ExportSpanType::link, 22, 27, Json{{"url", "javascript:alert(1)"}})}};
    auto rich = m_renderer.buildRichContentWithMath(run, fonts, theme, false, 11);
    ExportBlock heading = block(ExportBlockType::heading, QStringLiteral("Chapter One"), {{"level", 2}});
    BlockStyleMap styles = BlockStyleMap::fromTheme(theme);
    PdfElementRef headingElement = m_renderer.renderHeading(heading, styles.headings, fonts, theme);

    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfMarks marks;
    {
        // The inner scope matters: at its end the painter goes first and the writer after it,
        // which completes the PDF in the buffer before readPdf looks at it.
        QPdfWriter writer(&buffer);
        // At 72 dpi a painter unit is a point, and with zero margins the origin is the corner of
        // the paper, so element positions can be compared with poppler's boxes as they are.
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        PdfFlowContext ctx;
        ctx.painter = &painter;
        ctx.marks = &marks;
        ctx.page = 0;
        // Layout comes first and works out the element for a fixed width of 400 points and free
        // height. Placing the box is done by hand between layout and paint, as no page flow is
        // involved here.
        headingElement->layout(ctx, PdfConstraints{400, 400, 0, kPdfUnbounded});
        headingElement->box.x = 60;
        headingElement->box.y = 50;
        headingElement->paint(ctx);
        headingElement->paint(ctx);  // a second painting adds no second entry
        painter.translate(30, 100);  // the element paints in a moved coordinate system
        rich->layout(ctx, PdfConstraints{400, 400, 0, kPdfUnbounded});
        rich->box.x = 40;
        rich->box.y = 20;
        rich->paint(ctx);
    }
    ASSERT_EQ(marks.outline.size(), 1u);
    EXPECT_EQ(marks.outline[0].title, "Chapter One");
    EXPECT_EQ(marks.outline[0].level, 2);
    EXPECT_NEAR(marks.outline[0].y, 50, 0.01);
    ASSERT_EQ(marks.links.size(), 1u) << "the javascript link must not become an action";
    EXPECT_EQ(marks.links[0].url, "https://example.org/guide");
    EXPECT_EQ(marks.links[0].page, 0);
    const ReadPdf pdf = readPdf(buffer.data());
    const Word *guide = findWord(pdf, "Guide");
    ASSERT_TRUE(guide);
    // The recorded area has to enclose the word where poppler finds it: the sides agree within 1.5
    // points, and top and bottom lie at least as far out, give or take half a point.
    const QRectF area = marks.links[0].rect;
    EXPECT_NEAR(area.left(), guide->rect.left(), 1.5);
    EXPECT_NEAR(area.right(), guide->rect.right(), 1.5);
    EXPECT_LE(area.top(), guide->rect.top() + 0.5);
    EXPECT_GE(area.bottom(), guide->rect.bottom() - 0.5);
    EXPECT_GT(area.left(), 30 + 40) << "the painter's translation is part of the page position";
}

// --- whole notes ---

TEST_F(PdfStyledExport, StyledNoteReadsBackInOrderWithItsFaces) {
    const QString styled = QStringLiteral("abcdefghij");
    const QString quotes = QString::fromUtf8("She said \u201Cgood morning\u201D and it\u2019s fine");
    QList<ExportBlock> blocks{
        block(ExportBlockType::heading, QStringLiteral("Field Guide"), {{"level", 1}}),
        block(ExportBlockType::paragraph, QStringLiteral("ab cd ef gh"), Json::object(), 0,
              {span(ExportSpanType::bold, 0, 4), span(ExportSpanType::italic, 3, 10)}),
        block(ExportBlockType::paragraph, QString::fromUtf8("山间的雾气很浓。中文混排 mixed 文本")),
        block(ExportBlockType::paragraph, QString::fromUtf8("Leaves \U0001F33F and rain")),
        block(ExportBlockType::paragraph, quotes),
        block(ExportBlockType::listItem, QStringLiteral("Outer bullet"), {{"listType", "bullet"}}, 0),
        block(ExportBlockType::listItem, QStringLiteral("Inner bullet"), {{"listType", "bullet"}}, 1),
        block(ExportBlockType::listItem, QStringLiteral("First step"), {{"listType", "ordered"}}, 0),
        block(ExportBlockType::listItem, QStringLiteral("Second step"), {{"listType", "ordered"}}, 0),
        block(ExportBlockType::todoItem, QStringLiteral("Open task"), {{"checked", false}}),
        block(ExportBlockType::todoItem, QStringLiteral("Done task"), {{"checked", true}}),
        block(ExportBlockType::blockquote, QStringLiteral("Quoted wisdom")),
        block(ExportBlockType::hr, QString()),
        block(ExportBlockType::paragraph, QStringLiteral("Visit the site today"), Json::object(), 0,
              {span(ExportSpanType::link, 10, 13, Json{{"url", "https://example.org"}})}),
        block(ExportBlockType::codeBlock, QStringLiteral("int main() {}")),
    };
    // The two ordered items stand at places 7 and 8 of the list above; a block inserted before
    // them moves these indices. block() sets no list number, so it is given here.
    blocks[7].listNumber = 1;
    blocks[8].listNumber = 2;
    const QByteArray bytes = render(note(blocks));
    const ReadPdf pdf = readPdf(bytes);
    ASSERT_EQ(pdf.pages, 1);
    EXPECT_EQ(inkOutsideMargins(pageImage(bytes, 0)), 0);
    const QString text = allText(pdf);
    // The emoji is left out of this list because it reads back as no text; "Leaves" and "and rain"
    // stand on its two sides. The embedded fonts are examined for it instead.
    EXPECT_TRUE(inOrder(text, {"Field Guide", "ab", "cd", "ef", "gh", QString::fromUtf8("山间的雾气很浓。"),
                               "mixed", "Leaves", "and rain", QString::fromUtf8("\u201Cgood morning\u201D"),
                               QString::fromUtf8("it\u2019s"), "Outer bullet", "Inner bullet", "1.", "First step",
                               "2.", "Second step", "Open task", "Done task", "Quoted wisdom", "Visit the site today",
                               "int main() {}"}));
    // Qt's writer maps no text back for glyphs beyond the first plane, so the emoji shows as
    // the embedded fallback face that draws it.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
    bool emojiFace = false;
    for (const poppler::font_info &font : doc->fonts())
        emojiFace = emojiFace || QString::fromStdString(font.name()).contains(QRegularExpression("Symbola|Emoji"));
    EXPECT_TRUE(emojiFace) << "the emoji comes from the fallback font";
    // Bold over "ab c", italic from "d" on: the words carry their faces.
    const auto fontOf = [&](const QString &w) {
        const Word *word = findWord(pdf, w);
        return word ? word->font : QStringLiteral("<missing>");
    };
    // Bold runs from 0 to 4 over "ab cd" and italic from 3 to 10 over "cd ef gh". So "ab" is bold
    // alone and "ef" italic alone, while "cd" lies under both.
    EXPECT_TRUE(fontOf("ab").contains("Bold") && !fontOf("ab").contains("Italic")) << fontOf("ab").toStdString();
    EXPECT_TRUE(fontOf("ef").contains("Italic") && !fontOf("ef").contains("Bold")) << fontOf("ef").toStdString();
    EXPECT_TRUE(fontOf("Field").contains("Bold")) << fontOf("Field").toStdString();
    EXPECT_FALSE(fontOf("Quoted").contains("Italic")) << "quotes are set upright";
    // Nested items stand further in; the number column pushes ordered text right of bullets.
    const Word *outer = findWord(pdf, "Outer"), *inner = findWord(pdf, "Inner"), *first = findWord(pdf, "First");
    ASSERT_TRUE(outer && inner && first);
    EXPECT_NEAR(inner->rect.left() - outer->rect.left(), 18, 1);
    EXPECT_NEAR(first->rect.left() - outer->rect.left(), 12, 1);
}

TEST_F(PdfStyledExport, BodyLinesKeepTheThemeLinePitch) {
    QStringList words;
    for (int i = 0; i < 400; ++i) words << QStringLiteral("w%1").arg(i);
    const ReadPdf pdf = readPdf(render(note({block(ExportBlockType::paragraph, words.join(' '))})));
    ASSERT_GE(pdf.pages, 1);
    QList<double> tops;
    // A word starts a new line when its top is more than a point below the last one kept. Words
    // that do not begin with w, such as those of the title and the page number, are passed over.
    for (const Word &w : pdf.words[0])
        if (w.text.startsWith('w') && (tops.isEmpty() || w.rect.top() > tops.last() + 1)) tops << w.rect.top();
    ASSERT_GE(tops.size(), 5);
    const ExportTheme theme = ExportTheme::professional();
    const double pitch = BlockStyleMap::fromTheme(theme).paragraph.fontSize * theme.baseLineHeight;
    for (qsizetype i = 1; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], pitch, 0.05) << i;
}

Json tableAttrs(int rows, int cols, const std::function<QString(int, int)> &text) {
    // Calls text for each row and column, row by row, and packs the answers into the cells
    // attribute. An empty answer still makes a cell, so the rows keep one length; merged regions
    // rely on that for the cells they cover.
    Json all = Json::array();
    for (int r = 0; r < rows; ++r) {
        Json row = Json::array();
        for (int c = 0; c < cols; ++c) row.push_back(cell(text(r, c)));
        all.push_back(row);
    }
    return Json{{"cells", all}};
}

TEST_F(PdfStyledExport, SixtyRowTableRepeatsItsHeaderOnEveryPage) {
    const Json attrs = tableAttrs(61, 3, [](int r, int c) {
        if (r == 0) return QStringList{"Species", "Count", "Place"}[c];
        return QStringLiteral("r%1c%2 some words to fill the cell").arg(r).arg(c);
    });
    const QByteArray bytes = render(note({block(ExportBlockType::table, QString(), attrs)}));
    const ReadPdf pdf = readPdf(bytes);
    ASSERT_GE(pdf.pages, 2);
    for (int p = 0; p < pdf.pages; ++p) {
        SCOPED_TRACE(p);
        // The "r" behind the three header words asks for text of the body below them, so a page
        // that ended right after its header would fail.
        EXPECT_TRUE(inOrder(pdf.pageTexts[p], {"Species", "Count", "Place", "r"}));
    }
    QStringList cells;
    // The c behind the row number keeps r1c0 from matching inside r11c0.
    for (int r = 1; r <= 60; ++r) cells << QStringLiteral("r%1c0").arg(r) << QStringLiteral("r%1c2").arg(r);
    EXPECT_TRUE(inOrder(allText(pdf), cells));
    for (int p = 0; p < pdf.pages; ++p) EXPECT_EQ(inkOutsideMargins(pageImage(bytes, p)), 0) << "page " << p;
}

TEST_F(PdfStyledExport, RowTallerThanAPageIsCutAndContinuesBelowTheHeader) {
    // 2500 numbered words in one cell make a row longer than a page, placed between the header and
    // a short last row.
    QStringList words;
    for (int i = 0; i < 2500; ++i) words << QStringLiteral("t%1").arg(i);
    const Json attrs = tableAttrs(3, 2, [&](int r, int c) {
        if (r == 0) return c == 0 ? QStringLiteral("Head") : QStringLiteral("Notes");
        if (r == 1) return c == 0 ? QStringLiteral("short") : words.join(' ');
        return c == 0 ? QStringLiteral("after") : QStringLiteral("last row");
    });
    const QByteArray bytes = render(note({block(ExportBlockType::table, QString(), attrs),
                                          block(ExportBlockType::paragraph, QStringLiteral("Closing words."))}));
    const ReadPdf pdf = readPdf(bytes);
    ASSERT_GE(pdf.pages, 3);
    for (int p = 0; p < pdf.pages; ++p) EXPECT_EQ(inkOutsideMargins(pageImage(bytes, p)), 0) << "page " << p;
    QStringList order{"Head", "short", "t0"};
    for (int i = 100; i < 2500; i += 100) order << QStringLiteral("t%1").arg(i);
    order << "t2499" << "after" << "last row" << "Closing words.";
    EXPECT_TRUE(inOrder(allText(pdf), order));
    // The first page starts the row; every later page with its rest shows the header first.
    EXPECT_TRUE(pdf.pageTexts[0].contains("t0"));
    // Pages after the first repeat the header before the rest of the row. The last page is left
    // out, as it may hold little more than the end of the table and the closing paragraph.
    for (int p = 1; p < pdf.pages - 1; ++p) EXPECT_TRUE(inOrder(pdf.pageTexts[p], {"Head", "Notes", "t"})) << p;
    EXPECT_EQ(allText(pdf).count("t1234 "), 1) << "no line is drawn twice";
}

TEST_F(PdfStyledExport, MergedCellsSpanTheirColumnsAndRows) {
    // The cells that a region covers are given as empty texts: column 2 of row 1 for the wide one,
    // and rows 2 and 3 of column 0 for the tall one.
    Json attrs = tableAttrs(4, 3, [](int r, int c) {
        if (r == 0) return QStringList{"Name", "Left", "Right"}[c];
        if (r == 1 && c == 1) return QStringLiteral("wide merged text");
        if (r == 1 && c == 0) return QStringLiteral("tall region text that runs over the rows it covers");
        if (c == 0 || (r == 1 && c == 2)) return QString();
        return QStringLiteral("v%1%2").arg(r).arg(c);
    });
    // Both ends of a region are inclusive. The first covers columns 1 and 2 of row 1, the second
    // rows 1 to 3 of column 0, so they touch without sharing a cell.
    attrs["mergedCells"] = Json::array({Json{{"startRow", 1}, {"startCol", 1}, {"endRow", 1}, {"endCol", 2}},
                                        Json{{"startRow", 1}, {"startCol", 0}, {"endRow", 3}, {"endCol", 0}}});
    const QByteArray bytes = render(note({block(ExportBlockType::table, QString(), attrs)}));
    const ReadPdf pdf = readPdf(bytes);
    ASSERT_EQ(pdf.pages, 1);
    EXPECT_EQ(inkOutsideMargins(pageImage(bytes, 0)), 0);
    EXPECT_TRUE(inOrder(allText(pdf).simplified(), {"Name", "Left", "Right"}));
    const Word *wide = findWord(pdf, "wide"), *left = findWord(pdf, "Left"), *right = findWord(pdf, "Right");
    const Word *v21 = findWord(pdf, "v21"), *v22 = findWord(pdf, "v22");
    ASSERT_TRUE(wide && left && right && v21 && v22);
    EXPECT_NEAR(wide->rect.left(), left->rect.left(), 1) << "the merged cell starts in its first column";
    EXPECT_LT(v21->rect.left(), v22->rect.left());
    // The tall region's words all come out, spread over the rows it covers.
    EXPECT_TRUE(inOrder(allText(pdf).simplified(), {"tall", "region", "covers"}));
    const Word *tall = findWord(pdf, "tall"), *covers = findWord(pdf, "covers");
    ASSERT_TRUE(tall && covers);
    EXPECT_GT(covers->rect.top(), tall->rect.top());
}

TEST_F(PdfStyledExport, FiveMegabyteParagraphExportsInBoundedTime) {
    struct Shape {
        const char *name;
        std::function<QString(int)> piece;
    };
    // Latin words, and CJK text without a single space (every character a break opportunity).
    const Shape shapes[] = {{"latin words", [](int i) { return QStringLiteral("word%1 ").arg(i % 1000); }},
                            {"cjk", [](int i) { return QString::fromUtf8("山间的雾气很浓。").repeated(1 + i % 2); }}};
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        QString huge;
        huge.reserve(5 * 1024 * 1024 + 16);
        // size() counts UTF-16 units of two bytes, so the loop ends at 2,621,440 units, which is 5
        // MB. The marker word added after it shows whether the end of the text reached the last
        // page.
        for (int i = 0; huge.size() * 2 < 5 * 1024 * 1024; ++i) huge += shape.piece(i);
        huge += QStringLiteral("FinalWord");
        QElapsedTimer timer;
        timer.start();
        // The bound is the 240 seconds given to wait; the measured time is just printed.
        const QByteArray bytes = render(note({block(ExportBlockType::paragraph, huge)}), std::chrono::seconds(240));
        const qint64 ms = timer.elapsed();
        // The document is opened directly, as readPdf would extract the words of some hundreds of
        // pages where the last one is enough.
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(bytes.constData(), int(bytes.size())));
        ASSERT_TRUE(doc);
        EXPECT_GT(doc->pages(), 200);
        std::unique_ptr<poppler::page> last(doc->create_page(doc->pages() - 1));
        const auto utf8 = last->text().to_utf8();
        EXPECT_TRUE(QString::fromUtf8(utf8.data(), int(utf8.size())).contains("FinalWord"));
        std::cout << shape.name << ", 5 MB paragraph: " << doc->pages() << " pages in " << ms << " ms\n";
    }
}


TEST(PdfTableText, MergedTextIsDividedIntoPiecesOfWholeEstimatedLines) {
    // At 10 pt a line of 60 pt holds 10 characters (0.6 em each).
    ExportTextRun run{QStringLiteral("abcdefghijklmnopqrstuvwxyz0123"),
                      {span(ExportSpanType::bold, 8, 12), span(ExportSpanType::italic, 25, 40)}};
    // 30 characters at 10 a line are three lines, one for each piece. Bold 8 to 12 crosses the
    // first cut at 10: it becomes 8 to 9 in the first piece and 0 to 2 in the second. Italic 25 to
    // 40 runs past the last character, 29, and becomes 5 to 9 in the third piece, which starts at
    // 20.
    const QList<ExportTextRun> pieces = PdfSemanticRenderer::splitExportTextRun(run, 3, 60, 10);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].text, "abcdefghij");
    EXPECT_EQ(pieces[1].text, "klmnopqrst");
    EXPECT_EQ(pieces[2].text, "uvwxyz0123");
    ASSERT_EQ(pieces[0].spans.size(), 1);
    EXPECT_EQ(pieces[0].spans[0].start, 8);
    EXPECT_EQ(pieces[0].spans[0].end, 9) << "clamped into the piece";
    ASSERT_EQ(pieces[1].spans.size(), 1);
    EXPECT_EQ(pieces[1].spans[0].start, 0);
    EXPECT_EQ(pieces[1].spans[0].end, 2);
    ASSERT_EQ(pieces[2].spans.size(), 1);
    EXPECT_EQ(pieces[2].spans[0].type, ExportSpanType::italic);
    EXPECT_EQ(pieces[2].spans[0].start, 5);
    EXPECT_EQ(pieces[2].spans[0].end, 9);
    // More pieces than lines: the last ones are empty; one piece or no text: the run itself.
    const QList<ExportTextRun> many = PdfSemanticRenderer::splitExportTextRun({"abc", {}}, 3, 60, 10);
    ASSERT_EQ(many.size(), 3);
    EXPECT_EQ(many[0].text, "abc");
    EXPECT_TRUE(many[1].text.isEmpty() && many[2].text.isEmpty());
    EXPECT_EQ(PdfSemanticRenderer::splitExportTextRun(run, 1, 60, 10), QList<ExportTextRun>{run});
    // An empty run yields one piece although three are asked for, so a caller has to go by the
    // size of the list.
    EXPECT_EQ(PdfSemanticRenderer::splitExportTextRun({}, 3, 60, 10).size(), 1);
}

TEST_F(PdfStyledExport, ColumnSharesComeFromTheNoteWhenTheyMatch) {
    struct Case {
        Json widths;
        bool shared;
    };
    // Shares 1, 1 and 2 match the three columns and sum to 4, so the columns get 1/4, 1/4 and 1/2
    // of the width. Too few shares, or shares that are all 0, are ignored.
    const Case cases[] = {{Json::array({1, 1, 2}), true}, {Json::array({1, 1}), false}, {Json::array({0, 0, 0}), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.widths.dump());
        Json attrs = tableAttrs(2, 3, [](int r, int col) {
            // The body cells hold 4, 16 and 28 characters, so columns sized by content grow from
            // left to right and cannot be mistaken for the equal first two shares.
            return r == 0 ? QStringList{"Alpha", "Beta", "Gamma"}[col] : QStringLiteral("a much longer text in this cell").left(4 + col * 12);
        });
        attrs["columnWidths"] = c.widths;
        const ReadPdf pdf = readPdf(render(note({block(ExportBlockType::table, QString(), attrs)})));
        const Word *a = findWord(pdf, "Alpha"), *b = findWord(pdf, "Beta"), *g = findWord(pdf, "Gamma");
        ASSERT_TRUE(a && b && g);
        // Header words start equally far inside their cells, so the distance between two of them
        // is the width of the column on the left. The content is 595 - 74 - 62 = 459 points wide,
        // a quarter of which is 114.75.
        const double first = b->rect.left() - a->rect.left(), second = g->rect.left() - b->rect.left();
        const double content = 595 - 74 - 62;  // A4 less the standard margins
        if (c.shared) {
            EXPECT_NEAR(first, content * 0.25, 0.5);
            EXPECT_NEAR(second, content * 0.25, 0.5);
        } else {
            EXPECT_GT(second, first + 10) << "content-sized columns follow the longer text";
        }
    }
}

TEST_F(PdfStyledExport, HeaderCellLinkIsBoldAndRecordedWhenPainted) {
    const PdfFontSet &fonts = *test::wait(TypographyService::instance().loadFontsForTheme(ExportTheme::professional()),
                                          std::chrono::seconds(60));
    const ExportTheme theme = ExportTheme::professional();
    Json attrs = tableAttrs(2, 2, [](int r, int c) { return r == 0 ? QStringList{"Source", "Notes"}[c] : QStringLiteral("x"); });
    // 0 to 5 covers "Source" whole. The spans of a cell stand beside its text in the JSON, unlike
    // those of a paragraph, which are in the block's run.
    attrs["cells"][0][0]["spans"] = Json::array({Json{{"type", "link"}, {"start", 0}, {"end", 5}, {"data", {{"url", "https://example.org/src"}}}}});
    const ExportBlock table = block(ExportBlockType::table, QString(), attrs);
    const BlockStyleMap styles = BlockStyleMap::fromTheme(theme);
    PdfElementRef element = m_renderer.renderTable(table, styles.table, fonts, theme, styles.paragraph, 400, {});
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfMarks marks;
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        QPainter painter(&writer);
        PdfFlowContext ctx;
        ctx.painter = &painter;
        ctx.marks = &marks;
        element->layout(ctx, PdfConstraints{400, 400, 0, kPdfUnbounded});
        element->box.x = 50;
        element->box.y = 60;
        element->paint(ctx);
    }
    ASSERT_EQ(marks.links.size(), 1u);
    EXPECT_EQ(marks.links[0].url, "https://example.org/src");
    const ReadPdf pdf = readPdf(buffer.data());
    const Word *source = findWord(pdf, "Source");
    ASSERT_TRUE(source);
    // Nothing in the JSON asks for bold; the face comes from the cell being in the header row, and
    // the link span must not replace it.
    EXPECT_TRUE(source->font.contains("Bold")) << source->font.toStdString();
    EXPECT_NEAR(marks.links[0].rect.left(), source->rect.left(), 1.5);
    EXPECT_NEAR(marks.links[0].rect.right(), source->rect.right(), 1.5);
    EXPECT_LE(marks.links[0].rect.top(), source->rect.top() + 0.5);
    EXPECT_GE(marks.links[0].rect.bottom(), source->rect.bottom() - 0.5);
}

TEST_F(PdfStyledExport, TasksShowTheirCheckboxesAndDoneTextIsFaded) {
    const QByteArray bytes = render(note({block(ExportBlockType::todoItem, QStringLiteral("Open task"), {{"checked", false}}),
                                          block(ExportBlockType::todoItem, QStringLiteral("Done task"), {{"checked", true}})}));
    const ReadPdf pdf = readPdf(bytes);
    const QImage page = pageImage(bytes, 0);
    ASSERT_FALSE(page.isNull());
    const Word *open = findWord(pdf, "Open"), *done = findWord(pdf, "Done");
    ASSERT_TRUE(open && done);
    // The strip starts 16 points left of the text and is 14 wide, so it ends 2 points short of the
    // first letter and takes in the checkbox without the text.
    const auto boxLeftOf = [](const Word &w) { return QRectF(w.rect.left() - 16, w.rect.top(), 14, w.rect.height()); };
    const QColor blue(0x4A, 0x90, 0xD9), grey(0x99, 0x99, 0x99);
    EXPECT_GT(pixelsNear(page, boxLeftOf(*done), blue), 20) << "a done task has a blue box";
    EXPECT_EQ(pixelsNear(page, boxLeftOf(*open), blue), 0);
    EXPECT_GT(pixelsNear(page, boxLeftOf(*open), grey, 60), 4) << "an open task has a grey outline";
    // The done text is drawn at half opacity: no pixel of it is as dark as the open text's.
    const auto darkest = [&](const Word &w) {
        // Darkness is the sum of the channels, 0 for black and 765 for white, and the search for
        // the minimum starts at white. Black at half opacity on white, for example, comes to about
        // 380, far above the 200 that the open text has to stay below.
        int best = 255 * 3;
        const QRect r = w.rect.toAlignedRect().intersected(page.rect());
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = page.pixelColor(x, y);
                best = std::min(best, c.red() + c.green() + c.blue());
            }
        return best;
    };
    EXPECT_LT(darkest(*open), 200);
    EXPECT_GT(darkest(*done), darkest(*open) + 120) << darkest(*open);
}

TEST_F(PdfStyledExport, HeadingLevelsOutsideOneToSixTakeTheFirstLevelsStyle) {
    const ReadPdf pdf = readPdf(render(note({block(ExportBlockType::heading, QStringLiteral("Zeroth"), {{"level", 0}}),
                                             block(ExportBlockType::heading, QStringLiteral("First"), {{"level", 1}}),
                                             block(ExportBlockType::heading, QStringLiteral("Seventh"), {{"level", 7}}),
                                             block(ExportBlockType::heading, QStringLiteral("Third"), {{"level", 3}})})));
    const Word *zero = findWord(pdf, "Zeroth"), *one = findWord(pdf, "First"), *seven = findWord(pdf, "Seventh"),
               *three = findWord(pdf, "Third");
    ASSERT_TRUE(zero && one && seven && three);
    // Word boxes grow with the font size, so equal heights mean that levels 0 and 7 were set in
    // the size of level 1. Level 3 is more than 2 points lower, which shows that heights do tell
    // levels apart.
    EXPECT_NEAR(zero->rect.height(), one->rect.height(), 0.01);
    EXPECT_NEAR(seven->rect.height(), one->rect.height(), 0.01);
    EXPECT_LT(three->rect.height(), one->rect.height() - 2);
}

TEST_F(PdfStyledExport, ListItemTallerThanAPageKeepsItsMarkerWithTheFirstLines) {
    QStringList words;
    for (int i = 0; i < 2500; ++i) words << QStringLiteral("item%1").arg(i);
    ExportBlock item = block(ExportBlockType::listItem, words.join(' '), {{"listType", "ordered"}});
    item.listNumber = 7;
    const ReadPdf pdf = readPdf(render(note({item, block(ExportBlockType::paragraph, QStringLiteral("After the list."))})));
    ASSERT_GE(pdf.pages, 3);
    // The words of the item have no full stop, so "7." can come from the marker alone. One hit
    // means that the continued pages do not repeat it.
    EXPECT_EQ(allText(pdf).count("7."), 1);
    EXPECT_TRUE(pdf.pageTexts[0].contains("7."));
    QStringList order;
    for (int i = 0; i < 2500; i += 250) order << QStringLiteral("item%1").arg(i);
    order << "item2499" << "After the list.";
    EXPECT_TRUE(inOrder(allText(pdf), order));
    // Continued lines stand where the text column is, right of the marker column.
    const Word *first = findWord(pdf, "item0");
    int page = 0;
    const Word *later = findWord(pdf, "item1500", &page);
    ASSERT_TRUE(first && later);
    EXPECT_GT(page, 0);
    // The smallest left edge on the later page is where its lines begin; it must equal that of the
    // first word, which stands beside the marker.
    double leftmost = 1e9;
    for (const Word &w : pdf.words[page])
        if (w.text.startsWith("item")) leftmost = std::min(leftmost, w.rect.left());
    EXPECT_NEAR(leftmost, first->rect.left(), 0.5);
}

TEST_F(PdfStyledExport, QuotesBesideCjkTakeTheFullWidthFallback) {
    const PdfFontSet &fonts = *test::wait(TypographyService::instance().loadFontsForTheme(ExportTheme::professional()),
                                          std::chrono::seconds(60));
    PdfSpanStyle style;
    style.face = fonts.bodyRegular;
    style.fallbacks = fonts.fallbacks;
    // The style needs its fallbacks filled in, because the wide quote comes from there and not
    // from the body face. The result is compared by identity further down, so a null one has to
    // stop the test.
    const PdfFontRef wide = PdfSemanticRenderer::wideQuoteFallback(style);
    ASSERT_TRUE(wide) << "the CJK fallback has a full-width quote";
    const auto faces = [&](const QString &text) {
        QStringList out;
        for (const PdfTextSpan &s : PdfSemanticRenderer::cjkBreakSpans(text, style))
            out << s.text + (s.style.face == wide ? ":wide" : s.style.face == fonts.bodyRegular ? ":body" : ":other");
        return out;
    };
    // After a CJK character the curly quote becomes a unit of its own in the wide face, and the s
    // behind it returns to the body face. Between Latin letters, as in the last check, the same
    // quote stays in its word.
    EXPECT_EQ(faces(QString::fromUtf8("中文\u2019s")),
              (QStringList{QString::fromUtf8("中:body"), QString::fromUtf8("文:body"), QString::fromUtf8("\u2019:wide"),
                           "s:body"}));
    EXPECT_EQ(faces(QString::fromUtf8("it\u2019s")), QStringList{QString::fromUtf8("it\u2019s:body")});
}

TEST(PdfRhythm, LineSpacingTurnsTheNaturalLineIntoThePitch) {
    const auto helvetica = std::make_shared<PdfStandardFont>(PdfStandardFont::Face::helvetica);
    const double natural = pdfNaturalLineHeightEm(helvetica);
    EXPECT_GT(natural, 0.9);
    EXPECT_LT(natural, 1.4);
    // The spacing is what the natural line lacks: size x (factor - natural). With a natural height
    // of 1.2 em, for example, it would be 11 x 0.4 = 4.4 points.
    EXPECT_NEAR(pdfLineSpacingFor(helvetica, 11, 1.6), 11 * (1.6 - natural), 1e-9);
    EXPECT_EQ(pdfLineSpacingFor(helvetica, 11, natural - 0.2), 0) << "a factor below the natural height adds nothing";
    EXPECT_DOUBLE_EQ(pdfAscentEm(helvetica), 0.9) << "a standard font is assumed 0.9 em tall";
    EXPECT_EQ(pdfNaturalLineHeightEm(nullptr), pdfNaturalLineHeightEm(nullptr));
}

TEST_F(PdfStyledExport, LongTextAfterAHeadingContinuesOverPagesWithNothingLost) {
    QStringList words;
    for (int i = 0; i < 3000; ++i) words << QStringLiteral("n%1").arg(i);
    struct Case {
        const char *name;
        ExportBlock after;
    };
    ExportBlock item = block(ExportBlockType::listItem, words.join(' '), {{"listType", "bullet"}});
    // A heading is kept with the block after it, but none of these three fits on a page whole.
    // Each has to start below the heading on page 1 and be cut from there on, not moved or clipped
    // as one piece.
    const Case cases[] = {{"paragraph", block(ExportBlockType::paragraph, words.join(' '))},
                          {"list item", item},
                          {"quote", block(ExportBlockType::blockquote, words.join(' '))}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ReadPdf pdf = readPdf(render(note({block(ExportBlockType::heading, QStringLiteral("Opening"), {{"level", 2}}),
                                                 c.after, block(ExportBlockType::paragraph, QStringLiteral("The end."))})));
        ASSERT_GE(pdf.pages, 3);
        QStringList order{"Opening"};
        for (int i = 0; i < 3000; i += 97) order << QStringLiteral("n%1").arg(i);
        order << "n2999" << "The end.";
        EXPECT_TRUE(inOrder(allText(pdf), order));
        EXPECT_TRUE(pdf.pageTexts[0].contains("Opening") && pdf.pageTexts[0].contains("n0"));
    }
}

TEST_F(PdfStyledExport, BackgroundsNumbersAndHeadingSpansShowAsSet) {
    ExportBlock ordered = block(ExportBlockType::listItem, QStringLiteral("Twelfth entry"), {{"listType", "ordered"}});
    ordered.listNumber = 12;
    // 6 to 12 is "slanted", 5 to 8 "this" and 5 to 7 "run": the spans cover whole words, so that
    // findWord can return the styled words by themselves.
    const QByteArray bytes = render(note({
        block(ExportBlockType::heading, QStringLiteral("Plain slanted title"), {{"level", 2}}, 0,
              {span(ExportSpanType::italic, 6, 12)}),
        block(ExportBlockType::paragraph, QStringLiteral("mark this word here"), Json::object(), 0,
              {span(ExportSpanType::highlight, 5, 8, Json{{"color", "1E90FF"}})}),
        block(ExportBlockType::paragraph, QStringLiteral("call run now"), Json::object(), 0, {span(ExportSpanType::code, 5, 7)}),
        ordered,
    }));
    const ReadPdf pdf = readPdf(bytes);
    const QImage page = pageImage(bytes, 0);
    const Word *slanted = findWord(pdf, "slanted"), *plain = findWord(pdf, "Plain");
    ASSERT_TRUE(slanted && plain);
    // The heading is bold by its style, so an italic span in it has to give the bold italic face
    // and not the plain italic one.
    EXPECT_TRUE(slanted->font.contains("BoldItalic")) << slanted->font.toStdString();
    EXPECT_TRUE(plain->font.contains("Bold") && !plain->font.contains("Italic")) << plain->font.toStdString();
    const Word *marked = findWord(pdf, "this"), *after = findWord(pdf, "word");
    ASSERT_TRUE(marked && after);
    EXPECT_GT(pixelsNear(page, marked->rect, QColor(0x1E, 0x90, 0xFF)), 10) << "the highlight paints behind its text";
    EXPECT_EQ(pixelsNear(page, after->rect, QColor(0x1E, 0x90, 0xFF)), 0);
    const Word *code = findWord(pdf, "run"), *now = findWord(pdf, "now");
    ASSERT_TRUE(code && now);
    // White is 3 x 15 = 45 away from F0F0F0 in summed channels, close to the default tolerance of
    // 40. The 6 used here keeps the count to the grey ground itself.
    EXPECT_GT(pixelsNear(page, code->rect, QColor(0xF0, 0xF0, 0xF0), 6), 10) << "code has its grey background";
    EXPECT_TRUE(code->font.contains("Mono")) << code->font.toStdString();
    // The number stands flush right in its column, 4 points left of the text.
    const Word *number = findWord(pdf, "12."), *entry = findWord(pdf, "Twelfth");
    ASSERT_TRUE(number && entry);
    EXPECT_NEAR(entry->rect.left() - number->rect.right(), 4, 1.0);
}

TEST_F(PdfStyledExport, BulletShapesFollowTheNestingLevel) {
    QList<ExportBlock> items;
    // Levels 0 to 6 are two more than the five shapes, so levels 5 and 6 show that the row starts
    // again with disc and circle.
    for (int level = 0; level <= 6; ++level)
        items << block(ExportBlockType::listItem, QStringLiteral("Level%1 item").arg(level), {{"listType", "bullet"}}, level);
    const QByteArray bytes = render(note(items));
    const ReadPdf pdf = readPdf(bytes);
    // Eight pixels a point make the small marker large enough to measure. Positions from readPdf
    // are in points and have to be multiplied by k before they address the image.
    constexpr double k = 8;  // 576 dpi
    const QImage page = pageImage(bytes, 0, 72 * k);
    ASSERT_FALSE(page.isNull());
    const QStringList expected{"disc", "circle", "square", "triangle", "hollow triangle", "disc", "circle"};
    for (int level = 0; level <= 6; ++level) {
        SCOPED_TRACE(level);
        const Word *word = findWord(pdf, QStringLiteral("Level%1").arg(level));
        ASSERT_TRUE(word);
        // The marker column: 12 points left of the text, the marker 4 points short of it.
        const QRect area = QRectF((word->rect.left() - 12) * k, word->rect.top() * k, 8 * k, word->rect.height() * k)
                               .toAlignedRect();
        QRect ink;
        int dark = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(page.pixel(x, y)) < 128) {
                    ink |= QRect(x, y, 1, 1);
                    ++dark;
                }
        ASSERT_FALSE(ink.isEmpty());
        // The share of dark pixels in the box around them tells the solid shapes apart: a square
        // fills about 1, a disc pi/4 = 0.79 and a triangle 0.5. The limits 0.9 and 0.65 lie
        // between.
        const double fill = double(dark) / (ink.width() * ink.height());
        const bool hollow = qGray(page.pixel(ink.center())) >= 128;
        // Hollow shapes have a white middle; the outlined triangle is narrower than it is tall
        // (its tip is cut by the stroke's mitre), the circle round.
        QString shape;
        if (hollow) shape = ink.width() < ink.height() - 2 ? "hollow triangle" : "circle";
        else if (fill > 0.9) shape = "square";
        else if (fill > 0.65) shape = "disc";
        else shape = "triangle";
        EXPECT_EQ(shape, expected[level]) << "fill " << fill << " size " << ink.width() << "x" << ink.height();
    }
}

TEST_F(PdfStyledExport, SimpleTableShadesItsHeaderAndStripesEvenRows) {
    const Json attrs = tableAttrs(5, 2, [](int r, int c) { return c == 0 ? QStringLiteral("Row%1").arg(r) : QStringLiteral("x"); });
    const QByteArray bytes = render(note({block(ExportBlockType::table, QString(), attrs)}));
    const ReadPdf pdf = readPdf(bytes);
    const QImage page = pageImage(bytes, 0);
    const QColor stripe = BlockStyleMap::fromTheme(ExportTheme::professional()).table.altRowBackground;
    // Row 0 is the header with its own grey; after it white and stripe alternate, starting with
    // white at row 1.
    const QColor fills[] = {QColor(0xF5, 0xF5, 0xF5), Qt::white, stripe, Qt::white, stripe};
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const Word *w = findWord(pdf, QStringLiteral("Row%1").arg(r));
        ASSERT_TRUE(w);
        // A blank spot of the row, right of its first word.
        const QRectF blank(w->rect.right() + 20, w->rect.top() + 1, 30, w->rect.height() - 2);
        // The number of matching pixels must equal the area of the spot, so a single pixel of a
        // border, a letter or a wrong fill fails. The tolerance is 4 because the header's F5F5F5
        // is just 30 away from white in summed channels.
        EXPECT_EQ(pixelsNear(page, blank, fills[r], 4), int(blank.toAlignedRect().intersected(page.rect()).width() *
                                                            blank.toAlignedRect().intersected(page.rect()).height()));
    }
}

TEST_F(PdfStyledExport, FirstLineIndentMovesOnlyTheFirstLineAlsoWithALink) {
    QStringList words;
    for (int i = 0; i < 60; ++i) words << QStringLiteral("p%1").arg(i);
    const QString text = words.join(' ');
    ExportDocument d = note({block(ExportBlockType::paragraph, text),
                             block(ExportBlockType::paragraph, QStringLiteral("q ") + text, Json::object(), 0,
                                   {span(ExportSpanType::link, 0, 0, Json{{"url", "https://example.org"}})})});
    d.metadata.firstLineIndent = true;
    const ReadPdf pdf = readPdf(render(d));
    // The indent is two ems of the base size, measured from where the continued lines of the first
    // paragraph begin. The second paragraph opens with a link and has to move by the same amount.
    const double indent = 2 * ExportTheme::professional().typeScale.base;
    int page = 0;
    const Word *first = findWord(pdf, "p0", &page), *linkWord = findWord(pdf, "q");
    ASSERT_TRUE(first && linkWord);
    double leftmost = 1e9;
    for (const Word &w : pdf.words[page])
        if (w.text.startsWith('p')) leftmost = std::min(leftmost, w.rect.left());
    EXPECT_NEAR(first->rect.left() - leftmost, indent, 0.5);
    EXPECT_NEAR(linkWord->rect.left() - leftmost, indent, 0.5);
}

TEST_F(PdfStyledExport, RulesAreOnePointThickAndSmallHeadingsTakeTheirColour) {
    ExportTheme theme = ExportTheme::professional();
    const BlockStyleMap styles = BlockStyleMap::fromTheme(theme);
    Json attrs = tableAttrs(2, 2, [](int r, int c) { return r == 0 ? QStringList{"Left", "Right"}[c] : QStringList{"l", "rightcell"}[c]; });
    attrs["cells"][1][1]["align"] = "right";
    const QByteArray bytes = render(note({block(ExportBlockType::heading, QStringLiteral("Minor"), {{"level", 6}}),
                                          block(ExportBlockType::heading, QStringLiteral("Middle"), {{"level", 3}}),
                                          block(ExportBlockType::hr, QString()),
                                          block(ExportBlockType::paragraph, QStringLiteral("Below")),
                                          block(ExportBlockType::table, QString(), attrs)}));
    const ReadPdf pdf = readPdf(bytes);
    constexpr double k = 4;
    const QImage page = pageImage(bytes, 0, 72 * k);
    const Word *minor = findWord(pdf, "Minor"), *middle = findWord(pdf, "Middle"), *below = findWord(pdf, "Below");
    ASSERT_TRUE(minor && middle && below);
    const auto scaled = [&](const QRectF &r) { return QRectF(r.x() * k, r.y() * k, r.width() * k, r.height() * k); };
    EXPECT_GT(pixelsNear(page, scaled(minor->rect), styles.headings.h6.color, 30), 20);
    EXPECT_GT(pixelsNear(page, scaled(middle->rect), theme.colors.text, 30), 20);
    // The colour of level 6 is ruled out for "Middle" just when the theme gives it another colour
    // than the text; with equal colours the word would rightly match.
    if (styles.headings.h6.color != theme.colors.text)
        EXPECT_EQ(pixelsNear(page, scaled(middle->rect), styles.headings.h6.color, 8), 0);
    // The rule between "Middle" and "Below": count its rows of ink in one column.
    const int x = int((below->rect.left() + 100) * k);
    int ruleRows = 0;
    for (int y = int(middle->rect.bottom() * k) + 2; y < int(below->rect.top() * k) - 2; ++y)
        if (qGray(page.pixel(x, y)) < 250) ++ruleRows;
    // At 4 pixels a point, a rule of one point covers 4 rows; 1.5 rows are allowed for smoothed
    // edges.
    EXPECT_NEAR(ruleRows, 1 * k, 1.5) << "one point thick";
    // A right-aligned cell ends its text at the cell's right padding (8 points inside).
    const Word *cellWord = findWord(pdf, "rightcell"), *right = findWord(pdf, "Right");
    ASSERT_TRUE(cellWord && right);
    // The content ends at 595 - 62 = 533 points and the table reaches that far, so text aligned
    // right ends at 533 - 8 = 525.
    const double contentRight = 595 - 62;
    EXPECT_NEAR(cellWord->rect.right(), contentRight - 8, 1.5);
    EXPECT_LT(right->rect.right(), cellWord->rect.left());
}

TEST_F(PdfStyledExport, ThreeThousandRowTableExportsInBoundedTime) {
    const Json attrs = tableAttrs(3001, 3, [](int r, int c) {
        return r == 0 ? QStringList{"A", "B", "C"}[c] : QStringLiteral("row%1 col%2").arg(r).arg(c);
    });
    QElapsedTimer timer;
    timer.start();
    const ReadPdf pdf = readPdf(render(note({block(ExportBlockType::table, QString(), attrs)}), std::chrono::seconds(240)));
    std::cout << "3000-row table: " << pdf.pages << " pages in " << timer.elapsed() << " ms\n";
    ASSERT_GT(pdf.pages, 50);
    EXPECT_TRUE(inOrder(allText(pdf), {"row1 col0", "row1500 col2", "row3000 col2"}));
}

// --- drop caps ---

TEST(PdfDropCap, SplitTakesUpToThreeOpeningMarksAndOneLetter) {
    struct Case {
        QString text;
        std::optional<QString> lead;
        int restStart;
        bool descender, cjk;
    };
    // restStart is where the remaining text goes on, past any blanks: in "A   b" the A is at 0 and
    // the b at 4. Up to three marks may stand before the letter, as in the sixth case; a fourth
    // mark, an object placeholder, a leading blank or an empty text means no cap.
    const Case cases[] = {
        {"Hello there", "H", 1, false, false},
        {QString::fromUtf8("\u201CA quick fox"), QString::fromUtf8("\u201CA"), 3, false, false},
        {"A   b", "A", 4, false, false},
        {"gardens", "g", 1, true, false},
        {QString::fromUtf8("山间的雾"), QString::fromUtf8("山"), 1, false, true},
        {"(\"'x", "(\"'x", 4, false, false},
        {"(\"'(x", std::nullopt, 0, false, false},
        {QString::fromUtf8("\uFFFC formula first"), std::nullopt, 0, false, false},
        {" leading blank", std::nullopt, 0, false, false},
        {"", std::nullopt, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const auto split = pdfSplitDropCap(c.text);
        ASSERT_EQ(split.has_value(), c.lead.has_value());
        if (!split) continue;
        EXPECT_EQ(split->lead, *c.lead);
        EXPECT_EQ(split->restStart, c.restStart);
        EXPECT_EQ(split->hasDescender, c.descender);
        EXPECT_EQ(split->isCjk, c.cjk);
    }
}

TEST(PdfDropCap, BreakEstimateFollowsSpacesLineFeedsAndWideCharacters) {
    // Without fonts every code point is 0.6 em (1 em when wide): at 10 pt and 100 pt width a line
    // holds 16 narrow characters (97 pt of 6 pt each).
    const QList<PdfFontRef> none;
    struct Case {
        const char *name;
        QString text;
        int lines;
        int expected;
    };
    // Each expected value is the index where the text beside the cap ends. In the second case 16
    // characters reach "aaaa bbbb cccc d", so the cut goes back to the blank at 14 and 15 is
    // returned. The fourth counts "ab" with its line feed (3) plus a full line of 16, giving 19.
    // In the last, nine wide characters take 90 points and a tenth would need 100, more than the
    // 97 that can be filled.
    const Case cases[] = {
        {"fits whole", "short text", 2, 10},
        {"breaks at the last space", "aaaa bbbb cccc dddd eeee", 1, 15},
        {"cuts a word without spaces", "abcdefghijklmnopqrstuvwxyz", 1, 16},
        {"line feed inside the allowed lines", "ab\ncdefghijklmnopqrstu vwxyz", 2, 19},
        {"last allowed line ends with a line feed", "ab\ncd\nef", 2, 6},
        {"CJK breaks before the overflowing character", QString::fromUtf8("一二三四五六七八九十一二三四五"), 1, 9},
    };
    for (const Case &c : cases) EXPECT_EQ(pdfDropCapBreak(none, c.lines, c.text, 10, 100), c.expected) << c.name;
}

TEST_F(PdfStyledExport, FirstLongParagraphOpensWithALargeCapAndLaterOnesDoNot) {
    QStringList words;
    for (int i = 0; i < 120; ++i) words << QStringLiteral("grass%1").arg(i);
    // The single letter X is too short for a cap, and the paragraph kept with the heading gets
    // none either. So the cap falls to the long paragraph that starts with "Wild", and the one
    // after it has to stay plain.
    ExportDocument d = note({block(ExportBlockType::paragraph, QStringLiteral("X")),
                             block(ExportBlockType::heading, QStringLiteral("Meadow"), {{"level", 2}}),
                             block(ExportBlockType::paragraph, QStringLiteral("Kept with the heading.")),
                             block(ExportBlockType::paragraph, QStringLiteral("Wild ") + words.join(' ')),
                             block(ExportBlockType::paragraph, QStringLiteral("Plain afterwards."))});
    d.metadata.dropCapEnabled = true;
    const ReadPdf pdf = readPdf(render(d));
    ASSERT_EQ(pdf.pages, 1);
    EXPECT_TRUE(inOrder(allText(pdf), {"Meadow", "Kept with the heading.", "ild", "grass0", "grass119",
                                       "Plain afterwards."}));
    const Word *cap = nullptr, *body = findWord(pdf, "grass0"), *kept = findWord(pdf, "Kept"), *plain = findWord(pdf, "Plain");
    // The cap is drawn apart from the "ild" that follows, so poppler can list it as a word of its
    // own. "Wild" is the one word of the blocks with a capital W, which makes the first letter
    // enough to find it.
    for (const Word &w : pdf.words[0])
        if (w.text == "W" || w.text.startsWith("W")) cap = &w;
    ASSERT_TRUE(cap && body && kept && plain);
    EXPECT_GT(cap->rect.height(), 2.5 * body->rect.height()) << "the cap spans three lines";
    EXPECT_GT(body->rect.left(), cap->rect.right()) << "the first lines stand beside the cap";
    EXPECT_LT(kept->rect.height(), 1.5 * body->rect.height()) << "the paragraph after the heading has no cap";
    EXPECT_LT(plain->rect.height(), 1.5 * body->rect.height());
    // Below the cap the text runs at full width again.
    const Word *late = findWord(pdf, "grass119");
    ASSERT_TRUE(late);
    EXPECT_GT(late->rect.top(), cap->rect.bottom());
    double leftmost = 1e9;
    for (const Word &w : pdf.words[0])
        if (w.text.startsWith("grass") && w.rect.top() > cap->rect.bottom()) leftmost = std::min(leftmost, w.rect.left());
    EXPECT_LT(leftmost, cap->rect.right());
}

TEST_F(PdfStyledExport, ShortBodiesGetATwoLineCapAndNarrowColumnsNone) {
    const PdfFontSet &fonts = *test::wait(TypographyService::instance().loadFontsForTheme(ExportTheme::professional()),
                                          std::chrono::seconds(60));
    const ExportTheme theme = ExportTheme::professional();
    const TextBlockStyle paragraph = BlockStyleMap::fromTheme(theme).paragraph;
    const ExportBlock text = block(ExportBlockType::paragraph, QStringLiteral("Quiet morning by the pond"));
    // Fewer than three body ems beside a three-line cap: set plainly, as one rich text.
    EXPECT_TRUE(dynamic_cast<PdfRichText *>(m_renderer.renderDropCapParagraph(text, paragraph, fonts, theme, 60).get()));
    EXPECT_FALSE(dynamic_cast<PdfRichText *>(m_renderer.renderDropCapParagraph(text, paragraph, fonts, theme, 400).get()));
    // In a page: a body that fits beside the cap in one line gets a cap two lines tall.
    // (The cap's size follows its lines: ((n - 1) pitches + 0.7 size) / 0.7, so two lines give
    // about 0.6 of the three-line size.)
    const auto capHeight = [&](const QString &body) {
        // The body must start with "Q" and a blank, so that the cap is a whole word that findWord
        // can match. A missing cap gives -1, which the checks for a positive height catch.
        ExportDocument d = note({block(ExportBlockType::paragraph, body)});
        d.metadata.dropCapEnabled = true;
        const ReadPdf pdf = readPdf(render(d));
        const Word *cap = findWord(pdf, "Q");
        return cap ? cap->rect.height() : -1.0;
    };
    QStringList words;
    for (int i = 0; i < 80; ++i) words << QStringLiteral("reed%1").arg(i);
    const double twoLines = capHeight(QStringLiteral("Q pond")), threeLines = capHeight(QStringLiteral("Q ") + words.join(' '));
    ASSERT_GT(twoLines, 0);
    ASSERT_GT(threeLines, 0);
    const double s = paragraph.fontSize, L = s * theme.baseLineHeight;
    // Both sizes are divided by the same 0.7, which cancels in the ratio. Two lines leave L + 0.7
    // s and three leave 2 L + 0.7 s; for L = 1.6 s, for example, that is 2.3 / 3.9, or 0.59.
    EXPECT_NEAR(twoLines / threeLines, (L + 0.7 * s) / (2 * L + 0.7 * s), 0.02);
}

// --- the table element on its own ---

TEST(PdfSplitTableFlow, RowThatCannotBeCutIsDrawnWholeOnAFreshPageAndTheTableGoesOn) {
    // 700 is the page height of 800 less the margins of 50 above and below that the flow gets
    // further down. The table and the flow have to agree on it.
    const auto space = std::make_shared<PdfPageSpace>(700);
    std::vector<PdfTableRowSpecRef> rows;
    // A header of 20 is followed by rows of 30, 2000 and 30. The 2000 exceeds the 700 of a page
    // and a fixed box offers nothing to cut, so both values of cut have to give the same pages.
    for (double h : {20.0, 30.0, 2000.0, 30.0}) {
        auto spec = std::make_shared<PdfTableRowSpec>();
        spec->cells = {std::make_shared<PdfFixedBox>(h), std::make_shared<PdfFixedBox>(h)};
        spec->isHeader = rows.empty();
        rows.push_back(spec);
    }
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        auto table = std::make_shared<PdfSplitTable>(PdfTableBorder{Qt::black, 1}, rows, space, 0,
                                                     std::vector<std::vector<double>>(4, {100, 100}), 0, cut);
        PdfPageFlow flow(QSizeF(400, 800), PdfPageFlow::Margins{50, 50, 50, 50}, {table}, {}, {}, 50);
        const auto &pages = flow.layoutPages();
        // The first page takes the header and the first row, 50 points together. The tall row then
        // has the second page to itself, without a repeated header, and the third starts again
        // with the header.
        ASSERT_EQ(pages.size(), 3u);
        EXPECT_EQ(pages[1].fragments.size(), 1u);
        EXPECT_NEAR(pages[1].fragments[0].height, 700, 1e-6) << "the tall row fills its page, clipped";
        EXPECT_NEAR(pages[2].fragments[0].height, 20 + 30, 1e-6) << "header and the last row follow";
    }
}

} // namespace styled_pdf_test
} // namespace zd
