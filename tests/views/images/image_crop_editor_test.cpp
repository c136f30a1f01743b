// The crop editor: the selection's rules (aspects, drags, the minimum edge) and the screen
// driven by real mouse events, down to the PNG it closes with.
#include "support/wait_until.h"
#include "views/images/image_crop_editor.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cmath>
#include <memory>

using namespace zd;
using namespace std::chrono_literals;
using zd::test::waitUntil;

namespace {

// Allows only for rounding in double arithmetic on fractions of the picture. The drags made with
// real mouse events pass through widget pixels, so those tests mostly use 1e-6.
constexpr double kCropEps = 1e-9;

// Checks the four edges one by one and without stopping, so a failure names the edge that is off
// and the remaining rows of a table still run. `what` tells which row it was.
void expectRect(const NormRect &got, const NormRect &want, const char *what, double eps = kCropEps) {
    EXPECT_NEAR(got.left, want.left, eps) << what;
    EXPECT_NEAR(got.top, want.top, eps) << what;
    EXPECT_NEAR(got.right, want.right, eps) << what;
    EXPECT_NEAR(got.bottom, want.bottom, eps) << what;
}

// Builds a sized state without a widget. The aspect is only recorded here: the rectangle stays as
// given until the test calls applyAspect(). The default rectangle leaves 8 % on every side, so it
// is 0.84 wide and high.
ImageCropEditorState cropStateOf(int w, int h, int aspect = 0, NormRect rect = {0.08, 0.08, 0.92, 0.92}) {
    ImageCropEditorState s;
    s.imageWidth = w;
    s.imageHeight = h;
    s.cropRect = rect;
    s.aspectIndex = aspect;
    return s;
}

// Each pixel carries its own position, x in red and y in green, both modulo 256. PNG is lossless,
// so the first pixel of a saved crop tells where the cut began.
QByteArray cropEditorPicture(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    QByteArray out;
    // The buffer writes straight into `out`, which is declared first and so outlives it.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return out;
}

// Bytes that do not decode give a null image, whose size is 0 x 0, so a size check fails instead
// of the test crashing.
QImage cropEditorDecode(const QByteArray &bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).read();
}

} // namespace

TEST(ImageCropEditorState, ChoosingAnAspectFitsTheSelectionAroundItsCentre) {
    const struct {
        const char *what;
        int w, h, aspect;
        NormRect from, want;
    } cases[] = {
        {"1:1 on 1000 x 500", 1000, 500, 1, {0.08, 0.08, 0.92, 0.92}, {0.25, 0, 0.75, 1}},
        {"1:1 on a square", 800, 800, 1, {0.08, 0.08, 0.92, 0.92}, {0.08, 0.08, 0.92, 0.92}},
        {"16:9 on a square", 900, 900, 4, {0.08, 0.08, 0.92, 0.92}, {0.08, 0.5 - 0.84 * 9 / 32, 0.92, 0.5 + 0.84 * 9 / 32}},
        {"1:1 on a tall picture: the width gives way", 500, 1000, 1, {0, 0, 1, 1}, {0, 0.25, 1, 0.75}},
        {"free keeps the selection", 1000, 500, 0, {0.1, 0.2, 0.3, 0.4}, {0.1, 0.2, 0.3, 0.4}},
    };
    for (const auto &c : cases) {
        ImageCropEditorState s = cropStateOf(c.w, c.h, c.aspect, c.from);
        s.applyAspect();
        expectRect(s.cropRect, c.want, c.what);
    }
    // Without a picture size a pixel ratio cannot be turned into fractions, so choosing 1:1
    // changes nothing. As no rectangle is set here, this also pins the one a new state starts
    // with.
    ImageCropEditorState unsized;
    unsized.aspectIndex = 1;
    unsized.applyAspect();
    expectRect(unsized.cropRect, {0.08, 0.08, 0.92, 0.92}, "no size, no ratio");
}

// A move keeps the size, so its limit depends on it: with a width of 0.84 the left edge can reach
// at most 1 - 0.84 = 0.16. An edge drag stops at the picture's border on one side and 0.06 short
// of the opposite edge on the other, as in 0.92 - 0.06 = 0.86.
TEST(ImageCropEditorState, DragsMoveEdgesButNeverCloserThanTheMinimum) {
    const struct {
        const char *what;
        CropHandle handle;
        // Fractions of the picture's width and height, not pixels. An edge handle uses just the
        // component across it: the "left edge" row passes dy = 0.4 and the top stays at 0.08.
        double dx, dy;
        NormRect want;
    } cases[] = {
        {"move inside the picture", CropHandle::move, 0.05, -0.03, {0.13, 0.05, 0.97, 0.89}},
        {"move stops at the border", CropHandle::move, 0.5, 0.5, {0.16, 0.16, 1, 1}},
        {"left edge", CropHandle::l, 0.1, 0.4, {0.18, 0.08, 0.92, 0.92}},
        {"left edge past the right", CropHandle::l, 5, 0, {0.86, 0.08, 0.92, 0.92}},
        {"right edge past the left", CropHandle::r, -5, 0, {0.08, 0.08, 0.14, 0.92}},
        {"top edge past the bottom", CropHandle::t, 0, 5, {0.08, 0.86, 0.92, 0.92}},
        {"bottom edge out of the picture", CropHandle::b, 0, 5, {0.08, 0.08, 0.92, 1}},
        {"corner moves two edges", CropHandle::tl, -0.5, 0.02, {0, 0.1, 0.92, 0.92}},
    };
    for (const auto &c : cases) {
        // Each row starts from a new state with the free aspect, so no drag builds on the one
        // before. The sides differ, yet the expected values do not depend on them: without a ratio
        // a drag works on fractions alone.
        ImageCropEditorState s = cropStateOf(1000, 800);
        s.drag(c.handle, c.dx, c.dy);
        expectRect(s.cropRect, c.want, c.what);
    }
}

TEST(ImageCropEditorState, WithARatioACornerDragKeepsItAndTheBorderNarrowsTheWidth) {
    ImageCropEditorState square = cropStateOf(1000, 1000, 1);
    square.applyAspect();
    // The opposite corner stays put and dx decides: the width goes from 0.84 to 0.64, and the
    // height follows to 0.64 although dy is 0, which puts the bottom at 0.72.
    square.drag(CropHandle::br, -0.2, 0);
    expectRect(square.cropRect, {0.08, 0.08, 0.72, 0.72}, "the height follows the width");
    square.drag(CropHandle::tl, 0.1, 0.3);
    // Equal fractions mean a square only because the picture itself is square; on 1000 x 500 the
    // same check would be wrong.
    EXPECT_NEAR(square.cropRect.width(), square.cropRect.height(), kCropEps);

    // 1:1 on 1000 x 500 already takes the full height: widening stops at it.
    ImageCropEditorState wide = cropStateOf(1000, 500, 1);
    wide.applyAspect();
    // The width would grow to 0.6, or 600 px, and need 600 px of height where there are 500. The
    // height stays at 1 and the width is worked back from it to 0.5.
    wide.drag(CropHandle::br, 0.1, 0);
    expectRect(wide.cropRect, {0.25, 0, 0.75, 1}, "the width comes back to the height's");
    // Here the bottom right corner is the fixed one. The left edge would go to 0.15 and is brought
    // back to 0.25 by the same limit.
    wide.drag(CropHandle::tl, -0.1, 0);
    expectRect(wide.cropRect, {0.25, 0, 0.75, 1}, "also from the other corner");
}

namespace {

// Shows the editor over a real window and keeps what its coroutine returns. A test opens it, sends
// mouse events, reads state() between them, and waits for closed() before it looks at the result.
class CropEditorScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(848, 696);
        window.show();
        // Geometry and mouse events need a window that is really on screen. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Opens the editor for `bytes`; `result` is set once it closes.
    ImageCropEditor *open(const QByteArray &bytes, bool waitForSize = true) {
        // The outer optional is empty while the editor is open. Once it is set, an empty inner one
        // means closed with nothing, and a filled one holds the PNG. Each call makes a new one, so
        // closed() starts at false again.
        result = std::make_shared<std::optional<std::optional<QByteArray>>>();
        // The lambda captures nothing because it is a temporary, gone long before the coroutine
        // resumes. Its arguments are copied into the coroutine's frame instead, and the shared
        // pointer keeps the result alive until it is written.
        [](QWidget *w, QByteArray b, std::shared_ptr<std::optional<std::optional<QByteArray>>> out) -> QCoro::Task<void> {
            QCoro::Task<std::optional<QByteArray>> showing = showImageCropEditor(w, b);
            *out = co_await showing;
        }(&window, bytes, result);
        // The coroutine runs at once up to its first suspension, so the editor can already be
        // found under the window here.
        ImageCropEditor *editor = window.findChild<ImageCropEditor *>();
        // The size becomes known only after the picture is decoded, which happens later in the
        // event loop. For bytes that never decode the caller passes false, or this would wait the
        // full five seconds.
        if (editor && waitForSize)
            waitUntil([&] { return editor->state().imageWidth.has_value(); }, 5s);
        QTest::qWait(10);
        return editor;
    }
    // The press point is rounded to whole pixels. That does not falsify the distance, as the drag
    // is measured from the press to the last move.
    static void dragFrom(QWidget *w, QPointF from, QPoint by) {
        const QPoint start = from.toPoint();
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        // Several moves, as a hand would make. Steps in between may round, but the last one lands
        // exactly on start + by, and the release at the same point adds nothing.
        const int steps = 4;
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(w, start + by * i / steps);
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + by);
    }
    // False before the first open() as well, when there is no result object yet.
    bool closed() const { return result && result->has_value(); }

    QWidget window;
    std::shared_ptr<std::optional<std::optional<QByteArray>>> result;
};

} // namespace

TEST_F(CropEditorScreenTest, SavingTheDefaultSelectionCropsEightPercentFromEverySide) {
    ImageCropEditor *editor = open(cropEditorPicture(400, 200));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->geometry(), window.rect()) << "full screen";
    EXPECT_EQ(editor->state().imageWidth, std::optional<int>(400));
    EXPECT_FALSE(editor->findChild<QWidget *>(QStringLiteral("cropSpinner"))->isVisible());
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropSave")), Qt::LeftButton);
    // Saving finishes after the click has returned, so the result has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 10s));
    ASSERT_TRUE(result->value().has_value());
    const QImage cut = cropEditorDecode(*result->value());
    // The default selection runs from 0.08 to 0.92: 32 to 368 across 400 px and 16 to 184 down 200
    // px, which leaves 336 x 168.
    EXPECT_EQ(cut.size(), QSize(336, 168));
    EXPECT_EQ(cut.pixel(0, 0), qRgb(32, 16, 128)) << "starts at (32, 16)";
}

TEST_F(CropEditorScreenTest, DraggingAHandleAndTheInsideChangesWhatIsSaved) {
    ImageCropEditor *editor = open(cropEditorPicture(400, 200));
    ASSERT_TRUE(editor);
    const QRectF img = editor->imageRect();
    ASSERT_GT(img.width(), 0);
    // The picture is scaled to fit the editor, so mouse distances are divided by its size on
    // screen and not by its 400 x 200 pixels.
    const double pxPerUnit = img.width();
    const NormRect before = editor->state().cropRect;
    dragFrom(editor, editor->handlePoint(CropHandle::br), QPoint(-80, -40));
    EXPECT_NEAR(editor->state().cropRect.right, before.right - 80 / pxPerUnit, 1e-6);
    EXPECT_NEAR(editor->state().cropRect.bottom, before.bottom - 40 / img.height(), 1e-6);
    EXPECT_NEAR(editor->state().cropRect.left, before.left, 1e-9) << "the other edges stay";

    const NormRect sized = editor->state().cropRect;
    // The centre lies away from the handles, so this press moves the selection. The rectangle is
    // asked for again because the resize has shifted its centre.
    dragFrom(editor, editor->cropViewRect().center(), QPoint(40, 20));
    EXPECT_NEAR(editor->state().cropRect.left, sized.left + 40 / pxPerUnit, 1e-6);
    EXPECT_NEAR(editor->state().cropRect.width(), sized.width(), 1e-9) << "a move keeps the size";

    // Taken before Save, while the editor is still there to ask. The saved cut must agree with
    // cropNormToPixels() to the pixel, so no rounded numbers are written out here.
    const QRect want = cropNormToPixels(editor->state().cropRect, 400, 200);
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 10s));
    ASSERT_TRUE(result->value().has_value());
    const QImage cut = cropEditorDecode(*result->value());
    EXPECT_EQ(cut.size(), want.size());
    EXPECT_EQ(cut.pixel(0, 0), qRgb(want.x() % 256, want.y() % 256, 128));
}

TEST_F(CropEditorScreenTest, AnAspectChipFixesTheRatioAndFreeBringsTheEdgeHandlesBack) {
    ImageCropEditor *editor = open(cropEditorPicture(1000, 500));
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->activeHandles().size(), 8);
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cropAspect1")), Qt::LeftButton);
    expectRect(editor->state().cropRect, {0.25, 0, 0.75, 1}, "1:1");
    EXPECT_EQ(editor->activeHandles().size(), 4) << "corners only with a ratio";
    EXPECT_TRUE(editor->findChild<QPushButton *>(QStringLiteral("cropAspect1"))->isChecked());
    // The edge midpoint takes no drag now: the press lands inside and moves the selection.
    const NormRect ratioRect = editor->state().cropRect;
    // The same gesture is made again further down with the free aspect, where it must shrink the
    // selection. Here the width has to stay.
    dragFrom(editor, editor->handlePoint(CropHandle::r), QPoint(-30, 0));
    EXPECT_NEAR(editor->state().cropRect.width(), ratioRect.width(), 1e-9);

    // Read after the move above, so that switching to free is compared with the selection as it
    // now stands.
    const NormRect kept = editor->state().cropRect;
    QTest::mouseClick(editor->findChild<QPushButton *>(QStringLiteral("cropAspect0")), Qt::LeftButton);
    expectRect(editor->state().cropRect, kept, "free keeps the selection");
    EXPECT_EQ(editor->activeHandles().size(), 8);
    dragFrom(editor, editor->handlePoint(CropHandle::r), QPoint(-30, 0));
    EXPECT_LT(editor->state().cropRect.width(), kept.width()) << "the edge handle drags again";

    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 10s));
    ASSERT_TRUE(result->value().has_value());
}

TEST_F(CropEditorScreenTest, TheWholePictureOrCancelClosesWithNothing) {
    ImageCropEditor *editor = open(cropEditorPicture(300, 300));
    ASSERT_TRUE(editor);
    // Both drags go well beyond the picture's border, so each corner is stopped at it and the
    // selection becomes exactly 0 to 1.
    dragFrom(editor, editor->handlePoint(CropHandle::tl), QPoint(-200, -200));
    dragFrom(editor, editor->handlePoint(CropHandle::br), QPoint(300, 300));
    expectRect(editor->state().cropRect, {0, 0, 1, 1}, "the whole picture");
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropSave")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 5s));
    // Saving an uncropped picture gives the same empty result as Cancel; the caller cannot tell
    // the two apart.
    EXPECT_FALSE(result->value().has_value());

    editor = open(cropEditorPicture(300, 300));
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 5s));
    EXPECT_FALSE(result->value().has_value());
}

TEST_F(CropEditorScreenTest, OutsideTheSelectionThePictureIsDarkened) {
    // On plain white the red channel of a rendered pixel is a direct measure of how much it was
    // darkened.
    QImage white(200, 200, QImage::Format_RGB32);
    white.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(white);
    ImageCropEditor *editor = open(png);
    ASSERT_TRUE(editor);
    QImage shot(editor->size(), QImage::Format_RGB32);
    // Red shows up a spot that the editor leaves unpainted around the picture: its red channel
    // would read 255 where black is expected.
    shot.fill(Qt::red);
    editor->render(&shot);
    const QRectF img = editor->imageRect();
    const QRectF crop = editor->cropViewRect();
    const QPoint outside = QPointF(img.left() + 3, img.center().y()).toPoint(); // left of the selection
    const QPoint inside = (crop.center() + QPointF(crop.width() / 6, crop.height() / 6)).toPoint(); // off the thirds
    EXPECT_EQ(qRed(shot.pixel(inside)), 255) << "the selection shows the picture as it is";
    const int dimmed = qRed(shot.pixel(outside));
    // With the 55 % named in the message, 255 * 0.45 = 114.75, which rounds to 115. The margin of
    // 2 takes up rounding in the blending.
    EXPECT_NEAR(dimmed, int(std::lround(255 * (1 - DimPainter::kOpacity))), 2) << "black at 55 % over white";
    EXPECT_EQ(qRed(shot.pixel(QPoint(2, 2))), 0) << "around the picture the screen is black";
}

TEST_F(CropEditorScreenTest, AnUndecodablePictureKeepsTheSpinnerAndOnlyCancelWorks) {
    ImageCropEditor *editor = open(QByteArray("not a picture"), false);
    ASSERT_TRUE(editor);
    // Gives the decoding time to run and fail, so the missing size below is not just a matter of
    // looking too early.
    QTest::qWait(200);
    EXPECT_FALSE(editor->state().imageWidth.has_value());
    EXPECT_TRUE(editor->findChild<QWidget *>(QStringLiteral("cropSpinner"))->isVisible());
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropSave")), Qt::LeftButton);
    // That nothing happens cannot be waited for as a condition, so the test allows a fixed time
    // before it checks.
    QTest::qWait(50);
    EXPECT_FALSE(closed()) << "Save does nothing";
    QTest::mouseClick(editor->findChild<QToolButton *>(QStringLiteral("cropCancel")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return closed(); }, 5s));
    EXPECT_FALSE(result->value().has_value());
}
