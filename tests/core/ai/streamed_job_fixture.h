/*
 * Runs streamed AI jobs either against the loopback server through the real provider or against a
 * provider that never answers. SetUp installs the provider factory, and a test then calls
 * configure() or configureSilent() before it uses the service. Replies are scripted from SSE
 * pieces, record() keeps what a stream delivers, and the request bodies can be read back from the
 * server afterwards.
 */
#pragma once
// What the tests of the streamed AI services share: an AI service whose OpenAI-compatible
// provider talks to a loopback server, a scheduler of their own, SSE replies, a listener
// that keeps what a job's stream delivered, and the request bodies the server received.
#include "core/ai/ai_broadcast_stream.h"
#include "core/ai/ai_job_scheduler.h"
#include "core/ai/ai_service.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/openai_compatible_provider.h"

#include "loopback_ai_server.h"
#include "support/qcoro_wait.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace zd::test {

inline const QString kTestKey = QStringLiteral("sk-test-0123456789abcdefghij");

inline QByteArray sseChunk(const QString &text) {
    // The extra pair of braces makes "choices" an array holding one object; with one pair fewer it
    // would become a plain object. The blank line after the data ends the SSE event.
    nlohmann::json j = {{"choices", {{{"delta", {{"content", text.toStdString()}}}}}}};
    return "data: " + QByteArray::fromStdString(j.dump()) + "\n\n";
}

// One SSE piece per chunk, then the end marker.
inline ScriptedReply sseReply(const QStringList &chunks, ScriptedReply::Ending ending = ScriptedReply::Ending::close,
                              bool done = true) {
    ScriptedReply r;
    for (const QString &c : chunks)
        r.pieces << sseChunk(c);
    // Passing done as false leaves out the end marker, which plays a reply that stops before it is
    // complete.
    if (done)
        r.pieces << "data: [DONE]\n\n";
    r.ending = ending;
    return r;
}

// The whole body goes out as one piece of plain JSON, not as an event stream.
inline ScriptedReply jsonError(int status, QByteArray body) {
    ScriptedReply r;
    r.status = status;
    r.contentType = "application/json";
    r.pieces = {std::move(body)};
    return r;
}

// Errors are listed and closes counted, rather than kept as flags, so a test can notice an end
// that is reported twice.
struct StreamLog {
    QStringList chunks;
    QList<std::exception_ptr> errors;
    int closes = 0;
    QString text() const { return chunks.join(QString()); }
    QString errorText() const { return errors.isEmpty() ? QString() : errorMessage(errors.first()); }
};

// The three callbacks share ownership of the log, so it lives as long as the stream holds them.
inline std::shared_ptr<StreamLog> record(const std::shared_ptr<AiBroadcastStream> &stream) {
    auto log = std::make_shared<StreamLog>();
    stream->listen([log](const QString &c) { log->chunks << c; }, [log](std::exception_ptr e) { log->errors << e; },
                   [log] { ++log->closes; });
    return log;
}

// A provider whose streams start and then say nothing; it notes each stream it made and
// whether that stream was cancelled.
class SilentProvider : public AiProvider {
public:
    // Shared between the list and the cancel handler, so a test sees the flag change after the
    // stream was handed out.
    struct Made {
        AiRequest request;
        bool cancelled = false;
    };
    QList<std::shared_ptr<Made>> streams;
    // When set, every stream fails at once with a plain error of this text.
    std::optional<QString> failWith;

    QString id() const override { return QStringLiteral("silent"); }
    QCoro::Task<AiResult> complete(AiRequest) override { co_return AiResult(); }
    std::shared_ptr<AiTextStream> completeStream(AiRequest request, AiUsageCallback) override {
        auto made = std::make_shared<Made>();
        made->request = std::move(request);
        streams << made;
        // Copied when the stream is made, so changing failWith later affects only streams made
        // after that.
        const auto failure = failWith;
        return AiTextStream::create([made, failure](const std::shared_ptr<AiTextStream> &s) {
            // Set before a possible failure, so the stream has its handler from the start.
            s->setCancelHandler([made] { made->cancelled = true; });
            if (failure)
                s->fail(std::make_exception_ptr(std::runtime_error(failure->toStdString())));
        });
    }
    QCoro::Task<Json> completeWithTools(Json, QString, Json) override { co_return Json(); }
    QCoro::Task<std::optional<AiEmbedResult>> embed(AiEmbedRequest) override { co_return std::nullopt; }
    QCoro::Task<QList<AiModelInfo>> listModels() override { co_return QList<AiModelInfo>(); }
    QCoro::Task<AiProbeOutcome> probeConnection() override { co_return AiProbeOutcome(); }
    void dispose() override {}
    bool supportsEmbedding() const override { return false; }
};

class StreamedJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Retries are kept, but wait in units of one millisecond so that tests of them stay quick.
        scheduler.setRetryDelayUnitMs(1);
        service.setProviderFactoryForTesting([](const AiConfig &config) {
            auto p = std::make_shared<OpenAiCompatibleProvider>(config.baseUrl, config.apiKey, config.model, false);
            p->setTimeoutsForTesting(AiTimeouts{2000, 2000});
            return p;
        });
    }

    // Must run after the factory is set, because init builds the provider with it. The ASSERT
    // leaves only this function when it fails; the calling test carries on.
    void configure(const QString &model = QStringLiteral("writer-model")) {
        AiConfig c;
        c.providerType = AiProviderType::openaiCompatible;
        c.apiKey = kTestKey;
        c.baseUrl = server.baseUrl();
        c.model = model;
        c.enabled = true;
        test::wait(service.init(c));
        ASSERT_TRUE(service.provider());
    }

    // The service's providers become one silent provider.
    std::shared_ptr<SilentProvider> configureSilent() {
        auto silent = std::make_shared<SilentProvider>();
        // Replaces the factory from SetUp. The same instance is returned for every configuration,
        // so its list of streams survives a rebuild of the provider.
        service.setProviderFactoryForTesting([silent](const AiConfig &) { return silent; });
        configure();
        return silent;
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A missing
    // request is reported and gives a null JSON value, and a body that is not JSON throws.
    nlohmann::json body(int i = 0) const {
        EXPECT_GT(server.bodies.size(), i);
        if (server.bodies.size() <= i)
            return {};
        return nlohmann::json::parse(server.bodies[i].toStdString());
    }
    // Relies on the system prompt being the first message; userOf likewise takes the last message
    // as the user's.
    static QString systemOf(const nlohmann::json &b) {
        return QString::fromStdString(b["messages"][0]["content"].get<std::string>());
    }
    static QString userOf(const nlohmann::json &b) {
        return QString::fromStdString(b["messages"].back()["content"].get<std::string>());
    }
    bool idle() const { return scheduler.runningIds().isEmpty() && scheduler.queuedIds().isEmpty(); }

    // Members are destroyed in reverse order, so the scheduler goes first, then the service, and
    // the server outlives both.
    LoopbackAiServer server;
    AiService service;
    AiJobScheduler scheduler;
};

} // namespace zd::test
