/*
 * Drives calls both ways between App's HostChannels and the host's ChannelHub, and checks the
 * replies and what happens when the two are parted. App's calls go through invoke into a handler
 * registered on the hub; the host's calls come back through handlers set on HostChannels.
 * HostChannels is one instance shared by all the tests here, while each test has a hub of its own.
 * A test therefore has to detach and remove its handlers before its hub and locals are gone.
 */
#include "core/platform/host_channels.h"
#include "host/caps_lock_state_plugin.h"
#include "host/channel_hub.h"
#include "host/main_host_window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <thread>

using namespace zd;
using zd::channel::Reply;

namespace {

struct HostAndApp : ::testing::Test {
    host::ChannelHub hub;
    // The plugin's callback reads this through the fixture at call time, so a test changes the
    // state by assigning it.
    bool capsOn = false;

    void SetUp() override {
        host::CapsLockStatePlugin::registerPlugin(hub, [this] { return capsOn; });
        HostChannels::instance().attach(hub.api(nullptr));
    }
    void TearDown() override {
        // The quit test's handler refers to a local counter that is gone by now; left in the
        // shared instance, it could be called by a later test. It would also answer for the test
        // that needs no App decision.
        HostChannels::instance().setHandler(host::MainHostWindow::kLifecycleChannel, {});
        HostChannels::instance().attach(nullptr);
    }
};

} // namespace

TEST_F(HostAndApp, CapsLockIsReadAtEachCall) {
    auto &channels = HostChannels::instance();
    const QString caps = QStringLiteral("daveruz/caps_lock");
    EXPECT_EQ(channels.invoke(caps, QStringLiteral("isOn")), Reply::success(false));
    capsOn = true;
    EXPECT_EQ(channels.invoke(caps, QStringLiteral("isOn")), Reply::success(true));
    // Arguments are ignored.
    EXPECT_EQ(channels.invoke(caps, QStringLiteral("isOn"), {{QStringLiteral("x"), 1}}), Reply::success(true));
}

TEST_F(HostAndApp, UnknownMethodsAndChannelsAreNotImplemented) {
    auto &channels = HostChannels::instance();
    EXPECT_EQ(channels.invoke(QStringLiteral("daveruz/caps_lock"), QStringLiteral("toggle")).kind,
              Reply::Kind::NotImplemented);
    // The fixture registers only the caps lock plugin, so this channel has no handler at all; the
    // reply is of the same kind as for an unknown method.
    EXPECT_EQ(channels.invoke(QStringLiteral("daveruz/window_native"), QStringLiteral("setTheme")).kind,
              Reply::Kind::NotImplemented);
}

TEST_F(HostAndApp, UndecodableCallsGetAnError) {
    // Goes to the hub directly, because invoke would encode a proper call. The reply to junk must
    // itself be decodable, and its kind sets it apart from a method that is not implemented.
    const auto reply = channel::decodeReply(hub.handleFromApp(QStringLiteral("daveruz/caps_lock"), "junk"));
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->kind, Reply::Kind::Error);
}

TEST_F(HostAndApp, UnattachedAppAnswersNotImplemented) {
    HostChannels::instance().attach(nullptr);
    EXPECT_EQ(HostChannels::instance().invoke(QStringLiteral("daveruz/caps_lock"), QStringLiteral("isOn")).kind,
              Reply::Kind::NotImplemented);
}

TEST_F(HostAndApp, QuitIsDecidedByAppAndMayBeRefusedThenGranted) {
    host::MainHostWindow window(hub);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    int asked = 0;
    HostChannels::instance().setHandler(host::MainHostWindow::kLifecycleChannel,
                                        [&](const channel::MethodCall &call) {
                                            if (call.method == QLatin1String("shouldTerminate"))
                                                ++asked;
                                            return Reply::success(false);
                                        });
    // The window asks App shouldTerminate while closing; the answer false makes close() fail and
    // leaves the window open.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);

    // App finished its flush and ends the application itself.
    EXPECT_EQ(HostChannels::instance().invoke(host::MainHostWindow::kLifecycleChannel, QStringLiteral("terminate")).kind,
              Reply::Kind::Success);
    EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); })) << "terminate left the window open";
    // Still one: terminate closes the window without asking App a second time, which this handler
    // would have refused again.
    EXPECT_EQ(asked, 1);
}

// The host program's channels end with it: App's worker threads may be inside one then (a
// handwriting recognition running at quit). Letting go of the host waits for such a call, and
// the host goes only after that; a later call does not reach it.
TEST(HostChannelsTeardown, LettingGoOfTheHostWaitsForACallAnotherThreadHasInsideIt) {
    // Held by pointer so that the host can be destroyed in mid-test, before the worker is joined.
    auto hub = std::make_unique<host::ChannelHub>();
    const QString slow = QStringLiteral("test/slow");
    std::atomic<bool> entered = false;
    std::atomic<bool> answered = false;
    QSemaphore neverReleased;
    hub->setHostHandler(slow, [&](const channel::MethodCall &) {
        entered = true;
        // Long enough that a host let go of at once would still have the call inside it.
        (void)neverReleased.tryAcquire(1, 400);
        answered = true;
        return Reply::success(true);
    });
    auto &channels = HostChannels::instance();
    channels.attach(hub->api(nullptr));
    channels.setHandler(QStringLiteral("test/app"), [](const channel::MethodCall &) { return Reply::success(true); });
    ASSERT_TRUE(hub->hasAppHandler(QStringLiteral("test/app")));
    Reply inThread = Reply::notImplemented();
    std::thread worker([&] { inThread = channels.invoke(slow, QStringLiteral("read")); });
    // Without this wait the detaching could come first, and the worker's call would never get
    // inside the host.
    ASSERT_TRUE(test::waitUntil([&] { return entered.load(); }));

    // Blocks until the slow handler is done, up to about 400 ms, so answered is already true on
    // return.
    channels.attach(nullptr);
    EXPECT_TRUE(answered) << "the host was let go of with a call of another thread inside it";
    EXPECT_FALSE(hub->hasAppHandler(QStringLiteral("test/app"))) << "the host kept a way into App";
    hub.reset();
    // The join comes before inThread is read, since the worker writes it without a lock.
    worker.join();
    EXPECT_EQ(inThread, Reply::success(true));
    Reply later = Reply::success(false);
    std::thread([&] { later = channels.invoke(slow, QStringLiteral("read")); }).join();
    EXPECT_EQ(later.kind, Reply::Kind::NotImplemented);
    channels.setHandler(QStringLiteral("test/app"), {});
}

// A call the host makes back into App on the thread that lets go of it is not waited for.
TEST(HostChannelsTeardown, TheHostCallingBackIntoAppMayBeLetGoOfFromThere) {
    host::ChannelHub hub;
    auto &channels = HostChannels::instance();
    // One thread runs the whole chain: invoke enters this handler, callApp enters App's handler,
    // and that one detaches. Waiting there for the outer call would be a deadlock, as it can't end
    // before the detaching returns. The reply must still travel back out through both handlers.
    hub.setHostHandler(QStringLiteral("test/back"), [&](const channel::MethodCall &) {
        return *hub.callApp(QStringLiteral("test/app"), {QStringLiteral("leave"), {}});
    });
    channels.setHandler(QStringLiteral("test/app"), [&](const channel::MethodCall &) {
        channels.attach(nullptr);
        return Reply::success(true);
    });
    // Here the handler was set before attaching, in the test above after it; the hub reaches App's
    // handler either way.
    channels.attach(hub.api(nullptr));
    EXPECT_EQ(channels.invoke(QStringLiteral("test/back"), QStringLiteral("go")), Reply::success(true));
    EXPECT_FALSE(channels.attached());
    channels.setHandler(QStringLiteral("test/app"), {});
}

// The hub is attached but no lifecycle handler is set, so nothing refuses and close() succeeds at
// once.
TEST_F(HostAndApp, WithoutAnAppDecisionTheWindowCloses) {
    host::MainHostWindow window(hub);
    window.show();
    EXPECT_TRUE(window.close());
}
