#pragma once
// The process-wide record of user activity that the auto-lock timers read, and the holds
// with which long-running work (a backup, an export, an import, a transfer between
// devices) keeps the vault from locking while it runs. Shared by every vault of the run.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <type_traits>
#include <utility>

namespace zd {

class AutoLockActivity {
public:
    // A hold taken by acquire; each acquisition is a new token of its own identity.
    struct Hold {};
    using HoldToken = std::shared_ptr<const Hold>;

    static AutoLockActivity &instance();

    // The latest activity becomes now.
    void feed();
    QDateTime lastActivity() const { return QDateTime::fromMSecsSinceEpoch(m_lastActivityMs); }
    // Milliseconds since the latest activity, by the activity's clock.
    qint64 idleMs() const { return m_clock->nowMs() - m_lastActivityMs; }

    HoldToken acquire(const QString &tag);
    // Releasing a token that is not held changes nothing (except the feed).
    void release(const HoldToken &token, bool feed = false);
    // The tags of the current holds, in the order they were taken.
    QStringList holdTags() const;
    bool isHeld() const { return !m_holds.isEmpty(); }

    // Starts the action (a callable answering a QCoro::Task) under a hold with the tag and
    // answers its result; the hold is released when the action ends, also when it raises
    // (the error passes on unchanged).
    template <typename Action>
    std::invoke_result_t<Action> guard(QString tag, Action action, bool feedOnDone = false) {
        const HoldToken token = acquire(tag);
        struct Releaser {
            AutoLockActivity *self;
            HoldToken token;
            bool feed;
            ~Releaser() { self->release(token, feed); }
        } releaser{this, token, feedOnDone};
        co_return co_await action();
    }

    // Tests run the activity on a clock of their own; null puts the system clock back.
    void setClockForTesting(Clock *clock);
    void resetForTesting();

private:
    AutoLockActivity();

    Clock *m_clock;
    qint64 m_lastActivityMs;
    QList<std::pair<HoldToken, QString>> m_holds;
};

// Whether the idle vault locks now: minutes above 0, a vault open, nothing holding it and
// the idle time in whole minutes (rounded down) at least the minutes setting.
bool autoLockShouldFire(bool held, bool vaultOpen, qint64 idleMs, int minutes);

} // namespace zd
