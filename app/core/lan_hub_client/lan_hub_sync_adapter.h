#pragma once
// The sync client over a LAN hub: another of the user's computers serves a repository of
// vault remotes over HTTPS on the local network. The adapter talks only to a private LAN
// address, trusts only the hub certificate whose fingerprint was paired, logs in with a
// signed challenge, keeps the session token (and logs in again when the hub forgot it), and
// waits out the hub's rate limits within a bounded time. Every request has a time limit for
// its answer's head and for each stretch of its body; answers held in memory are capped.
#include "core/nearby/nearby_device_identity.h"
#include "core/sync/sync_client.h"
#include "core/sync/sync_errors.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zd {
class HttpSession;
struct HttpExchangeRequest;
} // namespace zd

namespace zd::sync {

using LanHubHeaders = QList<QPair<QByteArray, QByteArray>>;

// How long the adapter waits: for an answer's head (ordinary requests, file transfers, the
// long poll), and for each next piece of an answer's body.
struct LanHubTimeouts {
    std::chrono::milliseconds request{30'000};
    std::chrono::milliseconds transfer{600'000};
    std::chrono::milliseconds poke{40'000};
    std::chrono::milliseconds bodyIdle{30'000};
};

// One answer of the hub: its status and headers at once, its body read afterwards by one of
// the three readers (once). The body's own time limit is a stretch without a new piece.
class LanHubResponse {
public:
    struct Flight;
    LanHubResponse() = default;
    explicit LanHubResponse(std::shared_ptr<Flight> flight) : m_flight(std::move(flight)) {}

    int status() const;
    // The first header of that (lower-case) name; none when absent.
    std::optional<QString> header(const QByteArray &lowerName) const;
    // The session token the request carried; none for hello and auth.
    std::optional<QString> usedToken() const;

    // The whole body. A body larger than `maxBytes` is cut off and raises HttpError.
    QCoro::Task<QByteArray> readAll(qint64 maxBytes);
    // Reads to the end and drops the content; a body too long to be an error page is cut off.
    QCoro::Task<void> drain();
    // Hands each piece to `sink` as it arrives, until the end. What the sink raises stops the
    // transfer and is raised here.
    QCoro::Task<void> streamTo(std::function<void(const QByteArray &)> sink);

private:
    std::shared_ptr<Flight> m_flight;
};

class LanHubSyncAdapter final : public SyncClient {
public:
    static constexpr std::chrono::seconds kMaxRateLimitWait{60};
    // Answers read whole: JSON (hello, auth, listings, vault list) and the small files.
    static constexpr qint64 kMaxJsonBytes = qint64(16) * 1024 * 1024;
    // The hub refuses an index above this size, so no honest hub sends one.
    static constexpr qint64 kMaxIndexBytes = qint64(64) * 1024 * 1024;

    using BodyWriter = std::function<void(HttpExchangeRequest &request)>;
    using Sleeper = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

    // The caller has checked that the fingerprint is 64 lower-case hexadecimal digits, the host
    // a private LAN address and the port in range. Raises NearbyChannelError when the network
    // library is missing. `session` replaces the pinned HTTPS client (tests only).
    LanHubSyncAdapter(QString host, QString hubFingerprint, NearbyDeviceIdentity identity, quint16 port,
                      std::unique_ptr<HttpSession> session = nullptr);
    ~LanHubSyncAdapter() override;
    LanHubSyncAdapter(const LanHubSyncAdapter &) = delete;
    LanHubSyncAdapter &operator=(const LanHubSyncAdapter &) = delete;

    // Forgets the token and cuts every request in flight; later requests fail.
    void close();
    bool isClosed() const { return m_state->closed; }

    QUrl uri(const QString &path, const LanHubHeaders &query = {}) const;
    static LanHubHeaders fileQuery(const QString &vault, const QString &path);
    QUrl pokeUri(const QString &vault, const std::optional<QString> &since) const;

    // A GET with the session token and the long poll's time limit; the body is left unread.
    QCoro::Task<LanHubResponse> sendAuthorized(QUrl address);
    // Logs in when needed, waits out rate limits, logs in once more after a 401; a 401 or 403
    // that remains raises AuthRequired. The body of the answer is left unread.
    QCoro::Task<LanHubResponse> send(QByteArray method, QUrl address, LanHubHeaders extraHeaders = {},
                                     std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                     BodyWriter body = {});

    // The index version this adapter last read or wrote; the long poll compares against it.
    const std::optional<QString> &lastIndexEtag() const { return m_state->lastIndexEtag; }
    const std::optional<QString> &token() const { return m_state->token; }
    const QString &host() const { return m_host; }
    quint16 port() const { return m_port; }
    const QString &hubFingerprint() const { return m_hubFingerprint; }

    // The waits between rate-limited attempts (tests make them instant and record them).
    void setSleeperForTesting(Sleeper sleeper) { m_sleep = std::move(sleeper); }
    void setTimeoutsForTesting(LanHubTimeouts timeouts) { m_timeouts = timeouts; }
    const LanHubTimeouts &timeouts() const { return m_timeouts; }

    // ---- SyncClient ----
    QCoro::Task<void> probeAuth(QString vault) override;
    QCoro::Task<QStringList> listRemoteVaultIds() override;
    QCoro::Task<RemoteIndexRead> readIndexJsonWithMeta(QString vault) override;
    QCoro::Task<void> writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) override;
    QCoro::Task<RemoteListing> listRemoteFiles(QString vault, QString dir) override;
    QCoro::Task<void> downloadFile(QString vault, QString rel, QString localFile,
                                   std::optional<QString> expectedSha256) override;
    QCoro::Task<void> uploadFile(QString vault, QString rel, QString localFile) override;
    QCoro::Task<void> deleteRemoteFile(QString vault, QString rel) override;
    QCoro::Task<bool> remoteFileExists(QString vault, QString rel) override;
    QCoro::Task<std::optional<QString>> readVaultMeta(QString vault) override;
    QCoro::Task<void> writeVaultMeta(QString vault, QString text) override;
    QCoro::Task<std::optional<QString>> checkActiveSyncSession(QString vault) override;
    QCoro::Task<void> beginSyncSession(QString vault, QString deviceId) override;
    QCoro::Task<void> endSyncSession(QString vault) override;
    QCoro::Task<std::optional<RemoteFingerprint>> remoteChangeFingerprint(QString vault) override;
    std::optional<RemoteFingerprint> takeSelfWrittenFingerprint() override;

    // The seconds a 429 asks to wait (at least 1); none without a usable Retry-After.
    static std::optional<std::chrono::seconds> retryAfterOf(const LanHubResponse &response);
    // The body as a JSON object: anything but strict UTF-8 holding an object gives an empty one.
    static QCoro::Task<Json> decodeJson(LanHubResponse response);

private:
    struct State {
        bool closed = false;
        std::optional<QString> token;
        std::optional<QString> lastIndexEtag;
        std::optional<QString> seenFingerprint;
        std::vector<std::weak_ptr<LanHubResponse::Flight>> flights;
    };

    void ensureAllowedTarget() const;
    QCoro::Task<QString> ensureToken();
    QCoro::Task<QString> authenticate();
    // One exchange; resolves with the answer's head.
    QCoro::Task<LanHubResponse> open(QByteArray method, QUrl address, LanHubHeaders headers,
                                     std::chrono::milliseconds timeout, BodyWriter body);
    QCoro::Task<LanHubResponse> attempt(const QByteArray &method, const QUrl &address, const LanHubHeaders &extra,
                                        std::chrono::milliseconds timeout, const BodyWriter &body);
    QCoro::Task<LanHubResponse> attemptsWithRateLimit(const QByteArray &method, const QUrl &address,
                                                      const LanHubHeaders &extra, std::chrono::milliseconds timeout,
                                                      const BodyWriter &body);
    QCoro::Task<LanHubResponse> sendFile(QByteArray method, QString vault, QString path,
                                         std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                         BodyWriter body = {});
    // A request on one file whose answer carries nothing to read: its status.
    QCoro::Task<int> fileStatus(QByteArray method, QString vault, QString path,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt, BodyWriter body = {});
    // A small file of the vault, at most `maxBytes`; none when the hub does not answer 200.
    QCoro::Task<std::optional<QByteArray>> readSmallFile(QString vault, QString path, qint64 maxBytes);

    QString m_host;
    QString m_hubFingerprint;
    NearbyDeviceIdentity m_identity;
    quint16 m_port;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<HttpSession> m_client;
    Sleeper m_sleep;
    LanHubTimeouts m_timeouts;
};

} // namespace zd::sync
