/*
 * Checks that requests fail with a readable reason when the network library cannot be loaded. The
 * second test starts this same program again as a child, with the library's path pointing into an
 * empty temporary directory, and the child runs the first test, which tries a plain fetch and a
 * stream.
 */
#include "core/ai/ai_http_client.h"

#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zd;

// Run as a child with $ZD_NET_LIBRARY naming a missing file.
TEST(AiHttpWithoutNetwork, DISABLED_ChildRequestsFailWithTheReason) {
    AiHttpClient client;
    AiHttpRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1:9/v1/messages"));
    const AiHttpResponse response = test::wait(client.fetch(request));
    EXPECT_TRUE(response.networkError.startsWith("Network access is unavailable: cannot load libzodozad_net.so"))
        << response.networkError.toStdString();
    // No HTTP answer arrived, so the status stays 0 and the reason is found in networkError alone.
    EXPECT_EQ(response.status, 0);

    std::optional<AiHttpStreamEnd> end;
    bool headOrData = false;
    AiHttpStreamHandlers handlers;
    handlers.onHead = [&](int, const QByteArray &) { headOrData = true; };
    handlers.onData = [&](const QByteArray &) { headOrData = true; };
    handlers.onEnd = [&](const AiHttpStreamEnd &e) { end = e; };
    auto handle = client.openStream(request, std::move(handlers));
    EXPECT_FALSE(end.has_value()); // answered later, as a real request would be
    ASSERT_TRUE(test::waitUntil([&] { return end.has_value(); }));
    EXPECT_FALSE(end->timedOut);
    EXPECT_TRUE(end->error.startsWith("Network access is unavailable")) << end->error.toStdString();
    EXPECT_FALSE(headOrData);
}

TEST(AiHttpWithoutNetwork, RequestsFailWithoutTheNetworkLibrary) {
    QTemporaryDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child only; this process and its other tests keep their own environment.
    env.insert(QStringLiteral("ZD_NET_LIBRARY"), dir.filePath(QStringLiteral("libzodozad_net.so")));
    child.setProcessEnvironment(env);
    // The filter picks the one disabled test, which also keeps the child from running this test
    // and starting children of its own. The first flag is needed because disabled tests are
    // otherwise skipped.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=AiHttpWithoutNetwork.DISABLED_ChildRequestsFailWithTheReason")});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 can also mean that the filter matched nothing, so the count proves that
    // the test ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}
