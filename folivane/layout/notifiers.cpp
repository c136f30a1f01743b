#include "folivane/layout/notifiers.h"

#include <QCoreApplication>
#include <QTimer>

namespace folivane {

namespace {
int g_phaseDepth = 0;
}

void Frames::onNextFrame(QObject *state, std::function<void()> callback) {
    QPointer<QObject> guard(state);
    QTimer::singleShot(0, QCoreApplication::instance(), [guard, callback = std::move(callback)] {
        if (guard) callback();
    });
}

bool Scheduler::inPersistentCallbacksPhase() { return g_phaseDepth > 0; }

void Scheduler::runAsSoonAsPossible(std::function<void()> action, const QString &) {
    if (inPersistentCallbacksPhase()) {
        QTimer::singleShot(0, QCoreApplication::instance(), std::move(action));
        return;
    }
    action();
}

Scheduler::PhaseScope::PhaseScope() { ++g_phaseDepth; }
Scheduler::PhaseScope::~PhaseScope() { --g_phaseDepth; }

} // namespace folivane
