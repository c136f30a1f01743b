/*
 * Serves a JSON API over HTTP by giving a listener two callbacks. `onHead` judges a request from
 * its headers alone: it either answers and returns -1, or returns how many body bytes may follow.
 * `onRequest` then finds the first route whose method and path fit and starts `runRoute`, a
 * coroutine that awaits the handler in the route's slot and turns its JSON, exception or timeout
 * into an answer. Both callbacks depend on the configuration, token hash and routes that `start()`
 * sets before it binds. Handlers are looked up per request, so they can be set before or after
 * starting.
 */
#include "services/agent_api/agent_api_server.h"

#include "core/diagnostics/diagnostic_log.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace zd {

namespace {

// Given to the listener as its `errorBody`. The 413 body has the same members as the one `onHead`
// writes, so a client meets one shape for both; a status other than 413 and 431 reads "Bad
// Request".
QByteArray errorBodyFor(int status, qint64 limit) {
    Json body;
    if (status == 413) {
        body["error"] = "Payload Too Large";
        body["maxBytes"] = limit;
    } else if (status == 431) {
        body["error"] = "Request Header Fields Too Large";
    } else {
        body["error"] = "Bad Request";
    }
    return dumpJson(body);
}

// The name a Host header value gives, lower-cased and without its port; empty when the
// value is not a name with an optional numeric port.
QByteArray hostNameOf(const QByteArray &value) {
    QByteArray name = value;
    QByteArray rest;
    // The bracketed IPv6 form goes first because its address holds colons: cutting "[::1]:8080" at
    // the first colon would leave "[". Here it gives the name "[::1]" and the rest ":8080".
    if (value.startsWith('[')) {
        const qsizetype close = value.indexOf(']');
        if (close < 0)
            return {};
        name = value.left(close + 1);
        rest = value.mid(close + 1);
    } else if (const qsizetype colon = value.indexOf(':'); colon >= 0) {
        name = value.left(colon);
        rest = value.mid(colon);
    }
    // The rest must be a colon and one to five digits, hence 2 to 6 characters. A lone ":" or text
    // straight after the bracket, as in "[::1]x", makes the whole value invalid.
    if (!rest.isEmpty()) {
        if (rest.size() < 2 || rest.size() > 6 || rest[0] != ':')
            return {};
        for (qsizetype i = 1; i < rest.size(); ++i)
            if (rest[i] < '0' || rest[i] > '9')
                return {};
    }
    return name.toLower();
}

// Applied to both the request's origin and the configured ones, so case, outer blanks and trailing
// slashes do not matter in the comparison. A value of slashes only becomes empty, which `withCors`
// refuses.
QByteArray normalisedOrigin(QByteArray origin) {
    origin = origin.trimmed().toLower();
    while (origin.endsWith('/'))
        origin.chop(1);
    return origin;
}

// Adds the cross-origin headers of the request's allowed origin to every answer written.
class CorsResponse final : public HttpServerResponse {
public:
    CorsResponse(std::shared_ptr<HttpServerResponse> inner, QList<QPair<QByteArray, QByteArray>> headers)
        : m_inner(std::move(inner)), m_headers(std::move(headers)) {}
    // The cross-origin headers go in wherever headers are written, here and in `begin`, so
    // streamed answers carry them too. The other methods only forward, since by then the headers
    // are out.
    void send(int status, const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &body) override {
        m_inner->send(status, m_headers + headers, body);
    }
    void begin(int status, const QList<QPair<QByteArray, QByteArray>> &headers) override {
        m_inner->begin(status, m_headers + headers);
    }
    void write(const QByteArray &bytes) override { m_inner->write(bytes); }
    void end() override { m_inner->end(); }
    bool started() const override { return m_inner->started(); }
    bool connected() const override { return m_inner->connected(); }
    void onDisconnected(std::function<void()> callback) override { m_inner->onDisconnected(std::move(callback)); }

private:
    std::shared_ptr<HttpServerResponse> m_inner;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

// Percent escapes are left in place: an encoded slash stays inside its segment while routes are
// matched, and is decoded only afterwards, in `onRequest`.
QString pathOf(const QByteArray &target) {
    const qsizetype q = target.indexOf('?');
    return QString::fromUtf8(q < 0 ? target : target.left(q));
}

QUrlQuery queryOf(const QByteArray &target) {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? QUrlQuery() : QUrlQuery(QString::fromUtf8(target.mid(q + 1)));
}

// Percent-decoding as UTF-8; "+" stays "+".
QString decodeSegment(const QString &segment) {
    return QString::fromUtf8(QByteArray::fromPercentEncoding(segment.toUtf8()));
}

} // namespace

// A sliding window: `m_times` holds the accepted requests, oldest in front. A refused request is
// not recorded, so a client that keeps retrying does not lengthen its own wait. An entry exactly
// `m_windowMs` old still counts.
bool RateLimiter::allow(qint64 nowMs) {
    while (!m_times.empty() && nowMs - m_times.front() > m_windowMs)
        m_times.pop_front();
    if (int(m_times.size()) >= m_max)
        return false;
    m_times.push_back(nowMs);
    return true;
}

// The time until the oldest entry leaves the window, rounded up to whole seconds. With a window of
// 60000, an oldest entry at 1000 and now at 15500, 45500 ms remain, which gives 46. At the
// window's very edge the wait is 0 and the clamp makes it 1, so a refused client is never told to
// retry at once.
int RateLimiter::retryAfter(qint64 nowMs) const {
    if (m_times.empty())
        return 0;
    const qint64 waitMs = m_times.front() + m_windowMs - nowMs;
    const int seconds = int(std::ceil(double(waitMs) / 1000.0));
    return std::clamp(seconds, 1, 60);
}

AgentApiServer &AgentApiServer::instance() {
    static AgentApiServer server;
    return server;
}

AgentApiServer::AgentApiServer() = default;

// Goes by the verb alone, and case counts. A POST that only looks something up, such as
// links/resolve, still spends the write budget and gets a write's size limit.
bool AgentApiServer::isWriteMethod(const QByteArray &method) {
    return method == "POST" || method == "PATCH" || method == "DELETE";
}

namespace {

// Hashes the UTF-8 bytes. `onHead` hashes the header's bytes directly, so the two digests agree
// only while this encoding stays UTF-8.
QByteArray tokenHash(const QString &token) {
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256);
}

// Both sides are hashes of the same length: the loop takes the same time wherever they differ.
bool hashesEqual(const QByteArray &a, const QByteArray &b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // OR keeps every differing bit, so one unequal byte leaves `diff` nonzero whatever follows.
    // Leaving the loop early would bring back the timing difference.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

bool AgentApiServer::tokensEqual(const QString &given, const QString &expected) {
    // Hashed first, so that neither the texts' lengths nor where they first differ shows in
    // the time taken.
    return !expected.isEmpty() && hashesEqual(tokenHash(given), tokenHash(expected));
}

bool AgentApiServer::isSafeId(const QString &id) {
    if (id.isEmpty() || id.size() > 128)
        return false;
    // Explicit ASCII ranges rather than `QChar::isLetter`, which would also accept letters of
    // other scripts.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' ||
               c == u'_';
    });
}

QString AgentApiServer::sanitizeErrorMessage(const QString &text) {
    // Needs at least two separator-and-name pairs, with an optional drive letter in front:
    // "/home/u/a.db" becomes "<path>", while a single "/notes" stays readable.
    static const QRegularExpression paths(QStringLiteral(R"((?:[A-Za-z]:)?(?:[\\/][^\s\\/:"']+){2,}[\\/]?)"));
    static const QRegularExpression control(QStringLiteral("[\\x00-\\x1f\\x7f]"));
    QString out = text;
    out.replace(paths, QStringLiteral("<path>"));
    out.replace(control, QStringLiteral(" "));
    // The cap comes after the replacements, so it counts the text as the client will see it; with
    // the ellipsis the result is at most 301 characters.
    if (out.size() > 300)
        out = out.left(300) + QStringLiteral("…");
    return out;
}

quint16 AgentApiServer::port() const { return m_listener ? m_listener->port() : 0; }

// The enumerator's value is the array index and is not range-checked, so a new slot also needs
// `kAgentApiSlotCount` raised. Setting a slot again replaces its handler for later requests; a
// call already running keeps its own copy.
void AgentApiServer::setHandler(AgentApiSlot slot, AgentApiHandler handler) {
    m_handlers[size_t(slot)] = std::move(handler);
}

void AgentApiServer::setStreamHandler(AgentApiSlot slot, AgentApiStreamHandler handler) {
    m_streamHandlers[size_t(slot)] = std::move(handler);
}

// The routes stay, so a request for an emptied slot is answered 501, not 404.
void AgentApiServer::clearHandlers() {
    m_handlers = {};
    m_streamHandlers = {};
}

// Turns a path with ":name" parts into an anchored pattern. "/api/v1/notes/:id/backlinks" becomes
// "^/api/v1/notes/([^/]+)/backlinks$" with the parameter name "id" and the literal prefix
// "/api/v1/notes/". The literal text goes into the pattern unescaped, so a route path must not
// contain regular expression metacharacters.
void AgentApiServer::addRoute(const QByteArray &method, const QString &path, int slot, bool stream) {
    static const QRegularExpression param(QStringLiteral(":(\\w+)"));
    Route route;
    route.method = method;
    route.slot = slot;
    route.stream = stream;
    QString pattern;
    qsizetype last = 0;
    auto it = param.globalMatch(path);
    while (it.hasNext()) {
        const auto m = it.next();
        pattern += path.mid(last, m.capturedStart() - last) + QStringLiteral("([^/]+)");
        route.paramNames.append(m.captured(1));
        last = m.capturedEnd();
    }
    // The text after the last parameter; for a path without parameters `last` is still 0 and this
    // is the whole path.
    pattern += path.mid(last);
    route.pattern = QRegularExpression(QLatin1Char('^') + pattern + QLatin1Char('$'));
    const qsizetype firstParam = path.indexOf(QLatin1Char(':'));
    route.literalPrefix = firstParam < 0 ? path : path.left(firstParam);
    m_routes.append(route);
}

// The first match wins in `onRequest`. A parameter cannot span a "/", so "/notes/:id" does not
// take "/notes/x/backlinks", and no two routes here fit the same request. A new literal route
// beside a parameter of the same method and depth would have to come before it.
void AgentApiServer::buildRoutes() {
    m_routes.clear();
    using S = AgentApiSlot;
    auto plain = [this](const char *m, const char *p, S s) { addRoute(m, QString::fromLatin1(p), int(s), false); };
    auto stream = [this](const char *m, const char *p, S s) { addRoute(m, QString::fromLatin1(p), int(s), true); };
    addRoute("GET", QStringLiteral("/api/v1/status"), -1, false);
    plain("GET", "/api/v1/notes", S::listNotes);
    plain("POST", "/api/v1/notes/:id/resources", S::uploadResource);
    plain("GET", "/api/v1/notes/:id/backlinks", S::getBacklinks);
    plain("GET", "/api/v1/notes/:id", S::getNote);
    plain("POST", "/api/v1/notes", S::createNote);
    plain("PATCH", "/api/v1/notes/:id", S::updateNote);
    plain("DELETE", "/api/v1/notes/:id", S::deleteNote);
    plain("GET", "/api/v1/tags", S::getTags);
    plain("POST", "/api/v1/tags/ensure", S::ensureTags);
    plain("PATCH", "/api/v1/tags/:id", S::updateTag);
    plain("DELETE", "/api/v1/tags/:id", S::deleteTag);
    plain("GET", "/api/v1/reminders", S::listReminders);
    plain("POST", "/api/v1/reminders", S::createReminder);
    plain("PATCH", "/api/v1/reminders/:id", S::updateReminder);
    plain("DELETE", "/api/v1/reminders/:id", S::deleteReminder);
    plain("POST", "/api/v1/links/resolve", S::resolveLinks);
    plain("POST", "/api/v1/batch", S::batch);
    plain("GET", "/api/v1/search", S::search);
    plain("GET", "/api/v1/search/semantic", S::semanticSearch);
    // Stream routes write their own answer and run without the handler time limit.
    stream("GET", "/api/v1/events", S::events);
    stream("POST", "/api/v1/ai/chat", S::aiChat);
    stream("POST", "/api/v1/mcp", S::mcp);
}

void AgentApiServer::start(const AgentApiConfig &config) {
    // A start while running changes nothing, not even the configuration; call `stop()` first to
    // apply a new one.
    if (m_listener)
        return;
    m_config = config;
    m_tokenHash = tokenHash(config.token);
    buildRoutes();
    QString error;
    NetPlugin *net = netPlugin(&error);
    if (!net) {
        qWarning().noquote() << "[AgentAPI] Failed to start: " + error;
        m_config.reset();
        throw StateError(QStringLiteral("Failed to start: ") + error);
    }
    auto listener = net->createHttpListener(listenerHandlers());
    // No TLS settings are passed for loopback, so it is served as plain HTTP. Failing here is
    // fatal, unlike a remote address that cannot be bound.
    if (!listener->listen(QStringLiteral("127.0.0.1"), quint16(config.port), std::nullopt, &error)) {
        qWarning().noquote() << "[AgentAPI] Failed to start: " + error;
        m_config.reset();
        throw StateError(QStringLiteral("Failed to start: ") + error);
    }
    m_remoteAddresses.clear();
    if (config.allowRemote) {
        if (!config.tls) {
            qWarning().noquote() << "[AgentAPI] Remote access needs the server's TLS certificate; serving "
                                    "127.0.0.1 only";
        } else {
            // The same port on every other address, TLS only.
            const quint16 bound = listener->port();
            // An address that fails is logged and skipped. Only those that were bound enter
            // `m_remoteAddresses`, which is also the list `hostAllowed` accepts.
            for (const QString &address : net->nonLoopbackIpv4Addresses()) {
                QString why;
                if (listener->listen(address, bound, config.tls, &why))
                    m_remoteAddresses.append(address);
                else
                    qWarning().noquote() << "[AgentAPI] Remote address " + address + " not served: " + why;
            }
        }
    }
    // Set last, so after a throw above `isRunning()` is still false and `start()` can be tried
    // again.
    m_listener = std::move(listener);
    qInfo().noquote() << "[AgentAPI] Server started on localhost:" + QString::number(port());
    qInfo().noquote() << "[AgentAPI] Token: " + redactSecret(config.token);
}

// The same callbacks serve loopback, remote addresses and the unbound test run, so all of them
// pass the same checks. The lambdas hold a bare `this`, which the static in `instance()` keeps
// valid until the program exits.
HttpListenerHandlers AgentApiServer::listenerHandlers() {
    HttpListenerHandlers handlers;
    handlers.onHead = [this](const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &r) {
        return onHead(head, r);
    };
    handlers.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &body,
                                const std::shared_ptr<HttpServerResponse> &r) { onRequest(head, body, r); };
    handlers.errorBody = &errorBodyFor;
    return handlers;
}

HttpListenerHandlers AgentApiServer::startUnboundForTesting(const AgentApiConfig &config) {
    // Closes a running listener and empties the remote addresses, so only loopback names pass the
    // Host check. `m_listener` stays null: `isRunning()` is false and `port()` is 0.
    stop();
    m_config = config;
    m_tokenHash = tokenHash(config.token);
    buildRoutes();
    return listenerHandlers();
}

// May be called when nothing runs. With the configuration gone, `onHead` authorises nothing, not
// even the status route. Handlers, routes and the limiters' counts are kept, and handlers already
// running are not cancelled.
void AgentApiServer::stop() {
    if (m_listener)
        m_listener->close();
    m_listener.reset();
    m_config.reset();
    m_remoteAddresses.clear();
    qInfo().noquote() << "[AgentAPI] Server stopped";
}

void AgentApiServer::respond(const std::shared_ptr<HttpServerResponse> &response, int status, const Json &body,
                             QList<QPair<QByteArray, QByteArray>> extraHeaders) {
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
    headers.append(extraHeaders);
    response->send(status, headers, dumpJson(body));
}

bool AgentApiServer::hostAllowed(const HttpServerRequestHead &head) const {
    int hosts = 0;
    for (const auto &h : head.headers)
        hosts += h.first == "host" ? 1 : 0;
    // A missing Host is refused, and so is a repeated one, where the value checked might not be
    // the one meant. The count compares with "host", so it relies on header names being stored in
    // lower case.
    if (hosts != 1)
        return false;
    const QByteArray name = hostNameOf(head.header("host"));
    if (name == "127.0.0.1" || name == "localhost" || name == "[::1]")
        return true;
    return !name.isEmpty() && m_remoteAddresses.contains(QString::fromLatin1(name));
}

std::shared_ptr<HttpServerResponse> AgentApiServer::withCors(const HttpServerRequestHead &head,
                                                             const std::shared_ptr<HttpServerResponse> &response) const {
    if (!m_config || m_config->allowedOrigins.isEmpty() || !head.hasHeader("origin"))
        return response;
    const QByteArray origin = head.header("origin");
    const QByteArray wanted = normalisedOrigin(origin);
    const bool allowed = std::any_of(m_config->allowedOrigins.begin(), m_config->allowedOrigins.end(),
                                     [&](const QString &o) { return normalisedOrigin(o.toUtf8()) == wanted; });
    // The empty test stops a blank Origin from matching a blank entry in the configuration.
    if (!allowed || wanted.isEmpty())
        return response;
    // The origin goes back as it was sent, not in its normalised form, because browsers compare it
    // exactly with their own. "Vary" keeps a cache from giving one origin's answer to another.
    return std::make_shared<CorsResponse>(
        response, QList<QPair<QByteArray, QByteArray>>{
                      {"Access-Control-Allow-Origin", origin.trimmed()},
                      {"Vary", "Origin"},
                      {"Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS"},
                      {"Access-Control-Allow-Headers", "Authorization, Content-Type"},
                  });
}

qint64 AgentApiServer::onHead(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &plain) {
    // Only requests addressed to this machine's own names are served: a web page whose name
    // was made to point here (DNS rebinding) sends its own name.
    if (!hostAllowed(head)) {
        // Uses the unwrapped response, so a request with a foreign host name gets no cross-origin
        // headers.
        respond(plain, 421, Json{{"error", "Misdirected Request"}});
        return -1;
    }
    const std::shared_ptr<HttpServerResponse> response = withCors(head, plain);
    const QString path = pathOf(head.target);
    // Browsers send the preflight without the Authorization header, so it must be answered before
    // the token check. For an origin not allowed the 200 carries no cross-origin headers, and the
    // browser then blocks the real request.
    if (head.method == "OPTIONS") {
        response->send(200, {{"Content-Type", "application/json; charset=utf-8"}}, {});
        return -1;
    }
    // Authentication.
    bool authorised = false;
    if (m_config) {
        if (path == QLatin1String("/api/v1/status")) {
            authorised = true;
        } else if (head.hasHeader("authorization")) {
            const QByteArray value = head.header("authorization");
            // The scheme is matched with its case and its one space, 7 characters in all. An empty
            // configured token admits nobody; without that test an empty credential would hash to
            // the same value.
            if (value.startsWith("Bearer "))
                authorised = !m_config->token.isEmpty() &&
                             hashesEqual(QCryptographicHash::hash(value.mid(7), QCryptographicHash::Sha256), m_tokenHash);
        }
    }
    if (!authorised) {
        respond(response, 401, Json{{"error", "Unauthorized"}});
        return -1;
    }
    const bool write = isWriteMethod(head.method);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Counted only after authentication, so requests with a wrong token cannot use up the budget
    // of the real client. Reads and writes have separate windows.
    RateLimiter &limiter = write ? m_writeLimiter : m_readLimiter;
    if (!limiter.allow(now)) {
        const int retry = limiter.retryAfter(now);
        respond(response, 429, Json{{"error", "Too Many Requests"}, {"retryAfter", retry}},
                {{"Retry-After", QByteArray::number(retry)}});
        return -1;
    }
    if (!write)
        return maxReadBodySize;
    // Batches and resource uploads may reach 52428800 bytes, other writes 8388608.
    const qint64 limit = (path.endsWith(QLatin1String("/batch")) || path.contains(QLatin1String("/resources")))
                             ? maxBatchSize
                             : maxRequestSize;
    // Refuses on the declared length, before the body is sent; a length equal to the limit passes.
    // A request that declares none goes on, with the returned limit left for the listener to
    // apply.
    if (head.contentLength && *head.contentLength > limit) {
        respond(response, 413, Json{{"error", "Payload Too Large"}, {"maxBytes", limit}});
        return -1;
    }
    return limit;
}

void AgentApiServer::onRequest(const HttpServerRequestHead &head, const QByteArray &body,
                               const std::shared_ptr<HttpServerResponse> &response) {
    // Shared, because a handler may be suspended long after this callback has returned. The
    // response is wrapped again below, since the wrapper made in `onHead` was local to it.
    auto request = std::make_shared<AgentApiRequest>();
    request->method = head.method;
    request->path = pathOf(head.target);
    request->query = queryOf(head.target);
    request->body = body;
    request->head = head;
    request->response = withCors(head, response);
    for (const Route &route : std::as_const(m_routes)) {
        if (route.method != head.method || !request->path.startsWith(route.literalPrefix))
            continue;
        const auto m = route.pattern.match(request->path);
        if (!m.hasMatch())
            continue;
        AgentApiParams params;
        for (qsizetype i = 0; i < route.paramNames.size(); ++i) {
            // Capture 0 is the whole match, so parameter 0 is capture 1. The shape check must
            // follow the decoding, or an escaped "/" would get past it.
            const QString value = decodeSegment(m.captured(int(i) + 1));
            // Every parameter names a stored item: an id of another shape ("../mk", a
            // decoded "/") is no item, and never reaches a handler or a file.
            if (!isSafeId(value)) {
                respond(response, 404, Json{{"error", "Not found"}});
                return;
            }
            params.insert(route.paramNames[i], value);
        }
        // The returned task is dropped on purpose: a QCoro task starts at once and runs to its end
        // without its owner.
        runRoute(route, request, params);
        return;
    }
    // A known path with the wrong method also ends here, as 404.
    respond(response, 404, Json{{"error", "Not found"}});
}

// The arguments are taken by value so that they live in the coroutine's frame; references would
// dangle once the caller returns at the first suspension.
QCoro::Task<void> AgentApiServer::runRoute(Route route, AgentApiRequestPtr request, AgentApiParams params) {
    const auto response = request->response;
    const QString what = QString::fromLatin1(request->method) + QLatin1Char(' ') + request->path;
    try {
        // Must come before the slots are indexed, as -1 cast to `size_t` lies far outside the
        // arrays.
        if (route.slot < 0) {
            Json status = handleStatus();
            respond(response, 200, status);
            co_return;
        }
        if (route.stream) {
            AgentApiStreamHandler handler = m_streamHandlers[size_t(route.slot)];
            if (!handler) {
                respond(response, 501, Json{{"error", "Not implemented"}});
                co_return;
            }
            co_await handler(request, params);
            co_return;
        }
        // A copy, as with the stream handler above: the slot may be replaced or cleared while this
        // call is suspended, and a lambda's captures must outlive its coroutine.
        AgentApiHandler handler = m_handlers[size_t(route.slot)];
        if (!handler) {
            respond(response, 501, Json{{"error", "Not implemented"}});
            co_return;
        }
        // The handler races the time limit; whichever ends first answers. A handler that
        // finished on its first run needs no timer.
        QCoro::Task<Json> task = handler(request, params);
        Json result;
        if (task.isReady()) {
            result = co_await std::move(task);
        } else {
            // Shared by the timer's callback and this coroutine, so that only one of them answers.
            // Both run on the same event loop, so a plain bool is enough.
            auto answered = std::make_shared<bool>(false);
            auto timer = std::make_shared<QTimer>();
            timer->setSingleShot(true);
            QObject::connect(timer.get(), &QTimer::timeout, [answered, response, what] {
                if (*answered)
                    return;
                *answered = true;
                qWarning().noquote() << "[AgentAPI-Server] TIMEOUT for " + what;
                respond(response, 504, Json{{"error", "Request timed out"}});
            });
            // The time limit only answers the client; it does not cancel the handler, whose
            // changes may still take effect after the 504.
            timer->start(m_handlerTimeoutMs);
            std::exception_ptr failure;
            try {
                result = co_await std::move(task);
            } catch (...) {
                // Held rather than passed on at once, so that the timer is stopped and `answered`
                // checked first. Rethrown below, it reaches the outer catch and becomes a 500.
                failure = std::current_exception();
            }
            timer->stop();
            if (*answered) {
                if (failure) // the answer (504) is out; the late failure is only logged
                    qWarning().noquote() << "[AgentAPI-Server] late failure for " + what + " dropped";
                co_return;
            }
            *answered = true;
            if (failure)
                std::rethrow_exception(failure);
        }
        int status = 200;
        // A handler picks the HTTP status through a "status" member, which is removed from the
        // body: {"status": 201, "id": "a"} is sent as 201 with {"id": "a"}. A handler therefore
        // cannot return a top-level member of that name as data.
        if (result.is_object() && result.contains("status")) {
            const Json &s = result["status"];
            if (!s.is_number_integer())
                throw FormatError(QStringLiteral("handler status is not an integer"));
            // Copied out before the erase, which ends the life of what `s` refers to.
            status = s.get<int>();
            result.erase("status");
        }
        if (request->preEncodedMember && result.is_object()) {
            const auto &[key, encoded] = *request->preEncodedMember;
            auto it = result.find(key);
            // Replaced only where the handler left a null under that key; otherwise the ordinary
            // answer below is sent and the encoded text is not used.
            if (it != result.end() && it->is_null()) {
                response->send(status, {{"Content-Type", "application/json; charset=utf-8"}},
                               dumpJsonReplacing(result, &*it, {QByteArrayView(encoded)}));
                co_return;
            }
        }
        respond(response, status, result);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        qWarning().noquote() << "[AgentAPI-Server] EXCEPTION for " + what + ": " + message;
        // A stream handler may fail after its headers are out, when a status can no longer be
        // sent. The log gets the full message, the client only the sanitised one.
        if (response->started()) {
            qWarning().noquote() << "[AgentAPI-Server] Could not send error response (already started)";
            co_return;
        }
        respond(response, 500,
                Json{{"error", "Internal server error"}, {"message", toStd(sanitizeErrorMessage(message))}});
    }
}

Json AgentApiServer::handleStatus() const {
    Json out;
    out["server_status"] = "ok";
    out["version"] = "3.0.0";
    out["app"] = "Zodozad Erire";
    const auto [available, vectors] = m_embeddingStatus ? m_embeddingStatus() : std::pair<bool, qint64>{false, 0};
    out["embedding"] = Json{{"available", available}, {"vectorCount", vectors}};
    // Written by hand, apart from `buildRoutes`: a route added or removed there must be changed
    // here too. The status route itself is not listed.
    out["endpoints"] = Json::array({"GET /api/v1/notes", "GET /api/v1/notes/:id", "POST /api/v1/notes",
                                    "PATCH /api/v1/notes/:id", "DELETE /api/v1/notes/:id",
                                    "POST /api/v1/notes/:id/resources", "GET /api/v1/notes/:id/backlinks",
                                    "GET /api/v1/tags", "POST /api/v1/tags/ensure", "PATCH /api/v1/tags/:id",
                                    "DELETE /api/v1/tags/:id", "GET /api/v1/reminders", "POST /api/v1/reminders",
                                    "PATCH /api/v1/reminders/:id", "DELETE /api/v1/reminders/:id",
                                    "POST /api/v1/links/resolve", "POST /api/v1/batch", "GET /api/v1/search?q=...",
                                    "GET /api/v1/search/semantic?q=...", "GET /api/v1/events (SSE)",
                                    "POST /api/v1/ai/chat (SSE)", "POST /api/v1/mcp (JSON-RPC)"});
    return out;
}

} // namespace zd
