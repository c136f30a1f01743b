/*
 * Carries nearby transfers over the local network by joining discovery, the protocol server and
 * the client behind the transport interface. Discovered devices become peers in peerOf(), which
 * keeps the whole device in the peer's handle; sending and pairing take it out again with
 * deviceOf() to learn host and port. Listening starts the server first and then advertises its
 * port. Sending runs through authentication, offer, upload and commit on one client, which is
 * closed on success and failure alike.
 */
#include "core/nearby/nearby_lan_transport.h"

#include "core/nearby/nearby_client.h"

#include <QDebug>

namespace zd {

namespace {

// The handle is untyped, so a peer that was not made by peerOf() is refused with "bad_request".
// The reference points into `peer`; the callers copy the device.
const NearbyDevice &deviceOf(const NearbyPeer &peer) {
    const NearbyDevice *device = std::any_cast<NearbyDevice>(&peer.handle);
    if (!device)
        throw NearbyProtocolException(QStringLiteral("bad_request"));
    return *device;
}

} // namespace

LanPeerScanner::LanPeerScanner(std::unique_ptr<NearbyScanner> inner) : m_inner(std::move(inner)) {
    // Subscribed before start(), so the first list is not missed. The callback holds a bare
    // `this`, which is why dispose() must unsubscribe before the object goes.
    m_subscription = m_inner->devices().subscribe([this](const QList<NearbyDevice> &devices) { onInnerChanged(devices); });
}

LanPeerScanner::~LanPeerScanner() {
    // An empty subscription means that dispose() has already run.
    if (m_subscription)
        dispose();
}

QCoro::Task<void> LanPeerScanner::start() { co_await m_inner->start(); }

void LanPeerScanner::onInnerChanged(const QList<NearbyDevice> &devices) {
    QList<NearbyPeer> peers;
    peers.reserve(devices.size());
    for (const NearbyDevice &d : devices)
        peers.append(LanTransport::peerOf(d));
    m_peers.set(std::move(peers));
}

void LanPeerScanner::dispose() {
    // Unsubscribed before the inner scanner is disposed, so its shutdown cannot call back into
    // this one. The exchange leaves the member empty, which marks the scanner as disposed.
    if (m_subscription)
        m_inner->devices().unsubscribe(*std::exchange(m_subscription, std::nullopt));
    m_inner->dispose();
    m_peers.dispose();
}

LanTransportListener::LanTransportListener(std::unique_ptr<NearbyProtocolServer> server,
                                           std::unique_ptr<NearbyBroadcast> broadcast, bool broadcastUnavailable)
    : m_server(std::move(server)), m_broadcast(std::move(broadcast)), m_broadcastUnavailable(broadcastUnavailable) {}

// Without an earlier stop(), the broadcast's own destructor still withdraws the advertisement.
LanTransportListener::~LanTransportListener() = default;

QCoro::Task<void> LanTransportListener::stop() {
    // The advertisement goes first, so nobody is sent to a server that is going away.
    if (m_broadcast)
        co_await m_broadcast->stop();
    co_await m_server->stop();
}

LanTransport::LanTransport() : LanTransport(Options{}) {}
LanTransport::LanTransport(Options options) : m_options(std::move(options)) {}

NearbyPeer LanTransport::peerOf(const NearbyDevice &device) {
    NearbyPeer peer;
    peer.transportId = QStringLiteral("lan");
    peer.displayName = device.name;
    peer.platform = device.platform;
    peer.fingerprint = device.fingerprint;
    peer.handle = device;
    return peer;
}

std::unique_ptr<NearbyPeerScanner> LanTransport::createScanner(const QString &ownFingerprintPrefix) {
    // The "nearby" subtype makes the scanner skip the LAN hub's services, which are advertised
    // under the same type.
    return std::make_unique<LanPeerScanner>(
        std::make_unique<NearbyScanner>(ownFingerprintPrefix, QStringLiteral("nearby"), m_options.dnsSd));
}

QCoro::Task<std::unique_ptr<TransportListener>> LanTransport::startListener(TransportListenerConfig config) {
    NearbyProtocolServer::Options o;
    o.deviceName = config.deviceName;
    o.platform = config.platform;
    o.identity = config.identity;
    o.lockout = config.lockout;
    o.onOffer = config.onOffer;
    o.onPayload = config.onPayload;
    o.onInterrupted = config.onInterrupted;
    o.onProgress = config.onProgress;
    o.pin = config.pin;
    o.trustStore = config.trustStore;
    o.clock = m_options.clock;
    o.bind = m_options.bind;
    o.port = m_options.port;
    o.peerAllowed = m_options.peerAllowed;
    auto server = std::make_unique<NearbyProtocolServer>(std::move(o));
    co_await server->start(); // a failure here fails the listener start

    auto broadcast = std::make_unique<NearbyBroadcast>(m_options.dnsSd, m_options.clock);
    bool unavailable = false;
    try {
        // Advertises the port the server reports, which is why the server has to be started first.
        // Waiting for the confirmation can hold up the result by as much as 10 seconds.
        co_await broadcast->start(config.deviceName, config.identity.fingerprintPrefix(), server->port(),
                                  QStringLiteral("nearby"));
    } catch (const std::exception &e) {
        // Senders that reach this device otherwise can still send to it.
        qWarning().noquote() << QStringLiteral("[NearbyTransfer] advertising failed: ") + QString::fromUtf8(e.what());
        unavailable = true;
    }
    co_return std::make_unique<LanTransportListener>(std::move(server), std::move(broadcast), unavailable);
}

// With a PIN the client pairs first and the offer carries the session token; without one it
// carries the paired authentication. When the peer wants pairing, the caller gets
// NearbyNeedsPairingException and can ask for a PIN.
QCoro::Task<NearbySendOutcome> LanTransport::sendTransfer(TransportSendRequest request) {
    const NearbyDevice device = deviceOf(request.peer);
    const auto phase = [&](NearbySendPhase p) {
        if (request.onPhase)
            request.onPhase(p);
    };
    phase(NearbySendPhase::connecting);
    // A fingerprint is pinned only when sending without a PIN to a device already trusted; with a
    // PIN the client gets none.
    std::optional<QString> pinned;
    if (!request.pin && request.trustedDevice)
        pinned = request.trustedDevice->fingerprint;
    const QString platform = request.platform.isEmpty() ? QStringLiteral("linux") : request.platform;
    auto client = std::make_shared<NearbyTransferClient>(device.host, request.identity, pinned, device.port,
                                                         request.trustStore, platform);
    if (request.cancelToken) {
        // The hook holds the client weakly, so a cancel token that lives longer does not keep it
        // alive, and a late cancel does nothing.
        std::weak_ptr<NearbyTransferClient> weak = client;
        request.cancelToken->setOnCancel([weak] {
            if (auto c = weak.lock())
                c->close();
        });
    }
    NearbyTrustStore &trust = request.trustStore ? *request.trustStore : NearbyTrustStore::instance();
    std::exception_ptr failure;
    NearbySendOutcome outcome;
    try {
        std::optional<NearbyPairedAuth> auth;
        std::optional<QString> token;
        QString peerName = request.peer.displayName;
        if (!request.pin) {
            try {
                auth = co_await client->buildPairedAuth();
            } catch (const NearbyConnectionError &e) {
                // A refused certificate becomes a request to pair; other connection errors go on
                // unchanged.
                if (e.certificateRefused())
                    throw NearbyNeedsPairingException();
                throw;
            }
            if (request.trustedDevice)
                co_await trust.touch(request.trustedDevice->fingerprint);
        } else {
            const NearbyPairResult paired = co_await client->pair(request.deviceName, *request.pin);
            token = paired.sessionToken;
            // The name given in the pairing replaces the one from discovery in the outcome.
            peerName = paired.device.name;
        }
        phase(NearbySendPhase::waitingConfirmation);
        QString tid;
        try {
            // Either `auth` or `token` is set here, depending on the branch above. The payload's
            // size is read now, since the upload below moves the payload away.
            tid = co_await client->sendOffer(request.deviceName, request.noteTitles, auth, token, request.payload.size());
        } catch (const NearbyProtocolException &e) {
            if (e.code() == QLatin1String("pairing_required"))
                throw NearbyNeedsPairingException();
            throw;
        }
        phase(NearbySendPhase::uploading);
        const NearbyImportSummary summary =
            co_await client->uploadPayload(std::move(request.payload), request.onProgress, tid);
        co_await client->commit(tid);
        // Reported only after the commit has succeeded, so a finished upload alone does not count
        // as done.
        phase(NearbySendPhase::done);
        outcome = NearbySendOutcome{summary, peerName};
    } catch (...) {
        // Kept rather than thrown on at once, so that closing the client and clearing the cancel
        // hook happen in one place for both results.
        failure = std::current_exception();
    }
    client->close();
    if (request.cancelToken)
        request.cancelToken->setOnCancel({});
    if (failure)
        std::rethrow_exception(failure);
    co_return outcome;
}

// Pairs without sending anything. No fingerprint is pinned and no cancel hook is set, so the
// client can live in the coroutine itself; it is closed before a failure is raised again.
QCoro::Task<TrustedDevice> LanTransport::pairOnly(TransportPairRequest request) {
    const NearbyDevice device = deviceOf(request.peer);
    const QString platform = request.platform.isEmpty() ? QStringLiteral("linux") : request.platform;
    NearbyTransferClient client(device.host, request.identity, std::nullopt, device.port, request.trustStore, platform);
    std::exception_ptr failure;
    TrustedDevice paired;
    try {
        paired = (co_await client.pair(request.deviceName, request.pin)).device;
    } catch (...) {
        failure = std::current_exception();
    }
    client.close();
    if (failure)
        std::rethrow_exception(failure);
    co_return paired;
}

} // namespace zd
