#pragma once
// Network access lives in a library of its own, libzodozad_net.so, beside the App library:
// Qt Network and what it pulls in (Kerberos, proxy discovery) load on the first request,
// not with the program. App reaches it through the interface below, which the library
// implements; when the library cannot be loaded, every request answers "no" and the
// reason is logged.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct HttpGetOptions {
    // Sent as User-Agent when not empty.
    QByteArray userAgent;
    // Longest silence while connecting or between chunks; 0: none.
    int transferTimeoutMs = 0;
    // Until the response head; 0: none.
    int responseTimeoutMs = 0;
    // For the whole transfer; 0: none.
    int overallTimeoutMs = 0;
    // Bodies above this end as failures while reading; negative: no cap.
    qint64 maxBytes = -1;
};

// One HTTP exchange whose answer is handed over as it arrives. Redirects are followed only
// within the same origin (credentials travel in the headers); HTTP/2 is not used.
struct HttpExchangeRequest {
    QByteArray method = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // When set, the body is read from this file as it is sent (`body` is then ignored).
    QString bodyFile;
};

struct HttpExchangeHandlers {
    // Status and Content-Type, once, before any data; never called when no answer came.
    std::function<void(int status, const QByteArray &contentType)> onHead;
    std::function<void(const QByteArray &bytes)> onData;
    // Once, last: empty when the body arrived whole or the server answered with a status
    // outside 2xx; otherwise the transport's error text.
    std::function<void(const QString &error)> onEnd;
    // Optional: every response header (names lower-cased), just before onHead.
    std::function<void(const QList<QPair<QByteArray, QByteArray>> &headers)> onHeaders;
    // Optional: each time the transport has taken more of the request body.
    std::function<void(qint64 sent, qint64 total)> onUploadProgress;
};

// A running exchange. `cancel` aborts it; no handler is called afterwards.
class HttpExchange {
public:
    virtual ~HttpExchange() = default;
    virtual void cancel() = 0;
};

// A connection pool for exchanges with one set of servers; dropping it cancels what runs.
class HttpSession {
public:
    virtual ~HttpSession() = default;
    // Starts at once; handlers are called later, on the caller's thread.
    virtual std::shared_ptr<HttpExchange> exchange(const HttpExchangeRequest &request,
                                                   HttpExchangeHandlers handlers) = 0;
};


// One request as a listener hands it over: the head is read and capped before any body.
struct HttpServerRequestHead {
    QByteArray method;
    QByteArray target; // path and query as received, not decoded
    QList<QPair<QByteArray, QByteArray>> headers; // names lower-cased
    std::optional<qint64> contentLength;
    QByteArray peerAddress;
    bool tls = false;

    QByteArray header(const QByteArray &lowerName) const {
        for (const auto &h : headers)
            if (h.first == lowerName)
                return h.second;
        return {};
    }
    bool hasHeader(const QByteArray &lowerName) const {
        for (const auto &h : headers)
            if (h.first == lowerName)
                return true;
        return false;
    }
};

// The answer to one request. A whole answer is `send` (a content-length among its headers
// stands, for answers to HEAD); a streamed one `begin`s and then
// `write`s chunks until `end`. Calls after the connection went away do nothing.
class HttpServerResponse {
public:
    virtual ~HttpServerResponse() = default;
    virtual void send(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) = 0;
    virtual void begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers) = 0;
    virtual void write(const QByteArray &bytes) = 0;
    virtual void end() = 0;
    virtual bool started() const = 0;
    virtual bool connected() const = 0;
    // Called once when the peer goes away before the answer ended. On the response handed to
    // `onHead` it is also called when the body never reaches `onRequest` (the listener
    // refused it as too long).
    virtual void onDisconnected(std::function<void()> callback) = 0;
};

struct HttpListenerHandlers {
    // Called with the head before any body byte is read. Answers the body cap, or answers
    // the request itself through the response and returns a negative number: the body is
    // then never read and the connection closes after the answer.
    std::function<qint64(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response)> onHead;
    // The whole request, its body within the cap. A body that grows past the cap (chunked or
    // longer than declared) never gets here: the listener answers 413 and closes.
    std::function<void(const HttpServerRequestHead &head, const QByteArray &body,
                       const std::shared_ptr<HttpServerResponse> &response)>
        onRequest;
    // JSON body of the 413 and 431 answers the listener gives itself.
    std::function<QByteArray(int status, qint64 limit)> errorBody;
    // After each piece of a body within its cap, with the body bytes read so far; it may not
    // answer the request (that is `onRequest`'s part).
    std::function<void(const HttpServerRequestHead &head, qint64 bodyBytes)> onBodyProgress;
};

// The certificate and key (PEM) a listener serves TLS with.
struct HttpTlsIdentity {
    QByteArray certificatePem;
    QByteArray privateKeyPem;
};

// Serves HTTP/1.1 (keep-alive, chunked bodies) on the caller's thread; one request per
// connection at a time. Heads are capped at `kMaxHeadBytes` (431).
class HttpListener {
public:
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;
    virtual ~HttpListener() = default;
    // Binds an IPv4 address; with `tls` every connection speaks TLS. False with `error` set
    // when binding fails.
    virtual bool listen(const QString &address, quint16 port, const std::optional<HttpTlsIdentity> &tls,
                        QString *error) = 0;
    // Closes the listening sockets and drops every open connection.
    virtual void close() = 0;
    virtual quint16 port() const = 0;
};

// A session that trusts servers by their certificate alone, consulting no certificate
// authority: `acceptServerCertificate` gets the DER bytes of every server certificate a
// connection meets and decides. A connection whose TLS handshake has not finished within
// `connectTimeoutMs` is cut off.
struct HttpPinnedSessionOptions {
    std::function<bool(const QByteArray &der)> acceptServerCertificate;
    int connectTimeoutMs = 0;
};

class NetPlugin {
public:
    virtual ~NetPlugin() = default;
    // HEAD on an http(s) address: true for a 2xx answer of type image/* whose announced
    // length is at most `maxBytes`; false otherwise, also after `timeoutMs`. Answers once,
    // later, on the caller's thread.
    virtual void checkImageUrl(const QUrl &url, int timeoutMs, qint64 maxBytes, std::function<void(bool)> done) = 0;
    // GET of a body into memory: the body for a 2xx answer within the options, else none.
    // Answers once, later, on the caller's thread.
    virtual void get(const QUrl &url, const HttpGetOptions &options,
                     std::function<void(std::optional<QByteArray>)> done) = 0;
    // A new session for streamed and whole-answer exchanges; used on the caller's thread only.
    virtual std::unique_ptr<HttpSession> createSession() = 0;
    // A new, unbound HTTP server; used on the caller's thread only.
    virtual std::unique_ptr<HttpListener> createHttpListener(HttpListenerHandlers handlers) = 0;
    // The IPv4 addresses of this machine's interfaces that are up, loopback excluded.
    virtual QStringList nonLoopbackIpv4Addresses() = 0;
    // A new self-signed certificate and key (PEM) for serving TLS; none with `error` set.
    virtual std::optional<HttpTlsIdentity> makeSelfSignedIdentity(const QString &commonName, QString *error) = 0;
    // The certificate's SHA-256 fingerprint as upper-case hex pairs joined by ":".
    virtual QString certificateFingerprint(const QByteArray &certificatePem) = 0;
    // A new session whose trust in servers `options` decides; caller's thread only.
    virtual std::unique_ptr<HttpSession> createPinnedSession(HttpPinnedSessionOptions options) = 0;
};

// What the library asks of App.
struct NetPluginHost {
    // True inside the macOS sandbox, where the native client is used.
    bool (*isMacSandbox)() = nullptr;
};

} // namespace zd

// The library's one entry point: the plugin for this interface version (null for another).
#define ZD_NET_ENTRY_SYMBOL "zd_net_plugin_create"
#define ZD_NET_INTERFACE_VERSION 5
using ZdNetPluginCreateFn = zd::NetPlugin *(*)(int interfaceVersion, const zd::NetPluginHost *host);

namespace zd {

// The file name of the library, and where it is looked for: $ZD_NET_LIBRARY alone when
// set, else beside the module holding App's code (libzodozad_app.so, or a test program),
// beside the program and in ../lib from it, and last by name through the loader's search
// path (the runpath of that module).
inline constexpr const char *kNetLibraryName = "libzodozad_net.so";
QStringList netPluginCandidatePaths();

// Loads the first candidate that opens and has the entry point; null with the reasons in
// `error` otherwise. The library stays loaded for the rest of the process.
NetPlugin *loadNetPlugin(const QStringList &candidates, QString *error);

// The process's plugin, loaded on the first call (the outcome is kept, a failure logged
// once); null when it cannot be loaded, the reason then in `error`.
NetPlugin *netPlugin(QString *error = nullptr);

// `NetPlugin::get` through the process's plugin; without it, logs and answers none later.
void httpGet(const QUrl &url, const HttpGetOptions &options, std::function<void(std::optional<QByteArray>)> done);

} // namespace zd
