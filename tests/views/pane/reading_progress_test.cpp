// The reading fraction, the progress bar, the status bar's texts, inks and tooltips, and the
// transient reveal of the floating row, on real widgets.
#include "views/pane/pane_status_row.h"
#include "views/pane/reading_progress.h"
#include "views/pane/transient_status_reveal.h"

#include "folivane/layout/notifiers.h"
#include "folivane/view/scroll_position.h"
#include "support/wait_until.h"
#include "theme/colors.h"

#include <gtest/gtest.h>

#include <QToolButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QToolTip>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// A scroll position laid out with a viewport and a furthest offset, scrolled to `offset`.
std::unique_ptr<folivane::ScrollPosition> laidOut(double viewport, double max, double offset) {
    auto p = std::make_unique<folivane::ScrollPosition>();
    p->applyDimensions(viewport, max);
    p->jumpTo(offset);
    return p;
}

TEST(EditorReadingFraction, OnlyOneLaidOutScrollingPositionGivesAFraction) {
    EXPECT_FALSE(editorReadingFraction(nullptr));
    folivane::ScrollController none;
    EXPECT_FALSE(editorReadingFraction(&none));

    const struct {
        double viewport, max, offset;
        std::optional<double> fraction;
    } cases[] = {
        {0, 0, 0, std::nullopt},       // not laid out yet
        {500, 0, 0, std::nullopt},     // the content fits
        {500, 1000, 0, 0.0},           // at the top
        {500, 1000, 250, 0.25},        // a quarter
        {500, 1000, 1000, 1.0},        // at the end
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.max);
        SCOPED_TRACE(c.offset);
        folivane::ScrollController controller;
        auto position = laidOut(c.viewport, c.max, c.offset);
        controller.attach(position.get());
        EXPECT_EQ(editorReadingFraction(&controller), c.fraction);
    }
    // Attached to two views: no fraction.
    folivane::ScrollController two;
    auto a = laidOut(500, 1000, 500);
    auto b = laidOut(500, 1000, 500);
    two.attach(a.get());
    two.attach(b.get());
    EXPECT_FALSE(editorReadingFraction(&two));
    // A position that goes away while attached is forgotten.
    b.reset();
    EXPECT_EQ(editorReadingFraction(&two), 0.5);
}

TEST(ScrollControllerNotifier, TellsEveryOffsetChangeOfAnAttachedPositionUntilDetached) {
    folivane::ScrollController controller;
    auto position = laidOut(500, 1000, 0);
    int told = 0;
    controller.addListener([&] { ++told; });
    controller.attach(position.get());
    position->jumpTo(100);
    position->pointerScroll(50);
    EXPECT_EQ(told, 2);
    controller.detach(position.get());
    position->jumpTo(300);
    EXPECT_EQ(told, 2);
}

// The fill covers the read part and the track, at half the alpha, the rest.
TEST(EditorReadingProgressView, FillsTheReadPartAndTracksTheRest) {
    const QColor ink(20, 40, 200, 200);
    for (const double f : {0.0, 0.5, 1.0}) {
        SCOPED_TRACE(f);
        QWidget host;
        host.setAttribute(Qt::WA_NoSystemBackground);
        auto *bar = new EditorReadingProgress(&host);
        bar->set(f, ink);
        EXPECT_EQ(bar->size(), QSize(24, 2));
        EXPECT_EQ(bar->trackColor().alpha(), 100);
        QImage image(24, 2, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        bar->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        const QImage plain = image.convertToFormat(QImage::Format_ARGB32);
        const int left = qAlpha(plain.pixel(4, 0));
        const int right = qAlpha(plain.pixel(19, 0));
        EXPECT_EQ(left, f >= 0.5 ? 200 : 100) << "left";
        EXPECT_EQ(right, f >= 1.0 ? 200 : 100) << "right";
    }
}

struct StatusBarHarness {
    StatusBarHarness(double viewport, double max, double offset) : position(laidOut(viewport, max, offset)) {
        controller->attach(position.get());
        bar = new EditorStatusBar(&window);
        bar->setScrollController(controller);
        window.show();
    }
    QLabel *words() const { return bar->findChild<QLabel *>(QStringLiteral("editorStatusWords")); }
    QLabel *separator() const { return bar->findChild<QLabel *>(QStringLiteral("editorStatusSeparator")); }
    QWidget *box() const { return bar->findChild<QWidget *>(QStringLiteral("editorReadingBox")); }
    EditorReadingProgress *progress() const { return bar->findChild<EditorReadingProgress *>(); }

    std::shared_ptr<folivane::ScrollController> controller = std::make_shared<folivane::ScrollController>();
    std::unique_ptr<folivane::ScrollPosition> position;
    QWidget window;
    EditorStatusBar *bar = nullptr;
};

// What shows by window width and by whether the note scrolls.
TEST(EditorStatusBarView, ShowsTheWordsAndTheProgressByWidthAndScroll) {
    const struct {
        double width;
        double max;
        bool words, separator, progress;
    } cases[] = {
        {800, 1000, true, true, true},
        {800, 0, true, false, false},  // the note fits: the count alone
        {360, 1000, true, true, true},
        {359, 1000, false, false, true}, // narrow: the progress alone
        {359, 0, false, false, false},   // narrow and fitting: nothing
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.max);
        StatusBarHarness h(500, c.max, 0);
        h.bar->setWindowWidth(c.width);
        h.bar->setWordCount(1234567);
        EXPECT_EQ(h.words()->isVisible(), c.words);
        EXPECT_EQ(h.separator()->isVisible(), c.separator);
        EXPECT_EQ(h.box()->isVisible(), c.progress);
        EXPECT_EQ(h.words()->text(), QStringLiteral("1,234,567 words"));
        if (c.separator) {
            EXPECT_EQ(h.separator()->text(), QStringLiteral("  ·  "));
        }
    }
}

// The progress follows the scroll offset, with its percentage as tooltip (halves up).
TEST(EditorStatusBarView, TheProgressFollowsTheScrollWithItsPercentage) {
    StatusBarHarness h(500, 1000, 0);
    EXPECT_EQ(h.progress()->fraction(), 0);
    EXPECT_EQ(h.box()->toolTip(), QStringLiteral("0% through the note"));
    h.position->jumpTo(1000);
    EXPECT_EQ(h.progress()->fraction(), 1);
    EXPECT_EQ(h.box()->toolTip(), QStringLiteral("100% through the note"));
    h.position->jumpTo(5);
    EXPECT_EQ(h.box()->toolTip(), QStringLiteral("1% through the note")); // 0.5 rounds up
    h.position->jumpTo(372);
    EXPECT_EQ(h.box()->toolTip(), QStringLiteral("37% through the note"));
    EXPECT_EQ(h.words()->toolTip(), QStringLiteral("Words in this note"));
}

// Under the editor the ink is the paper's muted ink, fainter when compact; floating it is the
// readable status ink, without tooltips and without pointer input.
TEST(EditorStatusBarView, InkSizeAndPointerRulesFollowThePaperAndTheFloatingFlag) {
    const QColor dark(0x20, 0x20, 0x28);
    const struct {
        QString paper;
        double width;
        bool floating;
        QColor ink;
        int pixelSize;
    } cases[] = {
        {QStringLiteral("#FFFFFF"), 800, false, colorWithOpacity(getMutedInkColor(Qt::white), 0.4), 10},
        {QStringLiteral("#FFFFFF"), 500, false, colorWithOpacity(getMutedInkColor(Qt::white), 0.32), 8},
        {QStringLiteral("#FFFFFF"), 300, false, colorWithOpacity(getMutedInkColor(Qt::white), 0.32), 7},
        {QStringLiteral("#202028"), 800, false, colorWithOpacity(getMutedInkColor(dark), 0.4), 10},
        {QStringLiteral("#202028"), 500, true, colorWithOpacity(getHighContrastInkColor(dark), 0.62), 10},
        {QStringLiteral("#FFFFFF"), 300, true, colorWithOpacity(getHighContrastInkColor(Qt::white), 0.62), 9},
        {QString(), 800, true, colorWithOpacity(getHighContrastInkColor(Qt::white), 0.62), 10},
        {QStringLiteral("not a colour"), 800, true, colorWithOpacity(getHighContrastInkColor(Qt::white), 0.62), 10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.paper.toStdString());
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.floating);
        StatusBarHarness h(500, 1000, 500);
        h.bar->setPaperColorHex(c.paper);
        h.bar->setWindowWidth(c.width);
        h.bar->setFloating(c.floating);
        EXPECT_EQ(h.bar->ink().rgba(), c.ink.rgba());
        EXPECT_EQ(h.progress()->color().rgba(), c.ink.rgba());
        QLabel *label = c.width < 360 ? h.separator() : h.words();
        EXPECT_EQ(label->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), c.ink.rgba());
        EXPECT_EQ(h.bar->testAttribute(Qt::WA_TransparentForMouseEvents), c.floating);
        EXPECT_EQ(h.words()->toolTip().isEmpty(), c.floating);
        EXPECT_EQ(h.box()->toolTip().isEmpty(), c.floating);
    }
}

// Built before the view is laid out, the bar shows its progress after the next frame without
// any scroll.
TEST(EditorStatusBarView, ShowsTheProgressAfterTheFirstLayoutWithoutUserAction) {
    StatusBarHarness h(0, 0, 0);
    EXPECT_FALSE(h.box()->isVisible());
    EXPECT_TRUE(h.bar->recheckScheduled());
    // The layout sets the extents; no offset changes, so no listener hears it.
    h.position->applyDimensions(500, 1000);
    ASSERT_TRUE(waitUntil([&] { return h.box()->isVisible(); }));
    EXPECT_EQ(h.box()->toolTip(), QStringLiteral("0% through the note"));
    EXPECT_FALSE(h.bar->recheckScheduled());
}

// Hovering the word count or the progress shows its tooltip after 400 ms; leaving first
// shows nothing.
TEST(EditorStatusBarView, TooltipsShowAfterFourHundredMillisecondsOfHovering) {
    ManualClock clock;
    StatusBarHarness h(500, 1000, 370);
    h.bar->setClock(&clock);
    const struct {
        QWidget *item;
        QString text;
    } items[] = {{h.words(), QStringLiteral("Words in this note")}, {h.box(), QStringLiteral("37% through the note")}};
    for (const auto &c : items) {
        SCOPED_TRACE(c.text.toStdString());
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        QEvent enter(QEvent::Enter);
        QApplication::sendEvent(c.item, &enter);
        clock.advance(399);
        EXPECT_FALSE(QToolTip::isVisible());
        clock.advance(1);
        EXPECT_TRUE(QToolTip::isVisible());
        EXPECT_EQ(QToolTip::text(), c.text);
        QToolTip::hideText();
        ASSERT_TRUE(waitUntil([] { return !QToolTip::isVisible(); }));
        QApplication::sendEvent(c.item, &enter);
        clock.advance(200);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(c.item, &leave);
        clock.advance(1000);
        EXPECT_FALSE(QToolTip::isVisible());
    }
    EXPECT_EQ(clock.pendingTimers(), 0);
}

struct RevealHarness {
    RevealHarness() {
        window.resize(600, 200);
        child = new QLabel(QStringLiteral("12 words"));
        child->setFixedSize(120, 30);
        reveal = new TransientStatusReveal(child, QColor(0x10, 0x80, 0x30), 1600, &clock, &window);
        reveal->setListenables({scroll, zoom});
        reveal->placeIn(QRect(0, 150, 600, 30));
        window.show();
    }
    ManualClock clock;
    std::shared_ptr<folivane::SignalNotifier> scroll = std::make_shared<folivane::SignalNotifier>();
    std::shared_ptr<folivane::SignalNotifier> zoom = std::make_shared<folivane::SignalNotifier>();
    QWidget window;
    QLabel *child = nullptr;
    TransientStatusReveal *reveal = nullptr;
};

// Hidden until the first change; each change shows it and restarts the hold time; it fades
// out 1600 ms after the last change and takes pointer input only while shown.
TEST(TransientStatusRevealView, ShowsFromTheFirstChangeUntilTheHoldTimeAfterTheLast) {
    RevealHarness h;
    EXPECT_FALSE(h.reveal->revealed());
    EXPECT_EQ(h.reveal->contentOpacity(), 0);
    EXPECT_TRUE(h.reveal->testAttribute(Qt::WA_TransparentForMouseEvents));
    h.clock.advance(5000);
    EXPECT_FALSE(h.reveal->revealed());

    h.scroll->notifyListeners();
    EXPECT_TRUE(h.reveal->revealed());
    EXPECT_FALSE(h.reveal->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(waitUntil([&] { return h.reveal->contentOpacity() == 1.0; }));
    h.clock.advance(1000);
    h.zoom->notifyListeners(); // restarts the hold time
    h.clock.advance(1599);
    EXPECT_TRUE(h.reveal->revealed());
    h.clock.advance(1);
    EXPECT_FALSE(h.reveal->revealed());
    EXPECT_TRUE(h.reveal->testAttribute(Qt::WA_TransparentForMouseEvents));
    ASSERT_TRUE(waitUntil([&] { return h.reveal->contentOpacity() == 0.0; }));
    EXPECT_EQ(h.clock.pendingTimers(), 0);

    // Not shown, it ignores changes.
    h.reveal->hide();
    h.scroll->notifyListeners();
    EXPECT_FALSE(h.reveal->revealed());
    EXPECT_EQ(h.clock.pendingTimers(), 0);
}

// Disposal cancels the hold timer and stops listening.
TEST(TransientStatusRevealView, DisposalCancelsTheTimerAndStopsListening) {
    RevealHarness h;
    h.scroll->notifyListeners();
    EXPECT_EQ(h.clock.pendingTimers(), 1);
    delete h.reveal;
    EXPECT_EQ(h.clock.pendingTimers(), 0);
    h.scroll->notifyListeners();
    h.zoom->notifyListeners();
    EXPECT_EQ(h.clock.pendingTimers(), 0);
}

// End-aligned with 6 of inset; a pill of the background at 0.94 lies behind the child, at most
// 22 high and centred on it.
TEST(TransientStatusRevealView, SitsAtTheEndOnAPillOfTheBackground) {
    RevealHarness h;
    EXPECT_EQ(h.reveal->geometry(), QRect(600 - 6 - 120, 150, 120, 30));
    const QRectF pill = h.reveal->pillRect();
    EXPECT_EQ(pill.height(), 22);
    EXPECT_EQ(pill.width(), 120);
    EXPECT_EQ(pill.center().y(), 15);
    h.scroll->notifyListeners();
    ASSERT_TRUE(waitUntil([&] { return h.reveal->contentOpacity() == 1.0; }));
    h.child->setText(QString()); // leave the pill bare
    QImage image(h.reveal->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    h.reveal->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor centre = image.pixelColor(60, 15);
    EXPECT_NEAR(centre.red(), 0x10, 1);
    EXPECT_NEAR(centre.green(), 0x80, 1);
    EXPECT_NEAR(centre.blue(), 0x30, 1);
    EXPECT_NEAR(centre.alphaF(), 0.94, 0.01);
    EXPECT_EQ(image.pixelColor(60, 1).alpha(), 0) << "no pill above 22";
}

// The zoom read-out's ink: muted paper ink under the editor (fainter compact), the readable
// status ink floating, the high-contrast ink at 85 % on hover; compact and not floating it is
// smaller and of normal weight.
TEST(PageZoomControlView, ReadoutInkAndSizeFollowThePaper) {
    const QColor dark(0x1E, 0x1E, 0x1E);
    const struct {
        bool compact, floating;
        QColor idle;
        int pixelSize;
    } cases[] = {
        {false, false, colorWithOpacity(getMutedInkColor(dark), 0.4), 10},
        {true, false, colorWithOpacity(getMutedInkColor(dark), 0.32), 8},
        {true, true, colorWithOpacity(getHighContrastInkColor(dark), 0.62), 10},
    };
    for (const auto &c : cases) {
        PageZoomControl control{PageZoomControlConfig{}};
        control.setPaperColorHex(QStringLiteral("#1E1E1E"));
        control.setCompact(c.compact);
        control.setFloating(c.floating);
        EXPECT_EQ(control.idleColor().rgba(), c.idle.rgba());
        EXPECT_EQ(control.hoverColor().rgba(), colorWithOpacity(getHighContrastInkColor(dark), 0.85).rgba());
        EXPECT_EQ(control.readout()->font().pixelSize(), c.pixelSize);
        EXPECT_EQ(control.readout()->font().weight(), c.compact && !c.floating ? QFont::Normal : QFont::Medium);
        control.show();
        QImage image(control.readout()->size(), QImage::Format_ARGB32);
        image.fill(dark);
        control.readout()->render(&image);
        // The strongest pixel of the read-out's small anti-aliased text comes near the idle ink
        // laid over the paper, never beyond it.
        const QColor expected = alphaBlend(c.idle, dark);
        int brightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                brightest = std::max(brightest, image.pixelColor(x, y).lightness());
        EXPECT_LE(brightest, expected.lightness() + 2);
        EXPECT_GE(brightest, expected.lightness() - 20);
    }
}

} // namespace
} // namespace zd
