/*
 * Carries a device's requests to one receiver over HTTPS as coroutines and reads the JSON answers.
 * `pair`, `buildPairedAuth`, `sendOffer` and `commit` go through `requestJson`, which checks the
 * target address and turns a status other than 200 into an exception; `uploadPayload` does the
 * same around `request` itself because it sends raw bytes with progress. `request` gathers the
 * callbacks of one exchange in a `Pending` and wakes the waiting coroutine with an `Outcome`. The
 * TLS callback records the receiver's fingerprint in the shared `State`, so without a pinned
 * fingerprint a first request must run before that value can be used. `close` fails the requests
 * still waiting.
 */
#include "core/nearby/nearby_client.h"

#include "core/nearby/nearby_one_shot.h"
#include "core/nearby/nearby_pairing.h"
#include "core/nearby/nearby_secure_channel.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Without an `answer` the transport failed and `error` says why. A refusal by the receiver is
// still an answer here: its status is judged by the callers of `request`.
struct Outcome {
    std::optional<NearbyTransferClient::Answer> answer;
    QString error;
};

// Unparsable bytes, an array or a bare value become an empty object, so the readers below treat a
// broken body like one whose members are missing.
Json objectOf(const QByteArray &body) {
    std::optional<Json> parsed = parseJson(body);
    if (parsed && parsed->is_object())
        return std::move(*parsed);
    return Json::object();
}

// A number or null counts as missing; an empty string counts as present, so callers that cannot
// use one must test for it.
std::optional<QString> textField(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace

// Returns the exception for the caller to throw. With `readAttempts`,
// {"error":"bad_pin","attempts_left":2} gives code "bad_pin" and 2 attempts; "attempts_left":"2"
// is a string and leaves the attempts empty.
NearbyProtocolException readRefusal(const QByteArray &body, int status, bool readAttempts) {
    const Json object = objectOf(body);
    std::optional<std::int64_t> attempts;
    if (readAttempts) {
        const auto it = object.find("attempts_left");
        if (it != object.end() && it->is_number_integer())
            attempts = it->get<std::int64_t>();
    }
    return NearbyProtocolException(textField(object, "error").value_or(QStringLiteral("bad_request")), status, attempts);
}

std::optional<QString> readChallenge(const QByteArray &body) { return textField(objectOf(body), "challenge"); }

QString readTransferId(const QByteArray &body) {
    const std::optional<QString> tid = textField(objectOf(body), "transfer_id");
    // An empty id is refused too: `uri` leaves out the "tid" query for an empty id, so the upload
    // would go out without naming its transfer.
    if (!tid || tid->isEmpty())
        throw NearbyProtocolException(QStringLiteral("bad_request"));
    return *tid;
}

NearbyImportSummary readImportSummary(const QByteArray &body) {
    const Json object = objectOf(body);
    const auto count = [&](const char *key) -> std::int64_t {
        const auto it = object.find(key);
        return it != object.end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
    };
    return NearbyImportSummary{count("imported"), count("skipped")};
}

// State of one request in flight. The coroutine in `request` holds the lasting strong reference;
// `m_pending` and the callbacks hold weak ones, so a callback that comes after the coroutine has
// ended finds nothing to act on.
struct NearbyTransferClient::Pending {
    NearbyOneShot<Outcome> done;
    Answer answer;
    bool headSeen = false;
    std::shared_ptr<HttpExchange> exchange;
    std::unique_ptr<QTimer> timer;

    void finish(Outcome outcome) {
        timer.reset();
        done.give(std::move(outcome));
    }
    void abort(const QString &why) {
        // The exchange is taken out of the member before it is cancelled, so the member is already
        // empty if the cancelling leads back here.
        if (auto ex = std::exchange(exchange, {}))
            ex->cancel();
        finish(Outcome{std::nullopt, why});
    }
};

NearbyTransferClient::NearbyTransferClient(QString host, NearbyDeviceIdentity identity,
                                           std::optional<QString> pinnedFingerprint, quint16 port,
                                           NearbyTrustStore *trustStore, QString platform)
    : m_host(std::move(host)), m_identity(std::move(identity)), m_pinnedFingerprint(std::move(pinnedFingerprint)),
      m_port(port), m_trustStore(trustStore), m_platform(std::move(platform)) {
    // The callback holds the shared state weakly and does not capture `this`, so it neither keeps
    // the state alive nor depends on the client object.
    std::weak_ptr<State> state = m_state;
    m_client = NearbySecureChannel::createClient(m_pinnedFingerprint, [state](const QString &fingerprint) {
        if (auto s = state.lock())
            s->serverFingerprint = fingerprint;
    });
}

NearbyTransferClient::~NearbyTransferClient() { close(); }

bool NearbyTransferClient::isAllowedTarget(const QString &host) {
    // The literal test comes first: a host name fails there, and no name lookup can decide where
    // the data goes.
    return parseIpLiteral(host).has_value() && isPrivateLanAddressText(host);
}

// Raises the same exception type as a refusal by the receiver, before a connection is opened.
void NearbyTransferClient::ensureAllowedTarget() const {
    if (!isAllowedTarget(m_host))
        throw NearbyProtocolException(QStringLiteral("forbidden"));
}

QUrl NearbyTransferClient::uri(const QString &path, const QString &transferId) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    QString host = m_host;
    // QUrl writes the brackets of an IPv6 literal itself, so a host given with them is stripped
    // first.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    url.setHost(host);
    url.setPort(m_port);
    url.setPath(path);
    // A transfer id of "abc" ends the address in "?tid=abc"; requests without an id carry no query
    // at all.
    if (!transferId.isEmpty()) {
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("tid"), transferId);
        url.setQuery(query);
    }
    return url;
}

void NearbyTransferClient::close() {
    // Set first, so that a coroutine woken by the aborts below cannot start another request. The
    // list is then moved out before the loop, which keeps the loop apart from changes to
    // `m_pending`. A second call finds an empty list and does nothing more.
    m_closed = true;
    // Cancelled exchanges call no handler: the waiting requests are failed here.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &weak : pending)
        if (auto p = weak.lock())
            p->abort(QStringLiteral("the connection was closed"));
    m_client.reset();
}

// Returns an `Answer` for whatever status the receiver sends and throws NearbyConnectionError when
// no complete answer arrives. Callers check the target address and the status themselves.
QCoro::Task<NearbyTransferClient::Answer> NearbyTransferClient::request(QByteArray method, QUrl url, QByteArray body,
                                                                          QByteArray contentType, int timeoutMs,
                                                                          std::function<void(qint64, qint64)> onUploadProgress) {
    if (m_closed || !m_client)
        throw NearbyConnectionError(QStringLiteral("the connection was closed"), false);
    auto pending = std::make_shared<Pending>();
    // Entries of ended requests are dropped here, so the list does not grow with the number of
    // requests made.
    std::erase_if(m_pending, [](const std::weak_ptr<Pending> &w) { return w.expired(); });
    m_pending.push_back(pending);

    HttpExchangeRequest req;
    req.method = std::move(method);
    req.url = std::move(url);
    if (!contentType.isEmpty())
        req.headers.append({QByteArray("Content-Type"), contentType});
    req.body = std::move(body);
    // The handlers must not own `pending`: it owns the exchange they are handed to, and a strong
    // reference could keep both alive in a circle.
    std::weak_ptr<Pending> weak = pending;
    HttpExchangeHandlers handlers;
    handlers.onHead = [weak](int status, const QByteArray &) {
        if (auto p = weak.lock()) {
            p->headSeen = true;
            p->timer.reset(); // the time limit runs until the response head
            p->answer.status = status;
        }
    };
    handlers.onData = [weak](const QByteArray &bytes) {
        if (auto p = weak.lock())
            p->answer.body += bytes;
    };
    handlers.onEnd = [weak](const QString &error) {
        auto p = weak.lock();
        if (!p)
            return;
        p->exchange.reset();
        // Success needs a head and a clean end. A body cut off after a 200 head is reported as an
        // error, not passed on as a short answer.
        if (!p->headSeen || !error.isEmpty())
            p->finish(Outcome{std::nullopt, error.isEmpty() ? QStringLiteral("no answer") : error});
        else
            p->finish(Outcome{std::move(p->answer), {}});
    };
    handlers.onUploadProgress = std::move(onUploadProgress);
    pending->timer = std::make_unique<QTimer>();
    pending->timer->setSingleShot(true);
    QObject::connect(pending->timer.get(), &QTimer::timeout, [weak, timeoutMs] {
        if (auto p = weak.lock())
            p->abort(QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000));
    });
    // Started before the exchange, so connecting, the TLS handshake and the sending of the body
    // all count towards the limit.
    pending->timer->start(timeoutMs);
    pending->exchange = m_client->exchange(req, std::move(handlers));

    const Outcome outcome = co_await pending->done;
    if (outcome.answer)
        co_return *outcome.answer;
    // A pinned receiver whose certificate was refused in the handshake.
    const std::optional<QString> seen = m_state->serverFingerprint;
    // Tells a wrong certificate from a plain connection failure: pinned "aa" and seen "bb" gives
    // true; no fingerprint seen, or no pin, gives false.
    const bool refused = m_pinnedFingerprint && seen && *seen != *m_pinnedFingerprint;
    throw NearbyConnectionError(outcome.error, refused);
}

// No `body` means no Content-Type and nothing sent, as for the challenge. Success is exactly 200;
// another 2xx status is treated as a refusal too.
QCoro::Task<QByteArray> NearbyTransferClient::requestJson(QByteArray method, QString path, std::optional<QByteArray> body,
                                                          int timeoutMs) {
    ensureAllowedTarget();
    QByteArray type;
    QByteArray bytes;
    if (body) {
        type = "application/json; charset=utf-8";
        bytes = std::move(*body);
    }
    const Answer answer = co_await request(std::move(method), uri(path), std::move(bytes), type, timeoutMs);
    if (answer.status == 200)
        co_return answer.body;
    throw readRefusal(answer.body, answer.status, true);
}

// Learns the receiver's fingerprint, sends the PIN proof, checks the receiver's proof in
// `readPairAnswer` and stores the device before returning. An exception at one of these steps ends
// the pairing, so a failed check leaves nothing in the trust store.
QCoro::Task<NearbyPairResult> NearbyTransferClient::pair(QString deviceName, QString pin) {
    // The challenge itself is not used: the request opens the TLS connection that tells the
    // receiver's certificate.
    co_await requestJson("GET", QStringLiteral("/v1/challenge"), std::nullopt);
    const std::optional<QString> receiverFp = m_state->serverFingerprint;
    if (!receiverFp)
        throw NearbyProtocolException(QStringLiteral("bad_request"));
    // The proof takes the sender's fingerprint first and the receiver's second; `readPairAnswer`
    // checks the receiver's proof with the two the other way round. Both sides must keep to this
    // order.
    const Json ask{{"sender_cert", toStd(m_identity.certificatePem())},
                   {"proof", toStd(PairingCrypto::computeProof(pin, m_identity.fingerprint(), *receiverFp))},
                   {"name", toStd(deviceName)},
                   {"platform", toStd(m_platform)}};
    const QByteArray answer = co_await requestJson("POST", QStringLiteral("/v1/pair"), dumpJson(ask));
    NearbyPairResult result =
        readPairAnswer(answer, *receiverFp, pin, m_identity.fingerprint(), QDateTime::currentDateTime());
    NearbyTrustStore &store = m_trustStore ? *m_trustStore : NearbyTrustStore::instance();
    co_await store.add(result.device);
    co_return result;
}

NearbyPairResult readPairAnswer(const QByteArray &body, const QString &receiverFp, const QString &pin,
                                const QString &ownFp, const QDateTime &now) {
    const Json answer = objectOf(body);
    const std::optional<QString> cert = textField(answer, "receiver_cert");
    const std::optional<QString> proof = textField(answer, "proof");
    const std::optional<QString> token = textField(answer, "session_token");
    if (!cert || !proof || !token)
        throw NearbyProtocolException(QStringLiteral("bad_request"));
    // The comparison is by text, so `receiverFp` must have the form `fingerprintFromDer` gives:
    // lower-case hex without separators.
    if (NearbyDeviceIdentity::fingerprintFromCertPem(*cert) != receiverFp) {
        qWarning().noquote() << QStringLiteral("[NearbyProtocol] the paired certificate is not the one that served TLS");
        throw NearbyProtocolException(QStringLiteral("forbidden"));
    }
    if (!PairingCrypto::verifyProof(pin, *proof, receiverFp, ownFp))
        throw NearbyProtocolException(QStringLiteral("bad_pin"));
    // Name and platform are optional in the answer; their absence does not fail the pairing.
    TrustedDevice device = TrustedDevice::paired(receiverFp, *cert, textField(answer, "name"), textField(answer, "platform"), now);
    return NearbyPairResult{std::move(device), *token};
}

// Fetches a challenge and signs it together with the receiver's fingerprint, which ties the
// signature to that receiver. The pinned fingerprint is preferred to the one seen in TLS. The
// result is meant for `sendOffer`.
QCoro::Task<NearbyPairedAuth> NearbyTransferClient::buildPairedAuth() {
    const QByteArray answer = co_await requestJson("GET", QStringLiteral("/v1/challenge"), std::nullopt);
    const std::optional<QString> receiverFp = m_pinnedFingerprint ? m_pinnedFingerprint : m_state->serverFingerprint;
    const std::optional<QString> challenge = readChallenge(answer);
    if (!challenge || !receiverFp)
        throw NearbyProtocolException(QStringLiteral("bad_request"));
    co_return NearbyPairedAuth{m_identity.fingerprint(), *challenge, m_identity.signChallenge(*challenge, *receiverFp)};
}

QCoro::Task<QString> NearbyTransferClient::sendOffer(QString deviceName, QStringList noteTitles,
                                                     std::optional<NearbyPairedAuth> auth,
                                                     std::optional<QString> sessionToken, std::int64_t totalBytes) {
    Json titles = Json::array();
    for (const QString &t : noteTitles)
        titles.push_back(toStd(t));
    Json offer{{"v", 1},
               {"sender_name", toStd(deviceName)},
               {"sender_platform", toStd(m_platform)},
               {"note_titles", std::move(titles)},
               {"total_bytes", totalBytes}};
    // Token and signature are independent of each other; one that is absent leaves its keys out of
    // the offer instead of sending null.
    if (sessionToken)
        offer["session_token"] = toStd(*sessionToken);
    if (auth) {
        offer["sender_fp"] = toStd(auth->senderFingerprint);
        offer["challenge"] = toStd(auth->challenge);
        offer["signature"] = toStd(auth->signature);
    }
    // An offer may wait 130 s for its answer, where other JSON requests get 15 s.
    const QByteArray answer = co_await requestJson("POST", QStringLiteral("/v1/offer"), dumpJson(offer), kOfferTimeoutMs);
    QString tid = readTransferId(answer);
    co_return tid;
}

QCoro::Task<NearbyImportSummary> NearbyTransferClient::uploadPayload(QByteArray bytes,
                                                                     std::function<void(std::int64_t, std::int64_t)> progress,
                                                                     QString transferId) {
    ensureAllowedTarget();
    // Read before `bytes` is moved into the request, after which its size could no longer be
    // relied on.
    const std::int64_t total = bytes.size();
    // The body goes to the connection as one shared buffer (no copy); progress is told at the
    // end of every slice the connection has taken.
    auto nextMark = std::make_shared<std::int64_t>(std::min<std::int64_t>(kSliceBytes, total));
    // For 600000 bytes the marks are 262144, 524288 and 600000: sent = 300000 reports the first,
    // sent = 600000 the other two, and the mark then becomes 600001, which ends the reporting. The
    // mark is shared because the request gets a copy of this lambda; the final call below then
    // repeats no slice. An empty payload reports nothing.
    auto onSent = [nextMark, total, progress](qint64 sent, qint64) {
        while (total > 0 && *nextMark <= sent && *nextMark <= total) {
            const std::int64_t mark = *nextMark;
            *nextMark = mark == total ? total + 1 : std::min<std::int64_t>(mark + kSliceBytes, total);
            if (progress)
                progress(mark, total);
        }
    };
    const Answer answer = co_await request("PUT", uri(QStringLiteral("/v1/payload"), transferId), std::move(bytes),
                                           "application/octet-stream", kUploadTimeoutMs, onSent);
    if (answer.status != 200)
        throw readRefusal(answer.body, answer.status, false);
    // The receiver answers only after the whole body arrived: every slice was taken.
    onSent(total, total);
    co_return readImportSummary(answer.body);
}

// The exception stops here, so a caller cannot learn from this call whether the commit reached the
// receiver.
QCoro::Task<void> NearbyTransferClient::commit(QString transferId) {
    try {
        const QByteArray body = dumpJson(Json{{"transfer_id", toStd(transferId)}});
        co_await requestJson("POST", QStringLiteral("/v1/commit"), body);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyProtocol] commit failed: ") + QString::fromUtf8(e.what());
    }
}

} // namespace zd
