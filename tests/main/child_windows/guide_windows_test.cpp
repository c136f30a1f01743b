// Opening the user guide beside the main window: its launch arguments, frame and title.
#include "main/child_windows/guide_windows.h"

#include "core/diagnostics/diagnostic_log.h"
#include "support/child_window_fakes.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Unlike notes, guides are not looked up in a registry before opening, so two calls must give two
// windows. The language code is passed on as given, "system" included.
TEST(GuideWindows, EachCallOpensOneMoreGuideBesideTheMainWindow) {
    test::FakePlatform platform;
    platform.mainPos = QPoint(200, 100);
    test::wait(popoutGuideWindow(platform, QStringLiteral("zh_CN"), QStringLiteral("使用指南"), QSize(1400, 900)));
    test::wait(popoutGuideWindow(platform, QStringLiteral("system"), QStringLiteral("User Guide"), QSize(1400, 900)));
    ASSERT_EQ(platform.created.size(), 2);
    EXPECT_EQ(platform.created[0].args, QStringLiteral(R"({"type":"user_guide","locale":"zh_CN"})"));
    // The corner is the main window's (200, 100) moved by (60, 40).
    EXPECT_EQ(platform.created[0].frame, QRect(260, 140, 1100, 720));
    EXPECT_EQ(platform.created[0].title, QStringLiteral("使用指南"));
    EXPECT_TRUE(platform.created[0].shown && platform.created[1].shown);
    EXPECT_EQ(platform.created[1].args, QStringLiteral(R"({"type":"user_guide","locale":"system"})"));
}

TEST(GuideWindows, TheFrameFollowsTheMainWindowWithinItsBounds) {
    // The expected width is three quarters of the main window's, kept within 1100 to 1600, and the
    // height four fifths, kept within 700 to 1000. For 2000 by 1100 that gives 1500 by 880; for
    // 1000 by 600 both values rise to the lower bounds. Without a known position the corner is
    // (150, 100).
    const struct {
        std::optional<QPoint> pos;
        QSize main;
        QRect frame;
    } cases[] = {
        {QPoint(0, 0), QSize(1000, 600), QRect(60, 40, 1100, 700)},
        {QPoint(10, 20), QSize(2000, 1100), QRect(70, 60, 1500, 880)},
        {QPoint(0, 0), QSize(4000, 3000), QRect(60, 40, 1600, 1000)},
        {std::nullopt, QSize(1400, 900), QRect(150, 100, 1100, 720)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(guideWindowFrame(c.pos, c.main), c.frame) << c.main.width();
}

TEST(GuideWindows, AFailureIsLoggedAndShowsNothing) {
    test::FakePlatform platform;
    platform.createFails = true;
    test::wait(popoutGuideWindow(platform, QStringLiteral("en"), QStringLiteral("User Guide"), QSize(1400, 900)));
    EXPECT_TRUE(platform.created.isEmpty());
    bool logged = false;
    // The log is one shared instance that may also hold lines from elsewhere, so all entries are
    // searched for the text.
    for (const QString &line : DiagnosticLog::instance().entries())
        logged = logged || line.contains(QStringLiteral("[Main] Failed to popout guide window: no windows today"));
    EXPECT_TRUE(logged);
}

} // namespace
} // namespace zd
