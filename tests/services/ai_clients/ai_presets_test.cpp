/*
 * Pins down what the AI provider settings turn into: the messages and labels a user reads, and the
 * configurations built for the main and the backup provider. The message cases run through one
 * parameterised test that fills an outcome and compares the text in the chosen language. The other
 * tests fill the settings by hand and check which fields are copied, replaced or fixed. Two more
 * cover recognising embedding models by id and shortening error texts.
 */
#include "services/ai_clients/ai_presets.h"

#include "core/settings/app_settings.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct ProbeCase {
    AiProbeFailure failure;
    // Only the HTTP failure cases set a status; the others leave it empty.
    std::optional<int> status;
    AiTextLang lang;
    const char *expected;
};

class ProbeMessage : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeMessage, ShowsTheTextOfTheFailure) {
    const ProbeCase c = GetParam();
    AiProbeOutcome outcome;
    outcome.failure = c.failure;
    outcome.statusCode = c.status;
    EXPECT_EQ(AiPresets::probeFailureMessage(outcome, c.lang), QString::fromUtf8(c.expected));
}

// An HTTP failure without a status shows a question mark in place of the number.
INSTANTIATE_TEST_SUITE_P(
    Failures, ProbeMessage,
    ::testing::Values(
        ProbeCase{AiProbeFailure::missingEndpoint, {}, AiTextLang::english, "Enter the endpoint URL first"},
        ProbeCase{AiProbeFailure::missingApiKey, {}, AiTextLang::english, "Enter the API key first"},
        ProbeCase{AiProbeFailure::missingApiKey, {}, AiTextLang::chinese, "请先填写 API Key"},
        ProbeCase{AiProbeFailure::httpError, 401, AiTextLang::english, "Server returned 401"},
        ProbeCase{AiProbeFailure::httpError, std::nullopt, AiTextLang::english, "Server returned ?"},
        ProbeCase{AiProbeFailure::httpError, 503, AiTextLang::german, "Server meldet 503"},
        ProbeCase{AiProbeFailure::unreachable, {}, AiTextLang::english,
                  "Cannot reach the endpoint — check the URL and network"},
        ProbeCase{AiProbeFailure::unreachable, {}, AiTextLang::german,
                  "Endpunkt nicht erreichbar – prüfe URL und Netzwerk"}));

TEST(AiPresets, ListsTheSevenPresetsAndLabelsOthersByTheirId) {
    EXPECT_EQ(AiPresets::ids(), (QStringList{"ollama", "openai", "anthropic", "deepseek", "qwen", "doubao", "custom"}));
    EXPECT_EQ(AiPresets::label("qwen", AiTextLang::chinese), QString::fromUtf8("通义千问 (Qwen)"));
    EXPECT_EQ(AiPresets::label("custom", AiTextLang::german), QString::fromUtf8("Benutzerdefiniert (OpenAI-kompatibel)"));
    // For an id outside the list, the label is the id itself, while the shown id falls back to
    // custom and the model hint to a general one.
    EXPECT_EQ(AiPresets::label("mistral", AiTextLang::english), "mistral");
    EXPECT_EQ(AiPresets::shownId("mistral"), "custom");
    EXPECT_EQ(AiPresets::shownId("deepseek"), "deepseek");
    EXPECT_EQ(AiPresets::modelHint("mistral"), "model-id");
    EXPECT_EQ(AiPresets::modelHint("anthropic"), "claude-sonnet-4-20250514");
    EXPECT_EQ(AiPresets::endpointHint("ollama"), "127.0.0.1:11434");
    EXPECT_EQ(AiPresets::endpointHint("custom"), "");
    // A language code with a region is still recognised; a language without texts of its own falls
    // back to English.
    EXPECT_EQ(aiTextLangOf("zh_CN"), AiTextLang::chinese);
    EXPECT_EQ(aiTextLangOf("fr"), AiTextLang::english);
}

TEST(AiPresets, MainConfigKeepsTheStoredEndpointAndTurnsVisionOff) {
    AppSettings s;
    s.aiProviderType = "deepseek";
    // An empty endpoint stays empty in the main configuration; the backup configuration below
    // fills in the preset's default instead.
    s.aiBaseUrl = "";
    s.aiApiKey = "sk-test";
    s.aiModel = "deepseek-chat";
    s.aiEnabled = true;
    // Turned on here so that the check of forceVision shows the setting is not carried over.
    s.aiVisionEnabled = true;
    s.aiTemperature = 1.3;
    s.aiMaxTokens = 99;
    s.aiEmbeddingModel = "bge-m3";
    const AiConfig c = AiPresets::mainAiConfig(s);
    EXPECT_EQ(c.providerType, AiProviderType::openaiCompatible);
    EXPECT_EQ(c.baseUrl, "");
    EXPECT_EQ(c.apiKey, "sk-test");
    EXPECT_EQ(c.model, "deepseek-chat");
    EXPECT_TRUE(c.enabled);
    EXPECT_FALSE(c.forceVision);
    EXPECT_DOUBLE_EQ(c.temperature, 1.3);
    EXPECT_EQ(c.maxTokens, 99);
    EXPECT_EQ(c.embeddingModel, "bge-m3");
    // Anthropic and Ollama have provider types of their own, while deepseek above maps to the
    // OpenAI-compatible one.
    s.aiProviderType = "anthropic";
    EXPECT_EQ(AiPresets::mainAiConfig(s).providerType, AiProviderType::anthropic);
    s.aiProviderType = "ollama";
    EXPECT_EQ(AiPresets::mainAiConfig(s).providerType, AiProviderType::ollama);
}

TEST(AiPresets, BackupConfigFillsTheDefaultEndpointAndFixedSampling) {
    AppSettings s;
    // The backup configuration comes out enabled even with failover off, so whether to use it has
    // to be decided elsewhere.
    s.aiFailoverEnabled = false;
    s.aiBackupProviderType = "openai";
    s.aiBackupApiKey = "sk-b";
    s.aiBackupModel = "gpt-4o-mini";
    // Must not reach the backup, whose temperature is fixed at 0.7 and whose token limit is 2048.
    s.aiTemperature = 1.9;
    AiConfig c = AiPresets::backupConfig(s);
    EXPECT_EQ(c.providerType, AiProviderType::openaiCompatible);
    EXPECT_EQ(c.baseUrl, AiConfig::defaultUrlForPreset("openai"));
    // Without this check, the comparison above would also pass if both sides were empty.
    EXPECT_FALSE(c.baseUrl.isEmpty());
    EXPECT_EQ(c.apiKey, "sk-b");
    EXPECT_EQ(c.model, "gpt-4o-mini");
    EXPECT_TRUE(c.enabled);
    EXPECT_DOUBLE_EQ(c.temperature, 0.7);
    EXPECT_EQ(c.maxTokens, 2048);
    EXPECT_TRUE(c.embeddingModel.isEmpty());
    // A stored endpoint wins over the preset's default, and it stays as given when the provider
    // type changes.
    s.aiBackupBaseUrl = "http://10.0.0.2:8080/v1";
    s.aiBackupProviderType = "ollama";
    c = AiPresets::backupConfig(s);
    EXPECT_EQ(c.baseUrl, "http://10.0.0.2:8080/v1");
    EXPECT_EQ(c.providerType, AiProviderType::ollama);
}

TEST(AiPresets, TellsEmbeddingModelsByTheirId) {
    for (const char *id : {"text-embedding-3-small", "nomic-embed-text", "BAAI/bge-m3", "intfloat/multilingual-e5-large",
                           "thenlper/gte-base", "mxbai-embed-large", "all-MiniLM-L6", "jina-embeddings", "sentence-t5",
                           "my-retrieval-model"})
        EXPECT_TRUE(AiPresets::isLikelyEmbeddingModel(id)) << id;
    // The bare ids e5 and gte do not match, although multilingual-e5-large and gte-base above do:
    // the short family names need more around them.
    for (const char *id : {"gpt-4o", "llama3.2", "e5", "gte"})
        EXPECT_FALSE(AiPresets::isLikelyEmbeddingModel(id)) << id;
}

TEST(AiPresets, TruncatesErrorsToEightyCharacters) {
    // Exactly eighty characters is the longest text that passes unchanged.
    const QString eighty(80, u'a');
    EXPECT_EQ(truncateError(eighty), eighty);
    // 77 and 4 make 81 characters, one too many. The result keeps the first 77 and adds three
    // dots, which gives 80 again, so the dots count towards the limit.
    const QString long81 = QString(77, u'b') + "cdef";
    EXPECT_EQ(truncateError(long81), QString(77, u'b') + "...");
    EXPECT_EQ(truncateError(long81).size(), 80);
    EXPECT_EQ(truncateError("short"), "short");
}

} // namespace
} // namespace zd
