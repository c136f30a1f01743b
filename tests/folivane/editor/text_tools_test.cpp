/*
 * Pins down the plain text functions behind caret movement, word selection, paragraph direction
 * and list numbers. Offsets count UTF-16 code units, so an emoji may take two or more. The word
 * moves run from a table that gives the expected stop in both directions for one string and
 * offset.
 */
#include "folivane/editor/text_tools.h"
#include "folivane/model/mutable_document.h"

#include <gtest/gtest.h>

#include "qstring_printer.h"

using namespace folivane;
using namespace folivane::CharacterMovement;

namespace {

// Offsets from 0 to the length are valid, and at either end a move outwards gives nullopt. Beyond
// that range, as with 4 or -1 in a string of 3, the functions throw.
TEST(CharacterMovement, EdgesAndRangeErrors) {
    EXPECT_EQ(moveOffsetUpstreamByCharacter("abc", 0), std::nullopt);
    EXPECT_EQ(moveOffsetDownstreamByCharacter("abc", 3), std::nullopt);
    EXPECT_EQ(moveOffsetUpstreamByWord("abc", 0), std::nullopt);
    EXPECT_EQ(moveOffsetDownstreamByWord("abc", 3), std::nullopt);
    try {
        moveOffsetUpstreamByCharacter("abc", 4);
        FAIL();
    } catch (const std::out_of_range &e) {
        EXPECT_STREQ(e.what(), "Index '4' is out of string range. Length: 3");
    }
    EXPECT_THROW(moveOffsetDownstreamByWord("abc", -1), std::out_of_range);
}

TEST(CharacterMovement, SurrogatePairsAndClustersAreNeverSplit) {
    const QString emoji = QString::fromUtf8("ab😀c"); // emoji at 2-3
    EXPECT_EQ(moveOffsetDownstreamByCharacter(emoji, 2), 4);
    EXPECT_EQ(moveOffsetUpstreamByCharacter(emoji, 4), 2);
    // An offset inside the pair counts as its start.
    EXPECT_EQ(moveOffsetDownstreamByCharacter(emoji, 3), 4);
    EXPECT_EQ(moveOffsetUpstreamByCharacter(emoji, 3), 1);
    // Three emoji of two units each, held together by two joiners of one unit, make one character
    // of 8 units: from 1 the caret goes to 9, just before the y.
    const QString family = QString::fromUtf8("x👨‍👩‍👧y");
    EXPECT_EQ(moveOffsetDownstreamByCharacter(family, 1), family.size() - 1);
    const QString combining = QString::fromUtf8("e\u0301\u0323z");
    EXPECT_EQ(moveOffsetDownstreamByCharacter(combining, 0), 3);
    // The e and its two marks fill units 0 to 2. Offset 3 is their end, so the start bound looks
    // back to 0, while the end bound at 3 looks ahead over the z to 4.
    EXPECT_EQ(getCharacterStartBounds(combining, 3), 0);
    EXPECT_EQ(getCharacterStartBounds(combining, 2), 0);
    EXPECT_EQ(getCharacterEndBounds(combining, 1), 3);
    EXPECT_EQ(getCharacterEndBounds(combining, 3), 4);
    EXPECT_EQ(getCharacterEndBounds(combining, 4), 4);
    EXPECT_EQ(getCharacterStartBounds(combining, 0), 0);
}

struct WordCase {
    const char *text;
    int offset;
    std::optional<int> upstream;
    std::optional<int> downstream;
};

class WordMoves : public ::testing::TestWithParam<WordCase> {};

TEST_P(WordMoves, StopAtSeparators) {
    const auto &c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(moveOffsetUpstreamByWord(text, c.offset), c.upstream) << c.text;
    EXPECT_EQ(moveOffsetDownstreamByWord(text, c.offset), c.downstream) << c.text;
}

// A move first skips separators next to the offset, then runs to the far end of the word. From 0
// in the first string it passes two spaces and stops at 7, before the comma; from 14 back it stops
// at 9, where "world" starts.
INSTANTIATE_TEST_SUITE_P(
    Table, WordMoves,
    ::testing::Values(
        // two spaces, hello, comma, space, world (14 code units)
        WordCase{"  hello, world", 0, std::nullopt, 7}, WordCase{"  hello, world", 14, 9, std::nullopt},
        // an unbroken CJK run is one word; CJK punctuation separates
        WordCase{"你好世界", 2, 0, 4}, WordCase{"中文，日本語", 6, 3, std::nullopt}, WordCase{"中文，日本語", 0, std::nullopt, 2},
        // a letter with a combining mark is part of the word, never a separator
        WordCase{"cafe\u0301 au", 0, std::nullopt, 5}, WordCase{"cafe\u0301 au", 5, 0, 8},
        // emoji (two code units) stays whole inside a word
        WordCase{"a😀b c", 0, std::nullopt, 4}, WordCase{"x 😀", 4, 2, std::nullopt}));

// Only a space ends a word here, so "a,b", the tab and "c" form one word from 0 to 5. An offset
// past the end, such as 9, picks the last word, and an empty text gives an invalid selection.
TEST(ExpandPositionToWord, SpaceDelimited) {
    EXPECT_EQ(expandPositionToWord("ab cd", TextNodePosition(3)), TextNodeSelection(3, 5));
    EXPECT_EQ(expandPositionToWord("ab cd", TextNodePosition(2)), TextNodeSelection(0, 2));
    EXPECT_EQ(expandPositionToWord("ab cd", TextNodePosition(9)), TextNodeSelection(3, 5));
    EXPECT_EQ(expandPositionToWord("a,b\tc d", TextNodePosition(1)), TextNodeSelection(0, 5));
    EXPECT_FALSE(expandPositionToWord("", TextNodePosition(0)).isValid());
}

TEST(ParagraphDirection, FirstStrongCharacterAfterSpaces) {
    EXPECT_EQ(getParagraphDirection(QString::fromUtf8("  שלום")), Qt::RightToLeft);
    EXPECT_EQ(getParagraphDirection(QString::fromUtf8("a שלום")), Qt::LeftToRight);
    EXPECT_EQ(getParagraphDirection(QString::fromUtf8("مرحبا")), Qt::RightToLeft);
    // Without a letter to decide it, the direction is left to right.
    EXPECT_EQ(getParagraphDirection("   "), Qt::LeftToRight);
    EXPECT_EQ(getParagraphDirection(""), Qt::LeftToRight);
}

// For d the deeper items b and c are passed over and a is counted, which gives 2. For f the
// unordered u ends the count, so e is 1 and f is 2. An unordered item has the value 0.
TEST(ListNumbering, NestedItemsSkippedUnorderedRestarts) {
    auto o = [](const char *id, int indent) { return ListItemNode::ordered(id, AttributedText("x"), indent); };
    MutableDocument doc({o("a", 0), o("b", 1), o("c", 1), o("d", 0), ListItemNode::unordered("u", AttributedText("x")),
                         o("e", 0), o("f", 0)});
    auto item = [&](const char *id) { return *nodeAs<ListItemNode>(doc.getNodeById(id)); };
    EXPECT_EQ(computeListItemOrdinalValue(item("d"), doc), 2);
    EXPECT_EQ(computeListItemOrdinalValue(item("c"), doc), 2);
    EXPECT_EQ(computeListItemOrdinalValue(item("f"), doc), 2);
    EXPECT_EQ(computeListItemOrdinalValue(item("u"), doc), 0);
}

} // namespace
