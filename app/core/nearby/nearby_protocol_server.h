#pragma once
// The receiving side of a local-network transfer: an HTTPS server presenting this device's
// certificate that hands out challenges, pairs by PIN, admits one authenticated offer at a
// time, asks the user, takes the package upload and imports it.
//
//   GET  /v1/challenge          -> {"challenge"}
//   POST /v1/pair               {"sender_cert","proof","name","platform"} -> {"receiver_cert","proof","session_token","name","platform"}
//   POST /v1/offer              {"v":1, session_token | sender_fp+challenge+signature, ...} -> {"transfer_id"}
//   PUT  /v1/payload?tid=ID     package bytes -> {"imported","skipped"}
//   POST /v1/commit             {"transfer_id"} -> {"ok":true}
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_secure_channel.h"
#include "core/nearby/nearby_transport.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace zd {

class Clock;

// n bytes of the secure random source as 2n lower-case hexadecimal digits.
QString randomHex(int n);

class NearbyProtocolServer {
public:
    static constexpr std::int64_t kMaxOfferBytes = 536'870'912;
    static constexpr std::int64_t kPayloadSlackBytes = 1'048'576;
    static constexpr qint64 kMaxJsonBodyBytes = 262'144;
    static constexpr qint64 kDecisionWaitMs = 120'000;
    static constexpr qint64 kPayloadStartWaitMs = 120'000;
    // An imported transfer whose sender never commits stops blocking new offers after this.
    static constexpr qint64 kCommitWaitMs = 120'000;
    static constexpr qint64 kRateWindowMs = 10'000;
    static constexpr int kRateLimit = 10;

    struct Options {
        QString deviceName;
        QString platform;
        NearbyDeviceIdentity identity;
        std::shared_ptr<PinLockout> lockout; // a new one when null
        std::function<QCoro::Task<bool>(NearbyOffer)> onOffer;
        std::function<QCoro::Task<NearbyImportSummary>(QByteArray, NearbyOffer)> onPayload;
        std::function<void(QString code)> onInterrupted;
        std::function<void(std::int64_t received, std::int64_t total)> onProgress;
        QString pin;
        NearbyTrustStore *trustStore = nullptr;
        // Time and timers (decision wait, payload start, commit wait, rate limit).
        Clock *clock = nullptr; // the system clock when null
        NearbyBindOptions bind;
        quint16 port = NearbySecureChannel::kNearbyPort;
        // Which peer addresses (as the connection gives them) are served.
        std::function<bool(const QString &peerAddress)> peerAllowed; // isPrivateLanAddressText when empty
    };

    explicit NearbyProtocolServer(Options options);
    ~NearbyProtocolServer();
    NearbyProtocolServer(const NearbyProtocolServer &) = delete;
    NearbyProtocolServer &operator=(const NearbyProtocolServer &) = delete;

    // Binds (the system picks a port when the preferred one is taken) and serves. Raises
    // NearbyChannelError when binding fails.
    QCoro::Task<void> start();
    quint16 port() const;
    bool isRunning() const noexcept { return bool(m_listener); }
    // Forgets sessions, the challenge and the active transfer, and closes the server,
    // cutting open connections.
    QCoro::Task<void> stop();

    // What the listener serves requests with: the server's answers to heads, bodies and
    // their progress. The server must outlive them.
    HttpListenerHandlers handlers();

    const PinLockout &lockout() const noexcept { return *m_options.lockout; }
    // The transfer admitted and not yet finished, if any.
    std::optional<NearbyOffer> activeOffer() const;

private:
    struct ActiveTransfer {
        NearbyOffer offer;
        bool payloadReceived = false;
        bool uploading = false;
        std::optional<quint64> expiry; // a Clock timer
    };
    struct Reply {
        int status = 200;
        QByteArray body;
    };

    qint64 onHead(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response);
    void onRequest(const HttpServerRequestHead &head, const QByteArray &body, const std::shared_ptr<HttpServerResponse> &response);
    void onBodyProgress(const HttpServerRequestHead &head, qint64 bytes);
    QCoro::Task<void> serve(HttpServerRequestHead head, QByteArray body, std::shared_ptr<HttpServerResponse> response);
    QCoro::Task<Reply> route(const HttpServerRequestHead &head, const QByteArray &body);
    QCoro::Task<Reply> handlePair(QByteArray body);
    QCoro::Task<Reply> handleOffer(QByteArray body);
    QCoro::Task<Reply> handlePayload(QString tid, QByteArray body);
    Reply handleCommit(const QByteArray &body);
    Reply handleChallenge();

    bool rateLimitAllow();
    bool peerAllowed(const QByteArray &peerAddress) const;
    void disposeExpiry();
    void clearActive();
    // Clears the active transfer when it is still `transferId` (and, with `unlessReceived`,
    // its payload has not arrived); true when it did.
    bool clearActiveIf(const QString &transferId, bool unlessReceived);
    void interrupted();
    static void answer(const std::shared_ptr<HttpServerResponse> &response, int status, const QByteArray &body);

    Options m_options;
    Clock *m_clock;
    std::unique_ptr<HttpListener> m_listener;
    std::map<QString, QString> m_sessions; // token -> sender fingerprint
    std::optional<QString> m_challenge;
    std::optional<ActiveTransfer> m_active;
    std::optional<quint64> m_commitTimer;
    std::deque<qint64> m_recentRequests;
    // Bumped by every start and stop: a handler resumed after a stop finds it changed.
    quint64 m_run = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
