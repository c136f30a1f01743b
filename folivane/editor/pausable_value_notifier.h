#pragma once

#include <functional>
#include <utility>
#include <vector>

namespace folivane {

// A value with change listeners whose notifications can be held back: while paused, setting
// only replaces the held value; resuming publishes it and notifies when it differs from the
// value before the pause.
template <class T> class PausableValueNotifier {
public:
    explicit PausableValueNotifier(T value = T{}) : m_value(std::move(value)), m_held(m_value) {}

    const T &value() const { return m_paused ? m_held : m_value; }
    void setValue(T value) {
        if (m_paused) {
            m_held = std::move(value);
            return;
        }
        if (value == m_value)
            return;
        m_value = std::move(value);
        notify();
    }
    void pauseNotifications() {
        m_paused = true;
        m_held = m_value;
    }
    void resumeNotifications() {
        m_paused = false;
        setValue(m_held);
    }
    bool isPaused() const { return m_paused; }
    // Tells the listeners again although the value did not change.
    void notifyListeners() { notify(); }

    int addListener(std::function<void()> listener) {
        m_listeners.emplace_back(m_next, std::move(listener));
        return m_next++;
    }
    void removeListener(int handle) {
        for (auto it = m_listeners.begin(); it != m_listeners.end(); ++it)
            if (it->first == handle) {
                m_listeners.erase(it);
                return;
            }
    }
    void dispose() { m_listeners.clear(); }

private:
    void notify() {
        const auto snapshot = m_listeners;
        for (const auto &l : snapshot)
            l.second();
    }

    T m_value;
    T m_held;
    bool m_paused = false;
    std::vector<std::pair<int, std::function<void()>>> m_listeners;
    int m_next = 1;
};

} // namespace folivane
