#include "thumbnail_test_support.h"

#include "l10n/localization_scope.h"

#include <gtest/gtest.h>

using namespace zd;
using namespace zd::thumbtest;

namespace {

const ThumbText *onlyText(const ThumbnailDocumentRenderer &renderer, const char *id) {
    const std::vector<const ThumbText *> texts = textsOfBlock(renderer, QString::fromLatin1(id));
    return texts.size() == 1 ? texts.front() : nullptr;
}

std::string tenLines() {
    std::string text;
    for (int i = 0; i < 10; ++i)
        text += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
    return text;
}

int reddishPixels(const QImage &image, const QRectF &area) {
    int count = 0;
    const QRect px = area.toAlignedRect() & image.rect();
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() - c.green() > 30)
                ++count;
        }
    return count;
}

} // namespace

TEST(ThumbnailTextBlocks, LongParagraphIsCutToFourLinesUnlessLocked) {
    ThumbnailDocumentRenderer compact(inputsWith({{"p", paragraph(tenLines())}}));
    const ThumbText *c = onlyText(compact, "p");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->lineCount(), 4);
    EXPECT_TRUE(c->elided());

    ThumbnailRenderInputs in = inputsWith({{"p", paragraph(tenLines())}});
    in.lockedTypeset = lockedTypeset(11);
    ThumbnailDocumentRenderer locked(std::move(in));
    const ThumbText *l = onlyText(locked, "p");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->lineCount(), 10);
    EXPECT_FALSE(l->elided());
}

TEST(ThumbnailTextBlocks, CodeShowsFourLinesCompactAndAllLocked) {
    const std::string six = "a\nb\nc\nd\ne\nf";
    ThumbnailDocumentRenderer compact(inputsWith({{"c", textBlock("code_block", six)}}));
    ASSERT_NE(onlyText(compact, "c"), nullptr);
    EXPECT_EQ(onlyText(compact, "c")->lineCount(), 4);
    ThumbnailRenderInputs in = inputsWith({{"c", textBlock("code_block", six)}});
    in.lockedTypeset = lockedTypeset(11);
    ThumbnailDocumentRenderer locked(std::move(in));
    ASSERT_NE(onlyText(locked, "c"), nullptr);
    EXPECT_EQ(onlyText(locked, "c")->lineCount(), 6);
}

TEST(ThumbnailTextBlocks, CodeOnRuledPaperHidesTheRows) {
    ThumbnailRenderInputs in = inputsWith({{"c", textBlock("code_block", "x")}});
    in.lined = true;
    in.paperStyle = QStringLiteral("line");
    in.lineColor = QStringLiteral("#FF0000");
    in.paperColor = Qt::white;
    ThumbnailDocumentRenderer renderer(std::move(in));
    const QImage image = renderer.renderToImage(1);
    const QRectF block = renderer.blockRects().value(QStringLiteral("block:c"));
    // The code box itself; the block around it is snapped up to whole rule units.
    QRectF code;
    visitAll(*renderer.contentRoot(), renderer.contentOrigin(), [&](const ThumbBox &box, const QPointF &at) {
        if (code.isNull() && dynamic_cast<const ThumbFrame *>(&box) && block.contains(QRectF(at, box.size())))
            code = QRectF(at, box.size());
    });
    ASSERT_FALSE(code.isEmpty());

    // Rows are red: none shows through the opaque code box, many show below it.
    ASSERT_GT(code.height(), renderer.bodyBaseline() + 1.32 + 2) << "a row passes behind the box";
    EXPECT_EQ(reddishPixels(image, code.adjusted(2, 2, -2, -2)), 0);
    EXPECT_GT(reddishPixels(image, QRectF(0, code.bottom() + 2, 300, 200)), 50);
}

TEST(ThumbnailTextBlocks, OverlappingSpansSplitTheTextIntoStyledPieces) {
    const Json spans = Json::array({span("bold", 0, 5), span("italic", 3, 8)});
    ThumbnailDocumentRenderer renderer(inputsWith({{"p", paragraph("0123456789", spans)}}));
    const ThumbText *t = onlyText(renderer, "p");
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->pieces().size(), 4u);
    const std::vector<std::tuple<QString, bool, bool>> expected = {
        {"012", true, false}, {"34", true, true}, {"567", false, true}, {"89", false, false}};
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto &[text, bold, italic] = expected[i];
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(t->pieces()[i].text, text);
        EXPECT_EQ(t->pieces()[i].style.fontWeight.value_or(400) == 700, bold);
        EXPECT_EQ(t->pieces()[i].style.italic.value_or(false), italic);
    }
}

TEST(ThumbnailTextBlocks, SpanStyleChanges) {
    struct Case {
        const char *name;
        Json span;
        std::function<void(const folivane::TextStyle &)> check;
    };
    const std::vector<Case> cases = {
        {"nested font sizes multiply", Json(), nullptr},
        {"zero scale changes nothing", span("font_size", 0, 10, {{"scale", 0}}),
         [](const folivane::TextStyle &s) { EXPECT_FALSE(s.fontSize.has_value()); }},
        {"negative scale changes nothing", span("font_size", 0, 10, {{"scale", -1}}),
         [](const folivane::TextStyle &s) { EXPECT_FALSE(s.fontSize.has_value()); }},
        {"highlight without colour", span("highlight", 0, 10),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s.backgroundColor.value_or(Qt::black), QColor(0xFF, 0xF5, 0x9D)); }},
        {"highlight with colour", span("highlight", 0, 10, {{"color", "#00FF00"}}),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s.backgroundColor.value_or(Qt::black), QColor(0, 255, 0)); }},
        {"text colour without colour", span("text_color", 0, 10),
         [](const folivane::TextStyle &s) { EXPECT_FALSE(s.color.has_value()); }},
        {"text colour that is not hex", span("text_color", 0, 10, {{"color", "#zzz"}}),
         [](const folivane::TextStyle &s) { EXPECT_FALSE(s.color.has_value()); }},
        {"text colour", span("text_color", 0, 10, {{"color", "#123456"}}),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s.color.value_or(Qt::black), QColor(0x12, 0x34, 0x56)); }},
        {"code", span("code", 0, 10),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s.fontFamily.value_or(QString()), QStringLiteral("monospace")); }},
        {"strike", span("strike", 0, 10),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s.decoration.value_or(0), int(folivane::decorationLineThrough)); }},
        {"unknown kind", span("superscript", 0, 10),
         [](const folivane::TextStyle &s) { EXPECT_EQ(s, folivane::TextStyle()); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Json spans = c.span.is_null() ? Json::array({span("font_size", 0, 10, {{"scale", 2}}), span("font_size", 0, 10, {{"scale", 1.5}})})
                                      : Json::array({c.span});
        ThumbnailDocumentRenderer renderer(inputsWith({{"p", paragraph("0123456789", spans)}}));
        const ThumbText *t = onlyText(renderer, "p");
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->pieces().size(), 1u);
        if (c.check)
            c.check(t->pieces()[0].style);
        else
            EXPECT_NEAR(t->pieces()[0].style.fontSize.value_or(0), 33, 1e-9);
    }
}

TEST(ThumbnailTextBlocks, TextColourSpanIsPaintedInItsColour) {
    const Json spans = Json::array({span("text_color", 0, 12, {{"color", "#FF0000"}})});
    ThumbnailDocumentRenderer red(inputsWith({{"p", paragraph("WWWWWWWWWWWW", spans)}}));
    ThumbnailDocumentRenderer plain(inputsWith({{"p", paragraph("WWWWWWWWWWWW")}}));
    const QRectF area = red.blockRects().value(QStringLiteral("block:p"));
    EXPECT_GT(pixelsNear(red.renderToImage(2), area, QColor(255, 0, 0), 70), 20);
    EXPECT_EQ(pixelsNear(plain.renderToImage(2), area, QColor(255, 0, 0), 70), 0);
}

TEST(ThumbnailTextBlocks, InlineFormulaTakesItsPlaceOnlyOnTheObjectCharacter) {
    struct FakeFormulas final : ThumbnailFormulaSource {
        std::optional<ThumbnailFormula> formula(const QString &latex, bool, const QColor &, double) const override {
            if (latex.isEmpty())
                return std::nullopt;
            QImage image(20, 10, QImage::Format_ARGB32);
            image.fill(Qt::blue);
            return ThumbnailFormula{image, QSizeF(20, 10), 8};
        }
    };
    const QString withObject = QStringLiteral("a\uFFFCb");
    struct Case {
        const char *name;
        std::string text;
        Json span;
        bool formula;
    };
    const std::vector<Case> cases = {
        {"formula on U+FFFC", withObject.toStdString(), span("math_inline_new", 1, 2, {{"latex", "x^2"}}), true},
        {"empty latex", withObject.toStdString(), span("math_inline_new", 1, 2, {{"latex", ""}}), false},
        {"not on U+FFFC", "abc", span("math_inline_new", 1, 2, {{"latex", "x^2"}}), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailRenderInputs in = inputsWith({{"p", paragraph(c.text, Json::array({c.span}))}});
        in.formulas = std::make_shared<FakeFormulas>();
        ThumbnailDocumentRenderer renderer(std::move(in));
        const ThumbText *t = onlyText(renderer, "p");
        ASSERT_NE(t, nullptr);
        bool hasFormula = false;
        for (const ThumbTextPiece &p : t->pieces())
            hasFormula = hasFormula || (p.inlineImage && !p.inlineImage->isNull());
        EXPECT_EQ(hasFormula, c.formula);
        const QImage image = renderer.renderToImage(1);
        EXPECT_EQ(pixelsNear(image, renderer.blockRects().value(QStringLiteral("block:p")), QColor(0, 0, 255), 10) > 100,
                  c.formula);
    }
}

TEST(ThumbnailTextBlocks, RawImageAndPlaceholders) {
    QImage wide(400, 200, QImage::Format_RGB32);
    wide.fill(Qt::green);
    ThumbnailRenderInputs in = inputsWith({{"raw", Json{{"type", "raw"}, {"content", {{"raw", "  \n \n "}}}}},
                                           {"missing", Json{{"type", "image"}, {"content", {{"resource_id", "nope"}}}}},
                                           {"noid", Json{{"type", "image"}, {"content", Json::object()}}},
                                           {"img", Json{{"type", "image"}, {"content", {{"resource_id", "r1"}}}}},
                                           {"pdf", Json{{"type", "asset"}, {"attrs", {{"mime", "application/pdf"}, {"resource_id", "f"}}}}},
                                           {"embed", Json{{"type", "embed"}}}});
    in.images.insert(QStringLiteral("r1"), wide);
    in.height = 1000;
    ThumbnailDocumentRenderer renderer(in);
    const QHash<QString, QRectF> rects = renderer.blockRects();
    EXPECT_EQ(rects.value(QStringLiteral("block:raw")).height(), 0);
    EXPECT_EQ(rects.value(QStringLiteral("block:noid")).height(), 0);
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("missing"))),
              QStringList{S::current().thumbnail_render_image_placeholder()});
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("pdf"))),
              QStringList{S::current().thumbnail_render_image_placeholder()});
    EXPECT_EQ(plainTexts(textsOfBlock(renderer, QStringLiteral("embed"))), QStringList{QStringLiteral("⧉")});
    EXPECT_EQ(rects.value(QStringLiteral("block:img")).height(), 120);
    EXPECT_GT(pixelsNear(renderer.renderToImage(1), rects.value(QStringLiteral("block:img")), QColor(0, 255, 0), 10), 1000);

    in.live = true;
    ThumbnailDocumentRenderer live(std::move(in));
    const QRectF img = live.blockRects().value(QStringLiteral("block:img"));
    EXPECT_NEAR(img.height(), img.width() / 2, 0.01);
}

TEST(ThumbnailTextBlocks, RuledHeadingSitsOneRuleUnitLowerAndHidesTheRows) {
    ThumbnailRenderInputs in = inputsWith({{"h", textBlock("heading", "Head", {{"level", 1}})}});
    in.lined = true;
    in.paperStyle = QStringLiteral("line");
    in.lineColor = QStringLiteral("#FF0000");
    ThumbnailDocumentRenderer renderer(std::move(in));
    const ThumbText *t = onlyText(renderer, "h");
    ASSERT_NE(t, nullptr);
    const double u = renderer.ruleUnit(), b = renderer.bodyBaseline();
    double textTop = -1;
    visitAll(*renderer.contentRoot(), renderer.contentOrigin(), [&](const ThumbBox &box, const QPointF &at) {
        if (&box == t)
            textTop = at.y();
    });
    const QRectF block = renderer.blockRects().value(QStringLiteral("block:h"));
    EXPECT_NEAR(textTop + t->firstBaseline() - block.top(), u + b, 0.01);
    const QImage image = renderer.renderToImage(1);
    EXPECT_EQ(pixelsNear(image, QRectF(0, block.top() + 1, 300, u + b - 2), QColor(255, 0, 0), 60), 0);
}

TEST(ThumbnailTextBlocks, LockedHeadingsFollowTheTypeset) {
    ThumbnailRenderInputs in = inputsWith({{"h", textBlock("heading", "Head", {{"level", 9}})}});
    in.lockedTypeset = lockedTypeset(15);
    ThumbnailDocumentRenderer renderer(std::move(in));
    const ThumbText *t = onlyText(renderer, "h");
    ASSERT_NE(t, nullptr);
    // A level beyond 6 is clamped: the level 6 size and weight.
    EXPECT_NEAR(t->baseStyle().fontSize.value_or(0), 15, 1e-9);
    EXPECT_EQ(t->baseStyle().fontWeight.value_or(0), 600);

    ThumbnailDocumentRenderer thumb(inputsWith({{"h", textBlock("heading", "Head", {{"level", 2}})}}));
    ASSERT_NE(onlyText(thumb, "h"), nullptr);
    EXPECT_NEAR(onlyText(thumb, "h")->baseStyle().fontSize.value_or(0), 16.5, 1e-9);
}
