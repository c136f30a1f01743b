/*
 * Holds the stateless zoom arithmetic behind wheel and pinch: range limit, signed wheel step and
 * modifier test.
 */
#include "views/pane/page_zoom.h"

#include <algorithm>
#include <cmath>

namespace zd {

double clampPageZoom(double zoom) { return std::clamp(zoom, kPageZoomMin, kPageZoomMax); }

double pageZoomWheelStep(double angleDeltaY) { return -angleDeltaY >= 0 ? -kPageZoomStep : kPageZoomStep; }

bool isPageZoomWheel(Qt::KeyboardModifiers modifiers) { return modifiers & (Qt::ControlModifier | Qt::MetaModifier); }

double pinchPageZoom(double startZoom, double scale) {
    if (std::abs(scale - 1) < 0.005)
        return startZoom;
    // Clamping comes before rounding: 3 pinched by 2 is 6, clamped to 4.
    return std::round(clampPageZoom(startZoom * scale) * 100) / 100;
}

} // namespace zd
