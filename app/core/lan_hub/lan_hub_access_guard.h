#pragma once
// Who may use the LAN hub: only devices paired with this computer, and only after they
// signed a fresh challenge with the key behind the certificate stored at pairing. A login
// yields a session token for the data routes. The guard also limits how often each peer
// may call, bounds its own tables, and forgets everything on reset (when the hub stops).
#include "core/lan_hub/lan_hub_request.h"
#include "core/lan_hub/sliding_window_limiter.h"
#include "core/nearby/nearby_device_identity.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace zd {

class Clock;
class NearbyTrustStore;

// Why a data request may not proceed.
struct LanHubDenial {
    int status = 0;
    QString code;
    std::optional<int> retryAfterSeconds;
    friend bool operator==(const LanHubDenial &, const LanHubDenial &) = default;
};

class LanHubTrustAccessGuard {
public:
    static constexpr qint64 kChallengeTtlMs = 60'000;
    static constexpr qint64 kSessionTtlMs = 1'800'000;
    static constexpr int kMaxChallenges = 64;
    static constexpr int kMaxSessions = 64;
    static constexpr qint64 kWindowMs = 10'000;
    static constexpr int kDataLimit = 300;
    static constexpr int kFileReadLimit = 20'000;
    static constexpr int kAuthLimit = 10;

    // `trustStore` and `clock` must outlive the guard; the system clock when null.
    LanHubTrustAccessGuard(NearbyDeviceIdentity identity, NearbyTrustStore *trustStore, Clock *clock = nullptr);
    ~LanHubTrustAccessGuard();
    LanHubTrustAccessGuard(const LanHubTrustAccessGuard &) = delete;
    LanHubTrustAccessGuard &operator=(const LanHubTrustAccessGuard &) = delete;

    // Answers "/v2/hello" (GET) and "/v2/auth" (POST); false, without answering, for any
    // other method there (the server answers 404). Every call counts against the login
    // budget of the peer's address.
    QCoro::Task<bool> handleAuthRequest(LanHubRequest &request, QString path);
    // None when the data request may proceed, else how to refuse it.
    QCoro::Task<std::optional<LanHubDenial>> authorizeDataRequest(const LanHubRequest &request);
    // Whether `token` names a session that has not expired, without counting a request: lets
    // the server refuse a large body of a caller without a session before reading it.
    bool hasLiveSession(const std::optional<QString> &token) const;
    // Drops every challenge and session and every rate-limit window.
    void reset();

    // The text of the peer's address, "unknown" when the connection has none.
    static QString peerKeyOf(const HttpServerRequestHead &head);

    const NearbyDeviceIdentity &identity() const noexcept { return m_identity; }
    int challengeCount() const { return int(m_challenges.size()); }
    int sessionCount() const { return int(m_sessions.size()); }

private:
    struct Challenge {
        QString value;
        QString peerKey;
        qint64 expiresAtMs = 0;
    };
    struct Session {
        QString fingerprint;
        qint64 expiresAtMs = 0;
    };

    void handleHello(LanHubRequest &request);
    QCoro::Task<void> handleAuth(LanHubRequest &request);
    static std::optional<Json> readJsonBody(const LanHubRequest &request);
    void pruneChallenges(qint64 nowMs);
    void pruneSessions(qint64 nowMs);
    qint64 nowMs() const;

    NearbyDeviceIdentity m_identity;
    NearbyTrustStore *m_trustStore;
    Clock *m_clock;
    SlidingWindowLimiter m_dataLimiter{kWindowMs, kDataLimit};
    SlidingWindowLimiter m_fileReadLimiter{kWindowMs, kFileReadLimit};
    SlidingWindowLimiter m_authLimiter{kWindowMs, kAuthLimit};
    std::map<QString, Challenge> m_challenges; // by challenge id
    std::map<QString, Session> m_sessions;     // by token
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
