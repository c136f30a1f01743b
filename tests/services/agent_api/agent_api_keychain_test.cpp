// The agent API token in a real Secret Service: a keyring of the test's own on a private
// session bus. The token is found there (secret-tool) and in no file or log line.
#include "acceptance/private_bus.h"
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_server.h"
#include "support/qcoro_wait.h"
#include "support/regular_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace zd {
namespace {

QStringList g_log;
QMutex g_logMutex;

void capture(QtMsgType, const QMessageLogContext &, const QString &message) {
    QMutexLocker lock(&g_logMutex);
    g_log.append(message);
}

QStringList filesHolding(const QString &root, const QByteArray &needle) {
    QStringList out;
    for (const QString &path : test::regularFilesUnder(root))
        if (const std::optional<QByteArray> bytes = test::readRegularFile(path, (64 << 20) - 1); bytes && bytes->contains(needle))
            out.append(path);
    return out;
}

TEST(AgentApiKeychainTest, TokenLivesInTheSecretServiceOnly) {
    acceptance::PrivateSessionBus bus;
    QString why;
    if (!bus.start(&why) || !bus.startKeyring(&why))
        GTEST_SKIP() << "no private keyring: " << why.toStdString();
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    // A home, temp and data tree of the test's own: the scan for the token below then reads
    // every file the run could have written, and nothing else on the machine.
    QTemporaryDir sandbox;
    ASSERT_TRUE(sandbox.isValid());
    for (const char *name : {"home", "tmp", "config", "data", "cache"})
        ASSERT_TRUE(QDir(sandbox.path()).mkpath(QString::fromLatin1(name)));
    qputenv("HOME", sandbox.filePath(QStringLiteral("home")).toUtf8());
    qputenv("TMPDIR", sandbox.filePath(QStringLiteral("tmp")).toUtf8());
    qputenv("XDG_CONFIG_HOME", sandbox.filePath(QStringLiteral("config")).toUtf8());
    qputenv("XDG_DATA_HOME", sandbox.filePath(QStringLiteral("data")).toUtf8());
    qputenv("XDG_CACHE_HOME", sandbox.filePath(QStringLiteral("cache")).toUtf8());

    QtMessageHandler previous = qInstallMessageHandler(capture);
    AppSettings settings;
    const QString token = test::wait(AgentApiTokenStorage::migrateOrGenerate(settings), std::chrono::seconds(20));
    ASSERT_EQ(token.size(), 64);

    QProcess lookup;
    lookup.setProcessEnvironment(bus.environment());
    lookup.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("user"),
                                                 QString::fromLatin1(AgentApiTokenStorage::kAccount),
                                                 QStringLiteral("server"), QStringLiteral("ZodozadErire")});
    ASSERT_TRUE(lookup.waitForFinished(10'000));
    EXPECT_EQ(QString::fromUtf8(lookup.readAllStandardOutput()).trimmed(), token);

    // A second start reads the same token back instead of making another.
    AppSettings later;
    EXPECT_EQ(test::wait(AgentApiTokenStorage::migrateOrGenerate(later), std::chrono::seconds(20)), token);

    AgentApiConfig config;
    config.port = 0;
    config.token = token;
    AgentApiServer::instance().start(config);
    EXPECT_EQ(test::wait(AgentApiTokenStorage::readEffective(), std::chrono::seconds(20)), token);
    AgentApiServer::instance().stop();
    qInstallMessageHandler(previous);

    for (const QString &line : std::as_const(g_log))
        EXPECT_FALSE(line.contains(token)) << line.toStdString();
    EXPECT_TRUE(std::any_of(g_log.begin(), g_log.end(), [](const QString &l) { return l.contains(QStringLiteral("(set #")); }));
    ASSERT_TRUE(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).startsWith(sandbox.path()));
    for (const QString &root : {QDir::homePath(), QDir::tempPath(),
                                QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                                QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)})
        EXPECT_TRUE(filesHolding(root, token.toUtf8()).isEmpty()) << root.toStdString();
}

} // namespace
} // namespace zd
