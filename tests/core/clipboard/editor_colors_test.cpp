// Editor colour palettes, labels, recent lists and hex parsing.
#include "core/clipboard/editor_colors.h"
#include "core/editor/inline_attributions.h"

#include <gtest/gtest.h>

using namespace zd;

TEST(EditorColors, HexParsersFallBackAsDocumented) {
    const QColor fallback(1, 2, 3);
    EXPECT_EQ(editorColorFromHex(QString(), fallback), fallback);
    // A wrong length gives opaque white, not the fallback; the fallback is for an empty string or,
    // as in the next check, six characters that are not hex digits.
    EXPECT_EQ(editorColorFromHex(QStringLiteral("12345"), fallback).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(editorColorFromHex(QStringLiteral("zzzzzz"), fallback), fallback);
    // With eight digits the alpha comes first: 80 is the alpha and FF0000 the red.
    EXPECT_EQ(editorColorFromHex(QStringLiteral("#80FF0000"), fallback).rgba(), 0x80FF0000u);
    EXPECT_EQ(colorFromHex(QStringLiteral(" #00ff00 ")).rgba(), 0xFF00FF00u);
    EXPECT_EQ(colorFromHex(QStringLiteral("nothex")).rgba(), 0xFFFFFFFFu);
    EXPECT_EQ(parseHexColor(QStringLiteral("#336699")).rgba(), 0xFF336699u);
    // Unreadable input gives opaque black here, but opaque white from colorFromHex above.
    EXPECT_EQ(parseHexColor(QStringLiteral("xyz")).rgba(), 0xFF000000u);
    EXPECT_EQ(parseHexColor(QStringLiteral("fff")).alpha(), 0);
}

TEST(EditorColors, RecentListsAndLabels) {
    EditorColorState s;
    EXPECT_EQ(s.takeLastTextColor(), QStringLiteral("F44336"));
    EXPECT_EQ(s.takeLastHighlight(), QStringLiteral("FFEB3B"));
    // The newest goes first, a repeat moves to the front and three are kept: after AAAAAA, BBBBBB,
    // AAAAAA the list is A, B; CCCCCC makes it C, A, B; DDDDDD pushes out B.
    for (const char *hex : {"AAAAAA", "BBBBBB", "AAAAAA", "CCCCCC", "DDDDDD"})
        EditorColorState::pushRecentColor(s.recentHighlightHexes, QString::fromLatin1(hex));
    EXPECT_EQ(s.recentHighlightHexes, (QStringList{"DDDDDD", "CCCCCC", "AAAAAA"}));
    EXPECT_EQ(colorLabelFor(QStringLiteral("indigo"), QStringLiteral("en")), QStringLiteral("Turquoise"));
    EXPECT_EQ(colorLabelFor(QStringLiteral("teal"), QStringLiteral("de_DE")), QStringLiteral("Petrol"));
    // A language without labels falls back to English, and an unknown key comes back as it is.
    EXPECT_EQ(colorLabelFor(QStringLiteral("red"), QStringLiteral("fr")), QStringLiteral("Red"));
    EXPECT_EQ(colorLabelFor(QStringLiteral("unknown"), QStringLiteral("zh")), QStringLiteral("unknown"));
    // The unknown key is skipped, so three keys give two entries, in the order asked for.
    const auto row = buildColorRow(textColorPalette(), {QStringLiteral("black"), QStringLiteral("nope"), QStringLiteral("red")},
                                   QStringLiteral("zh"));
    ASSERT_EQ(row.size(), 2u);
    EXPECT_EQ(row[0], std::make_pair(QStringLiteral("000000"), QStringLiteral("黑色")));
    EXPECT_EQ(row[1].first, QStringLiteral("F44336"));
}
