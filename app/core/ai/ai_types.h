#pragma once
// The records every AI provider shares: the provider configuration with its presets, the
// request and result values, the error a provider raises, and the provider interface.
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct AppSettings;
class AiTextStream;
using Json = nlohmann::ordered_json;

enum class AiProviderType { ollama, openaiCompatible, anthropic };

// "ollama" and "anthropic" name their kinds; every other text is OpenAI-compatible.
AiProviderType aiProviderTypeOf(const QString &presetId);
QString aiProviderTypeName(AiProviderType type);

struct AiConfig {
    AiProviderType providerType = AiProviderType::ollama;
    QString apiKey;
    QString baseUrl;
    QString model;
    bool enabled = false;
    double temperature = 0.7;
    int maxTokens = 2048;
    QString embeddingModel;
    QString embeddingProviderType;
    QString embeddingBaseUrl;
    QString embeddingApiKey;
    bool forceVision = false;

    // Disabled Ollama on the local default address.
    static AiConfig defaults();
    bool isConfigured() const;
    bool hasIndependentEmbeddingProvider() const;
    static QString defaultUrlForPreset(const QString &presetId);
    // Never holds a key.
    Json toJson() const;
    QString toString() const;

    static AiConfig primaryFromSettings(const AppSettings &settings);
    // None unless failover is switched on.
    static std::optional<AiConfig> backupFromSettings(const AppSettings &settings);
};

// Host names of the presets' endpoints, which the providers' host rules compare against.
inline constexpr const char *kOpenAiHost = "api.openai.com";
inline constexpr const char *kAnthropicHost = "api.anthropic.com";
inline constexpr const char *kDeepSeekHost = "api.deepseek.com";
inline constexpr const char *kDashScopeHost = "dashscope.aliyuncs.com";
inline constexpr const char *kDoubaoHost = "ark.cn-beijing.volces.com";

struct AiMessage {
    QString role;
    QString content;
    Json toJson() const;
    // Raises FormatError unless both are texts.
    static AiMessage fromJson(const Json &j);
};

struct AiRequest {
    QString systemPrompt;
    QString prompt;
    std::optional<QList<AiMessage>> history;
    std::optional<QString> model;
    std::optional<double> temperature;
    std::optional<int> maxTokens;
    std::optional<QStringList> images;
    bool jsonMode = false;
    bool disableThinking = false;
};

struct AiResult {
    QString content;
    QString model;
    int inputTokens = 0;
    int outputTokens = 0;
    std::chrono::microseconds latency{0};
    QString toString() const;
};

struct AiEmbedRequest {
    QStringList input;
    QString model;
};

struct AiEmbedResult {
    QList<QList<double>> vectors;
    QString model;
    int dims = 0;
    QString toString() const;
};

struct AiModelInfo {
    QString id;
    QString displayName;
    std::optional<qint64> size;
    std::optional<QDateTime> modifiedAt;
    QString toString() const;
};

enum class AiProbeFailure { none, missingEndpoint, missingApiKey, unreachable, httpError };

struct AiProbeOutcome {
    bool ok = false;
    AiProbeFailure failure = AiProbeFailure::none;
    std::optional<int> statusCode;
    QString toString() const;
};

class AiProviderException : public ZdError {
public:
    explicit AiProviderException(const QString &message, std::optional<int> statusCode = std::nullopt,
                                 bool isTimeout = false, bool isTruncated = false);
    std::optional<int> statusCode;
    bool isTimeout = false;
    bool isTruncated = false;
    QString toString() const;
};

// Called with (inputTokens, outputTokens) whenever the server reports counts.
using AiUsageCallback = std::function<void(int, int)>;

class AiProvider {
public:
    virtual ~AiProvider() = default;
    virtual QString id() const = 0;
    virtual QCoro::Task<AiResult> complete(AiRequest request) = 0;
    // Starts when listened to.
    virtual std::shared_ptr<AiTextStream> completeStream(AiRequest request, AiUsageCallback onUsage) = 0;
    virtual QCoro::Task<Json> completeWithTools(Json messages, QString systemPrompt, Json tools) = 0;
    virtual QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest request) = 0;
    virtual QCoro::Task<QList<AiModelInfo>> listModels() = 0;
    virtual QCoro::Task<AiProbeOutcome> probeConnection() = 0;
    virtual void dispose() = 0;
    virtual bool supportsEmbedding() const = 0;
};

} // namespace zd
