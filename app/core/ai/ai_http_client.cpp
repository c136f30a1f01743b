#include "core/ai/ai_http_client.h"

#include "core/http/net_plugin.h"

#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <cstring>

namespace zd {

namespace {

bool isSuccess(int status) { return status >= 200 && status < 300; }

const QString kAborted = QStringLiteral("Operation canceled");

struct FetchState {
    AiHttpResponse out;
    bool cut = false;
    bool done = false;
    std::coroutine_handle<> waiter;
    std::shared_ptr<HttpExchange> exchange;
    QTimer *timer = nullptr;
};

// Resumes the waiting fetch once its exchange has ended.
struct FetchEnd {
    std::shared_ptr<FetchState> state;
    bool await_ready() const noexcept { return state->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
    void await_resume() const noexcept {}
};

class StreamHandle : public AiHttpStreamHandle {
public:
    ~StreamHandle() override { stopTimer(); }
    void cancel() override {
        if (m_cancelled)
            return;
        m_cancelled = true;
        stopTimer();
        if (m_exchange)
            m_exchange->cancel();
        if (m_onGone)
            m_onGone();
    }
    void stopTimer() {
        if (m_timer) {
            m_timer->stop();
            m_timer->deleteLater();
            m_timer = nullptr;
        }
    }
    std::shared_ptr<HttpExchange> m_exchange;
    QTimer *m_timer = nullptr;
    std::function<void()> m_onGone;
    bool m_cancelled = false;
    bool m_headSeen = false;
};

} // namespace

AiHttpClient::AiHttpClient() {
    if (NetPlugin *plugin = netPlugin(&m_unavailable))
        m_session = plugin->createSession();
}

// Requests still running end as failures rather than never.
AiHttpClient::~AiHttpClient() {
    close();
    m_session.reset();
}

void AiHttpClient::close() {
    if (m_closed)
        return;
    m_closed = true;
    const auto live = m_live;
    m_live.clear();
    for (const auto &[id, abort] : live)
        abort();
}

std::uint64_t AiHttpClient::track(std::function<void()> abort) {
    const std::uint64_t id = ++m_nextId;
    m_live.emplace(id, std::move(abort));
    return id;
}

QString AiHttpClient::refusal(const AiHttpRequest &request) const {
    if (m_closed)
        return QStringLiteral("HTTP client closed");
    if (!m_session)
        return m_unavailable.isEmpty() ? QStringLiteral("Network access is unavailable") : m_unavailable;
    if (!request.url.isValid())
        return QStringLiteral("Invalid URL: ") + request.url.errorString();
    return {};
}

QCoro::Task<AiHttpResponse> AiHttpClient::fetch(AiHttpRequest request) {
    AiHttpResponse out;
    if (const QString refused = refusal(request); !refused.isEmpty()) {
        out.networkError = refused;
        co_return out;
    }
    auto state = std::make_shared<FetchState>();
    std::uint64_t id = 0;
    // Ends the exchange once and wakes the fetch.
    auto finish = [this, state, &id](const QString &error) {
        if (state->done)
            return;
        state->done = true;
        if (state->timer) {
            state->timer->stop();
            state->timer->deleteLater();
            state->timer = nullptr;
        }
        untrack(id);
        const int status = state->out.status;
        if (state->cut)
            state->out.networkError = QStringLiteral("Response body exceeds %1 bytes").arg(kWholeBodyCap);
        else if (!state->out.timedOut && !error.isEmpty() && (status == 0 || isSuccess(status)))
            state->out.networkError = error;
        if (state->waiter)
            std::exchange(state->waiter, {}).resume();
    };
    HttpExchangeHandlers handlers;
    handlers.onHead = [state](int status, const QByteArray &contentType) {
        state->out.status = status;
        state->out.contentType = contentType;
    };
    handlers.onData = [state, finish](const QByteArray &bytes) {
        if (state->done)
            return;
        const bool success = isSuccess(state->out.status);
        const qint64 cap = success ? kWholeBodyCap : kErrorBodyCap;
        const qint64 room = cap - state->out.body.size();
        if (room > 0)
            state->out.body += bytes.left(room);
        if (bytes.size() > room && success) {
            state->cut = true;
            state->exchange->cancel();
            finish(QString());
        }
    };
    handlers.onEnd = [finish](const QString &error) { finish(error); };
    HttpExchangeRequest exchangeRequest{request.method, request.url, request.headers, request.body};
    state->exchange = m_session->exchange(exchangeRequest, std::move(handlers));
    id = track([state, finish] {
        state->exchange->cancel();
        finish(kAborted);
    });
    state->timer = new QTimer;
    state->timer->setSingleShot(true);
    QObject::connect(state->timer, &QTimer::timeout, [state, finish] {
        state->out.timedOut = true;
        state->exchange->cancel();
        finish(QString());
    });
    state->timer->start(request.timeoutMs);
    FetchEnd ended{state};
    co_await ended;
    out = std::move(state->out);
    co_return out;
}

std::shared_ptr<AiHttpStreamHandle> AiHttpClient::openStream(const AiHttpRequest &request, AiHttpStreamHandlers handlers) {
    auto h = std::make_shared<AiHttpStreamHandlers>(std::move(handlers));
    auto handle = std::make_shared<StreamHandle>();
    if (const QString refused = refusal(request); !refused.isEmpty()) {
        QTimer::singleShot(0, [h, refused] { h->onEnd(AiHttpStreamEnd{false, refused}); });
        return handle;
    }
    std::weak_ptr<StreamHandle> weak = handle;
    // The handle is held by its caller; the exchange's handlers see it weakly.
    auto end = [this, weak, h](const AiHttpStreamEnd &ending) {
        auto alive = weak.lock();
        if (!alive || alive->m_cancelled)
            return;
        alive->m_cancelled = true;
        alive->stopTimer();
        alive->m_onGone();
        h->onEnd(ending);
    };
    HttpExchangeHandlers exchangeHandlers;
    exchangeHandlers.onHead = [weak, h](int status, const QByteArray &contentType) {
        auto alive = weak.lock();
        if (!alive || alive->m_cancelled)
            return;
        alive->m_headSeen = true;
        alive->stopTimer();
        h->onHead(status, contentType);
    };
    exchangeHandlers.onData = [weak, h](const QByteArray &bytes) {
        auto alive = weak.lock();
        if (alive && !alive->m_cancelled)
            h->onData(bytes);
    };
    exchangeHandlers.onEnd = [end](const QString &error) { end(AiHttpStreamEnd{false, error}); };
    HttpExchangeRequest exchangeRequest{request.method, request.url, request.headers, request.body};
    handle->m_exchange = m_session->exchange(exchangeRequest, std::move(exchangeHandlers));
    const std::uint64_t id = track([weak, end] {
        if (auto alive = weak.lock(); alive && alive->m_exchange)
            alive->m_exchange->cancel();
        end(AiHttpStreamEnd{false, kAborted});
    });
    handle->m_onGone = [this, id] { untrack(id); };
    handle->m_timer = new QTimer;
    handle->m_timer->setSingleShot(true);
    QObject::connect(handle->m_timer, &QTimer::timeout, [weak, end] {
        auto alive = weak.lock();
        if (!alive || alive->m_headSeen)
            return;
        alive->m_exchange->cancel();
        end(AiHttpStreamEnd{true, QString()});
    });
    handle->m_timer->start(request.timeoutMs);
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

namespace {

// Eight bytes at a time: lines are mostly ASCII and this runs on every one.
bool isAscii(QByteArrayView bytes) {
    const char *p = bytes.data();
    qsizetype n = bytes.size();
    for (; n >= 8; p += 8, n -= 8) {
        quint64 word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; n > 0; ++p, --n)
        if (uchar(*p) >= 0x80)
            return false;
    return true;
}

// The next CR or LF at or after `from`, or `n`; `nextCr` and `nextLf` cache the searches.
qsizetype nextBreak(const char *data, qsizetype n, qsizetype from, qsizetype &nextCr, qsizetype &nextLf) {
    auto find = [data, n](qsizetype at, char c) {
        const void *hit = at < n ? std::memchr(data + at, c, size_t(n - at)) : nullptr;
        return hit ? static_cast<const char *>(hit) - data : n;
    };
    if (nextCr < from)
        nextCr = find(from, '\r');
    if (nextLf < from)
        nextLf = find(from, '\n');
    return std::min(nextCr, nextLf);
}

} // namespace

bool AiLineReader::emitLine(QByteArrayView line, const std::function<bool(QByteArrayView)> &onLine, QString *error) {
    if (!isAscii(line)) {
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
    qsizetype nextCr = -1, nextLf = -1;
    while (i < n) {
        i = nextBreak(data, n, i, nextCr, nextLf);
        if (i == n)
            break;
        const char c = data[i];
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
