/*
 * Keeps the admission times of every key in a deque; allow drops expired ones across all keys
 * before it decides, and retryAfterSeconds reads what is left.
 */
#include "core/lan_hub/sliding_window_limiter.h"

#include <algorithm>

namespace zd {

bool SlidingWindowLimiter::allow(const QString &key, qint64 nowMs) {
    const qint64 cutoff = nowMs - m_windowMs;
    for (auto it = m_hits.begin(); it != m_hits.end();) {
        std::deque<qint64> &times = it->second;
        while (!times.empty() && times.front() < cutoff)
            times.pop_front();
        it = times.empty() ? m_hits.erase(it) : std::next(it);
    }
    auto [it, created] = m_hits.try_emplace(key);
    std::deque<qint64> &times = it->second;
    // The size already counts the entry just inserted: with maxKeys 32, a 33rd key is refused and
    // its entry removed.
    if (times.empty() && int(m_hits.size()) > m_maxKeys) {
        m_hits.erase(it);
        return false;
    }
    if (int(times.size()) < m_maximum) {
        times.push_back(nowMs);
        return true;
    }
    return false;
}

int SlidingWindowLimiter::retryAfterSeconds(const QString &key, qint64 nowMs) const {
    const auto it = m_hits.find(key);
    if (it == m_hits.end() || it->second.empty())
        return 1;
    const qint64 oldest = *std::min_element(it->second.begin(), it->second.end());
    // Rounds up: 29500 ms left gives (29500 + 999) / 1000 = 30.
    const qint64 seconds = (oldest - nowMs + m_windowMs + 999) / 1000;
    return int(std::max<qint64>(1, seconds));
}

} // namespace zd
