#pragma once
// The local HTTP server through which outside AI clients read and edit the open vault's
// notes. It checks the bearer token (compared in constant time), the two rate limits and
// the size limits before a body byte is read, matches the fixed route table under
// "/api/v1" and runs the handler placed in the route's slot. It listens on 127.0.0.1;
// with remote access on, every other IPv4 address of the machine is served over TLS only,
// so the token never crosses the network in clear. A request must name this machine in its
// Host header (a loopback name, or a remote address served), else it is refused before any
// route; cross-origin headers are given only to the web origins the configuration lists.
// Runs on the main event loop.
#include "core/http/net_plugin.h"
#include "services/agent_api/agent_api_config.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QUrlQuery>
#include <nlohmann/json_fwd.hpp>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

using Json = nlohmann::ordered_json;

struct AgentApiRequest {
    QByteArray method;
    QString path;      // as received, not decoded
    QUrlQuery query;
    QByteArray body;   // already capped by the server
    HttpServerRequestHead head;
    std::shared_ptr<HttpServerResponse> response;
    // A handler may hand over one top-level member of its answer already written as JSON
    // (a long note's text it keeps encoded): the answer then holds null under `first`, and
    // `second` is written in its place.
    mutable std::optional<std::pair<std::string, QByteArray>> preEncodedMember;
};
using AgentApiRequestPtr = std::shared_ptr<const AgentApiRequest>;
using AgentApiParams = QHash<QString, QString>;
using AgentApiHandler = std::function<QCoro::Task<Json>(AgentApiRequestPtr request, AgentApiParams params)>;
using AgentApiStreamHandler = std::function<QCoro::Task<void>(AgentApiRequestPtr request, AgentApiParams params)>;

// The handler slots, in route-table order (the status route has none).
enum class AgentApiSlot {
    listNotes, uploadResource, getBacklinks, getNote, createNote, updateNote, deleteNote,
    getTags, ensureTags, updateTag, deleteTag,
    listReminders, createReminder, updateReminder, deleteReminder,
    resolveLinks, batch, search, semanticSearch,
    events, aiChat, mcp,
};
inline constexpr int kAgentApiSlotCount = 22;

class RateLimiter {
public:
    RateLimiter(int maxRequests, qint64 windowMs) : m_max(maxRequests), m_windowMs(windowMs) {}
    bool allow(qint64 nowMs);
    int retryAfter(qint64 nowMs) const;

private:
    int m_max;
    qint64 m_windowMs;
    std::deque<qint64> m_times;
};

class AgentApiServer {
public:
    static AgentApiServer &instance();

    static constexpr qint64 maxRequestSize = 8'388'608;
    static constexpr qint64 maxBatchSize = 52'428'800;
    // Bodies of reads (GET and the others that change nothing) are refused past this.
    static constexpr qint64 maxReadBodySize = 64 * 1024;

    // Raises StateError "Failed to start: ..." when the loopback address cannot be bound.
    void start(const AgentApiConfig &config);
    void stop();
    bool isRunning() const { return m_listener != nullptr; }
    const std::optional<AgentApiConfig> &config() const { return m_config; }
    // The bound loopback port (the configured one, or the one picked for port 0).
    quint16 port() const;
    // The non-loopback addresses served over TLS in this run.
    QStringList remoteAddresses() const { return m_remoteAddresses; }

    // Whether semantic search can run now and how many vectors its store holds, for the
    // status route; without a source, unavailable with none.
    void setEmbeddingStatusSource(std::function<std::pair<bool, qint64>()> source) {
        m_embeddingStatus = std::move(source);
    }

    void setHandler(AgentApiSlot slot, AgentApiHandler handler);
    void setStreamHandler(AgentApiSlot slot, AgentApiStreamHandler handler);
    void clearHandlers();

    // Writes a JSON answer and ends the response.
    static void respond(const std::shared_ptr<HttpServerResponse> &response, int status, const Json &body,
                        QList<QPair<QByteArray, QByteArray>> extraHeaders = {});

    static bool isWriteMethod(const QByteArray &method);
    static bool tokensEqual(const QString &given, const QString &expected);
    // An id or resource name of the store's shape: 1 to 128 of letters, digits, "-", "_".
    static bool isSafeId(const QString &id);
    // An error text fit for a client: no file paths, no control characters, capped.
    static QString sanitizeErrorMessage(const QString &text);

    void setHandlerTimeoutForTesting(int ms) { m_handlerTimeoutMs = ms; }
    // The request pipeline with `config`, as start() runs it, but with nothing bound: the
    // handlers a listener would be given, for tests that hand requests over themselves.
    HttpListenerHandlers startUnboundForTesting(const AgentApiConfig &config);
    void resetLimitersForTesting() {
        m_writeLimiter = RateLimiter(60, 60'000);
        m_readLimiter = RateLimiter(300, 60'000);
    }

private:
    struct Route {
        QByteArray method;
        QRegularExpression pattern;
        // The path's text before its first parameter (the whole path when it has none):
        // a path without it cannot match, so the pattern is not tried.
        QString literalPrefix;
        QStringList paramNames;
        int slot = -1; // -1: the status route
        bool stream = false;
    };

    AgentApiServer();
    void buildRoutes();
    HttpListenerHandlers listenerHandlers();
    void addRoute(const QByteArray &method, const QString &path, int slot, bool stream);
    qint64 onHead(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &plain);
    // One Host header naming loopback (127.0.0.1, localhost, [::1]) or an address served
    // remotely, with or without a port.
    bool hostAllowed(const HttpServerRequestHead &head) const;
    // The response, with the cross-origin headers when the request's Origin is one the
    // configuration allows; as it is otherwise.
    std::shared_ptr<HttpServerResponse> withCors(const HttpServerRequestHead &head,
                                                 const std::shared_ptr<HttpServerResponse> &response) const;
    void onRequest(const HttpServerRequestHead &head, const QByteArray &body,
                   const std::shared_ptr<HttpServerResponse> &response);
    QCoro::Task<void> runRoute(Route route, AgentApiRequestPtr request, AgentApiParams params);
    Json handleStatus() const;

    std::unique_ptr<HttpListener> m_listener;
    std::optional<AgentApiConfig> m_config;
    QByteArray m_tokenHash; // SHA-256 of the running token
    QStringList m_remoteAddresses;
    QList<Route> m_routes;
    RateLimiter m_writeLimiter{60, 60'000};
    RateLimiter m_readLimiter{300, 60'000};
    std::array<AgentApiHandler, kAgentApiSlotCount> m_handlers;
    std::array<AgentApiStreamHandler, kAgentApiSlotCount> m_streamHandlers;
    int m_handlerTimeoutMs = 60'000;
    std::function<std::pair<bool, qint64>()> m_embeddingStatus;
};

} // namespace zd
