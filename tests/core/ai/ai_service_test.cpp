#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/openai_compatible_provider.h"
#include "core/settings/app_settings.h"

#include "loopback_ai_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using zd::test::ScriptedReply;

namespace {

AiConfig openAiAt(const QString &url) {
    AiConfig c;
    c.providerType = AiProviderType::openaiCompatible;
    c.apiKey = QStringLiteral("key-for-tests");
    c.baseUrl = url;
    c.model = QStringLiteral("m");
    c.enabled = true;
    return c;
}

ScriptedReply jsonReply(int status, QByteArray body) {
    ScriptedReply r;
    r.status = status;
    r.contentType = "application/json";
    r.pieces = {std::move(body)};
    return r;
}

const QByteArray kOk = R"({"choices":[{"message":{"content":"from backup"}}],"usage":{"prompt_tokens":2,"completion_tokens":4}})";

struct FailoverCase {
    const char *name;
    ScriptedReply primary;
    bool backupReached;
};

std::vector<FailoverCase> failoverCases() {
    ScriptedReply stall;
    stall.silent = true;
    return {{"status_503", jsonReply(503, "{}"), true},
            {"status_429", jsonReply(429, "{}"), true},
            {"timeout", stall, true},
            {"status_400", jsonReply(400, R"({"error":{"message":"bad"}})"), false}};
}

class FailoverTable : public ::testing::TestWithParam<FailoverCase> {};

TEST_P(FailoverTable, OneShotGoesToTheBackupOnlyWhenEligible) {
    const FailoverCase &c = GetParam();
    test::LoopbackAiServer primary, backup;
    primary.replies = {c.primary};
    backup.replies = {jsonReply(200, kOk)};
    AiService service;
    service.setProviderFactoryForTesting([](const AiConfig &config) {
        auto p = std::make_shared<OpenAiCompatibleProvider>(config.baseUrl, config.apiKey, config.model, false);
        p->setTimeoutsForTesting(AiTimeouts{200, 200});
        return p;
    });
    test::wait(service.init(openAiAt(primary.baseUrl()), openAiAt(backup.baseUrl())));
    ASSERT_TRUE(service.availability());
    AiRequest request;
    request.prompt = QStringLiteral("same question");
    if (c.backupReached) {
        const AiResult r = test::wait(service.complete(request, QStringLiteral("chat")));
        EXPECT_EQ(r.content, QStringLiteral("from backup"));
        ASSERT_EQ(backup.bodies.size(), 1);
        ASSERT_EQ(primary.bodies.size(), 1);
        EXPECT_EQ(backup.bodies[0], primary.bodies[0]);
        ASSERT_EQ(service.recentUsage().size(), 1);
        EXPECT_TRUE(service.recentUsage()[0].success);
        EXPECT_EQ(service.recentUsage()[0].outputTokens, 4);
    } else {
        EXPECT_THROW(test::wait(service.complete(request, QStringLiteral("chat"))), AiProviderException);
        EXPECT_TRUE(backup.bodies.isEmpty());
        ASSERT_EQ(service.recentUsage().size(), 1);
        EXPECT_FALSE(service.recentUsage()[0].success);
    }
}

INSTANTIATE_TEST_SUITE_P(Rule, FailoverTable, ::testing::ValuesIn(failoverCases()),
                         [](const auto &info) { return std::string(info.param.name); });

struct StreamRun {
    QString text;
    bool done = false;
    std::exception_ptr error;
};

TEST(AiServiceStream, FailureAfterTheFirstChunkStaysWithThePrimary) {
    test::LoopbackAiServer primary, backup;
    ScriptedReply cut;
    cut.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"first\"}}]}\n"};
    cut.ending = ScriptedReply::Ending::drop;
    ScriptedReply before = jsonReply(503, "{}");
    ScriptedReply good;
    good.pieces = {"data: {\"choices\":[{\"delta\":{\"content\":\"backup\"}}]}\n", "data: [DONE]\n"};
    primary.replies = {cut, before};
    backup.replies = {good};
    AiService service;
    test::wait(service.init(openAiAt(primary.baseUrl()), openAiAt(backup.baseUrl())));
    for (int round = 0; round < 2; ++round) {
        auto run = std::make_shared<StreamRun>();
        service.completeStream(AiRequest{}, QStringLiteral("chat"))
            ->listen([run](const QString &p) { run->text += p; },
                     [run](std::exception_ptr e) {
                         run->error = e;
                         run->done = true;
                     });
        ASSERT_TRUE(test::waitUntil([&] { return run->done; }, std::chrono::seconds(10)));
        if (round == 0) {
            EXPECT_EQ(run->text, QStringLiteral("first"));
            EXPECT_TRUE(run->error);
            EXPECT_TRUE(backup.bodies.isEmpty());
        } else {
            EXPECT_EQ(run->text, QStringLiteral("backup"));
            EXPECT_FALSE(run->error);
            EXPECT_EQ(backup.bodies.size(), 1);
        }
    }
    ASSERT_EQ(service.recentUsage().size(), 2);
    EXPECT_FALSE(service.recentUsage()[0].success);
    EXPECT_TRUE(service.recentUsage()[1].success);
}

TEST(AiService, SanitizeMasksKeysTokensHeadersAndQueries) {
    AiService::addSecretToMask(QStringLiteral("plainsecretvalue"));
    const std::pair<const char *, const char *> cases[] = {
        {"Authorization: Bearer abc.def", "Authorization: <redacted> <redacted>"},
        {"see https://h/p?key=1&b=2] end", "see https://h/p?<params>] end"},
        {"key sk-abcdefghijklmnop used", "key <api-key> used"},
        {"key sk-ant-api03-abcdefghijk used", "key <api-key> used"},
        {"x-api-key: whatever123 denied", "x-api-key: <redacted> denied"},
        {"echo plainsecretvalue!", "echo <api-key>!"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(AiService::sanitizeError(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(AiService, NoPrimaryRaisesAndToolRoundAnswersNotAvailable) {
    AiService service;
    EXPECT_FALSE(service.availability());
    EXPECT_THROW(test::wait(service.complete(AiRequest{})), AiProviderException);
    const Json j = test::wait(service.completeWithTools(Json::array(), QString(), Json::array()));
    EXPECT_EQ(j.dump(), R"({"text":"AI provider not available.","content":[]})");
    EXPECT_TRUE(service.recentUsage().isEmpty());
}

TEST(AiConfig, ConfiguredRulesAndBackupFromSettings) {
    AiConfig c = AiConfig::defaults();
    c.enabled = true;
    c.model = QStringLiteral("  ");
    EXPECT_FALSE(c.isConfigured());
    c.model = QStringLiteral("llama");
    EXPECT_TRUE(c.isConfigured());
    c.providerType = AiProviderType::anthropic;
    EXPECT_FALSE(c.isConfigured());
    EXPECT_EQ(AiConfig::defaultUrlForPreset(QStringLiteral("OpenAI")), QString());
    AppSettings s;
    s.aiFailoverEnabled = true;
    s.aiBackupProviderType = QStringLiteral("deepseek");
    s.aiTemperature = 0.1;
    const auto backup = AiConfig::backupFromSettings(s);
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->baseUrl, AiConfig::defaultUrlForPreset(QStringLiteral("deepseek")));
    EXPECT_EQ(backup->temperature, 0.7);
    c.apiKey = QStringLiteral("secret");
    EXPECT_FALSE(QString::fromStdString(c.toJson().dump()).contains(QStringLiteral("secret")));
}

TEST(AiUsage, SummaryAndBound) {
    AiService service;
    for (int i = 0; i < 101; ++i)
        service.recordUsage(i == 0 ? QStringLiteral("first") : QStringLiteral("chat"), i % 2 == 1, 10, 1, 2);
    EXPECT_EQ(service.recentUsage().size(), 100);
    EXPECT_EQ(service.recentUsage().first().usageLabel, QStringLiteral("chat"));
    QList<AiUsageEvent> events{{"a", false, 100, 3, 0}, {"b", true, 10, 1, 1}, {"b", true, 21, 0, 0}};
    const AiUsageSummary s = AiUsageSummary::fromEvents(events);
    EXPECT_EQ(s.total, 3);
    EXPECT_EQ(s.failures, 1);
    EXPECT_EQ(s.avgLatencyMs, 16);
    EXPECT_EQ(s.inputTokens, 4);
    ASSERT_EQ(s.byLabel.size(), 2);
    EXPECT_EQ(s.byLabel[0].label, QStringLiteral("b"));
    EXPECT_EQ(s.byLabel[1].avgLatencyMs, 0);
}

} // namespace

namespace {

TEST(AiService, ListingAndProbingForTheSettingsScreen) {
    AiService service;
    int built = 0;
    service.setProviderFactoryForTesting([&](const AiConfig &config) {
        ++built;
        return AiService::createProvider(config);
    });
    AiConfig spaces = openAiAt(QStringLiteral("   "));
    EXPECT_TRUE(test::wait(service.listModelsFor(spaces)).isEmpty());
    EXPECT_EQ(test::wait(service.probeFor(spaces)).failure, AiProbeFailure::missingEndpoint);
    AiConfig noKey = openAiAt(QStringLiteral("http://127.0.0.1:1"));
    noKey.apiKey.clear();
    EXPECT_EQ(test::wait(service.probeFor(noKey)).failure, AiProbeFailure::missingApiKey);
    EXPECT_EQ(built, 0);
    test::LoopbackAiServer server;
    server.replies = {jsonReply(200, R"({"data":[{"id":"m1"}]})")};
    AiConfig keyless = noKey;
    keyless.baseUrl = server.baseUrl();
    const auto models = test::wait(service.listModelsFor(keyless, false));
    ASSERT_EQ(models.size(), 1);
    EXPECT_EQ(models[0].id, QStringLiteral("m1"));
    EXPECT_EQ(built, 1);
}

TEST(AiService, AnthropicEmbeddingEndpointFallsBackToThePrimary) {
    AiService service;
    AiConfig c = openAiAt(QStringLiteral("http://127.0.0.1:1"));
    c.embeddingProviderType = QStringLiteral("anthropic");
    test::wait(service.init(c));
    EXPECT_EQ(service.embeddingProvider(), nullptr);
    EXPECT_TRUE(service.supportsEmbedding());
    c.embeddingProviderType = QStringLiteral("ollama");
    test::wait(service.switchProvider(c));
    ASSERT_NE(service.embeddingProvider(), nullptr);
    EXPECT_EQ(service.embeddingProvider()->id(), QStringLiteral("ollama"));
    const AiConfig e = AiService::effectiveEmbeddingConfigOf(c);
    EXPECT_EQ(e.baseUrl, AiConfig::defaultUrlForPreset(QStringLiteral("ollama")));
    EXPECT_TRUE(e.model.isEmpty());
}

} // namespace
