// The pinch dead zone of the page ink layer.
#include "core/ink/page_ink_pinch_filter.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(PageInkPinchFilter, IgnoresTheFirstThreePercentThenMeasuresFromTheThreshold) {
    PageInkPinchFilter f;
    EXPECT_FALSE(f.filter(1.02));
    EXPECT_FALSE(f.filter(0.975));
    EXPECT_DOUBLE_EQ(*f.filter(1.236), 1.236 / 1.03);
    EXPECT_DOUBLE_EQ(*f.filter(1.0), 1.0 / 1.03) << "once out, the dead zone is not entered again";
    f.reset();
    EXPECT_FALSE(f.filter(1.01));
    EXPECT_DOUBLE_EQ(*f.filter(0.5), 0.5 / 0.97);
}
