/*
 * Keeps a list of markers without duplicates and signals only real changes, until disposal freezes
 * it.
 */
#include "core/overlay/native_surface_registry.h"

namespace zd {

void NativeSurfaceRegistry::registerMarker(Marker marker) {
    if (m_disposed || m_markers.contains(marker))
        return;
    m_markers.append(marker);
    emit changed();
}

void NativeSurfaceRegistry::unregisterMarker(Marker marker) {
    if (m_disposed || !m_markers.removeOne(marker))
        return;
    emit changed();
}

void NativeSurfaceRegistry::dispose() {
    // The markers stay in the list, so isEmpty and size answer as they did before disposal.
    m_disposed = true;
    disconnect(this, &NativeSurfaceRegistry::changed, nullptr, nullptr);
}

} // namespace zd
