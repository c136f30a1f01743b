// Page ink and decorations in exports: decoding (also damaged blobs), placing strokes by
// their blocks, decorations on one page, the rasterised PNG, the overlay and the layer.
#include "export/models/page_ink_export.h"
#include "views/export/note_header_export_visual.h"
#include "views/export/page_ink_views.h"

#include "core/ink/ink_blob_codec.h"
#include "support/qcoro_wait.h"
#include "utils/json_util.h"
#include "views/decoration/decoration_export_visual.h"
#include "views/decoration/decoration_sizes.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <nlohmann/json.hpp>

using namespace zd;

namespace {

// The width of 4 matters to the pixel tests: a line at y 25 covers about 23 to 27, so a probe on
// the line hits solid ink.
InkStroke stroke(qint64 id, QList<QPointF> points, double width = 4) {
    InkStroke s;
    s.id = id;
    s.width = width;
    for (const QPointF &p : points)
        s.points.append(InkPoint::at(p.x(), p.y()));
    return s;
}

// The parse result is dereferenced without a check, so the text must be valid JSON.
Json js(const char *text) { return *parseJson(QByteArray(text)); }

// The decoration is read through fromJson, the way a stored one would be. Scale 1, rotation 0 and
// opacity 1 keep the transform neutral, so positions in the tests come from the anchor alone.
Decoration decoration(const QString &id, const char *anchor, qint64 z = 0) {
    Json json = js(R"({"id":"x","kind":"stamp","resource_id":"approved","transform":{"scale":1.0,"rotation":0.0,"z_index":0,"opacity":1.0}})");
    json["id"] = id.toStdString();
    json["anchor"] = js(anchor);
    json["transform"]["z_index"] = z;
    return Decoration::fromJson(json);
}

} // namespace

TEST(PageInkExport, DecodesBlobAndAnchorsAndDropsDamage) {
    const QList<InkStroke> strokes{stroke(7, {{1, 2}, {3, 4}}), stroke(8, {{5, 6}, {7, 8}})};
    const QByteArray blob = encodeStrokeBlob(strokes);
    // The middle entry has a text as its id and no block. It is skipped without harm to its
    // neighbours, and a negative dy is a valid offset above the block.
    const Json anchors = js(R"([{"id":7,"block":"b1","dy":12.5},{"id":"bad"},{"id":8,"block":"b2","dy":-3}])");
    const PageInkExportData data = PageInkExportData::decode(blob, anchors);
    ASSERT_EQ(data.strokes.size(), 2);
    EXPECT_TRUE(data.isNotEmpty());
    EXPECT_EQ(data.pageInkAnchors.value(7).blockId, QStringLiteral("b1"));
    EXPECT_DOUBLE_EQ(data.pageInkAnchors.value(8).dy, -3);

    struct Case { std::optional<QByteArray> blob; const char *what; };
    // Five bytes less damage the end of the last stroke only. The expected result is still empty:
    // a blob is taken whole or not at all, and the intact first stroke isn't rescued.
    QByteArray cut = blob.left(blob.size() - 5);
    QByteArray wrongMagic = blob;
    wrongMagic[0] = 'X';
    QByteArray hugeCount = blob;
    // These four bytes make the stroke count 0x7FFFFFFF when read with the low byte first, far
    // more than the blob can hold. The decoder has to refuse it without reading past the end or
    // reserving memory for that many strokes.
    hugeCount[12] = char(0xFF);
    hugeCount[13] = char(0xFF);
    hugeCount[14] = char(0xFF);
    hugeCount[15] = char(0x7F);
    for (const Case &c : {Case{std::nullopt, "none"}, Case{QByteArray(), "empty"}, Case{cut, "cut short"},
                          Case{wrongMagic, "wrong magic"}, Case{hugeCount, "count past the bytes"},
                          Case{QByteArray("QXINK\0\0\0", 8), "header only"}}) {
        // The anchors are valid in every case, so they must be dropped because of the blob: an
        // anchor without its stroke has nothing to place. The header-only case gives its length of
        // 8 explicitly, since the text would otherwise end at its first zero byte.
        const PageInkExportData d = PageInkExportData::decode(c.blob, anchors);
        EXPECT_TRUE(d.isEmpty()) << c.what;
        EXPECT_TRUE(d.pageInkAnchors.isEmpty()) << c.what;
    }
}

TEST(PageInkExport, TranslateAndPlaceByBlock) {
    const InkStroke s = stroke(1, {{10, 118}, {20, 130}});
    const InkStroke same = translatePageInkStroke(s, 0, 0);
    EXPECT_EQ(same, s);
    EXPECT_EQ(same.points.constData(), s.points.constData()); // the very same, not a copy
    // The stroke is const, so reading its points can't detach the shared list. The second point
    // goes from (20, 130) to (23, 128).
    const InkStroke moved = translatePageInkStroke(s, 3, -2);
    EXPECT_DOUBLE_EQ(moved.points[1].x, 23);
    EXPECT_DOUBLE_EQ(moved.points[1].y, 128);
    EXPECT_EQ(moved.id, s.id);

    PageInkExportData data;
    // Four cases in one list: stroke 1 hangs on a known block, 2 has no anchor, 3 names a block
    // that isn't there and 4 has no points. The first two stay, in their order, and the last two
    // are dropped.
    data.strokes = {s, stroke(2, {{0, 5}, {1, 6}}), stroke(3, {{0, 0}, {1, 1}}), stroke(4, {})};
    data.pageInkAnchors.insert(1, PageInkAnchor{QStringLiteral("b"), 20});
    data.pageInkAnchors.insert(3, PageInkAnchor{QStringLiteral("gone"), 0});
    data.pageInkAnchors.insert(4, PageInkAnchor{QStringLiteral("b"), 0});
    // The callback gives the top of a block, or nothing for an unknown one. The top of the stroke,
    // its smallest y, is put at block top plus dy: 160 + 20 is 180, so the stroke with its top at
    // 118 moves down by 62 as a whole.
    const PlacedPageInk placed = placePageInkByBlock(
        [](const QString &id) -> std::optional<double> { return id == QLatin1String("b") ? std::optional(160.0) : std::nullopt; },
        data);
    ASSERT_EQ(placed.strokes.size(), 2);
    EXPECT_DOUBLE_EQ(placed.strokes[0].points[0].y, 118 + 62); // 160 + 20 − 118
    EXPECT_EQ(placed.strokes[1].id, 2);                         // unanchored: unchanged
    EXPECT_DOUBLE_EQ(placed.strokes[1].points[0].y, 5);
}

TEST(PageInkExport, DecorationsOnOnePage) {
    const QHash<QString, QRectF> rects{{QStringLiteral("b"), QRectF(40, 300, 200, 50)}};
    // The last entry holds plain zeros despite its id. It lies at y 0, on the first page, and so
    // must be missing from page 2.
    const QList<Decoration> decorations{
        decoration("free", R"({"rel":"free","dx":30,"dy":2500})"),
        decoration("before", R"({"rel":"before","block_id":"b","dx":5,"dy":-30})"),
        decoration("after", R"({"rel":"after","block_id":"b","dx":5,"dy":4})"),
        decoration("over", R"({"rel":"overlay","block_id":"b","dx":0,"dy":0})"),
        decoration("lost", R"({"rel":"after","block_id":"missing","dx":0,"dy":0})"),
        decoration("nan", R"({"rel":"free","dx":0,"dy":0})"),
    };
    // Pages count from zero, so page 2 at height 1000 runs from 2000 to 3000 and y 2500 becomes
    // 500. Anchored decorations use the given rectangles directly: before is 300 - 30 = 270, after
    // is the bottom edge 350 + 4 = 354, and overlay starts from the centre (140, 325). The one
    // with the unknown block is left out.
    const QList<DecorationPlacement> page2 = computeDecorationPlacementsForPage(rects, decorations, 2, 1000);
    ASSERT_GE(page2.size(), 1);
    EXPECT_EQ(page2[0].decoration.id, QStringLiteral("free"));
    EXPECT_EQ(page2[0].position, QPointF(30, 500));
    ASSERT_EQ(page2.size(), 4);
    EXPECT_EQ(page2[1].position, QPointF(45, 270));
    EXPECT_EQ(page2[2].position, QPointF(45, 354));
    EXPECT_EQ(page2[3].position, QPointF(140, 325));

    // The editor's page height replaces the argument; the margin shifts the page cut.
    DecorationPageOptions editor;
    editor.editorPageHeightPx = 1200;
    // With 1200 per page, page 2 begins at 2400, so y 2500 lands at 100.
    EXPECT_EQ(computeDecorationPlacementsForPage({}, decorations.mid(0, 1), 2, 1000, editor)[0].position, QPointF(30, 100));
    editor.editorPageHeightPx = 0;
    // A margin of 600 is enough to take y 2500 out of the range of page 2.
    editor.editorMarginTopPx = 600;
    EXPECT_TRUE(computeDecorationPlacementsForPage({}, decorations.mid(0, 1), 2, 1000, editor).isEmpty());
    // A moved free decoration goes by its document position.
    editor = {};
    editor.docPositions = QHash<QString, QPointF>{{QStringLiteral("free"), QPointF(1, 10)}};
    // The document position replaces dx and dy, so y 10 puts the decoration on page 0 instead of
    // page 2.
    EXPECT_EQ(computeDecorationPlacementsForPage({}, decorations.mid(0, 1), 0, 1000, editor)[0].position, QPointF(1, 10));
    // No usable page height: one page, never a division by zero.
    for (const double h : {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
        const auto one = computeDecorationPlacementsForPage({}, decorations.mid(0, 1), 0, h);
        ASSERT_EQ(one.size(), 1) << h;
        EXPECT_EQ(one[0].position, QPointF(30, 2500));
    }
}

TEST(PageInkViews, RasterisedPngAndItsGuards) {
    const QList<InkStroke> strokes{stroke(1, {{10, 25}, {90, 25}})};
    // An area without height and a list without strokes both give no PNG at all, not a blank one.
    EXPECT_FALSE(test::wait(rasterizePageInkStrokes(QSizeF(100, 0), strokes)).has_value());
    EXPECT_FALSE(test::wait(rasterizePageInkStrokes(QSizeF(100, 50), {})).has_value());
    const auto png = test::wait(rasterizePageInkStrokes(QSizeF(100, 50), strokes));
    ASSERT_TRUE(png.has_value());
    const QImage image = QImage::fromData(*png, "PNG");
    // The picture has two pixels per logical unit. The probe at (100, 50) is therefore the logical
    // point (50, 25), the middle of the stroke, and (5, 5) lies off it, where the background must
    // stay transparent.
    EXPECT_EQ(image.size(), QSize(200, 100));
    EXPECT_GT(qAlpha(image.pixel(100, 50)), 200);
    EXPECT_EQ(qAlpha(image.pixel(5, 5)), 0);
}

TEST(PageInkViews, OverlayPaintsStrokesAndTakesNoInput) {
    const auto empty = buildPageInkOverlay(QSizeF(100, 50), {});
    // Without strokes the caller still gets a widget, only of size zero, so it needs no null
    // check.
    EXPECT_EQ(empty->size(), QSize(0, 0));
    const auto overlay = buildPageInkOverlay(QSizeF(100, 50), {stroke(1, {{10, 25}, {90, 25}})});
    EXPECT_EQ(overlay->size(), QSize(100, 50));
    EXPECT_TRUE(overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    QImage image(100, 50, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background. With the default flags the palette
    // colour would fill the image, and the transparent probe below would fail.
    overlay->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_GT(qAlpha(image.pixel(50, 25)), 200);
    EXPECT_EQ(qAlpha(image.pixel(50, 5)), 0);
}

TEST(PageInkViews, DecorationLayerStacksInPaintOrderAtThePlacements) {
    OffscreenDecorationLayer none;
    EXPECT_EQ(none.build()->size(), QSize(0, 0));
    OffscreenDecorationLayer layer;
    layer.paperColorHex = QStringLiteral("#FFFFFF");
    // The list order is the reverse of the paint order, so the test fails if the layer ignores z
    // and stacks by position in the list.
    layer.placements = {{decoration("top", R"({"rel":"free","dx":0,"dy":0})", 5), QPointF(20, 30)},
                        {decoration("bottom", R"({"rel":"free","dx":0,"dy":0})", 1), QPointF(200, 30)}};
    const auto stack = layer.build();
    // Qt keeps sibling widgets in stacking order, the lowest first, so the child index shows the
    // paint order. Only direct children count, as a view may have widgets of its own inside.
    const QList<QWidget *> children = stack->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 2);
    const auto *lower = dynamic_cast<DecorationExportVisual *>(children[0]);
    const auto *upper = dynamic_cast<DecorationExportVisual *>(children[1]);
    ASSERT_TRUE(lower && upper);
    EXPECT_EQ(lower->decoration().id, QStringLiteral("bottom")); // z 1 paints first
    EXPECT_EQ(upper->decoration().id, QStringLiteral("top"));
    // Each view covers the base box anchored at its placement.
    const QSizeF base = decorationBaseSizeForExport(lower->decoration());
    // Only the centre of the base box is checked, so a view may be larger than the box and start a
    // little before its placement.
    EXPECT_TRUE(lower->geometry().contains(QRectF(QPointF(200, 30), base).center().toPoint()));
    EXPECT_TRUE(upper->geometry().contains(QRectF(QPointF(20, 30), base).center().toPoint()));
    // The stack has to reach the right edge of the decoration at x 200; one pixel is allowed for
    // rounding.
    EXPECT_GE(stack->width(), int(200 + base.width()) - 1);
    QImage image(stack->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    stack->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int inked = 0;
    // QRect's bottom() and right() are the last pixels inside the box, so the loops below include
    // them.
    const QRect box = QRectF(QPointF(20, 30), base).toRect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            inked += qAlpha(image.pixel(x, y)) > 0;
    EXPECT_GT(inked, 20);
    EXPECT_TRUE(stack->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(PageInkViews, NoteHeaderCaptureShowsTheTitleAndTakesNoFocus) {
    NoteHeaderExportVisual header;
    header.title = QStringLiteral("Field notes");
    header.tags = {QStringLiteral("trip")};
    header.paperColorHex = QStringLiteral("#FFFFFF");
    header.createdAtMs = 1714521600000;
    header.subtitle = QStringLiteral("Spring");
    const auto view = header.build(600);
    ASSERT_GT(view->height(), 10);
    EXPECT_EQ(view->width(), 600);
    // findChildren goes through all levels, so a focusable widget deep inside the header is found
    // as well.
    for (QWidget *child : view->findChildren<QWidget *>())
        EXPECT_EQ(child->focusPolicy(), Qt::NoFocus);
    QImage image(view->size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += qGray(image.pixel(x, y)) < 128;
    EXPECT_GT(dark, 50) << "the title is drawn";
    // Another title draws other pixels: the capture shows the given texts.
    NoteHeaderExportVisual other = header;
    other.title = QStringLiteral("W");
    const auto otherView = other.build(600);
    // The second image takes the size of the first view. Images of different sizes compare as
    // unequal, so a mere change in height could otherwise pass for other pixels.
    QImage otherImage(view->size(), QImage::Format_RGB32);
    otherImage.fill(Qt::white);
    otherView->render(&otherImage, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_NE(otherImage, image);
}
