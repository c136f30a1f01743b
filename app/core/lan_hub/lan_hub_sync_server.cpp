#include "core/lan_hub/lan_hub_sync_server.h"

#include "core/nearby/nearby_secure_channel.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QFile>
#include <QStringDecoder>

#include <chrono>

namespace zd {

namespace {

constexpr qint64 kServerSmallBodyCap = 65'536;
// Login bodies a little over their limit are still read, so that the client hears the
// refusal rather than a closed connection; the guard refuses anything over 65536 bytes.
constexpr qint64 kServerAuthReadCap = 1'048'576;
constexpr qint64 kServerChunkBytes = 1 << 20;

bool serverIsRoute(const QString &path, const char *route) { return path == QLatin1String(route); }

// Counts a waiting poll in and, on every way out, out again.
class ServerPokeSlot {
public:
    explicit ServerPokeSlot(std::shared_ptr<qint64> counter) : m_counter(std::move(counter)) { ++*m_counter; }
    ~ServerPokeSlot() { --*m_counter; }
    ServerPokeSlot(const ServerPokeSlot &) = delete;
    ServerPokeSlot &operator=(const ServerPokeSlot &) = delete;

private:
    std::shared_ptr<qint64> m_counter;
};

void serverAnswer405(const std::shared_ptr<HttpServerResponse> &response) {
    writeLanHubError(response, 405, lan_hub::kErrorBadRequest);
}

} // namespace

LanHubSyncServer::LanHubSyncServer(NearbyDeviceIdentity identity, LanHubRepository repository,
                                   std::unique_ptr<LanHubTrustAccessGuard> guard, Options options)
    : m_identity(std::move(identity)), m_repository(std::move(repository)), m_guard(std::move(guard)),
      m_options(std::move(options)) {}

LanHubSyncServer::LanHubSyncServer(NearbyDeviceIdentity identity, LanHubRepository repository,
                                   std::unique_ptr<LanHubTrustAccessGuard> guard)
    : LanHubSyncServer(std::move(identity), std::move(repository), std::move(guard), Options{}) {}

LanHubSyncServer::~LanHubSyncServer() {
    *m_alive = false;
    stop();
}

quint16 LanHubSyncServer::port() const { return m_listener ? m_listener->port() : 0; }

QCoro::Task<void> LanHubSyncServer::start(QString address, quint16 port) {
    if (m_listener)
        co_return;
    m_repository.ensureRoot();
    const std::weak_ptr<bool> alive = m_alive;
    NearbyBindOptions bind;
    bind.bindAddress = address;
    bind.allowPortFallback = false;
    QCoro::Task<std::unique_ptr<HttpListener>> binding =
        NearbySecureChannel::bindServer(m_identity, handlers(), port, bind);
    std::unique_ptr<HttpListener> listener = co_await std::move(binding);
    if (!stillAlive(alive)) {
        listener->close();
        co_return;
    }
    if (m_listener) { // a concurrent start won
        listener->close();
        co_return;
    }
    m_listener = std::move(listener);
    ++m_run;
}

void LanHubSyncServer::stop() {
    ++m_run;
    std::unique_ptr<HttpListener> listener = std::move(m_listener);
    m_guard->reset();
    if (listener)
        listener->close();
}

bool LanHubSyncServer::peerAllowed(const QByteArray &peerAddress) const {
    const QString text = QString::fromLatin1(peerAddress);
    if (text.isEmpty())
        return false;
    return m_options.peerAllowed ? m_options.peerAllowed(text) : isPrivateLanAddressText(text);
}

qint64 LanHubSyncServer::bodyCapFor(const HttpServerRequestHead &head) const {
    const qsizetype q = head.target.indexOf('?');
    const QString path = QString::fromUtf8(q < 0 ? head.target : head.target.left(q));
    if (serverIsRoute(path, lan_hub::kPathAuth))
        return kServerAuthReadCap;
    if (head.method == "PUT" && serverIsRoute(path, lan_hub::kPathIndex))
        return lan_hub::kMaxIndexBodyBytes;
    if (head.method == "PUT" && serverIsRoute(path, lan_hub::kPathFile))
        return m_options.maxUploadBytes;
    return kServerSmallBodyCap;
}

HttpListenerHandlers LanHubSyncServer::handlers() {
    HttpListenerHandlers h;
    const std::weak_ptr<bool> alive = m_alive;
    h.onHead = [this, alive](const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response) {
        if (!stillAlive(alive))
            return qint64(-1);
        const qint64 cap = bodyCapFor(head);
        // A body larger than a small one is only read for a caller with a session: nobody
        // without one makes the hub take in megabytes.
        const bool large = !head.contentLength || *head.contentLength > kServerSmallBodyCap;
        const bool loginRoute = cap == kServerAuthReadCap;
        const bool unknownCaller =
            large && !loginRoute && cap > kServerSmallBodyCap &&
            !m_guard->hasLiveSession(head.hasHeader(lan_hub::kHeaderToken)
                                         ? std::optional<QString>(QString::fromLatin1(head.header(lan_hub::kHeaderToken)))
                                         : std::nullopt);
        if (!unknownCaller && (!head.contentLength || *head.contentLength <= cap))
            return cap;
        // Refused from its head (announced length, or no session for a large body): the
        // request is answered without reading (or storing) a byte of its body, and the
        // connection closes after the answer.
        LanHubRequest request = LanHubRequest::from(head, {}, response);
        request.bodyRefused = true;
        runDetachedTask(serve(std::move(request)), QStringLiteral("[LanHub] request"));
        return qint64(-1);
    };
    h.onRequest = [this, alive](const HttpServerRequestHead &head, const QByteArray &body,
                                const std::shared_ptr<HttpServerResponse> &response) {
        if (!stillAlive(alive))
            return;
        runDetachedTask(serve(LanHubRequest::from(head, body, response)), QStringLiteral("[LanHub] request"));
    };
    h.errorBody = [](int status, qint64) {
        Json body{{lan_hub::kKeyError, lan_hub::kErrorBadRequest}};
        if (status == 413)
            body[lan_hub::kKeyDetail] = lan_hub::kDetailTooLarge;
        return dumpJson(body);
    };
    return h;
}

void LanHubSyncServer::repoError(const std::shared_ptr<HttpServerResponse> &response, const LanHubRepoException &e) {
    writeLanHubJson(response, e.httpStatus(), Json{{lan_hub::kKeyError, e.errorCode()}, {lan_hub::kKeyDetail, toStd(e.detail())}});
}

QCoro::Task<void> LanHubSyncServer::serve(LanHubRequest request) {
    const std::shared_ptr<HttpServerResponse> response = request.response;
    std::optional<LanHubRepoException> repoFailure;
    std::optional<QString> failure;
    try {
        QCoro::Task<void> handling = handleRequest(request);
        co_await std::move(handling);
    } catch (const LanHubRepoException &e) {
        repoFailure = e;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (repoFailure) {
        repoError(response, *repoFailure);
    } else if (failure) {
        qWarning().noquote() << QStringLiteral("[LanHub] request failed: ") + *failure;
        writeLanHubError(response, 500, lan_hub::kErrorServerError);
    }
}

QCoro::Task<void> LanHubSyncServer::handleRequest(LanHubRequest &request) {
    const std::shared_ptr<HttpServerResponse> &response = request.response;
    if (!peerAllowed(request.head.peerAddress)) {
        writeLanHubError(response, 403, lan_hub::kErrorForbidden);
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    const QString path = request.path;
    if (serverIsRoute(path, lan_hub::kPathHello) || serverIsRoute(path, lan_hub::kPathAuth)) {
        QCoro::Task<bool> login = m_guard->handleAuthRequest(request, path);
        const bool handled = co_await std::move(login);
        if (!handled && stillAlive(alive))
            writeLanHubError(response, 404, lan_hub::kErrorNotFound);
        co_return;
    }
    QCoro::Task<std::optional<LanHubDenial>> authorizing = m_guard->authorizeDataRequest(request);
    const std::optional<LanHubDenial> denial = co_await std::move(authorizing);
    if (!stillAlive(alive))
        co_return;
    if (denial) {
        LanHubHeaders headers;
        if (denial->retryAfterSeconds)
            headers.append({lan_hub::kHeaderRetryAfter, QByteArray::number(*denial->retryAfterSeconds)});
        writeLanHubJson(response, denial->status, Json{{lan_hub::kKeyError, toStd(denial->code)}}, headers);
        co_return;
    }
    if (serverIsRoute(path, lan_hub::kPathIndex))
        handleIndex(request);
    else if (serverIsRoute(path, lan_hub::kPathFile))
        handleFile(request);
    else if (serverIsRoute(path, lan_hub::kPathList))
        handleList(request);
    else if (serverIsRoute(path, lan_hub::kPathVaults))
        handleVaults(request);
    else if (serverIsRoute(path, lan_hub::kPathPoke)) {
        QCoro::Task<void> poke = handlePoke(request);
        co_await std::move(poke);
    } else
        writeLanHubError(response, 404, lan_hub::kErrorNotFound);
}

void LanHubSyncServer::handleVaults(LanHubRequest &request) {
    if (request.method() != "GET")
        return serverAnswer405(request.response);
    Json ids = Json::array();
    for (const QString &id : m_repository.listVaultIds())
        ids.push_back(toStd(id));
    writeLanHubJson(request.response, 200, Json{{lan_hub::kKeyVaults, ids}});
}

void LanHubSyncServer::handleList(LanHubRequest &request) {
    if (request.method() != "GET")
        return serverAnswer405(request.response);
    const std::optional<QString> vault = request.param(lan_hub::kQueryVault);
    const QString path = request.param(lan_hub::kQueryPath).value_or(QString());
    if (!lan_hub::isValidLanHubVaultId(vault) || !lan_hub::isSafeLanHubListPath(path))
        return writeLanHubError(request.response, 400, lan_hub::kErrorBadRequest);
    Json entries = Json::array();
    for (const QString &name : m_repository.listEntries(vault, path))
        entries.push_back(toStd(name));
    writeLanHubJson(request.response, 200, Json{{lan_hub::kKeyEntries, entries}});
}

void LanHubSyncServer::handleFile(LanHubRequest &request) {
    const std::shared_ptr<HttpServerResponse> &response = request.response;
    const std::optional<QString> vault = request.param(lan_hub::kQueryVault);
    const std::optional<QString> path = request.param(lan_hub::kQueryPath);
    if (!lan_hub::isValidLanHubVaultId(vault) || !lan_hub::isSafeLanHubRelPath(path))
        return writeLanHubError(response, 400, lan_hub::kErrorBadRequest);
    const QByteArray method = request.method();
    if (method == "HEAD") {
        if (!m_repository.fileExists(vault, path))
            return response->send(404, {}, {});
        const qint64 length = m_repository.fileLength(vault, path);
        return response->send(200, {{"content-length", QByteArray::number(length)}}, {});
    }
    if (method == "GET") {
        const qint64 length = m_repository.fileLength(vault, path);
        std::unique_ptr<QFile> file = m_repository.openFileRead(vault, path);
        QByteArray bytes = file->readAll();
        if (bytes.size() != length)
            throw IoError(QStringLiteral("cannot read ") + *path + QStringLiteral(": ") + file->errorString());
        return response->send(200, {{"content-type", lan_hub::kBinaryContentType}}, bytes);
    }
    if (method == "PUT") {
        if (request.bodyRefused)
            throw LanHubRepoException(LanHubRepoError::badRequest, QString::fromLatin1(lan_hub::kDetailTooLarge));
        const QByteArray &body = request.body;
        qsizetype offset = 0;
        m_repository.writeFileStream(vault, path, [&body, &offset]() {
            const qsizetype n = std::min<qsizetype>(kServerChunkBytes, body.size() - offset);
            const QByteArray chunk = n > 0 ? QByteArray::fromRawData(body.constData() + offset, n) : QByteArray();
            offset += n;
            return chunk;
        });
        return writeLanHubJson(response, 200, Json{{lan_hub::kKeyOk, true}});
    }
    if (method == "DELETE") {
        m_repository.deleteFile(vault, path);
        return writeLanHubJson(response, 200, Json{{lan_hub::kKeyOk, true}});
    }
    serverAnswer405(response);
}

void LanHubSyncServer::handleIndex(LanHubRequest &request) {
    const std::shared_ptr<HttpServerResponse> &response = request.response;
    const std::optional<QString> vault = request.param(lan_hub::kQueryVault);
    if (!lan_hub::isValidLanHubVaultId(vault))
        return writeLanHubError(response, 400, lan_hub::kErrorBadRequest);
    const QByteArray method = request.method();
    if (method == "GET") {
        const std::optional<LanHubRepository::IndexText> index = m_repository.readIndex(vault);
        if (!index)
            return writeLanHubError(response, 404, lan_hub::kErrorNotFound);
        if (response->started())
            return;
        return response->send(200,
                              {{"content-type", lan_hub::kJsonContentType},
                               {lan_hub::kHeaderEtag, '"' + index->tag.toLatin1() + '"'}},
                              index->text.toUtf8());
    }
    if (method == "PUT") {
        if (request.bodyRefused || request.body.size() > lan_hub::kMaxIndexBodyBytes)
            return writeLanHubError(response, 400, lan_hub::kErrorBadRequest);
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(request.body);
        if (decoder.hasError())
            return writeLanHubError(response, 400, lan_hub::kErrorBadRequest);
        const std::optional<QString> ifMatch = unquote(request.header(lan_hub::kHeaderIfMatch));
        const QString tag = m_repository.writeIndex(vault, text, ifMatch);
        return writeLanHubJson(response, 200, Json{{lan_hub::kKeyEtag, toStd(tag)}},
                               {{lan_hub::kHeaderEtag, '"' + tag.toLatin1() + '"'}});
    }
    serverAnswer405(response);
}

QCoro::Task<void> LanHubSyncServer::handlePoke(LanHubRequest &request) {
    const std::shared_ptr<HttpServerResponse> response = request.response;
    if (request.method() != "GET") {
        serverAnswer405(response);
        co_return;
    }
    const std::optional<QString> vault = request.param(lan_hub::kQueryVault);
    if (!lan_hub::isValidLanHubVaultId(vault)) {
        writeLanHubError(response, 400, lan_hub::kErrorBadRequest);
        co_return;
    }
    if (*m_activePokes >= lan_hub::kMaxWaitingPokes) {
        writeLanHubError(response, 429, lan_hub::kErrorRateLimited);
        co_return;
    }
    const ServerPokeSlot slot(m_activePokes);
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    const std::optional<QString> since = request.param(lan_hub::kQuerySince);
    const qint64 intervalMs = m_options.pokeIntervalMs;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_options.pokeWaitMs);
    std::optional<LanHubRepository::IndexStat> cachedStat;
    std::optional<QString> cachedTag;
    for (;;) {
        std::optional<QString> current;
        try {
            const std::optional<LanHubRepository::IndexStat> stat = m_repository.indexStat(vault);
            if (!stat) {
                cachedStat.reset();
                cachedTag.reset();
            } else if (cachedStat && *cachedStat == *stat) {
                current = cachedTag;
            } else {
                const std::optional<LanHubRepository::IndexText> index = m_repository.readIndex(vault);
                cachedStat = stat;
                cachedTag = index ? std::optional<QString>(index->tag) : std::nullopt;
                current = cachedTag;
            }
        } catch (const LanHubRepoException &) {
            // A folder the hub does not serve (a live vault) has no index to wait for.
            cachedStat.reset();
            cachedTag.reset();
            current.reset();
        }
        if (current != since) {
            Json body{{lan_hub::kKeyChanged, true}};
            if (current)
                body[lan_hub::kKeyEtag] = toStd(*current);
            writeLanHubJson(response, 200, body);
            co_return;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            writeLanHubJson(response, 200, Json{{lan_hub::kKeyChanged, false}});
            co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(intervalMs));
        if (!stillAlive(alive) || run != m_run || !response->connected())
            co_return;
    }
}

} // namespace zd
