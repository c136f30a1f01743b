/*
 * Checks how boxed text and recognised handwriting become plain text: merging both into ordered
 * items, choosing an anchor block for a line's strokes, and splitting text into paragraphs. Small
 * builders make the boxes, strokes and lines from bare coordinates, so geometry decides each
 * expected result.
 */
#include "core/ink/ink_model.h"
#include "core/ink_text/ink_to_text.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

std::shared_ptr<const TextBoxEntity> box(qint64 id, double left, double top, const QString &text) {
    TextBoxEntity::Fields f;
    f.id = id;
    f.bbox = InkRect::fromLTWH(left, top, 80, 20);
    f.text = text;
    return std::make_shared<TextBoxEntity>(f);
}

StrokeEntityPtr stroke(qint64 id, double x, double y) {
    InkStroke s;
    s.id = id;
    s.points = {InkPoint::at(x, y), InkPoint::at(x + 10, y + 10)};
    return StrokeEntity::fromStroke(s);
}

InkTextLine line(const QString &text, QRectF box) {
    InkTextLine l;
    l.text = text;
    l.box = box;
    return l;
}

} // namespace

TEST(InkToText, ItemsInReadingOrder) {
    // Five inputs give three items, because blank box 51 and the blank line are dropped. Tops 10,
    // 100, 100 set the order, and left 0 beats left 100 on the tie. Stroke 3 lies inside the
    // written line's rectangle, while stroke 2 at 400 belongs to none.
    const QList<InkToTextItem> items = buildInkToTextItems(
        {box(50, 300, 10, "  boxed above "), box(51, 5, 200, "   "), box(52, 0, 100, "same top, left")},
        {line("  written  ", QRectF(100, 100, 200, 30)), line("    ", QRectF(0, 0, 10, 10))},
        {stroke(1, 110, 105), stroke(2, 400, 400), stroke(3, 280, 120)});
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0], (InkToTextItem{"boxed above", 10, 300, {}, 50})) << "a box above comes first, though further right";
    EXPECT_EQ(items[1].text, "same top, left");
    EXPECT_EQ(items[2], (InkToTextItem{"written", 100, 100, {1, 3}, std::nullopt}));
}

TEST(InkToText, AnchorBlockIsTheMostNamedOne) {
    const QHash<qint64, QString> anchors{{7, "a"}, {8, "b"}, {9, "a"}};
    EXPECT_EQ(anchorBlockForLine({7, 8, 9}, anchors), QString("a"));
    EXPECT_EQ(anchorBlockForLine({8, 7}, anchors), QString("b")) << "on a tie the block met first";
    EXPECT_EQ(anchorBlockForLine({1, 2}, anchors), std::nullopt);
}

TEST(InkToText, ParagraphsAreTheNonBlankLines) {
    EXPECT_EQ(inkToTextParagraphs({" one \n   \n two", "", "three"}), (QStringList{"one", "two", "three"}));
}
