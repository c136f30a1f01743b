// The source editor's text style from the editor settings: the font features follow the
// ligatures setting, a system-default family label in any language leaves the platform's family,
// and the line metrics fall back to 14 and 1.5 and split the leading evenly.
#include "core/source/source_text_style.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

TEST(SourceTextStyleTest, LigaturesSwitchLigaAndCaltOnOrLeaveNoFeatures) {
    const SourceTextStyle on = sourceTextStyle(18, 1.8, true, std::nullopt);
    EXPECT_EQ(on.fontFeatures, (QStringList{QStringLiteral("liga"), QStringLiteral("calt")}));
    EXPECT_EQ(on.fontSize, 18);
    EXPECT_EQ(on.lineHeight, 1.8);
    EXPECT_TRUE(sourceTextStyle(18, 1.8, false, std::nullopt).fontFeatures.isEmpty());
}

TEST(SourceTextStyleTest, TheSystemDefaultLabelInAnyLanguageLeavesThePlatformFamily) {
    for (const QString &label : {QStringLiteral("System Default"), QStringLiteral("Systemstandard"),
                                 QString::fromUtf8("\xE7\xB3\xBB\xE7\xBB\x9F\xE9\xBB\x98\xE8\xAE\xA4"), QString(),
                                 QStringLiteral("  ")})
        EXPECT_FALSE(sourceTextStyle(16, 1.5, true, label).family) << label.toStdString();
    EXPECT_FALSE(sourceTextStyle(16, 1.5, true, std::nullopt).family);
    EXPECT_EQ(sourceTextStyle(16, 1.5, true, QStringLiteral("DejaVu Serif")).family, QStringLiteral("DejaVu Serif"));
}

TEST(SourceTextStyleTest, LineMetricsUseTheFactorAndSplitTheLeading) {
    // 20 × 2 = 40 per line; glyphs 16 up and 4 down leave 20 of leading, 10 above.
    EXPECT_EQ(sourceLineMetrics(20, 2, 16, 4), (SourceLineMetrics{40, 26}));
    // Unset size and factor: 14 and 1.5.
    EXPECT_EQ(sourceLineMetrics(0, 0, 11, 3), (SourceLineMetrics{21, 14.5}));
    EXPECT_EQ(sourceLineMetrics(-1, -2, 11, 3).lineHeight, 21);
}

} // namespace
} // namespace zd
