#pragma once
// The LAN hubs on the local network that run on devices this device has paired with: the
// nearby scanner browses the "sync" services, and each one whose advertised fingerprint
// prefix belongs to a paired device becomes a candidate (named as paired, reached at the
// advertised address). Hubs of devices not paired are only counted.
#include "core/nearby/nearby_discovery.h"
#include "core/nearby/nearby_transport.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace zd {
class NearbyTrustStore;
}

namespace zd::sync {

struct LanHubCandidate {
    QString fingerprint; // the paired device's full certificate fingerprint
    QString name;        // as paired, else as advertised
    QString host;
    quint16 port = 0;
    friend bool operator==(const LanHubCandidate &, const LanHubCandidate &) = default;
};

class LanHubScanner {
public:
    // `ownFingerprintPrefix`: the first 16 digits of this device's fingerprint, so that its
    // own advertisement is left out. Tests give their own trust store and DNS-SD.
    explicit LanHubScanner(QString ownFingerprintPrefix, NearbyTrustStore *trustStore = nullptr,
                           NearbyDnsSd *dnsSd = nullptr);
    ~LanHubScanner();
    LanHubScanner(const LanHubScanner &) = delete;
    LanHubScanner &operator=(const LanHubScanner &) = delete;

    // Starts browsing; a failure to start reaches the caller.
    QCoro::Task<void> start();
    // Stops browsing for good and empties both values.
    void dispose();

    NearbyObservable<QList<LanHubCandidate>> &hubs() noexcept { return m_hubs; }
    NearbyObservable<int> &unpairedCount() noexcept { return m_unpaired; }

private:
    QCoro::Task<void> onDevices(QList<NearbyDevice> devices);

    NearbyTrustStore *m_trust;
    NearbyScanner m_scanner;
    NearbyObservable<QList<LanHubCandidate>> m_hubs;
    NearbyObservable<int> m_unpaired{0};
    std::optional<NearbyObservable<QList<NearbyDevice>>::ObserverId> m_subscription;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd::sync
