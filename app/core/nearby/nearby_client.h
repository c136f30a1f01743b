#pragma once
// The sending side of a local-network transfer: one client talks to one receiver at one
// address for one send or one pairing and is closed afterwards. It pins the receiver's
// certificate (or, when pairing, learns it from the first TLS contact and binds it into the
// PIN proofs), talks only to private local-network addresses, and turns every refusal into a
// NearbyProtocolException carrying the receiver's error code.
#include "core/http/net_plugin.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_transport.h"
#include "core/nearby/nearby_trust_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

struct NearbyPairResult {
    TrustedDevice device;
    QString sessionToken;
};

// What a paired sender proves itself with: its fingerprint and its signature over the
// receiver's challenge.
struct NearbyPairedAuth {
    QString senderFingerprint;
    QString challenge;
    QString signature;
};

// The receiver's answer to a PIN pairing as the sender reads it: the certificate it names must
// be the one that served TLS (`receiverFp`) and its proof must show the PIN over the two
// fingerprints. Raises NearbyProtocolException ("bad_request" for a missing member,
// "forbidden" for another certificate, "bad_pin") and FormatError for a certificate without
// a readable body.
NearbyPairResult readPairAnswer(const QByteArray &body, const QString &receiverFp, const QString &pin,
                                const QString &ownFp, const QDateTime &now);

// What the sender reads from the receiver's other answers, as the client reads them.
// A refusal: the receiver's error code ("bad_request" when it names none), the status and,
// with `readAttempts`, the PIN attempts left when it gives them as an integer.
NearbyProtocolException readRefusal(const QByteArray &body, int status, bool readAttempts);
// The challenge of a challenge answer; none when it holds none.
std::optional<QString> readChallenge(const QByteArray &body);
// The transfer id of an accepted offer. Raises NearbyProtocolException("bad_request") for none.
QString readTransferId(const QByteArray &body);
// The counts of an import; 0 for a count that is missing or not an integer.
NearbyImportSummary readImportSummary(const QByteArray &body);

// The transport failed without an answer (no connection, time-out, connection cut). With
// `certificateRefused` the receiver presented a certificate other than the pinned one.
class NearbyConnectionError : public ZdError {
public:
    NearbyConnectionError(const QString &message, bool certificateRefused)
        : ZdError(message), m_certificateRefused(certificateRefused) {}
    bool certificateRefused() const noexcept { return m_certificateRefused; }

private:
    bool m_certificateRefused;
};

class NearbyTransferClient {
public:
    static constexpr qint64 kSliceBytes = 262'144;
    static constexpr int kRequestTimeoutMs = 15'000;
    static constexpr int kOfferTimeoutMs = 130'000;
    static constexpr int kUploadTimeoutMs = 600'000;

    // `session` replaces the pinned HTTPS client (tests); normally it is made here.
    NearbyTransferClient(QString host, NearbyDeviceIdentity identity, std::optional<QString> pinnedFingerprint,
                         quint16 port, NearbyTrustStore *trustStore, QString platform = QStringLiteral("linux"));
    ~NearbyTransferClient();
    NearbyTransferClient(const NearbyTransferClient &) = delete;
    NearbyTransferClient &operator=(const NearbyTransferClient &) = delete;

    // True only for an IPv4 or IPv6 literal in a private local-network range; host names
    // are never allowed.
    static bool isAllowedTarget(const QString &host);

    QCoro::Task<NearbyPairResult> pair(QString deviceName, QString pin);
    QCoro::Task<NearbyPairedAuth> buildPairedAuth();
    // The receiver's transfer id.
    QCoro::Task<QString> sendOffer(QString deviceName, QStringList noteTitles, std::optional<NearbyPairedAuth> auth,
                                   std::optional<QString> sessionToken, std::int64_t totalBytes);
    // `progress` hears (end of each 256 KiB slice the connection has taken, payload size).
    QCoro::Task<NearbyImportSummary> uploadPayload(QByteArray bytes,
                                                   std::function<void(std::int64_t, std::int64_t)> progress,
                                                   QString transferId);
    // Never fails: a refusal is only logged.
    QCoro::Task<void> commit(QString transferId);
    // Cuts every open request at once (they fail); later requests fail too.
    void close();

    const std::optional<QString> &serverFingerprint() const noexcept { return m_state->serverFingerprint; }
    const QString &host() const noexcept { return m_host; }
    quint16 port() const noexcept { return m_port; }

    struct Answer {
        int status = 0;
        QByteArray body;
    };

private:
    struct State {
        std::optional<QString> serverFingerprint;
    };
    struct Pending;

    void ensureAllowedTarget() const;
    QUrl uri(const QString &path, const QString &transferId = {}) const;
    QCoro::Task<Answer> request(QByteArray method, QUrl url, QByteArray body, QByteArray contentType, int timeoutMs,
                                std::function<void(qint64, qint64)> onUploadProgress = {});
    QCoro::Task<QByteArray> requestJson(QByteArray method, QString path, std::optional<QByteArray> body,
                                        int timeoutMs = kRequestTimeoutMs);

    QString m_host;
    NearbyDeviceIdentity m_identity;
    std::optional<QString> m_pinnedFingerprint;
    quint16 m_port;
    NearbyTrustStore *m_trustStore;
    QString m_platform;
    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::unique_ptr<HttpSession> m_client;
    std::vector<std::weak_ptr<Pending>> m_pending;
    bool m_closed = false;
};

} // namespace zd
