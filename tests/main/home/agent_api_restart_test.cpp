// The agent API server's restart from the settings: it takes the token and port in force,
// so after a new token a client with the old one is refused and one with the new is let in.
#include "core/keychain/keychain.h"
#include "main/wiring/agent_api_wiring.h"
#include "main/home/home_page.h"
#include "main/home/home_page_state.h"
#include "services/agent_api/agent_api_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>

using namespace zd;
using namespace std::chrono_literals;

namespace {

int freePort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    return probe.serverPort();
}

// The HTTP status of an authenticated request with `token`.
int statusWith(int port, const QString &token) {
    QNetworkAccessManager net;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/api/v1/notes").arg(port)));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    std::unique_ptr<QNetworkReply> reply(net.get(request));
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }, 10s));
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

TEST(AgentApiRestart, TheRestartedServerTakesTheTokenInForce) {
    auto keychain = std::make_shared<MemoryKeychainBackend>();
    setKeychainBackendForTesting(keychain);
    const QString oldToken(64, u'1');
    const QString newToken(64, u'2');
    keychain->items["agent-api-token"] = oldToken;
    AppSettings s;
    s.aiEnabled = true;
    s.aiAgentApiEnabled = true;
    s.aiAgentApiConsentGiven = true;
    s.aiAgentApiPort = freePort();
    HomePage page(s, std::make_unique<PageHomePageHost>());

    test::wait(restartAgentApiServer(page), 10s);
    ASSERT_TRUE(AgentApiServer::instance().isRunning());
    EXPECT_NE(statusWith(s.aiAgentApiPort, oldToken), 401);

    // A regenerated token is in the keychain before the restart.
    keychain->items["agent-api-token"] = newToken;
    test::wait(restartAgentApiServer(page), 10s);
    EXPECT_EQ(statusWith(s.aiAgentApiPort, oldToken), 401);
    EXPECT_NE(statusWith(s.aiAgentApiPort, newToken), 401);

    // A new port is taken too; with the agent API off nothing runs afterwards.
    AppSettings moved = s;
    moved.aiAgentApiPort = freePort();
    page.state().setSettings(moved);
    test::wait(restartAgentApiServer(page), 10s);
    EXPECT_NE(statusWith(moved.aiAgentApiPort, newToken), 401);
    AppSettings off = moved;
    off.aiAgentApiEnabled = false;
    page.state().setSettings(off);
    test::wait(restartAgentApiServer(page), 10s);
    EXPECT_FALSE(AgentApiServer::instance().isRunning());
    setKeychainBackendForTesting(nullptr);
}

TEST(AgentApiRestart, ABusyPortFailsTheRestart) {
    auto keychain = std::make_shared<MemoryKeychainBackend>();
    setKeychainBackendForTesting(keychain);
    keychain->items["agent-api-token"] = QString(64, u'3');
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 0));
    AppSettings s;
    s.aiEnabled = true;
    s.aiAgentApiEnabled = true;
    s.aiAgentApiPort = squatter.serverPort();
    HomePage page(s, std::make_unique<PageHomePageHost>());
    bool failed = false;
    auto run = [&]() -> QCoro::Task<void> {
        try {
            QCoro::Task<void> restart = restartAgentApiServer(page);
            co_await std::move(restart);
        } catch (const std::exception &) {
            failed = true;
        }
    };
    test::wait(run(), 10s);
    EXPECT_TRUE(failed);
    EXPECT_FALSE(AgentApiServer::instance().isRunning());
    setKeychainBackendForTesting(nullptr);
}

} // namespace
