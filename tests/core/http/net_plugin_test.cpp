// The network library as App loads it: candidates that are missing, not a library or
// without the entry point are skipped with their reasons; without any, requests answer
// "no" (later, for a GET) and the reason is there to log, with no crash.
#include "core/http/image_url_check.h"
#include "core/http/net_plugin.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using namespace zd;

namespace {

// A real shared library that is not ours: Qt Core, found from one of its functions.
QString qtCoreLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void *>(&qVersion), &info) == 0 || !info.dli_fname)
        return {};
    return QFile::decodeName(info.dli_fname);
}

} // namespace

TEST(NetPluginLoader, SkipsUnloadableCandidatesWithTheirReasons) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("nowhere/libzodozad_net.so"));
    const QString notALibrary = dir.filePath(QStringLiteral("libzodozad_net.so"));
    QFile file(notALibrary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a shared library");
    file.close();
    const QString foreign = qtCoreLibrary();
    ASSERT_FALSE(foreign.isEmpty());

    QString error;
    EXPECT_EQ(loadNetPlugin({missing, notALibrary, foreign}, &error), nullptr);
    EXPECT_TRUE(error.startsWith(QStringLiteral("Network access is unavailable"))) << error.toStdString();
    EXPECT_TRUE(error.contains(missing + QStringLiteral(": no such file"))) << error.toStdString();
    EXPECT_TRUE(error.contains(notALibrary)) << error.toStdString();
    EXPECT_TRUE(error.contains(foreign + QStringLiteral(": no entry point zd_net_plugin_create"))) << error.toStdString();

    // The library after them loads, and is the process's one plugin.
    error.clear();
    NetPlugin *plugin = loadNetPlugin({missing, notALibrary, foreign, QString::fromLatin1(kNetLibraryName)}, &error);
    ASSERT_NE(plugin, nullptr) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(netPlugin(), plugin);
}

TEST(NetPluginLoader, TheEnvironmentNamesTheOnlyCandidate) {
    qputenv("ZD_NET_LIBRARY", "/opt/elsewhere/libzodozad_net.so");
    EXPECT_EQ(netPluginCandidatePaths(), QStringList{QStringLiteral("/opt/elsewhere/libzodozad_net.so")});
    qunsetenv("ZD_NET_LIBRARY");
    const QStringList paths = netPluginCandidatePaths();
    ASSERT_GE(paths.size(), 2);
    // Beside this program first (the module holding App's code), by name last.
    EXPECT_EQ(paths.first(), QCoreApplication::applicationDirPath() + QStringLiteral("/libzodozad_net.so"));
    EXPECT_EQ(paths.last(), QStringLiteral("libzodozad_net.so"));
}

// Run as a child with $ZD_NET_LIBRARY naming a missing file.
TEST(NetPluginMissing, DISABLED_ChildRequestsAnswerNo) {
    QString error;
    EXPECT_EQ(netPlugin(&error), nullptr);
    EXPECT_TRUE(error.contains(qEnvironmentVariable("ZD_NET_LIBRARY") + QStringLiteral(": no such file")))
        << error.toStdString();

    std::optional<bool> isImage;
    httpImageUrlCheck()(QUrl(QStringLiteral("http://127.0.0.1:9/a.png")), [&](bool answer) { isImage = answer; });
    ASSERT_TRUE(test::waitUntil([&] { return isImage.has_value(); }));
    EXPECT_FALSE(*isImage);

    int answers = 0;
    std::optional<QByteArray> body = QByteArray("unset");
    httpGet(QUrl(QStringLiteral("http://127.0.0.1:9/a.png")), {}, [&](std::optional<QByteArray> b) {
        body = std::move(b);
        ++answers;
    });
    EXPECT_EQ(answers, 0); // answered later, as a real request would be
    ASSERT_TRUE(test::waitUntil([&] { return answers == 1; }));
    EXPECT_FALSE(body.has_value());
}

TEST(NetPluginMissing, RequestsAnswerNoAndTheReasonIsLogged) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("libzodozad_net.so"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZD_NET_LIBRARY"), missing);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=NetPluginMissing.DISABLED_ChildRequestsAnswerNo")});
    ASSERT_TRUE(child.waitForFinished(60'000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    // Logged once, with the reason, however many requests were refused.
    EXPECT_EQ(output.count(QStringLiteral("Network access is unavailable: cannot load libzodozad_net.so (") + missing +
                           QStringLiteral(": no such file)")),
              1)
        << output.toStdString();
}
