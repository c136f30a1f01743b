#pragma once
// The dead zone of page pinching: small scale changes at the start of a gesture are ignored;
// once the scale leaves 3 % of 1 it is measured from the threshold it crossed.
#include <optional>

namespace zd {

class PageInkPinchFilter {
public:
    // The scale to apply, or none while it is still within the dead zone.
    std::optional<double> filter(double scale);
    void reset() { m_threshold.reset(); }

private:
    std::optional<double> m_threshold;
};

} // namespace zd
