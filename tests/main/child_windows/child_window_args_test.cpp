// The launch argument of each kind of child window, where each window goes, and the
// frame and title a child reads from its environment.
#include "main/child_windows/child_window_args.h"
#include "main/child_windows/child_window_launch.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

// Fixed inputs are checked against exact strings and rectangles, so a change in key order,
// placement or frame format shows at once. The launch JSON goes out as a process argument and is
// parsed back, while the frame and title go through environment variables. Window positions are
// worked out against a 1366 by 768 reference, not the real screen, so the results are the same on
// every machine.
TEST(ChildWindowArgs, TheJsonNamesTheKindAndNoteWithItsKeysInOrderAndReadsBack) {
    EXPECT_EQ(editorWindowArgs(QStringLiteral("n1"), QStringLiteral("/v/n1.md.enc")),
              QStringLiteral(R"({"type":"editor","note_id":"n1","note_path":"/v/n1.md.enc"})"));
    // The quote inside the id must be escaped in the JSON; the parse below gets the plain id back.
    EXPECT_EQ(slidesWindowArgs(QStringLiteral("d\"1"), QStringLiteral("/v/d.md.enc"), true),
              QStringLiteral(R"({"type":"slides","note_id":"d\"1","note_path":"/v/d.md.enc","borderless":true})"));
    EXPECT_EQ(userGuideWindowArgs(QStringLiteral("de")), QStringLiteral(R"({"type":"user_guide","locale":"de"})"));
    // A child's arguments are the marker word, the window id as text and then the JSON.
    const auto launch = parseChildWindowLaunch(
        {QStringLiteral("multi_window"), QStringLiteral("5"), slidesWindowArgs(QStringLiteral("d\"1"), QStringLiteral("/v/d"), true)});
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->kind, ChildWindowLaunch::Kind::Slides);
    EXPECT_EQ(launch->windowId, 5);
    EXPECT_EQ(launch->noteId, QStringLiteral("d\"1"));
    EXPECT_TRUE(launch->borderless);
}

// The corner is the main window's plus 60 each way. An axis that would pass the reference edge
// falls back to 100 across or 60 down: 106 + 60 + 1200 is exactly 1366 and stays, 107 does not.
TEST(ChildWindowArgs, EditorWindowsSitBesideTheMainWindowWithinTheReferenceScreen) {
    const struct {
        std::optional<QPoint> main;
        QPoint expected;
    } cases[] = {
        {QPoint(0, 0), QPoint(60, 60)},
        {QPoint(200, 100), QPoint(100, 60)}, // 260 + 1200 > 1366, 160 + 800 > 768
        {QPoint(106, -92), QPoint(166, -32)},    // exactly at both edges: kept
        {QPoint(107, -91), QPoint(100, 60)},    // one past each edge
        {std::nullopt, QPoint(100, 100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.main ? c.main->x() : -1);
        const QRect frame = editorWindowFrame(c.main);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), QSize(1200, 800));
    }
}

// The stagger s fits 32 times the id modulo 6, so ids 6 and 12 both give 0. Without a main window
// the corner is 80 + s, so id 2 gives 144. With one it is the main corner plus 40 + s, falling
// back to 80 + s across and 40 + s down.
TEST(ChildWindowArgs, SlidesWindowsAreStaggeredByTheirIdOrGoInsideTheExternalDisplay) {
    const struct {
        qint64 id;
        std::optional<QPoint> main;
        QPoint expected;
    } cases[] = {
        {7, QPoint(100, 0), QPoint(112, 72)}, // s = 32; 172 + 1280 > 1366, 72 + 800 > 768
        {6, QPoint(0, -100), QPoint(40, -60)}, // s = 0, fits
        {2, std::nullopt, QPoint(144, 144)},
        {12, std::nullopt, QPoint(80, 80)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        const QRect frame = slidesWindowFrame(c.id, c.main);
        EXPECT_EQ(frame.topLeft(), c.expected);
        EXPECT_EQ(frame.size(), QSize(1280, 800));
    }
    EXPECT_EQ(externalSlidesWindowFrame(QPoint(1920, 0)), QRect(1968, 48, 1280, 800));
    EXPECT_EQ(externalSlidesWindowFrame(std::nullopt), QRect(48, 48, 1280, 800));
}

TEST(ChildWindowArgs, FrameAndTitleTravelByEnvironmentAndABadFrameReadsAsNone) {
    QProcessEnvironment env;
    // A negative x must survive, as must the comma and quotes in the title.
    putPlacement(env, ChildWindowPlacement{QRect(-20, 30, 1200, 800), QStringLiteral("Plans, \"2024\"")});
    const ChildWindowPlacement back = placementFromEnvironment(env);
    EXPECT_EQ(back.frame, QRect(-20, 30, 1200, 800));
    EXPECT_EQ(back.title, QStringLiteral("Plans, \"2024\""));
    // Nothing, too few numbers, a letter, a zero width and too many numbers: each must give no
    // frame at all.
    for (const char *bad : {"", "1,2,3", "1,2,3,x", "1,2,0,5", "1,2,3,4,5"}) {
        env.insert(QString::fromLatin1(kChildFrameVariable), QString::fromLatin1(bad));
        EXPECT_FALSE(placementFromEnvironment(env).frame) << bad;
    }
}

} // namespace
} // namespace zd
