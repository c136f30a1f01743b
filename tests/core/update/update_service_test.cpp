// The update check against a feed served on loopback by the test: build numbers decide,
// failures end in the right state with one log line, hostile feeds are refused, the time of
// the last good read is stored only after one, and a feed that never answers ends in time
// while the event loop keeps running.
#include "core/update/update_service.h"

#include "core/channel/distribution_channel.h"
#include "core/diagnostics/diagnostic_log.h"
#include "core/settings/settings_service.h"
#include "support/free_port.h"
#include "support/qcoro_wait.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <chrono>
#include <map>

using namespace zd;
using namespace std::chrono_literals;

namespace {

// Serves "/feed" with the status and body set by the test; "/silent" takes the request and
// never answers. Counts the requests it read.
class FeedServer {
public:
    // Port 0 lets the system pick a free port, which url() then reads back, so parallel runs do
    // not collide.
    FeedServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(*socket); });
        });
    }
    QUrl url(const QString &path = QStringLiteral("/feed")) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    // Status and body are read when a request is answered, so a test can change them between two
    // checks on the same service.
    int status = 200;
    QByteArray body;
    int requests = 0;

private:
    void serve(QTcpSocket &socket) {
        // A request may arrive in several reads, so the bytes are gathered per socket until the
        // blank line that ends the headers.
        QByteArray &buffer = m_buffers[&socket];
        buffer += socket.readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        ++requests;
        // The request is counted but the socket stays open without a reply, so the client can end
        // only by its own time limit.
        if (buffer.startsWith("GET /silent "))
            return;
        socket.write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n");
        socket.write(body);
        // Closing this way still sends what was written before, so even a large body is not cut
        // off by the server.
        socket.disconnectFromHost();
    }
    QTcpServer m_server;
    std::map<QTcpSocket *, QByteArray> m_buffers;
};

// Gives each test its own settings file and its own feed server. Both belong to the fixture and so
// outlive the services a test body creates, which hold a plain pointer to the settings.
class UpdateCheck : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        m_settings = std::make_unique<SettingsService>(m_dir.filePath(QStringLiteral("app_settings.json")));
    }

    // Builds a service on the fixture's settings. The installed build defaults to 7, so a feed
    // with build 8 is newer and one with build 7 is not.
    std::unique_ptr<UpdateService> service(const QUrl &feed, QString installed = QStringLiteral("7"),
                                           int timeoutMs = UpdateService::kFeedTimeoutMs) {
        UpdateService::Inputs in;
        in.feedUrl = feed;
        in.settings = m_settings.get();
        in.installedBuild = [installed] { return installed; };
        // Captures the fixture, not the value, so the answer is whatever m_sandboxed holds at the
        // time of the call.
        in.sandboxed = [this] { return std::optional<bool>(m_sandboxed); };
        in.timeoutMs = timeoutMs;
        return std::make_unique<UpdateService>(std::move(in));
    }

    // The feed server lives in this same thread, so the wait has to run the event loop for a reply
    // to come. Its 20 s bound must stay above the feed time limit.
    void check(UpdateService &s, bool force) { test::wait(s.checkForUpdate(force), 20s); }

    // "lastCheckMs" as the settings file holds it; none when the file has no such key.
    std::optional<qint64> storedLastCheck() {
        // The file is read directly below, so pending writes have to reach it first.
        test::wait(m_settings->flush());
        QFile f(m_settings->filePath());
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        const Json root = Json::parse(f.readAll().toStdString());
        const Json *app = root.contains("app") ? &root["app"] : nullptr;
        if (!app || !app->contains("updateCheck") || !(*app)["updateCheck"].contains("lastCheckMs"))
            return std::nullopt;
        return (*app)["updateCheck"]["lastCheckMs"].get<qint64>();
    }

    void storeSettings(bool autoCheck, qint64 lastCheckMs) {
        test::wait(m_settings->updateApp([autoCheck, lastCheckMs](AppSettings &s) {
            s.autoCheckUpdates = autoCheck;
            s.lastUpdateCheckMs = lastCheckMs;
            return true;
        }));
    }

    // Counts the service's lines from index "from" on. The log is shared by the whole process, so
    // a test takes logSize() just before a check and passes it here to leave out earlier lines.
    int updateLogLines(int from) const {
        const QStringList entries = DiagnosticLog::instance().entries();
        int n = 0;
        for (int i = from; i < entries.size(); ++i)
            n += entries[i].contains(QLatin1String("[UpdateService]")) ? 1 : 0;
        return n;
    }
    static int logSize() { return DiagnosticLog::instance().entries().size(); }

    QTemporaryDir m_dir;
    std::unique_ptr<SettingsService> m_settings;
    bool m_sandboxed = false;
    FeedServer m_feed;
};

TEST_F(UpdateCheck, BuildNumbersDecideAndTheLinkFollowsTheFeed) {
    const QString site = kWebsiteUrl();
    // The rows pin the edge cases: build 12.9 against installed 12 is not newer, an installed
    // build that is no number loses even to build 1, and a feed with just a macOS link still
    // offers that one. The second row expects the Linux link, so it fits a run on Linux.
    const struct {
        const char *body;
        const char *installed;
        UpdateState state;
        const char *link; // of the newer build; empty for none
    } cases[] = {
        {R"({"version":"1.2","build":7})", "7", UpdateState::upToDate, ""},
        {R"({"version":"1.3","build":8,"downloads":{"macos":"https://e.example/m","linux":"https://e.example/l"}})", "7",
         UpdateState::available, "https://e.example/l"},
        {R"({"version":"1.3","build":12.9})", "12", UpdateState::upToDate, ""},
        {R"({"version":"1.3","build":1,"downloads":{"macos":"https://e.example/m"}})", "not a number",
         UpdateState::available, "https://e.example/m"},
        {R"({"version":"1.3","build":9,"release_notes":{"en":"x"},"release_date":"2027-01-01","downloads":null})", "7",
         UpdateState::available, "/download"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.body);
        m_feed.body = c.body;
        auto s = service(m_feed.url(), QString::fromLatin1(c.installed));
        check(*s, true);
        EXPECT_EQ(updateStateName(s->state()).toStdString(), updateStateName(c.state).toStdString());
        EXPECT_FALSE(s->checking());
        // A non-empty link in the row doubles as the sign that a newer build is expected.
        ASSERT_EQ(s->latest().has_value(), QByteArray(c.link).size() > 0);
        if (s->latest()) {
            const QString link = QString::fromLatin1(c.link);
            // A link starting with a slash is a path on the website: "/download" is expected as
            // the site address followed by "/download".
            EXPECT_EQ(s->latest()->downloadUrl(), link.startsWith(QLatin1Char('/')) ? site + link : link);
            EXPECT_EQ(s->latest()->version, QStringLiteral("1.3"));
        }
    }
}

TEST_F(UpdateCheck, OnlyAGoodReadStoresTheTimeOfTheCheck) {
    // 1234 ms after the epoch is decades ago, so the daily limit cannot hold back the automatic
    // check, and the value is easy to recognise if it stays untouched.
    storeSettings(true, 1234);
    m_feed.status = 404;
    auto s = service(m_feed.url());
    QList<qint64> announced;
    QObject::connect(s.get(), &UpdateService::lastCheckStored, [&](qint64 ms) { announced << ms; });
    for (bool force : {false, true}) {
        check(*s, force);
        EXPECT_EQ(s->state(), UpdateState::error) << "404, forced: " << force;
        EXPECT_EQ(storedLastCheck(), 1234);
    }
    m_feed.status = 200;
    m_feed.body = R"({"build":7})";
    // Taken before the check, so a stored time at or above it must come from this read and not
    // from the 1234 set earlier.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    check(*s, true);
    EXPECT_EQ(s->state(), UpdateState::upToDate);
    const std::optional<qint64> stored = storedLastCheck();
    ASSERT_TRUE(stored);
    EXPECT_GE(*stored, before);
    EXPECT_EQ(announced, QList<qint64>{*stored}) << "only the good read is announced";
}

TEST_F(UpdateCheck, NoServerListeningEndsIdleWithOneLogLine) {
    const quint16 port = test::freeLoopbackPort();
    storeSettings(true, 99);
    auto s = service(QUrl(QStringLiteral("http://127.0.0.1:%1/feed").arg(port)));
    // Unlike a 404, which ends in the error state, a refused connection is expected to end idle
    // even when the check was forced.
    for (bool force : {false, true}) {
        const int from = logSize();
        check(*s, force);
        EXPECT_EQ(s->state(), UpdateState::idle) << "forced: " << force;
        EXPECT_EQ(updateLogLines(from), 1);
        EXPECT_FALSE(s->checking());
    }
    EXPECT_EQ(storedLastCheck(), 99);
}

TEST_F(UpdateCheck, HostileFeedsAreRefusedAndNothingIsOffered) {
    storeSettings(true, 5);
    const QByteArray huge = "{\"build\":99,\"pad\":\"" + QByteArray(50 * 1024 * 1024, 'a') + "\"}";
    // Where a row carries a build it is 99, far above the installed 7, so ignoring the bad part
    // instead of refusing the feed would show up as an offered update. The script row needs the x
    // delimiter because its text contains a bracket followed by a quote, which would end a plain
    // raw string.
    const QByteArray cases[] = {
        R"([1,2,3])",
        R"("just text")",
        R"({"build":"99"})",
        R"({"build":99,"downloads":{"linux":"file:///etc/passwd"}})",
        R"x({"build":99,"downloads":{"linux":"javascript:alert(1)"}})x",
        R"({"build":99,"downloads":{"linux":"http://plain.example/x"}})",
        R"({"build":99,"release_notes":{"en":3}})",
        huge,
    };
    for (const QByteArray &body : cases) {
        SCOPED_TRACE(body.left(60).toStdString());
        m_feed.body = body;
        for (bool force : {false, true}) {
            // A new service for each pass makes its check the first of a run and leaves no state
            // from the pass before.
            auto s = service(m_feed.url());
            const int from = logSize();
            check(*s, force);
            // The same refusal shows as an error only when the check was forced; an automatic one
            // ends idle, and both write one log line.
            EXPECT_EQ(updateStateName(s->state()).toStdString(), force ? "error" : "idle");
            EXPECT_FALSE(s->latest().has_value());
            EXPECT_FALSE(s->checking());
            EXPECT_EQ(updateLogLines(from), 1);
        }
    }
    EXPECT_EQ(storedLastCheck(), 5);
}

TEST_F(UpdateCheck, ABodyAboveTheCapIsNotRead) {
    // The JSON around the padding takes 21 bytes, so this body is 21 bytes above the cap. The
    // second one is 79 below it, which shows that size alone decided the refusal.
    m_feed.body = "{\"build\":99,\"pad\":\"" + QByteArray(kUpdateFeedMaxBytes, 'a') + "\"}";
    auto s = service(m_feed.url());
    check(*s, true);
    EXPECT_EQ(s->state(), UpdateState::error);
    m_feed.body = "{\"build\":99,\"pad\":\"" + QByteArray(kUpdateFeedMaxBytes - 100, 'a') + "\"}";
    check(*s, true);
    EXPECT_EQ(s->state(), UpdateState::available);
}

TEST_F(UpdateCheck, AFeedThatNeverAnswersEndsAfterItsTimeLimitWhileTheLoopRuns) {
    auto s = service(m_feed.url(QStringLiteral("/silent")));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    // The ticker shares the thread with the check, so it advances only while the event loop runs.
    // The 30 ticks asked for below stand for about 3 s of running loop.
    ticker.start(100);
    QElapsedTimer clock;
    clock.start();
    check(*s, true);
    const qint64 took = clock.elapsed();
    // The lower bound leaves 100 ms for a timer that fires early, the upper one 3 s for a slow
    // machine.
    EXPECT_GE(took, UpdateService::kFeedTimeoutMs - 100);
    EXPECT_LT(took, UpdateService::kFeedTimeoutMs + 3000);
    EXPECT_GE(ticks, 30) << "the event loop stalled while the check waited";
    EXPECT_EQ(s->state(), UpdateState::error);
    // One request means the timeout did not lead to a second try.
    EXPECT_EQ(m_feed.requests, 1);
}

TEST_F(UpdateCheck, TheSettingAndTheDailyLimitHoldBackOnlyAutomaticChecks) {
    m_feed.body = R"({"build":8})";
    storeSettings(false, 0);
    auto s = service(m_feed.url());
    check(*s, false);
    EXPECT_EQ(m_feed.requests, 0);
    EXPECT_EQ(s->state(), UpdateState::idle);
    check(*s, true);
    EXPECT_EQ(m_feed.requests, 1);
    EXPECT_EQ(s->state(), UpdateState::available);

    // Automatic checks on, a good read a minute ago: the first check of the run still reads,
    // later automatic ones wait a day, forced ones never do.
    storeSettings(true, QDateTime::currentMSecsSinceEpoch() - 60'000);
    // The first check of a run is counted per service, so a new one is needed; the settings with
    // the minute-old time are shared. The request count then goes 1 to 2 for the first automatic
    // check, stays 2 for the next, and reaches 3 when forced.
    auto fresh = service(m_feed.url());
    check(*fresh, false);
    EXPECT_EQ(m_feed.requests, 2);
    check(*fresh, false);
    EXPECT_EQ(m_feed.requests, 2);
    check(*fresh, true);
    EXPECT_EQ(m_feed.requests, 3);
}

TEST_F(UpdateCheck, InTheSandboxNothingIsSent) {
    m_sandboxed = true;
    m_feed.body = R"({"build":8})";
    auto s = service(m_feed.url());
    // Forced, and with a newer build on offer, so only the sandbox answer can explain that no
    // request arrives.
    check(*s, true);
    EXPECT_EQ(m_feed.requests, 0);
    EXPECT_EQ(s->state(), UpdateState::idle);
}

// The feed address of the application's service: the channel's, and in builds for the
// test run the one the environment names.
TEST(UpdateFeedAddress, OnlyTestBuildsTakeTheEnvironmentsAddress) {
    const QByteArray harness = qgetenv("ZD_UPDATE_FEED_URL");
    // The run itself may have set the variable, and a build that reads it would then fail the
    // check of the default address.
    qunsetenv("ZD_UPDATE_FEED_URL");
    EXPECT_EQ(UpdateService::latestJsonUrl(), QUrl(kUpdateFeedUrl()));
    EXPECT_TRUE(UpdateService::latestJsonUrl().toString().startsWith(QLatin1String("https://")));
    qputenv("ZD_UPDATE_FEED_URL", "http://127.0.0.1:9/latest.json");
    // Read before the variable is put back, so the expectations below compare a saved value and a
    // failure cannot leave the test address behind.
    const QUrl overridden = UpdateService::latestJsonUrl();
    qputenv("ZD_UPDATE_FEED_URL", harness);
#ifdef ZD_TEST_BUILD_READS_FEED_OVERRIDE
    EXPECT_EQ(overridden, QUrl(QStringLiteral("http://127.0.0.1:9/latest.json")));
#else
    EXPECT_EQ(overridden, QUrl(kUpdateFeedUrl()));
#endif
}

} // namespace
