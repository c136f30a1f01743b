/*
 * Turns stored settings into provider configurations and renders the shared AI records as JSON or
 * short log text. A preset id from the settings selects both the protocol kind and, through
 * `defaultUrlForPreset`, an endpoint. The primary configuration copies the settings as they are,
 * while the backup one fills in a missing address. `isConfigured` then decides whether a
 * configuration is complete enough to use.
 */
#include "core/ai/ai_types.h"

#include "core/settings/app_settings.h"

#include <nlohmann/json.hpp>

namespace zd {

namespace {
std::string u8(const QString &s) { return s.toStdString(); }
} // namespace

// The match is exact and case-sensitive. "deepseek" and "qwen" both give `openaiCompatible`, so
// the preset id can't be recovered from the type.
AiProviderType aiProviderTypeOf(const QString &presetId) {
    if (presetId == QLatin1String("ollama"))
        return AiProviderType::ollama;
    if (presetId == QLatin1String("anthropic"))
        return AiProviderType::anthropic;
    return AiProviderType::openaiCompatible;
}

QString aiProviderTypeName(AiProviderType type) {
    switch (type) {
    case AiProviderType::ollama:
        return QStringLiteral("ollama");
    case AiProviderType::anthropic:
        return QStringLiteral("anthropic");
    case AiProviderType::openaiCompatible:
        break;
    }
    // Placed after the switch so that a value outside the enum still yields a name.
    // `aiProviderTypeOf` maps this name back to the same type, as it does the other two.
    return QStringLiteral("openaiCompatible");
}

AiConfig AiConfig::defaults() {
    AiConfig c;
    c.baseUrl = defaultUrlForPreset(QStringLiteral("ollama"));
    return c;
}

bool AiConfig::isConfigured() const {
    if (!enabled || baseUrl.isEmpty())
        return false;
    // Ollama alone may go without a key. The model is trimmed in the check below, so a name of
    // spaces counts as missing, while the key and address are only tested for being empty.
    if (providerType != AiProviderType::ollama && apiKey.isEmpty())
        return false;
    return !model.trimmed().isEmpty();
}

bool AiConfig::hasIndependentEmbeddingProvider() const {
    // Empty and "same" both mean that embeddings share the main provider.
    return !embeddingProviderType.isEmpty() && embeddingProviderType != QLatin1String("same");
}

// The path differs by preset: "openai" gives a base ending in /v1, while "anthropic" and
// "deepseek" give the bare host. An unknown id gives a null string, which `isConfigured` rejects
// as an empty address.
QString AiConfig::defaultUrlForPreset(const QString &presetId) {
    if (presetId == QLatin1String("ollama"))
        return QStringLiteral("http://127.0.0.1:11434");
    if (presetId == QLatin1String("openai"))
        return QStringLiteral("https://%1/v1").arg(QLatin1String(kOpenAiHost));
    if (presetId == QLatin1String("anthropic"))
        return QStringLiteral("https://%1").arg(QLatin1String(kAnthropicHost));
    if (presetId == QLatin1String("deepseek"))
        return QStringLiteral("https://%1").arg(QLatin1String(kDeepSeekHost));
    if (presetId == QLatin1String("qwen"))
        return QStringLiteral("https://%1/compatible-mode/v1").arg(QLatin1String(kDashScopeHost));
    if (presetId == QLatin1String("doubao"))
        return QStringLiteral("https://%1/api/v3").arg(QLatin1String(kDoubaoHost));
    return QString();
}

// Leaves out `apiKey` and `embeddingApiKey`; a new secret field must stay out as well. A
// configuration rebuilt from this JSON needs its keys from elsewhere.
Json AiConfig::toJson() const {
    Json j = Json::object();
    j["providerType"] = u8(aiProviderTypeName(providerType));
    j["baseUrl"] = u8(baseUrl);
    j["model"] = u8(model);
    j["enabled"] = enabled;
    j["temperature"] = temperature;
    j["maxTokens"] = maxTokens;
    j["embeddingModel"] = u8(embeddingModel);
    j["embeddingProviderType"] = u8(embeddingProviderType);
    j["embeddingBaseUrl"] = u8(embeddingBaseUrl);
    j["forceVision"] = forceVision;
    return j;
}

QString AiConfig::toString() const {
    return QStringLiteral("AiConfig(%1, enabled=%2, model=%3)")
        .arg(aiProviderTypeName(providerType), enabled ? QStringLiteral("true") : QStringLiteral("false"), model);
}

AiConfig AiConfig::primaryFromSettings(const AppSettings &s) {
    AiConfig c;
    c.providerType = aiProviderTypeOf(s.aiProviderType);
    c.apiKey = s.aiApiKey;
    c.baseUrl = s.aiBaseUrl;
    c.model = s.aiModel;
    c.enabled = s.aiEnabled;
    c.temperature = s.aiTemperature;
    c.maxTokens = s.aiMaxTokens;
    c.embeddingModel = s.aiEmbeddingModel;
    c.embeddingProviderType = s.aiEmbeddingProviderType;
    c.embeddingBaseUrl = s.aiEmbeddingBaseUrl;
    c.embeddingApiKey = s.aiEmbeddingApiKey;
    c.forceVision = s.aiVisionEnabled;
    return c;
}

std::optional<AiConfig> AiConfig::backupFromSettings(const AppSettings &s) {
    if (!s.aiFailoverEnabled)
        return std::nullopt;
    AiConfig c;
    c.providerType = aiProviderTypeOf(s.aiBackupProviderType);
    c.apiKey = s.aiBackupApiKey;
    // Only an empty address falls back to the preset's default: "openai" with no address gets the
    // OpenAI URL, but a custom one is kept.
    c.baseUrl = s.aiBackupBaseUrl.isEmpty() ? defaultUrlForPreset(s.aiBackupProviderType) : s.aiBackupBaseUrl;
    c.model = s.aiBackupModel;
    // The failover switch has already been checked, so it stands in for an enabled flag.
    // Temperature, token limit and embedding fields keep the struct's defaults (0.7, 2048, empty),
    // not the primary's values.
    c.enabled = true;
    return c;
}

Json AiMessage::toJson() const { return Json{{"role", u8(role)}, {"content", u8(content)}}; }

AiMessage AiMessage::fromJson(const Json &j) {
    // Presence is tested before each lookup because `operator[]` on a const JSON object has
    // undefined behaviour for a missing key. Empty texts pass, and other keys are ignored.
    if (!j.is_object() || !j.contains("role") || !j["role"].is_string() || !j.contains("content") ||
        !j["content"].is_string())
        throw FormatError(QStringLiteral("AiMessage needs text role and content"));
    return AiMessage{QString::fromStdString(j["role"].get<std::string>()),
                     QString::fromStdString(j["content"].get<std::string>())};
}

QString AiResult::toString() const {
    return QStringLiteral("AiResult(model=%1, in=%2, out=%3, %4ms)")
        .arg(model)
        .arg(inputTokens)
        .arg(outputTokens)
        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(latency).count());
}

QString AiEmbedResult::toString() const {
    return QStringLiteral("AiEmbedResult(model=%1, count=%2, dims=%3)").arg(model).arg(vectors.size()).arg(dims);
}

QString AiModelInfo::toString() const { return QStringLiteral("AiModelInfo(%1)").arg(id); }

QString AiProbeOutcome::toString() const {
    // Indexed by the numeric value of `AiProbeFailure`, so the order must match the enum, and a
    // new enumerator needs its name here: `httpError` is 4, the last entry.
    static const char *names[] = {"none", "missingEndpoint", "missingApiKey", "unreachable", "httpError"};
    QString s = QStringLiteral("AiProbeOutcome(ok=%1, %2").arg(ok ? "true" : "false", names[int(failure)]);
    if (statusCode)
        s += QStringLiteral(", %1").arg(*statusCode);
    return s + QLatin1Char(')');
}

AiProviderException::AiProviderException(const QString &message, std::optional<int> status, bool timeout, bool truncated)
    : ZdError(message), statusCode(status), isTimeout(timeout), isTruncated(truncated) {}

QString AiProviderException::toString() const { return QStringLiteral("AiProviderException: ") + message(); }

} // namespace zd
