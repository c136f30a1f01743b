/*
 * Checks where the agent API token comes from and how two tokens are compared. The table test puts
 * a fresh in-memory keychain behind the global backend setting, seeds it and the settings from one
 * row, runs migrateOrGenerate once, then compares the returned token, the settings and the
 * keychain. The backend must be set before that call, and it is reset to null after the last row.
 * The other tests call generateToken and tokensEqual directly.
 */
#include "core/keychain/keychain.h"
#include "core/settings/app_settings.h"
#include "services/agent_api/agent_api_config.h"
#include "services/agent_api/agent_api_server.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace zd {
namespace {

struct TokenCase {
    const char *name;
    std::optional<QString> stored;
    QString older;
    bool failing;
    // What is expected: the token used ("new" for a fresh one) and what the keychain holds.
    const char *used;
    const char *kept; // null: nothing stored
};

TEST(AgentApiTokenTest, MigrateOrGenerateTakesKeychainThenOlderSettingThenNew) {
    const std::vector<TokenCase> cases = {
        {"keychain holds one", QStringLiteral("kept-token"), QStringLiteral("older"), false, "kept-token", "kept-token"},
        {"older setting moves", std::nullopt, QStringLiteral("older"), false, "older", "older"},
        {"nothing anywhere", std::nullopt, QString(), false, "new", "new"},
        {"read fails", std::nullopt, QString(), true, "new", nullptr},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<MemoryKeychainBackend>();
        if (c.stored)
            backend->items[QString::fromLatin1(AgentApiTokenStorage::kAccount)] = *c.stored;
        // In the failing row the caller still gets a new token but the keychain stays empty,
        // unlike the row with nothing anywhere, where the new token is kept.
        backend->failing = c.failing;
        setKeychainBackendForTesting(backend);
        AppSettings settings;
        settings.aiAgentApiToken = c.older;
        const QString used = test::wait(AgentApiTokenStorage::migrateOrGenerate(settings));
        EXPECT_EQ(settings.aiAgentApiToken, used);
        if (QByteArray(c.used) == "new")
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(used).hasMatch()) << used.toStdString();
        else
            EXPECT_EQ(used, QString::fromLatin1(c.used));
        const auto it = backend->items.find(QString::fromLatin1(AgentApiTokenStorage::kAccount));
        if (!c.kept)
            EXPECT_EQ(it, backend->items.end());
        else {
            ASSERT_NE(it, backend->items.end());
            EXPECT_EQ(it->second, used);
        }
    }
    setKeychainBackendForTesting(nullptr);
}

TEST(AgentApiTokenTest, GeneratedTokensDiffer) {
    EXPECT_NE(AgentApiConfig::generateToken(), AgentApiConfig::generateToken());
}

TEST(AgentApiTokenTest, ConstantTimeComparisonIsExact) {
    const QString token = AgentApiConfig::generateToken();
    EXPECT_TRUE(AgentApiServer::tokensEqual(token, token));
    EXPECT_FALSE(AgentApiServer::tokensEqual(token + QLatin1Char(' '), token));
    // 63 of the 64 characters: a strict prefix must not match.
    EXPECT_FALSE(AgentApiServer::tokensEqual(token.left(63), token));
    EXPECT_FALSE(AgentApiServer::tokensEqual(token.toUpper(), token));
    // Two empty strings are equal as text yet must be refused, or an unset token would match a
    // request that brings none.
    EXPECT_FALSE(AgentApiServer::tokensEqual(QString(), QString()));
}

} // namespace
} // namespace zd
