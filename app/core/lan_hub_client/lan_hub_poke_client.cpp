/*
 * Polls a LAN hub for changes to a vault's index and calls onTrigger when a sync is due. start
 * launches a detached loop; each pass sends the last known tag, applies the answer, then sleeps
 * for the poll gap or the failure backoff. An accepted change triggers after a random delay; a
 * busy or throttled one waits in pendingEtag for a retry timer. Loop, timers and client share one
 * Core without locks, so they belong on one event-loop thread.
 */
#include "core/lan_hub_client/lan_hub_poke_client.h"

#include "core/sync/sync_foreground.h"
#include "utils/clock.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QStringDecoder>
#include <QTimer>

#include <algorithm>
#include <coroutine>
#include <random>

namespace zd::sync {

namespace {

constexpr qint64 kPokeAnswerBytes = 64 * 1024;

} // namespace

// Doubles from one second up to five minutes: failure 1 waits 1 s, 4 waits 8 s, 9 waits 256 s, and
// 10 is cut from 512 s to 300. The clamp at 30 keeps the shift within 64 bits.
std::chrono::milliseconds pokeBackoffFor(int failures) {
    if (failures < 1)
        return std::chrono::milliseconds(0);
    const int exponent = std::clamp(failures - 1, 0, 30);
    const qint64 seconds = std::min<qint64>(qint64(1) << exponent, 300);
    return std::chrono::milliseconds(seconds * 1000);
}

QCoro::Task<LanHubPokeResult> LanHubPoke::pokeOnce(std::shared_ptr<LanHubSyncAdapter> adapter, QString vaultId,
                                                   std::optional<QString> since) {
    QCoro::Task<LanHubResponse> sending = adapter->sendAuthorized(adapter->pokeUri(vaultId, since));
    LanHubResponse response = co_await std::move(sending);
    const int status = response.status();
    if (status != 200) {
        QCoro::Task<void> draining = response.drain();
        co_await std::move(draining);
        throw HttpError(QStringLiteral("GET poke => ") + QString::number(status));
    }
    QCoro::Task<QByteArray> reading = response.readAll(kPokeAnswerBytes);
    const QByteArray bytes = co_await std::move(reading);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    (void)decoder.decode(bytes);
    const std::optional<Json> parsed = decoder.hasError() ? std::nullopt : parseJson(bytes);
    if (!parsed || !parsed->is_object())
        throw FormatError(QStringLiteral("GET poke: the LAN hub's answer is not a JSON object"));
    LanHubPokeResult result;
    const auto changed = parsed->find("changed");
    result.changed = changed != parsed->end() && changed->is_boolean() && changed->get<bool>();
    const auto etag = parsed->find("etag");
    if (etag != parsed->end() && etag->is_string())
        result.etag = fromStd(etag->get<std::string>());
    co_return result;
}

// Everything the loop, the timers and the client share; the loop holds it, so a client
// destroyed while a poll is open leaves nothing dangling.
struct LanHubPokeClient::Core {
    std::shared_ptr<LanHubSyncAdapter> adapter;
    std::function<bool()> isConfigured;
    std::function<bool()> isBusy;
    std::function<void()> onTrigger;
    QString vaultId;
    // Not owned; it must outlive the client, whose destructor still cancels timers on it.
    Clock *clock = nullptr;
    std::mt19937 random{std::random_device{}()};

    bool running = false;
    quint64 generation = 0; // a loop of an earlier start ends when it sees another
    std::optional<QString> sinceEtag;
    std::optional<qint64> lastTriggerAt;
    int consecutiveFailures = 0;
    // Tag of a change whose sync has not been accepted yet. The retry timer reads it on firing, so
    // it acts on the newest one.
    std::optional<QString> pendingEtag;
    std::optional<Clock::TimerId> pendingRetry;

    std::optional<Clock::TimerId> sleepTimer;
    std::coroutine_handle<> sleeper;

    PokeFn poke;
    std::function<std::optional<QString>()> lastIndexEtag;
    std::function<int()> jitter;

    std::optional<QString> adapterEtag() const {
        if (lastIndexEtag)
            return lastIndexEtag();
        return adapter ? adapter->lastIndexEtag() : std::nullopt;
    }

    // Ends a sleep early. Resuming through the event queue keeps the loop's code from running
    // inside the stop or destructor that called this.
    void wakeSleeper() {
        if (sleepTimer) {
            clock->cancelTimer(*sleepTimer);
            sleepTimer.reset();
        }
        if (auto handle = std::exchange(sleeper, {}))
            QTimer::singleShot(0, [handle] { handle.resume(); });
    }
};

namespace {

using PokeCore = LanHubPokeClient::Core;

// Waits on the client's clock; `stop` ends the wait early.
struct LanHubPokeSleep {
    std::shared_ptr<PokeCore> core;
    qint64 delayMs;
    bool await_ready() const noexcept { return delayMs <= 0; }
    void await_suspend(std::coroutine_handle<> handle) {
        core->sleeper = handle;
        std::weak_ptr<PokeCore> weak = core;
        core->sleepTimer = core->clock->startTimer(delayMs, [weak] {
            auto c = weak.lock();
            if (!c)
                return;
            // Timer and handle are cleared before resuming: the loop may go to sleep again within
            // resume, and clearing them afterwards would wipe out the new ones.
            c->sleepTimer.reset();
            if (auto h = std::exchange(c->sleeper, {}))
                h.resume();
        });
    }
    void await_resume() const noexcept {}
};

void lanHubPokeCallTrigger(const std::shared_ptr<PokeCore> &core) {
    try {
        if (core->onTrigger)
            core->onTrigger();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[LanHubPoke] jittered sync failed: ") + errorMessage(e);
    }
}

void lanHubPokeArmRetry(const std::shared_ptr<PokeCore> &core);

void lanHubPokeMaybeTrigger(const std::shared_ptr<PokeCore> &core) {
    const qint64 now = core->clock->nowMs();
    const bool configured = core->isConfigured && core->isConfigured();
    const bool busy = core->isBusy && core->isBusy();
    const std::optional<ForegroundSyncSkipReason> skip =
        decideForegroundSync(configured, busy, core->lastTriggerAt, LanHubPokeClient::kThrottle, now);
    if (skip) {
        qInfo().noquote() << QStringLiteral("[LanHubPoke] skip sync: ") + foregroundSkipReasonName(*skip);
        // Busy and throttled pass with time, so a retry is armed; after other reasons the change
        // waits for a later answer.
        if (*skip == ForegroundSyncSkipReason::busy || *skip == ForegroundSyncSkipReason::throttled)
            lanHubPokeArmRetry(core);
        return;
    }
    if (core->pendingRetry) {
        core->clock->cancelTimer(*core->pendingRetry);
        core->pendingRetry.reset();
    }
    core->pendingEtag.reset();
    // Stamped at the decision, ahead of the random delay, so a change arriving during that delay
    // is already measured against this trigger.
    core->lastTriggerAt = now;
    int delay = 0;
    if (core->jitter) {
        delay = std::clamp(core->jitter(), 0, int(LanHubPokeClient::kMaxJitter.count()));
    } else {
        std::uniform_int_distribution<int> draw(0, int(LanHubPokeClient::kMaxJitter.count()));
        delay = draw(core->random);
    }
    if (delay == 0) {
        lanHubPokeCallTrigger(core);
        return;
    }
    std::weak_ptr<PokeCore> weak = core;
    // The timer's id is not kept, so stop cannot cancel it; the running check in the callback
    // holds the trigger back while stopped.
    core->clock->startTimer(delay, [weak] {
        auto c = weak.lock();
        if (c && c->running)
            lanHubPokeCallTrigger(c);
    });
}

void lanHubPokeArmRetry(const std::shared_ptr<PokeCore> &core) {
    if (core->pendingRetry)
        return;
    const qint64 throttle = LanHubPokeClient::kThrottle.count();
    // Waits out the rest of the throttle. Were it 60 s, a trigger 45 s ago would give 15 s, and
    // one 70 s ago, possible after a busy skip, the full 60 s. A clock set back cannot stretch the
    // wait either.
    qint64 delay = throttle;
    if (core->lastTriggerAt) {
        const qint64 rest = throttle - (core->clock->nowMs() - *core->lastTriggerAt);
        if (rest > 0 && rest < throttle)
            delay = rest;
    }
    delay = std::max<qint64>(delay, LanHubPokeClient::kMinRetryDelay.count());
    std::weak_ptr<PokeCore> weak = core;
    core->pendingRetry = core->clock->startTimer(delay, [weak] {
        auto c = weak.lock();
        if (!c)
            return;
        // Cleared first, so that lanHubPokeMaybeTrigger can arm a new retry if it skips again.
        c->pendingRetry.reset();
        if (!c->running || !c->pendingEtag)
            return;
        if (c->pendingEtag == c->adapterEtag()) {
            // A round has fetched that index already.
            c->pendingEtag.reset();
            return;
        }
        lanHubPokeMaybeTrigger(c);
    });
}

// Applies one answer; true when it counts as a change to fetch.
bool lanHubPokeApply(const std::shared_ptr<PokeCore> &core, const LanHubPokeResult &result) {
    // The tag advances even when the sync is then skipped, so the next poll asks from after this
    // change and pendingEtag alone carries it to the retry. An answer without a tag keeps the old
    // one.
    if (result.etag)
        core->sinceEtag = result.etag;
    // The index this device last read or wrote itself is nothing to fetch.
    const bool change = result.changed && !(result.etag && result.etag == core->adapterEtag());
    if (change)
        core->pendingEtag = result.etag;
    return change;
}

QCoro::Task<void> lanHubPokeLoop(std::shared_ptr<PokeCore> core, quint64 generation) {
    // The running flag alone is not enough: after a quick stop and start it is true again while
    // the older loop may still be waiting for its answer.
    const auto live = [&core, generation] { return core->running && core->generation == generation; };
    while (live()) {
        const qint64 startedAt = core->clock->nowMs();
        std::optional<LanHubPokeResult> result;
        QString failure;
        try {
            QCoro::Task<LanHubPokeResult> polling = core->poke(core->sinceEtag);
            result = co_await std::move(polling);
        } catch (const std::exception &e) {
            // Only the text is kept here; counting and backoff follow the live check, so a poll
            // that fails after a stop does not raise consecutiveFailures.
            failure = errorMessage(e);
        }
        if (!live())
            break; // stopped meanwhile: the answer is dropped
        qint64 pause = 0;
        if (result) {
            core->consecutiveFailures = 0;
            if (lanHubPokeApply(core, *result))
                lanHubPokeMaybeTrigger(core);
            // Keeps quick answers apart: were the gap 2 s, an answer after 0.5 s would leave a
            // pause of 1.5 s, while a poll held open for 25 s gives a negative one and the next
            // starts at once.
            pause = LanHubPokeClient::kMinPollGap.count() - (core->clock->nowMs() - startedAt);
        } else {
            ++core->consecutiveFailures;
            qWarning().noquote() << QStringLiteral("[LanHubPoke] poke failed (#%1): %2").arg(core->consecutiveFailures).arg(failure);
            pause = pokeBackoffFor(core->consecutiveFailures).count();
        }
        // Checked again because onTrigger may have called stop just now; its wakeSleeper found no
        // sleeper, so a sleep begun here would run its full length.
        if (pause > 0 && live()) {
            LanHubPokeSleep sleep{core, pause};
            co_await sleep;
        }
    }
}

} // namespace

LanHubPokeClient::LanHubPokeClient(std::shared_ptr<LanHubSyncAdapter> adapter, std::function<bool()> isConfigured,
                                   std::function<bool()> isBusy, std::function<void()> onTrigger, QString vaultId)
    : LanHubPokeClient(std::move(adapter), std::move(isConfigured), std::move(isBusy), std::move(onTrigger),
                       std::move(vaultId), Clock::system()) {}

LanHubPokeClient::LanHubPokeClient(std::shared_ptr<LanHubSyncAdapter> adapter, std::function<bool()> isConfigured,
                                   std::function<bool()> isBusy, std::function<void()> onTrigger, QString vaultId,
                                   Clock &clock)
    : m_core(std::make_shared<Core>()) {
    m_core->adapter = std::move(adapter);
    m_core->isConfigured = std::move(isConfigured);
    m_core->isBusy = std::move(isBusy);
    m_core->onTrigger = std::move(onTrigger);
    m_core->vaultId = std::move(vaultId);
    m_core->clock = &clock;
    // The function is stored in the core itself, so capturing a shared pointer here would form a
    // cycle that keeps the core alive.
    std::weak_ptr<Core> weak = m_core;
    m_core->poke = [weak](std::optional<QString> since) -> QCoro::Task<LanHubPokeResult> {
        auto core = weak.lock();
        if (!core || !core->adapter)
            throw StateError(QStringLiteral("LAN hub poke client has no adapter"));
        QCoro::Task<LanHubPokeResult> polling = LanHubPoke::pokeOnce(core->adapter, core->vaultId, std::move(since));
        core.reset(); // the poll may outlive the client
        LanHubPokeResult result = co_await std::move(polling);
        co_return result;
    };
}

// An open poll is not cancelled; its loop ends when the answer comes. With onTrigger cleared, a
// delayed trigger firing meanwhile has nothing to call.
LanHubPokeClient::~LanHubPokeClient() {
    Core &core = *m_core;
    core.running = false;
    core.onTrigger = nullptr;
    if (core.pendingRetry)
        core.clock->cancelTimer(*core.pendingRetry);
    core.pendingRetry.reset();
    core.wakeSleeper();
}

QCoro::Task<void> LanHubPokeClient::start() {
    if (m_core->running)
        co_return;
    m_core->running = true;
    const quint64 generation = ++m_core->generation;
    // A restart goes on from the last tag received; the adapter is asked only while there is none.
    if (!m_core->sinceEtag)
        m_core->sinceEtag = m_core->adapterEtag();
    // Values are passed as parameters because these are copied into the coroutine frame, whereas
    // captures would dangle once the temporary closure is gone. Dropping the returned Task leaves
    // a QCoro coroutine running, so start does not wait for the loop and errors are caught inside.
    [](std::shared_ptr<Core> core, quint64 gen) -> QCoro::Task<void> {
        QString crash;
        try {
            QCoro::Task<void> looping = lanHubPokeLoop(core, gen);
            co_await std::move(looping);
        } catch (const std::exception &e) {
            crash = errorMessage(e);
        }
        if (!crash.isNull())
            qWarning().noquote() << QStringLiteral("[LanHubPoke] loop crashed: ") + crash;
    }(m_core, generation);
}

// Returns without waiting for the loop: an open poll runs on and its answer is dropped. sinceEtag,
// lastTriggerAt and the failure count survive for the next start.
QCoro::Task<void> LanHubPokeClient::stop() {
    m_core->running = false;
    if (m_core->pendingRetry) {
        m_core->clock->cancelTimer(*m_core->pendingRetry);
        m_core->pendingRetry.reset();
    }
    m_core->pendingEtag.reset();
    m_core->wakeSleeper();
    co_return;
}

bool LanHubPokeClient::running() const { return m_core->running; }
const std::optional<QString> &LanHubPokeClient::sinceEtag() const { return m_core->sinceEtag; }
const std::optional<QString> &LanHubPokeClient::pendingEtag() const { return m_core->pendingEtag; }
int LanHubPokeClient::consecutiveFailures() const { return m_core->consecutiveFailures; }
std::optional<qint64> LanHubPokeClient::lastTriggerAtMs() const { return m_core->lastTriggerAt; }
bool LanHubPokeClient::retryArmed() const { return m_core->pendingRetry.has_value(); }

void LanHubPokeClient::setPokeForTesting(PokeFn poke) { m_core->poke = std::move(poke); }
void LanHubPokeClient::setLastIndexEtagForTesting(std::function<std::optional<QString>()> source) {
    m_core->lastIndexEtag = std::move(source);
}
// Draws are clamped to the range from 0 to kMaxJitter; a draw of 0 triggers at once, without a
// timer.
void LanHubPokeClient::setJitterForTesting(std::function<int()> draw) { m_core->jitter = std::move(draw); }

} // namespace zd::sync
