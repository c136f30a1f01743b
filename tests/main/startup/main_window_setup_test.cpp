/*
 * Checks the rule that picks the main window's start size from the view, then that configuring a
 * real window applies the size, title and minimum without showing it.
 */
#include "main/startup/main_window_setup.h"
#include "test_util.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <limits>

using namespace zd;

struct SizeCase {
    std::optional<QSizeF> view;
    QSize expected;
};

class StartSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StartSize, FollowsTheRule) { EXPECT_EQ(mainWindowStartSize(GetParam().view), GetParam().expected); }

// The view is scaled by 85 %, capped at 1200 x 800, and replaced by 1200 x 800 when the scaled
// size is under 680 x 480. So 800 x 565 gives 680 x 480.25 and is kept, but 799 x 600 gives a
// width of 679.15 and falls back, as do missing or non-finite sizes.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartSize,
    ::testing::Values(SizeCase{QSizeF(1920, 1080), QSize(1200, 800)}, SizeCase{QSizeF(1280, 800), QSize(1088, 680)},
                      SizeCase{QSizeF(700, 1000), QSize(1200, 800)}, SizeCase{std::nullopt, QSize(1200, 800)},
                      SizeCase{QSizeF(800, 565), QSize(680, 480)}, SizeCase{QSizeF(799, 600), QSize(1200, 800)},
                      SizeCase{QSizeF(1000, 564), QSize(1200, 800)}, SizeCase{QSizeF(640, 480), QSize(1200, 800)},
                      SizeCase{QSizeF(std::numeric_limits<double>::quiet_NaN(), 900), QSize(1200, 800)},
                      SizeCase{QSizeF(1400, std::numeric_limits<double>::infinity()), QSize(1200, 800)}));

TEST(MainWindowSetup, ConfiguresWithoutShowing) {
    QMainWindow window;
    window.resize(1280, 800);
    window.setWindowState(Qt::WindowMaximized);
    configureMainWindow(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zodozad Erire"));
    EXPECT_EQ(window.minimumSize(), QSize(680, 480));
    EXPECT_EQ(window.size(), QSize(1088, 680));
    EXPECT_EQ(window.windowState(), Qt::WindowNoState);
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::Tool));
}
