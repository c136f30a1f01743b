#include "folivane/layout/deferred_release.h"

#include <QCoreApplication>
#include <QTimer>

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
    QTimer::singleShot(0, app, [this, alive = std::weak_ptr<bool>(m_alive)] {
        if (alive.lock()) releaseNow();
    });
}

} // namespace folivane
