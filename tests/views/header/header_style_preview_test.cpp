// The header-style picker's preview cards: exact size, one sketch per style (creative draws
// the default's), the academic sketch centred, the minimal one centred vertically.
#include "views/header/header_style_preview.h"

#include <gtest/gtest.h>

#include <QImage>

namespace zd {
namespace {

const QColor kPreviewInk(0x20, 0x20, 0x20);
const QColor kPreviewPaper(0xFA, 0xF5, 0xE6);

// Bounding box of the sketch: pixels inside the card's inset area that are not paper.
QRect sketchBox(const QImage &image) {
    QRect box;
    const QRgb paper = kPreviewPaper.rgba();
    const int margin = image.height() > 8 ? 3 : 0;
    for (int y = margin; y < image.height() - margin; ++y)
        for (int x = 3; x < image.width() - 3; ++x)
            if (image.pixel(x, y) != paper)
                box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(HeaderStylePreview, CardsHaveTheirSizeAndOneSketchPerStyle) {
    const auto styles = HeaderPresetRegistry::availableStyles();
    std::vector<QImage> images;
    for (const HeaderStyle style : styles) {
        SCOPED_TRACE(headerStyleId(style).toStdString());
        std::unique_ptr<HeaderStylePreviewCard> card(HeaderStylePreviewBuilder::build(kPreviewInk, kPreviewPaper, style, 72, 120));
        EXPECT_EQ(card->size(), QSize(120, 72));
        const QImage image = HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, style, 72, 120);
        EXPECT_EQ(image.size(), QSize(120, 72));
        EXPECT_EQ(image.pixelColor(60, 36).alpha(), 255) << "the card is filled with the paper";
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corners";
        EXPECT_FALSE(sketchBox(image).isEmpty());
        for (const QImage &other : images)
            EXPECT_NE(image, other);
        images.push_back(image);
    }
    EXPECT_EQ(HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::creative, 72, 120),
              HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::defaultStyle, 72, 120));
}

TEST(HeaderStylePreview, SketchesAreAlignedAsTheirStyle) {
    const QRect academic = sketchBox(HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::academic, 80, 160));
    const QRect def = sketchBox(HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::defaultStyle, 80, 160));
    const QRect minimal = sketchBox(HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::minimal, 80, 160));
    // The default starts at the 8 px inset; its title bar is 80 wide.
    EXPECT_NEAR(def.left(), 8, 1);
    EXPECT_NEAR(def.width(), 80, 2);
    EXPECT_NEAR(def.top(), 12, 1) << "4 px below the inset";
    // The academic abstract box spans the inner width and its bars are centred.
    EXPECT_NEAR(academic.left(), 8, 1);
    EXPECT_NEAR(academic.right(), 151, 1);
    const QImage academicImage = HeaderStylePreviewBuilder::render(kPreviewInk, kPreviewPaper, HeaderStyle::academic, 80, 160);
    const QRect titleRow = sketchBox(academicImage.copy(0, 14, 160, 2).convertToFormat(academicImage.format()));
    EXPECT_NEAR(titleRow.left(), (160 - 70) / 2, 1) << "the title bar is centred";
    EXPECT_NEAR(titleRow.width(), 70, 2);
    // The minimal title bar (70 × 10) sits in the vertical middle.
    EXPECT_NEAR(minimal.center().y(), 40, 1.5);
    EXPECT_NEAR(minimal.width(), 70, 2);
    EXPECT_NEAR(minimal.height(), 10, 2);
}

} // namespace
} // namespace zd
