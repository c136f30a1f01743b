/*
 * Implements work deferred to the next event loop pass, the depth counter that marks the build,
 * layout and paint phase, and the magnifier's transform.
 */
#include "folivane/layout/notifiers.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <QTimer>

namespace folivane {

namespace {
// A depth and not a flag, so leaving a nested PhaseScope does not end the outer one.
int g_phaseDepth = 0;
}

void Frames::onNextFrame(QObject *state, std::function<void()> callback) {
    // Becomes null when the object is destroyed, which drops the callback.
    QPointer<QObject> guard(state);
    QTimer::singleShot(0, QCoreApplication::instance(), [guard, callback = std::move(callback)] {
        if (guard) callback();
    });
}

void Frames::scheduleBuildAfterBuild(QObject *state) {
    onNextFrame(state, [state] { QMetaObject::invokeMethod(state, "update"); });
}

QTransform MagnifyingGlass::createMagnificationFilter() const {
    // With w = 100 and k = 2 the last shift is -50, so x = 50 scales to 100 and returns to 50.
    const double w = size.width(), h = size.height(), k = magnificationScale;
    // Applied right to left: shift by the offset, scale by k, then centre.
    return QTransform::fromTranslate(offsetFromFocalPoint.x(), offsetFromFocalPoint.y()) * QTransform::fromScale(k, k) *
           QTransform::fromTranslate(-(w * k - w) / 2, -(h * k - h) / 2);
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
