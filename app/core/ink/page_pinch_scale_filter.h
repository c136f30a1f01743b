#pragma once
// The dead zone of page pinching: small scale changes at the start of a two-finger gesture
// are ignored; once the scale is 3 % or more from 1 it is measured from the threshold it
// crossed (1.03 or 0.97), and stays so until `reset` starts the next gesture.
#include <optional>

namespace zd {

class PagePinchScaleFilter {
public:
    // The scale to apply, or none while it is still within the dead zone.
    std::optional<double> filter(double scale);
    void reset() { m_threshold.reset(); }

private:
    std::optional<double> m_threshold;
};

} // namespace zd
