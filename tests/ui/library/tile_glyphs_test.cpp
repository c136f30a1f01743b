// The tiles' icons: drawn from the icon font's outlined or filled face, and as drawn figures
// when the font is missing.
#include "ui/common/material_icons.h"
#include "ui/library/note_tile_content.h"
#include "ui/library/tile_glyphs.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

using namespace zd;

namespace {

// The side serves as both image size and font pixel size, so a tile glyph and its reference can be
// compared pixel by pixel.
constexpr int kSide = 32;

QImage blank() {
    QImage image(kSide, kSide, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The painter is ended explicitly, so none is still active on the image when it is returned.
QImage tileGlyph(char32_t glyph, bool filled) {
    QImage image = blank();
    QPainter p(&image);
    paintTileGlyph(p, QRectF(0, 0, kSide, kSide), glyph, Qt::black, filled);
    p.end();
    return image;
}

// This is the reference drawing for exact image comparison. Antialiasing, pixel size, centring and
// pen must match what paintTileGlyph does with the font, as one differing edge pixel fails the
// test.
QImage fontGlyph(const QString &family, char32_t glyph) {
    QImage image = blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QFont font(family);
    font.setPixelSize(kSide);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, MaterialIcons::text(glyph));
    p.end();
    return image;
}

// Grey runs from 0 for black to 255 for white, so the limit of 160 counts solid strokes and skips
// faint antialiased edges and the white ground.
int ink(const QImage &image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qGray(image.pixel(x, y)) < 160 ? 1 : 0;
    return n;
}

class TileGlyphsTest : public ::testing::Test {
protected:
    // Registered faces are shared by the whole process. A test that registers an empty folder
    // would otherwise leave later tests without the font.
    void TearDown() override { MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates()); }
};

TEST_F(TileGlyphsTest, FilledMarksComeFromTheFilledFaceAndTheRestFromTheOutlinedOne) {
    const auto r = MaterialIcons::registerFaces(MaterialIcons::fontFolderCandidates());
    ASSERT_TRUE(r.outlined && r.filled);
    ASSERT_TRUE(tileIconFontAvailable());
    for (const char32_t glyph : {TileGlyph::pinned, TileGlyph::lock, TileGlyph::taskCompleted, TileGlyph::kindNote}) {
        SCOPED_TRACE(std::to_string(uint(glyph)));
        const QImage outlined = fontGlyph(MaterialIcons::outlinedFamily(), glyph);
        const QImage filled = fontGlyph(MaterialIcons::filledFamily(), glyph);
        // These two guards give the comparisons below their meaning: blank glyphs would match each
        // other, and identical faces could not show which one was used.
        ASSERT_GT(ink(outlined), 20);
        ASSERT_NE(outlined, filled);
        EXPECT_EQ(tileGlyph(glyph, false), outlined);
        EXPECT_EQ(tileGlyph(glyph, true), filled);
    }
}

TEST_F(TileGlyphsTest, WithoutTheFontTheTilesDrawTheirFigures) {
    // The reference has to be drawn now, while the font is still registered.
    const QImage fromFont = fontGlyph(MaterialIcons::outlinedFamily(), TileGlyph::lock);
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    const auto r = MaterialIcons::registerFaces({empty.path()});
    ASSERT_FALSE(r.outlined);
    EXPECT_FALSE(tileIconFontAvailable());
    for (const char32_t glyph : {TileGlyph::pinned, TileGlyph::lock, TileGlyph::kindNote, TileGlyph::hidden}) {
        SCOPED_TRACE(std::to_string(uint(glyph)));
        // A figure of its own: ink, and neither a glyph of the font nor the same for every icon.
        const QImage figure = tileGlyph(glyph, false);
        EXPECT_GT(ink(figure), 20);
        EXPECT_NE(figure, fromFont);
        // The open task icon is not in the loop's list, so no figure is compared with itself.
        EXPECT_NE(figure, tileGlyph(TileGlyph::taskOpen, false));
    }
}

} // namespace
