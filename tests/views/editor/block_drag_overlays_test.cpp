// The pictures of a block drag in a window's overlay, placed from global positions: the ghost
// and where it goes near the window's edge, the drop line's glide, the stacking of the veil,
// the painted colours, and that none of them takes the pointer. Also the grip and handle glyphs.
#include "views/editor/block_drag_overlays.h"
#include "views/editor/block_grip_glyphs.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>

using namespace zd;
using namespace zd::test;

namespace {

// Counts the presses that reach the window's content.
class Content final : public QWidget {
public:
    using QWidget::QWidget;
    int presses = 0;

protected:
    // The base handler is left out on purpose: QWidget's own one ignores the press, which would
    // pass it on to the parent. Taken here, each press counts once.
    void mousePressEvent(QMouseEvent *) override { ++presses; }
};

// Expectations are written in window coordinates and the manager is fed global ones through
// `global()`, so the results do not depend on where the desktop places the window.
class BlockDragOverlaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(800, 600);
        // The content is created before any overlay and fills the window. Overlay widgets come
        // later as its siblings, so they lie above it and could swallow its presses.
        content = new Content(&window);
        content->setGeometry(window.rect());
        window.show();
        // Exposure is awaited because mapping to global positions, grabbing pixels and clicking
        // through the native window need a window that is really shown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QPointF global(double x, double y) const { return window.mapToGlobal(QPointF(x, y)); }
    QRectF global(const QRectF &r) const { return QRectF(global(r.x(), r.y()), r.size()); }
    // The entries in the overlay from bottom to top.
    QList<QWidget *> stack() const {
        QList<QWidget *> out;
        // Qt keeps `children()` in stacking order and moves a raised widget to the end of the
        // list, so reading it front to back gives the stack from the bottom up. The content is a
        // child too and is left out.
        for (QObject *child : window.children())
            if (auto *w = qobject_cast<QWidget *>(child); w && w != content)
                out << w;
        return out;
    }
    QColor pixel(QPointF at) {
        // The grab comes in device pixels, so the logical point is scaled first: at a ratio of 2,
        // (300, 200) reads pixel (600, 400).
        const QImage image = window.grab().toImage();
        return image.pixelColor((at * image.devicePixelRatio()).toPoint());
    }

    QWidget window;
    Content *content = nullptr;
    BlockDragColors colors{Qt::white, QColor(0x21, 0x21, 0x21), QColor(0xA0, 0xA0, 0xA0), QColor(0x21, 0x96, 0xF3)};
    // Declared after the window, so it is destroyed before the window that it points to.
    BlockDragOverlayManager manager{&window};
};

} // namespace

TEST_F(BlockDragOverlaysTest, GhostFollowsThePointerAndTurnsLeftNearTheRightEdge) {
    // With the full width allowed, 100 + 12 + 200 = 312 fits in the 800 px window. For 700 the
    // right side would reach 912, so the card ends at 688. For 300 and 600 the right side would
    // also reach 912 and the left side would start below 0, so the card is held at 792.
    const struct {
        double x, width;
        const char *where;
    } cases[] = {{100, 200, "right of the pointer"}, {700, 200, "left of the pointer"}, {300, 600, "at the right edge"}};
    for (const auto &c : cases) {
        manager.showGhost(colors, global(c.x, 50), QStringLiteral("Some text"), QStringLiteral("Paragraph"), c.width);
        const QRectF card = manager.ghost()->cardGeometry();
        // The vertical offset is the same in each case: 50 + 12.
        EXPECT_EQ(card.top(), 62) << c.where;
        EXPECT_LE(card.width(), c.width) << c.where;
        // Compared as std::string because `==` on two `const char *` would compare addresses, not
        // the words.
        if (std::string(c.where) == "right of the pointer")
            EXPECT_EQ(card.left(), c.x + 12);
        else if (std::string(c.where) == "left of the pointer")
            EXPECT_NEAR(card.right(), c.x - 12, 1) << "the ghost ends 12 px before the pointer";
        else
            EXPECT_NEAR(card.right(), 800 - 8, 1) << "no room either side: 8 px from the right edge";
    }
    // The last card was held at the right edge. An update alone has to choose the side again: 40 +
    // 12 + 600 = 652 fits, so the card goes back to the right of the pointer.
    manager.updateGhost(global(40, 300));
    EXPECT_EQ(manager.ghost()->cardGeometry().topLeft(), QPointF(52, 312));
    EXPECT_EQ(stack().size(), 1) << "a second show rebuilds the one ghost";
}

TEST_F(BlockDragOverlaysTest, GhostWidthIsClampedAndShowsOnlyTheTextsItHas) {
    // 300 letters are far wider than the narrowest ghost, so the preview has to be cut.
    const QString longText(300, QLatin1Char('x'));
    manager.showGhost(colors, global(10, 10), longText, QString(), 60);
    // The asked width of 60 is raised to the lower limit, and 900 further down is lowered to the
    // upper limit of 600.
    EXPECT_EQ(manager.ghostWidth(), 100);
    EXPECT_LE(manager.ghost()->cardGeometry().width(), 100);
    EXPECT_TRUE(manager.ghost()->shownLabel().isEmpty());
    EXPECT_TRUE(manager.ghost()->shownPreview().endsWith(QChar(0x2026))) << "cut with an ellipsis";

    manager.showGhost(colors, global(10, 10), QString(), QStringLiteral("3 blocks"), 900);
    EXPECT_EQ(manager.ghostWidth(), 600);
    EXPECT_EQ(manager.ghost()->shownLabel(), QStringLiteral("3 blocks"));
    EXPECT_TRUE(manager.ghost()->shownPreview().isEmpty());
    EXPECT_LE(manager.ghost()->cardGeometry().height(), 80);
}

TEST_F(BlockDragOverlaysTest, VeilGoesUnderTheOutlineElseUnderTheLineElseUnderTheGhost) {
    // The veil is shown last here, yet has to end up below the outline that was there before it.
    // Plain creation order would put it on top.
    manager.showIndicator(colors, global(60, 200).y(), global(60, 200).x(), 500);
    manager.showBlockOutline(global(QRectF(60, 100, 500, 40)), colors);
    manager.showSourceVeil(global(QRectF(60, 300, 500, 80)), colors);
    ASSERT_EQ(stack(), (QList<QWidget *>{manager.dropLine(), manager.veil(), manager.outline()}));
    // Growing by 2 on each side moves the corner from (60, 300) to (58, 298) and adds 4 to both
    // width and height.
    EXPECT_EQ(manager.veil()->geometry(), QRect(58, 298, 504, 84)) << "grown by 2 on every side";

    manager.removeAll();
    // Read with no event loop run in between, so the overlays have to leave the window during the
    // call itself, not at a later deletion.
    EXPECT_TRUE(stack().isEmpty());
    manager.showGhost(colors, global(10, 10), QStringLiteral("a"), QString(), 200);
    // With neither outline nor line present, the ghost is what the veil has to slip under.
    manager.showSourceVeil(global(QRectF(60, 300, 500, 80)), colors);
    EXPECT_EQ(stack(), (QList<QWidget *>{manager.veil(), manager.ghost()}));
    // Shown again, the veil stays where it is in the stack and only moves.
    manager.showSideIndicator(global(QRectF(600, 100, 3, 120)), colors);
    manager.showSourceVeil(global(QRectF(60, 100, 500, 40)), colors);
    EXPECT_EQ(stack(), (QList<QWidget *>{manager.veil(), manager.ghost(), manager.sideBar()}));
    // The 3 px bar sits in a widget 10 px wide around its middle: 600 + 1.5 - 5 = 596.5, which
    // becomes 597. The height is that of the given rectangle.
    EXPECT_EQ(manager.sideBar()->geometry(), QRect(597, 100, 10, 120));
    EXPECT_EQ(manager.sideBar()->objectName(), QStringLiteral("block-drag-side-indicator"));
}

TEST_F(BlockDragOverlaysTest, DropLineGlidesToTheNextGap) {
    // The line's widget is 10 px high and centred on the given height, so 200 gives a top of 195,
    // and 240 later gives 235.
    manager.showIndicator(colors, global(60, 200).y(), global(60, 200).x(), 500);
    EXPECT_EQ(manager.dropLine()->geometry(), QRect(60, 195, 500, 10)) << "the first place is taken at once";
    QElapsedTimer timer;
    timer.start();
    manager.showIndicator(colors, global(60, 240).y(), global(60, 240).x(), 500);
    // Read straight after the call, before any event is handled, so the glide has had no chance to
    // advance.
    EXPECT_EQ(manager.dropLine()->geometry().top(), 195) << "it does not jump";
    ASSERT_TRUE(waitUntil([&] { return manager.dropLine()->geometry() == QRect(60, 235, 500, 10); }));
    // Only a lower bound is checked. A slow machine may take longer without failing the test,
    // while a jump at the first tick would be caught.
    EXPECT_GE(timer.elapsed(), 100);
}

TEST_F(BlockDragOverlaysTest, PicturesArePaintedInTheDragColoursAndLetThePointerThrough) {
    manager.showIndicator(colors, global(60, 200).y(), global(60, 200).x(), 500);
    manager.showSourceVeil(global(QRectF(60, 300, 500, 80)), colors);
    manager.showBlockOutline(global(QRectF(60, 420, 500, 40)), colors);
    // Pixels are read after the fade has ended, since a half-faded border would be too close to
    // the background to judge.
    ASSERT_TRUE(waitUntil([&] { return manager.outline()->opacity() == 1; })) << "the outline fades in";
    // A known blue lies below the pictures. Its lightness is (204 + 51) / 2, about 127, so the
    // checks can tell darker from lighter: ink at 33 is well below it, and the veiled spot has to
    // exceed about 167.
    content->setAutoFillBackground(true);
    QPalette blue;
    blue.setColor(QPalette::Window, QColor(0x33, 0x66, 0xcc));
    content->setPalette(blue);

    const QColor line = pixel(QPointF(300, 200));
    EXPECT_LT(line.lightness(), 80) << "the bar is drawn in the ink";
    const QColor veiled = pixel(QPointF(300, 340));
    EXPECT_GT(veiled.lightness(), QColor(0x33, 0x66, 0xcc).lightness() + 40) << "the veil washes the blocks out";
    // Just inside the top edge of the block at 420, where the border runs. The middle of the
    // outline would not show it.
    const QColor outlineEdge = pixel(QPointF(300, 420.5));
    EXPECT_LT(outlineEdge.lightness(), QColor(0x33, 0x66, 0xcc).lightness()) << "the outline's border";

    manager.showGhost(colors, global(100, 480), QStringLiteral("Text"), QString(), 200);
    const QRectF card = manager.ghost()->cardGeometry();
    // Read near the right edge of the card. White at 0.85 over the blue gives about 224 in red and
    // 247 in blue, a lightness near 236, which lies between the two limits below.
    const QColor ghost = pixel(QPointF(card.right() - 4, card.center().y()));
    EXPECT_GT(ghost.lightness(), 200) << "the card in the surface colour";
    EXPECT_LT(ghost.lightness(), 255) << "at 0.85 over what lies below";

    // One point each on the drop line, the veil, the outline and the ghost. The clicks go to the
    // native window, so Qt itself picks the widget under the point; sent to the content directly
    // they would prove nothing.
    for (QPoint at : {QPoint(300, 200), QPoint(300, 340), QPoint(300, 440), card.center().toPoint()})
        QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(content->presses, 4) << "the content under the pictures gets the presses";
}

TEST_F(BlockDragOverlaysTest, HidingWhatIsNotShownDoesNothing) {
    manager.removeAll();
    manager.hideGhost();
    manager.hideSourceVeil();
    EXPECT_TRUE(stack().isEmpty());
    // Runs while no ghost exists, as at the end of a drag when a late pointer move can still
    // arrive.
    manager.updateGhost(global(10, 10));
    EXPECT_EQ(manager.ghost(), nullptr) << "an update never creates the ghost";
}

TEST(BlockGripGlyphs, DotsSitInThreeRowsOfTwoCentredInTheBox) {
    // The size passed in is the height of the mark. Dots get a box narrower than it is high, lines
    // get a square one.
    BlockGripMark mark(Qt::black, GripStyle::dots, 24);
    EXPECT_EQ(mark.size(), QSize(18, 24));
    BlockGripMark lines(Qt::black, GripStyle::lines, 20);
    EXPECT_EQ(lines.size(), QSize(20, 20));

    QImage image(18, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // Drawing without the window background leaves unpainted pixels at alpha 0, so alpha alone
    // tells where the glyph put colour.
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Dot centres at ((18 - 4.5) / 2 + 4.5 c, (24 - 9) / 2 + 4.5 r).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 2; ++c)
            EXPECT_GT(image.pixelColor(int(6.75 + 4.5 * c), int(7.5 + 4.5 * r)).alpha(), 100) << r << "," << c;
    // Halfway between the columns at 6.75 and 11.25 and close to halfway between the rows at 7.5
    // and 12.
    EXPECT_EQ(image.pixelColor(9, 9).alpha(), 0) << "between the dots";
    EXPECT_EQ(image.pixelColor(2, 2).alpha(), 0);

    // Lines: three strokes 11 long at the middle and 4 above and below it.
    QImage strokes(20, 20, QImage::Format_ARGB32);
    strokes.fill(Qt::transparent);
    lines.render(&strokes, QPoint(), QRegion(), QWidget::DrawChildren);
    // The middle of a 20 px box is 10, so the strokes lie at 10 - 4, 10 and 10 + 4. Each runs from
    // 4.5 to 15.5, which puts x = 5 just inside and x = 1 outside.
    for (int y : {6, 10, 14}) {
        EXPECT_GT(strokes.pixelColor(10, y).alpha(), 100) << "stroke at " << y;
        EXPECT_GT(strokes.pixelColor(5, y).alpha(), 100) << "from (20 - 11) / 2";
        EXPECT_EQ(strokes.pixelColor(1, y).alpha(), 0) << "nothing left of it";
    }
    EXPECT_EQ(strokes.pixelColor(10, 8).alpha(), 0) << "between the strokes";
}

TEST(BlockGripGlyphs, HandleIsTintedAndDarkerWhileActive) {
    const BlockDragColors colors{Qt::white, QColor(0x21, 0x21, 0x21), QColor(0xA0, 0xA0, 0xA0), Qt::blue};
    BlockHandleGlyph handle(colors);
    EXPECT_EQ(handle.size(), QSize(18, 24));
    EXPECT_FALSE(handle.background());
    // 255 * 0.45 = 114.75 gives 115. Active, the grip goes up to 217 and the background gets 18.
    EXPECT_EQ(handle.gripColor().alpha(), qRound(255 * 0.45));
    handle.setActive(true);
    ASSERT_TRUE(handle.background());
    EXPECT_EQ(handle.background()->alpha(), qRound(255 * 0.07));
    EXPECT_EQ(handle.gripColor().alpha(), qRound(255 * 0.85));

    // The glyph reaches its target opacity over time, and its alpha values in the image are
    // meaningful once it is fully shown.
    handle.setTargetOpacity(1);
    ASSERT_TRUE(waitUntil([&] { return handle.opacity() == 1; }));
    QImage image(18, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    handle.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // Column 1 is well left of the dots, so this pixel holds the faint background alone. Pixel (6,
    // 7) below is the centre of the first dot.
    EXPECT_GT(image.pixelColor(1, 12).alpha(), 0) << "the active tint fills the box";
    EXPECT_GT(image.pixelColor(6, 7).alpha(), image.pixelColor(1, 12).alpha()) << "the dots over it";
}
