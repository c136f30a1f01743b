#pragma once
// The application-wide activity signal: idle, saving, saved, restructuring links, or a
// warning or error, with an optional message and tap action. A new signal replaces the
// one on display by priority, and the display falls back to idle by itself.
#include "utils/clock.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

enum class SignalType { Error, Auth, Warning, Refactoring, Saving, Saved, Info, Idle };

int signalPriority(SignalType type);
// Milliseconds after which the signal returns to idle; none for the ones that stay.
std::optional<qint64> signalResetDelayMs(SignalType type);
QString signalTypeName(SignalType type);

struct SignalState {
    SignalType type = SignalType::Idle;
    std::optional<QString> message;
    std::function<void()> onAction;

    static std::shared_ptr<const SignalState> idle();
    QString toString() const;
};

using SignalStatePtr = std::shared_ptr<const SignalState>;

class SignalService : public QObject {
    Q_OBJECT
public:
    static SignalService &instance();
    explicit SignalService(Clock &clock = Clock::system(), QObject *parent = nullptr);

    void emitSignal(SignalType type, std::optional<QString> message = std::nullopt,
                    std::function<void()> onAction = {});
    const SignalStatePtr &current() const { return m_current; }
    // Runs the action of the signal on display, if any.
    void tap() const;

signals:
    // Accepted states, delivered after emitSignal has returned.
    void stateChanged(zd::SignalStatePtr state);

private:
    void handleAutoReset(const SignalStatePtr &state);

    Clock &m_clock;
    SignalStatePtr m_current;
};

} // namespace zd
