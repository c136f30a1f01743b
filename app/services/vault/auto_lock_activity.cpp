/*
 * Keeps the time of the latest activity and the list of holds in one instance made on first use.
 * The decision to lock is a separate function without state: its caller passes in the idle time
 * and whether a hold is taken.
 */
#include "services/vault/auto_lock_activity.h"

namespace zd {

AutoLockActivity::AutoLockActivity() : m_clock(&Clock::system()), m_lastActivityMs(m_clock->nowMs()) {}

AutoLockActivity &AutoLockActivity::instance() {
    static AutoLockActivity activity;
    return activity;
}

void AutoLockActivity::feed() {
    m_lastActivityMs = m_clock->nowMs();
}

AutoLockActivity::HoldToken AutoLockActivity::acquire(const QString &tag) {
    HoldToken token = std::make_shared<const Hold>();
    m_holds.append({token, tag});
    return token;
}

void AutoLockActivity::release(const HoldToken &token, bool feedNow) {
    for (qsizetype i = 0; i < m_holds.size(); ++i) {
        // Tokens are compared by pointer, so two holds with the same tag stay separate.
        if (m_holds[i].first == token) {
            m_holds.removeAt(i);
            break;
        }
    }
    if (feedNow)
        feed();
}

QStringList AutoLockActivity::holdTags() const {
    QStringList tags;
    for (const auto &[token, tag] : m_holds)
        tags << tag;
    return tags;
}

void AutoLockActivity::setClockForTesting(Clock *clock) {
    m_clock = clock ? clock : &Clock::system();
}

void AutoLockActivity::resetForTesting() {
    m_holds.clear();
    m_lastActivityMs = m_clock->nowMs();
}

bool autoLockShouldFire(bool held, bool vaultOpen, qint64 idleMs, int minutes) {
    if (minutes <= 0 || !vaultOpen || held)
        return false;
    // A clock set back gives a negative idle time, counted as 0. With a setting of 5, 299,999 ms
    // is 4 whole minutes and does not lock; 300,000 ms does.
    const qint64 idleMinutes = idleMs < 0 ? 0 : idleMs / 60'000;
    return idleMinutes >= minutes;
}

} // namespace zd
