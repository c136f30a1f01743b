/*
 * Serves the receiving end of a transfer over HTTP: pairing, challenge, offer, payload and commit.
 * onHead refuses what it can before a body is read; onRequest then runs serve as a detached task,
 * which routes to a handler and sends its Reply. One transfer at a time is held in m_active, from
 * its offer until commit, time limit, failure or stop. An offer needs a session token from pairing
 * or a signed challenge. Handlers suspend, so after a wait they test m_alive for a destroyed
 * server and m_run for one stopped or restarted meanwhile.
 */
#include "core/nearby/nearby_protocol_server.h"

#include "core/crypto/crypto.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/json_util.h"
#include "utils/lifetime.h"

#include <QDebug>
#include <QUrlQuery>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QByteArray kJsonType = "application/json; charset=utf-8";

QByteArray errorBody(const char *code) { return dumpJson(Json{{"error", code}}); }

// The path of a request target without its query.
QByteArray targetPath(const QByteArray &target) {
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

// Percent escapes are decoded. A target without a query and a query without the name both give an
// empty string.
QString targetQueryItem(const QByteArray &target, const QString &name) {
    const qsizetype q = target.indexOf('?');
    if (q < 0)
        return {};
    const QUrlQuery query(QString::fromUtf8(target.mid(q + 1)));
    return query.queryItemValue(name, QUrl::FullyDecoded);
}

// The body as a JSON object, or none: too big, not UTF-8, not JSON, or not an object.
std::optional<Json> readJsonObject(const QByteArray &body) {
    // The size is tested first, so an oversized body is never parsed.
    if (body.size() > NearbyProtocolServer::kMaxJsonBodyBytes)
        return std::nullopt;
    std::optional<Json> parsed = parseJson(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

// The text member `key`, none when absent; a member of another type fails the request.
std::optional<QString> optionalText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    // An explicit null is not text either. The throw ends in serve, which answers 500, whereas
    // textIfText leaves the choice of answer to the handler.
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not text").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// The text member `key` when it is text; none for anything else.
std::optional<QString> textIfText(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

} // namespace

QString randomHex(int n) {
    // n counts bytes, so the text is twice as long: 32 gives 64 hex digits. A negative n is taken
    // as 0.
    return QString::fromLatin1(crypto::randomBytes(std::max(0, n)).toHex());
}

NearbyProtocolServer::NearbyProtocolServer(Options options)
    : m_options(std::move(options)), m_clock(m_options.clock ? m_options.clock : &Clock::system()) {
    // The handlers use the lockout without a null test, so one must exist from here on. A server
    // given none counts wrong PINs on its own.
    if (!m_options.lockout)
        m_options.lockout = std::make_shared<PinLockout>();
}

NearbyProtocolServer::~NearbyProtocolServer() {
    *m_alive = false;
    // The timers belong to the clock, which this object only points to, so they would stay armed
    // after the server is gone.
    disposeExpiry();
    if (m_commitTimer)
        m_clock->cancelTimer(*m_commitTimer);
    if (m_listener)
        m_listener->close();
}

quint16 NearbyProtocolServer::port() const { return m_listener ? m_listener->port() : 0; }

std::optional<NearbyOffer> NearbyProtocolServer::activeOffer() const {
    if (!m_active)
        return std::nullopt;
    // A copy, so the caller's offer stays valid when the transfer ends.
    return m_active->offer;
}

HttpListenerHandlers NearbyProtocolServer::handlers() {
    HttpListenerHandlers handlers;
    handlers.onHead = [this](const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response) {
        return onHead(head, response);
    };
    handlers.onRequest = [this](const HttpServerRequestHead &head, const QByteArray &body,
                                const std::shared_ptr<HttpServerResponse> &response) { onRequest(head, body, response); };
    handlers.onBodyProgress = [this](const HttpServerRequestHead &head, qint64 bytes) { onBodyProgress(head, bytes); };
    // Gives the refusals the listener makes itself the same JSON shape as the handlers' errors.
    handlers.errorBody = [](int status, qint64) {
        return status == 413 ? errorBody("too_large") : errorBody("bad_request");
    };
    return handlers;
}

QCoro::Task<void> NearbyProtocolServer::start() {
    if (m_listener)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    std::unique_ptr<HttpListener> listener =
        co_await NearbySecureChannel::bindServer(m_options.identity, handlers(), m_options.port, m_options.bind);
    // Binding suspends. If the server was destroyed meanwhile, the new listener is dropped with
    // this coroutine instead of being stored in a dead object.
    if (!stillAlive(alive))
        co_return;
    m_listener = std::move(listener);
    ++m_run;
}

QCoro::Task<void> NearbyProtocolServer::stop() {
    // Raised before the state is cleared, so a handler still waiting finds another run number when
    // it resumes and neither stores a session nor touches a later transfer.
    ++m_run;
    // Session tokens last for one run; after a restart a peer has to pair again or sign a
    // challenge.
    m_sessions.clear();
    m_challenge.reset();
    // Ends the transfer without calling onInterrupted: a stop is not reported as an interruption.
    clearActive();
    m_recentRequests.clear();
    // Moved out first, so m_listener is already null while close runs. A disconnect callback fired
    // by the close sees the raised run number and does nothing.
    if (std::unique_ptr<HttpListener> listener = std::move(m_listener))
        listener->close();
    co_return;
}

bool NearbyProtocolServer::peerAllowed(const QByteArray &peerAddress) const {
    const QString text = QString::fromLatin1(peerAddress);
    // An empty address is refused before the custom rule is asked.
    if (text.isEmpty())
        return false;
    return m_options.peerAllowed ? m_options.peerAllowed(text) : isPrivateLanAddressText(text);
}

void NearbyProtocolServer::answer(const std::shared_ptr<HttpServerResponse> &response, int status, const QByteArray &body) {
    if (response->started())
        throw StateError(QStringLiteral("Header already sent"));
    response->send(status, {{"Content-Type", kJsonType}}, body);
}

// A sliding window shared by pairings and offers from all peers. Stamps older than kRateWindowMs
// fall off the front, and one exactly that old still counts. A refused call leaves no stamp, so
// retrying while refused does not lengthen the wait.
bool NearbyProtocolServer::rateLimitAllow() {
    const qint64 now = m_clock->nowMs();
    while (!m_recentRequests.empty() && now - m_recentRequests.front() > kRateWindowMs)
        m_recentRequests.pop_front();
    if (qsizetype(m_recentRequests.size()) >= kRateLimit)
        return false;
    m_recentRequests.push_back(now);
    return true;
}

// Returns the number of body bytes to accept, or -1 when the response has already been sent.
qint64 NearbyProtocolServer::onHead(const HttpServerRequestHead &head, const std::shared_ptr<HttpServerResponse> &response) {
    // Everything that can be answered without the body is answered here, so a refused peer
    // never gets to send it.
    if (!peerAllowed(head.peerAddress)) {
        answer(response, 403, errorBody("forbidden"));
        return -1;
    }
    const QByteArray path = targetPath(head.target);
    const QByteArray &method = head.method;
    // A JSON body announced beyond its limit counts as missing, as one cut off while read.
    const bool jsonRoute = (method == "POST" && (path == "/v1/pair" || path == "/v1/offer" || path == "/v1/commit")) ||
                           (method == "GET" && path == "/v1/challenge");
    // A head that announces no length passes this test and is held to the limit returned below.
    const bool jsonTooLong = jsonRoute && head.contentLength && *head.contentLength > kMaxJsonBodyBytes;
    // The rate count comes before the lockout and size tests, so pairings and offers refused by
    // those use it up as well.
    if (method == "POST" && (path == "/v1/pair" || path == "/v1/offer")) {
        if (!rateLimitAllow()) {
            answer(response, 429, errorBody("busy"));
            return -1;
        }
        if (path == "/v1/pair" && m_options.lockout->isLocked()) {
            answer(response, 403, errorBody("pin_locked_out"));
            return -1;
        }
    }
    if (jsonTooLong && !(method == "POST" && path == "/v1/commit")) {
        answer(response, 400, errorBody("bad_request"));
        return -1;
    }
    if (jsonTooLong) { // a commit always answers ok, and changes nothing without its body
        answer(response, 200, dumpJson(Json{{"ok", true}}));
        return -1;
    }
    if (jsonRoute)
        return kMaxJsonBodyBytes;
    if (method == "PUT" && path == "/v1/payload") {
        const QString tid = targetQueryItem(head.target, QStringLiteral("tid"));
        // The sender learns the id only from the answer to an accepted offer, so a matching id
        // also stands for acceptance. The uploading flag turns away a second PUT while the first
        // is still running.
        if (!m_active || m_active->offer.transferId != tid || m_active->payloadReceived || m_active->uploading) {
            answer(response, 404, errorBody("bad_request"));
            return -1;
        }
        // The time limit covers only the start of the upload; a slow body is not cut off by it.
        disposeExpiry();
        // The body may exceed the announced total by the slack, but never the overall maximum,
        // even when the offer was close to it.
        const std::int64_t limit = std::min(m_active->offer.totalBytes + kPayloadSlackBytes, kMaxOfferBytes);
        if (head.contentLength && *head.contentLength > limit) {
            // An oversized upload ends the transfer, so the sender has to make a new offer. The
            // slot is freed before the callback runs, which therefore finds no active offer.
            clearActive();
            interrupted();
            answer(response, 413, errorBody("too_large"));
            return -1;
        }
        m_active->uploading = true;
        // The body never reaches onRequest when the peer goes away or sends more than the
        // limit (the listener answers 413 itself): the transfer is over either way.
        const std::weak_ptr<bool> alive = m_alive;
        const quint64 run = m_run;
        response->onDisconnected([this, alive, run, tid] {
            if (!stillAlive(alive) || run != m_run)
                return;
            // Once the payload is received, a peer that goes away no longer ends the transfer; the
            // import goes on.
            if (m_active && m_active->offer.transferId == tid && !m_active->payloadReceived) {
                qWarning().noquote() << QStringLiteral("[NearbyProtocol] payload upload broke off");
                clearActive();
                interrupted();
            }
        });
        return limit;
    }
    answer(response, 404, errorBody("bad_request"));
    return -1;
}

// Reports only the upload of the active transfer; progress of other routes or of another id is
// dropped. The total is the size the offer announced, so with the slack bytes can come out larger
// than it.
void NearbyProtocolServer::onBodyProgress(const HttpServerRequestHead &head, qint64 bytes) {
    if (!m_options.onProgress || !m_active || !m_active->uploading || head.method != "PUT" ||
        targetPath(head.target) != "/v1/payload")
        return;
    if (targetQueryItem(head.target, QStringLiteral("tid")) != m_active->offer.transferId)
        return;
    m_options.onProgress(bytes, m_active->offer.totalBytes);
}

void NearbyProtocolServer::onRequest(const HttpServerRequestHead &head, const QByteArray &body,
                                     const std::shared_ptr<HttpServerResponse> &response) {
    runDetachedTask(serve(head, body, response), QStringLiteral("[NearbyProtocol] request"));
}

// Head and body are taken by value because this coroutine outlives the call to onRequest;
// references would dangle after the first suspension.
QCoro::Task<void> NearbyProtocolServer::serve(HttpServerRequestHead head, QByteArray body,
                                              std::shared_ptr<HttpServerResponse> response) {
    const std::weak_ptr<bool> alive = m_alive;
    Reply reply;
    bool failed = false;
    try {
        reply = co_await route(head, body);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyProtocol] request failed: ") + errorMessage(e);
        failed = true;
    }
    if (failed) {
        // Exceptions from the handlers, such as a member of the wrong type or a server stopped
        // meanwhile, become a 500 here. This branch uses no member of the server, so it also works
        // when the server is gone.
        if (!response->started())
            response->send(500, {{"Content-Type", kJsonType}}, errorBody("bad_request"));
        co_return;
    }
    if (!stillAlive(alive))
        co_return;
    answer(response, reply.status, reply.body);
}

// The references point into serve's frame, which stays in place while it awaits this.
QCoro::Task<NearbyProtocolServer::Reply> NearbyProtocolServer::route(const HttpServerRequestHead &head, const QByteArray &body) {
    const QByteArray path = targetPath(head.target);
    if (head.method == "POST" && path == "/v1/pair")
        co_return co_await handlePair(body);
    if (head.method == "GET" && path == "/v1/challenge")
        co_return handleChallenge();
    if (head.method == "POST" && path == "/v1/offer")
        co_return co_await handleOffer(body);
    if (head.method == "PUT" && path == "/v1/payload")
        co_return co_await handlePayload(targetQueryItem(head.target, QStringLiteral("tid")), body);
    if (head.method == "POST" && path == "/v1/commit")
        co_return handleCommit(body);
    co_return Reply{404, errorBody("bad_request")};
}

NearbyProtocolServer::Reply NearbyProtocolServer::handleChallenge() {
    // One challenge is kept for the whole server. Asking again replaces it, and an offer without a
    // session token that signed the earlier one gets 401.
    m_challenge = randomHex(32);
    return Reply{200, dumpJson(Json{{"challenge", toStd(*m_challenge)}})};
}

QCoro::Task<NearbyProtocolServer::Reply> NearbyProtocolServer::handlePair(QByteArray body) {
    // The lockout was looked at before the body was read; a pairing that waited for its body
    // while another locked it is refused the same way.
    if (m_options.lockout->isLocked())
        co_return Reply{403, errorBody("pin_locked_out")};
    const std::optional<Json> request = readJsonObject(body);
    if (!request)
        co_return Reply{400, errorBody("bad_request")};
    const std::optional<QString> senderCert = textIfText(*request, "sender_cert");
    const std::optional<QString> proof = textIfText(*request, "proof");
    if (!senderCert || !proof)
        co_return Reply{400, errorBody("bad_request")};
    // Name and platform may be absent, but one of another type throws and gives 500, unlike the
    // certificate and proof above, which give 400.
    const std::optional<QString> name = optionalText(*request, "name");
    const std::optional<QString> platform = optionalText(*request, "platform");
    QString senderFp;
    // An unreadable certificate is refused without counting against the lockout.
    try {
        senderFp = NearbyDeviceIdentity::fingerprintFromCertPem(*senderCert);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyProtocol] unreadable sender certificate: ") + errorMessage(e);
        co_return Reply{400, errorBody("bad_request")};
    }
    const QString ownFp = m_options.identity.fingerprint();
    // The fingerprint is computed from the certificate sent, so a good proof ties that very
    // certificate to the PIN. The sender's fingerprint comes first.
    if (!PairingCrypto::verifyProof(m_options.pin, *proof, senderFp, ownFp)) {
        const bool locked = m_options.lockout->recordFailure();
        Json out{{"error", locked ? "pin_locked_out" : "bad_pin"}, {"attempts_left", m_options.lockout->attemptsLeft()}};
        co_return Reply{403, dumpJson(out)};
    }
    if (!m_options.trustStore)
        throw StateError(QStringLiteral("no trust store"));
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    const TrustedDevice device = TrustedDevice::paired(senderFp, *senderCert, name, platform, QDateTime::currentDateTime());
    // Stored before a token is issued: if add throws, there is no session.
    co_await m_options.trustStore->add(device);
    // stop has cleared the sessions by then; adding one now would carry it into the next run.
    if (!stillAlive(alive) || run != m_run)
        throw StateError(QStringLiteral("the server stopped during pairing"));
    const QString token = randomHex(32);
    // The token stays good for further offers until stop clears the map.
    m_sessions[token] = senderFp;
    // The proof here has the own fingerprint first, so the receiver shows that it knows the PIN
    // too and does not merely repeat the sender's proof.
    Json out{{"receiver_cert", toStd(m_options.identity.certificatePem())},
             {"proof", toStd(PairingCrypto::computeProof(m_options.pin, ownFp, senderFp))},
             {"session_token", toStd(token)},
             {"name", toStd(m_options.deviceName)},
             {"platform", toStd(m_options.platform)}};
    co_return Reply{200, dumpJson(out)};
}

QCoro::Task<NearbyProtocolServer::Reply> NearbyProtocolServer::handleOffer(QByteArray body) {
    const std::optional<Json> request = readJsonObject(body);
    if (!request)
        co_return Reply{400, errorBody("bad_request")};
    const auto v = request->find("v");
    // Both the text "1" and the number 1.0 fail this, since neither is a JSON integer.
    if (v == request->end() || !v->is_number_integer() || v->get<std::int64_t>() != 1)
        co_return Reply{400, errorBody("version_mismatch")};

    const std::weak_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    const QString ownFp = m_options.identity.fingerprint();
    std::optional<QString> sender;
    // An unknown token is not an error in itself; the offer may still qualify through the signed
    // challenge.
    if (const auto token = textIfText(*request, "session_token"); token && m_sessions.count(*token)) {
        sender = m_sessions.at(*token);
    } else {
        const auto senderFp = textIfText(*request, "sender_fp");
        const auto challenge = textIfText(*request, "challenge");
        const auto signature = textIfText(*request, "signature");
        if (senderFp && challenge && signature && m_challenge && *challenge == *m_challenge) {
            // Dropped before the wait on the trust store, so a second offer arriving meanwhile
            // cannot use it. A bad signature spends it too.
            m_challenge.reset(); // a challenge serves one offer
            if (!m_options.trustStore)
                throw StateError(QStringLiteral("no trust store"));
            const std::optional<TrustedDevice> device = co_await m_options.trustStore->find(*senderFp);
            if (!stillAlive(alive) || run != m_run)
                throw StateError(QStringLiteral("the server stopped"));
            // The signature is checked against the certificate stored for this fingerprint, not
            // one taken from the request.
            if (device && NearbyDeviceIdentity::verifyChallengeSignature(device->certificatePem, *challenge, *senderFp,
                                                                         *signature, ownFp)) {
                co_await m_options.trustStore->touch(*senderFp);
                if (!stillAlive(alive) || run != m_run)
                    throw StateError(QStringLiteral("the server stopped"));
                sender = *senderFp;
            }
        }
    }
    // An unknown device, a spent challenge and a bad signature all get this same answer.
    if (!sender)
        co_return Reply{401, errorBody("pairing_required")};

    QStringList titles;
    if (const auto it = request->find("note_titles"); it != request->end()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("\"note_titles\" is not a list"));
        // Entries that are not text are skipped: [1, "a"] gives one title, while [1] gives none
        // and is refused below.
        for (const Json &t : *it)
            if (t.is_string())
                titles.append(fromStd(t.get<std::string>()));
    }
    const auto total = request->find("total_bytes");
    if (titles.isEmpty() || total == request->end() || !total->is_number_integer())
        co_return Reply{400, errorBody("bad_request")};
    // A huge unsigned number is above the limit, not negative.
    const bool beyondSigned = total->is_number_unsigned() && total->get<std::uint64_t>() > std::uint64_t(INT64_MAX);
    // 9223372036854775808, one above INT64_MAX, is clamped and answered 413; converted directly it
    // would turn negative and get 400.
    const std::int64_t totalBytes = beyondSigned ? INT64_MAX : total->get<std::int64_t>();
    if (totalBytes <= 0)
        co_return Reply{400, errorBody("bad_request")};
    if (totalBytes > kMaxOfferBytes)
        co_return Reply{413, dumpJson(Json{{"error", "too_large"}, {"max_bytes", kMaxOfferBytes}})};
    // No wait lies between this test and the setting of m_active, so two offers cannot both pass
    // it. Testing before the trust store calls would leave such a gap.
    if (m_active)
        co_return Reply{409, errorBody("busy")};

    NearbyOffer offer;
    offer.transferId = randomHex(16);
    // Text of the wrong type throws here, before m_active is set, so the failed request leaves no
    // transfer behind.
    offer.senderName = optionalText(*request, "sender_name").value_or(QStringLiteral("Unknown Device"));
    offer.senderPlatform = optionalText(*request, "sender_platform").value_or(QStringLiteral("unknown"));
    offer.noteTitles = titles;
    offer.totalBytes = totalBytes;
    // Offers without an authenticated sender were answered 401 above.
    offer.senderPaired = true;
    // The slot is taken before the user is asked, so other offers get "busy" while the question is
    // open.
    m_active = ActiveTransfer{offer, false, false, std::nullopt};

    // The user's answer or the time limit, whichever comes first; a failing callback declines.
    const NearbyOneShot<bool> decision;
    // The callback holds a copy of the one-shot and nothing of the server, so it can still release
    // this coroutine after the server is gone.
    const Clock::TimerId limit = m_clock->startTimer(kDecisionWaitMs, [decision] { decision.give(false); });
    if (m_options.onOffer) {
        // The lambda captures nothing: parameters are copied into the coroutine frame, while
        // captures would die with the lambda object at the end of this block.
        auto ask = [](std::function<QCoro::Task<bool>(NearbyOffer)> onOffer, NearbyOffer o,
                      NearbyOneShot<bool> out) -> QCoro::Task<void> {
            try {
                const bool accepted = co_await onOffer(std::move(o));
                out.give(accepted);
            } catch (const std::exception &e) {
                qWarning().noquote() << QStringLiteral("[NearbyProtocol] offer decision failed: ") + errorMessage(e);
                out.give(false);
            }
        };
        runDetachedTask(ask(m_options.onOffer, offer, decision), QStringLiteral("[NearbyProtocol] offer decision"));
    } else {
        // Without a callback the offer is declined. The value is there before the await, which
        // then does not suspend.
        decision.give(false);
    }
    const bool accepted = co_await decision;
    // Must come before cancelTimer, which goes through a member of this object.
    if (!stillAlive(alive))
        co_return Reply{403, errorBody("rejected")};
    m_clock->cancelTimer(limit);
    // The timer belonged to this call and is cancelled in any case, but the active transfer may
    // now be another run's and is left alone.
    if (run != m_run)
        co_return Reply{403, errorBody("rejected")};
    if (!accepted) {
        clearActiveIf(offer.transferId, false);
        co_return Reply{403, errorBody("rejected")};
    }
    if (m_active && m_active->offer.transferId == offer.transferId) {
        const QString id = offer.transferId;
        // After acceptance the upload has kPayloadStartWaitMs to begin; onHead cancels this timer
        // when it does. The random id ties the timer to this one transfer.
        m_active->expiry = m_clock->startTimer(kPayloadStartWaitMs, [this, alive, id] {
            if (!stillAlive(alive))
                return;
            // Forgotten first, so that clearActive below does not try to cancel it.
            if (m_active && m_active->offer.transferId == id)
                m_active->expiry.reset(); // this timer is the one firing
            if (m_active && m_active->offer.transferId == id && !m_active->payloadReceived && !m_active->uploading) {
                qWarning().noquote() << QStringLiteral("[NearbyProtocol] accepted transfer got no payload in time");
                clearActive();
                interrupted();
            }
        });
    }
    co_return Reply{200, dumpJson(Json{{"transfer_id", toStd(offer.transferId)}})};
}

QCoro::Task<NearbyProtocolServer::Reply> NearbyProtocolServer::handlePayload(QString tid, QByteArray body) {
    // The head was checked (transfer, id, size) before the body was read.
    if (!m_active || m_active->offer.transferId != tid || m_active->payloadReceived)
        co_return Reply{404, errorBody("bad_request")};
    // A copy, since m_active can be cleared or replaced while the import waits.
    const NearbyOffer offer = m_active->offer;
    m_active->uploading = false;
    if (m_options.onProgress)
        m_options.onProgress(body.size(), offer.totalBytes);
    // Set before the import suspends. From here on a disconnect no longer ends the transfer, and a
    // second PUT with this id gets 404.
    m_active->payloadReceived = true;
    const std::weak_ptr<bool> alive = m_alive;
    const quint64 run = m_run;
    NearbyImportSummary summary;
    bool failed = false;
    try {
        if (!m_options.onPayload)
            throw StateError(QStringLiteral("no importer"));
        summary = co_await m_options.onPayload(std::move(body), offer);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[NearbyProtocol] import failed: ") + errorMessage(e);
        failed = true;
    }
    if (!stillAlive(alive))
        co_return Reply{500, errorBody("import_failed")};
    if (failed) {
        // A failed import frees the slot, so the sender can offer again, but under a new id. After
        // a stop the slot is no longer this handler's to clear.
        if (run == m_run)
            clearActiveIf(offer.transferId, false);
        co_return Reply{500, errorBody("import_failed")};
    }
    // If the server was stopped during the import, no timer is armed, but the sender still gets
    // the counts.
    if (run == m_run && m_active && m_active->offer.transferId == offer.transferId) {
        // The sender's commit normally ends the transfer; one that never comes must not keep
        // every later offer answered "busy".
        if (m_commitTimer)
            m_clock->cancelTimer(*m_commitTimer);
        // A commit in time goes through clearActive, which cancels this timer, so it cannot reach
        // a later transfer.
        m_commitTimer = m_clock->startTimer(kCommitWaitMs, [this, alive, id = offer.transferId] {
            if (!stillAlive(alive))
                return;
            // Reset before clearActiveIf, which would otherwise cancel the timer that is firing.
            m_commitTimer.reset();
            if (clearActiveIf(id, false))
                qWarning().noquote() << QStringLiteral("[NearbyProtocol] imported transfer was never committed; released");
        });
    }
    co_return Reply{200, dumpJson(Json{{"imported", summary.imported}, {"skipped", summary.skipped}})};
}

NearbyProtocolServer::Reply NearbyProtocolServer::handleCommit(const QByteArray &body) {
    const std::optional<Json> request = readJsonObject(body);
    // A body that cannot be read, an unknown id or no active transfer changes nothing, so a
    // repeated commit does no harm.
    if (request && m_active) {
        if (const auto id = textIfText(*request, "transfer_id"); id && *id == m_active->offer.transferId)
            clearActive();
    }
    return Reply{200, dumpJson(Json{{"ok", true}})};
}

void NearbyProtocolServer::disposeExpiry() {
    // The id is taken out of the member before the cancel, so no timer is cancelled twice.
    if (m_active && m_active->expiry)
        m_clock->cancelTimer(*std::exchange(m_active->expiry, std::nullopt));
}

void NearbyProtocolServer::clearActive() {
    // The expiry timer's id is stored inside m_active, so it has to be cancelled before the reset;
    // afterwards it could no longer be found.
    disposeExpiry();
    m_active.reset();
    if (m_commitTimer)
        m_clock->cancelTimer(*std::exchange(m_commitTimer, std::nullopt));
}

// True when this call ended the transfer. An absent or different one is left alone, so a late
// timer or handler cannot clear its successor.
bool NearbyProtocolServer::clearActiveIf(const QString &transferId, bool unlessReceived) {
    if (!m_active || m_active->offer.transferId != transferId)
        return false;
    if (unlessReceived && m_active->payloadReceived)
        return false;
    clearActive();
    return true;
}

// Reports an accepted transfer that was lost before its payload was complete. Callers clear the
// slot first. Declined offers and failed imports do not come through here.
void NearbyProtocolServer::interrupted() {
    if (m_options.onInterrupted)
        m_options.onInterrupted(QStringLiteral("interrupted"));
}

} // namespace zd
