// Fuzz entry point: what an AI server answers. The first byte picks the provider (OpenAI
// compatible, Anthropic, Ollama) and the call (a completion, a streamed completion, a tool
// step, the model list, embeddings); the second the size of the pieces the answer arrives in;
// the third its status (mostly 200) and charset; the rest is the answer's body. The answer is
// replayed through the provider's own HTTP client, so the provider's reply decoding (JSON
// replies, the event stream and the line stream) meets the bytes as from the network.
//
// Checks: every call ends (a stream ends or fails exactly once), nothing but the documented
// errors comes out, and the answer arriving in pieces gives exactly what it gives in one piece.
#include "core/ai/ai_http_client.h"
#include "core/ai/ai_text_stream.h"
#include "core/ai/anthropic_provider.h"
#include "core/ai/ollama_provider.h"
#include "core/ai/openai_compatible_provider.h"
#include "core/http/net_plugin.h"
#include "utils/errors.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTimer>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace zd;

namespace {

[[noreturn]] void fail(const char *what) {
    std::fprintf(stderr, "ai provider replies: %s\n", what);
    std::abort();
}

struct Recorded {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    qsizetype piece = 0; // 0: the body in one piece
};

class RecordedExchange : public HttpExchange {
public:
    void cancel() override { cancelled = true; }
    bool cancelled = false;
};

// Answers every request with the recorded answer, later on the event loop, as a transport does.
class RecordedSession : public HttpSession {
public:
    explicit RecordedSession(Recorded r) : m_r(std::move(r)) {}
    std::shared_ptr<HttpExchange> exchange(const HttpExchangeRequest &, HttpExchangeHandlers h) override {
        auto ex = std::make_shared<RecordedExchange>();
        QTimer::singleShot(0, [ex, h = std::move(h), r = m_r] {
            if (ex->cancelled)
                return;
            if (h.onHeaders)
                h.onHeaders({{QByteArray("content-type"), r.contentType}});
            if (ex->cancelled)
                return;
            h.onHead(r.status, r.contentType);
            const qsizetype step = r.piece > 0 ? r.piece : std::max<qsizetype>(1, r.body.size());
            for (qsizetype at = 0; at < r.body.size(); at += step) {
                if (ex->cancelled)
                    return;
                h.onData(r.body.mid(at, step));
            }
            if (!ex->cancelled)
                h.onEnd(QString());
        });
        return ex;
    }

private:
    Recorded m_r;
};

void ensureApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "ai_provider_replies";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

// Runs the event loop until `done`; a call that does not end is a fault.
template <typename Done> void runUntil(Done done) {
    for (int i = 0; i < 10000 && !done(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!done())
        fail("a call never ended");
}

template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *out, QString *error, bool *done) {
    try {
        out->emplace(co_await task);
    } catch (const AiProviderException &e) {
        *error = QStringLiteral("provider: ") + errorMessage(e);
    } catch (const std::exception &e) {
        // Documented as well: the tool step raises what the reply does not hold.
        *error = QStringLiteral("other: ") + errorMessage(e);
    }
    *done = true;
}

template <typename T> QString outcome(QCoro::Task<T> task, const std::function<QString(const T &)> &show) {
    std::optional<T> out;
    QString error;
    bool done = false;
    auto runner = capture(std::move(task), &out, &error, &done);
    runUntil([&] { return done; });
    return out ? QStringLiteral("ok ") + show(*out) : QStringLiteral("error ") + error;
}

QString streamOutcome(AiProvider &provider) {
    QString text;
    QString usage;
    int ends = 0;
    QString ending;
    AiRequest request;
    request.prompt = QStringLiteral("hi");
    auto stream = provider.completeStream(request, [&](int in, int out) { usage += QStringLiteral("%1/%2 ").arg(in).arg(out); });
    stream->listen([&](const QString &piece) { text += piece; },
                   [&](std::exception_ptr e) {
                       ++ends;
                       ending = e ? QStringLiteral("failed ") + errorMessage(e) : QStringLiteral("ended");
                   });
    runUntil([&] { return ends > 0; });
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (ends != 1)
        fail("a stream ended more than once");
    return ending + QStringLiteral(" | ") + usage + QStringLiteral("| ") + text;
}

QString run(AiProvider &provider, int call) {
    switch (call) {
    case 0: {
        AiRequest request;
        request.prompt = QStringLiteral("hi");
        return outcome<AiResult>(provider.complete(request), [](const AiResult &r) {
            return r.content + QStringLiteral(" | ") + r.model + QStringLiteral(" %1/%2").arg(r.inputTokens).arg(r.outputTokens);
        });
    }
    case 1:
        return streamOutcome(provider);
    case 2: {
        const Json messages = Json::array({Json{{"role", "user"}, {"content", "x"}}});
        const Json tools = Json::array({Json{{"type", "function"},
                                             {"function", Json{{"name", "find"}, {"parameters", Json::object()}}}}});
        return outcome<Json>(provider.completeWithTools(messages, QStringLiteral("sys"), tools),
                             [](const Json &j) {
                                 // Ollama's tool call ids carry the time of the reply.
                                 static const QRegularExpression stamp(QStringLiteral("call_[0-9]+_"));
                                 return QString::fromStdString(j.dump()).replace(stamp, QStringLiteral("call_T_"));
                             });
    }
    case 3:
        return outcome<QList<AiModelInfo>>(provider.listModels(), [](const QList<AiModelInfo> &models) {
            QString s;
            for (const AiModelInfo &m : models)
                s += m.toString() + QLatin1Char(';');
            return s;
        });
    default: {
        AiEmbedRequest request;
        request.input = {QStringLiteral("a"), QStringLiteral("b")};
        request.model = QStringLiteral("m");
        return outcome<std::optional<AiEmbedResult>>(provider.embed(request), [](const std::optional<AiEmbedResult> &r) {
            QString s;
            if (r)
                for (const auto &v : r->vectors)
                    s += QString::number(v.size()) + QLatin1Char(',') + (v.isEmpty() ? QString() : QString::number(v.first()));
            return s;
        });
    }
    }
}

AiProvider &provider(int which) {
    static OpenAiCompatibleProvider openAi(QStringLiteral("http://127.0.0.1:9/v1"), QStringLiteral("sk-fuzz-key"),
                                           QStringLiteral("gpt-x"), false);
    static AnthropicProvider anthropic(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("sk-fuzz-key"),
                                       QStringLiteral("claude-x"));
    static OllamaProvider ollama(QStringLiteral("http://127.0.0.1:9"), QStringLiteral("llama-x"));
    if (which == 0)
        return openAi;
    if (which == 1)
        return anthropic;
    return ollama;
}

void answerWith(int which, Recorded r) {
    auto client = std::make_shared<AiHttpClient>(std::make_unique<RecordedSession>(std::move(r)));
    AiProvider &p = provider(which);
    if (which == 0)
        static_cast<OpenAiCompatibleProvider &>(p).setHttpClientForTesting(client);
    else if (which == 1)
        static_cast<AnthropicProvider &>(p).setHttpClientForTesting(client);
    else
        static_cast<OllamaProvider &>(p).setHttpClientForTesting(client);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 3)
        return 0;
    ensureApp();
    const int which = data[0] % 3;
    const int call = (data[0] / 3) % 5;
    Recorded r;
    r.piece = 1 + data[1] % 128;
    r.status = data[2] < 224 ? 200 : 400 + data[2] % 110;
    const bool latin1 = data[2] & 0x10;
    r.contentType = call == 1 ? QByteArray(which == 2 ? "application/x-ndjson" : "text/event-stream")
                              : QByteArray("application/json");
    if (latin1)
        r.contentType += "; charset=iso-8859-1";
    r.body = QByteArray(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3));

    answerWith(which, r);
    const QString inPieces = run(provider(which), call);
    r.piece = 0;
    answerWith(which, r);
    const QString whole = run(provider(which), call);
    if (inPieces != whole) {
        std::fprintf(stderr, "in pieces: %s\nwhole:     %s\n", qPrintable(inPieces), qPrintable(whole));
        fail("the answer in pieces reads differently");
    }
    answerWith(which, Recorded{});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}
