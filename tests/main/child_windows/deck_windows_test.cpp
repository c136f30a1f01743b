// Presenting a deck in its own window: where the window goes, finding an external display,
// and the console index that follows the window without sending back what it received.
#include "main/child_windows/deck_windows.h"

#include "support/child_window_fakes.h"

#include <gtest/gtest.h>

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

namespace zd {
namespace {

using test::FakePlatform;
using test::makeNote;

class DeckWindowsTest : public ::testing::Test {
protected:
    FakePlatform platform;
    QStringList toasts;
    int redraws = 0;
    DeckWindows decks{platform, DeckWindowsHooks{[] { return true; }, [this](const QString &t) { toasts.append(t); },
                                                 [this] { ++redraws; }, {}}};
    std::shared_ptr<NoteEntry> deck = makeNote(QStringLiteral("d"), QStringLiteral("Talk"));
    int indexesSent(qint64 id) const {
        int n = 0;
        for (const auto &s : platform.sent)
            if (s.windowId == id && s.method == QLatin1String("set_slide_index"))
                ++n;
        return n;
    }
};

TEST_F(DeckWindowsTest, WithoutAnExternalDisplayTheWindowGoesBesideTheMainWindowAndNoConsoleRuns) {
    platform.nextId = 7;
    platform.mainPos = QPoint(100, 0);
    // Two displays that both have the primary's id count as none.
    platform.displayList = {{QStringLiteral("same"), QPoint(0, 0)}, {QStringLiteral("same"), QPoint(1920, 0)}};
    platform.primary = QStringLiteral("same");
    test::wait(decks.openDeckInNewWindow(deck));
    ASSERT_EQ(platform.created.size(), 1);
    EXPECT_EQ(platform.created[0].args,
              QStringLiteral(R"({"type":"slides","note_id":"d","note_path":"/v/d.md.enc","borderless":false})"));
    EXPECT_EQ(platform.created[0].frame, QRect(112, 72, 1280, 800));
    EXPECT_EQ(platform.created[0].title, QStringLiteral("Talk"));
    EXPECT_EQ(decks.deckWindowId(QStringLiteral("d")), 7);
    EXPECT_FALSE(decks.hasConsole(QStringLiteral("d")));
    // A slide change reported by an ordinary window changes nothing.
    decks.applyConsoleIndexFromWindow(QStringLiteral("d"), 4);
    EXPECT_FALSE(decks.hasConsoleIndex(QStringLiteral("d")));

    // A second request focuses the live window instead of opening another.
    test::wait(decks.openDeckInNewWindow(deck));
    EXPECT_EQ(platform.created.size(), 1);
    EXPECT_EQ(platform.methodsTo(7), QStringList{QStringLiteral("focus")});
}

TEST_F(DeckWindowsTest, OnAnExternalDisplayTheConsoleAndTheWindowFollowEachOtherWithoutEcho) {
    platform.displayList = {{QStringLiteral("main"), QPoint(0, 0)}, {QStringLiteral("hdmi"), QPoint(1920, 24)}};
    platform.primary = QStringLiteral("main");
    test::wait(decks.openDeckInNewWindow(deck));
    ASSERT_EQ(platform.created.size(), 1);
    const qint64 id = platform.created[0].id;
    EXPECT_TRUE(platform.created[0].args.endsWith(QStringLiteral(R"("borderless":true})")));
    EXPECT_EQ(platform.created[0].frame, QRect(1968, 72, 1280, 800));
    EXPECT_TRUE(decks.hasConsole(QStringLiteral("d")));
    ASSERT_TRUE(test::waitUntil([&] { return indexesSent(id) == 1; }));
    EXPECT_EQ(platform.sent.last().args["index"], 0);
    EXPECT_GT(redraws, 0);

    // The console moves: the window is told.
    decks.consoleIndexFor(QStringLiteral("d")).setValue(3);
    ASSERT_TRUE(test::waitUntil([&] { return indexesSent(id) == 2; }));
    EXPECT_EQ(platform.sent.last().args["index"], 3);
    // The window moves: the console follows and nothing goes back.
    decks.applyConsoleIndexFromWindow(QStringLiteral("d"), 5);
    EXPECT_EQ(decks.consoleIndexFor(QStringLiteral("d")).value(), 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(indexesSent(id), 2);

    decks.endDeckPresentation(QStringLiteral("d"));
    ASSERT_TRUE(test::waitUntil([&] { return platform.methodsTo(id).contains(QStringLiteral("close")); }));
    EXPECT_FALSE(decks.deckWindowId(QStringLiteral("d")));
    EXPECT_FALSE(decks.hasConsole(QStringLiteral("d")));
    EXPECT_FALSE(decks.hasConsoleIndex(QStringLiteral("d")));
}

TEST_F(DeckWindowsTest, AGoneWindowIsReplacedAndAFailedCreationIsTold) {
    platform.nextId = 3;
    test::wait(decks.openDeckInNewWindow(deck));
    platform.live.clear(); // the window went away unreported
    test::wait(decks.openDeckInNewWindow(deck));
    EXPECT_EQ(platform.created.size(), 2);
    EXPECT_EQ(decks.deckWindowId(QStringLiteral("d")), 4);

    decks.clearDeckConsole(QStringLiteral("d"));
    platform.createFails = true;
    test::wait(decks.openDeckInNewWindow(deck));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Failed to create window: no windows today")});
    EXPECT_FALSE(decks.deckWindowId(QStringLiteral("d")));
}

} // namespace
} // namespace zd
