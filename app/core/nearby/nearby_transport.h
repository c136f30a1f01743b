#pragma once
// What the nearby transfer service and its transports share: the peers scanners find, the
// offers receivers are asked about, the request records of one listener start, send or
// pairing, the transport interface itself, and the plan of which transports a send tries.
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_one_shot.h"
#include "core/nearby/nearby_trust_store.h"
#include "utils/errors.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zd {

class PinLockout;

// A value that tells its observers of every replacement. Observers are called in the order
// they subscribed; unsubscribing inside a notification is allowed.
template <typename T> class NearbyObservable {
public:
    using ObserverId = quint64;
    explicit NearbyObservable(T initial = {}) : m_value(std::move(initial)) {}
    const T &value() const noexcept { return m_value; }
    void set(T value) {
        m_value = std::move(value);
        const auto observers = m_observers; // a copy: observers may unsubscribe while told
        for (const auto &[id, observer] : observers)
            if (m_observers.count(id))
                observer(m_value);
    }
    ObserverId subscribe(std::function<void(const T &)> observer) {
        const ObserverId id = m_nextId++;
        m_observers.emplace(id, std::move(observer));
        return id;
    }
    void unsubscribe(ObserverId id) { m_observers.erase(id); }
    // Drops every observer and empties the value.
    void dispose() {
        m_observers.clear();
        m_value = T{};
    }
    std::size_t observerCount() const noexcept { return m_observers.size(); }

private:
    T m_value;
    ObserverId m_nextId = 1;
    std::map<ObserverId, std::function<void(const T &)>> m_observers;
};

// Where a resolved local-network device can be reached.
struct NearbyDevice {
    QString name;
    QString host; // an IP literal
    quint16 port = 0;
    QString fingerprint; // the advertised 16-character prefix
    QString platform;
    friend bool operator==(const NearbyDevice &, const NearbyDevice &) = default;
};

// One device as a scanner sees it.
struct NearbyPeer {
    QString transportId; // "lan" or "mpc"
    QString displayName;
    QString platform;
    QString fingerprint; // the advertised 16-character prefix; never empty
    // What the transport needs to reach the device: a NearbyDevice for "lan", the link peer
    // id (QString) for "mpc".
    std::any handle;
    std::shared_ptr<const NearbyPeer> fallback; // the same device seen by another transport
};

// An error code of the transfer protocol, raised on the sending side.
class NearbyProtocolException : public ZdError {
public:
    NearbyProtocolException(QString code, std::optional<int> httpStatus = std::nullopt,
                            std::optional<std::int64_t> attemptsLeft = std::nullopt);
    const QString &code() const noexcept { return m_code; }
    std::optional<int> httpStatus() const noexcept { return m_httpStatus; }
    std::optional<std::int64_t> attemptsLeft() const noexcept { return m_attemptsLeft; }

private:
    QString m_code;
    std::optional<int> m_httpStatus;
    std::optional<std::int64_t> m_attemptsLeft;
};

// The peer is not paired with this device (or no longer accepts it): a PIN is needed.
class NearbyNeedsPairingException : public ZdError {
public:
    NearbyNeedsPairingException() : ZdError(QStringLiteral("NearbyNeedsPairingException")) {}
};

// What the receiving user is asked about.
struct NearbyOffer {
    QString transferId; // 32 lower-case hexadecimal characters
    QString senderName;
    QString senderPlatform;
    QStringList noteTitles;
    std::int64_t totalBytes = 0;
    bool senderPaired = false;
    friend bool operator==(const NearbyOffer &, const NearbyOffer &) = default;
};

struct NearbyImportSummary {
    std::int64_t imported = 0;
    std::int64_t skipped = 0;
    friend bool operator==(const NearbyImportSummary &, const NearbyImportSummary &) = default;
};

struct NearbySendOutcome {
    NearbyImportSummary summary;
    QString peerName;
};

enum class NearbySendPhase { rendering, connecting, waitingConfirmation, uploading, done };
QString nearbySendPhaseName(NearbySendPhase phase);

// Cancels one send or one attempt; whoever runs the current piece of work sets `onCancel`.
class NearbySendCancelToken {
public:
    bool cancelled() const noexcept { return m_cancelled; }
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    void cancel() {
        m_cancelled = true;
        if (m_onCancel)
            m_onCancel();
    }

private:
    bool m_cancelled = false;
    std::function<void()> m_onCancel;
};

struct TransportListenerConfig {
    NearbyDeviceIdentity identity;
    QString deviceName;
    QString platform;
    NearbyTrustStore *trustStore = nullptr;
    QString pin;
    std::shared_ptr<PinLockout> lockout;
    std::function<QCoro::Task<bool>(NearbyOffer)> onOffer;
    std::function<QCoro::Task<NearbyImportSummary>(QByteArray, NearbyOffer)> onPayload;
    std::function<void(std::int64_t received, std::int64_t total)> onProgress;
    std::function<void(QString code)> onInterrupted;
};

struct TransportSendRequest {
    NearbyDeviceIdentity identity;
    NearbyPeer peer;
    QByteArray payload;
    std::function<void(int attempt, int attempts)> onConnectAttempt;
    QStringList noteTitles;
    QString deviceName;
    QString platform;
    NearbyTrustStore *trustStore = nullptr;
    std::optional<TrustedDevice> trustedDevice;
    std::optional<QString> pin;
    std::shared_ptr<NearbySendCancelToken> cancelToken;
    std::function<void(NearbySendPhase)> onPhase;
    std::function<void(std::int64_t sent, std::int64_t total)> onProgress;
};

struct TransportPairRequest {
    NearbyDeviceIdentity identity;
    NearbyPeer peer;
    QString pin;
    QString deviceName;
    QString platform;
    NearbyTrustStore *trustStore = nullptr;
};

class NearbyPeerScanner {
public:
    virtual ~NearbyPeerScanner() = default;
    NearbyObservable<QList<NearbyPeer>> &peers() noexcept { return m_peers; }
    virtual QCoro::Task<void> start() = 0;
    virtual void dispose() = 0;

protected:
    NearbyObservable<QList<NearbyPeer>> m_peers;
};

class TransportListener {
public:
    virtual ~TransportListener() = default;
    virtual QCoro::Task<void> stop() = 0;
    virtual bool broadcastUnavailable() const = 0;
};

class NearbyTransport {
public:
    virtual ~NearbyTransport() = default;
    virtual QString id() const = 0;
    virtual bool supportsPairOnly() const = 0;
    virtual std::unique_ptr<NearbyPeerScanner> createScanner(const QString &ownFingerprintPrefix) = 0;
    virtual QCoro::Task<std::unique_ptr<TransportListener>> startListener(TransportListenerConfig config) = 0;
    virtual QCoro::Task<NearbySendOutcome> sendTransfer(TransportSendRequest request) = 0;
    virtual QCoro::Task<TrustedDevice> pairOnly(TransportPairRequest request) = 0;
};

// The scanners of every transport joined into one list in which a device seen over several
// transports appears once.
class AggregatePeerScanner final : public NearbyPeerScanner {
public:
    explicit AggregatePeerScanner(std::vector<std::unique_ptr<NearbyPeerScanner>> scanners);
    ~AggregatePeerScanner() override;
    // Starts the joined scanners in order; fails only when every one failed (the first error).
    QCoro::Task<void> start() override;
    void dispose() override;
    const std::vector<std::unique_ptr<NearbyPeerScanner>> &scanners() const noexcept { return m_scanners; }

private:
    void recompute();
    std::vector<std::unique_ptr<NearbyPeerScanner>> m_scanners;
    std::vector<NearbyObservable<QList<NearbyPeer>>::ObserverId> m_subscriptions;
    bool m_disposed = false;
};

// One peer per fingerprint, in the order fingerprints first occur; within one transport the
// first peer of a fingerprint wins.
QList<NearbyPeer> dedupePeers(const QList<NearbyPeer> &peers);
// The group's "lan" peer (else its first) with the first other peer as its fallback.
// `group` is in insertion order.
NearbyPeer mergePeerGroup(const std::vector<std::pair<QString, NearbyPeer>> &group);
// The peer, then its fallback when it has one.
QList<NearbyPeer> planSendAttempts(const NearbyPeer &peer);

} // namespace zd
