#pragma once
// The provider for servers that speak the OpenAI chat-completions protocol, and the
// thinking-tag operations all providers share.
#include "core/ai/ai_types.h"

namespace zd {

class AiHttpClient;

struct ThinkFilterResult {
    QString visible;
    bool inThink = false;
    QString pending;
};

// Request time-outs in milliseconds; tests shorten them.
struct AiTimeouts {
    int requestMs = 60000;
    int listMs = 5000;
};

class OpenAiCompatibleProvider : public AiProvider {
public:
    OpenAiCompatibleProvider(QString baseUrl, QString apiKey, QString model, bool forceVision);
    ~OpenAiCompatibleProvider() override;

    QString id() const override { return QStringLiteral("openai-compatible"); }
    QCoro::Task<AiResult> complete(AiRequest request) override;
    std::shared_ptr<AiTextStream> completeStream(AiRequest request, AiUsageCallback onUsage) override;
    QCoro::Task<Json> completeWithTools(Json messages, QString systemPrompt, Json tools) override;
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest request) override;
    QCoro::Task<QList<AiModelInfo>> listModels() override;
    QCoro::Task<AiProbeOutcome> probeConnection() override;
    void dispose() override;
    bool supportsEmbedding() const override { return true; }

    void setTimeoutsForTesting(AiTimeouts t) { m_timeouts = t; }
    // Requests go through `client` (a transport that replays recorded answers) instead.
    void setHttpClientForTesting(std::shared_ptr<AiHttpClient> client) { m_client = std::move(client); }

    static bool usesMaxCompletionTokens(const QString &baseUrl);
    static bool isOpenAiReasoningModel(const QString &baseUrl, const QString &model);
    static QString minimalReasoningEffort(const QString &model);
    static bool supportsThinkingControl(const QString &baseUrl);
    static QString stripThinkingTags(const QString &text);
    static ThinkFilterResult filterThinkChunk(const QString &chunk, bool inThink, const QString &pending);
    // "Status N: message" of an error body, sanitised; "Status N" when it is no error object.
    static QString sanitizeResponseError(int status, const QByteArray &body, const QByteArray &contentType);

    Json buildChatBody(const AiRequest &request, bool stream) const;

private:
    QList<QPair<QByteArray, QByteArray>> headers() const;
    static bool modelSupportsVision(const QString &lowerModel, const QString &baseUrl);

    QString m_baseUrl;
    QString m_apiKey;
    QString m_model;
    bool m_forceVision;
    std::shared_ptr<AiHttpClient> m_client;
    AiTimeouts m_timeouts;
};

} // namespace zd
