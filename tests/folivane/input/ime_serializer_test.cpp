/*
 * Checks how the selected part of a document becomes one flat string for an input method, and how
 * offsets in it map back to document positions. The string starts with ". " unless the policy
 * excludes it, nodes are joined by a newline, and an image counts as one "~". Each test builds a
 * document and a selection, then checks text, node ranges and mappings against hand-counted
 * offsets.
 */
#include "folivane/input/document_ime_serializer.h"
#include "folivane/model/mutable_document.h"
#include "test_nodes.h"

#include <gtest/gtest.h>

using namespace folivane;

using folivane::testing::paragraph;

namespace {

DocumentPosition textAt(const QString &id, int offset) { return {id, TextNodePosition(offset)}; }

} // namespace

TEST(DocumentImeSerializerTest, CaretInParagraphAndEmptyParagraph) {
    MutableDocument doc({paragraph("p", "Hello"), paragraph("e", "")});
    // Only the node holding the caret is serialized, so "e" adds nothing. The range of "p" starts
    // after the prefix, at 2, and ends at 2 + 5.
    DocumentImeSerializer s(doc, DocumentSelection::collapsed(textAt("p", 5)));
    EXPECT_EQ(s.imeText(), ". Hello");
    EXPECT_EQ(s.rangeForNode("p"), (TextEditingRange{2, 7}));
    EXPECT_EQ(s.toTextEditingValue().selection, TextSelection::collapsed(7));
    EXPECT_EQ(s.toTextEditingValue().composing, TextEditingRange::empty());

    DocumentImeSerializer empty(doc, DocumentSelection::collapsed(textAt("e", 0)));
    EXPECT_EQ(empty.imeText(), ". ");
    // An empty node still gets a range, collapsed right after the prefix, so its caret has a place
    // to map to.
    EXPECT_EQ(empty.rangeForNode("e"), (TextEditingRange{2, 2}));

    // Without the prefix, offsets start at 0 and no position counts as placeholder.
    DocumentImeSerializer excluded(doc, DocumentSelection::collapsed(textAt("e", 0)), std::nullopt,
                                   PrependedCharacterPolicy::exclude);
    EXPECT_EQ(excluded.imeText(), "");
    EXPECT_EQ(excluded.toTextEditingValue().selection, TextSelection::collapsed(0));
    EXPECT_FALSE(excluded.isPositionInsidePlaceholder(0));
}

TEST(DocumentImeSerializerTest, SelectionOverBlockMapsBothWays) {
    MutableDocument doc({paragraph("a", "ab"), std::make_shared<ImageNode>("i", "https://x/y.png"),
                         paragraph("c", "cd")});
    // The selection touches just the end of "a" and the start of "c", yet both nodes are
    // serialized in full. Offsets run: prefix 0 to 2, "ab" 2 to 4, newline, "~" 5 to 6, newline,
    // "cd" 7 to 9.
    DocumentImeSerializer s(doc, DocumentSelection(textAt("a", 2), textAt("c", 0)));
    EXPECT_EQ(s.imeText(), ". ab\n~\ncd");
    EXPECT_EQ(s.rangeForNode("a"), (TextEditingRange{2, 4}));
    EXPECT_EQ(s.rangeForNode("i"), (TextEditingRange{5, 6}));
    EXPECT_EQ(s.rangeForNode("c"), (TextEditingRange{7, 9}));
    // Offset 4 sits before the newline and so belongs to the end of "a". Offsets 5 and 6 are the
    // two sides of the image's single character.
    EXPECT_EQ(s.imeToDocumentPosition(4), textAt("a", 2));
    EXPECT_EQ(s.imeToDocumentPosition(5), DocumentPosition("i", UpstreamDownstreamNodePosition::upstream()));
    EXPECT_EQ(s.imeToDocumentPosition(6), DocumentPosition("i", UpstreamDownstreamNodePosition::downstream()));
    EXPECT_EQ(s.imeToDocumentPosition(7), textAt("c", 0));
    // An offset beyond the text and a node outside the serialized set both throw, instead of being
    // clamped.
    EXPECT_THROW(s.imeToDocumentPosition(42), std::runtime_error);
    EXPECT_THROW(s.documentToImePosition(textAt("zz", 0)), std::runtime_error);
}

TEST(DocumentImeSerializerTest, BlockCaretAndPrefixSelections) {
    MutableDocument doc({std::make_shared<ImageNode>("i", "u"), paragraph("p", "ab"), paragraph("q", "cd")});
    DocumentImeSerializer image(doc, DocumentSelection::collapsed({"i", UpstreamDownstreamNodePosition::downstream()}));
    EXPECT_EQ(image.imeText(), ". ~");
    // The downstream edge comes after the "~", at 2 + 1, and the upstream edge before it, at 2.
    EXPECT_EQ(image.toTextEditingValue().selection, TextSelection::collapsed(3));
    EXPECT_EQ(image.imeToDocumentPosition(2), DocumentPosition("i", UpstreamDownstreamNodePosition::upstream()));

    DocumentImeSerializer two(doc, DocumentSelection(textAt("p", 0), textAt("q", 2)));
    EXPECT_EQ(two.imeText(), ". ab\ncd");
    EXPECT_EQ(two.imeToDocumentPosition(4), textAt("p", 2));
    EXPECT_EQ(two.imeToDocumentPosition(5), textAt("q", 0));
    // A selection that does not get past the prefix yields no document selection.
    EXPECT_FALSE(two.imeToDocumentSelection({0, 2}));
    EXPECT_FALSE(two.imeToDocumentSelection(TextSelection::collapsed(1)));
    // When one end lies in real text, the other is moved out of the prefix: {1, 5} is treated as
    // {2, 5}, from the start of "p" to the start of "q".
    auto clamped = two.imeToDocumentSelection({1, 5});
    ASSERT_TRUE(clamped);
    EXPECT_EQ(*clamped, DocumentSelection(textAt("p", 0), textAt("q", 0)));
    // An invalid range gives no result, as does one that covers just the prefix.
    EXPECT_FALSE(two.imeToDocumentRange({-1, -1}));
    EXPECT_FALSE(two.imeToDocumentRange({0, 2}));
}

TEST(DocumentImeSerializerTest, InlinePlaceholderCountsAsOneCharacter) {
    // The text is "a", a placeholder and "b", three positions in all, so the range ends at 2 + 3
    // and document offsets inside the node stay aligned.
    AttributedText text = AttributedText("a").insert(1, AttributedText::placeholder(QVariant(1))).insertString(2, "b");
    MutableDocument doc({std::make_shared<ParagraphNode>("p", text)});
    DocumentImeSerializer s(doc, DocumentSelection::collapsed(textAt("p", 3)));
    EXPECT_EQ(s.imeText(), QStringLiteral(". a\uFFFCb"));
    EXPECT_EQ(s.rangeForNode("p"), (TextEditingRange{2, 5}));
}
