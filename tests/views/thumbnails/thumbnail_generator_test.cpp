/*
 * Exercises thumbnail drawing from a note document to PNG bytes, along with the geometry helpers
 * that place ink and decorations on it. The picture is laid out as 300 by 400 logical units with
 * 14-unit side margins, leaving 272 for content, and is captured at two pixels per unit to give
 * 600 by 800. Small builders supply requests, paragraph blocks and strokes; the rendering tests
 * wait for the drawing task and then inspect the decoded image. The placement tests call the
 * helpers directly with hand-made rectangles, so their expected positions can be worked out by
 * hand.
 */
#include "views/thumbnails/thumbnail_generator.h"

#include "core/diagnostics/diagnostic_log.h"
#include "support/qcoro_wait.h"
#include "thumbnail_test_support.h"

#include <QImage>
#include <gtest/gtest.h>

namespace zd {
namespace {

using test::thumbTestDocument;
using test::wait;

ThumbnailDrawRequest drawRequest(Json doc) {
    ThumbnailDrawRequest r;
    r.noteId = QStringLiteral("n1");
    r.document = std::move(doc);
    r.title = QStringLiteral("A title");
    // Every resource lookup answers with nothing, so a drawing made from this request can't depend
    // on stored files.
    r.resolver = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
    return r;
}

Json paragraphs(int n) {
    Json blocks = Json::object();
    for (int i = 0; i < n; ++i)
        blocks["p" + std::to_string(i)] = {{"type", "paragraph"}, {"content", {{"text", "Line " + std::to_string(i)}}}};
    return blocks;
}

// Points lie 10 units apart with both ends included, so 0 to 20 gives three points at 0, 10 and
// 20. Tests that index into the points rely on this spacing.
InkStroke blackStroke(qint64 id, double y, double x0, double x1) {
    InkStroke s;
    s.id = id;
    s.color = 0xFF000000u;
    s.width = 24;
    for (double x = x0; x <= x1; x += 10)
        s.points.append(InkPoint{x, y});
    return s;
}

// Looks for one dark pixel in a square around the centre, 9 by 9 at the default radius, so
// rounding and antialiasing can't upset a probe. The bounds test comes first because pixel() needs
// a coordinate inside the image.
bool darkAround(const QImage &image, int cx, int cy, int radius = 4) {
    for (int y = cy - radius; y <= cy + radius; ++y)
        for (int x = cx - radius; x <= cx + radius; ++x)
            if (image.rect().contains(x, y) && qGray(image.pixel(x, y)) < 90)
                return true;
    return false;
}


TEST(ThumbnailGeneratorTest, EveryThumbnailIs600By800InThePaperColour) {
    ThumbnailDrawRequest r = drawRequest(thumbTestDocument(paragraphs(3)));
    r.style.paperHex = QStringLiteral("#336699");
    const std::optional<QByteArray> png = wait(ThumbnailDrawing::render(r));
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "png");
    EXPECT_EQ(image.size(), QSize(600, 800));
    // The probe sits in the bottom right corner, inside the 28-pixel side margin and far below
    // three short paragraphs, so only paper can be there.
    EXPECT_EQ(QColor(image.pixel(590, 790)).name(), QStringLiteral("#336699"));
}

TEST(ThumbnailGeneratorTest, LockedPagesComeOutAtTheSameSize) {
    Json meta = {{"page_ink_layout_width", 760}, {"page_layout_typeset", {{"font_size", 18}, {"line_height", 1.6}}}};
    const auto g = LockedPageGeometry::fromMeta(&meta);
    // Without usable locked geometry the size check below would hold for the ordinary path as well
    // and prove nothing about locked pages.
    ASSERT_TRUE(g && g->contentWidthPx > 0);
    ThumbnailDrawRequest r = drawRequest(thumbTestDocument(paragraphs(4), meta));
    r.pageInk = PageInkExportData{{blackStroke(1, 60, 0, 400)}, {}};
    const std::optional<QByteArray> png = wait(ThumbnailDrawing::render(r));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800));
    // Without a line height the ordinary path draws it, at the same size.
    meta["page_layout_typeset"].erase("line_height");
    ThumbnailDrawRequest plain = drawRequest(thumbTestDocument(paragraphs(4), meta));
    const std::optional<QByteArray> png2 = wait(ThumbnailDrawing::render(plain));
    ASSERT_TRUE(png2);
    EXPECT_EQ(QImage::fromData(*png2, "png").size(), QSize(600, 800));
}

TEST(ThumbnailGeneratorTest, PageInkIsScaledIntoTheContentWidth) {
    // An unanchored stroke across the editor page at y = 600: with s = 272 / 700 it lies at
    // y = 600 s ≈ 233 logical pixels, from x = 14 to 14 + 700 s = 286.
    ThumbnailDrawRequest r = drawRequest(thumbTestDocument(paragraphs(1)));
    r.style.paperHex = QStringLiteral("#FFFFFF");
    r.pageInk = PageInkExportData{{blackStroke(7, 600, 0, 700)}, {}};
    const std::optional<QByteArray> png = wait(ThumbnailDrawing::render(r));
    ASSERT_TRUE(png);
    const QImage image = QImage::fromData(*png, "png");
    const double s = 272.0 / 700.0;
    // The middle of the stroke is at x = 14 + 350 * 272 / 700 = 150 logical units, pixel 300, and
    // y = 466 in pixels. The second probe, at editor y = 700, lands at pixel 544, well clear of
    // the stroke, so a wrong vertical scale can't pass by painting everywhere.
    EXPECT_TRUE(darkAround(image, qRound(2 * (14 + 350 * s)), qRound(2 * 600 * s)));
    EXPECT_FALSE(darkAround(image, qRound(2 * (14 + 350 * s)), qRound(2 * 700 * s)));
}

TEST(ThumbnailGeneratorTest, DamagedHeaderGivesNoneAndSaysWhy) {
    // A numeric subtitle makes the header unreadable. The failure must come back as an empty
    // result with a log line, not as an exception out of the task.
    const Json doc = thumbTestDocument(paragraphs(1), {{"subtitle", 42}});
    EXPECT_FALSE(wait(ThumbnailDrawing::render(drawRequest(doc))).has_value());
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] generate failed: ")));
    EXPECT_FALSE(wait(ThumbnailDrawing::render(drawRequest(Json{{"doc", 1}}))).has_value());
}

TEST(ThumbnailGeneratorTest, HugeAndOddDocumentsStillGiveAPicture) {
    // Appended without a key search each (the ordered map looks keys up one by one).
    Json many = Json::object();
    auto &members = many.get_ref<Json::object_t &>();
    // Appending directly also skips the check for duplicate keys, so the keys must be distinct by
    // construction; the running number sees to that.
    for (int i = 0; i < 100000; ++i)
        members.emplace_back("b" + std::to_string(i), Json{{"type", "paragraph"}, {"content", {{"text", "x"}}}});
    // Each block breaks a different assumption: a numeric type with text for content, one word of
    // 1 << 20 = 1048576 letters with no space to wrap at, a numeric resource id, null in place of
    // a block, and text where attributes belong. One bad block must not cost the whole picture.
    const Json odd = {{"a", {{"type", 5}, {"content", "not an object"}}},
                      {"b", {{"type", "paragraph"}, {"content", {{"text", std::string(1 << 20, 'w')}}}}},
                      {"c", {{"type", "image"}, {"content", {{"resource_id", 12}}}}},
                      {"d", nullptr},
                      {"e", {{"type", "asset"}, {"attrs", "x"}}}};
    for (const Json &blocks : {many, odd}) {
        const std::optional<QByteArray> png = wait(ThumbnailDrawing::render(drawRequest(thumbTestDocument(blocks))));
        ASSERT_TRUE(png);
        EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800));
    }
}

TEST(ThumbnailGeneratorTest, DecorationPlacements) {
    const double s = 272.0 / 700.0;
    const QHash<QString, QRectF> rects = {{QStringLiteral("b1"), QRectF(20, 100, 200, 40)}};
    const auto deco = [](AnchorRelation rel, std::optional<QString> block) {
        Decoration d;
        d.anchor.rel = rel;
        d.anchor.blockId = std::move(block);
        d.anchor.dx = 100;
        d.anchor.dy = 50;
        return d;
    };
    // Six decorations go in and four come out. The one naming a block that has no rectangle and
    // the one that needs a block but names none are both dropped, and the rest keep their order.
    const QList<Decoration> decorations = {deco(AnchorRelation::free, std::nullopt),
                                           deco(AnchorRelation::before, QStringLiteral("b1")),
                                           deco(AnchorRelation::after, QStringLiteral("b1")),
                                           deco(AnchorRelation::overlay, QStringLiteral("b1")),
                                           deco(AnchorRelation::after, QStringLiteral("beyond")),
                                           deco(AnchorRelation::before, std::nullopt)};
    const QList<DecorationPlacement> placed = computeThumbnailDecorationPlacements(rects, decorations, s);
    ASSERT_EQ(placed.size(), 4);
    // Offsets are scaled but block rectangles are already in thumbnail units. With s about 0.3886,
    // dx 100 becomes 38.86 and dy 50 becomes 19.43. A free decoration starts from the margin,
    // "before" and "overlay" measure upward from the block's top at 100, and "after" measures
    // downward from its bottom at 100 + 40 = 140.
    EXPECT_EQ(placed[0].position, QPointF(14 + 100 * s, 50 * s));
    EXPECT_EQ(placed[1].position, QPointF(20 + 100 * s, 100 - 50 * s));
    EXPECT_EQ(placed[2].position, QPointF(20 + 100 * s, 140 + 50 * s));
    EXPECT_EQ(placed[3].position, QPointF(20 + 100 * s, 100 - 50 * s));
}

TEST(ThumbnailGeneratorTest, InkScalingAndReach) {
    const InkStroke wide = blackStroke(1, 10, 0, 1400);
    // The scale divides 272 by the larger of 700 and the ink's right edge. Ink reaching 1400
    // shrinks to fit, while ink ending at 600, or no ink, keeps the 700-unit page width and is not
    // enlarged.
    EXPECT_DOUBLE_EQ(thumbnailInkScale({wide}), 272.0 / 1400.0);
    EXPECT_DOUBLE_EQ(thumbnailInkScale({blackStroke(2, 10, 0, 600)}), 272.0 / 700.0);
    EXPECT_DOUBLE_EQ(thumbnailInkScale({}), 272.0 / 700.0);
    EXPECT_DOUBLE_EQ(pageInkBboxRight({}), 0);
    // The reach starts from 0, so ink lying wholly left of the page counts as 0. It is taken from
    // the points alone: a 24-wide stroke ending at 1400 gives 1400, without half its width added.
    EXPECT_DOUBLE_EQ(pageInkBboxRight({blackStroke(3, 10, -50, -20)}), 0);
    EXPECT_DOUBLE_EQ(pageInkBboxRight({wide}), 1400);

    PageInkExportData data{{blackStroke(4, 10, 0, 20)}, {{4, PageInkAnchor{QStringLiteral("b"), 30}}}};
    const PageInkExportData same = scalePageInkData(data, 1);
    // At scale 1 the strokes must still share their storage with the input, which shows that
    // nothing was copied or rewritten.
    EXPECT_TRUE(same.strokes.isSharedWith(data.strokes));
    const PageInkExportData half = scalePageInkData(data, 0.5);
    EXPECT_FALSE(half.strokes.isSharedWith(data.strokes));
    // Halving applies to everything measured in page units: width 24 to 12, the third point (20,
    // 10) to (10, 5), and the anchor's dy 30 to 15. Stroke ids and block ids stay as they are,
    // since they link strokes to anchors and anchors to blocks.
    EXPECT_DOUBLE_EQ(half.strokes[0].width, 12);
    EXPECT_DOUBLE_EQ(half.strokes[0].points[2].x, 10);
    EXPECT_DOUBLE_EQ(half.strokes[0].points[2].y, 5);
    EXPECT_DOUBLE_EQ(half.pageInkAnchors.value(4).dy, 15);
    EXPECT_EQ(half.pageInkAnchors.value(4).blockId, QStringLiteral("b"));
}

TEST(ThumbnailGeneratorTest, LockedAreaScalesTheCaptureTo600By800) {
    // The page is laid out at its own width and shrunk during capture. For 680 the scale is 272 /
    // 680 = 0.4, so the area is 300 / 0.4 = 750 by 400 / 0.4 = 1000, and a pixel ratio of 2 * 0.4
    // = 0.8 brings it back to 600 by 800.
    const LockedThumbnailArea area = lockedThumbnailArea(680);
    EXPECT_DOUBLE_EQ(area.scale, 0.4);
    EXPECT_DOUBLE_EQ(area.size.width(), 750);
    EXPECT_DOUBLE_EQ(area.size.height(), 1000);
    EXPECT_DOUBLE_EQ(area.pixelRatio, 0.8);
    EXPECT_DOUBLE_EQ(area.size.width() * area.pixelRatio, 600);
}

TEST(ThumbnailGeneratorTest, LockedPagePiecesFollowTheirBlocks) {
    LockedPageGeometry g;
    g.contentWidthPx = 680;
    g.leftInsetPx = 40;
    g.topInsetPx = 20;
    g.pageTopInset = 6;
    // These are the block tops recorded on the locked page; the rectangles below are where the
    // thumbnail's own layout puts the same blocks. A position on the page is turned into a
    // distance from the last recorded top above it, then added to that block's top in the
    // thumbnail.
    g.blockTops = {{QStringLiteral("a"), 0}, {QStringLiteral("b"), 100}};
    const double b = 0.4; // 14 / b = 35
    // The thumbnail's layout: "t" is a locked table whose first cell sits below its frame.
    const QHash<QString, QRectF> rects = {{QStringLiteral("a"), QRectF(30, 10, 500, 80)},
                                          {QStringLiteral("b"), QRectF(30, 300, 500, 60)},
                                          {QStringLiteral("t"), QRectF(30, 150, 500, 200)},
                                          {QStringLiteral("t#cell00"), QRectF(36, 170, 100, 20)}};
    const auto stroke = [](qint64 id, double y) {
        InkStroke s;
        s.id = id;
        // The higher point comes second, so code that took the first point for the stroke's top
        // would be 5 units off.
        s.points = {InkPoint{50, y + 5}, InkPoint{60, y}};
        return s;
    };
    PageInkExportData ink;
    ink.strokes = {stroke(1, 40), stroke(2, 150), stroke(3, 7), InkStroke{}};
    // This stroke has an id but no points, so it has no position and must be left out: four
    // strokes go in and three come out.
    ink.strokes[3].id = 4;
    ink.pageInkAnchors.insert(1, PageInkAnchor{QStringLiteral("t"), 8});     // follows the table's first cell
    ink.pageInkAnchors.insert(2, PageInkAnchor{QStringLiteral("gone"), 8});  // placed by its own y
    Decoration free;
    free.anchor.rel = AnchorRelation::free;
    free.anchor.dx = 100;
    free.anchor.dy = 124; // + page top inset 6 - top inset 20 = 110: 10 into block "b"
    Decoration after;
    after.anchor.rel = AnchorRelation::after;
    after.anchor.blockId = QStringLiteral("a");
    after.anchor.dx = 5;
    after.anchor.dy = 2;
    Decoration lost = after;
    lost.anchor.blockId = QStringLiteral("gone");
    const LockedThumbnailPlacement placed = placeOnLockedThumbnail(rects, 24, g, b, {free, after, lost}, ink);

    ASSERT_EQ(placed.placements.size(), 2);
    // Horizontally the page's left inset is swapped for the thumbnail margin: 100 - 40 + 35 = 95.
    // The expected y is 310, because block "b" moved from 100 on the page to 300 here and the
    // decoration lies 10 into it.
    EXPECT_EQ(placed.placements[0].position, QPointF(100 - 40 + 35, 300 + 10));
    // After block "a": its first line (cut to 24 px) bottom, less the page's insets.
    EXPECT_EQ(placed.placements[1].position, QPointF(30 + 5 - 40, 10 + 24 + 2 - 20));
    ASSERT_EQ(placed.strokes.size(), 3);
    const auto topOf = [](const InkStroke &s) { return std::min(s.points[0].y, s.points[1].y); };
    // The anchor offset counts from the first cell's top at 170 and not from the table frame at
    // 150, giving 170 + 8 - 20 = 158.
    EXPECT_DOUBLE_EQ(topOf(placed.strokes[0]), 170 + 8 - 20);
    // y 150 on the page: 130 below the top inset, 30 into block "b", which lies at 300 here.
    EXPECT_DOUBLE_EQ(topOf(placed.strokes[1]), 300 + 30);
    // y 7: above every recorded top but "a" (0), so it lies 7 - 20 = -13 from "a"'s line.
    EXPECT_DOUBLE_EQ(topOf(placed.strokes[2]), 10 - 13);
    EXPECT_DOUBLE_EQ(placed.strokes[0].points[1].x, 60 - 40 + 35);
}

TEST(ThumbnailGeneratorTest, CaptureOfNothingGivesNoneAndSaysSo) {
    ThumbnailRendererOptions options;
    options.width = 300;
    options.height = 400;
    const auto renderer = buildRenderer(ThumbnailRenderInputs{}, options);
    // An empty area has no pixels to encode, so the capture reports failure through an empty
    // result and the log. The same renderer is used again below and must still draw a full picture
    // afterwards.
    EXPECT_FALSE(wait(ThumbnailDrawing::captureToPng(QSizeF(0, 0), *renderer, 2)).has_value());
    EXPECT_TRUE(test::thumbTestLogHas(QStringLiteral("[Thumb] capture failed: ")));
    const auto png = wait(ThumbnailDrawing::captureToPng(QSizeF(300, 400), *renderer, 2));
    ASSERT_TRUE(png);
    EXPECT_EQ(QImage::fromData(*png, "png").size(), QSize(600, 800));
}

TEST(ThumbnailGeneratorTest, PaperPresetsMatchExactly) {
    const auto letter = PaperPreset::byId(QStringLiteral("Letter"));
    ASSERT_TRUE(letter);
    EXPECT_DOUBLE_EQ(letter->widthMm, 215.9);
    EXPECT_DOUBLE_EQ(letter->heightMm, 279.4);
    // Ids are matched with case, so "letter" finds nothing.
    EXPECT_FALSE(PaperPreset::byId(QStringLiteral("letter")).has_value());
    EXPECT_EQ(PaperPreset::all().size(), 5);
    EXPECT_EQ(PaperPreset::all().last().id, QStringLiteral("Custom"));
}

TEST(ThumbnailGeneratorTest, LockedTypesetSetsTheFontFamily) {
    ThumbnailRenderInputs record;
    record.fontFamily = QStringLiteral("Serif");
    ThumbnailRendererOptions options;
    options.width = 123;
    options.height = 456;
    options.live = true;
    options.maxBlocks = 200;
    auto renderer = buildRenderer(record, options);
    // Without a locked typeset the record's own font family passes through, while size, live flag
    // and block limit come from the options.
    EXPECT_EQ(renderer->inputs().fontFamily, QStringLiteral("Serif"));
    EXPECT_DOUBLE_EQ(renderer->inputs().width, 123);
    EXPECT_TRUE(renderer->inputs().live);
    EXPECT_EQ(renderer->inputs().maxBlocks, 200);
    NoteStyleOverride typeset;
    typeset.fontSize = 18;
    options.lockedTypeset = typeset;
    renderer = buildRenderer(record, options);
    // Once a locked typeset is given, the record's "Serif" must no longer reach the renderer's
    // inputs. The typeset is handed over whole, even though this one sets only a font size.
    EXPECT_FALSE(renderer->inputs().fontFamily.has_value());
    EXPECT_EQ(renderer->inputs().lockedTypeset, typeset);
}

} // namespace
} // namespace zd
