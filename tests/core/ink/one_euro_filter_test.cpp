// The One Euro filter: first value passes, equal times pass raw, later values follow the
// speed-dependent low pass.
#include "core/ink/one_euro_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zd;

namespace {

double alphaOf(double cutoff, double dt) { return 1.0 / (1.0 + 1.0 / (2 * std::numbers::pi * cutoff) / dt); }

} // namespace

TEST(OneEuroFilter, FirstValuePassesAndLaterOnesAreLowPassed) {
    OneEuroFilter f;
    EXPECT_EQ(f.filter(0, 10), 10);
    const double dt = 0.01;
    const double raw = (20 - 10) / dt;
    const double derivative = alphaOf(1.0, dt) * raw;
    const double a = alphaOf(2.5 + 0.03 * derivative, dt);
    const double expected = a * 20 + (1 - a) * 10;
    EXPECT_NEAR(f.filter(10'000, 20), expected, 1e-12);
    EXPECT_GT(expected, 10);
    EXPECT_LT(expected, 20);
}

TEST(OneEuroFilter, SameTimestampPassesTheRawValueAndBecomesThePrevious) {
    OneEuroFilter f;
    f.filter(0, 0);
    f.filter(8000, 5);
    EXPECT_EQ(f.filter(8000, 42), 42);
    // The next filtered value starts from 42, not from the smoothed value before it.
    const double next = f.filter(16'000, 42);
    EXPECT_NEAR(next, 42, 1e-9);
    EXPECT_EQ(f.filter(10'000, -3), -3); // time going backwards too
}

TEST(OneEuroFilter, SmootherFiltersEachAxisOnItsOwn) {
    PointSmoother s;
    EXPECT_EQ(s.apply({1, 2}, 0), QPointF(1, 2));
    const QPointF p = s.apply({11, 2}, 8000);
    EXPECT_GT(p.x(), 1);
    EXPECT_LT(p.x(), 11);
    EXPECT_EQ(p.y(), 2);
}
