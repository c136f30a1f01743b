// Character formats the text layout draws a style with: tracking, underline colour and dashing.
#include "folivane/layout/text_style.h"

#include <gtest/gtest.h>

namespace folivane {
namespace {

TEST(TextStyleFormat, TrackingAndUnderlineLookReachTheCharacterFormat) {
    TextStyle base;
    base.letterSpacing = 0.25;
    TextStyle link;
    link.decoration = decorationUnderline;
    link.decorationColor = QColor(10, 20, 30, 128);
    link.decorationDashed = true;
    const TextStyle merged = base.merge(link);
    ASSERT_EQ(merged.letterSpacing, 0.25) << "a merge keeps what the other style leaves unset";

    const QTextCharFormat fmt = merged.toCharFormat();
    EXPECT_EQ(fmt.font().letterSpacingType(), QFont::AbsoluteSpacing);
    EXPECT_DOUBLE_EQ(fmt.font().letterSpacing(), 0.25);
    EXPECT_EQ(fmt.underlineStyle(), QTextCharFormat::DashUnderline);
    EXPECT_EQ(fmt.underlineColor(), QColor(10, 20, 30, 128));

    // Without an underline the colour and dashing stay off; unset tracking stays the font's own.
    TextStyle plain = merged;
    plain.decoration = decorationNone;
    plain.letterSpacing.reset();
    const QTextCharFormat plainFmt = plain.toCharFormat();
    EXPECT_EQ(plainFmt.underlineStyle(), QTextCharFormat::NoUnderline);
    EXPECT_DOUBLE_EQ(plainFmt.font().letterSpacing(), 0);
}

} // namespace
} // namespace folivane
