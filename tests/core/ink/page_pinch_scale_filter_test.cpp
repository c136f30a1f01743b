// The pinch dead zone of the page: the editor pane, the page ink layer and the rich editor.
#include "core/ink/page_pinch_scale_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace zd;

TEST(PagePinchScaleFilter, IgnoresTheFirstThreePercentThenMeasuresFromTheThreshold) {
    PagePinchScaleFilter f;
    EXPECT_FALSE(f.filter(1.02));
    EXPECT_FALSE(f.filter(0.975));
    EXPECT_DOUBLE_EQ(*f.filter(1.236), 1.236 / 1.03);
    EXPECT_DOUBLE_EQ(*f.filter(1.0), 1.0 / 1.03) << "once out, the dead zone is not entered again";
    f.reset();
    EXPECT_FALSE(f.filter(1.01));
    EXPECT_DOUBLE_EQ(*f.filter(0.5), 0.5 / 0.97);
}

// One gesture's raw scales in turn, each with what comes out (none inside the dead zone).
TEST(PagePinchScaleFilter, GesturesThroughTheDeadZone) {
    struct Step {
        double raw;
        std::optional<double> out;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a small spread stays in the dead zone", {{1.02, std::nullopt}, {0.98, std::nullopt}}},
        {"leaving it outward measures from 1.03", {{1.05, 1.05 / 1.03}, {1.01, 1.01 / 1.03}}},
        {"leaving it inward measures from 0.97", {{0.96, 0.96 / 0.97}}},
        {"3 % from 1 is out of the dead zone", {{1.03, 1.0}}},
        {"a scale that is no number is dropped", {{std::nan(""), std::nullopt}, {1.2, 1.2 / 1.03}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PagePinchScaleFilter f;
        for (const Step &step : c.steps) {
            const std::optional<double> out = f.filter(step.raw);
            ASSERT_EQ(out.has_value(), step.out.has_value()) << step.raw;
            if (out)
                EXPECT_NEAR(*out, *step.out, 1e-9) << step.raw;
        }
    }
    // The worked figures: 1.05 gives about 1.019, a later 1.01 about 0.981, and 0.96 at the
    // start of a fresh gesture about 0.990.
    PagePinchScaleFilter f;
    EXPECT_NEAR(*f.filter(1.05), 1.019, 5e-4);
    EXPECT_NEAR(*f.filter(1.01), 0.981, 5e-4);
    f.reset();
    EXPECT_NEAR(*f.filter(0.96), 0.990, 5e-4);
}
