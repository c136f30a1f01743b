/*
 * Sends one provider's requests over an HttpSession and cuts streamed bodies into checked lines.
 * fetch() suspends until the exchange ends, overruns its cap, times out or is aborted, then
 * returns the gathered answer; openStream() passes head, data and end on to the caller's handlers.
 * Both register an abort function in m_live, which close() runs and a finished request removes.
 * AiLineReader works apart from the client and keeps the unfinished line between calls to feed().
 * State is shared between callbacks without locks, so they must not run concurrently.
 */
#include "core/ai/ai_http_client.h"

#include "core/http/net_plugin.h"

#include <QTimer>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <coroutine>
#include <cstring>

namespace zd {

namespace {

// Status 0, meaning that no head has arrived yet, does not count as success.
bool isSuccess(int status) { return status >= 200 && status < 300; }

const QString kAborted = QStringLiteral("Operation canceled");

// Shared by the exchange's handlers, the timer, the abort function and the suspended fetch. The
// first of them to end the request sets done, and later endings are ignored.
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
    // An exchange that ended before the co_await has no waiter to resume, so the fetch must not
    // suspend then.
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
        // Set before the exchange is cancelled, so an end that the exchange reports in response is
        // dropped. A caller that cancels gets no onEnd.
        m_cancelled = true;
        stopTimer();
        if (m_exchange)
            m_exchange->cancel();
        // Empty on the handle of a refused request, which also has no exchange.
        if (m_onGone)
            m_onGone();
    }
    // This can run inside the timer's own timeout signal, so the timer is deleted later and not on
    // the spot.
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
    // True after a normal end, an error or a time-out as well as after cancel(): no more handlers
    // are called.
    bool m_cancelled = false;
    bool m_headSeen = false;
};

} // namespace

AiHttpClient::AiHttpClient() {
    // Without the plugin m_session stays null, and refusal() reports m_unavailable or a general
    // message.
    if (NetPlugin *plugin = netPlugin(&m_unavailable))
        m_session = plugin->createSession();
}

AiHttpClient::AiHttpClient(std::unique_ptr<HttpSession> session) : m_session(std::move(session)) {}

// Requests still running end as failures rather than never.
AiHttpClient::~AiHttpClient() {
    // Running exchanges are aborted while the session still exists; only then is it released.
    close();
    m_session.reset();
}

void AiHttpClient::close() {
    if (m_closed)
        return;
    // Set first, so a request started from a callback of an aborted one is refused.
    m_closed = true;
    // Works on a copy because ending a request calls untrack(), which erases from m_live and would
    // upset the loop.
    const auto live = m_live;
    m_live.clear();
    for (const auto &[id, abort] : live)
        abort();
}

std::uint64_t AiHttpClient::track(std::function<void()> abort) {
    // Ids start at 1, so the 0 that fetch() begins with matches no entry.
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
    // Captured by reference in finish because track() supplies the value only after the handlers
    // are built. It lives in the coroutine frame; calls arriving after the end stop at the done
    // check before touching it.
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
        // An error counts as a network error only before the head or after a 2xx status. If a 500
        // answer breaks off, networkError stays empty and the status tells the failure. A time-out
        // is told by its flag alone.
        const int status = state->out.status;
        if (state->cut)
            state->out.networkError = QStringLiteral("Response body exceeds %1 bytes").arg(kWholeBodyCap);
        else if (!state->out.timedOut && !error.isEmpty() && (status == 0 || isSuccess(status)))
            state->out.networkError = error;
        // Must stay last: the resumed fetch runs on from here, and its frame, with id in it, may
        // be gone afterwards. The waiter is cleared first so that it is resumed once.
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
        // Error bodies are clipped and success bodies must fit. With 60 KiB of a 404 body held, a
        // 10 KiB chunk adds 4 KiB and the rest is ignored. A 2xx body that passes its cap cancels
        // the exchange; one of exactly the cap is accepted.
        const qint64 cap = success ? kWholeBodyCap : kErrorBodyCap;
        const qint64 room = cap - state->out.body.size();
        if (room > 0)
            state->out.body += bytes.left(room);
        if (bytes.size() > room && success) {
            // Set before cancel(), so that finish already picks the cap message if cancelling
            // reports an end at once.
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
    // The timer has no parent; finish stops it and schedules its deletion.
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
    // Shared so that the callbacks below use one set of handlers, whichever of them runs last.
    auto h = std::make_shared<AiHttpStreamHandlers>(std::move(handlers));
    auto handle = std::make_shared<StreamHandle>();
    if (const QString refused = refusal(request); !refused.isEmpty()) {
        // Reported from the event loop, so onEnd does not run before the caller has received the
        // handle.
        QTimer::singleShot(0, [h, refused] { h->onEnd(AiHttpStreamEnd{false, refused}); });
        return handle;
    }
    std::weak_ptr<StreamHandle> weak = handle;
    // The handle is held by its caller; the exchange's handlers see it weakly.
    auto end = [this, weak, h](const AiHttpStreamEnd &ending) {
        // Locking keeps the handle alive through onEnd even if the caller lets go of it there.
        // Once the caller has dropped it, this fails and no onEnd follows.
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
        // The time-out ends with the head. After that the body may pause or run for any length of
        // time.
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
        // Unlike the handle's own cancel(), close() does notify the caller through onEnd.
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

// The result points into the caller's bytes and must not outlive them. Input of white space alone
// gives an empty view.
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

// The first byte at or after `p` with its high bit set, or `end`: lines are mostly ASCII
// and this runs over every byte of them.
const unsigned char *skipAscii(const unsigned char *p, const unsigned char *end) {
#ifdef __SSE2__
    // The mask holds the top bit of each of 16 bytes, lowest bit first, so a mask of 0x0008 means
    // the byte at p + 3.
    for (; end - p >= 16; p += 16)
        if (const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))))
            return p + std::countr_zero(unsigned(mask));
#endif
    // On little-endian machines the first byte in memory is the lowest in the word. If byte 2 is
    // the first high one, the lowest set bit is 23, and 23 / 8 gives 2. The memcpy allows any
    // alignment.
    if constexpr (std::endian::native == std::endian::little) {
        for (; end - p >= 8; p += 8) {
            quint64 word;
            std::memcpy(&word, p, 8);
            if (const quint64 high = word & 0x8080808080808080ull)
                return p + std::countr_zero(high) / 8;
        }
    }
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

// Whether `bytes` is well-formed UTF-8: no overlong form, no surrogate, nothing past
// U+10FFFF and no sequence cut short. Checked in place, without decoding.
bool isValidUtf8(QByteArrayView bytes) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *const end = p + bytes.size();
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    for (;;) {
        p = skipAscii(p, end);
        if (p == end)
            return true;
        const unsigned char c = *p;
        const qsizetype left = end - p;
        if (c < 0xC2) {
            return false; // a continuation byte first, or an overlong two-byte form
        } else if (c < 0xE0) {
            if (left < 2 || !continuation(p[1]))
                return false;
            p += 2;
        } else if (c < 0xF0) {
            if (left < 3 || !continuation(p[2]))
                return false;
            // Narrows the second byte for two leads. After E0 a value below A0 would be an
            // overlong form; after ED a value above 9F would be a surrogate, as ED A0 80 is
            // U+D800.
            const unsigned char lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
            if (p[1] < lo || p[1] > hi)
                return false;
            p += 3;
        } else if (c < 0xF5) {
            if (left < 4 || !continuation(p[2]) || !continuation(p[3]))
                return false;
            // F0 90 80 80 is U+10000, the first character needing four bytes, and F4 8F BF BF is
            // U+10FFFF, the last one there is.
            const unsigned char lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
            if (p[1] < lo || p[1] > hi)
                return false;
            p += 4;
        } else {
            return false;
        }
    }
}

// The next CR or LF at or after `from`, or `n`, in one pass that also notes in `nonAscii`
// whether a byte before it has its high bit set (a line without one is valid UTF-8).
qsizetype nextBreak(const char *data, qsizetype n, qsizetype from, bool &nonAscii) {
    qsizetype i = from;
#ifdef __SSE2__
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
    int high = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const int breaks = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        const int bytesHigh = _mm_movemask_epi8(v);
        if (breaks) {
            const int at = std::countr_zero(unsigned(breaks));
            // Only bytes before the break count. With the break at 5 the mask is 0x1F, so a high
            // byte at 9, which belongs to a later line, is left out.
            nonAscii |= (high | (bytesHigh & ((1 << at) - 1))) != 0;
            return i + at;
        }
        high |= bytesHigh;
    }
    nonAscii |= high != 0;
#endif
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        if (c == '\n' || c == '\r')
            return i;
        nonAscii |= c >= 0x80;
    }
    return n;
}

} // namespace

// m_stopped is final: later calls to feed() and finish() return false. When onLine itself asks to
// stop, `error` is left untouched, which sets that case apart from a fault. A line of exactly
// m_max bytes passes.
bool AiLineReader::emitLine(QByteArrayView line, bool ascii, const std::function<bool(QByteArrayView)> &onLine,
                            QString *error) {
    if (line.size() > m_max) {
        *error = QStringLiteral("Stream line exceeds %1 bytes").arg(m_max);
        m_stopped = true;
        return false;
    }
    if (!ascii && !isValidUtf8(line)) {
        *error = QStringLiteral("Malformed UTF-8 in stream");
        m_stopped = true;
        return false;
    }
    if (!onLine(line)) {
        m_stopped = true;
        return false;
    }
    return true;
}

bool AiLineReader::feed(QByteArrayView bytes, const std::function<bool(QByteArrayView)> &onLine, QString *error) {
    if (m_stopped)
        return false;
    const char *data = bytes.data();
    const qsizetype n = bytes.size();
    qsizetype start = 0;
    qsizetype i = 0;
    // Joins a CR LF split between two reads: after "a\r", a read of "\nb" skips the LF instead of
    // reporting an empty line. An empty read keeps the flag.
    if (m_afterCr && n > 0) {
        m_afterCr = false;
        if (data[0] == '\n')
            start = i = 1;
    }
    while (i < n) {
        bool nonAscii = false;
        i = nextBreak(data, n, i, nonAscii);
        if (i == n)
            break;
        const char c = data[i];
        bool ok;
        // With nothing buffered the line is passed as a view into this read, without a copy, so
        // onLine must copy what it wants to keep.
        if (m_buffer.isEmpty()) {
            ok = emitLine(QByteArrayView(data + start, i - start), !nonAscii, onLine, error);
        } else {
            // A line begun in an earlier read: checked whole.
            m_buffer.append(data + start, i - start);
            QByteArray line;
            // Empties m_buffer before onLine runs, while the local array keeps the bytes alive.
            // The joined line is checked in full because nonAscii describes only its last part and
            // a character may be split between reads.
            line.swap(m_buffer);
            ok = emitLine(line, false, onLine, error);
        }
        if (!ok)
            return false;
        ++i;
        // CR LF counts as one break, while a lone CR ends a line too: "a\r\n\rb" gives "a", then
        // an empty line, and "b" waits in the buffer.
        if (c == '\r') {
            if (i < n && data[i] == '\n')
                ++i;
            else if (i == n)
                m_afterCr = true;
        }
        start = i;
    }
    m_buffer.append(data + start, n - start);
    // Checked here as well, so a body without line breaks is stopped once it passes the cap
    // instead of growing the buffer.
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
    // A body that ended in a line break produces no extra empty line. Otherwise the rest is
    // checked like any other line, so a UTF-8 sequence cut off by the end is an error.
    if (m_buffer.isEmpty())
        return true;
    QByteArray line;
    line.swap(m_buffer);
    return emitLine(line, false, onLine, error);
}

} // namespace zd
