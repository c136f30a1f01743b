#pragma once
// The provider for the Anthropic Messages API: completions, streams, one tool step, a
// fixed model list and a probe; no embeddings.
#include "core/ai/ai_types.h"
#include "core/ai/openai_compatible_provider.h"

namespace zd {

class AiHttpClient;

class AnthropicProvider : public AiProvider {
public:
    AnthropicProvider(QString baseUrl, QString apiKey, QString model);
    ~AnthropicProvider() override;

    QString id() const override { return QStringLiteral("anthropic"); }
    QCoro::Task<AiResult> complete(AiRequest request) override;
    std::shared_ptr<AiTextStream> completeStream(AiRequest request, AiUsageCallback onUsage) override;
    QCoro::Task<Json> completeWithTools(Json messages, QString systemPrompt, Json tools) override;
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest request) override;
    QCoro::Task<QList<AiModelInfo>> listModels() override;
    QCoro::Task<AiProbeOutcome> probeConnection() override;
    void dispose() override;
    bool supportsEmbedding() const override { return false; }

    void setTimeoutsForTesting(AiTimeouts t) { m_timeouts = t; }
    // Requests go through `client` (a transport that replays recorded answers) instead.
    void setHttpClientForTesting(std::shared_ptr<AiHttpClient> client) { m_client = std::move(client); }
    static QList<AiModelInfo> fixedModels();
    Json buildBody(const AiRequest &request, bool stream) const;

private:
    QList<QPair<QByteArray, QByteArray>> headers() const;

    QString m_baseUrl;
    QString m_apiKey;
    QString m_model;
    std::shared_ptr<AiHttpClient> m_client;
    AiTimeouts m_timeouts;
};

} // namespace zd
