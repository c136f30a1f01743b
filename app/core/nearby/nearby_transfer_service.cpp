/*
 * Runs note transfers between devices over whichever transports are registered. Sending renders
 * the package once, then tries the planned transports in turn, moving on only while no attempt has
 * got past connecting. Receiving makes a PIN and a lockout, starts a listener on each transport,
 * and turns their callbacks into one published status that goes from listening through offer,
 * receiving and importing to done or error. An offer waits on a one-shot decision that the user,
 * an interruption or a stop can answer. Rendering, importing and several other steps are hooks set
 * from outside.
 */
#include "core/nearby/nearby_transfer_service.h"

#include "core/nearby/nearby_device_name.h"
#include "utils/clock.h"
#include "utils/lifetime.h"

#include <QDebug>
#include <QSysInfo>

namespace zd {

namespace {

// Releases an activity hold when it goes out of scope, also on an error.
struct ActivityHold {
    // May be empty, as when no `holdActivity` hook is set; the destructor then does nothing.
    std::function<void()> release;
    ~ActivityHold() {
        if (release)
            release();
    }
};

QString platformWord() { return QString::fromLatin1(kNearbyPlatformWord); }

} // namespace

// An absent argument means "keep the old value", so this can replace a field but not clear it.
// Fields without a parameter, such as the PIN and `broadcastUnavailable`, carry over too. Going
// back to a blank state takes a newly built status, as in `resetReceiveToListening`.
NearbyReceiveStatus NearbyReceiveStatus::copyWith(NearbyReceiveState newState, std::optional<NearbyOffer> newOffer,
                                                  std::optional<std::int64_t> newReceivedBytes,
                                                  std::optional<NearbyImportSummary> newSummary,
                                                  std::optional<QStringList> newImportedIds,
                                                  std::optional<QString> newErrorCode) const {
    NearbyReceiveStatus out = *this;
    out.state = newState;
    if (newOffer)
        out.offer = std::move(newOffer);
    if (newReceivedBytes)
        out.receivedBytes = *newReceivedBytes;
    if (newSummary)
        out.summary = newSummary;
    if (newImportedIds)
        out.importedIds = std::move(*newImportedIds);
    if (newErrorCode)
        out.errorCode = std::move(newErrorCode);
    return out;
}

NearbyTransferService &NearbyTransferService::instance() {
    static NearbyTransferService service;
    return service;
}

NearbyTransferService::NearbyTransferService() = default;

// Coroutines hold a weak pointer to this flag and test it after a `co_await`, before they touch
// members again.
NearbyTransferService::~NearbyTransferService() { *m_alive = false; }

void NearbyTransferService::registerTransport(std::shared_ptr<NearbyTransport> transport) {
    const QString id = transport->id();
    for (auto &existing : m_transports)
        if (existing->id() == id) {
            // Replaced in place, so the transport keeps its position and there is one entry per
            // id.
            existing = std::move(transport);
            return;
        }
    m_transports.append(std::move(transport));
}

QList<std::shared_ptr<NearbyTransport>> NearbyTransferService::supportedTransports() const { return m_transports; }

// Null for an unknown id; callers must check.
std::shared_ptr<NearbyTransport> NearbyTransferService::transport(const QString &id) const {
    for (const auto &t : m_transports)
        if (t->id() == id)
            return t;
    return nullptr;
}

QCoro::Task<NearbyDeviceIdentity> NearbyTransferService::loadIdentity() {
    if (identityLoader)
        co_return co_await identityLoader();
    co_return co_await NearbyIdentityStore::loadOrCreate();
}

NearbyTrustStore &NearbyTransferService::trust() { return trustStore ? *trustStore : NearbyTrustStore::instance(); }

QCoro::Task<QString> NearbyTransferService::currentDeviceName() {
    const NearbyDeviceIdentity identity = co_await loadIdentity();
    co_return co_await deviceName(identity);
}

// A chosen name wins, then a default built from the first 16 characters of the fingerprint, the
// host name and the probed model.
QCoro::Task<QString> NearbyTransferService::deviceName(NearbyDeviceIdentity identity) {
    if (deviceNameOverride) {
        const std::optional<QString> chosen = deviceNameOverride();
        // A name of blanks alone counts as not chosen: "  " trims to nothing and the default is
        // used.
        if (chosen && !chosen->trimmed().isEmpty())
            co_return chosen->trimmed();
    }
    const std::optional<QString> model = co_await probeDeviceModelName();
    const QString host = hostName ? hostName() : QSysInfo::machineHostName();
    co_return nearbyDefaultDeviceName(identity.fingerprint().left(16), host, model);
}

std::unique_ptr<AggregatePeerScanner> NearbyTransferService::createScanner(const QString &ownFingerprintPrefix) {
    std::vector<std::unique_ptr<NearbyPeerScanner>> scanners;
    for (const auto &t : m_transports)
        scanners.push_back(t->createScanner(ownFingerprintPrefix));
    return std::make_unique<AggregatePeerScanner>(std::move(scanners));
}

// Sends the notes to one peer. The order is: identity and name, pairing check, rendering, then the
// attempts. It returns the first outcome a transport delivers, or throws the error of the attempt
// that ended the series.
QCoro::Task<NearbySendOutcome> NearbyTransferService::send(std::shared_ptr<NearbySendCancelToken> cancel, QStringList noteIds,
                                                           QStringList noteTitles, std::function<void(int, int)> onConnectAttempt,
                                                           std::function<void(NearbySendPhase)> onPhase,
                                                           std::function<void(QString, QString)> onFallback,
                                                           std::function<void(std::int64_t, std::int64_t)> onProgress,
                                                           std::optional<QString> pin, NearbyPeer peer) {
    // A missing token is replaced by one that nobody cancels, so the code below needs no null
    // checks.
    if (!cancel)
        cancel = std::make_shared<NearbySendCancelToken>();
    const NearbyDeviceIdentity identity = co_await loadIdentity();
    const QString name = co_await deviceName(identity);

    NearbyTrustStore &store = trust();
    std::optional<TrustedDevice> paired;
    const QList<TrustedDevice> devices = co_await store.list();
    // The peer may carry just the beginning of a fingerprint, hence the prefix comparison; the
    // first match wins. The emptiness test is essential: every string starts with the empty one,
    // so a peer without a fingerprint would otherwise match the first paired device.
    for (const TrustedDevice &d : devices)
        if (!peer.fingerprint.isEmpty() && d.fingerprint.startsWith(peer.fingerprint)) {
            paired = d;
            break;
        }
    // Checked before rendering, so no package is built for a peer that still needs a PIN.
    if (!paired && !pin)
        throw NearbyNeedsPairingException();

    if (onPhase)
        onPhase(NearbySendPhase::rendering);
    if (!renderPackageBytes)
        throw StateError(QStringLiteral("NearbyTransferService.renderPackageBytes not wired"));
    std::optional<QByteArray> package;
    {
        // The inner scope ends the hold as soon as rendering finishes or throws, before any
        // network work begins.
        ActivityHold hold{holdActivity ? holdActivity(QStringLiteral("nearby-render")) : std::function<void()>()};
        package = co_await renderPackageBytes(noteIds);
    }
    if (!package || package->isEmpty())
        throw NearbyProtocolException(QStringLiteral("bad_request"));

    Clock &time = clock ? *clock : Clock::system();
    const QList<NearbyPeer> attempts = planSendAttempts(peer);
    for (qsizetype i = 0; i < attempts.size(); ++i) {
        const NearbyPeer &attempt = attempts[i];
        const std::shared_ptr<NearbyTransport> t = transport(attempt.transportId);
        if (!t)
            throw StateError(QStringLiteral("unknown transport: ") + attempt.transportId);
        // Catches a cancel that came during rendering or between attempts, when no attempt token
        // was there to pass it on.
        if (cancel->cancelled())
            throw StateError(QStringLiteral("cancelled"));
        // Each attempt gets its own token, so the time limit can end that attempt alone. The
        // caller's token forwards to it, while `cancel->cancelled()` still tells a user's cancel
        // from a timeout.
        auto attemptToken = std::make_shared<NearbySendCancelToken>();
        cancel->setOnCancel([attemptToken] { attemptToken->cancel(); });

        struct AttemptState {
            NearbySendPhase phase = NearbySendPhase::connecting;
            std::optional<Clock::TimerId> timer;
        };
        // Shared by the timer, the phase callback and this coroutine, so that a callback kept by
        // the transport still finds it valid.
        auto state = std::make_shared<AttemptState>();
        const bool last = i + 1 == attempts.size();
        // The last attempt has no limit of this kind, as there is nothing left to fall back to.
        if (!last) {
            state->timer = time.startTimer(kFallbackConnectLimitMs, [state, attemptToken] {
                // The timer has fired, so its id is dropped first and `stopTimer` will not try to
                // cancel it later.
                state->timer.reset();
                if (state->phase == NearbySendPhase::connecting)
                    attemptToken->cancel();
            });
        }
        // Runs both on a phase change and after the send. The exchange empties the id before
        // cancelling, so the second call does nothing.
        auto stopTimer = [state, &time] {
            if (state->timer)
                time.cancelTimer(*std::exchange(state->timer, std::nullopt));
        };

        TransportSendRequest request;
        request.identity = identity;
        request.peer = attempt;
        request.payload = *package;
        request.onConnectAttempt = onConnectAttempt;
        request.noteTitles = noteTitles;
        request.deviceName = name;
        request.platform = platformWord();
        request.trustStore = &store;
        request.trustedDevice = paired;
        request.pin = pin;
        request.cancelToken = attemptToken;
        // Any phase other than connecting ends the time limit, so a slow upload or a slow user is
        // not cut off by it.
        request.onPhase = [state, stopTimer, onPhase](NearbySendPhase phase) {
            state->phase = phase;
            if (phase != NearbySendPhase::connecting)
                stopTimer();
            if (onPhase)
                onPhase(phase);
        };
        request.onProgress = onProgress;

        // The error is kept rather than handled in the catch block, so that `stopTimer` runs after
        // success and failure alike before the error is sorted.
        std::exception_ptr failure;
        std::optional<NearbySendOutcome> outcome;
        try {
            outcome = co_await t->sendTransfer(std::move(request));
        } catch (...) {
            failure = std::current_exception();
        }
        stopTimer();
        if (outcome)
            co_return *outcome;

        bool needsPairing = false;
        QString message;
        // Rethrown here just to learn its type and text; the original exception is what the caller
        // receives below.
        try {
            std::rethrow_exception(failure);
        } catch (const NearbyNeedsPairingException &) {
            needsPairing = true;
        } catch (const std::exception &e) {
            message = errorMessage(e);
        } catch (...) {
            message = QStringLiteral("unknown error");
        }
        const bool stillConnecting = state->phase == NearbySendPhase::connecting || state->phase == NearbySendPhase::rendering;
        // Falling back needs another attempt, no user cancel, no demand for pairing, and a peer
        // not yet past connecting. With two attempts, a first that times out while connecting
        // leads to the second; a first that breaks in a later phase ends the send, so the peer is
        // not offered the same notes again by another route. The `last` test also keeps
        // `attempts[i + 1]` in range.
        if (last || cancel->cancelled() || needsPairing || !stillConnecting)
            std::rethrow_exception(failure);
        const QString nextId = attempts[i + 1].transportId;
        qWarning().noquote() << QStringLiteral("[NearbyTransfer] ") + attempt.transportId + QStringLiteral(" failed in ") +
                                    nearbySendPhaseName(state->phase) + QStringLiteral(", falling back to ") + nextId +
                                    QStringLiteral(": ") + message;
        if (onFallback)
            onFallback(attempt.transportId, nextId);
    }
    // Reached only with an empty plan, since the last attempt either returns or throws.
    throw StateError(QStringLiteral("no send attempt"));
}

bool NearbyTransferService::transportSupportsPairOnly(const QString &transportId) const {
    const auto t = transport(transportId);
    return t && t->supportsPairOnly();
}

// Pairs without sending notes. The transport is checked before the identity is loaded, and the
// local shared pointer keeps it alive across the waits even if `registerTransport` replaces it
// meanwhile.
QCoro::Task<TrustedDevice> NearbyTransferService::pairWithPeer(QString pin, NearbyPeer peer) {
    const std::shared_ptr<NearbyTransport> t = transport(peer.transportId);
    if (!t)
        throw StateError(QStringLiteral("unknown transport: ") + peer.transportId);
    if (!t->supportsPairOnly())
        throw StateError(peer.transportId + QStringLiteral(" does not support pair-only"));
    TransportPairRequest request;
    request.identity = co_await loadIdentity();
    request.deviceName = co_await deviceName(request.identity);
    request.peer = std::move(peer);
    request.pin = std::move(pin);
    request.platform = platformWord();
    request.trustStore = &trust();
    co_return co_await t->pairOnly(std::move(request));
}

// Does nothing while listeners exist. Otherwise each session gets a new PIN and a new lockout, and
// the PIN is published before the listeners are up.
QCoro::Task<void> NearbyTransferService::startReceive() {
    if (!m_listeners.empty())
        co_return;
    m_pin = PairingCrypto::generatePin();
    m_lockout = std::make_shared<PinLockout>();
    NearbyReceiveStatus listening;
    listening.state = NearbyReceiveState::listening;
    listening.pin = m_pin;
    setStatus(listening);
    co_await startListeners();
}

// Starts a listener on every transport with the current PIN and lockout. It creates neither
// itself, which lets `refreshAdvertisedName` restart listeners while the user's PIN stays valid.
QCoro::Task<void> NearbyTransferService::startListeners() {
    const std::weak_ptr<bool> alive = m_alive;
    TransportListenerConfig config;
    config.identity = co_await loadIdentity();
    config.deviceName = co_await deviceName(config.identity);
    // Loading the identity and name may suspend; the service could be gone by now, and the lines
    // below use its members.
    if (!stillAlive(alive))
        co_return;
    config.platform = platformWord();
    config.trustStore = &trust();
    config.pin = m_pin;
    config.lockout = m_lockout;
    // The callbacks capture `this`; the listeners that call them are stored in `m_listeners`,
    // owned by this service.
    config.onOffer = [this](NearbyOffer offer) { return awaitUserDecision(std::move(offer)); };
    config.onPayload = [this](QByteArray bytes, NearbyOffer offer) { return importPayload(std::move(bytes), std::move(offer)); };
    config.onProgress = [this](std::int64_t got, std::int64_t total) { onReceiveProgress(got, total); };
    config.onInterrupted = [this](QString code) { onReceiveInterrupted(std::move(code)); };

    struct Started {
        std::unique_ptr<TransportListener> listener;
        std::exception_ptr error;
    };
    // Transport and config are taken by value so they live in the coroutine's own frame while it
    // is suspended. An error is returned in the result, not thrown, so one failing transport does
    // not stop the others.
    auto startOne = [](std::shared_ptr<NearbyTransport> t, TransportListenerConfig c) -> QCoro::Task<Started> {
        Started out;
        try {
            out.listener = co_await t->startListener(std::move(c));
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyTransfer] ") + t->id() + QStringLiteral(" listener failed: ") +
                                        errorMessage(e);
            out.error = std::current_exception();
        }
        co_return out;
    };
    // Every start runs at once; then all are joined.
    std::vector<QCoro::Task<Started>> running;
    for (const auto &t : m_transports)
        running.push_back(startOne(t, config));
    std::vector<std::unique_ptr<TransportListener>> started;
    std::exception_ptr firstError;
    // Joined in registration order, so `firstError` belongs to the first failing transport in the
    // list, not necessarily the first to fail in time.
    for (auto &task : running) {
        Started s = co_await std::move(task);
        if (s.listener)
            started.push_back(std::move(s.listener));
        else if (!firstError)
            firstError = s.error;
    }
    // If the service is gone, the listeners in the local vector are destroyed with it instead of
    // being stored.
    if (!stillAlive(alive))
        co_return;
    bool broadcastUnavailable = false;
    for (auto &l : started) {
        // One listener that cannot broadcast is enough to set the flag for the whole status.
        broadcastUnavailable = broadcastUnavailable || l->broadcastUnavailable();
        m_listeners.push_back(std::move(l));
    }
    // One working listener makes the start a success: with two transports and one failure, the
    // service listens and the failure is only logged.
    if (!m_listeners.empty()) {
        NearbyReceiveStatus listening;
        listening.state = NearbyReceiveState::listening;
        listening.pin = m_pin;
        listening.broadcastUnavailable = broadcastUnavailable;
        setStatus(listening);
        co_return;
    }
    m_pin.clear();
    m_lockout.reset();
    if (firstError)
        std::rethrow_exception(firstError);
    // Reached when no transport is registered, or when none gave a listener and none raised an
    // error.
    throw StateError(QStringLiteral("no nearby transport available"));
}

// Shows the offer and suspends the transport's request until `resolveOffer` or `declinePending`
// answers.
QCoro::Task<bool> NearbyTransferService::awaitUserDecision(NearbyOffer offer) {
    const NearbyOneShot<bool> decision;
    m_pendingDecision = decision; // an older one is dropped unanswered
    setStatus(currentStatus().copyWith(NearbyReceiveState::offerPending, offer, std::int64_t(0)));
    const std::weak_ptr<bool> alive = m_alive;
    const bool accepted = co_await decision;
    if (!stillAlive(alive))
        co_return false;
    if (m_pendingDecision && m_pendingDecision->sameAs(decision))
        m_pendingDecision.reset(); // a newer offer's decision stays pending
    // A refusal goes back to listening only if the offer is still what is shown. After an
    // interruption the state is already error, and that must stay visible.
    if (!accepted && isReceiving() && currentStatus().state == NearbyReceiveState::offerPending)
        setStatus(currentStatus().copyWith(NearbyReceiveState::listening));
    co_return accepted;
}

void NearbyTransferService::resolveOffer(bool accept) {
    // The first answer counts; a second press finds it given and is ignored.
    if (m_pendingDecision && !m_pendingDecision->given())
        m_pendingDecision->give(accept);
}

void NearbyTransferService::declinePending() {
    // The member is emptied before the answer is given, so whatever resumes on it finds no pending
    // decision.
    if (std::optional<NearbyOneShot<bool>> pending = std::exchange(m_pendingDecision, std::nullopt))
        pending->give(false);
}

// Imports the uploaded package and mirrors the result in the status. Errors are both shown and
// rethrown, so the listener that called learns of them as well.
QCoro::Task<NearbyImportSummary> NearbyTransferService::importPayload(QByteArray payload, NearbyOffer) {
    setStatus(currentStatus().copyWith(NearbyReceiveState::importing, std::nullopt, std::int64_t(payload.size())));
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<NearbyPackageImport> result;
    std::exception_ptr failure;
    bool tooNew = false;
    {
        ActivityHold hold{holdActivity ? holdActivity(QStringLiteral("nearby-import")) : std::function<void()>()};
        try {
            if (!importPackageBytes)
                throw StateError(QStringLiteral("NearbyTransferService.importPackageBytes not wired"));
            result = co_await importPackageBytes(std::move(payload));
        } catch (const NearbyPackageVersionTooNew &) {
            // Kept apart from other failures so the status can say `version_mismatch` rather than
            // `import_failed`.
            tooNew = true;
            failure = std::current_exception();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // With the service gone, the result or error still goes back to the caller, but no status or
    // hook is touched. Without a failure `result` has been set, so reading it is valid.
    if (!stillAlive(alive)) {
        if (failure)
            std::rethrow_exception(failure);
        co_return NearbyImportSummary{result->imported, result->skipped};
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[NearbyTransfer] import failed: ") + errorMessage(failure);
        setStatus(currentStatus().copyWith(NearbyReceiveState::error, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           tooNew ? QStringLiteral("version_mismatch") : QStringLiteral("import_failed")));
        std::rethrow_exception(failure);
    }
    const NearbyImportSummary summary{result->imported, result->skipped};
    // Done is published before `onImported` runs, so the hook already sees the finished status.
    setStatus(currentStatus().copyWith(NearbyReceiveState::done, std::nullopt, std::nullopt, summary, result->noteIds));
    if (onImported)
        onImported(result->noteIds);
    co_return summary;
}

void NearbyTransferService::onReceiveProgress(std::int64_t received, std::int64_t) {
    // The first bytes turn a pending offer into receiving. Progress arriving in another state,
    // such as importing or done, is ignored and cannot move the status backwards.
    const NearbyReceiveState s = currentStatus().state;
    if (s == NearbyReceiveState::receiving || s == NearbyReceiveState::offerPending)
        setStatus(currentStatus().copyWith(NearbyReceiveState::receiving, std::nullopt, received));
}

void NearbyTransferService::onReceiveInterrupted(QString code) {
    // An interruption matters only while a transfer is under way; one reported after done does not
    // replace the result with an error.
    const NearbyReceiveState s = currentStatus().state;
    if (s != NearbyReceiveState::offerPending && s != NearbyReceiveState::receiving && s != NearbyReceiveState::importing)
        return;
    // Must come before `declinePending`: the refusal resumes `awaitUserDecision`, which would go
    // back to listening and lose this error if it still found `offerPending`.
    setStatus(currentStatus().copyWith(NearbyReceiveState::error, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       std::move(code)));
    declinePending();
}

void NearbyTransferService::resetReceiveToListening() {
    if (!isReceiving())
        return;
    // Built anew to drop the old offer, summary and error code; only the PIN and the broadcast
    // flag are carried over.
    NearbyReceiveStatus listening;
    listening.state = NearbyReceiveState::listening;
    listening.pin = m_pin;
    listening.broadcastUnavailable = currentStatus().broadcastUnavailable;
    setStatus(listening);
}

QCoro::Task<void> NearbyTransferService::stopReceive() {
    // A request waiting for the user is refused first, so it is not left suspended while its
    // listener stops.
    declinePending();
    // Taken into a local because each stop may suspend; meanwhile the member is already empty and
    // the PIN and lockout are gone.
    std::vector<std::unique_ptr<TransportListener>> taken = std::move(m_listeners);
    m_listeners.clear();
    m_pin.clear();
    m_lockout.reset();
    const std::weak_ptr<bool> alive = m_alive;
    for (auto &listener : taken) {
        // Caught per listener, so one that fails to stop does not keep the rest running.
        try {
            co_await listener->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyTransfer] listener stop failed: ") + errorMessage(e);
        }
    }
    if (stillAlive(alive))
        setStatus(NearbyReceiveStatus{});
}

// Restarts the listeners so that they take up a changed device name, which they get only through
// their start config. Returns false, with nothing touched, when not receiving or when a transfer
// or offer would be cut off. The PIN and lockout are kept.
QCoro::Task<bool> NearbyTransferService::refreshAdvertisedName() {
    if (!isReceiving() || m_pin.isEmpty() || isTransferBusy() || currentStatus().state == NearbyReceiveState::offerPending)
        co_return false;
    std::vector<std::unique_ptr<TransportListener>> taken = std::move(m_listeners);
    m_listeners.clear();
    for (auto &listener : taken) {
        try {
            co_await listener->stop();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[NearbyTransfer] listener stop failed on rename: ") + errorMessage(e);
        }
    }
    co_await startListeners();
    co_return true;
}

// A pending offer does not count as busy, which is why `refreshAdvertisedName` tests for it
// separately.
bool NearbyTransferService::isTransferBusy() const {
    const NearbyReceiveState s = currentStatus().state;
    return s == NearbyReceiveState::receiving || s == NearbyReceiveState::importing;
}

} // namespace zd
