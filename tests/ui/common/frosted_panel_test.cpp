/*
 * Exercises the frosted panel, its blur and edge painting, and the tracking of native surfaces
 * that switches blur off. The colour and image functions are checked on plain values and small
 * images, while the panel tests build real widgets and read the panel's state. A backdrop may
 * arrive only after the window is shown, and markers register in a later turn of the event loop,
 * so those tests must let the loop run before they read either.
 */
#include "ui/common/backdrop_blur.h"
#include "ui/common/frosted_panel.h"
#include "ui/common/native_surface_host.h"
#include "support/wait_until.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace zd;

namespace {

// The two surfaces fall on opposite sides of the dark/light decision. kInk is the ink passed in; a
// dark surface replaces it with black in the resulting colours.
const QColor kLight(0xF5, 0xF5, 0xF0);
const QColor kDark(0x20, 0x22, 0x26);
const QColor kInk(0x1A, 0x1A, 0x1A);

// A window whose left half is red and right half blue, with a panel over the middle.
struct Scene {
    // Must stay the first member: the initialisers below use it as parent, and members are built
    // in order of declaration. Its destructor deletes the children, so the raw pointers are not
    // deleted by hand.
    QWidget window;
    QWidget *red = new QWidget(&window);
    QWidget *blue = new QWidget(&window);
    FrostedPanel *panel = nullptr;

    explicit Scene(QWidget *panelParent = nullptr, const FrostStyle &style = FrostStyle::dialog) {
        window.resize(400, 200);
        for (auto [w, c, x] : {std::tuple{red, QColor(Qt::red), 0}, std::tuple{blue, QColor(Qt::blue), 200}}) {
            // A plain child widget paints no background unless told to, so without this the red
            // and blue would never reach the backdrop.
            w->setAutoFillBackground(true);
            QPalette p = w->palette();
            p.setColor(QPalette::Window, c);
            w->setPalette(p);
            w->setGeometry(x, 0, 200, 200);
        }
        // Created after the two halves, because a later sibling is stacked above the earlier ones.
        panel = FrostedPanel::level(style, new QLabel(QStringLiteral("Hello")), kInk, kLight, {},
                                    panelParent ? panelParent : &window);
        // The panel covers window x 100 to 299, so the seam at window x 200 lies at x 100 of its
        // backdrop, exactly in the middle.
        panel->setGeometry(100, 50, 200, 100);
    }
};

// Returns at once when a backdrop already exists, otherwise runs the event loop until the next
// refresh. False means that the timeout passed without one. An existing backdrop counts even if a
// newer one is still to come.
bool waitForBackdrop(FrostedPanel *panel) {
    QSignalSpy refreshed(panel, &FrostedPanel::backdropRefreshed);
    return !panel->backdrop().isNull() || refreshed.wait(int(zd::test::kDefaultWaitTimeout.count()));
}

} // namespace

TEST(FrostedPanel, ColoursFollowTheSurfaceAndTheBackdrop) {
    struct Case {
        const char *name;
        QColor surface;
        FrostStyle style;
        bool available;
        bool isDark;
        double alpha;
        double rim;
    };
    // The dark row expects a rim of 0.18 * 0.6 = 0.108. The two light dialog rows differ only in
    // availability: losing the blur makes the base opaque but leaves the rim at 0.22.
    const Case cases[] = {
        {"light, blurred", kLight, FrostStyle::dialog, true, false, 0.42, 0.22},
        {"light, opaque", kLight, FrostStyle::dialog, false, false, 1.0, 0.22},
        {"dark: 0.6 of the sheen", kDark, FrostStyle::menu, true, true, 0.40, 0.18 * 0.6},
        {"ambient: no rim", kLight, FrostStyle::ambient, true, false, 0.66, 0.0},
    };
    for (const Case &c : cases) {
        const FrostedPanelColors colors = frostedPanelColors(c.surface, kInk, c.style, c.available);
        EXPECT_EQ(colors.isDark, c.isDark) << c.name;
        // The tolerance covers an alpha rounded to steps of 1/255, about 0.004. The rim is never
        // stored in a colour, so it is compared as a double.
        EXPECT_NEAR(colors.base.alphaF(), c.alpha, 0.005) << c.name;
        EXPECT_DOUBLE_EQ(colors.rim, c.rim) << c.name;
        EXPECT_EQ(colors.ink, c.isDark ? QColor(Qt::black) : kInk) << c.name;
        // Lightness is an integer, so "greater than base - 1" means at least as light as the base.
        // Without a rim there is no sheen either, and the top must equal the base exactly.
        if (c.rim == 0)
            EXPECT_EQ(colors.top, colors.base) << c.name;
        else
            EXPECT_GT(colors.top.lightness(), colors.base.lightness() - 1) << c.name;
        EXPECT_NE(colors.bottom, colors.base) << c.name << ": every style shades its bottom";
    }
}

TEST(FrostedPanel, RimIsDrawnOnlyWithStrength) {
    QImage none(60, 40, QImage::Format_ARGB32_Premultiplied);
    none.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is copied and read.
        QPainter p(&none);
        paintGlassEdge(p, QRectF(0, 0, 60, 40), 12, 0);
    }
    // Starts from the image painted with strength 0. The copy detaches when it is painted on, so
    // `none` keeps its own pixels for the check below.
    QImage rim = none;
    {
        QPainter p(&rim);
        paintGlassEdge(p, QRectF(0, 0, 60, 40), 12, 1);
    }
    EXPECT_EQ(none.pixelColor(30, 0).alpha(), 0);
    // Rows 1 and 38 mirror each other in a 40 px high image, so the difference comes from the
    // edge's gradient and not from the distance to the border.
    EXPECT_GT(rim.pixelColor(30, 1).alpha(), rim.pixelColor(30, 38).alpha()) << "bright top, faint bottom";
}

TEST(FrostedPanel, BackdropIsTheBlurredContentBeneathWithoutThePanel) {
    Scene s;
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    ASSERT_TRUE(waitForBackdrop(s.panel));
    // A reference into the panel, not a copy, so the event loop must not run between here and the
    // last check.
    const QImage &b = s.panel->backdrop();
    ASSERT_EQ(b.size(), QSize(200, 100));
    // Far from the seam: red on the left, blue on the right, never the label's text.
    EXPECT_GT(b.pixelColor(5, 50).red(), 200);
    EXPECT_LT(b.pixelColor(5, 50).blue(), 60);
    EXPECT_GT(b.pixelColor(195, 50).blue(), 200);
    // At the seam the two colours are mixed by the blur.
    const QColor seam = b.pixelColor(100, 50);
    // A sharp seam would leave pure red or pure blue here, with the other channel near 0. Both
    // above 60 shows that colour crossed the seam.
    EXPECT_GT(seam.red(), 60);
    EXPECT_GT(seam.blue(), 60);
}

TEST(FrostedPanel, BlurSmoothsAnEdgeAndSaturationKeepsGreys) {
    QImage edge(80, 20, QImage::Format_ARGB32_Premultiplied);
    edge.fill(Qt::black);
    for (int y = 0; y < 20; ++y)
        for (int x = 40; x < 80; ++x)
            edge.setPixelColor(x, y, Qt::white);
    const QImage blurred = gaussianBlur(edge, 4);
    // The outermost pixels are about 40 px from the edge, beyond the reach of the blur, so they
    // must stay nearly black and nearly white.
    EXPECT_LT(blurred.pixelColor(0, 10).red(), 5);
    EXPECT_GT(blurred.pixelColor(79, 10).red(), 250);
    // Pixel 40 is the first white one, right beside the edge, so the blur turns it to a middle
    // grey. The wide range 90 to 170 allows for rounding and for different kernels.
    const int mid = blurred.pixelColor(40, 10).red();
    EXPECT_GT(mid, 90);
    EXPECT_LT(mid, 170);
    EXPECT_LT(blurred.pixelColor(34, 10).red(), mid);
    QImage grey(4, 4, QImage::Format_ARGB32);
    grey.fill(QColor(128, 128, 128));
    // The last argument is 0 to leave out the blur and test the colour change alone. A grey has
    // equal channels, so there is no saturation to raise.
    const QImage g = glassBackdropFilter(grey, false, 0);
    EXPECT_NEAR(g.pixelColor(1, 1).red(), 128, 1);
    EXPECT_NEAR(g.pixelColor(1, 1).blue(), 128, 1);
    QImage tint(4, 4, QImage::Format_ARGB32);
    tint.fill(QColor(160, 120, 120));
    const QColor light = glassBackdropFilter(tint, false, 0).pixelColor(1, 1);
    const QColor dark = glassBackdropFilter(tint, true, 0).pixelColor(1, 1);
    EXPECT_GT(light.red() - light.green(), dark.red() - dark.green()) << "1.4 saturates more than 1.25";
    // The tint starts with a gap of 160 - 120 = 40 between red and green, so a wider gap shows
    // that the dark filter saturates too, just less than the light one.
    EXPECT_GT(dark.red() - dark.green(), 40);
}

TEST(FrostedPanel, NativeSurfaceMarkerTurnsBlurOffUntilItLeaves) {
    QWidget window;
    window.resize(400, 300);
    auto *content = new QWidget;
    auto *host = new NativeSurfaceHost(content, &window);
    host->setGeometry(window.rect());
    auto *panel = FrostedPanel::level(FrostStyle::menu, new QLabel(QStringLiteral("Menu")), kInk, kLight, {}, content);
    panel->setGeometry(20, 20, 120, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(waitForBackdrop(panel));
    EXPECT_TRUE(panel->backdropAvailable());
    EXPECT_NEAR(panel->colors().base.alphaF(), 0.40, 0.005);

    // Created once blur is on, so it counts just the two changes that follow: off with the
    // markers, on again without them.
    QSignalSpy flips(host, &NativeSurfaceHost::backdropAvailabilityChanged);
    auto *layout = new QVBoxLayout(content);
    auto *first = new NativeSurfaceMarker(new QWidget);
    auto *second = new NativeSurfaceMarker(new QWidget);
    // Adding to the layout makes `content` the marker's parent, which puts the marker below the
    // host. Until then it has no host to register with.
    layout->addWidget(first);
    layout->addWidget(second);
    EXPECT_TRUE(panel->backdropAvailable()) << "registration waits for the end of the turn";
    ASSERT_TRUE(flips.wait(int(zd::test::kDefaultWaitTimeout.count())));
    EXPECT_FALSE(panel->backdropAvailable());
    EXPECT_DOUBLE_EQ(panel->colors().base.alphaF(), 1.0);
    EXPECT_TRUE(panel->backdrop().isNull()) << "nothing is blurred";
    EXPECT_EQ(host->registry().size(), 2);

    delete first;
    // Gives a wrong early flip time to arrive; checking straight after the delete could miss it.
    QTest::qWait(20);
    EXPECT_FALSE(panel->backdropAvailable()) << "two markers: unavailable until both are gone";
    delete second;
    // wait() counts only signals emitted after it starts, so the notice has to come from the event
    // loop and not from within the delete.
    ASSERT_TRUE(flips.wait(int(zd::test::kDefaultWaitTimeout.count())));
    EXPECT_TRUE(panel->backdropAvailable());
    EXPECT_NEAR(panel->colors().base.alphaF(), 0.40, 0.005);
    EXPECT_TRUE(waitForBackdrop(panel));
    EXPECT_EQ(flips.size(), 2) << "one notice per flip, not per marker";
}

TEST(FrostedPanel, MarkerMovedUnderAnotherHostEndsRegisteredThereOnly) {
    QWidget window;
    auto *a = new NativeSurfaceHost(new QWidget, &window);
    auto *b = new NativeSurfaceHost(new QWidget, &window);
    auto *marker = new NativeSurfaceMarker(new QWidget, a->child());
    // Registration happens in a later turn, so each change of parent is followed by a short wait
    // before the registries are read.
    QTest::qWait(10);
    EXPECT_EQ(marker->registeredWith(), &a->registry());
    EXPECT_EQ(a->registry().size(), 1);
    marker->setParent(b->child());
    QTest::qWait(10);
    EXPECT_TRUE(a->registry().isEmpty());
    EXPECT_EQ(b->registry().size(), 1);
    EXPECT_TRUE(b->registry().contains(marker));
    // A host gone before its marker: the late removal is ignored.
    marker->setParent(a->child());
    QTest::qWait(10);
    delete a;
    QTest::qWait(10);
    // The marker left this registry when it moved back under `a`, and the deletion of `a` must not
    // bring it back or disturb the other host.
    EXPECT_TRUE(b->registry().isEmpty());
    // A panel without any host draws with blur.
    QWidget bare;
    auto *panel = FrostedPanel::level(FrostStyle::dialog, nullptr, kInk, kLight, {}, &bare);
    EXPECT_TRUE(panel->backdropAvailable());
    EXPECT_TRUE(BackdropAvailabilityScope::of(panel));
}

TEST(FrostedPanel, ShadowAndBorderOptions) {
    QWidget window;
    window.resize(300, 200);
    FrostedPanelOptions o;
    o.shadowAlpha = 0.12;
    o.shadowBlur = 16;
    o.shadowOffset = QPointF(0, -2);
    o.borderColor = QColor(Qt::green);
    o.borderRadius = 10;
    auto *panel = FrostedPanel::level(FrostStyle::sheet, nullptr, kInk, kLight, o, &window);
    panel->setGeometry(50, 50, 200, 100);
    EXPECT_DOUBLE_EQ(panel->shadowAlpha(), 0.12);
    EXPECT_DOUBLE_EQ(panel->shadowBlur(), 16);
    EXPECT_EQ(panel->shadowOffset(), QPointF(0, -2));
    // A second panel with default options shows that the values above came from the options and
    // are not what every sheet panel gets.
    auto *plain = FrostedPanel::level(FrostStyle::sheet, nullptr, kInk, kLight, {}, &window);
    EXPECT_DOUBLE_EQ(plain->shadowAlpha(), 0.15);
    EXPECT_DOUBLE_EQ(plain->shadowBlur(), 24);
    EXPECT_FALSE(plain->borderColor().has_value());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Renders the panel in its own coordinates: x 100 is the middle of the 200 px wide top edge.
    const QImage shot = panel->grab().toImage();
    // The border runs along the straight top edge, but not across the rounded corner.
    const QColor top = shot.pixelColor(100, 0);
    EXPECT_GT(top.green(), top.red() + 40) << "a green border along the edge";
    const QColor corner = shot.pixelColor(0, 0);
    EXPECT_LT(corner.green() - corner.red(), 40) << "the corner is rounded off";
    QWidget *shadow = nullptr;
    // The name alone is not enough, since the second panel may have a shadow of the same name. The
    // one wanted is visible and encloses this panel.
    for (QWidget *w : window.findChildren<QWidget *>(QStringLiteral("frostedPanelShadow")))
        if (w->isVisible() && w->geometry().contains(panel->geometry()))
            shadow = w;
    ASSERT_TRUE(shadow) << "a shadow around the panel";
    EXPECT_TRUE(shadow->testAttribute(Qt::WA_TransparentForMouseEvents)) << "it takes no clicks";
}
