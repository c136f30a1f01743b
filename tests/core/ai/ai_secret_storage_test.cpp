#include "core/ai/ai_secret_storage.h"
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "core/settings/settings_service.h"

#include "support/qcoro_wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;

namespace {

struct MemoryKeychainScope {
    std::shared_ptr<MemoryKeychainBackend> mem = std::make_shared<MemoryKeychainBackend>();
    MemoryKeychainScope() { setKeychainBackendForTesting(mem); }
    ~MemoryKeychainScope() { setKeychainBackendForTesting(nullptr); }
};

QByteArray readFile(const QString &path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QByteArray kOldFile = R"({"app":{"ai":{"enabled":true,"apiKey":"file-primary-key","backupApiKey":"file-backup-key"}}})";

struct MigrationCase {
    const char *name;
    std::map<QString, QString> keychainBefore;
    bool keychainFails;
    QString expectPrimary;
    bool expectMoved;
    QStringList expectFailed;
};

class MigrationTable : public ::testing::TestWithParam<MigrationCase> {};

TEST_P(MigrationTable, KeysLeaveTheFileWhateverTheKeychainHeld) {
    const MigrationCase &c = GetParam();
    MemoryKeychainScope scope;
    scope.mem->items = c.keychainBefore;
    scope.mem->failing = c.keychainFails;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("app_settings.json"));
    writeFile(path, kOldFile);
    SettingsService service(path);
    AiSecretMigration report;
    const AppSettings settings = test::wait(AiSecretStorage::migrateSettingsFile(service, &report));
    EXPECT_EQ(settings.aiApiKey, c.expectPrimary);
    EXPECT_EQ(report.moved, c.expectMoved);
    EXPECT_EQ(report.failedAccounts, c.expectFailed);
    const QByteArray file = readFile(path);
    EXPECT_FALSE(file.contains("file-primary-key")) << file.toStdString();
    EXPECT_FALSE(file.contains("file-backup-key")) << file.toStdString();
    EXPECT_FALSE(file.contains("apiKey")) << file.toStdString();
    EXPECT_TRUE(file.contains("\"enabled\":true")) << file.toStdString();
    if (!c.keychainFails && c.keychainBefore.empty()) {
        EXPECT_EQ(scope.mem->items[QStringLiteral("ai-api-key")], QStringLiteral("file-primary-key"));
        EXPECT_EQ(scope.mem->items[QStringLiteral("ai-backup-api-key")], QStringLiteral("file-backup-key"));
    }
    if (!c.keychainBefore.empty()) {
        EXPECT_EQ(scope.mem->items, c.keychainBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keychain, MigrationTable,
    ::testing::Values(
        MigrationCase{"empty_keychain_takes_the_keys", {}, false, QStringLiteral("file-primary-key"), true, {}},
        MigrationCase{"keychain_value_wins",
                      {{QStringLiteral("ai-api-key"), QStringLiteral("chain-key")},
                       {QStringLiteral("ai-backup-api-key"), QStringLiteral("chain-backup")}},
                      false, QStringLiteral("chain-key"), false, {}},
        MigrationCase{"failing_keychain_is_reported",
                      {},
                      true,
                      QStringLiteral("file-primary-key"),
                      false,
                      {QStringLiteral("ai-api-key"), QStringLiteral("ai-backup-api-key")}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AiSecretStorage, PersistAllWritesAndClearingDeletes) {
    MemoryKeychainScope scope;
    AppSettings s;
    s.aiApiKey = QStringLiteral("p");
    s.aiBackupApiKey = QStringLiteral("b");
    EXPECT_TRUE(test::wait(AiSecretStorage::persistAll(s)).isEmpty());
    EXPECT_EQ(scope.mem->items.size(), 2u);
    s.aiBackupApiKey.clear();
    EXPECT_TRUE(test::wait(AiSecretStorage::persistAll(s)).isEmpty());
    EXPECT_EQ(scope.mem->items.count(QStringLiteral("ai-backup-api-key")), 0u);
    scope.mem->failing = true;
    EXPECT_EQ(test::wait(AiSecretStorage::persistAll(s)).size(), 3);
}

TEST(AiSecretStorage, AccountsAreExact) {
    EXPECT_EQ(AiSecretSlots::fromAccount(QStringLiteral("ai-backup-api-key")), AiSecretSlot::backup);
    EXPECT_FALSE(AiSecretSlots::fromAccount(QStringLiteral("ai-api-key ")));
}

} // namespace
