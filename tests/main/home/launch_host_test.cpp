// The real program started with a remembered vault: it goes for that vault at launch and
// waits for its password, opening nothing without it.
#include "services/files/file_service.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <map>

using namespace zd;

namespace {

// Every file and folder under `root`: a folder maps to "<folder>", a file to its bytes.
std::map<QString, QByteArray> hostFolderBytes(const QString &root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isDir()) {
            out[QDir(root).relativeFilePath(path)] = "<folder>";
            continue;
        }
        QFile f(path);
        out[QDir(root).relativeFilePath(path)] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?");
    }
    return out;
}

QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(LaunchHost, RememberedVaultIsOpenedForItsPasswordAtLaunch) {
    QTemporaryDir home;
    const QString vault = QDir(home.path()).filePath(QStringLiteral("vault"));
    QDir().mkpath(vault);
    FileService::instance().resetForTesting();
    QCoro::waitFor(FileService::instance().init(vault, [](QString) -> QCoro::Task<std::optional<QString>> {
        co_return QStringLiteral("host test password");
    }));
    FileService::instance().resetForTesting();
    QDir(vault + QStringLiteral("/.sync")).removeRecursively();
    QDir(vault + QStringLiteral("/notes")).removeRecursively();
    const auto before = hostFolderBytes(vault);

    const QString settingsPath = home.filePath(QStringLiteral("data/zodozad-erire/app_settings.json"));
    QDir().mkpath(QFileInfo(settingsPath).path());
    const QByteArray settings =
        QStringLiteral(R"({"vault_registry":{"recents":["%1"],"lastUsed":"%1"}})").arg(vault).toUtf8();
    {
        QFile f(settingsPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }

    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("ZD_SCREENSHOT"), home.filePath(QStringLiteral("w.png")));
    env.insert(QStringLiteral("ZD_SCREENSHOT_DELAY_MS"), QStringLiteral("3000"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZD_HOST_BINARY), QStringList());
    ASSERT_TRUE(p.waitForFinished(60'000));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    // The vault waits for its password: nothing of it was written, neither its label nor its
    // notes folder, and it is not recorded with a bookmark either.
    EXPECT_EQ(hostFolderBytes(vault), before);
    EXPECT_FALSE(fileBytes(settingsPath).contains("bookmarks"));
}
