#include "core/ai/ai_http_client.h"

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace zd {

namespace {

int statusOf(QNetworkReply *reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QByteArray contentTypeOf(QNetworkReply *reply) { return reply->rawHeader("Content-Type"); }

bool isSuccess(int status) { return status >= 200 && status < 300; }

class StreamHandle : public AiHttpStreamHandle {
public:
    explicit StreamHandle(QNetworkReply *reply) : m_reply(reply) {}
    void cancel() override {
        m_cancelled = true;
        if (m_reply) {
            m_reply->disconnect();
            m_reply->abort();
            m_reply->deleteLater();
        }
    }
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

} // namespace

AiHttpClient::AiHttpClient() : m_nam(std::make_unique<QNetworkAccessManager>()) {
    m_nam->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

// Requests still running end as failures rather than never.
AiHttpClient::~AiHttpClient() { close(); }

void AiHttpClient::close() {
    if (m_closed)
        return;
    m_closed = true;
    const auto replies = m_nam->findChildren<QNetworkReply *>();
    for (QNetworkReply *reply : replies)
        reply->abort();
}

QNetworkReply *AiHttpClient::send(const AiHttpRequest &request) {
    QNetworkRequest req(request.url);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    if (request.method == "GET")
        return m_nam->get(req);
    return m_nam->sendCustomRequest(req, request.method, request.body);
}

QCoro::Task<AiHttpResponse> AiHttpClient::fetch(AiHttpRequest request) {
    AiHttpResponse out;
    if (m_closed) {
        out.networkError = QStringLiteral("HTTP client closed");
        co_return out;
    }
    if (!request.url.isValid()) {
        out.networkError = QStringLiteral("Invalid URL: ") + request.url.errorString();
        co_return out;
    }
    QPointer<QNetworkReply> reply = send(request);
    auto state = std::make_shared<AiHttpResponse>();
    auto cut = std::make_shared<bool>(false);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [r = reply.data(), state, cut] {
        const int status = statusOf(r);
        const qint64 cap = isSuccess(status) ? kWholeBodyCap : kErrorBodyCap;
        const qint64 room = cap - state->body.size();
        if (room > 0)
            state->body += r->read(room);
        if (r->bytesAvailable() > 0) {
            if (isSuccess(status)) {
                *cut = true;
                r->abort();
            } else {
                r->readAll();
            }
        }
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [r = reply.data(), state] {
        state->timedOut = true;
        r->abort();
    });
    timer.start(request.timeoutMs);
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    timer.stop();
    if (!reply) {
        out.networkError = QStringLiteral("request discarded");
        co_return out;
    }
    if (reply->bytesAvailable() > 0) {
        const qint64 cap = isSuccess(statusOf(reply)) ? kWholeBodyCap : kErrorBodyCap;
        state->body += reply->read(std::max<qint64>(0, cap - state->body.size()));
    }
    out = *state;
    out.status = statusOf(reply);
    out.contentType = contentTypeOf(reply);
    if (*cut)
        out.networkError = QStringLiteral("Response body exceeds %1 bytes").arg(kWholeBodyCap);
    else if (!out.timedOut && reply->error() != QNetworkReply::NoError && out.status == 0)
        out.networkError = reply->errorString();
    else if (!out.timedOut && reply->error() != QNetworkReply::NoError && isSuccess(out.status))
        out.networkError = reply->errorString();
    reply->deleteLater();
    co_return out;
}

std::shared_ptr<AiHttpStreamHandle> AiHttpClient::openStream(const AiHttpRequest &request, AiHttpStreamHandlers handlers) {
    auto h = std::make_shared<AiHttpStreamHandlers>(std::move(handlers));
    if (m_closed || !request.url.isValid()) {
        const QString error = m_closed ? QStringLiteral("HTTP client closed")
                                       : QStringLiteral("Invalid URL: ") + request.url.errorString();
        QTimer::singleShot(0, [h, error] { h->onEnd(AiHttpStreamEnd{false, error}); });
        return std::make_shared<StreamHandle>(nullptr);
    }
    QNetworkReply *reply = send(request);
    auto handle = std::make_shared<StreamHandle>(reply);
    auto headSeen = std::make_shared<bool>(false);
    auto timedOut = std::make_shared<bool>(false);
    auto *timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, timedOut, headSeen] {
        if (*headSeen)
            return;
        *timedOut = true;
        reply->abort();
    });
    timer->start(request.timeoutMs);
    auto head = [reply, h, headSeen, timer]() {
        if (*headSeen)
            return true;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return false;
        *headSeen = true;
        timer->stop();
        h->onHead(statusOf(reply), contentTypeOf(reply));
        return true;
    };
    std::weak_ptr<StreamHandle> weak = handle;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [head] { head(); });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, h, head, weak] {
        if (!head())
            return;
        auto alive = weak.lock();
        if (alive && alive->m_cancelled)
            return;
        h->onData(reply->readAll());
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, h, head, timedOut, weak] {
        auto alive = weak.lock();
        if (alive && alive->m_cancelled)
            return;
        AiHttpStreamEnd end;
        end.timedOut = *timedOut;
        if (!end.timedOut) {
            const bool hadHead = head();
            if (reply->bytesAvailable() > 0)
                h->onData(reply->readAll());
            if (reply->error() != QNetworkReply::NoError && (!hadHead || isSuccess(statusOf(reply))))
                end.error = reply->errorString();
        }
        reply->deleteLater();
        h->onEnd(end);
    });
    return handle;
}

QByteArrayView trimmedView(QByteArrayView view) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    qsizetype b = 0, e = view.size();
    while (b < e && space(view[b]))
        ++b;
    while (e > b && space(view[e - 1]))
        --e;
    return view.sliced(b, e - b);
}

bool AiLineReader::emitLine(QByteArrayView line, const std::function<bool(QByteArrayView)> &onLine, QString *error) {
    bool ascii = true;
    for (char c : line)
        if (uchar(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (!ascii) {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)decoder.decode(line);
        if (decoder.hasError()) {
            *error = QStringLiteral("Malformed UTF-8 in stream");
            m_stopped = true;
            return false;
        }
    }
    if (!onLine(line)) {
        m_stopped = true;
        return false;
    }
    return true;
}

bool AiLineReader::feed(const QByteArray &bytes, const std::function<bool(QByteArrayView)> &onLine, QString *error) {
    if (m_stopped)
        return false;
    const char *data = bytes.constData();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    if (m_afterCr && n > 0) {
        m_afterCr = false;
        if (data[0] == '\n')
            start = i = 1;
    }
    while (i < n) {
        const char c = data[i];
        if (c != '\n' && c != '\r') {
            ++i;
            continue;
        }
        bool ok;
        if (m_buffer.isEmpty()) {
            ok = emitLine(QByteArrayView(data + start, i - start), onLine, error);
        } else {
            m_buffer.append(data + start, i - start);
            QByteArray line;
            line.swap(m_buffer);
            ok = emitLine(line, onLine, error);
        }
        if (!ok)
            return false;
        ++i;
        if (c == '\r') {
            if (i < n && data[i] == '\n')
                ++i;
            else if (i == n)
                m_afterCr = true;
        }
        start = i;
    }
    m_buffer.append(data + start, n - start);
    if (m_buffer.size() > m_max) {
        *error = QStringLiteral("Stream line exceeds %1 bytes").arg(m_max);
        m_stopped = true;
        return false;
    }
    return true;
}

bool AiLineReader::finish(const std::function<bool(QByteArrayView)> &onLine, QString *error) {
    if (m_stopped)
        return false;
    if (m_buffer.isEmpty())
        return true;
    QByteArray line;
    line.swap(m_buffer);
    return emitLine(line, onLine, error);
}

} // namespace zd
