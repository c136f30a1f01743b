/*
 * Lets a test play the part of the AI model without a network. The test queues replies in the
 * order in which the code under test will ask, runs that code, then reads the recorded requests.
 * useScriptedProvider connects one shared provider to a service and returns the same pointer, so
 * replies can be queued or replaced after the service is configured.
 */
#pragma once
// A provider that answers completions from a queue of scripted replies (a text, or an error
// to raise) and records every request it was given.
#include "core/ai/ai_service.h"
#include "core/ai/ai_types.h"
#include "support/qcoro_wait.h"

#include <nlohmann/json.hpp>

#include <deque>
#include <memory>
#include <variant>

namespace zd::test {

using ScriptedAnswer = std::variant<QString, std::exception_ptr>;

// Packed as an exception_ptr, the failure can wait in the same queue as the texts and is later
// thrown with its own type.
inline ScriptedAnswer providerFailure(const QString &message) {
    return std::make_exception_ptr(AiProviderException(message, 500));
}

class ScriptedCompletionProvider : public AiProvider {
public:
    std::deque<ScriptedAnswer> replies;
    QList<AiRequest> requests;

    QString id() const override { return QStringLiteral("scripted"); }
    QCoro::Task<AiResult> complete(AiRequest request) override {
        // Recorded before the queue is looked at, so a request beyond the script is counted too.
        requests << request;
        if (replies.empty())
            throw AiProviderException(QStringLiteral("no scripted reply left"));
        ScriptedAnswer next = replies.front();
        // Taken off before the error is raised, so a scripted failure uses up one reply just as a
        // text does.
        replies.pop_front();
        if (auto *error = std::get_if<std::exception_ptr>(&next))
            std::rethrow_exception(*error);
        AiResult result;
        result.content = std::get<QString>(next);
        co_return result;
    }
    // From here on nothing is scripted: these calls return empty values, take no reply and leave
    // no record.
    std::shared_ptr<AiTextStream> completeStream(AiRequest, AiUsageCallback) override { return {}; }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return {}; }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome{}; }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

// An AI service whose providers are one scripted provider, configured with `model`.
inline std::shared_ptr<ScriptedCompletionProvider> useScriptedProvider(AiService &service,
                                                                       const QString &model = QStringLiteral("m1")) {
    auto provider = std::make_shared<ScriptedCompletionProvider>();
    // The configuration is ignored and the same object returned each time, so a provider requested
    // again keeps its queue and its records.
    service.setProviderFactoryForTesting([provider](const AiConfig &) { return provider; });
    AiConfig config;
    config.providerType = AiProviderType::openaiCompatible;
    config.baseUrl = QStringLiteral("http://127.0.0.1:9");
    config.apiKey = QStringLiteral("k");
    config.model = model;
    config.enabled = true;
    wait(service.init(config));
    return provider;
}

} // namespace zd::test
