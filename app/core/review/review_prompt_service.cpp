/*
 * Picks moments to ask for a rating and carries the request out. Finished syncs, user edits and
 * ink conversions each start a timer; when it ends, a coroutine goes through a chain of refusals,
 * and the first that applies is the decision that gets logged. A path that passes them all ends in
 * requestNow(), which saves the time and version before asking and restores the earlier values if
 * asking fails. The static notifications reach the instance that called start() last, through one
 * process-wide pointer, and a shared liveness flag tells timers and listeners when the service has
 * gone.
 */
#include "core/review/review_prompt_service.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/sync/sync_status.h"
#include "utils/errors.h"
#include "utils/lifetime.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// A non-owning pointer returned by reference, so callers can both read and replace it; start()
// sets it and the destructor clears it.
ReviewPromptService *&reviewPromptTarget() {
    static ReviewPromptService *target = nullptr;
    return target;
}

void logReviewPrompt(const QString &text) { DiagnosticLog::instance().record(QStringLiteral("[ReviewPrompt] ") + text); }

// Runs a decision task to its end and logs the outcome; nothing escapes.
QCoro::Task<void> logDecision(QCoro::Task<ReviewPromptDecision> task, QString label, QString errorLabel) {
    try {
        // The task is a by-value parameter, so this coroutine's frame owns it for as long as it is
        // awaited.
        const ReviewPromptDecision decision = co_await std::move(task);
        logReviewPrompt(label + QStringLiteral(" → ") + reviewPromptDecisionName(decision));
    } catch (const std::exception &e) {
        logReviewPrompt(errorLabel + errorMessage(e));
    }
}

} // namespace

QString reviewPromptDecisionName(ReviewPromptDecision decision) {
    switch (decision) {
    case ReviewPromptDecision::requested:
        return QStringLiteral("requested");
    case ReviewPromptDecision::requestFailed:
        return QStringLiteral("requestFailed");
    case ReviewPromptDecision::alreadyRequestedThisSession:
        return QStringLiteral("alreadyRequestedThisSession");
    case ReviewPromptDecision::sessionHadTrouble:
        return QStringLiteral("sessionHadTrouble");
    case ReviewPromptDecision::sessionTooShort:
        return QStringLiteral("sessionTooShort");
    case ReviewPromptDecision::editorFocused:
        return QStringLiteral("editorFocused");
    case ReviewPromptDecision::tooEarlyAfterInstall:
        return QStringLiteral("tooEarlyAfterInstall");
    case ReviewPromptDecision::sameVersionAlreadyRequested:
        return QStringLiteral("sameVersionAlreadyRequested");
    case ReviewPromptDecision::recentlyRequested:
        return QStringLiteral("recentlyRequested");
    case ReviewPromptDecision::vaultLocked:
        return QStringLiteral("vaultLocked");
    case ReviewPromptDecision::tooFewNotes:
        return QStringLiteral("tooFewNotes");
    case ReviewPromptDecision::notStoreInstall:
        return QStringLiteral("notStoreInstall");
    case ReviewPromptDecision::notInForeground:
        return QStringLiteral("notInForeground");
    case ReviewPromptDecision::inkToTextMomentUsed:
        return QStringLiteral("inkToTextMomentUsed");
    }
    // Reached only by a value outside the enumerators, as each of them returns above.
    return QStringLiteral("unknown");
}

// For example, 0 gives "1970-01-01T00:00:00.000Z".
QString reviewPromptTimeText(qint64 msSinceEpoch) {
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODateWithMs);
}

std::optional<qint64> reviewPromptStoredTime(const Json &state, const char *key) {
    if (!state.is_object())
        return std::nullopt;
    const auto it = state.find(key);
    if (it == state.end() || !it->is_string())
        return std::nullopt;
    // The "Z" written by reviewPromptTimeText() makes Qt read the text as UTC; a text without an
    // offset would be taken as local time.
    const QDateTime t = QDateTime::fromString(QString::fromStdString(it->get<std::string>()), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t.toMSecsSinceEpoch();
}

// A null clock selects the system clock. The clock is kept by reference, so one that is passed in
// must outlive the service.
ReviewPromptService::ReviewPromptService(std::shared_ptr<ReviewPromptEnvironment> environment, QString currentVersion,
                                         Clock *clock, ReviewPromptTimings timings)
    : m_env(std::move(environment)), m_version(std::move(currentVersion)), m_clock(clock ? *clock : Clock::system()),
      m_timings(timings) {}

// Marks the service as gone, then removes what could still call into it: the stream listener and
// the four timers. A stream that is still attached must exist at this point, because
// removeListener() is called on it.
ReviewPromptService::~ReviewPromptService() {
    *m_alive = false;
    detachStream();
    for (std::optional<Clock::TimerId> *timer : {&m_syncTimer, &m_editTimer, &m_inkTimer, &m_resumeTimer})
        if (*timer)
            m_clock.cancelTimer(**timer);
    // Another instance may have taken the pointer over through its own start(); that one must keep
    // receiving notifications.
    if (reviewPromptTarget() == this)
        reviewPromptTarget() = nullptr;
}

void ReviewPromptService::detachStream() {
    if (m_stream)
        m_stream->removeListener(m_listenerId);
    m_stream = nullptr;
}

// Can be called again to change streams. The run's start time is kept from the first call, so the
// session length is not reset by a new stream.
QCoro::Task<void> ReviewPromptService::start(sync::SyncStatusService *stream) {
    detachStream();
    // A finished sync is recognised by two statuses in a row; forgetting the last one keeps a pair
    // from being formed across two streams.
    m_lastStatus.reset();
    reviewPromptTarget() = this;
    if (!m_runStartMs)
        m_runStartMs = m_clock.nowMs();
    if (stream) {
        m_stream = stream;
        const std::weak_ptr<bool> alive = m_alive;
        m_listenerId = stream->addListener([this, alive](const sync::SyncStatus &status) {
            if (stillAlive(alive))
                onSyncStatus(status.state);
        });
    }
    const std::weak_ptr<bool> alive = m_alive;
    try {
        QCoro::Task<Json> load = m_env->loadState();
        Json state = co_await std::move(load);
        // The service may have been destroyed during the wait, and the lines below use its
        // members.
        if (!stillAlive(alive))
            co_return;
        if (!state.is_object())
            state = Json::object();
        // Written when missing or not a string. A string already there is left alone, so the
        // installation age keeps counting from the first start.
        if (!state.contains("firstSeenAt") || !state["firstSeenAt"].is_string()) {
            state["firstSeenAt"] = reviewPromptTimeText(m_clock.nowMs()).toStdString();
            QCoro::Task<void> save = m_env->saveState(state);
            co_await std::move(save);
        }
    } catch (const std::exception &e) {
        logReviewPrompt(QStringLiteral("start: ") + errorMessage(e));
    }
}

// Restarts the delay if the timer is already running, so only the last of several quick calls
// fires. `timer` must be one of the members, because its address is kept until the callback runs.
void ReviewPromptService::fireLater(std::optional<Clock::TimerId> &timer, qint64 delayMs, Trigger trigger, QString label,
                                    QString errorLabel) {
    if (timer)
        m_clock.cancelTimer(*timer);
    const std::weak_ptr<bool> alive = m_alive;
    std::optional<Clock::TimerId> *slot = &timer;
    timer = m_clock.startTimer(delayMs, [this, alive, slot, trigger, label, errorLabel] {
        if (!stillAlive(alive))
            return;
        // The timer has ended, so its id is dropped before the trigger runs; otherwise a later
        // call would try to cancel it. The slot is a member, which is why the liveness check comes
        // first.
        slot->reset();
        logDecision(runTrigger(trigger), label, errorLabel);
    });
}

void ReviewPromptService::onSyncStatus(sync::SyncState state) {
    try {
        // Nothing clears this flag again, so one error or conflict rules out a request for the
        // rest of this service's life.
        if (state == sync::SyncState::error || state == sync::SyncState::conflict)
            m_syncTrouble = true;
        // Taken before the new status overwrites it. After syncing then synced the settle timer
        // starts; a second synced cancels it and starts none, because the previous status is then
        // synced.
        const std::optional<sync::SyncState> previous = m_lastStatus;
        m_lastStatus = state;
        if (m_syncTimer) {
            m_clock.cancelTimer(*m_syncTimer);
            m_syncTimer.reset();
        }
        // Only a completed sync starts the timer; any later status cancels it.
        if (state == sync::SyncState::synced && previous == sync::SyncState::syncing)
            fireLater(m_syncTimer, m_timings.syncSettleMs, Trigger::sync, QStringLiteral("settled after sync ok"),
                      QStringLiteral("fire: "));
    } catch (const std::exception &e) {
        logReviewPrompt(QStringLiteral("onStatus: ") + errorMessage(e));
    }
}

void ReviewPromptService::notifyUserEdit() {
    // Before any start(), or after the target was destroyed, the notification is dropped.
    if (ReviewPromptService *target = reviewPromptTarget())
        target->userEdit();
}

void ReviewPromptService::userEdit() {
    try {
        if (m_requested)
            return;
        // Each edit pushes the moment back: with the default 180 s, edits at 0 s and 100 s lead to
        // one decision at 280 s.
        fireLater(m_editTimer, m_timings.editQuietMs, Trigger::edits, QStringLiteral("settled after edits"),
                  QStringLiteral("fire(edit): "));
    } catch (const std::exception &e) {
        logReviewPrompt(QStringLiteral("userEdit: ") + errorMessage(e));
    }
}

void ReviewPromptService::notifyInkToTextConverted() {
    if (ReviewPromptService *target = reviewPromptTarget())
        target->inkToTextConverted();
}

void ReviewPromptService::inkToTextConverted() {
    try {
        if (m_inkSeen)
            return;
        // Only the first conversion seen by this service starts the timer; the saved
        // "inkToTextMomentAt" extends the limit across launches.
        m_inkSeen = true;
        fireLater(m_inkTimer, m_timings.handwritingMs, Trigger::ink, QStringLiteral("settled after ink-to-text"),
                  QStringLiteral("fire(ink): "));
    } catch (const std::exception &e) {
        logReviewPrompt(QStringLiteral("inkToText: ") + errorMessage(e));
    }
}

// Runs a decision path that was put off while in the background or after a failed request. There
// is one slot, so the latest postponed trigger wins, and the whole path is gone through again, not
// just the request.
void ReviewPromptService::onAppResumed() {
    if (!m_pendingRetry)
        return;
    const Trigger retry = *m_pendingRetry;
    // Emptied before the retry, which may fill it again if it is put off once more.
    m_pendingRetry.reset();
    fireLater(m_resumeTimer, m_timings.resumeRetryMs, retry, QStringLiteral("retried on resume"),
              QStringLiteral("fire(resume): "));
}

QCoro::Task<ReviewPromptDecision> ReviewPromptService::runTrigger(Trigger trigger) {
    switch (trigger) {
    case Trigger::sync:
        return maybeRequest();
    case Trigger::edits:
        return maybeRequestAfterEdits();
    case Trigger::ink:
        break;
    }
    return maybeRequestAfterInkToText();
}

QCoro::Task<ReviewPromptDecision> ReviewPromptService::maybeRequest() {
    QCoro::Task<ReviewPromptDecision> gate = commonGate(true, Trigger::sync);
    co_return co_await std::move(gate);
}

QCoro::Task<ReviewPromptDecision> ReviewPromptService::maybeRequestAfterEdits() {
    // With a start at 0, a last edit after 1 minute fires at 4 minutes, short of the required 5,
    // and is refused; the next edit starts a new timer.
    if (!m_runStartMs || m_clock.nowMs() - *m_runStartMs < kMinSessionMs)
        co_return ReviewPromptDecision::sessionTooShort;
    // No focus check here: the quiet spell since the last edit has already passed, while a sync
    // can settle as the user types.
    QCoro::Task<ReviewPromptDecision> gate = commonGate(false, Trigger::edits);
    co_return co_await std::move(gate);
}

// Returns none when asking is allowed. The version test comes first, so the same version is
// refused however long ago the request was.
std::optional<ReviewPromptDecision> ReviewPromptService::repromptGate(const Json &state, qint64 now) const {
    const auto version = state.find("lastRequestedVersion");
    if (version != state.end() && version->is_string() && QString::fromStdString(version->get<std::string>()) == m_version)
        return ReviewPromptDecision::sameVersionAlreadyRequested;
    const std::optional<qint64> last = reviewPromptStoredTime(state, "lastRequestedAt");
    // The interval is 120 days: 119 days after the last request is refused, exactly 120 passes. A
    // missing or unreadable time does not block.
    if (!last || now - *last >= kRepromptIntervalMs)
        return std::nullopt;
    return ReviewPromptDecision::recentlyRequested;
}

// Tests that need only memory come first, before the state is loaded and notes are counted.
// `retry` is the trigger to repeat on resume if the request has to be put off.
QCoro::Task<ReviewPromptDecision> ReviewPromptService::commonGate(bool editorCheck, Trigger retry) {
    if (m_requested)
        co_return ReviewPromptDecision::alreadyRequestedThisSession;
    if (m_syncTrouble)
        co_return ReviewPromptDecision::sessionHadTrouble;
    if (editorCheck && m_env->editorFocused())
        co_return ReviewPromptDecision::editorFocused;
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<Json> load = m_env->loadState();
    Json state = co_await std::move(load);
    if (!state.is_object())
        state = Json::object();
    const qint64 now = m_clock.nowMs();
    const std::optional<qint64> firstSeen = reviewPromptStoredTime(state, "firstSeenAt");
    // The minimum age is 3 days. No stored first start counts as too early, so this path depends
    // on start() having saved one.
    if (!firstSeen || now - *firstSeen < kMinInstallAgeMs)
        co_return ReviewPromptDecision::tooEarlyAfterInstall;
    if (const std::optional<ReviewPromptDecision> gate = repromptGate(state, now))
        co_return *gate;
    QCoro::Task<std::optional<int>> counting = m_env->noteCount();
    const std::optional<int> notes = co_await std::move(counting);
    // No count means a locked vault, which is kept apart from an open vault with 0 notes.
    if (!notes)
        co_return ReviewPromptDecision::vaultLocked;
    if (*notes < kMinNotes)
        co_return ReviewPromptDecision::tooFewNotes;
    QCoro::Task<bool> asking = m_env->canRequest();
    if (!co_await std::move(asking))
        co_return ReviewPromptDecision::notStoreInstall;
    // The waits above may have outlived the service; going on would use its members in
    // requestNow().
    if (!stillAlive(alive))
        co_return ReviewPromptDecision::requestFailed;
    // The state serves as both base and earlier, since this path has saved nothing yet and has no
    // extra keys to undo.
    QCoro::Task<ReviewPromptDecision> request = requestNow(state, now, state, retry, {});
    co_return co_await std::move(request);
}

// The once-only path. It shares the repeat limits with the others but does not test installation
// age or note count.
QCoro::Task<ReviewPromptDecision> ReviewPromptService::maybeRequestAfterInkToText() {
    if (m_requested)
        co_return ReviewPromptDecision::alreadyRequestedThisSession;
    if (m_syncTrouble)
        co_return ReviewPromptDecision::sessionHadTrouble;
    // Tested before the moment is claimed, so a conversion that ends in the background does not
    // use it up.
    if (!m_env->inForeground()) {
        m_pendingRetry = Trigger::ink;
        co_return ReviewPromptDecision::notInForeground;
    }
    QCoro::Task<Json> load = m_env->loadState();
    Json earlier = co_await std::move(load);
    if (!earlier.is_object())
        earlier = Json::object();
    if (earlier.contains("inkToTextMomentAt") && earlier["inkToTextMomentAt"].is_string())
        co_return ReviewPromptDecision::inkToTextMomentUsed;
    const qint64 now = m_clock.nowMs();
    // The claim is saved before the remaining tests, so a refusal by repromptGate() or
    // canRequest() still uses up the moment. `earlier` stays without the claim for a rollback.
    Json claimed = earlier;
    claimed["inkToTextMomentAt"] = reviewPromptTimeText(now).toStdString();
    QCoro::Task<void> save = m_env->saveState(claimed);
    co_await std::move(save);
    if (const std::optional<ReviewPromptDecision> gate = repromptGate(claimed, now))
        co_return *gate;
    QCoro::Task<bool> asking = m_env->canRequest();
    if (!co_await std::move(asking))
        co_return ReviewPromptDecision::notStoreInstall;
    QCoro::Task<ReviewPromptDecision> request =
        requestNow(claimed, now, earlier, Trigger::ink, {QStringLiteral("inkToTextMomentAt")});
    co_return co_await std::move(request);
}

// `base` is the state that gets the request's keys added and saved; `earlier` supplies the values
// a rollback puts back; `extraKeys` names what the caller has already written.
QCoro::Task<ReviewPromptDecision> ReviewPromptService::requestNow(Json base, qint64 now, Json earlier, Trigger retry,
                                                                  QStringList extraKeys) {
    const std::weak_ptr<bool> alive = m_alive;
    // Checked again because the application may have left the foreground during the caller's
    // waits. The request's own keys are not written yet, so only the caller's are undone.
    if (!m_env->inForeground()) {
        if (!extraKeys.isEmpty()) {
            QCoro::Task<void> undo = rollback(earlier, extraKeys);
            co_await std::move(undo);
        }
        m_pendingRetry = retry;
        co_return ReviewPromptDecision::notInForeground;
    }
    // Set before the first wait below, so that a trigger starting while the save or the request is
    // under way is refused.
    m_requested = true;
    // Recorded before it is made, so a crash while the request is up does not ask again.
    Json recorded = base;
    recorded["lastRequestedAt"] = reviewPromptTimeText(now).toStdString();
    recorded["lastRequestedVersion"] = m_version.toStdString();
    QCoro::Task<void> save = m_env->saveState(recorded);
    co_await std::move(save);
    // Carries the error out of the handler, because C++ does not allow co_await inside a catch
    // block.
    std::optional<QString> failure;
    try {
        QCoro::Task<void> request = m_env->requestReview();
        co_await std::move(request);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure)
        co_return ReviewPromptDecision::requested;
    logReviewPrompt(QStringLiteral("request failed, rolled back: ") + *failure);
    // Lets a later trigger ask again, as no request was completed.
    if (stillAlive(alive))
        m_requested = false;
    QStringList keys{QStringLiteral("lastRequestedAt"), QStringLiteral("lastRequestedVersion")};
    keys += extraKeys;
    QCoro::Task<void> undo = rollback(earlier, keys);
    co_await std::move(undo);
    // The next attempt waits for the application to resume instead of following at once.
    if (stillAlive(alive))
        m_pendingRetry = retry;
    co_return ReviewPromptDecision::requestFailed;
}

// Loads the state afresh and changes only the named keys, so other values saved in the meantime
// survive; writing `earlier` back whole would lose them.
QCoro::Task<void> ReviewPromptService::rollback(Json earlier, QStringList keys) {
    QCoro::Task<Json> load = m_env->loadState();
    Json current = co_await std::move(load);
    if (!current.is_object())
        current = Json::object();
    for (const QString &key : keys) {
        const std::string k = key.toStdString();
        // If "lastRequestedVersion" was "1.4" before, it becomes "1.4" again; if it was absent, it
        // is removed.
        if (earlier.is_object() && earlier.contains(k))
            current[k] = earlier[k];
        else
            current.erase(k);
    }
    QCoro::Task<void> save = m_env->saveState(current);
    co_await std::move(save);
}

} // namespace zd
