// What the editor body shows for each block and span kind: the text styles its layout draws
// every run with, the boxes painted behind quotes, code and rules, and the gaps between list
// items and tasks.
#include "views/editor/rich_doc_editor.h"
#include "views/editor/hr_block_builder.h"
#include "views/editor/rich_doc_editor_styling.h"

#include "core/typography/body_font.h"

#include "core/editor/inline_attributions.h"
#include "theme/colors.h"

#include "folivane/layout/document_layout.h"
#include "folivane/layout/text_component.h"
#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <QTest>

#include <functional>

namespace zd {
namespace {

using namespace folivane;

// Opens a sample note in a real editor and checks its look in two ways: the text style the
// layout's own builder returns for a probe word, and the rectangles and grabbed pixels of whole
// blocks. The fixture builds the note in SetUp, and a test may call open() again for another
// paper. Expected sizes are multiples of the font size read back after opening, so they follow the
// settings. The last test needs no editor: it registers different font folders, a state shared by
// the process, and restores the full set at the end.
const QColor kInk = QColor::fromString(QStringLiteral("#204080"));
// Pixel checks compare with this colour: a pixel that differs from it has been painted on.
const QColor kPaper = QColor::fromString(QStringLiteral("#FFFFFF"));

// The words double as probes. A lookup takes the first block that holds the word, so a new block
// placed early must not repeat a probe used further down.
const char *const kSample = "Plain words here\n\n## Heading two\n\n"
                            "> quoted words\n\n"
                            "Some `tick code` here\n\n"
                            "```\nfenced line\n```\n\n"
                            "~~struck~~ x<sup>up</sup> y<sub>down</sub>\n\n"
                            "- item one\n- item two\n- [x] done task\n\n"
                            "---\n\n"
                            "see [[Known]] and [[Missing]]\n";

// Unwraps proxy components until it reaches the text inside. Eight components are examined at
// most, so text under seven proxies is found and text under eight is not; a component that is
// neither text nor proxy gives null.
TextComponent *textOf(VisualComponent *v) {
    for (int depth = 0; v && depth < 8; ++depth) {
        if (auto *t = dynamic_cast<TextComponent *>(v))
            return t;
        auto *proxy = dynamic_cast<ProxyDocumentComponent *>(v);
        v = proxy ? proxy->childDocumentComponent() : nullptr;
    }
    return nullptr;
}

class RichDocEditorStylingTest : public ::testing::Test {
protected:
    std::unique_ptr<RichDocEditor> editor;
    // Read again on each open(). With a body of 16, for example, the heading check expects 24 and
    // the superscript check 10.4.
    double body = 0;

    void SetUp() override { open(); }

    void open(std::optional<EditorPaper> paper = {}) {
        RichDocEditorParams params;
        params.paper = paper;
        params.markdown = QStringLiteral("x");
        params.fontColor = kInk.name();
        params.paperColorHex = kPaper.name();
        // The title is lower case while the sample links to [[Known]], so the match must ignore
        // case. "Missing" is not listed, which makes it the link to no note.
        params.noteTitles = {QStringLiteral("known")};
        editor = std::make_unique<RichDocEditor>(std::move(params));
        editor->resize(800, 900);
        editor->show();
        QTest::qWait(30);
        // The Markdown is parsed first so that its nodes can be taken over and extended below with
        // runs the sample text does not contain.
        editor->state().open().buildFromMarkdown(QString::fromUtf8(kSample), true);
        // A highlight and a coloured run, as the toolbar marks them.
        NodeList nodes;
        // The virtual header and footer are not part of the note's body, so they are left out of
        // the list that is loaded again.
        for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes())
            if (n->id() != kVirtualHeaderId && n->id() != kVirtualFooterId)
                nodes.push_back(n);
        AttributedText marked(QStringLiteral("a highlighted run and a red run"));
        // Both ends of a span are included: 2 to 12 covers the eleven letters of "highlighted",
        // and 24 to 26 covers "red". Changing the sentence means recounting these.
        marked.addAttribution(folivane::makeAttribution<HighlightAttribution>(QStringLiteral("#FFEB3B")), SpanRange(2, 12));
        marked.addAttribution(folivane::makeAttribution<TextColorAttribution>(QStringLiteral("#E53935")), SpanRange(24, 26));
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("marked"), marked));
        // A table row typed line by line, and a formula block.
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("row"), AttributedText(QStringLiteral("| cell | --- |"))));
        AttributedText formula(QStringLiteral("$$ x^2 $$"));
        // The last index is the length less one because the end is included: nine characters give
        // 0 to 8.
        formula.addAttribution(named(QStringLiteral("latex_block")), SpanRange(0, formula.length() - 1));
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("formula"), formula));
        editor->state().open().initEditorWithNodes(nodes);
        // The event loop has to run so that the blocks are laid out before a test asks for
        // components and rectangles.
        QTest::qWait(80);
        body = editor->state().keys().runtimeFontSize();
    }

    SingleColumnDocumentLayout &layout() { return editor->editorView()->documentLayout(); }

    // The node whose text holds `needle`.
    std::shared_ptr<const TextNode> nodeWith(const QString &needle) {
        // The first match in document order wins: "words" would find the plain paragraph and not
        // the quote. Nodes without text are skipped.
        for (const auto &n : editor->state().tryGetDocumentOrNull()->nodes())
            if (auto t = nodeAs<TextNode>(n); t && t->text().text().contains(needle))
                return t;
        return nullptr;
    }

    // The style the body's layout draws the first character of `probe` with.
    std::optional<TextStyle> styleAt(const QString &probe) {
        const auto node = nodeWith(probe);
        if (!node)
            return std::nullopt;
        // A node may exist without a laid-out component or without text in it; both end as
        // nullopt, which the table test reports as a missing probe.
        Component *c = layout().getViewComponentByNodeId(node->id());
        TextComponent *text = c ? textOf(c->documentComponent()) : nullptr;
        if (!text)
            return std::nullopt;
        // Asks the live component's own builder, so the answer includes the stylesheet and the
        // current settings. Just the attributions at the probe's first character count, so a probe
        // has to begin inside the span it is meant to test.
        return text->params().textStyleBuilder(node->text().getAllAttributionsAt(node->text().text().indexOf(probe)));
    }

    QRectF rectOf(const QString &needle) {
        const auto node = nodeWith(needle);
        // A missing node or component gives an empty rectangle at the origin and not an error, so
        // a check that measures from it should first assert that it is not empty.
        return node ? layout().componentRect(node->id()).value_or(QRectF()) : QRectF();
    }
};

QColor faded(QColor c, double opacity) {
    // QColor keeps alpha as an integer, so an expected colour made through the same setter rounds
    // the same way and can be compared exactly.
    c.setAlphaF(float(opacity));
    return c;
}

TEST_F(RichDocEditorStylingTest, EachSpanKindIsDrawnWithItsStylesheetStyle) {
    const QColor link = computeAdaptiveLinkColor(kInk, kPaper);
    const struct Case {
        const char *probe;
        std::function<void(const TextStyle &)> check;
    } cases[] = {
        {"Plain", [&](const TextStyle &s) {
             // An unset colour falls back to an invalid QColor, which equals no real one, so a
             // missing style fails the check instead of being dereferenced.
             EXPECT_EQ(s.color.value_or(QColor()), kInk);
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), body);
             EXPECT_FALSE(s.backgroundColor.has_value());
         }},
        {"Heading", [&](const TextStyle &s) {
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), 1.5 * body);
             EXPECT_EQ(s.fontWeight.value_or(0), 700);
             // The spacing scales with the heading's own size and not the body's: a body of 16
             // gives a heading of 24 and a spacing of -0.24.
             EXPECT_DOUBLE_EQ(s.letterSpacing.value_or(0), -0.01 * 1.5 * body) << "a level-2 heading is set tighter";
         }},
        {"quoted", [&](const TextStyle &s) {
             // The fallback of 400 accepts an unset weight as regular. The heading and link checks
             // fall back to 0 instead, so there the weight must be set.
             EXPECT_EQ(s.fontWeight.value_or(400), 400) << "the package's bold quote is overridden";
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), body);
         }},
        {"tick", [&](const TextStyle &s) {
             EXPECT_EQ(s.fontFamily.value_or(QString()), QStringLiteral("monospace"));
             EXPECT_EQ(s.backgroundColor.value_or(QColor()), faded(kInk, 0.08));
             // Inline code has a fixed spacing that does not scale with the font size, unlike the
             // heading's.
             EXPECT_DOUBLE_EQ(s.letterSpacing.value_or(0), 0.2);
         }},
        {"\u2063", [&](const TextStyle &s) { EXPECT_LT(s.fontSize.value_or(1), 0.01) << "code marker hidden"; }},
        {"fenced", [&](const TextStyle &s) {
             EXPECT_EQ(s.fontFamily.value_or(QString()), QStringLiteral("monospace"));
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), 0.95 * body);
             EXPECT_DOUBLE_EQ(s.height.value_or(0), 1.4);
         }},
        {"struck", [&](const TextStyle &s) { EXPECT_TRUE(s.decoration.value_or(0) & decorationLineThrough); }},
        {"up", [&](const TextStyle &s) {
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), 0.65 * body);
             EXPECT_TRUE(s.hasFeature(QStringLiteral("sups"), 1));
         }},
        {"down", [&](const TextStyle &s) {
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), 0.65 * body);
             EXPECT_TRUE(s.hasFeature(QStringLiteral("subs"), 1));
         }},
        {"item one", [&](const TextStyle &s) { EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), body); }},
        // A checked task keeps the paragraph's look: its checkbox alone shows that it is done.
        {"done task", [&](const TextStyle &s) {
             EXPECT_FALSE(s.decoration.value_or(0) & decorationLineThrough) << "a checked task is not struck";
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), body);
         }},
        {"Known", [&](const TextStyle &s) {
             EXPECT_EQ(s.color.value_or(QColor()), link);
             EXPECT_TRUE(s.decoration.value_or(0) & decorationUnderline);
             EXPECT_EQ(s.fontWeight.value_or(0), 500);
             EXPECT_EQ(s.decorationColor.value_or(QColor()), faded(link, 0.5));
             EXPECT_FALSE(s.decorationDashed.value_or(false));
         }},
        {"Missing", [&](const TextStyle &s) {
             // An unset colour would be opaque or invalid, so the dimming is checked by alpha and
             // the hue separately on the next line.
             EXPECT_LT(s.color.value_or(QColor()).alphaF(), 0.7f) << "a link to no note is dimmed";
             // rgb() leaves the alpha out, so the dimmed colour still has to match the link colour
             // in red, green and blue.
             EXPECT_EQ(s.color.value_or(QColor()).rgb(), link.rgb());
             EXPECT_EQ(s.decorationColor.value_or(QColor()), faded(link, 0.35));
             EXPECT_TRUE(s.decorationDashed.value_or(false)) << "a link to no note is underlined dashed";
         }},
        {"[[", [&](const TextStyle &s) { EXPECT_LT(s.fontSize.value_or(1), 0.01) << "wiki brackets hidden"; }},
        {"highlighted", [&](const TextStyle &s) {
             // The highlight is adapted to the paper before it is drawn, so the stored colour
             // itself is not what is expected here.
             EXPECT_EQ(s.backgroundColor.value_or(QColor()), adaptiveHighlightBg(QColor(0xFFEB3B), kPaper));
             EXPECT_EQ(s.color.value_or(QColor()), kInk);
         }},
        {"red", [&](const TextStyle &s) { EXPECT_EQ(s.color.value_or(QColor()), QColor(0xE53935)); }},
        {"cell", [&](const TextStyle &s) {
             EXPECT_EQ(s.fontFamily.value_or(QString()), QStringLiteral("monospace"));
             EXPECT_DOUBLE_EQ(s.fontSize.value_or(0), 0.95 * body);
         }},
        {"x^2", [&](const TextStyle &s) {
             EXPECT_EQ(s.fontFamily.value_or(QString()), QStringLiteral("monospace"));
             EXPECT_DOUBLE_EQ(s.height.value_or(0), 1.4);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.probe);
        const auto style = styleAt(QString::fromUtf8(c.probe));
        // Stops the test at the first probe not found, since the style is dereferenced next.
        // Failures inside a check let the remaining cases run.
        ASSERT_TRUE(style.has_value()) << "no laid-out text holds the probe";
        c.check(*style);
    }
}

// Quotes get their tinted box, a rule its line across the column, and a task sits as far below
// the list item above it as list items sit from each other.
// Text settings given to the open editor restyle its runs in place: the body family (a default
// family name takes the app's family for the note's body-font level), ligatures, and on night paper a colour set on a run
// is made readable on the dark paper.
TEST_F(RichDocEditorStylingTest, TextSettingsRestyleTheOpenDocument) {
    const QColor dark(0x28, 0x26, 0x1E);
    const struct Case {
        const char *label;
        std::function<void(RichDocEditorParams &)> change;
        std::function<void()> check;
    } cases[] = {
        {"custom family",
         [](RichDocEditorParams &p) { p.fontFamily = QStringLiteral("DejaVu Serif"); },
         [&] {
             EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamily.value_or(QString()), QStringLiteral("DejaVu Serif"));
             // The chosen family applies to body text; code keeps its monospace family whatever
             // the setting.
             EXPECT_EQ(styleAt(QStringLiteral("fenced"))->fontFamily.value_or(QString()), QStringLiteral("monospace"));
         }},
        {"default family",
         [](RichDocEditorParams &p) { p.fontFamily = QStringLiteral("System Default"); },
         [&] {
             EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamily.value_or(QString()), QStringLiteral("daveruznotesSans"));
             EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamilyFallback.value_or(QStringList()),
                       QStringList{QStringLiteral("daveruznotesSans")});
         }},
        {"body font level 2",
         [](RichDocEditorParams &p) { p.bodyFontLevel = 2; },
         [&] {
             EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamily.value_or(QString()), QStringLiteral("daveruznotesLatin"));
             EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamilyFallback.value_or(QStringList()),
                       (QStringList{QStringLiteral("daveruznotesLatin"), QStringLiteral("daveruznotesSans")}));
             EXPECT_EQ(styleAt(QStringLiteral("fenced"))->fontFamily.value_or(QString()), QStringLiteral("monospace"));
             // With a level set, quotation marks get their own policy that names the Sans family,
             // although the text itself is now set in the Latin one.
             EXPECT_EQ(editor->editorView()->config().quotePolicy, (QuotePolicy{true, QStringLiteral("daveruznotesSans")}));
         }},
        {"ligatures off",
         [](RichDocEditorParams &p) { p.ligature = false; },
         [&] {
             const TextStyle s = *styleAt(QStringLiteral("Plain"));
             EXPECT_TRUE(s.hasFeature(QStringLiteral("liga"), 0));
             EXPECT_TRUE(s.hasFeature(QStringLiteral("calt"), 0));
             // The strategy is a set of flags, so the mask picks out this one whatever others are
             // set.
             EXPECT_EQ(s.toFont().styleStrategy() & QFont::PreferNoShaping, QFont::PreferNoShaping);
             EXPECT_TRUE(styleAt(QStringLiteral("up"))->hasFeature(QStringLiteral("liga"), 0)) << "a raised run keeps the setting";
         }},
        {"night paper",
         [&](RichDocEditorParams &p) {
             p.nightPaper = true;
             p.paperColorHex = dark.name();
         },
         [&] { EXPECT_EQ(styleAt(QStringLiteral("red"))->color.value_or(QColor()), nightTextColor(QColor(0xE53935), dark)); }},
    };
    // These two checks guard the cases below: if ligatures were already off, or the night colour
    // equalled the original red, those cases would pass without any restyling.
    ASSERT_TRUE(styleAt(QStringLiteral("Plain"))->hasFeature(QStringLiteral("liga"), 1));
    ASSERT_NE(nightTextColor(QColor(0xE53935), dark), QColor(0xE53935));
    RichDocEditorState *state = &editor->state();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        RichDocEditorParams p = editor->params();
        // Kept from before the change so that each case starts from the same settings and none
        // builds on the one before.
        const RichDocEditorParams before = p;
        c.change(p);
        editor->setParams(std::move(p));
        QApplication::processEvents();
        // The state object must be the same one as before the settings changed, which shows that
        // the open document was restyled and not built again.
        ASSERT_EQ(&editor->state(), state);
        c.check();
        editor->setParams(before);
        QApplication::processEvents();
        // From here the checks confirm that restoring the settings undoes the case, including the
        // night colour and the quotation policy.
        EXPECT_EQ(styleAt(QStringLiteral("red"))->color.value_or(QColor()), QColor(0xE53935));
        // Without a level the default family is the app's Sans family, quotation marks untouched.
        EXPECT_EQ(styleAt(QStringLiteral("Plain"))->fontFamily.value_or(QString()), QStringLiteral("daveruznotesSans"));
        EXPECT_EQ(editor->editorView()->config().quotePolicy, (QuotePolicy{false, std::nullopt}));
    }
}

TEST_F(RichDocEditorStylingTest, BlockBoxesAndListGapsFollowTheStylesheet) {
    const QImage shot = editor->editorView()->viewport()->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // The view's top-left corner in viewport coordinates, added to each point before it is looked
    // up in the viewport's picture. A viewport inset by 5 px would give -5.
    const QPoint origin = editor->editorView()->viewport()->mapFrom(editor->editorView(), QPoint(0, 0));
    auto pixel = [&](QPointF p) { return shot.pixelColor((p + origin).toPoint()); };

    const QRectF quote = rectOf(QStringLiteral("quoted"));
    ASSERT_FALSE(quote.isEmpty());
    EXPECT_NE(pixel(quote.topLeft() + QPointF(3, 3)).rgb(), kPaper.rgb()) << "the quote's box is tinted";
    // Three pixels above the same corner is still paper, so the tint starts at the block's own top
    // edge.
    EXPECT_EQ(pixel(quote.topLeft() + QPointF(3, -3)).rgb(), kPaper.rgb());

    // The rule is drawn as a line, its dashes never as text.
    const QRectF rule = rectOf(QStringLiteral("―"));
    ASSERT_FALSE(rule.isNull());
    // The lookup can be dereferenced because the rectangle asserted above is null when no node
    // holds the dash.
    EXPECT_TRUE(dynamic_cast<HrComponent *>(layout().getViewComponentByNodeId(nodeWith(QStringLiteral("―"))->id())));
    bool lineLeft = false, lineRight = false;
    // Each pixel row of the block is tried, so the test does not depend on the height at which the
    // line is drawn. One painted pixel near each end is enough.
    for (double y = rule.top(); y < rule.bottom(); ++y) {
        lineLeft = lineLeft || pixel(QPointF(rule.left() + 4, y)).rgb() != kPaper.rgb();
        lineRight = lineRight || pixel(QPointF(rule.right() - 40, y)).rgb() != kPaper.rgb();
    }
    EXPECT_TRUE(lineLeft && lineRight) << "the rule spans the column";

    // A typed table row and a formula sit on tinted boxes that reach into their side padding.
    for (const char *needle : {"cell", "x^2"}) {
        SCOPED_TRACE(needle);
        const QRectF box = rectOf(QString::fromUtf8(needle));
        ASSERT_FALSE(box.isEmpty());
        // This point lies 6 px outside the block's left edge, so it is tinted only if the box is
        // painted beyond the block. The right-hand point lies 4 px inside.
        EXPECT_NE(pixel(QPointF(box.left() - 6, box.center().y())).rgb(), kPaper.rgb());
        EXPECT_NE(pixel(QPointF(box.right() - 4, box.center().y())).rgb(), kPaper.rgb());
    }

    const QRectF one = rectOf(QStringLiteral("item one")), two = rectOf(QStringLiteral("item two")),
                 task = rectOf(QStringLiteral("done task"));
    ASSERT_FALSE(one.isEmpty() || two.isEmpty() || task.isEmpty());
    // Compares the gap from the last item to the task with the gap between the two items, so a
    // change to list spacing must reach tasks too.
    EXPECT_NEAR(task.top() - two.bottom(), two.top() - one.bottom(), 0.5);
    // A body of 16 gives a gap of 2 px; the half pixel of tolerance allows for rounding in the
    // layout.
    EXPECT_NEAR(two.top() - one.bottom(), 0.125 * body, 0.5);
    // A quote's box stands 8 px off its neighbours; a paragraph adds its own top padding.
    EXPECT_NEAR(quote.top() - rectOf(QStringLiteral("Heading")).bottom(), 8, 0.5);
    // The gap is the quote's 8 px plus the paragraph's padding: with a body of 16, 8 + 6 = 14 px.
    EXPECT_NEAR(rectOf(QStringLiteral("Some")).top() - quote.bottom(), 8 + 0.375 * body, 0.5);
}

// On ruled paper each heading line fills one row and blocks drop their vertical padding, so
// text stays on the rows.
TEST_F(RichDocEditorStylingTest, OnRuledPaperHeadingsFillOneRowAndBlocksKeepToTheRows) {
    EditorPaper paper;
    // The rows must hold a painter before its line height can be set through the arrow.
    paper.rows = LinedBgPainter{};
    paper.rows->lineHeight = 30;
    // Replaces the editor that SetUp opened on plain paper and reads the body size again.
    open(paper);
    const auto heading = styleAt(QStringLiteral("Heading"));
    ASSERT_TRUE(heading);
    // The height is a multiple of the font size, so their product is the line's height in pixels:
    // a 24 px heading would need 1.25 to fill a 30 px row.
    EXPECT_DOUBLE_EQ(heading->fontSize.value_or(0) * heading->height.value_or(0), 30);
    const QRectF one = rectOf(QStringLiteral("item one")), two = rectOf(QStringLiteral("item two"));
    // The gaps that plain paper puts between list items, and between a quote and the next
    // paragraph, must both be gone here.
    EXPECT_NEAR(two.top() - one.bottom(), 0, 0.5);
    EXPECT_NEAR(rectOf(QStringLiteral("Some")).top() - rectOf(QStringLiteral("quoted")).bottom(), 0, 0.5);
}

// The body font the editor sets: the app's families where their faces registered; a family
// whose faces are missing is left out, and with none left the platform's default font sets the
// text (an empty family), while a family of the user's own stays.
TEST(EditorBodyFont, MissingFacesLeaveTheirFamilyOut) {
    const QString sans = QStringLiteral("daveruznotesSans"), latin = QStringLiteral("daveruznotesLatin");
    // Registers the full set first, both to make sure the faces can be found and to learn the
    // folder the Sans file is copied from.
    const BodyFontRegistration all = registerBodyFontFaces(bodyFontFolderCandidates());
    ASSERT_TRUE(all.sans && all.latin);
    QTemporaryDir empty, sansOnly;
    ASSERT_TRUE(empty.isValid() && sansOnly.isValid());
    // Just the regular Sans face goes into this folder, so the Latin family cannot be registered
    // from it.
    ASSERT_TRUE(QFile::copy(QDir(all.folder).filePath(kBodySansRegularFile), QDir(sansOnly.path()).filePath(kBodySansRegularFile)));
    const QString georgia = QStringLiteral("Georgia");
    const struct Case {
        const char *label;
        QStringList folders;
        std::optional<int> level;
        std::optional<QString> family;
        QString expectedFamily;
        QStringList expectedFallback;
    } cases[] = {
        {"all faces, no level", bodyFontFolderCandidates(), std::nullopt, std::nullopt, sans, {sans}},
        {"all faces, level 4", bodyFontFolderCandidates(), 4, std::nullopt, latin, {latin, sans}},
        {"all faces, own family", bodyFontFolderCandidates(), 4, georgia, georgia, {sans}},
        {"Sans only, level 4", {sansOnly.path()}, 4, std::nullopt, sans, {sans}},
        {"no faces, level 4", {empty.path()}, 4, std::nullopt, QString(), {}},
        {"no faces, no level", {empty.path()}, std::nullopt, QStringLiteral("System Default"), QString(), {}},
        {"no faces, own family", {empty.path()}, 4, georgia, georgia, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Each call has to replace what the one before registered, or the "no faces" cases would
        // still find the families of the earlier ones.
        registerBodyFontFaces(c.folders);
        const EditorBodyFont font = resolveEditorBodyFont(c.level, c.family);
        EXPECT_EQ(font.family, c.expectedFamily);
        EXPECT_EQ(font.fallback, c.expectedFallback);
        // The quotation marks follow the level and family whatever faces there are.
        EXPECT_EQ(font.quotePolicy, quotePolicyFor(c.level, c.family));
    }
    // Later tests in the same process resolve fonts from this registration, and the last case
    // leaves it without any faces.
    registerBodyFontFaces(bodyFontFolderCandidates());
}

} // namespace
} // namespace zd
