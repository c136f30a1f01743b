/*
 * Holds the one signal on display and decides whether a new one may replace it. An accepted signal
 * becomes current at once, is announced through the event loop and, for most types, starts a timer
 * that returns the display to idle. Refused signals are only logged, not queued. States are
 * immutable and shared by pointer, and pointer identity tells a timer whether its own signal is
 * still showing.
 */
#include "services/notes/signal_service.h"

#include <QDebug>
#include <QMetaObject>

namespace zd {

// A lower number is more urgent. Only the order matters, apart from emitSignal's fixed limit of 2,
// which must keep covering Error, Auth and Warning if values change.
int signalPriority(SignalType type) {
    switch (type) {
    case SignalType::Error: return 0;
    case SignalType::Auth: return 1;
    case SignalType::Warning: return 2;
    case SignalType::Refactoring: return 10;
    case SignalType::Saving: return 13;
    case SignalType::Saved: return 20;
    case SignalType::Info: return 21;
    case SignalType::Idle: break;
    }
    return 99;
}

std::optional<qint64> signalResetDelayMs(SignalType type) {
    switch (type) {
    case SignalType::Error:
    case SignalType::Auth:
    case SignalType::Warning: return 3500;
    case SignalType::Saving: return 800;
    case SignalType::Saved:
    case SignalType::Info: return 2000;
    // No delay means no timer, so a restructuring signal stays until another accepted signal or an
    // explicit Idle replaces it.
    case SignalType::Refactoring:
    case SignalType::Idle: break;
    }
    return std::nullopt;
}

QString signalTypeName(SignalType type) {
    switch (type) {
    case SignalType::Error: return QStringLiteral("error");
    case SignalType::Auth: return QStringLiteral("auth");
    case SignalType::Warning: return QStringLiteral("warning");
    case SignalType::Refactoring: return QStringLiteral("refactoring");
    case SignalType::Saving: return QStringLiteral("saving");
    case SignalType::Saved: return QStringLiteral("saved");
    case SignalType::Info: return QStringLiteral("info");
    case SignalType::Idle: break;
    }
    return QStringLiteral("idle");
}

SignalStatePtr SignalState::idle() {
    static const SignalStatePtr state = std::make_shared<const SignalState>();
    return state;
}

QString SignalState::toString() const {
    return QStringLiteral("SignalState(type: SignalType.%1, msg: %2, data: null)")
        .arg(signalTypeName(type), message.value_or(QStringLiteral("null")));
}

SignalService &SignalService::instance() {
    // Allocated once and never deleted, so it stays usable while other static objects are being
    // destroyed at exit.
    static SignalService *service = new SignalService();
    return *service;
}

SignalService::SignalService(Clock &clock, QObject *parent)
    : QObject(parent), m_clock(clock), m_current(SignalState::idle()) {
    qRegisterMetaType<zd::SignalStatePtr>("zd::SignalStatePtr");
}

void SignalService::emitSignal(SignalType type, std::optional<QString> message, std::function<void()> onAction) {
    // Equal or more urgent signals replace the current one: Saving (13) over Error (0) is refused,
    // Error over Error is accepted. Saved and Info would lose to Saving by number, so they are
    // blocked only by priorities up to 2; Saved (20) therefore does follow Saving (13). Idle skips
    // the test in both directions.
    if (type != SignalType::Idle && m_current->type != SignalType::Idle) {
        const int now = signalPriority(m_current->type);
        const int incoming = signalPriority(type);
        const bool lenient = type == SignalType::Saved || type == SignalType::Info;
        const bool refused = lenient ? now <= 2 : incoming > now;
        if (refused) {
            qDebug().noquote() << QStringLiteral("🚫 [SignalService] %1 ignored, blocked by %2")
                                      .arg(signalTypeName(type), signalTypeName(m_current->type));
            return;
        }
    }
    SignalStatePtr state = type == SignalType::Idle && !message && !onAction
                               ? SignalState::idle()
                               : std::make_shared<const SignalState>(SignalState{type, message, std::move(onAction)});
    m_current = state;
    // Queued so that listeners run after the caller has finished. Each gets the state captured
    // here, while current() may already have moved on.
    QMetaObject::invokeMethod(this, [this, state] { emit stateChanged(state); }, Qt::QueuedConnection);
    qDebug().noquote() << QStringLiteral("🚦 [SignalService] state changed to %1: %2")
                              .arg(signalTypeName(type), message.value_or(QStringLiteral("null")));
    handleAutoReset(state);
}

void SignalService::handleAutoReset(const SignalStatePtr &state) {
    const auto delay = signalResetDelayMs(state->type);
    if (!delay)
        return;
    // A timer is not cancelled when its signal is replaced; it finds out here. Saving at 0 ms
    // followed by Saved at 500 ms: the timer at 800 ms sees another state and does nothing, and
    // Saved's own resets at 2500 ms. The weak pointer keeps a replaced state and its action from
    // living on until the timer fires.
    std::weak_ptr<const SignalState> armed = state;
    m_clock.startTimer(*delay, [this, armed] {
        const SignalStatePtr s = armed.lock();
        if (s && s == m_current)
            emitSignal(SignalType::Idle);
    });
}

void SignalService::tap() const {
    if (m_current->onAction)
        m_current->onAction();
}

} // namespace zd
