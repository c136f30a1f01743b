/*
 * Checks the widget that draws a decoration for export: which wrappers its transform brings, how
 * large it gets and where its pixels land. The tests build sticky notes, turn them into visuals,
 * give them a parent and place them at an anchor. Expected positions come from
 * decorationVisualRect(), so the export is held to the same geometry as that helper. The last test
 * renders into an image and measures the painted pixels.
 */
#include "views/decoration/decoration_export_visual.h"

#include "views/decoration/decoration_sizes.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {
namespace decoration_export_visual_test {

// Without a text the "text" key is left out altogether, which differs from a note with an empty
// text.
Decoration stickyNote(std::optional<QString> text, DecorationTransform t = {}) {
    Decoration d;
    d.id = QStringLiteral("n1");
    d.kind = DecorationKind::stickyNote;
    Json extras = Json::object({{"bg_color", "#FF0000"}});
    if (text)
        extras["text"] = text->toStdString();
    d.extras = makeDecorationExtras(std::move(extras));
    d.transform = t;
    return d;
}

// The bounding box of the pixels painted with some alpha.
QRect paintedBox(const QImage &image) {
    // Starts as a null rectangle, which a union ignores, and stays null when nothing is painted.
    // The alpha threshold keeps faint edge pixels from widening the box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 128)
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(DecorationExportVisual, PlainTransformsAddNoWrapping) {
    const auto plain = buildDecorationVisualForExport(stickyNote(QStringLiteral("hi")), QStringLiteral("#FFFFFF"));
    EXPECT_FALSE(plain->opacityWrap());
    EXPECT_FALSE(plain->rotationWrap());
    // The arguments used here are scale first, rotation second and opacity last.
    const auto faded = buildDecorationVisualForExport(stickyNote("hi", DecorationTransform(1, 0.4, 0, 0.5)),
                                                      QStringLiteral("#FFFFFF"));
    EXPECT_EQ(faded->opacityWrap(), 0.5);
    EXPECT_EQ(faded->rotationWrap(), 0.4);
}

TEST(DecorationExportVisual, AStickyNoteWithoutTextIsTheDefaultNoteAtTheExportScale) {
    const Decoration d = stickyNote(std::nullopt, DecorationTransform(1.5, 0, 0, 1));
    auto v = buildDecorationVisualForExport(d, QStringLiteral("#FFFFFF"), 2.0);
    EXPECT_EQ(v->visualRect().size(), QSizeF(360, 360)) << "120 × 120 at scale 1.5 × font scale 2";
    // Placed at an anchor, the visual grows about the base box's centre.
    QWidget page;
    page.resize(1000, 1000);
    // Ownership passes from the unique_ptr to the page, which deletes its children; keeping both
    // owners would delete the visual twice.
    DecorationExportVisual *shown = v.release();
    shown->setParent(&page);
    shown->placeAt(QPointF(300, 300));
    // The scale is 1.5 × 2 = 3. The base box is centred on (360, 360), so the 360 px visual starts
    // at (180, 180) and not at the anchor.
    const QRectF expected = decorationVisualRect(QPointF(300, 300), QSizeF(120, 120), 3.0);
    // visualRect() is relative to the widget, so the widget's own position is added before
    // comparing.
    EXPECT_NEAR(shown->geometry().left() + shown->visualRect().left(), expected.left(), 1.0);
    EXPECT_NEAR(shown->geometry().top() + shown->visualRect().top(), expected.top(), 1.0);
}

// Painted on a page, a decoration lands where the layer shows it: the base box's top-left at
// the anchor, grown about its centre, turned about the same centre.
TEST(DecorationExportVisual, PaintedOnAPageAtTheLayersPlace) {
    const struct {
        const char *name;
        double scale, rotation;
    } cases[] = {{"plain", 1, 0}, {"scaled", 2, 0}, {"turned", 1, M_PI / 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A wide note: its turned box differs from the unturned one.
        const Decoration d = stickyNote(QStringLiteral("a fairly long line of note text that widens the note"),
                                        DecorationTransform(c.scale, c.rotation, 0, 1));
        const QSizeF base = decorationBaseSizeForExport(d);
        QImage page(900, 900, QImage::Format_ARGB32_Premultiplied);
        page.fill(Qt::transparent);
        {
            // Sheet and painter live in an inner scope, so painting has ended before the image is
            // read below.
            QWidget sheet;
            sheet.resize(900, 900);
            DecorationExportVisual *v = buildDecorationVisualForExport(d, QStringLiteral("#FFFFFF")).release();
            v->setParent(&sheet);
            v->placeAt(QPointF(300, 300));
            QPainter p(&page);
            // render() does not apply the widget's position, so it is passed as the target offset.
            // DrawChildren alone leaves out the window background, which would otherwise count as
            // painted pixels.
            v->render(&p, v->pos(), QRegion(), QWidget::DrawChildren);
        }
        const QRectF visual = decorationVisualRect(QPointF(300, 300), base, c.scale);
        // A quarter turn swaps width and height about an unchanged centre: a 200 × 100 box becomes
        // 100 × 200. Comparing this way works for quarter turns, not for other angles.
        const QRect want = QRectF(QPointF(), c.rotation != 0 ? QSizeF(visual.height(), visual.width()) : visual.size())
                               .translated(visual.center() - QPointF(c.rotation != 0 ? visual.height() / 2 : visual.width() / 2,
                                                                     c.rotation != 0 ? visual.width() / 2 : visual.height() / 2))
                               .toAlignedRect();
        const QRect got = paintedBox(page);
        // The tolerance absorbs soft edges and rounding; the sizes get twice as much because two
        // edges add up.
        EXPECT_NEAR(got.left(), want.left(), 3);
        EXPECT_NEAR(got.top(), want.top(), 3);
        EXPECT_NEAR(got.width(), want.width(), 6);
        EXPECT_NEAR(got.height(), want.height(), 6);
    }
}

} // namespace decoration_export_visual_test
} // namespace zd
