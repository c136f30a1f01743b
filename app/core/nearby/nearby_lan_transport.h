#pragma once
// The nearby transport over the local network: devices are found by DNS service discovery,
// received from through the transfer protocol server (advertised while it runs), and sent
// to and paired with through the transfer client.
#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_protocol_server.h"
#include "core/nearby/nearby_transport.h"

#include <memory>

namespace zd {

class Clock;

class LanPeerScanner final : public NearbyPeerScanner {
public:
    explicit LanPeerScanner(std::unique_ptr<NearbyScanner> inner);
    ~LanPeerScanner() override;
    QCoro::Task<void> start() override;
    void dispose() override;

private:
    void onInnerChanged(const QList<NearbyDevice> &devices);
    std::unique_ptr<NearbyScanner> m_inner;
    std::optional<NearbyObservable<QList<NearbyDevice>>::ObserverId> m_subscription;
};

class LanTransportListener final : public TransportListener {
public:
    LanTransportListener(std::unique_ptr<NearbyProtocolServer> server, std::unique_ptr<NearbyBroadcast> broadcast,
                         bool broadcastUnavailable);
    ~LanTransportListener() override;
    QCoro::Task<void> stop() override;
    bool broadcastUnavailable() const override { return m_broadcastUnavailable; }
    const NearbyProtocolServer &server() const noexcept { return *m_server; }

private:
    std::unique_ptr<NearbyProtocolServer> m_server;
    std::unique_ptr<NearbyBroadcast> m_broadcast;
    bool m_broadcastUnavailable;
};

class LanTransport final : public NearbyTransport {
public:
    // Where the receiving server binds and what discovery and timers go through; the
    // defaults are the application's (all interfaces, the nearby port, the system's DNS-SD).
    struct Options {
        NearbyBindOptions bind;
        quint16 port = NearbySecureChannel::kNearbyPort;
        NearbyDnsSd *dnsSd = nullptr;
        Clock *clock = nullptr;
        // Which peer addresses the server serves; private addresses when empty.
        std::function<bool(const QString &)> peerAllowed;
    };
    LanTransport();
    explicit LanTransport(Options options);

    QString id() const override { return QStringLiteral("lan"); }
    bool supportsPairOnly() const override { return true; }
    std::unique_ptr<NearbyPeerScanner> createScanner(const QString &ownFingerprintPrefix) override;
    QCoro::Task<std::unique_ptr<TransportListener>> startListener(TransportListenerConfig config) override;
    QCoro::Task<NearbySendOutcome> sendTransfer(TransportSendRequest request) override;
    QCoro::Task<TrustedDevice> pairOnly(TransportPairRequest request) override;

    // A "lan" peer for a device discovery found.
    static NearbyPeer peerOf(const NearbyDevice &device);

private:
    Options m_options;
};

} // namespace zd
