#pragma once
// Admits at most `maximum` requests per key within a sliding window, for a bounded number
// of keys; refused requests record nothing.
#include <QString>

#include <deque>
#include <map>

namespace zd {

class SlidingWindowLimiter {
public:
    SlidingWindowLimiter(qint64 windowMs, int maximum, int maxKeys = 32)
        : m_windowMs(windowMs), m_maximum(maximum), m_maxKeys(maxKeys) {}

    // Prunes times older than the window from every key, then admits (and records `nowMs`)
    // when the key has room. A key without requests in the window is refused while more
    // than `maxKeys` other keys have some.
    bool allow(const QString &key, qint64 nowMs);
    // Whole seconds until the key's oldest recorded request leaves the window; at least 1.
    int retryAfterSeconds(const QString &key, qint64 nowMs) const;
    void reset() { m_hits.clear(); }

    int keyCount() const { return int(m_hits.size()); }

private:
    qint64 m_windowMs;
    int m_maximum;
    int m_maxKeys;
    std::map<QString, std::deque<qint64>> m_hits; // oldest first
};

} // namespace zd
