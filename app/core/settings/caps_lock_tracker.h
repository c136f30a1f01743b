#pragma once
// The caps-lock state that password fields warn about. It asks the host ("daveruz/caps_lock",
// "isOn") while the host answers, and otherwise learns the state from the keys typed:
// a letter whose case disagrees with the shift key means caps lock is on.
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

// What the tracker needs of a hardware key event; screens fill it from their QKeyEvent.
struct CapsKeyEvent {
    enum class Type { down, repeat, up };
    Type type = Type::down;
    bool isCapsLockKey = false;
    QString text;
    bool shift = false;
};

class CapsLockTracker {
public:
    // Asks the system; `answer` gets the state, or none when the system gives no answer.
    // It may be called at once or later.
    using Answer = std::function<void(std::optional<bool>)>;
    using Query = std::function<void(Answer answer)>;

    // Asks the host channel.
    CapsLockTracker();
    explicit CapsLockTracker(Query query);
    ~CapsLockTracker();
    CapsLockTracker(const CapsLockTracker &) = delete;
    CapsLockTracker &operator=(const CapsLockTracker &) = delete;

    // Keeps `onChange` and asks the system for the current state.
    void start(std::function<void()> onChange);
    // Drops the action; answers still under way are ignored.
    void stop();
    // True only when the known state changed through this event.
    bool handleKeyEvent(const CapsKeyEvent &event);

    bool known() const { return m_known; }
    // What a form shows: on only when the state is known and on.
    bool isOn() const { return m_known && m_on; }
    bool maySystemBeAsked() const { return m_mayAsk; }

    // The host channel's answer to "isOn": true/false, none for no handler or an error.
    static void askHost(Answer answer);

private:
    void ask();

    Query m_query;
    bool m_known = false;
    bool m_on = false;
    bool m_mayAsk = true;
    quint64 m_queryCount = 0;
    std::function<void()> m_onChange;
    // Shared with pending answers so they can tell whether the tracker still listens.
    std::shared_ptr<bool> m_alive;
};

} // namespace zd
