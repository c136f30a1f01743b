// Streaming a chat answer through each provider (OpenAI and Anthropic SSE, Ollama NDJSON; JSON events,
// think filter) from a loopback server that writes each event as it comes, against a bare QNetworkAccessManager reading the
// same bytes from the same server. Also 10x the events, non-ASCII text, and the worst
// shapes: many tiny events, each a lone "<" that the think filter must hold back and
// release, and one event as long as a stream line may be, full of escapes, non-ASCII text
// and markup. An argument runs only the shapes whose label holds it.
#include "core/ai/ai_text_stream.h"
#include "core/ai/ai_types.h"
#include "core/ai/anthropic_provider.h"
#include "core/ai/ollama_provider.h"
#include "core/ai/openai_compatible_provider.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <cstdio>

namespace {

// Answers every request with the stream body as a streaming server sends it: one write and
// flush per event, as fast as the socket takes them, from a thread of its own (a server
// is another process; it does not wait for the client to read).
class BodyServer : public QObject {
public:
    explicit BodyServer(QByteArray body) : m_events(splitEvents(body)), m_size(body.size()) {
        m_thread.start();
        moveToThread(&m_thread);
        QMetaObject::invokeMethod(this, [this] { listenHere(); }, Qt::BlockingQueuedConnection);
    }
    ~BodyServer() override {
        QMetaObject::invokeMethod(this, [this] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    // The body cut after each event: a blank line for SSE, a line for NDJSON.
    static QList<QByteArray> splitEvents(const QByteArray &body) {
        QList<QByteArray> out;
        const QByteArray sep = body.contains("\n\n") ? QByteArray("\n\n") : QByteArray("\n");
        qsizetype from = 0;
        while (from < body.size()) {
            qsizetype end = body.indexOf(sep, from);
            end = end < 0 ? body.size() : end + sep.size();
            out.append(body.mid(from, end - from));
            from = end;
        }
        return out;
    }
    void listenHere() {
        m_server = std::make_unique<QTcpServer>();
        m_server->listen(QHostAddress::LocalHost, 0);
        m_port = m_server->serverPort();
        connect(m_server.get(), &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server->nextPendingConnection()) {
                s->setParent(m_server.get());
                // Each event leaves at once, as a streaming server sends it (no waiting for
                // the client's acknowledgement of the one before).
                s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                auto buffer = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, buffer] {
                    *buffer += s->readAll();
                    const qsizetype end = buffer->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    qsizetype length = 0;
                    for (const QByteArray &line : buffer->left(end).split('\n'))
                        if (line.toLower().startsWith("content-length:"))
                            length = line.mid(15).trimmed().toLongLong();
                    if (buffer->size() < end + 4 + length)
                        return;
                    buffer->clear();
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nContent-Length: " +
                             QByteArray::number(m_size) + "\r\n\r\n");
                    s->flush();
                    for (const QByteArray &event : m_events) {
                        s->write(event);
                        s->flush();
                    }
                });
            }
        });
    }

    QThread m_thread;
    std::unique_ptr<QTcpServer> m_server;
    QList<QByteArray> m_events;
    qsizetype m_size = 0;
    quint16 m_port = 0;
};

QByteArray sseBody(int events, const QByteArray &piece) {
    QByteArray body;
    for (int i = 0; i < events; ++i)
        body += "data: {\"id\":\"c\",\"object\":\"chat.completion.chunk\",\"choices\":[{\"index\":0,\"delta\":{\"content\":\"" +
                piece + "\"}}]}\n\n";
    body += "data: {\"choices\":[],\"usage\":{\"prompt_tokens\":10,\"completion_tokens\":20}}\n\ndata: [DONE]\n\n";
    return body;
}

QByteArray anthropicBody(int events, const QByteArray &piece) {
    QByteArray body = "event: message_start\ndata: {\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":10,\"output_tokens\":1}}}\n\n";
    for (int i = 0; i < events; ++i)
        body += "event: content_block_delta\ndata: {\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\"" +
                piece + "\"}}\n\n";
    body += "event: message_delta\ndata: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":20}}\n\n"
            "event: message_stop\ndata: {\"type\":\"message_stop\"}\n\n";
    return body;
}

QByteArray ollamaBody(int events, const QByteArray &piece) {
    QByteArray body;
    for (int i = 0; i < events; ++i)
        body += "{\"model\":\"m\",\"created_at\":\"2024-01-01T00:00:00Z\",\"message\":{\"role\":\"assistant\",\"content\":\"" +
                piece + "\"},\"done\":false}\n";
    body += "{\"model\":\"m\",\"message\":{\"role\":\"assistant\",\"content\":\"\"},\"done\":true,\"prompt_eval_count\":10,\"eval_count\":20}\n";
    return body;
}

double throughProvider(zd::AiProvider &provider, qsizetype *chars) {
    QElapsedTimer t;
    t.start();
    QEventLoop loop;
    qsizetype got = 0;
    bool done = false;
    zd::AiRequest request;
    request.prompt = QStringLiteral("hi");
    auto stream = provider.completeStream(request, [](int, int) {});
    stream->listen([&](const QString &p) { got += p.size(); },
                   [&](std::exception_ptr e) {
                       if (e)
                           std::fprintf(stderr, "stream failed\n");
                       done = true;
                       loop.quit();
                   });
    if (!done)
        loop.exec();
    *chars = got;
    return t.nsecsElapsed() / 1e9;
}

double throughBareClient(QNetworkAccessManager &nam, const QString &url, qsizetype *bytes) {
    QElapsedTimer t;
    t.start();
    QNetworkRequest req(QUrl(url + QStringLiteral("/chat/completions")));
    req.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    QNetworkReply *reply = nam.post(req, QByteArray(R"({"model":"m","messages":[{"role":"user","content":"hi"}],"stream":true})"));
    QEventLoop loop;
    qsizetype got = 0;
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { got += reply->readAll().size(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    got += reply->readAll().size();
    reply->deleteLater();
    *bytes = got;
    return t.nsecsElapsed() / 1e9;
}

void compare(const char *label, const QByteArray &body, const std::function<std::unique_ptr<zd::AiProvider>(const QString &)> &make,
             int events, double goal) {
    BodyServer server(body);
    std::unique_ptr<zd::AiProvider> provider = make(server.baseUrl());
    QNetworkAccessManager nam;
    qsizetype chars = 0, bytes = 0;
    zd::bench::InterleavedRatio ratio(std::string(label) + " through the provider", "bare QNetworkAccessManager");
    ratio.run([&] { return throughProvider(*provider, &chars); }, [&] { return throughBareClient(nam, server.baseUrl(), &bytes); },
              3, 15);
    std::printf("%s: %d events, %lld bytes on the wire, %lld characters shown\n", label, events, (long long)bytes,
                (long long)chars);
    ratio.print(goal);
}

// One event as large as a stream line may be, the worst a long answer sent at once can
// be: escapes, non-ASCII text and markup all through it (a JSON string's bytes).
QByteArray hugePiece() {
    const QByteArray unit = "Caf\xc3\xa9 <b>\\\"quoted\\\"</b> and a line\\n";
    QByteArray piece;
    while (piece.size() + unit.size() < 900 * 1024)
        piece += unit;
    return piece;
}

std::unique_ptr<zd::AiProvider> openAi(const QString &url) {
    return std::make_unique<zd::OpenAiCompatibleProvider>(url, QStringLiteral("k"), QStringLiteral("m"), false);
}
std::unique_ptr<zd::AiProvider> anthropic(const QString &url) {
    return std::make_unique<zd::AnthropicProvider>(url, QStringLiteral("k"), QStringLiteral("m"));
}
std::unique_ptr<zd::AiProvider> ollama(const QString &url) { return std::make_unique<zd::OllamaProvider>(url, QStringLiteral("m")); }

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    // An argument picks the shapes whose label holds it (for profiling one of them).
    const QByteArray only = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    auto compare = [&only](const char *label, const QByteArray &body,
                           const std::function<std::unique_ptr<zd::AiProvider>(const QString &)> &make, int events,
                           double goal) {
        if (only.isEmpty() || QByteArray(label).contains(only))
            ::compare(label, body, make, events, goal);
    };
    compare("OpenAI 2,000 events", sseBody(2000, "word "), openAi, 2000, 1.3);
    compare("OpenAI 20,000 events (10x)", sseBody(20000, "word "), openAi, 20000, 1.3);
    compare("OpenAI 20,000 lone '<' events (worst shape)", sseBody(20000, "<"), openAi, 20000, 1.3);
    compare("OpenAI 20,000 non-ASCII events", sseBody(20000, "w\xc3\xb6rd "), openAi, 20000, 1.3);
    compare("OpenAI one 900 KiB event (worst shape)", sseBody(1, hugePiece()), openAi, 1, 1.3);
    compare("Anthropic 2,000 events", anthropicBody(2000, "word "), anthropic, 2000, 1.3);
    compare("Anthropic 20,000 events (10x)", anthropicBody(20000, "word "), anthropic, 20000, 1.3);
    compare("Anthropic 20,000 lone '<' events (worst shape)", anthropicBody(20000, "<"), anthropic, 20000, 1.3);
    compare("Anthropic one 900 KiB event (worst shape)", anthropicBody(1, hugePiece()), anthropic, 1, 1.3);
    compare("Ollama 2,000 events", ollamaBody(2000, "word "), ollama, 2000, 1.3);
    compare("Ollama 20,000 events (10x)", ollamaBody(20000, "word "), ollama, 20000, 1.3);
    compare("Ollama 20,000 lone '<' events (worst shape)", ollamaBody(20000, "<"), ollama, 20000, 1.3);
    compare("Ollama one 900 KiB event (worst shape)", ollamaBody(1, hugePiece()), ollama, 1, 1.3);
    return 0;
}
