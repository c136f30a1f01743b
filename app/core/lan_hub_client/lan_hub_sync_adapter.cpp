/*
 * Carries the sync operations of a vault over HTTPS to a LAN hub. Public operations go through
 * send(), which checks the target, logs in when no token is stored, waits out rate limits and
 * repeats a request once after a 401. Beneath it, open() starts one exchange and returns as soon
 * as the status is known, while the body may still be arriving. The Flight shared by transport
 * handlers, timer and reader holds that state, and a caller then reads, streams or drains the
 * body. Token and open flights sit in m_state, which close() empties.
 */
#include "core/lan_hub_client/lan_hub_sync_adapter.h"

#include "core/crypto/crypto.h"
#include "core/http/net_plugin.h"
#include "core/lan_hub/lan_hub_protocol.h"
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_secure_channel.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTimer>

#include <cerrno>
#include <coroutine>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zd::sync {

namespace {

// The largest body drain() reads just to finish an answer. Beyond it, giving up the exchange is
// preferred to receiving more.
constexpr qint64 kLanHubDrainBytes = 1024 * 1024;
constexpr qint64 kLanHubMarkerBytes = 64 * 1024;
const QString kLanHubMetaFile = QStringLiteral("vault_meta.enc");
const QString kLanHubMarkerFile = QStringLiteral(".daveruz_syncing");


// Gives none for malformed text, where QString::fromUtf8() would put in replacement characters
// unnoticed. Stateless also makes a sequence cut off at the end an error instead of keeping it for
// a next call.
std::optional<QString> lanHubStrictUtf8(const QByteArray &bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// A missing member and one of another type both give none, so callers need a single check for
// either.
std::optional<QString> lanHubTextMember(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

QString lanHubErrorOf(const Json &object) { return lanHubTextMember(object, "error").value_or(QString()); }

QString lanHubStatusText(int status) { return QString::number(status); }

// One name of a folder listing: a single segment, a subfolder's with "/" after it. Anything
// that could step out of the folder (or name no file at all) is not a name.
bool lanHubSafeListingName(const QString &name) {
    // "sub/" is checked as "sub" and passes. "/" leaves an empty segment, "a/b" keeps a slash and
    // ".." steps upward, so these fail.
    QString segment = name;
    if (segment.endsWith(QLatin1Char('/')))
        segment.chop(1);
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") || segment.size() > 1024)
        return false;
    for (const QChar c : segment)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32 ||
            c.unicode() == 127)
            return false;
    return true;
}

// Whole seconds are shown as such: 30000 ms becomes "30 s", while 1500 ms stays "1500 ms".
QString lanHubMillis(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? QString::number(limit.count() / 1000) + QStringLiteral(" s")
                                     : QString::number(limit.count()) + QStringLiteral(" ms");
}

QString lanHubPercent(const QString &value) { return QString::fromLatin1(QUrl::toPercentEncoding(value)); }

} // namespace

// One request in flight, shared by the transport's handlers, its timer and the reader.
struct LanHubResponse::Flight {
    QString what; // "GET /v2/index", for messages
    int status = 0;
    LanHubHeaders headers;
    // Set when the status has come. It decides which time limit applies and whether an end without
    // an error counts as a full answer.
    bool headSeen = false;
    bool ended = false;
    // Set together with ended when the exchange goes wrong. Ended without a failure means the body
    // came through completely.
    std::exception_ptr failure;
    QByteArray buffered;
    // Pieces held before a reader takes them; a reader sets its own cap.
    qint64 bufferCap = LanHubSyncAdapter::kMaxIndexBytes;
    // While set, pieces go straight to it and bypass the buffer and its cap.
    std::function<void(const QByteArray &)> sink;
    // There is room for one suspended coroutine, so an answer must not be awaited from two places
    // at once.
    std::coroutine_handle<> waiter;
    std::shared_ptr<HttpExchange> exchange;
    std::unique_ptr<QTimer> timer;
    std::optional<QString> usedToken;
    // A stretch of the body without a new piece; a LAN link that is silent this long is dead.
    std::chrono::milliseconds bodyIdle{30'000};

    void wake() {
        // Resumed from the event loop, never from inside the transport's or the timer's own call.
        if (auto handle = std::exchange(waiter, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
    // The first outcome wins: after an end or an earlier failure this does nothing. The flight is
    // marked as ended before the exchange is cancelled, so a handler called during the cancelling
    // finds nothing left to change.
    void fail(std::exception_ptr error) {
        if (ended)
            return;
        ended = true;
        failure = std::move(error);
        if (timer)
            timer->stop();
        if (auto running = std::exchange(exchange, {}))
            running->cancel();
        wake();
    }
    void restartTimer(std::chrono::milliseconds limit) {
        if (timer && !ended)
            timer->start(int(limit.count()));
    }
    void take(const QByteArray &bytes) {
        if (ended)
            return;
        // Each piece starts the idle limit anew. With a limit of 30 s a large body may take many
        // minutes, as long as no gap reaches 30 s.
        restartTimer(bodyIdle);
        if (sink) {
            try {
                // An exception from the sink, such as a full disk, must not travel into the
                // transport. It becomes the flight's failure, which cancels the exchange and
                // reaches the reader through streamTo().
                sink(bytes);
            } catch (...) {
                fail(std::current_exception());
            }
            return;
        }
        // The sum is checked before appending, so a piece that would pass the cap is not stored at
        // all.
        if (buffered.size() + bytes.size() > bufferCap) {
            fail(std::make_exception_ptr(
                HttpError(QStringLiteral("%1: the LAN hub's answer exceeds %2 bytes").arg(what).arg(bufferCap))));
            return;
        }
        buffered += bytes;
    }
    void finishBody() {
        if (ended)
            return;
        ended = true;
        if (timer)
            timer->stop();
        wake();
    }
};

namespace {

struct LanHubFlightWait {
    std::shared_ptr<LanHubResponse::Flight> flight;
    // The wait suspends without looking at the flight. Callers therefore test headSeen or ended
    // first; waiting on a flight that has already ended would find nobody to wake it.
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { flight->waiter = handle; }
    void await_resume() const noexcept {}
};

QCoro::Task<void> lanHubWaitForEnd(std::shared_ptr<LanHubResponse::Flight> flight) {
    // Being resumed does not prove the end, because the arriving head wakes the waiter as well.
    // The condition is tested again after each resumption.
    while (!flight->ended) {
        LanHubFlightWait next{flight};
        co_await next;
    }
}

} // namespace

// A response without a flight reports 0, which is no HTTP status and so matches none of the checks
// for success.
int LanHubResponse::status() const { return m_flight ? m_flight->status : 0; }

std::optional<QString> LanHubResponse::usedToken() const { return m_flight ? m_flight->usedToken : std::nullopt; }

std::optional<QString> LanHubResponse::header(const QByteArray &lowerName) const {
    if (!m_flight)
        return std::nullopt;
    // Names are compared exactly, so the lookup depends on the transport delivering them in lower
    // case. Of repeated headers the first one counts.
    for (const auto &[name, value] : m_flight->headers)
        if (name == lowerName)
            return QString::fromLatin1(value);
    return std::nullopt;
}

QCoro::Task<QByteArray> LanHubResponse::readAll(qint64 maxBytes) {
    const std::shared_ptr<Flight> flight = m_flight;
    if (!flight)
        throw StateError(QStringLiteral("LAN hub: no answer to read"));
    // Pieces may have been buffered under the default cap since the head arrived. From here on the
    // reader's own cap applies to what still comes in.
    flight->bufferCap = maxBytes;
    if (flight->buffered.size() > maxBytes)
        flight->fail(std::make_exception_ptr(
            HttpError(QStringLiteral("%1: the LAN hub's answer exceeds %2 bytes").arg(flight->what).arg(maxBytes))));
    QCoro::Task<void> ending = lanHubWaitForEnd(flight);
    co_await std::move(ending);
    if (flight->failure)
        std::rethrow_exception(flight->failure);
    // The body is moved out, so reading the same response a second time yields empty bytes.
    QByteArray body = std::exchange(flight->buffered, {});
    co_return body;
}

// Waits for the rest of an answer whose content is not needed. Trouble with the body is not
// thrown, so callers can drain first and then raise an error of their own that names the status.
QCoro::Task<void> LanHubResponse::drain() {
    const std::shared_ptr<Flight> flight = m_flight;
    if (!flight)
        co_return;
    flight->bufferCap = kLanHubDrainBytes;
    if (flight->buffered.size() > kLanHubDrainBytes) {
        // Not worth reading: the connection goes, nothing else is lost.
        flight->fail(std::make_exception_ptr(HttpError(QStringLiteral("dropped"))));
        co_return;
    }
    QCoro::Task<void> ending = lanHubWaitForEnd(flight);
    co_await std::move(ending);
    flight->buffered.clear();
    if (flight->failure) {
        try {
            std::rethrow_exception(flight->failure);
        } catch (const std::exception &e) {
            // The status is what the caller acts on; a body that broke off only costs the connection.
            qDebug().noquote() << QStringLiteral("[LanHub] answer body of %1 not read to its end: %2")
                                      .arg(flight->what, errorMessage(e));
        }
    }
}

QCoro::Task<void> LanHubResponse::streamTo(std::function<void(const QByteArray &)> sink) {
    const std::shared_ptr<Flight> flight = m_flight;
    if (!flight)
        throw StateError(QStringLiteral("LAN hub: no answer to read"));
    if (!flight->ended || !flight->failure) {
        // Pieces that came before the sink was there go first, which keeps the byte order. No
        // suspension lies between this step and setting the sink, so no piece can slip in between
        // them.
        const QByteArray held = std::exchange(flight->buffered, {});
        if (!held.isEmpty()) {
            try {
                sink(held);
            } catch (...) {
                flight->fail(std::current_exception());
            }
        }
    }
    flight->sink = std::move(sink);
    QCoro::Task<void> ending = lanHubWaitForEnd(flight);
    co_await std::move(ending);
    // Releases whatever the sink captured, for a download the open file, even if the response
    // itself lives on.
    flight->sink = nullptr;
    if (flight->failure)
        std::rethrow_exception(flight->failure);
}

// ---- adapter ----

LanHubSyncAdapter::LanHubSyncAdapter(QString host, QString hubFingerprint, NearbyDeviceIdentity identity, quint16 port,
                                     std::unique_ptr<HttpSession> session)
    : m_host(std::move(host)), m_hubFingerprint(std::move(hubFingerprint)), m_identity(std::move(identity)),
      m_port(port), m_client(std::move(session)) {
    if (!m_client) {
        // The callback holds the state weakly, so it neither keeps the state alive nor touches it
        // after the adapter is gone. The fingerprint it records lets open() tell a wrong
        // certificate from an ordinary connection failure.
        std::weak_ptr<State> state = m_state;
        m_client = NearbySecureChannel::createClient(m_hubFingerprint, [state](const QString &fingerprint) {
            if (auto s = state.lock())
                s->seenFingerprint = fingerprint;
        });
    }
    // The pauses of attemptsWithRateLimit() go through this member, so the way of waiting can be
    // exchanged without touching the retry logic.
    m_sleep = [](std::chrono::milliseconds delay) -> QCoro::Task<void> {
        QCoro::Task<void> pause = QCoro::sleepFor(delay);
        co_await std::move(pause);
    };
}

LanHubSyncAdapter::~LanHubSyncAdapter() { close(); }

void LanHubSyncAdapter::close() {
    // Set before anything is failed, so a request that starts from now on is refused in open()
    // instead of reaching for the client.
    m_state->closed = true;
    m_state->token.reset();
    // Cancelled exchanges call no handler: the waiting requests are failed here.
    const auto flights = std::exchange(m_state->flights, {});
    for (const auto &weak : flights)
        if (auto flight = weak.lock())
            flight->fail(std::make_exception_ptr(StateError(QStringLiteral("LAN hub: Client is closed"))));
    m_client.reset();
}

QUrl LanHubSyncAdapter::uri(const QString &path, const LanHubHeaders &query) const {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    QString host = m_host;
    // An IPv6 literal may be given in brackets. QUrl gets it bare and adds the brackets itself
    // when it writes the address.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    url.setHost(host);
    url.setPort(m_port);
    url.setPath(path);
    if (!query.isEmpty()) {
        QStringList items;
        // Key and value are encoded before they are joined, so a path "a&b=c" travels as
        // "a%26b%3Dc" and cannot add a parameter of its own.
        for (const auto &[key, value] : query)
            items << lanHubPercent(QString::fromUtf8(key)) + QLatin1Char('=') + lanHubPercent(QString::fromUtf8(value));
        url.setQuery(items.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

LanHubHeaders LanHubSyncAdapter::fileQuery(const QString &vault, const QString &path) {
    return {{"vault", vault.toUtf8()}, {"path", path.toUtf8()}};
}

QUrl LanHubSyncAdapter::pokeUri(const QString &vault, const std::optional<QString> &since) const {
    LanHubHeaders query{{"vault", vault.toUtf8()}};
    // Without a known ETag the parameter is left out rather than sent empty.
    if (since)
        query.append({"since", since->toUtf8()});
    return uri(QString::fromLatin1(lan_hub::kPathPoke), query);
}

void LanHubSyncAdapter::ensureAllowedTarget() const {
    // send() and authenticate() call this before a connection is opened, so neither token nor
    // signature goes to a refused host. isLanHubUnreachableError() looks for the beginning of this
    // message, so a change of wording has to be made in both places.
    if (!NearbyTransferClient::isAllowedTarget(m_host))
        throw HttpError(QStringLiteral("LAN hub target rejected (not a private LAN IP): ") + m_host);
}

// Starts one exchange and suspends until the status line has come or the exchange has failed. A
// refused status is an ordinary return here; exceptions stand for a closed adapter, a failed
// connection, a wrong certificate or a time-out. The returned response may still be receiving its
// body, so the caller has to read or drain it.
QCoro::Task<LanHubResponse> LanHubSyncAdapter::open(QByteArray method, QUrl address, LanHubHeaders headers,
                                                    std::chrono::milliseconds timeout, BodyWriter body) {
    if (m_state->closed || !m_client)
        throw StateError(QStringLiteral("LAN hub: Client is closed"));
    auto flight = std::make_shared<LanHubResponse::Flight>();
    flight->what = QString::fromLatin1(method) + QLatin1Char(' ') + address.path();
    flight->bodyIdle = m_timeouts.bodyIdle;
    // Remembered so that send() can later tell whether the token that was refused is still the
    // stored one.
    for (const auto &[name, value] : headers)
        if (name == lan_hub::kHeaderToken)
            flight->usedToken = QString::fromLatin1(value);

    HttpExchangeRequest request;
    request.method = method;
    request.url = address;
    // The writer runs after the headers are set and appends its own, such as the content type.
    // Setting the headers later would wipe those out.
    request.headers = headers;
    if (body)
        body(request);

    // The flight owns its timer, and the timer's handler refers back to the flight. A strong
    // pointer there would form a ring that keeps both alive, so the handlers hold it weakly and
    // check it at each call.
    std::weak_ptr<LanHubResponse::Flight> weak = flight;
    const std::shared_ptr<State> state = m_state;
    const QString pinned = m_hubFingerprint;
    HttpExchangeHandlers handlers;
    handlers.onHeaders = [weak](const QList<QPair<QByteArray, QByteArray>> &all) {
        if (auto f = weak.lock())
            f->headers = all;
    };
    handlers.onHead = [weak](int status, const QByteArray &) {
        if (auto f = weak.lock()) {
            // A head that arrives after a time-out or close() must not bring a failed request back
            // to life.
            if (f->ended)
                return;
            f->headSeen = true;
            f->status = status;
            // From the head on, the limit for silence in the body replaces the limit for the
            // answer.
            f->restartTimer(f->bodyIdle);
            f->wake();
        }
    };
    handlers.onData = [weak](const QByteArray &bytes) {
        if (auto f = weak.lock())
            f->take(bytes);
    };
    handlers.onEnd = [weak, state, pinned](const QString &error) {
        auto f = weak.lock();
        if (!f)
            return;
        // The exchange is over, so it is let go first; the fail() calls below then find nothing to
        // cancel.
        f->exchange.reset();
        if (!f->headSeen) {
            // A hub presenting another certificate fails in the handshake; say so plainly.
            if (state->seenFingerprint && state->seenFingerprint->compare(pinned, Qt::CaseInsensitive) != 0)
                f->fail(std::make_exception_ptr(AuthRequired(QStringLiteral("LAN hub fingerprint mismatch"))));
            else
                f->fail(std::make_exception_ptr(SocketError(
                    QStringLiteral("LAN hub: %1 failed: %2").arg(f->what, error.isEmpty() ? QStringLiteral("no answer") : error))));
        } else if (!error.isEmpty()) {
            f->fail(std::make_exception_ptr(
                SocketError(QStringLiteral("LAN hub: the answer to %1 broke off: %2").arg(f->what, error))));
        } else {
            // Reached with a head and no error text, which is what makes the body count as
            // complete.
            f->finishBody();
        }
    };
    handlers.onUploadProgress = [weak, timeout](qint64, qint64) {
        // The head's time limit counts from the end of the body: while the body moves, wait on.
        if (auto f = weak.lock(); f && !f->headSeen)
            f->restartTimer(timeout);
    };
    flight->timer = std::make_unique<QTimer>();
    flight->timer->setSingleShot(true);
    // One timer serves both phases. Before the head it reports the request's own limit, afterwards
    // the idle limit of the body, and either way the failure is a TimeoutError.
    QObject::connect(flight->timer.get(), &QTimer::timeout, [weak, timeout] {
        auto f = weak.lock();
        if (!f)
            return;
        if (!f->headSeen)
            f->fail(std::make_exception_ptr(TimeoutError(
                QStringLiteral("LAN hub: no answer to %1 within %2").arg(f->what, lanHubMillis(timeout)), timeout)));
        else
            f->fail(std::make_exception_ptr(TimeoutError(
                QStringLiteral("LAN hub: the answer to %1 stalled for %2").arg(f->what, lanHubMillis(f->bodyIdle)),
                f->bodyIdle)));
    });
    // The limit starts before the exchange, so setting up the connection counts towards it.
    flight->timer->start(int(timeout.count()));
    // Finished requests leave expired entries behind; clearing them at each start keeps the list
    // from growing over a long session.
    std::erase_if(m_state->flights, [](const auto &w) { return w.expired(); });
    // A response keeps its flight alive, so close() also reaches a body that is still being read
    // after open() has returned.
    m_state->flights.push_back(flight);
    flight->exchange = m_client->exchange(request, std::move(handlers));

    while (!flight->headSeen && !flight->ended) {
        LanHubFlightWait next{flight};
        co_await next;
    }
    // finishBody() is called after a head, so a flight that ended without one has its failure set.
    if (!flight->headSeen)
        std::rethrow_exception(flight->failure);
    co_return LanHubResponse(flight);
}

// Reduces each kind of unusable body, whether broken off, not UTF-8, not JSON or not an object, to
// an empty object. Callers then simply find the member they need missing. The body is consumed
// here, so no drain() is needed afterwards.
QCoro::Task<Json> LanHubSyncAdapter::decodeJson(LanHubResponse response) {
    QByteArray bytes;
    QString failure;
    try {
        QCoro::Task<QByteArray> reading = response.readAll(kMaxJsonBytes);
        bytes = co_await std::move(reading);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[LanHub] unreadable answer: ") + failure;
        co_return Json::object();
    }
    if (!lanHubStrictUtf8(bytes))
        co_return Json::object();
    std::optional<Json> parsed = parseJson(bytes);
    if (!parsed || !parsed->is_object())
        co_return Json::object();
    Json object = std::move(*parsed);
    co_return object;
}

// Understands a number of seconds alone; the date form of the header gives none, and the caller
// then stops retrying.
std::optional<std::chrono::seconds> LanHubSyncAdapter::retryAfterOf(const LanHubResponse &response) {
    const std::optional<QString> value = response.header("retry-after");
    if (!value)
        return std::nullopt;
    bool ok = false;
    const qlonglong n = value->trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    // At least one second: "0" and "-3" both become 1, which prevents retries without a pause.
    return std::chrono::seconds(std::max<qlonglong>(n, 1));
}

// Logs in with two requests: the first fetches a challenge, the second returns it signed with this
// device's identity. Both use open() directly, because send() would ask for a token and end up
// here again. Each refusal or malformed answer becomes AuthRequired, while connection failures
// pass through unchanged.
QCoro::Task<QString> LanHubSyncAdapter::authenticate() {
    ensureAllowedTarget();
    QCoro::Task<LanHubResponse> helloTask = open("GET", uri(QString::fromLatin1(lan_hub::kPathHello)), {}, m_timeouts.request, {});
    LanHubResponse hello = co_await std::move(helloTask);
    const int helloStatus = hello.status();
    QCoro::Task<Json> helloBody = decodeJson(hello);
    // The body is decoded before the status is judged, so the hub's own error text can go into the
    // message.
    const Json greeting = co_await std::move(helloBody);
    if (helloStatus != 200)
        throw AuthRequired(QStringLiteral("LAN hub handshake failed (") + lanHubStatusText(helloStatus) +
                           QStringLiteral("): ") + lanHubErrorOf(greeting));
    const std::optional<QString> hubFp = lanHubTextMember(greeting, "hub_fp");
    // The hub has to name the pinned fingerprint before anything is signed for it. Letter case is
    // ignored, since the same hex digits may be written either way.
    if (!hubFp || hubFp->compare(m_hubFingerprint, Qt::CaseInsensitive) != 0)
        throw AuthRequired(QStringLiteral("LAN hub fingerprint mismatch"));
    const std::optional<QString> challenge = lanHubTextMember(greeting, "challenge");
    const std::optional<QString> challengeId = lanHubTextMember(greeting, "challenge_id");
    if (!challenge || !challengeId)
        throw AuthRequired(QStringLiteral("LAN hub handshake malformed"));

    Json proof = Json::object();
    proof["v"] = 2;
    proof["fp"] = m_identity.fingerprint().toStdString();
    proof["challenge_id"] = challengeId->toStdString();
    proof["challenge"] = challenge->toStdString();
    // The pinned fingerprint goes into the signature, not the hub's spelling of it, which may
    // differ in letter case.
    proof["signature"] = m_identity.signChallenge(*challenge, m_hubFingerprint).toStdString();
    const QByteArray proofBytes = dumpJson(proof);
    BodyWriter writer = [proofBytes](HttpExchangeRequest &request) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        request.body = proofBytes;
    };
    QCoro::Task<LanHubResponse> authTask =
        open("POST", uri(QString::fromLatin1(lan_hub::kPathAuth)), {}, m_timeouts.request, std::move(writer));
    LanHubResponse auth = co_await std::move(authTask);
    const int authStatus = auth.status();
    QCoro::Task<Json> authBody = decodeJson(auth);
    const Json answer = co_await std::move(authBody);
    if (authStatus != 200)
        throw AuthRequired(QStringLiteral("LAN hub rejected this device (") + lanHubStatusText(authStatus) +
                           QStringLiteral("): ") + lanHubErrorOf(answer));
    const std::optional<QString> token = lanHubTextMember(answer, "token");
    // An empty token is refused here; once stored, it would pass for a valid login in
    // ensureToken().
    if (!token || token->isEmpty())
        throw AuthRequired(QStringLiteral("LAN hub returned no session token"));
    m_state->token = *token;
    const QString result = *token;
    co_return result;
}

QCoro::Task<QString> LanHubSyncAdapter::ensureToken() {
    // A stored token is used without asking the hub whether it still holds. If it has expired, the
    // request comes back with 401 and send() arranges the new login.
    if (m_state->token) {
        const QString current = *m_state->token;
        co_return current;
    }
    QCoro::Task<QString> login = authenticate();
    const QString fresh = co_await std::move(login);
    co_return fresh;
}

QCoro::Task<LanHubResponse> LanHubSyncAdapter::attempt(const QByteArray &method, const QUrl &address,
                                                       const LanHubHeaders &extra, std::chrono::milliseconds timeout,
                                                       const BodyWriter &body) {
    // The token is fetched anew for each attempt. That is how a repeat after a 401 gets a fresh
    // one, once send() has dropped the old.
    QCoro::Task<QString> tokenTask = ensureToken();
    const QString token = co_await std::move(tokenTask);
    LanHubHeaders headers{{lan_hub::kHeaderToken, token.toLatin1()}};
    headers += extra;
    QCoro::Task<LanHubResponse> opening = open(method, address, headers, timeout, body);
    LanHubResponse response = co_await std::move(opening);
    co_return response;
}

// Repeats a request while the hub answers 429 and names a delay that fits the limit. With delays
// of 5 s and then 10 s, waited goes from 0 to 5 to 15, provided 15 s does not exceed
// kMaxRateLimitWait. Otherwise the 429 itself is returned, its body unread, and the caller treats
// it like other statuses.
QCoro::Task<LanHubResponse> LanHubSyncAdapter::attemptsWithRateLimit(const QByteArray &method, const QUrl &address,
                                                                     const LanHubHeaders &extra,
                                                                     std::chrono::milliseconds timeout,
                                                                     const BodyWriter &body) {
    std::chrono::seconds waited{0};
    while (true) {
        QCoro::Task<LanHubResponse> once = attempt(method, address, extra, timeout, body);
        LanHubResponse response = co_await std::move(once);
        if (response.status() != 429)
            co_return response;
        const std::optional<std::chrono::seconds> delay = retryAfterOf(response);
        // The next delay is added before comparing, so a pause that would pass the limit is not
        // begun.
        if (!delay || waited + *delay > kMaxRateLimitWait)
            co_return response;
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        QCoro::Task<void> pause = m_sleep(std::chrono::duration_cast<std::chrono::milliseconds>(*delay));
        co_await std::move(pause);
        // Counts the delays the hub asked for, not the measured time; the time the requests
        // themselves take is not included.
        waited += *delay;
    }
}

// The way nearly all requests take. It returns every status except a final 401 or 403, which
// become AuthRequired; statuses such as 404, 412 or 500 mean different things to different
// operations and are left to them. The body writer can run several times, so it must produce the
// same request each time.
QCoro::Task<LanHubResponse> LanHubSyncAdapter::send(QByteArray method, QUrl address, LanHubHeaders extraHeaders,
                                                    std::optional<std::chrono::milliseconds> timeout, BodyWriter body) {
    ensureAllowedTarget();
    const std::chrono::milliseconds limit = timeout.value_or(m_timeouts.request);
    QCoro::Task<LanHubResponse> first = attemptsWithRateLimit(method, address, extraHeaders, limit, body);
    LanHubResponse response = co_await std::move(first);
    // A token another operation has meanwhile logged in with stays.
    const auto forgetUsedToken = [](const LanHubResponse &r, const std::shared_ptr<State> &state) {
        // Say two requests went out with token A, and the first has already logged in again and
        // stored B. When the second handles its 401, B differs from A and is kept, which spares
        // another login.
        if (!state->token || !r.usedToken() || *state->token == *r.usedToken())
            state->token.reset();
    };
    if (response.status() == 401) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        forgetUsedToken(response, m_state);
        // One repeat, with a rate-limit budget of its own starting at zero. A second 401 falls
        // through to the refusal below, so a hub that keeps refusing cannot cause an endless loop.
        QCoro::Task<LanHubResponse> again = attemptsWithRateLimit(method, address, extraHeaders, limit, body);
        response = co_await std::move(again);
    }
    const int status = response.status();
    // A 403 comes here without a repeat, since a new login follows a 401 alone.
    if (status == 401 || status == 403) {
        QCoro::Task<Json> reading = decodeJson(response);
        const Json refusal = co_await std::move(reading);
        // The token goes after a 403 as well, so the next operation starts with a new login.
        forgetUsedToken(response, m_state);
        throw AuthRequired(QStringLiteral("LAN hub denied (") + lanHubStatusText(status) + QStringLiteral("): ") +
                           lanHubErrorOf(refusal));
    }
    co_return response;
}

QCoro::Task<LanHubResponse> LanHubSyncAdapter::sendAuthorized(QUrl address) {
    // Uses the poll limit instead of the ordinary one, because the hub may hold such a request
    // open for a long time before it answers.
    QCoro::Task<LanHubResponse> sending = send("GET", std::move(address), {}, m_timeouts.poke, {});
    LanHubResponse response = co_await std::move(sending);
    co_return response;
}

// The file's path travels as a query parameter, so its slashes do not change the address path.
QCoro::Task<LanHubResponse> LanHubSyncAdapter::sendFile(QByteArray method, QString vault, QString path,
                                                        std::optional<std::chrono::milliseconds> timeout,
                                                        BodyWriter body) {
    QCoro::Task<LanHubResponse> sending =
        send(std::move(method), uri(QString::fromLatin1(lan_hub::kPathFile), fileQuery(vault, path)), {}, timeout, std::move(body));
    LanHubResponse response = co_await std::move(sending);
    co_return response;
}

// ---- SyncClient ----

QCoro::Task<void> LanHubSyncAdapter::probeAuth(QString vault) {
    // Reading the index exercises login and access in one go. A vault without an index passes too,
    // since a 404 gives an empty result instead of an exception.
    QCoro::Task<RemoteIndexRead> reading = readIndexJsonWithMeta(std::move(vault));
    (void)co_await std::move(reading);
}

// Refused access is thrown, while other failures are logged and give an empty list. An answer with
// another status gives an empty list as well, so empty does not prove that the hub has no vaults.
QCoro::Task<QStringList> LanHubSyncAdapter::listRemoteVaultIds() {
    QStringList ids;
    QString failure;
    try {
        QCoro::Task<LanHubResponse> sending = send("GET", uri(QString::fromLatin1(lan_hub::kPathVaults)));
        LanHubResponse response = co_await std::move(sending);
        if (response.status() == 200) {
            QCoro::Task<Json> reading = decodeJson(response);
            const Json answer = co_await std::move(reading);
            const auto it = answer.find("vaults");
            if (it != answer.end() && it->is_array()) {
                for (const Json &value : *it) {
                    if (!value.is_string())
                        continue;
                    const QString id = fromStd(value.get<std::string>());
                    // The ids come from the network, so each one is checked before it is handed
                    // on; a bad one costs itself and not the whole list.
                    if (lan_hub::isValidLanHubVaultId(id))
                        ids << id;
                    else
                        qWarning().noquote() << QStringLiteral("[LanHub] listRemoteVaultIds: ignored an invalid vault id");
                }
            }
        } else {
            QCoro::Task<void> draining = response.drain();
            co_await std::move(draining);
        }
    } catch (const AuthRequired &) {
        // This handler has to stand before the general one, which would turn a refused login into
        // an empty list.
        throw;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[LanHub] listRemoteVaultIds failed: ") + failure;
        co_return QStringList();
    }
    co_return ids;
}

QCoro::Task<RemoteIndexRead> LanHubSyncAdapter::readIndexJsonWithMeta(QString vault) {
    QCoro::Task<LanHubResponse> sending = send("GET", uri(QString::fromLatin1(lan_hub::kPathIndex), {{"vault", vault.toUtf8()}}));
    LanHubResponse response = co_await std::move(sending);
    const int status = response.status();
    // No index yet is a normal state of a new vault, so it gives an empty read and leaves
    // lastIndexEtag as it was.
    if (status == 404) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        co_return RemoteIndexRead{};
    }
    if (status != 200) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        throw HttpError(QStringLiteral("GET index => ") + lanHubStatusText(status));
    }
    QCoro::Task<QByteArray> reading = response.readAll(kMaxIndexBytes);
    const QByteArray bytes = co_await std::move(reading);
    const std::optional<QString> text = lanHubStrictUtf8(bytes);
    if (!text)
        throw HttpError(QStringLiteral("GET index: the LAN hub sent an index that is not UTF-8 text"));
    // The header carries the tag in quotes, "abc" with its marks; it is stored bare, and
    // writeIndexJson() puts the quotes back for if-match.
    QString tag = response.header("etag").value_or(QString()).remove(QLatin1Char('"'));
    if (tag.isEmpty())
        tag = lan_hub::lanHubIndexTag(*text);
    m_state->lastIndexEtag = tag;
    co_return RemoteIndexRead{*text, tag};
}

// Replaces the index, on condition that it is still the one the caller read if expectedToken is
// given. Without a token no condition is sent, and the write does not depend on what the hub
// holds.
QCoro::Task<void> LanHubSyncAdapter::writeIndexJson(QString vault, QString text, std::optional<QString> expectedToken) {
    LanHubHeaders extra;
    if (expectedToken)
        extra.append({"if-match", QByteArray("\"") + expectedToken->toLatin1() + QByteArray("\"")});
    // Converted once and captured by value, so a repeat after a 401 or 429 sends the same bytes.
    const QByteArray bytes = text.toUtf8();
    BodyWriter writer = [bytes](HttpExchangeRequest &request) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=utf-8")));
        request.body = bytes;
    };
    QCoro::Task<LanHubResponse> sending =
        send("PUT", uri(QString::fromLatin1(lan_hub::kPathIndex), {{"vault", vault.toUtf8()}}), extra, std::nullopt, std::move(writer));
    LanHubResponse response = co_await std::move(sending);
    const int status = response.status();
    if (status == 200) {
        QCoro::Task<Json> reading = decodeJson(response);
        const Json answer = co_await std::move(reading);
        // The tag is looked for in the answer's body, then in its header, and is computed from the
        // written text as a last resort. The stored tag thus describes the index just written.
        QString tag = lanHubTextMember(answer, "etag").value_or(QString());
        if (tag.isEmpty())
            tag = response.header("etag").value_or(QString()).remove(QLatin1Char('"'));
        if (tag.isEmpty())
            tag = lan_hub::lanHubIndexTag(text);
        m_state->lastIndexEtag = tag;
        co_return;
    }
    QCoro::Task<void> draining = response.drain();
    co_await std::move(draining);
    // Its own exception type lets the caller tell that the index has changed meanwhile, in which
    // case reading and merging again may help, from other failures.
    if (status == 412)
        throw PreconditionFailed(QStringLiteral("PUT index => 412 (Precondition Failed)"));
    throw HttpError(QStringLiteral("PUT index => ") + lanHubStatusText(status));
}

// Besides the names, the result says whether they are the whole folder, so that a caller does not
// take a name missing from a partial list for a deleted file. Failures do not leave this method;
// they give a default listing.
QCoro::Task<RemoteListing> LanHubSyncAdapter::listRemoteFiles(QString vault, QString dir) {
    RemoteListing listing;
    QString failure;
    QString folder = dir;
    // Slashes at both ends go: "/a/b/" becomes "a/b", and "/" becomes the empty path.
    while (folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    while (folder.startsWith(QLatin1Char('/')))
        folder.remove(0, 1);
    try {
        QCoro::Task<LanHubResponse> sending =
            send("GET", uri(QString::fromLatin1(lan_hub::kPathList), {{"vault", vault.toUtf8()}, {"path", folder.toUtf8()}}));
        LanHubResponse response = co_await std::move(sending);
        const int status = response.status();
        if (status == 200) {
            QCoro::Task<Json> reading = decodeJson(response);
            const Json answer = co_await std::move(reading);
            const auto it = answer.find("entries");
            if (it != answer.end() && it->is_array()) {
                // An empty array counts as a complete listing too; an answer without the array
                // leaves the flag untouched.
                listing.complete = true;
                for (const Json &value : *it) {
                    if (!value.is_string())
                        continue;
                    const QString name = fromStd(value.get<std::string>());
                    if (lanHubSafeListingName(name)) {
                        listing.names << name;
                    } else {
                        // A hub naming something outside the folder is not trusted to list it whole.
                        listing.complete = false;
                        qWarning().noquote() << QStringLiteral("[LanHub] listRemoteFiles(%1) ignored an unsafe entry")
                                                    .arg(dir);
                    }
                }
            }
        } else {
            QCoro::Task<void> draining = response.drain();
            co_await std::move(draining);
            // A folder that does not exist has nothing in it, so the empty list is complete. Other
            // statuses say nothing about the content.
            listing.complete = status == 404;
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[LanHub] listRemoteFiles(") + dir + QStringLiteral(") failed: ") + failure;
        co_return RemoteListing{};
    }
    co_return listing;
}

namespace {

// A download's temporary sibling: the bytes of a 200 answer go there as they come.
struct LanHubDownloadSink {
    QFile file;
    crypto::Sha256 digest;
    void write(const QByteArray &bytes) {
        // The digest takes the same bytes as the file while they pass, so the check needs no
        // second reading from disk.
        digest.add(bytes);
        // A short write counts as a failure too. The exception goes through streamTo() and stops
        // the transfer.
        if (file.write(bytes) != bytes.size())
            throw IoError(QStringLiteral("Cannot write %1: %2").arg(file.fileName(), file.errorString()));
    }
};

void lanHubRemoveTemp(QFile &file) {
    // The file is closed before it is removed. Failing to remove it is logged and not thrown, so
    // it cannot hide the error that led here.
    file.close();
    if (QFileInfo::exists(file.fileName()) && !QFile::remove(file.fileName()))
        qWarning().noquote() << QStringLiteral("[LanHub] cannot remove %1: %2").arg(file.fileName(), file.errorString());
}

} // namespace

// Writes to a temporary file beside the target, checks it and renames it over the target as the
// last step. Until then the existing local file stays untouched, whatever goes wrong. Without
// expectedSha256 the content is accepted unchecked.
QCoro::Task<void> LanHubSyncAdapter::downloadFile(QString vault, QString rel, QString localFile,
                                                  std::optional<QString> expectedSha256) {
    QCoro::Task<LanHubResponse> sending = sendFile("GET", vault, rel, m_timeouts.transfer);
    LanHubResponse response = co_await std::move(sending);
    const int status = response.status();
    // Judged before anything is created locally, so a missing remote file leaves no folder or
    // temporary file behind.
    if (status != 200) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        if (status == 404)
            throw HttpError(QStringLiteral("GET file ") + rel + QStringLiteral(" => 404 (Not Found)"));
        throw HttpError(QStringLiteral("GET file ") + rel + QStringLiteral(" => ") + lanHubStatusText(status));
    }
    const QString folder = QFileInfo(localFile).absolutePath();
    // A false result is tolerated if the folder is there all the same.
    if (!makeOwnerOnlyPath(folder) && !QFileInfo(folder).isDir())
        throw IoError(QStringLiteral("Cannot create folder %1").arg(folder));
    // Shared because the streaming function holds the sink as well as this method, which still
    // needs the file after the stream has ended.
    auto sink = std::make_shared<LanHubDownloadSink>();
    sink->file.setFileName(localFile + QStringLiteral(".sync.tmp"));
    if (!openOwnerOnly(sink->file, QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("Cannot write %1: %2").arg(sink->file.fileName(), sink->file.errorString()));
    std::exception_ptr failure;
    try {
        std::function<void(const QByteArray &)> write = [sink](const QByteArray &bytes) { sink->write(bytes); };
        QCoro::Task<void> streaming = response.streamTo(std::move(write));
        co_await std::move(streaming);
        // flush() hands Qt's buffer to the system and fsync() brings it to the disk. Both come
        // before the rename, so that after a power loss the final name does not point to
        // half-written content.
        if (!sink->file.flush() || ::fsync(sink->file.handle()) != 0)
            throw IoError(QStringLiteral("Cannot write %1: %2").arg(sink->file.fileName(), sink->file.errorString()));
        sink->file.close();
        const QString got = QString::fromLatin1(sink->digest.finish().toHex());
        // toHex() gives lower case, so the expected value is lowered to match.
        if (expectedSha256 && got != expectedSha256->toLower())
            throw DownloadMismatch(QStringLiteral("Downloaded %1 does not match the index (expected %2, got %3); "
                                                  "the local file was kept")
                                       .arg(rel, *expectedSha256, got));
        // POSIX rename() replaces an existing target in one step, whereas QFile::rename() refuses
        // when the target exists. The temporary file lies in the same folder, which keeps both
        // names on one file system.
        if (std::rename(QFile::encodeName(sink->file.fileName()).constData(), QFile::encodeName(localFile).constData()) != 0)
            throw IoError(QStringLiteral("Cannot replace %1: %2").arg(localFile, QString::fromLocal8Bit(std::strerror(errno))));
    } catch (...) {
        // Kept rather than handled here, so the clean-up below runs outside the handler and the
        // original exception goes on to the caller.
        failure = std::current_exception();
    }
    if (failure) {
        lanHubRemoveTemp(sink->file);
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> LanHubSyncAdapter::uploadFile(QString vault, QString rel, QString localFile) {
    const QFileInfo info(localFile);
    // Checked up front, so a missing file gives a clear local error and no request is sent.
    if (!info.isFile())
        throw IoError(QStringLiteral("Cannot read %1: no such file").arg(localFile));
    // The transport sends the file's length as it is when it opens it, once per attempt.
    BodyWriter writer = [localFile](HttpExchangeRequest &request) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        request.bodyFile = localFile;
    };
    QCoro::Task<int> sending = fileStatus("PUT", vault, rel, m_timeouts.transfer, std::move(writer));
    const int status = co_await std::move(sending);
    if (status != 200)
        throw HttpError(QStringLiteral("PUT file ") + rel + QStringLiteral(" => ") + lanHubStatusText(status));
}

QCoro::Task<void> LanHubSyncAdapter::deleteRemoteFile(QString vault, QString rel) {
    QCoro::Task<int> sending = fileStatus("DELETE", vault, rel);
    const int status = co_await std::move(sending);
    // A file already gone is the wanted result, so 404 counts as success and a repeated deletion
    // does no harm.
    if (status != 200 && status != 204 && status != 404)
        throw HttpError(QStringLiteral("DELETE file ") + rel + QStringLiteral(" => ") + lanHubStatusText(status));
}

// Asks with HEAD, so no content is transferred. A failed request is logged and also gives false,
// so false does not prove that the file is missing.
QCoro::Task<bool> LanHubSyncAdapter::remoteFileExists(QString vault, QString rel) {
    bool exists = false;
    QString failure;
    try {
        QCoro::Task<LanHubResponse> sending = sendFile("HEAD", vault, rel);
        LanHubResponse response = co_await std::move(sending);
        exists = response.status() == 200;
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[LanHub] remoteFileExists(") + rel + QStringLiteral(") failed: ") + failure;
        co_return false;
    }
    co_return exists;
}

// For requests whose status alone matters. The answer is drained before returning, so callers have
// nothing left to finish.
QCoro::Task<int> LanHubSyncAdapter::fileStatus(QByteArray method, QString vault, QString path,
                                               std::optional<std::chrono::milliseconds> timeout, BodyWriter body) {
    QCoro::Task<LanHubResponse> sending = sendFile(std::move(method), std::move(vault), std::move(path), timeout, std::move(body));
    LanHubResponse response = co_await std::move(sending);
    const int status = response.status();
    QCoro::Task<void> draining = response.drain();
    co_await std::move(draining);
    co_return status;
}

// Every status but 200 that send() lets through gives none, a server error just like a missing
// file. Refused access and connection failures are thrown.
QCoro::Task<std::optional<QByteArray>> LanHubSyncAdapter::readSmallFile(QString vault, QString path, qint64 maxBytes) {
    QCoro::Task<LanHubResponse> sending = sendFile("GET", std::move(vault), std::move(path));
    LanHubResponse response = co_await std::move(sending);
    if (response.status() != 200) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        co_return std::nullopt;
    }
    QCoro::Task<QByteArray> reading = response.readAll(maxBytes);
    co_return co_await std::move(reading);
}

namespace {

// The bytes are captured by value, so the writer outlives its caller's data and can fill the
// request again at each repeat.
LanHubSyncAdapter::BodyWriter lanHubBytesBody(QByteArray bytes) {
    return [bytes](HttpExchangeRequest &request) {
        request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream")));
        request.body = bytes;
    };
}

} // namespace

QCoro::Task<std::optional<QString>> LanHubSyncAdapter::readVaultMeta(QString vault) {
    QCoro::Task<std::optional<QByteArray>> reading = readSmallFile(vault, kLanHubMetaFile, kMaxJsonBytes);
    const std::optional<QByteArray> bytes = co_await std::move(reading);
    // None means that no text was obtained; an existing but empty file gives an empty text
    // instead.
    if (!bytes)
        co_return std::nullopt;
    co_return QString::fromUtf8(*bytes);
}

QCoro::Task<void> LanHubSyncAdapter::writeVaultMeta(QString vault, QString text) {
    QCoro::Task<int> sending = fileStatus("PUT", vault, kLanHubMetaFile, std::nullopt, lanHubBytesBody(text.toUtf8()));
    const int status = co_await std::move(sending);
    if (status != 200)
        throw HttpError(QStringLiteral("PUT vault_meta => ") + lanHubStatusText(status));
}

// Returns the device named by a current session marker, and clears a marker that is outdated or
// unusable. None therefore covers several cases: no marker, one just cleared, or one that names no
// device.
QCoro::Task<std::optional<QString>> LanHubSyncAdapter::checkActiveSyncSession(QString vault) {
    std::optional<QString> deviceId;
    bool stale = false;
    QString failure;
    try {
        QCoro::Task<std::optional<QByteArray>> reading = readSmallFile(vault, kLanHubMarkerFile, kLanHubMarkerBytes);
        const std::optional<QByteArray> read = co_await std::move(reading);
        if (!read)
            co_return std::nullopt;
        const QByteArray &bytes = *read;
        if (!lanHubStrictUtf8(bytes))
            throw FormatError(QStringLiteral("the session marker is not UTF-8 text"));
        const std::optional<Json> parsed = parseJson(bytes);
        if (!parsed || !parsed->is_object())
            throw FormatError(QStringLiteral("the session marker is not a JSON object"));
        // A missing startedAt is accepted, and such a marker does not go stale. A value of another
        // type makes the marker malformed.
        const auto started = parsed->find("startedAt");
        if (started != parsed->end() && !started->is_string())
            throw FormatError(QStringLiteral("the session marker's startedAt is not a text"));
        const auto device = parsed->find("deviceId");
        if (device != parsed->end() && !device->is_string() && !device->is_null())
            throw FormatError(QStringLiteral("the session marker's deviceId is not a text"));
        if (started != parsed->end()) {
            const QDateTime at = QDateTime::fromString(fromStd(started->get<std::string>()), Qt::ISODateWithMs);
            // Whole minutes count: 119 s / 60 gives 1 and the marker still holds, 120 s / 60 gives
            // 2 and it is stale. A time in the future gives a negative number and so counts as
            // current, and a date that cannot be parsed does not make it stale either.
            if (at.isValid() && at.secsTo(QDateTime::currentDateTimeUtc()) / 60 >= 2)
                stale = true;
        }
        if (!stale && device != parsed->end() && device->is_string())
            deviceId = fromStd(device->get<std::string>());
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[LanHub] checkActiveSyncSession failed, clearing: ") + failure;
        // A failure is handled like an old marker, so a damaged one does not hold up later syncs.
        stale = true;
    }
    if (stale) {
        QCoro::Task<void> ending = endSyncSession(vault);
        co_await std::move(ending);
        co_return std::nullopt;
    }
    co_return deviceId;
}

// Leaves a marker that tells other devices a sync is running. It is a hint and no lock: the status
// of the answer is not looked at, and exceptions are logged, so the sync goes on without it.
QCoro::Task<void> LanHubSyncAdapter::beginSyncSession(QString vault, QString deviceId) {
    Json marker = Json::object();
    marker["deviceId"] = deviceId.toStdString();
    // Written in UTC with milliseconds, the form checkActiveSyncSession() parses and compares with
    // its own UTC clock. The two devices' clocks need to agree roughly for the two-minute rule to
    // work.
    marker["startedAt"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
    QString failure;
    try {
        QCoro::Task<int> sending = fileStatus("PUT", vault, kLanHubMarkerFile, std::nullopt, lanHubBytesBody(dumpJson(marker)));
        (void)co_await std::move(sending);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull())
        qWarning().noquote() << QStringLiteral("[LanHub] beginSyncSession failed (non-fatal): ") + failure;
}

// Deletes the marker without looking at the status, so ending a session that has none is harmless.
// checkActiveSyncSession() relies on this method not throwing ordinary exceptions.
QCoro::Task<void> LanHubSyncAdapter::endSyncSession(QString vault) {
    QString failure;
    try {
        QCoro::Task<int> sending = fileStatus("DELETE", vault, kLanHubMarkerFile);
        (void)co_await std::move(sending);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull())
        qWarning().noquote() << QStringLiteral("[LanHub] endSyncSession failed (non-fatal): ") + failure;
}

// This adapter has no fingerprint to offer, so callers cannot use one to skip reading the index.
QCoro::Task<std::optional<RemoteFingerprint>> LanHubSyncAdapter::remoteChangeFingerprint(QString) {
    co_return std::nullopt;
}

std::optional<RemoteFingerprint> LanHubSyncAdapter::takeSelfWrittenFingerprint() { return std::nullopt; }

} // namespace zd::sync
