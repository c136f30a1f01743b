#include "core/platform/host_channels.h"
#include "host/caps_lock_state_plugin.h"
#include "host/channel_hub.h"
#include "host/main_host_window.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

using namespace zd;
using zd::channel::Reply;

namespace {

struct HostAndApp : ::testing::Test {
    host::ChannelHub hub;
    bool capsOn = false;

    void SetUp() override {
        host::CapsLockStatePlugin::registerPlugin(hub, [this] { return capsOn; });
        HostChannels::instance().attach(hub.api(nullptr));
    }
    void TearDown() override {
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
    EXPECT_EQ(channels.invoke(QStringLiteral("daveruz/window_native"), QStringLiteral("setTheme")).kind,
              Reply::Kind::NotImplemented);
}

TEST_F(HostAndApp, UndecodableCallsGetAnError) {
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
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(asked, 1);

    // App finished its flush and ends the application itself.
    EXPECT_EQ(HostChannels::instance().invoke(host::MainHostWindow::kLifecycleChannel, QStringLiteral("terminate")).kind,
              Reply::Kind::Success);
    EXPECT_TRUE(test::waitUntil([&] { return !window.isVisible(); })) << "terminate left the window open";
    EXPECT_EQ(asked, 1);
}

TEST_F(HostAndApp, WithoutAnAppDecisionTheWindowCloses) {
    host::MainHostWindow window(hub);
    window.show();
    EXPECT_TRUE(window.close());
}
