// The editor's edge handle under the pointer: which zones it shows for its host, its look on
// light and dark paper, the toolbox zone's chevron following the drawer, a hover that ends
// when the pointer leaves, and a tap on the assistant's zone reporting where that zone is.
#include "views/chrome/editor_edge_handle.h"

#include "l10n/localization_scope.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>

#include <cstdlib>
#include <memory>

namespace zd {
namespace {

class FakeToolbox : public ToolboxDrawerControl {
public:
    bool open = false;
    int toggles = 0;
    bool isOpen() const override { return open; }
    void toggle() override {
        ++toggles;
        open = !open;
        emit changed();
    }
};

class EdgeHandleTest : public ::testing::Test {
protected:
    std::unique_ptr<QObject> l10nRoot;
    std::unique_ptr<QWidget> window;
    EditorEdgeHandle *handle = nullptr;
    FakeToolbox toolbox;
    QList<QRect> aiTaps;

    void SetUp() override {
        l10nRoot = std::make_unique<QObject>();
        auto *scope = new LocalizationScope(l10nRoot.get());
        scope->load(QLocale(QStringLiteral("en")));
        S::init(l10nRoot.get());
    }
    void TearDown() override {
        window.reset();
        S::resetForTesting();
    }
    void make(bool withToolbox, bool ai, const QString &paper = QStringLiteral("#FFFFFF")) {
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        EditorEdgeHandleConfig c;
        c.toolbox = withToolbox ? &toolbox : nullptr;
        c.paperColorHex = paper;
        c.showToolboxZone = true;
        c.showAiZone = ai;
        c.aiOn = ai;
        c.onAiTap = [this](const QRect &r) { aiTaps.append(r); };
        handle = new EditorEdgeHandle(std::move(c), window.get());
        handle->placeIn(window->rect());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The pointer starts away from the handle (the last test may have left it there).
        QTest::mouseMove(window.get(), QPoint(5, 5));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(handle, &leave);
    }
};

TEST_F(EdgeHandleTest, ZonesFollowTheHost) {
    struct Case {
        bool toolbox, ai;
        bool toolboxZone, aiZone;
        int height;
    };
    for (const Case c : {Case{true, true, true, true, 48 + 1 + 36}, Case{false, true, false, true, 36}, Case{true, false, true, false, 48}}) {
        make(c.toolbox, c.ai);
        EXPECT_EQ(handle->toolboxZoneShown(), c.toolboxZone);
        EXPECT_EQ(handle->aiZoneShown(), c.aiZone);
        EXPECT_EQ(handle->height(), c.height);
        // Centred on the right edge.
        EXPECT_EQ(handle->geometry().right(), window->width() - 1);
        EXPECT_EQ(handle->geometry().top(), (window->height() - c.height) / 2);
    }
}

TEST_F(EdgeHandleTest, PaperChoosesTheLookAndHoverWidensIt) {
    struct Case {
        const char *paper;
        bool dark;
        double rest, hovered;
    };
    for (const Case c : {Case{"#FFFFFF", false, 0.08, 0.11}, Case{"#202020", true, 0.10, 0.14}, Case{"", true, 0.10, 0.14}}) {
        make(true, true, QString::fromLatin1(c.paper));
        EXPECT_EQ(handle->darkLook(), c.dark) << c.paper;
        EXPECT_NEAR(handle->bodyColor().alphaF(), c.rest, 0.005) << c.paper;
        EXPECT_EQ(handle->bodyColor().red(), c.dark ? 255 : 0);
        EXPECT_EQ(handle->bodyWidth(), 12);
        QTest::mouseMove(handle, handle->aiZoneRect().center());
        ASSERT_TRUE(handle->handleHovered()) << c.paper;
        EXPECT_NEAR(handle->bodyColor().alphaF(), c.hovered, 0.005) << c.paper;
        EXPECT_EQ(handle->bodyWidth(), 14);
        EXPECT_EQ(handle->aiZoneContent(), QStringLiteral("sparkle"));
        EXPECT_EQ(handle->toolboxZoneContent(), QStringLiteral("dot"));
        EXPECT_EQ(handle->zoneTooltipAt(handle->aiZoneRect().center()), QStringLiteral("AI Assistant"));
        EXPECT_EQ(handle->zoneTooltipAt(handle->toolboxZoneRect().center()), QStringLiteral("Toolbox"));
        // Leaving clears every hover at once.
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(handle, &leave);
        EXPECT_FALSE(handle->handleHovered());
        EXPECT_FALSE(handle->aiZoneHovered());
        EXPECT_EQ(handle->aiZoneContent(), QStringLiteral("dot"));
    }
}

TEST_F(EdgeHandleTest, TheToolboxZoneTogglesTheDrawerAndItsChevronFollows) {
    make(true, false);
    QTest::mouseMove(handle, handle->toolboxZoneRect().center());
    EXPECT_EQ(handle->toolboxZoneContent(), QStringLiteral("chevron-left"));
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->toolboxZoneRect().center());
    EXPECT_EQ(toolbox.toggles, 1);
    EXPECT_EQ(handle->toolboxZoneContent(), QStringLiteral("chevron-right"));
    // Open: darker, wide and showing the chevron without hover.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(handle, &leave);
    EXPECT_NEAR(handle->bodyColor().alphaF(), 0.22, 0.005);
    EXPECT_EQ(handle->bodyWidth(), 14);
    EXPECT_EQ(handle->toolboxZoneContent(), QStringLiteral("chevron-right"));
    // Closed again and no longer hovered: back to the dot.
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->toolboxZoneRect().center());
    EXPECT_EQ(toolbox.toggles, 2);
    EXPECT_EQ(handle->toolboxZoneContent(), QStringLiteral("dot"));
    EXPECT_NEAR(handle->bodyColor().alphaF(), 0.08, 0.005);
    EXPECT_TRUE(aiTaps.isEmpty());
}

TEST_F(EdgeHandleTest, AnAssistantTapReportsTheZoneInWindowCoordinates) {
    make(true, true);
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->aiZoneRect().center());
    ASSERT_EQ(aiTaps.size(), 1);
    EXPECT_EQ(aiTaps[0], QRect(handle->mapTo(window.get(), handle->aiZoneRect().topLeft()), handle->aiZoneRect().size()));
    EXPECT_EQ(toolbox.toggles, 0);
}

} // namespace
} // namespace zd

namespace zd {
namespace {

// What is drawn follows the state: the body widens and darkens over 150 ms, the hovered
// zone's highlight over 120 ms, and both settle exactly on the state's values.
TEST_F(EdgeHandleTest, TheBodyAndTheHighlightFollowTheHoverGradually) {
    make(true, true);
    ASSERT_FALSE(handle->animating()) << "the first look is drawn as it is";
    EXPECT_EQ(handle->shownBodyWidth(), 12);
    EXPECT_DOUBLE_EQ(handle->shownBodyColor().alphaF(), handle->bodyColor().alphaF());
    const double restAlpha = handle->bodyColor().alphaF();

    QTest::mouseMove(handle, handle->toolboxZoneRect().center());
    ASSERT_TRUE(handle->handleHovered());
    EXPECT_EQ(handle->bodyWidth(), 14);
    EXPECT_TRUE(handle->animating());
    EXPECT_LT(handle->shownBodyWidth(), 13.5) << "the width does not jump";
    EXPECT_LT(handle->shownHighlight(true), 0.5) << "nor does the highlight";
    ASSERT_TRUE(test::waitUntil([&] { return !handle->animating(); }, std::chrono::seconds(5)));
    EXPECT_EQ(handle->shownBodyWidth(), 14);
    EXPECT_EQ(handle->shownHighlight(true), 1);
    EXPECT_EQ(handle->shownHighlight(false), 0);
    EXPECT_GT(handle->shownBodyColor().alphaF(), restAlpha);

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(handle, &leave);
    EXPECT_GT(handle->shownBodyWidth(), 12.5) << "leaving narrows it gradually too";
    ASSERT_TRUE(test::waitUntil([&] { return !handle->animating(); }, std::chrono::seconds(5)));
    EXPECT_EQ(handle->shownBodyWidth(), 12);
    EXPECT_EQ(handle->shownHighlight(true), 0);
    EXPECT_DOUBLE_EQ(handle->shownBodyColor().alphaF(), restAlpha);
}

// A zone coming or going changes the height over 150 ms, the zones held at the top, and the
// handle stays centred in the area it was placed in; it ends exactly at the zones' height.
TEST_F(EdgeHandleTest, TheHeightFollowsTheZonesGraduallyAndStaysCentred) {
    make(true, false);
    ASSERT_EQ(handle->height(), 48);
    EditorEdgeHandleConfig c = handle->config();
    c.showAiZone = true;
    handle->setConfig(c);
    EXPECT_EQ(handle->bodyHeight(), 48 + 1 + 36);
    EXPECT_TRUE(handle->animating());
    EXPECT_LT(handle->shownBodyHeight(), 60) << "the height does not jump";
    EXPECT_EQ(handle->toolboxZoneRect().top(), 0) << "the zones are held at the top";
    ASSERT_TRUE(test::waitUntil([&] { return !handle->animating(); }, std::chrono::seconds(5)));
    EXPECT_EQ(handle->shownBodyHeight(), 85);
    EXPECT_EQ(handle->height(), 85);
    EXPECT_EQ(handle->geometry().top(), (window->height() - 85) / 2) << "centred again at its new height";
    EXPECT_EQ(handle->geometry().right(), window->width() - 1);

    c.showAiZone = false;
    handle->setConfig(c);
    EXPECT_GT(handle->shownBodyHeight(), 70) << "shrinking is gradual too";
    ASSERT_TRUE(test::waitUntil([&] { return !handle->animating(); }, std::chrono::seconds(5)));
    EXPECT_EQ(handle->height(), 48);
    EXPECT_EQ(handle->geometry().top(), (window->height() - 48) / 2);
}

// What lies behind the handle shows through its body blurred: fine stripes beneath it come
// out as an even grey, while beside it they stay sharp.
TEST_F(EdgeHandleTest, WhatLiesBehindIsBlurredInsideTheBody) {
    class Stripes : public QWidget {
    protected:
        void paintEvent(QPaintEvent *) override {
            QPainter p(this);
            for (int y = 0; y < height(); y += 2) {
                p.fillRect(0, y, width(), 1, Qt::black);
                p.fillRect(0, y + 1, width(), 1, Qt::white);
            }
        }
    };
    window = std::make_unique<Stripes>();
    window->resize(200, 200);
    EditorEdgeHandleConfig c;
    c.paperColorHex = QStringLiteral("#FFFFFF");
    c.showToolboxZone = false;
    c.showAiZone = true;
    handle = new EditorEdgeHandle(std::move(c), window.get());
    handle->placeIn(window->rect());
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ASSERT_TRUE(test::waitUntil([&] { return !handle->backdrop().isNull(); }, std::chrono::seconds(5)));
    const QImage shot = window->grab().toImage();
    const QPoint inBody = handle->geometry().topLeft() + QPoint(handle->width() - 4, handle->height() / 2);
    for (int dy = 0; dy < 2; ++dy) {
        const int grey = qGray(shot.pixel(inBody + QPoint(0, dy)));
        EXPECT_GT(grey, 60) << dy;
        EXPECT_LT(grey, 200) << dy;
    }
    const QPoint beside = inBody - QPoint(30, 0);
    EXPECT_GT(std::abs(qGray(shot.pixel(beside)) - qGray(shot.pixel(beside + QPoint(0, 1)))), 200) << "the stripes beside it stay sharp";
}

} // namespace
} // namespace zd
