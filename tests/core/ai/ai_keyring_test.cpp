// Runs inside a D-Bus session with gnome-keyring-daemon (see CMakeLists.txt): a key typed
// into the settings reaches the real Secret Service through QtKeychain, secret-tool finds
// it, and no file of the home holds it.
#include "core/ai/ai_secret_storage.h"
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"

#include "support/qcoro_wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;

namespace {

QString secretToolLookup(const QString &account) {
    QProcess p;
    p.start(QStringLiteral("secret-tool"),
            {QStringLiteral("lookup"), QStringLiteral("user"), account, QStringLiteral("server"), QStringLiteral("ZodozadErire")});
    EXPECT_TRUE(p.waitForFinished(10000));
    return QString::fromUtf8(p.readAllStandardOutput());
}

bool anyFileHolds(const QString &root, const QByteArray &needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/keyrings/")))
            continue; // the Secret Service's own encrypted store
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

TEST(AiKeyring, TypedKeyReachesTheSecretServiceAndNoFile) {
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "run under dbus-run-session";
    const QByteArray typed = "sk-typedkey-0123456789abcdef";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    SettingsService service(path);
    AppSettings s;
    s.aiEnabled = true;
    s.aiApiKey = QString::fromLatin1(typed);
    test::wait(service.saveApp(s));
    EXPECT_TRUE(test::wait(AiSecretStorage::persistAll(s)).isEmpty());
    EXPECT_EQ(secretToolLookup(QStringLiteral("ai-api-key")), QString::fromLatin1(typed));
    EXPECT_EQ(test::wait(AiSecretStorage::read(AiSecretSlot::primary)), QString::fromLatin1(typed));
    EXPECT_FALSE(anyFileHolds(dir.path(), typed));
    EXPECT_FALSE(anyFileHolds(QDir::homePath(), typed));
    // An older file's plaintext key moves into the keychain and out of the file.
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(R"({"app":{"ai":{"backupApiKey":"old-plaintext-backup"}}})");
    old.close();
    AiSecretMigration report;
    test::wait(AiSecretStorage::migrateSettingsFile(service, &report));
    EXPECT_TRUE(report.moved);
    EXPECT_EQ(secretToolLookup(QStringLiteral("ai-backup-api-key")), QStringLiteral("old-plaintext-backup"));
    EXPECT_FALSE(anyFileHolds(dir.path(), "old-plaintext-backup"));
}

} // namespace
