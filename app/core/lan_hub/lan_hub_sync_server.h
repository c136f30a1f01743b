#pragma once
// The LAN hub's HTTPS server: serves the repository folder's vault remotes to paired
// devices on the local network, behind the access guard. TLS uses this device's identity
// certificate; the routes are those of lan_hub_protocol.h. Each request runs as its own
// task on the event loop, so slow transfers and long polls of different clients interleave.
#include "core/lan_hub/lan_hub_access_guard.h"
#include "core/lan_hub/lan_hub_protocol.h"
#include "core/lan_hub/lan_hub_repository.h"
#include "core/lan_hub/lan_hub_request.h"
#include "core/nearby/nearby_device_identity.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zd {

class HttpListener;
struct HttpListenerHandlers;

class LanHubSyncServer {
public:
    struct Options {
        qint64 maxUploadBytes = lan_hub::kMaxUploadBytes;
        // How long a long poll waits for a change, and how often it looks.
        qint64 pokeWaitMs = qint64(lan_hub::kPokeWaitSeconds) * 1000;
        qint64 pokeIntervalMs = 1000;
        // Which peer addresses are served; private LAN addresses (loopback included) when
        // empty.
        std::function<bool(const QString &peerAddress)> peerAllowed;
    };

    LanHubSyncServer(NearbyDeviceIdentity identity, LanHubRepository repository,
                     std::unique_ptr<LanHubTrustAccessGuard> guard, Options options);
    LanHubSyncServer(NearbyDeviceIdentity identity, LanHubRepository repository,
                     std::unique_ptr<LanHubTrustAccessGuard> guard);
    ~LanHubSyncServer();
    LanHubSyncServer(const LanHubSyncServer &) = delete;
    LanHubSyncServer &operator=(const LanHubSyncServer &) = delete;

    // Creates the repository folder when missing and binds `address`:`port` (no other port
    // is tried). Raises the bind error (NearbyChannelError) or IoError. Nothing when bound.
    QCoro::Task<void> start(QString address, quint16 port = lan_hub::kDefaultPort);
    // Closes the server, cutting open connections, and resets the guard: every session and
    // challenge ends. Waiting long polls end without an answer.
    void stop();
    bool isRunning() const noexcept { return bool(m_listener); }
    quint16 port() const;

    const NearbyDeviceIdentity &identity() const noexcept { return m_identity; }
    LanHubTrustAccessGuard &guard() noexcept { return *m_guard; }
    LanHubRepository &repository() noexcept { return m_repository; }
    qint64 activePokes() const noexcept { return *m_activePokes; }

    // The If-Match form of a tag: "W/" and surrounding quotes dropped.
    static std::optional<QString> unquote(const std::optional<QString> &value) { return lan_hub::lanHubUnquoteTag(value); }

private:
    HttpListenerHandlers handlers();
    qint64 bodyCapFor(const HttpServerRequestHead &head) const;
    QCoro::Task<void> serve(LanHubRequest request);
    QCoro::Task<void> handleRequest(LanHubRequest &request);
    QCoro::Task<void> handlePoke(LanHubRequest &request);
    void handleVaults(LanHubRequest &request);
    void handleList(LanHubRequest &request);
    void handleFile(LanHubRequest &request);
    void handleIndex(LanHubRequest &request);
    static void repoError(const std::shared_ptr<HttpServerResponse> &response, const LanHubRepoException &e);
    bool peerAllowed(const QByteArray &peerAddress) const;

    NearbyDeviceIdentity m_identity;
    LanHubRepository m_repository;
    std::unique_ptr<LanHubTrustAccessGuard> m_guard;
    Options m_options;
    std::unique_ptr<HttpListener> m_listener;
    // Shared with waiting polls, which count themselves out even after the server is gone.
    std::shared_ptr<qint64> m_activePokes = std::make_shared<qint64>(0);
    // Bumped by every start and stop: a poll resumed after a stop finds it changed.
    quint64 m_run = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
