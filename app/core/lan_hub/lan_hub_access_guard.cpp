/*
 * Lets paired devices into the hub in two steps: a GET hands out a random challenge, and a POST
 * trades a signature over it for a session token. Data requests then present that token and are
 * checked against the trust store again. Challenges, sessions and the three rate limiters live in
 * memory, and expired entries are swept as requests arrive rather than by a timer. Trust store
 * lookups suspend the coroutine, so other requests may change the tables meanwhile, and the guard
 * itself may be gone on return.
 */
#include "core/lan_hub/lan_hub_access_guard.h"

#include "core/lan_hub/lan_hub_protocol.h"
#include "core/nearby/nearby_protocol_server.h"
#include "core/nearby/nearby_trust_store.h"
#include "utils/clock.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QDebug>
#include <QStringDecoder>

namespace zd {

namespace {

void guardRateLimited(const std::shared_ptr<HttpServerResponse> &response) {
    writeLanHubError(response, 429, lan_hub::kErrorRateLimited);
}

// Runs detached from the login that starts it, so it takes the store and a copy of the fingerprint
// instead of the guard, which may be destroyed first. A failure is only logged, since the session
// has already been granted.
QCoro::Task<void> guardTouchDevice(NearbyTrustStore *store, QString fingerprint) {
    try {
        QCoro::Task<void> touch = store->touch(fingerprint);
        co_await std::move(touch);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHub] trust touch failed (non-fatal): ") + errorMessage(e);
    }
}

} // namespace

LanHubTrustAccessGuard::LanHubTrustAccessGuard(NearbyDeviceIdentity identity, NearbyTrustStore *trustStore,
                                               Clock *clock)
    : m_identity(std::move(identity)), m_trustStore(trustStore), m_clock(clock ? clock : &Clock::system()) {}

// Suspended handlers hold a weak reference to this flag and test it before they touch a member
// again.
LanHubTrustAccessGuard::~LanHubTrustAccessGuard() { *m_alive = false; }

qint64 LanHubTrustAccessGuard::nowMs() const { return m_clock->nowMs(); }

QString LanHubTrustAccessGuard::peerKeyOf(const HttpServerRequestHead &head) {
    return head.peerAddress.isEmpty() ? QStringLiteral("unknown") : QString::fromLatin1(head.peerAddress);
}

bool LanHubTrustAccessGuard::hasLiveSession(const std::optional<QString> &token) const {
    if (!token)
        return false;
    const auto it = m_sessions.find(*token);
    // Uses the same boundary as pruneSessions: a session made at 1,000 ms ends at 1,801,000 ms, is
    // live at 1,800,999 and no longer at 1,801,000. The lookup is const, so an expired entry stays
    // until the next prune.
    return it != m_sessions.end() && it->second.expiresAtMs > nowMs();
}

void LanHubTrustAccessGuard::reset() {
    m_challenges.clear();
    m_sessions.clear();
    m_dataLimiter.reset();
    m_fileReadLimiter.reset();
    m_authLimiter.reset();
}

QCoro::Task<bool> LanHubTrustAccessGuard::handleAuthRequest(LanHubRequest &request, QString path) {
    const QString key = peerKeyOf(request.head);
    // Charged before the path and method are looked at, so a request that ends in false costs as
    // much as a real one. A full login takes two calls, so a limit of 10 leaves room for five per
    // window.
    if (!m_authLimiter.allow(key, nowMs())) {
        guardRateLimited(request.response);
        co_return true;
    }
    if (path == QLatin1String(lan_hub::kPathHello) && request.method() == "GET") {
        handleHello(request);
        co_return true;
    }
    if (path == QLatin1String(lan_hub::kPathAuth) && request.method() == "POST") {
        QCoro::Task<void> auth = handleAuth(request);
        co_await std::move(auth);
        co_return true;
    }
    co_return false;
}

void LanHubTrustAccessGuard::pruneChallenges(qint64 now) {
    for (auto it = m_challenges.begin(); it != m_challenges.end();)
        it = it->second.expiresAtMs <= now ? m_challenges.erase(it) : std::next(it);
}

void LanHubTrustAccessGuard::pruneSessions(qint64 now) {
    for (auto it = m_sessions.begin(); it != m_sessions.end();)
        it = it->second.expiresAtMs <= now ? m_sessions.erase(it) : std::next(it);
}

void LanHubTrustAccessGuard::handleHello(LanHubRequest &request) {
    const qint64 now = nowMs();
    // Pruned before the count so that expired challenges take up no places. When 64 are still
    // pending, the new caller is refused and no pending challenge is evicted.
    pruneChallenges(now);
    if (int(m_challenges.size()) >= kMaxChallenges) {
        guardRateLimited(request.response);
        return;
    }
    const QString id = randomHex(8);
    const QString value = randomHex(32);
    // Ties the challenge to the address that asked for it; handleAuth refuses an answer coming
    // from another one.
    m_challenges[id] = Challenge{value, peerKeyOf(request.head), now + kChallengeTtlMs};
    Json body = Json::object();
    body[lan_hub::kKeyVersion] = lan_hub::kProtocolVersion;
    // The same fingerprint goes into the signature check in handleAuth, so a signature is verified
    // against this hub's identity as well.
    body[lan_hub::kKeyHubFingerprint] = toStd(m_identity.fingerprint());
    body[lan_hub::kKeyChallengeId] = toStd(id);
    body[lan_hub::kKeyChallenge] = toStd(value);
    writeLanHubJson(request.response, 200, body);
}

std::optional<Json> LanHubTrustAccessGuard::readJsonBody(const LanHubRequest &request) {
    if (request.bodyRefused || request.body.size() > lan_hub::kMaxAuthBodyBytes)
        return std::nullopt;
    // Stateless makes a multi-byte character cut off at the end of the body an error; otherwise
    // the decoder would hold it back, waiting for more input. Decoding is lazy and runs on
    // conversion to QString, so hasError means something only after the next statement.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(request.body);
    if (decoder.hasError())
        return std::nullopt;
    std::optional<Json> json = parseJson(text);
    if (!json || !json->is_object())
        return std::nullopt;
    return json;
}

QCoro::Task<void> LanHubTrustAccessGuard::handleAuth(LanHubRequest &request) {
    const std::optional<Json> body = readJsonBody(request);
    // A refused body, a missing key and a value that is not a string all come out as nothing, so
    // the single test below answers 400 for each of them. An empty string still counts as present.
    auto textOf = [&body](const char *key) -> std::optional<QString> {
        if (!body || !body->contains(key) || !(*body)[key].is_string())
            return std::nullopt;
        return fromStd((*body)[key].get<std::string>());
    };
    const std::optional<QString> fp = textOf(lan_hub::kKeyFingerprint);
    const std::optional<QString> challengeId = textOf(lan_hub::kKeyChallengeId);
    const std::optional<QString> challenge = textOf(lan_hub::kKeyChallenge);
    const std::optional<QString> signature = textOf(lan_hub::kKeySignature);
    if (!fp || !challengeId || !challenge || !signature) {
        writeLanHubError(request.response, 400, lan_hub::kErrorBadRequest);
        co_return;
    }
    // Sweeping first means an expired challenge is simply not found below and gets the same 403 as
    // an unknown id.
    pruneChallenges(nowMs());
    // Consumed by its first use, whatever comes of it: a replay finds nothing.
    std::optional<Challenge> issued;
    // The erase has to come before the trust store is awaited: two requests with the same
    // challenge could otherwise both pass while the first one is suspended. The copy keeps the
    // values usable after the erase.
    if (const auto it = m_challenges.find(*challengeId); it != m_challenges.end()) {
        issued = it->second;
        m_challenges.erase(it);
    }
    if (!issued || issued->value != *challenge || issued->peerKey != peerKeyOf(request.head)) {
        writeLanHubError(request.response, 403, lan_hub::kErrorForbidden);
        co_return;
    }
    // Taken before the suspension, because reading m_alive afterwards would already touch a guard
    // that may be destroyed. In that case the coroutine ends without writing an answer.
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<std::optional<TrustedDevice>> lookup = m_trustStore->find(*fp);
    const std::optional<TrustedDevice> device = co_await std::move(lookup);
    if (!stillAlive(alive))
        co_return;
    // The certificate comes from the pairing record, not from the request. An unpaired device and
    // a bad signature get the same answer.
    if (!device || !NearbyDeviceIdentity::verifyChallengeSignature(device->certificatePem, *challenge, *fp, *signature,
                                                                   m_identity.fingerprint())) {
        writeLanHubError(request.response, 403, lan_hub::kErrorForbidden);
        co_return;
    }
    // The time is read again because the lookup may have taken a while; the session's 30 minutes
    // start here.
    const qint64 now = nowMs();
    pruneSessions(now);
    if (int(m_sessions.size()) >= kMaxSessions) {
        guardRateLimited(request.response);
        co_return;
    }
    const QString token = randomHex(32);
    // Keyed by token, so another login of the same device adds a session and leaves its earlier
    // ones valid.
    m_sessions[token] = Session{*fp, now + kSessionTtlMs};
    // Not awaited, so the answer does not wait for the trust store to be updated.
    runDetachedTask(guardTouchDevice(m_trustStore, *fp), QStringLiteral("[LanHub] trust touch"));
    Json answer = Json::object();
    answer[lan_hub::kKeyToken] = toStd(token);
    // The client is told seconds from the protocol's constant, while the session ends by
    // kSessionTtlMs; the two must stay in step.
    answer[lan_hub::kKeyExpiresIn] = lan_hub::kSessionTtlSeconds;
    writeLanHubJson(request.response, 200, answer);
}

QCoro::Task<std::optional<LanHubDenial>> LanHubTrustAccessGuard::authorizeDataRequest(const LanHubRequest &request) {
    const std::optional<QString> token = request.header(lan_hub::kHeaderToken);
    const qint64 now = nowMs();
    pruneSessions(now);
    // Held as a copy because another request may erase the table's entry during the lookup below.
    std::optional<Session> session;
    if (token)
        if (const auto it = m_sessions.find(*token); it != m_sessions.end())
            session = it->second;
    // With a session the budget belongs to the device, so its several tokens share one; without a
    // session it belongs to the address.
    const QString key = session ? session->fingerprint : peerKeyOf(request.head);
    // Reading files with a session draws on its own budget of 20,000 calls per window, so it does
    // not use up the 300 for other data requests. Without a session a file request counts against
    // the smaller one.
    const bool fileRead = session && request.path == QLatin1String(lan_hub::kPathFile) &&
                          (request.method() == "GET" || request.method() == "HEAD");
    SlidingWindowLimiter &limiter = fileRead ? m_fileReadLimiter : m_dataLimiter;
    // Checked before the missing session is reported, so calls with a wrong token are limited too.
    // Only this refusal carries a retry time.
    if (!limiter.allow(key, now))
        co_return LanHubDenial{429, QString::fromLatin1(lan_hub::kErrorRateLimited), limiter.retryAfterSeconds(key, now)};
    if (!session)
        co_return LanHubDenial{401, QString::fromLatin1(lan_hub::kErrorUnauthorized), std::nullopt};
    const std::weak_ptr<bool> alive = m_alive;
    // Asked again for each admitted request, so unpairing a device takes effect at its next call
    // and not when its token expires.
    QCoro::Task<std::optional<TrustedDevice>> lookup = m_trustStore->find(session->fingerprint);
    const std::optional<TrustedDevice> device = co_await std::move(lookup);
    if (!stillAlive(alive))
        co_return LanHubDenial{401, QString::fromLatin1(lan_hub::kErrorUnauthorized), std::nullopt};
    if (!device) {
        // Unpaired since login: every session of that device ends.
        for (auto it = m_sessions.begin(); it != m_sessions.end();)
            it = it->second.fingerprint == session->fingerprint ? m_sessions.erase(it) : std::next(it);
        co_return LanHubDenial{403, QString::fromLatin1(lan_hub::kErrorForbidden), std::nullopt};
    }
    co_return std::nullopt;
}

} // namespace zd
