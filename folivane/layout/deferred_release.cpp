#include "folivane/layout/deferred_release.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

namespace folivane {

DeferredRelease::~DeferredRelease() { releaseNow(); }

void DeferredRelease::releaseNow() {
    m_scheduled = false;
    // Taken out first: freeing may let go of more, kept anew for the next round.
    auto kept = std::move(m_kept);
    m_kept.clear();
}

void DeferredRelease::schedule() {
    if (m_scheduled) return;
    auto *app = QCoreApplication::instance();
    if (!app) {
        releaseNow();
        return;
    }
    m_scheduled = true;
    // A timer, not a call queued for the next round: the events already posted (the repaint
    // the edit asked for among them) are handled first, so the view shows the edit before
    // the freeing starts.
    QTimer::singleShot(std::chrono::milliseconds(1), app, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) releaseNow();
    });
}

} // namespace folivane
