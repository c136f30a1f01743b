#pragma once
// Where the send, pair and receive screens meet the transports. Sending renders the chosen
// notes into a notes package and hands it to the peer's transports in plan order, falling
// back only while a connection is still being made. Receiving runs one listener per
// transport under one six-digit PIN, publishes a status the receive screen follows, asks the
// user about each offer and imports what arrives. The service holds no network code.
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class Clock;

enum class NearbyReceiveState { idle, listening, offerPending, receiving, importing, done, error };

// The receive status; replaced whole on every change.
struct NearbyReceiveStatus {
    NearbyReceiveState state = NearbyReceiveState::idle;
    QString pin;
    std::optional<NearbyOffer> offer;
    std::int64_t receivedBytes = 0;
    std::optional<NearbyImportSummary> summary;
    QStringList importedIds;
    std::optional<QString> errorCode;
    bool broadcastUnavailable = false;

    // A copy in `state` whose given fields are replaced; absent ones (and PIN and flag) kept.
    NearbyReceiveStatus copyWith(NearbyReceiveState newState, std::optional<NearbyOffer> newOffer = std::nullopt,
                                 std::optional<std::int64_t> newReceivedBytes = std::nullopt,
                                 std::optional<NearbyImportSummary> newSummary = std::nullopt,
                                 std::optional<QStringList> newImportedIds = std::nullopt,
                                 std::optional<QString> newErrorCode = std::nullopt) const;
};

// What importing one received package did.
struct NearbyPackageImport {
    std::int64_t imported = 0;
    std::int64_t skipped = 0;
    QStringList noteIds; // the notes created
};

// The package was written by a newer version of the program.
class NearbyPackageVersionTooNew : public ZdError {
public:
    using ZdError::ZdError;
};

class NearbyTransferService {
public:
    static constexpr qint64 kFallbackConnectLimitMs = 10'000;

    // The process's service. Transports are registered by the application at start-up.
    static NearbyTransferService &instance();
    NearbyTransferService();
    ~NearbyTransferService();
    NearbyTransferService(const NearbyTransferService &) = delete;
    NearbyTransferService &operator=(const NearbyTransferService &) = delete;

    // Stores the transport under its id, replacing one of the same id in its place.
    void registerTransport(std::shared_ptr<NearbyTransport> transport);
    // Every registered transport, in registration order.
    QList<std::shared_ptr<NearbyTransport>> supportedTransports() const;

    // Hooks set by whoever opens the send or receive screen.
    // Renders notes into notes-package bytes; none or empty for nothing to send.
    std::function<QCoro::Task<std::optional<QByteArray>>(QStringList noteIds)> renderPackageBytes;
    // Imports a received package into the open vault; raises NearbyPackageVersionTooNew for a
    // package of a newer version, another error for anything else (the vault unchanged).
    std::function<QCoro::Task<NearbyPackageImport>(QByteArray package)> importPackageBytes;
    // Told the ids of the notes just imported.
    std::function<void(QStringList noteIds)> onImported;
    // The device name the user chose, or none.
    std::function<std::optional<QString>()> deviceNameOverride;
    // Holds off auto-lock while rendering or importing: called with "nearby-render" or
    // "nearby-import", answers the release, which feeds the activity clock.
    std::function<std::function<void()>(const QString &tag)> holdActivity;

    // Where identity, paired devices, host name and time come from (tests replace them).
    std::function<QCoro::Task<NearbyDeviceIdentity>()> identityLoader; // NearbyIdentityStore::loadOrCreate
    NearbyTrustStore *trustStore = nullptr;                             // NearbyTrustStore::instance
    std::function<QString()> hostName;                                  // the machine's host name
    Clock *clock = nullptr;                                             // the system clock

    QCoro::Task<QString> currentDeviceName();
    QCoro::Task<QString> deviceName(NearbyDeviceIdentity identity);

    // One scanner per transport, joined; the caller starts and disposes it.
    std::unique_ptr<AggregatePeerScanner> createScanner(const QString &ownFingerprintPrefix);

    QCoro::Task<NearbySendOutcome> send(std::shared_ptr<NearbySendCancelToken> cancel, QStringList noteIds,
                                        QStringList noteTitles, std::function<void(int, int)> onConnectAttempt,
                                        std::function<void(NearbySendPhase)> onPhase,
                                        std::function<void(QString failedId, QString nextId)> onFallback,
                                        std::function<void(std::int64_t, std::int64_t)> onProgress,
                                        std::optional<QString> pin, NearbyPeer peer);

    bool transportSupportsPairOnly(const QString &transportId) const;
    QCoro::Task<TrustedDevice> pairWithPeer(QString pin, NearbyPeer peer);

    QCoro::Task<void> startReceive();
    QCoro::Task<void> stopReceive();
    void resetReceiveToListening();
    void resolveOffer(bool accept);
    QCoro::Task<bool> refreshAdvertisedName();
    bool isTransferBusy() const;
    bool isReceiving() const noexcept { return !m_listeners.empty(); }

    NearbyObservable<NearbyReceiveStatus> &status() noexcept { return m_status; }
    const NearbyReceiveStatus &currentStatus() const noexcept { return m_status.value(); }

    // What the listeners call.
    QCoro::Task<bool> awaitUserDecision(NearbyOffer offer);
    QCoro::Task<NearbyImportSummary> importPayload(QByteArray payload, NearbyOffer offer);
    void onReceiveProgress(std::int64_t received, std::int64_t total);
    void onReceiveInterrupted(QString code);

private:
    QCoro::Task<NearbyDeviceIdentity> loadIdentity();
    NearbyTrustStore &trust();
    QCoro::Task<void> startListeners();
    void setStatus(NearbyReceiveStatus status) { m_status.set(std::move(status)); }
    std::shared_ptr<NearbyTransport> transport(const QString &id) const;
    void declinePending();

    QList<std::shared_ptr<NearbyTransport>> m_transports;
    NearbyObservable<NearbyReceiveStatus> m_status;
    std::vector<std::unique_ptr<TransportListener>> m_listeners;
    QString m_pin;
    std::shared_ptr<PinLockout> m_lockout;
    std::optional<NearbyOneShot<bool>> m_pendingDecision;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
