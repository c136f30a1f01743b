/*
 * Checks how note nodes become printed pages, from single static helpers up to real PDF files. The
 * first tests call the numeral, heading, rule and rhythm functions directly. The layout and span
 * tests then give inputs to a renderer and inspect the page view or span tree it returns. The last
 * tests paint such views through a QPrinter into a temporary directory and read the file back with
 * pdfinfo and pdftotext, so they need those tools on the path.
 */
#include "export/print/print_document_renderer.h"
#include "print_test_support.h"
#include "export/print/print_page_output.h"
#include "export/print/print_settings.h"

#include "core/editor/inline_attributions.h"

#include "folivane/model/attribution.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

using namespace zd;
using folivane::AttributedText;
using folivane::AttributionSpan;
using folivane::DocumentNodePtr;
using folivane::ListItemNode;
using folivane::ListItemType;
using folivane::ParagraphNode;
using folivane::TaskNode;
using folivane::namedAttribution;


namespace {

// The metadata map decides what a paragraph counts as: its blockType and qxBlockType entries turn
// this one node class into a heading, quote, code block, caption or rule.
DocumentNodePtr para(const QString &id, const QString &text, QVariantMap meta = {}) {
    return std::make_shared<ParagraphNode>(id, AttributedText(text), meta);
}
// Level 2 is stored as blockType "header2", which detectHeadingLevel reads back as 2. The level
// itself is not checked here.
DocumentNodePtr heading(const QString &id, const QString &text, int level) {
    return para(id, text, {{QStringLiteral("blockType"), QStringLiteral("header%1").arg(level)}});
}
// The indent counts from zero and also selects the numeral form, so an ordered item at indent 0
// prints "1." and one at indent 1 prints "1)" in the sample note.
DocumentNodePtr item(const QString &id, ListItemType type, const QString &text, int indent = 0) {
    return std::make_shared<ListItemNode>(id, type, AttributedText(text), QVariantMap{}, indent);
}
DocumentNodePtr ordered(const QString &id, const QString &text, int indent = 0) {
    return item(id, ListItemType::ordered, text, indent);
}
DocumentNodePtr bullet(const QString &id, const QString &text, int indent = 0) {
    return item(id, ListItemType::unordered, text, indent);
}


// Runs a poppler tool on a file and gives its standard output.
QString runTool(const QString &tool, const QStringList &args) {
    QProcess p;
    // Arguments go to the process as a list without a shell, so a temporary path with spaces stays
    // one argument.
    p.start(tool, args);
    // The checks here are EXPECT rather than ASSERT because a fatal assertion cannot be used in a
    // function that returns a value. With the tool missing, the caller goes on with an empty
    // string and its own comparisons fail too.
    EXPECT_TRUE(p.waitForStarted(10000)) << tool.toStdString() << " is missing (poppler-utils)";
    EXPECT_TRUE(p.waitForFinished(30000));
    // Standard error is a separate channel, so reading it for the failure message takes nothing
    // away from the output returned below.
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Prints the page views to a PDF file through a printer and gives its path.
QString printToPdf(const QTemporaryDir &dir, const PrintSettings &settings, const std::vector<const PrintPageView *> &pages) {
    // The name is fixed, so a second call with the same directory would write to the same path.
    // The directory must outlive the reading of the file, because QTemporaryDir removes its
    // contents when it is destroyed.
    const QString path = dir.filePath(QStringLiteral("out.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    // The views are passed as plain pointers, so the caller's smart pointers must keep them alive
    // until this call returns.
    EXPECT_TRUE(printPageViews(printer, settings, pages));
    return path;
}

// The words of a text in order, white space collapsed.
QString words(const QString &text) { return text.simplified(); }

// --- numerals ---

TEST(PrintNumerals, LevelCyclingStyles) {
    // The level cycles through three forms: "simple" gives "1.", "1)" and "(1)" for levels 0 to 2,
    // then "1." again at level 3, and a level of -2 gives the level 0 form. Numbers a form cannot
    // express fall back to digits, such as 100 in "chinese" and 4000 in the roman level of
    // "academic". The names "numeric" and "outline" keep "7." below the top level, while "fancy"
    // gives "5)" at level 1 just as "simple" does.
    const struct {
        int number;
        int level;
        const char *style;
        const char *expected;
    } cases[] = {
        {1, 0, "simple", "1."},      {1, 1, "simple", "1)"},      {1, 2, "simple", "(1)"},      {1, 3, "simple", "1."},
        {1, 0, "chinese", "一、"},   {1, 1, "chinese", "（一）"}, {1, 2, "chinese", "1."},      {11, 0, "chinese", "十一、"},
        {3, 1, "chinese", "（三）"}, {100, 0, "chinese", "100、"}, {1, 0, "academic", "1."},    {1, 1, "academic", "a)"},
        {1, 2, "academic", "i."},    {2, 1, "academic", "b)"},    {27, 1, "academic", "a)"},    {4, 2, "academic", "iv."},
        {4000, 2, "academic", "4000."}, {7, 2, "numeric", "7."},  {7, 1, "outline", "7."},      {5, 1, "fancy", "5)"},
        {3, -2, "simple", "3."},
    };
    // The number, level and style are added to the message because a failed comparison would
    // otherwise not show which row it came from.
    for (const auto &c : cases)
        EXPECT_EQ(PrintDocumentRenderer::generateOrderedListNumeral(c.number, c.level, QString::fromLatin1(c.style)),
                  QString::fromUtf8(c.expected))
            << c.number << " " << c.level << " " << c.style;
}

TEST(PrintNumerals, ChineseRomanAndLetters) {
    // Ten is written without a leading one, and 21 is two, ten, one. The words cover 1 to 99; 0
    // and 100 lie just outside and come back as digits.
    const std::pair<int, const char *> chinese[] = {{1, "一"},    {9, "九"},      {10, "十"}, {11, "十一"},
                                                    {20, "二十"}, {21, "二十一"}, {99, "九十九"}, {0, "0"}, {100, "100"}};
    for (const auto &[n, text] : chinese)
        EXPECT_EQ(PrintDocumentRenderer::intToChinese(n), QString::fromUtf8(text)) << n;
    // 1994 needs three subtractive pairs: M, CM, XC and IV for 1000 + 900 + 90 + 4.
    EXPECT_EQ(PrintDocumentRenderer::intToRoman(1994), QStringLiteral("MCMXCIV"));
    EXPECT_EQ(PrintDocumentRenderer::intToRoman(3999), QStringLiteral("MMMCMXCIX"));
    // Outside 1 to 3999 the result is empty rather than digits, so the caller has to supply the
    // fallback, as generateOrderedListNumeral does when it prints "4000.".
    EXPECT_EQ(PrintDocumentRenderer::intToRoman(0), std::nullopt);
    EXPECT_EQ(PrintDocumentRenderer::intToRoman(4000), std::nullopt);
    EXPECT_EQ(PrintDocumentRenderer::intToAlpha(1), QStringLiteral("A"));
    EXPECT_EQ(PrintDocumentRenderer::intToAlpha(26), QStringLiteral("Z"));
    // Letters wrap after 26 instead of going on to two letters, so 27 is A again. The helper gives
    // capitals, while the academic list numerals show lower case.
    EXPECT_EQ(PrintDocumentRenderer::intToAlpha(27), QStringLiteral("A"));
    EXPECT_EQ(PrintDocumentRenderer::intToAlpha(0), QStringLiteral("0"));
}

// --- kinds, headings, rules, rhythm ---

TEST(PrintKinds, HeadingLevels) {
    auto meta = [](const char *key, QVariant v) { return QVariantMap{{QString::fromLatin1(key), v}}; };
    // Span ends are inclusive: 0 to 4 covers the five letters of "Title". This node has no
    // metadata, so its level can only come from the attribution.
    AttributedText h3(QStringLiteral("Title"), {AttributionSpan{namedAttribution(QStringLiteral("h3_body")), 0, 4}});
    // A numeric qxHeadingLevel is cut to an integer (2.7 gives 2) and is not limited to 6 (7 stays
    // 7). Given as the string "2" it is passed over, and blockType "header4" decides instead. A
    // blockType may also carry the level inside a longer name, as "customH2Style" does for 2.
    const struct {
        DocumentNodePtr node;
        std::optional<int> level;
    } cases[] = {
        {std::make_shared<ParagraphNode>(QStringLiteral("a"), h3), 3},
        {para("b", "x", meta("qxHeadingLevel", 2)), 2},
        {para("c", "x", meta("qxHeadingLevel", 2.7)), 2},
        {para("d", "x", meta("qxHeadingLevel", 7)), 7},
        {para("e", "x", {{"qxHeadingLevel", QStringLiteral("2")}, {"blockType", QStringLiteral("header4")}}), 4},
        {para("f", "x", meta("blockType", QStringLiteral("header5"))), 5},
        {para("g", "x", meta("blockType", QStringLiteral("customH2Style"))), 2},
        {para("h", "x", meta("blockType", QStringLiteral("paragraph"))), std::nullopt},
        {para("i", "x"), std::nullopt},
    };
    // The cast result is dereferenced without a check, so a new row must hold a ParagraphNode.
    for (const auto &c : cases)
        EXPECT_EQ(PrintDocumentRenderer::detectHeadingLevel(*folivane::nodeAs<ParagraphNode>(c.node)), c.level)
            << c.node->id().toStdString();
}

TEST(PrintKinds, HorizontalRules) {
    // A rule needs at least three equal marks with nothing between them. White space around them
    // is ignored, but inner spaces, as in "- - -", or text after the marks make it an ordinary
    // paragraph.
    const struct {
        const char *text;
        bool rule;
    } cases[] = {{"---", true}, {"  ***  ", true}, {"_____", true}, {"- - -", false}, {"--", false}, {"--- x", false}, {"", false}};
    for (const auto &c : cases)
        EXPECT_EQ(PrintDocumentRenderer::isHorizontalRule(*folivane::nodeAs<ParagraphNode>(para("r", QString::fromLatin1(c.text)))),
                  c.rule)
            << c.text;
    // The text is empty here, which the last row above shows is no rule, so the metadata alone
    // makes it one.
    EXPECT_TRUE(PrintDocumentRenderer::isHorizontalRule(
        *folivane::nodeAs<ParagraphNode>(para("r", "", {{"qxBlockType", QStringLiteral("hr")}}))));
}

TEST(PrintKinds, RhythmKindsOfNodes) {
    using K = BlockKind;
    // The caption is used in two rows because its kind depends on the block before it: after an
    // image it is a caption, after a paragraph it counts as a plain paragraph.
    const auto caption = para("c", "cap", {{"qxBlockType", QStringLiteral("image_caption")}});
    const struct {
        DocumentNodePtr node;
        std::optional<K> previous;
        K kind;
    } cases[] = {
        {ordered("l", "x"), std::nullopt, K::list},
        {std::make_shared<TaskNode>(QStringLiteral("t"), AttributedText(QStringLiteral("x")), false), std::nullopt, K::list},
        {std::make_shared<folivane::ImageNode>(QStringLiteral("i"), QStringLiteral("att://a.png")), std::nullopt, K::image},
        {para("r", "***"), std::nullopt, K::hr},
        {para("k", "x", {{"blockType", QStringLiteral("code_block")}}), std::nullopt, K::code},
        {para("m", "x", {{"blockType", QStringLiteral("math_block")}}), std::nullopt, K::embed},
        {para("d", "x", {{"qxBlockType", QStringLiteral("deck")}}), std::nullopt, K::embed},
        {para("q", "x", {{"blockType", QStringLiteral("blockquote")}}), std::nullopt, K::quote},
        {heading("h", "x", 2), std::nullopt, K::h2},
        {para("h0", "x", {{"qxHeadingLevel", 0}}), std::nullopt, K::h1},
        {caption, K::image, K::caption},
        {caption, K::paragraph, K::paragraph},
        {para("p", "x"), std::nullopt, K::paragraph},
        {std::make_shared<folivane::HorizontalRuleNode>(QStringLiteral("o")), std::nullopt, K::embed},
    };
    // Kinds are not tied to node classes. A paragraph holding "***" is a rule, while a
    // HorizontalRuleNode is classed as an embed. A heading level of 0 is raised to h1, and task
    // items share the list kind with ordered ones.
    for (const auto &c : cases)
        EXPECT_EQ(PrintDocumentRenderer::rhythmKindOf(*c.node, c.previous), c.kind) << c.node->id().toStdString();
}

TEST(PrintKinds, RhythmGapsScaleByOneBodyLine) {
    // One body line is 16 * 1.5 = 24 pixels, and gapBetween gives its result in such lines, hence
    // the factor 24 below.
    const std::vector<DocumentNodePtr> nodes = {heading("h", "T", 1), para("p", "x"), bullet("a", "a"), bullet("b", "b"),
                                                para("q", "y")};
    const auto gaps = PrintDocumentRenderer::rhythmGaps(nodes, false, 16, 1.5);
    // This check is fatal because the lines below index the vector. Entry i is the space above
    // node i, so there are as many gaps as nodes and the first one is 0.
    ASSERT_EQ(gaps.size(), nodes.size());
    EXPECT_EQ(gaps[0], 0);
    EXPECT_EQ(gaps[1], gapBetween(BlockKind::h1, BlockKind::paragraph, false, false) * 24);
    EXPECT_EQ(gaps[3], 0); // a list item after a list item
    EXPECT_EQ(gaps[4], gapBetween(BlockKind::list, BlockKind::paragraph, false, false) * 24);
    // The comparison with gapBetween would also hold if both sides were zero; this makes sure that
    // a real gap follows the heading.
    EXPECT_GT(gaps[1], 0);
}

// --- layout ---

TEST(PrintLayout, BlocksCarryTheirKeysAndSitBelowTheirGaps) {
    PrintDocumentRenderer r(test::printInputs({heading("h", "Title", 1), para("p", "Body"), para("e", "")}));
    const auto view = r.build();
    // Keys are "block:" plus the node id, in document order, and the empty paragraph gets one as
    // well.
    EXPECT_EQ(view->blockKeys(), (QStringList{"block:h", "block:p", "block:e"}));
    const auto gaps = PrintDocumentRenderer::rhythmGaps(r.inputs().nodes, false, 16, 1.5);
    const QRectF h = *view->blockRect(QStringLiteral("block:h"));
    const QRectF p = *view->blockRect(QStringLiteral("block:p"));
    const QRectF e = *view->blockRect(QStringLiteral("block:e"));
    EXPECT_EQ(h.top(), 0);
    // The gap lies between the rectangles and belongs to neither, so code that adds up block
    // heights has to add the gaps itself.
    EXPECT_DOUBLE_EQ(p.top(), h.bottom() + gaps[1]);
    // An empty paragraph keeps one body line.
    EXPECT_DOUBLE_EQ(e.height(), 24);
    // The view ends at the bottom of its last block, with no gap after it.
    EXPECT_DOUBLE_EQ(view->height(), e.bottom());
    EXPECT_EQ(view->width(), 500);
    EXPECT_EQ(h.width(), 500);
}

TEST(PrintLayout, UnknownNodesTakeEightPixels) {
    // This node class gets a fixed height of 8, unlike a paragraph of "***", which is laid out as
    // a rule and is 36 high.
    PrintDocumentRenderer r(test::printInputs({std::make_shared<folivane::HorizontalRuleNode>(QStringLiteral("x"))}));
    const auto view = r.build();
    EXPECT_EQ(view->blockRect(QStringLiteral("block:x"))->height(), 8);
}

TEST(PrintLayout, RuleTakesOneAndAHalfLines) {
    // One and a half body lines of 24 pixels make 36.
    PrintDocumentRenderer r(test::printInputs({para("r", "***")}));
    EXPECT_DOUBLE_EQ(r.build()->blockRect(QStringLiteral("block:r"))->height(), 1.5 * 24);
}

TEST(PrintLayout, MetricsDefaultsAndInk) {
    // Only the width is set, so the values below are the built-in ones: size 16, line height 1.6
    // and black ink at alpha 221. The inputs are then changed step by step, and each renderer is
    // built after the change it is meant to show.
    PrintDocumentRenderer::Inputs in;
    in.contentWidth = 100;
    PrintDocumentRenderer bare(in);
    EXPECT_EQ(bare.baseSize(), 16);
    EXPECT_EQ(bare.baseLH(), 1.6);
    EXPECT_EQ(bare.ink(), QColor(0, 0, 0, 221));
    in.baseStyle.color = QColor(Qt::red);
    EXPECT_EQ(PrintDocumentRenderer(in).ink(), QColor(Qt::red));
    // The base style is still red at this point, so a blue result shows that inkColor takes
    // precedence over the base style's colour, which in turn replaced the default.
    in.inkColor = QColor(Qt::blue);
    PrintDocumentRenderer inked(in);
    EXPECT_EQ(inked.ink(), QColor(Qt::blue));
    // The argument is a percentage: 34 % of 255 is 86.7, rounded to 87.
    EXPECT_EQ(inked.inkAt(34).alpha(), 87);
    EXPECT_EQ(inked.paragraphStyle().color, QColor(Qt::blue));
    EXPECT_EQ(inked.headingStyle(3).fontWeight, 600);
    EXPECT_EQ(inked.headingStyle(0).fontWeight, 700);
    EXPECT_EQ(inked.headingSize(1), 32);
    // The spacing is negative and draws the letters together: -0.02 times the level 1 size of 32
    // is -0.64.
    EXPECT_EQ(inked.headingStyle(1).letterSpacing, -0.64);
    EXPECT_EQ(inked.headingStyle(4).height, 1.6);
}

// --- spans ---

TEST(PrintSpans, StylesThatReachPaper) {
    PrintDocumentRenderer r(test::printInputs({}));
    // Span ends are inclusive and overlap on purpose. The text is cut wherever the set of styles
    // changes: bold covers 0 to 9 and italics 4 to 9, which gives "bold" from 0 to 3 and "italic"
    // from 4 to 9, followed by the space at 10.
    AttributedText t(QStringLiteral("bolditalic under link"),
                     {AttributionSpan{namedAttribution(QStringLiteral("bold")), 0, 9},
                      AttributionSpan{namedAttribution(QStringLiteral("italics")), 4, 9},
                      AttributionSpan{namedAttribution(QStringLiteral("underline")), 11, 15},
                      AttributionSpan{namedAttribution(QStringLiteral("strikethrough")), 11, 15},
                      AttributionSpan{folivane::makeAttribution<TextColorAttribution>(QStringLiteral("#FF0000")), 11, 15},
                      AttributionSpan{folivane::makeAttribution<folivane::LinkAttribution>(QStringLiteral("https://x.org")), 17, 20}});
    const PrintSpanTree tree = r.attributedTextSpan(t, r.paragraphStyle());
    // Cutting into runs must neither lose nor repeat a character, so the pieces joined together
    // equal the source.
    EXPECT_EQ(tree.plainText(), t.text());
    std::vector<QString> texts;
    for (const auto &s : tree.children)
        texts.push_back(s.text);
    ASSERT_EQ(texts, (std::vector<QString>{"bold", "italic", " ", "under", " ", "link"}));
    EXPECT_EQ(tree.children[0].style.fontWeight, 700);
    // Italic is optional in a style, and an unset value counts as upright.
    EXPECT_FALSE(tree.children[0].style.italic.value_or(false));
    EXPECT_EQ(tree.children[1].style.fontWeight, 700);
    EXPECT_TRUE(tree.children[1].style.italic.value_or(false));
    // Underline and line-through share one decoration; the colour attribution does not print.
    const int deco = tree.children[3].style.decoration.value_or(0);
    EXPECT_TRUE(deco == folivane::decorationUnderline || deco == folivane::decorationLineThrough);
    EXPECT_EQ(tree.children[3].style.color, r.ink());
    // The colour is opaque, since this QColor constructor ignores the alpha byte. Only the
    // underline is lighter, with an alpha of 230, about 90 %.
    EXPECT_EQ(tree.children[5].style.color, QColor(0xFF2196F3));
    EXPECT_EQ(tree.children[5].style.decoration, folivane::decorationUnderline);
    EXPECT_EQ(tree.children[5].style.decorationColor->alpha(), 230);
}

TEST(PrintSpans, InlineFormulasAndTheirFallback) {
    PrintDocumentRenderer::Inputs in = test::printInputs({});
    QStringList typeset;
    // A fake typesetter that records each formula it receives, so the test can check the stripped
    // source and the order of calls. It holds the list by reference, so the list has to outlive
    // the renderer's use of it. An empty result stands for a formula that could not be set.
    in.typesetMath = [&typeset](const QString &latex, bool display, const QColor &, double size) -> std::optional<PrintFormulaImage> {
        EXPECT_FALSE(display);
        EXPECT_EQ(size, 16);
        typeset << latex;
        if (latex == QLatin1String("bad"))
            return std::nullopt;
        QImage img(20, 10, QImage::Format_ARGB32);
        img.fill(Qt::black);
        return PrintFormulaImage{img, QSizeF(20, 10), 8};
    };
    PrintDocumentRenderer r(in);
    // Each formula occupies one object replacement character, U+FFFC, and the placeholder map ties
    // its offset (1, 3 and 5) to the formula source.
    AttributedText t(QStringLiteral("a\uFFFCb\uFFFCc\uFFFC"), {},
                     {{1, mathPlaceholder(QStringLiteral("$$x^2$$"))}, {3, mathPlaceholder(QStringLiteral("bad"))},
                      {5, mathPlaceholder(QStringLiteral("$y"))}});
    const PrintSpanTree tree = r.attributedTextSpan(t, r.paragraphStyle());
    // Dollar signs are removed only as a matching pair: "$$x^2$$" becomes "x^2", while "$y" has no
    // closing sign and is passed on unchanged.
    EXPECT_EQ(typeset, (QStringList{"x^2", "bad", "$y"}));
    // Three letters and three formulas give six children, with the letters at even and the
    // formulas at odd positions.
    ASSERT_EQ(tree.children.size(), 6u);
    EXPECT_EQ(tree.children[0].text, QStringLiteral("a"));
    ASSERT_TRUE(tree.children[1].box);
    EXPECT_EQ(tree.children[1].box->leftSpace, 2);
    // A formula that cannot be set stays readable: its source is printed between single dollars,
    // in monospace at 0.9 * 16 = 14.4 pixels.
    EXPECT_EQ(tree.children[3].text, QStringLiteral("$bad$"));
    EXPECT_EQ(tree.children[3].style.fontFamily, QStringLiteral("monospace"));
    EXPECT_EQ(tree.children[3].style.fontSize, 0.9 * 16);
    EXPECT_TRUE(tree.children[5].box);
    EXPECT_TRUE(PrintDocumentRenderer::hasInlineMath(t));
    EXPECT_FALSE(PrintDocumentRenderer::hasInlineMath(AttributedText(QStringLiteral("plain"))));
}

TEST(PrintSpans, InlineCodeOfTheEditorPrintsMonospace) {
    PrintDocumentRenderer r(test::printInputs({}));
    // Both attribution ids have to give the same result. The span 5 to 7 covers "f()", so the
    // first child is the plain "call ".
    for (const char *id : {"inline_code", "code"}) {
        AttributedText t(QStringLiteral("call f()"), {AttributionSpan{namedAttribution(QString::fromLatin1(id)), 5, 7}});
        const PrintSpanTree tree = r.attributedTextSpan(t, r.paragraphStyle());
        ASSERT_EQ(tree.children.size(), 2u) << id;
        EXPECT_EQ(tree.children[1].style.fontFamily, QStringLiteral("monospace")) << id;
        // The background is the ink at 8 %, so it follows the ink colour instead of being a fixed
        // grey.
        EXPECT_EQ(tree.children[1].style.backgroundColor, r.inkAt(8)) << id;
        EXPECT_EQ(tree.children[1].style.letterSpacing, 0.2) << id;
        EXPECT_NE(tree.children[0].style.fontFamily, QStringLiteral("monospace")) << id;
    }
}

TEST(PrintSpans, FirstLineIndentIsAnEmptyBox) {
    PrintDocumentRenderer r(test::printInputs({}));
    // The indent is a child of its own in front of the text, 32 wide and with no paint function,
    // so it takes up space on the line and draws nothing.
    const PrintSpanTree tree = r.attributedTextSpan(AttributedText(QStringLiteral("text")), r.paragraphStyle(), 32);
    ASSERT_EQ(tree.children.size(), 2u);
    ASSERT_TRUE(tree.children[0].box);
    EXPECT_EQ(tree.children[0].box->size.width(), 32);
    EXPECT_FALSE(tree.children[0].box->paint);
}

TEST(PrintSpans, ManyAlternatingSpansStayOneRunEach) {
    PrintDocumentRenderer r(test::printInputs({}));
    QString text(20000, QLatin1Char('x'));
    std::vector<AttributionSpan> spans;
    // A span from i to i covers one character, so even positions are bold and odd ones plain. No
    // two neighbours can merge, which gives 20000 runs. Comparing every character with every span
    // would take 200 million steps here.
    for (int i = 0; i < 20000; i += 2)
        spans.push_back(AttributionSpan{namedAttribution(QStringLiteral("bold")), i, i});
    const PrintSpanTree tree = r.attributedTextSpan(AttributedText(text, spans), r.paragraphStyle());
    EXPECT_EQ(tree.children.size(), 20000u);
    EXPECT_EQ(tree.plainText(), text);
}

// --- printed pages ---

std::vector<DocumentNodePtr> sampleNote() {
    AttributedText rich(QStringLiteral("Some bold words."), {AttributionSpan{namedAttribution(QStringLiteral("bold")), 5, 8}});
    // The order of the items tests the list counter. A paragraph between ordered items does not
    // reset it, so "Plums" is 3 after "Pears" at 2 and the nested item. A bullet does reset it, so
    // "Again one" starts at 1. Changing this list means changing the expected text in the PDF
    // test.
    return {heading("h1", "Shopping Notes", 1),
            std::make_shared<ParagraphNode>(QStringLiteral("p1"), rich),
            ordered("o1", "Apples"),
            ordered("o2", "Pears"),
            ordered("o3", "Green pears", 1),
            para("p2", "Between the lists"),
            ordered("o4", "Plums"),
            bullet("b1", "Bread"),
            ordered("o5", "Again one"),
            std::make_shared<TaskNode>(QStringLiteral("t1"), AttributedText(QStringLiteral("Pay the bill")), true),
            para("q1", "A quoted line", {{"blockType", QStringLiteral("blockquote")}}),
            para("c1", "int main() {}", {{"blockType", QStringLiteral("code_block")}}),
            para("r1", "---"),
            heading("h2", "Closing", 2),
            para("p3", "The end.")};
}

TEST(PrintToPdf, PageSizeCountAndTextInOrder) {
    QTemporaryDir dir;
    // The content width of A4 with standard margins is 595 - 2 * 72 = 451 points. The view is laid
    // out in pixels at 96 to the inch, so this is multiplied by 4/3, giving about 601.3.
    PrintDocumentRenderer first(test::printInputs(sampleNote(), 451 * 4.0 / 3));
    PrintDocumentRenderer second(test::printInputs({heading("h9", "Second Page", 3), ordered("x1", "Restarts")}, 451 * 4.0 / 3));
    const auto a = first.build();
    const auto b = second.build();
    const PrintSettings a4(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    const QString path = printToPdf(dir, a4, {a.get(), b.get()});
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+2\\n")))) << info.toStdString();
    // A4 converted from millimetres would be 595.28 by 841.89 points; the file has to carry the
    // whole points from the paper table.
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595 x 842 pts")))) << info.toStdString();
    // The "-" sends the text to standard output. Collapsing white space also removes the line
    // breaks and the form feed between pages, leaving one line to compare.
    const QString text = words(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}));
    // Bullets, task boxes and the rule leave no characters in the extracted text: "Bread" stands
    // without a mark and "---" does not appear. The numbering begins again at 1 on the second
    // page, which has its own renderer.
    const QString expected = QStringLiteral(
        "Shopping Notes Some bold words. 1. Apples 2. Pears 1) Green pears Between the lists 3. Plums Bread 1. Again one "
        "Pay the bill A quoted line int main() {} Closing The end. Second Page 1. Restarts");
    EXPECT_EQ(text, expected);
}

TEST(PrintToPdf, LetterLandscapeAndListNumbersFromTheCaller) {
    QTemporaryDir dir;
    PrintDocumentRenderer::Inputs in = test::printInputs({ordered("a", "Carried"), ordered("b", "On")}, 300);
    // The keys are node indexes and the values are the numbers to print. Without this map the two
    // items would be 1 and 2.
    in.orderedListNumbers = QHash<int, int>{{0, 7}, {1, 8}};
    in.orderedListStyle = QStringLiteral("academic");
    // The renderer is a temporary and is gone after this statement, while the view is painted
    // later, so the view must not depend on the renderer still existing.
    const auto view = PrintDocumentRenderer(in).build();
    const PrintSettings letter(PaperSize::letter, PrintOrientation::landscape, PrintMargin::narrow, std::nullopt);
    const QString path = printToPdf(dir, letter, {view.get()});
    const QString info = runTool(QStringLiteral("pdfinfo"), {path});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612 pts")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n"))));
    EXPECT_EQ(words(runTool(QStringLiteral("pdftotext"), {path, QStringLiteral("-")})), QStringLiteral("7. Carried 8. On"));
}

TEST(PrintToPdf, TextLandsInsideTheMargins) {
    QTemporaryDir dir;
    const auto view = PrintDocumentRenderer(test::printInputs({para("p", "Corner")}, 400)).build();
    const PrintSettings s(PaperSize::a4, PrintOrientation::portrait, PrintMargin::standard, std::nullopt);
    const QString path = printToPdf(dir, s, {view.get()});
    const QString box = runTool(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), path, QStringLiteral("-")});
    // With -bbox the tool writes each word with its box, in points from the top left corner of the
    // page.
    const QRegularExpression word(QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>Corner</word>"));
    const auto m = word.match(box);
    // Fatal, because without a match the captured strings are empty and would read as 0.
    ASSERT_TRUE(m.hasMatch()) << box.toStdString();
    // The standard margin of 25.4 mm is 72 points. The small tolerances allow for the space a font
    // leaves beside and above its letters, so y may lie between 70 and 78.
    EXPECT_NEAR(m.captured(1).toDouble(), 72, 2);
    EXPECT_NEAR(m.captured(2).toDouble(), 72 + 2, 4);
}

} // namespace
