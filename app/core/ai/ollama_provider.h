#pragma once
// The provider for an Ollama server: chat with newline-delimited JSON streaming, one tool
// step answered in the OpenAI response shape, embeddings, the model tags and a probe.
#include "core/ai/ai_types.h"
#include "core/ai/openai_compatible_provider.h"

namespace zd {

class AiHttpClient;

class OllamaProvider : public AiProvider {
public:
    OllamaProvider(QString baseUrl, QString model);
    ~OllamaProvider() override;

    QString id() const override { return QStringLiteral("ollama"); }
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
    Json buildChatBody(const AiRequest &request, bool stream) const;
    // The tool reply of an Ollama server in the OpenAI chat-completion shape. Call ids are
    // "call_" + time + "_" + index + "_" + name, so two calls of one function stay apart.
    static Json toOpenAiShape(const Json &reply, qint64 nowMs);

private:
    QString m_baseUrl;
    QString m_model;
    std::shared_ptr<AiHttpClient> m_client;
    AiTimeouts m_timeouts{90000, 5000};
};

} // namespace zd
