#pragma once
// The HTTP client of one AI provider, over the network library (net_plugin.h): whole-response requests with a time-out over the
// whole exchange, and streamed requests whose time-out covers the wait for the head.
// Redirects are followed only within the same origin (the key travels with the request);
// bodies are read up to a cap; a time-out aborts the request.
#include <QByteArray>
#include <QByteArrayView>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace zd {

class HttpSession;

struct AiHttpRequest {
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    int timeoutMs = 60000;
};

struct AiHttpResponse {
    int status = 0;
    QByteArray contentType;
    // For a status other than 2xx only the first kErrorBodyCap bytes are kept.
    QByteArray body;
    bool timedOut = false;
    // Empty when the exchange completed.
    QString networkError;
};

// Ends a stream: a normal end of the body, or the error that cut it.
struct AiHttpStreamEnd {
    bool timedOut = false;
    QString error;
};

struct AiHttpStreamHandlers {
    // Status and Content-Type, once, before any data.
    std::function<void(int status, const QByteArray &contentType)> onHead;
    std::function<void(const QByteArray &)> onData;
    std::function<void(const AiHttpStreamEnd &)> onEnd;
};

// Cancels a streamed request; harmless after its end.
class AiHttpStreamHandle {
public:
    virtual ~AiHttpStreamHandle() = default;
    virtual void cancel() = 0;
};

inline constexpr qint64 kErrorBodyCap = 64 * 1024;
inline constexpr qint64 kWholeBodyCap = 64ll * 1024 * 1024;

class AiHttpClient {
public:
    AiHttpClient();
    // Over the caller's transport (tests replay recorded answers through one).
    explicit AiHttpClient(std::unique_ptr<HttpSession> session);
    ~AiHttpClient();
    AiHttpClient(const AiHttpClient &) = delete;
    AiHttpClient &operator=(const AiHttpClient &) = delete;

    QCoro::Task<AiHttpResponse> fetch(AiHttpRequest request);
    std::shared_ptr<AiHttpStreamHandle> openStream(const AiHttpRequest &request, AiHttpStreamHandlers handlers);
    // Aborts what is running; later requests fail at once.
    void close();
    bool isClosed() const { return m_closed; }

private:
    // Why no request can be sent: closed, or the network library is missing.
    QString refusal(const AiHttpRequest &request) const;
    std::uint64_t track(std::function<void()> abort);
    void untrack(std::uint64_t id) { m_live.erase(id); }

    std::unique_ptr<HttpSession> m_session;
    QString m_unavailable;
    // What close() does to each exchange still running.
    std::map<std::uint64_t, std::function<void()>> m_live;
    std::uint64_t m_nextId = 0;
    bool m_closed = false;
};

// Splits a streamed body into lines at LF, CR LF or CR and checks each whole line as strict
// UTF-8; lines are handed on as bytes. A line longer than the cap, or a malformed sequence,
// is an error.
class AiLineReader {
public:
    explicit AiLineReader(qint64 maxLineBytes = 1024 * 1024) : m_max(maxLineBytes) {}
    // Calls onLine for every completed line; returns false with `error` set on a fault.
    bool feed(QByteArrayView bytes, const std::function<bool(QByteArrayView)> &onLine, QString *error);
    // The last line when the body ended without a line break.
    bool finish(const std::function<bool(QByteArrayView)> &onLine, QString *error);

private:
    // `ascii`: the line is known to hold no byte above 0x7F.
    bool emitLine(QByteArrayView line, bool ascii, const std::function<bool(QByteArrayView)> &onLine, QString *error);
    QByteArray m_buffer;
    qint64 m_max;
    bool m_afterCr = false;
    bool m_stopped = false;
};

// `view` without ASCII white space at both ends.
QByteArrayView trimmedView(QByteArrayView view);

} // namespace zd
