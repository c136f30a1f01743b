#include "folivane/model/attributed_text.h"

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;

namespace {

TEST(AttributedText, AddMergesTouchingSpansAndRemoveSplits) {
    AttributedText a(QStringLiteral("abcdefgh"));
    a.addAttribution(Attributions::bold(), {0, 2});
    a.addAttribution(Attributions::bold(), {3, 4});
    EXPECT_EQ(a.toDebugString(), "abcdefgh {bold 0-4}");
    a.removeAttribution(Attributions::bold(), {2, 2});
    EXPECT_EQ(a.toDebugString(), "abcdefgh {bold 0-1, bold 3-4}");
    EXPECT_TRUE(a.hasAttributionsThroughout({Attributions::bold()}, {3, 4}));
    EXPECT_FALSE(a.hasAttributionsThroughout({Attributions::bold()}, {1, 3}));
    EXPECT_EQ(a.getAttributedRange(Attributions::bold(), 4), (SpanRange{3, 4}));
}

TEST(AttributedText, ConflictingLinksAreCutNotMerged) {
    AttributedText a(QStringLiteral("abcdef"));
    a.addAttribution(std::make_shared<LinkAttribution>("x"), {0, 5});
    a.addAttribution(std::make_shared<LinkAttribution>("y"), {2, 3});
    EXPECT_EQ(a.toDebugString(), "abcdef {[LinkAttribution]: x 0-1, [LinkAttribution]: y 2-3, [LinkAttribution]: x 4-5}");
}

TEST(AttributedText, InsertInsideSpanExtendsItAtEdgesShifts) {
    AttributedText a(QStringLiteral("abcd"));
    a.addAttribution(Attributions::bold(), {1, 2});
    EXPECT_EQ(a.insertString(2, "XY").toDebugString(), "abXYcd {bold 1-4}");
    EXPECT_EQ(a.insertString(1, "X").toDebugString(), "aXbcd {bold 2-3}");
    EXPECT_EQ(a.insertString(3, "X").toDebugString(), "abcXd {bold 1-2}");
    EXPECT_EQ(a.insertString(4, "X", {Attributions::italics()}).toDebugString(), "abcdX {bold 1-2, italics 4-4}");
}

TEST(AttributedText, RemoveRegionCopyAndAppend) {
    AttributedText a(QStringLiteral("abcdef"));
    a.addAttribution(Attributions::bold(), {1, 4});
    EXPECT_EQ(a.removeRegion(2, 4).toDebugString(), "abef {bold 1-2}");
    EXPECT_EQ(a.removeRegion(0, 6).toDebugString(), "");
    EXPECT_EQ(a.copyText(3).toDebugString(), "def {bold 0-1}");
    AttributedText b(QStringLiteral("gh"));
    b.addAttribution(Attributions::bold(), {0, 0});
    EXPECT_EQ(a.copyText(0, 5).copyAndAppend(b).toDebugString(), "abcdegh {bold 1-5}");
}

TEST(AttributedText, PlaceholdersCountAsOneCharacter) {
    AttributedText p = AttributedText::placeholder(QStringLiteral("emoji"));
    EXPECT_EQ(p.length(), 1);
    AttributedText a = AttributedText(QStringLiteral("ab")).insert(1, p);
    EXPECT_EQ(a.length(), 3);
    EXPECT_EQ(a.placeholders().value(1).toString(), "emoji");
    EXPECT_TRUE(a.removeRegion(0, 1).placeholders().contains(0));
    EXPECT_NE(a, AttributedText(a.text()));
}

TEST(AttributedText, EqualityIgnoresConstructionOrder) {
    AttributedText a(QStringLiteral("abc")), b(QStringLiteral("abc"));
    a.addAttribution(Attributions::bold(), {0, 1});
    a.addAttribution(Attributions::italics(), {1, 2});
    b.addAttribution(Attributions::italics(), {1, 2});
    b.addAttribution(Attributions::bold(), {0, 0});
    b.addAttribution(Attributions::bold(), {1, 1});
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.hash(), b.hash());
}

} // namespace
