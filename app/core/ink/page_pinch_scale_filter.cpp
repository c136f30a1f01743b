/*
 * Holds a pinch back until it leaves the dead zone, then divides by the kept threshold: 1.0815
 * gives 1.05.
 */
#include "core/ink/page_pinch_scale_filter.h"

#include <cmath>

namespace zd {

std::optional<double> PagePinchScaleFilter::filter(double scale) {
    if (!std::isfinite(scale))
        return std::nullopt;
    if (!m_threshold) {
        if (std::abs(scale - 1) < 0.03)
            return std::nullopt;
        m_threshold = scale > 1 ? 1.03 : 0.97;
    }
    return scale / *m_threshold;
}

} // namespace zd
