#pragma once
// What a width-driven layout is built for: the widest it may be. A layout rebuilt only when
// this changes stays as it is while just the height changes (an on-screen keyboard, a bar
// sliding in below).
#include <cmath>

namespace zd {

struct WidthLayoutInfo {
    double maxWidth = INFINITY;
    bool hasBoundedWidth = false;

    static WidthLayoutInfo of(double maxWidth) { return {maxWidth, std::isfinite(maxWidth)}; }
    bool operator==(const WidthLayoutInfo &) const = default;
};

} // namespace zd
