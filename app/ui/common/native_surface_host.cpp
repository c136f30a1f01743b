/*
 * Turns the presence of native surfaces into one flag that says whether backdrop blur may be
 * drawn. A marker finds the nearest host by walking up its parents and enters its own address in
 * that host's registry on a later event-loop turn. The registry's change signal makes the host
 * recompute the flag, which `of` then reads for any widget below it.
 */
#include "ui/common/native_surface_host.h"

#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace zd {

NativeSurfaceHost::NativeSurfaceHost(QWidget *child, QWidget *parent)
    : QWidget(parent), m_child(child), m_registry(new NativeSurfaceRegistry(this)) {
    setObjectName(QStringLiteral("nativeSurfaceHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    // A change need not flip the flag: a second marker leaves the registry non-empty, so nothing
    // is emitted.
    connect(m_registry, &NativeSurfaceRegistry::changed, this, [this] {
        const bool available = m_registry->isEmpty();
        if (available == m_available)
            return;
        m_available = available;
        emit backdropAvailabilityChanged(available);
    });
}

NativeSurfaceHost::~NativeSurfaceHost() { m_registry->dispose(); }

NativeSurfaceMarker::NativeSurfaceMarker(QWidget *child, QWidget *parent) : QWidget(parent), m_child(child) {
    setObjectName(QStringLiteral("nativeSurfaceMarker"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
    syncRegistry();
}

NativeSurfaceMarker::~NativeSurfaceMarker() {
    // The address serves only as a key, since the marker is gone when the timer fires.
    if (NativeSurfaceRegistry *registry = m_registry) {
        const void *key = this;
        // After the current turn; a registry disposed (or gone) by then ignores it.
        QTimer::singleShot(0, registry, [registry, key] { registry->unregisterMarker(key); });
    }
}

bool NativeSurfaceMarker::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange)
        syncRegistry();
    return QWidget::event(event);
}

void NativeSurfaceMarker::syncRegistry() {
    NativeSurfaceHost *host = BackdropAvailabilityScope::hostOf(parentWidget());
    NativeSurfaceRegistry *next = host ? &host->registry() : nullptr;
    if (next == m_registry)
        return;
    QPointer<NativeSurfaceRegistry> old = m_registry;
    // Set at once although registration waits, so the timer can tell whether a later move has
    // overtaken it. Moved to B and then C in one turn, the first timer skips B because
    // `m_registry` is already C.
    m_registry = next;
    QPointer<NativeSurfaceRegistry> target = next;
    QPointer<NativeSurfaceMarker> self = this;
    const void *key = this;
    QTimer::singleShot(0, [old, target, self, key] {
        if (old)
            old->unregisterMarker(key);
        if (self && target && self->m_registry == target)
            target->registerMarker(key);
    });
}

namespace BackdropAvailabilityScope {

NativeSurfaceHost *hostOf(const QWidget *widget) {
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<NativeSurfaceHost *>(const_cast<QWidget *>(w)))
            return host;
    }
    return nullptr;
}

bool of(const QWidget *widget) {
    const NativeSurfaceHost *host = hostOf(widget);
    return !host || host->backdropAvailable();
}

} // namespace BackdropAvailabilityScope

} // namespace zd
