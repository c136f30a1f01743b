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
};

struct HttpExchangeHandlers {
    // Status and Content-Type, once, before any data; never called when no answer came.
    std::function<void(int status, const QByteArray &contentType)> onHead;
    std::function<void(const QByteArray &bytes)> onData;
    // Once, last: empty when the body arrived whole or the server answered with a status
    // outside 2xx; otherwise the transport's error text.
    std::function<void(const QString &error)> onEnd;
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
};

// What the library asks of App.
struct NetPluginHost {
    // True inside the macOS sandbox, where the native client is used.
    bool (*isMacSandbox)() = nullptr;
};

} // namespace zd

// The library's one entry point: the plugin for this interface version (null for another).
#define ZD_NET_ENTRY_SYMBOL "zd_net_plugin_create"
#define ZD_NET_INTERFACE_VERSION 2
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
