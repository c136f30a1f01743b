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

std::map<QString, QByteArray> bytesUnder(const QString &root) {
    std::map<QString, QByteArray> out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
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
    QFile::remove(vault + QStringLiteral("/.sync/vault.label"));
    const auto before = bytesUnder(vault);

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

    // The launch reached the remembered vault: its label was written before the password was asked.
    EXPECT_EQ(fileBytes(vault + QStringLiteral("/.sync/vault.label")), "My Notes");
    // Nothing else changed: the vault was not opened, so it is not recorded with a bookmark either.
    auto after = bytesUnder(vault);
    after.erase(QStringLiteral(".sync/vault.label"));
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fileBytes(settingsPath).contains("bookmarks"));
}
