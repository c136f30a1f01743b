/*
 * Checks TextComponent by laying out short texts at a fixed width and asking it for caret
 * rectangles, caret moves, selections and painted pixels. Most cases go through one helper that
 * sets the text and an 18-pixel style, then runs layout before the component is queried. Expected
 * heights follow from that style, and expected offsets are counted by hand in UTF-16 units of the
 * literal. Moves return an optional position, so a false result means the caret has nowhere to go.
 */
#include "folivane/layout/text_component.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace folivane;

namespace {

// Ignores the attributions, so every run has the same line height: 18 * 1.4 = 25.2, the number the
// height checks below rely on.
TextStyle style18(const AttributionSet &) {
    TextStyle s;
    s.fontSize = 18;
    s.height = 1.4;
    return s;
}

// Overwrites the text and style builder in the given params, so a case that needs its own builder
// must construct the component itself. The default width of 400 keeps the short texts on one line.
std::unique_ptr<TextComponent> laidOut(const QString &text, double width = 400, TextComponentParams params = {}) {
    params.text = AttributedText(text);
    params.textStyleBuilder = style18;
    auto c = std::make_unique<TextComponent>("t", std::move(params));
    c->layout(width);
    return c;
}

TEST(TextComponent, CaretRectanglesAndLines) {
    auto c = laidOut(QStringLiteral("one two three four five six seven eight nine ten"), 120);
    // With more than two lines, the line below the first is not the last one, so the moves down
    // and to the line end meet a soft wrap.
    ASSERT_GT(c->lineCount(), 2);
    const QRectF start = c->getRectForPosition(TextNodePosition(0));
    EXPECT_EQ(start.topLeft(), QPointF(0, 0));
    EXPECT_DOUBLE_EQ(start.width(), 0);
    EXPECT_NEAR(start.height(), 25.2, 0.01);
    EXPECT_NEAR(c->size().height(), 25.2 * c->lineCount(), 0.01);
    // Down then up returns to the same line start.
    auto down = c->movePositionDown(TextNodePosition(0));
    ASSERT_TRUE(down);
    EXPECT_NEAR(c->getRectForPosition(*down).top(), 25.2, 0.01);
    auto up = c->movePositionUp(*down);
    EXPECT_EQ(up->asText().offset(), 0);
    EXPECT_FALSE(c->movePositionUp(TextNodePosition(0)));
    const int end = c->getAllText().size();
    EXPECT_FALSE(c->movePositionDown(TextNodePosition(end)));
    // Soft-wrapped line: "line" right lands one before the next visual line's first character.
    const TextNodePosition lineEnd = c->movePositionRight(TextNodePosition(0), MovementModifier::line)->asText();
    const auto secondLineStart = c->getPositionAtStartOfLine(down->asText());
    // The offset at a soft wrap already counts as the start of the lower line, so the line end has
    // to stop one short of it to stay on the upper line.
    EXPECT_EQ(lineEnd.offset(), secondLineStart.offset() - 1);
    EXPECT_EQ(c->movePositionLeft(TextNodePosition(5), MovementModifier::line)->asText().offset(), 0);
    // Last visual line: lands at the end of the text.
    EXPECT_EQ(c->movePositionRight(TextNodePosition(end - 2), MovementModifier::line)->asText().offset(), end);
}

TEST(TextComponent, HardLineBreaks) {
    auto c = laidOut(QStringLiteral("ab\ncd\nef"));
    EXPECT_EQ(c->lineCount(), 3);
    // Offset 2 is just before the newline, so the caret stays on the first line; offset 3 would
    // begin the second.
    EXPECT_EQ(c->movePositionRight(TextNodePosition(0), MovementModifier::line)->asText().offset(), 2);
    const auto run = c->getContiguousTextSelectionAt(TextNodePosition(4));
    EXPECT_EQ(run, TextNodeSelection(3, 5));
    // On the newline itself: the run before it. Beyond the end: the last character's run.
    EXPECT_EQ(c->getContiguousTextSelectionAt(TextNodePosition(2)), TextNodeSelection(0, 2));
    EXPECT_EQ(c->getContiguousTextSelectionAt(TextNodePosition(99)), TextNodeSelection(6, 8));
}

TEST(TextComponent, MovesByCharacterWordAndParagraph) {
    auto c = laidOut(QStringLiteral("Hello, big world"));
    EXPECT_EQ(c->movePositionRight(TextNodePosition(0))->asText().offset(), 1);
    // The word move stops at 5, between "Hello" and the comma: punctuation is not part of the
    // word.
    EXPECT_EQ(c->movePositionRight(TextNodePosition(0), MovementModifier::word)->asText().offset(), 5);
    EXPECT_EQ(c->movePositionLeft(TextNodePosition(16), MovementModifier::word)->asText().offset(), 11);
    EXPECT_EQ(c->movePositionLeft(TextNodePosition(9), MovementModifier::paragraph)->asText().offset(), 0);
    EXPECT_EQ(c->movePositionRight(TextNodePosition(9), MovementModifier::paragraph)->asText().offset(), 16);
    EXPECT_FALSE(c->movePositionLeft(TextNodePosition(0)));
    EXPECT_FALSE(c->movePositionRight(TextNodePosition(16)));
    // A position of a non-text kind gives no move here, whereas getRectForPosition throws for it.
    EXPECT_FALSE(c->movePositionRight(UpstreamDownstreamNodePosition::upstream()));
    EXPECT_EQ(c->getWordSelectionAt(TextNodePosition(8)), TextNodeSelection(7, 10));
    // Grapheme clusters: a surrogate pair is one step.
    auto emoji = laidOut(QString::fromUcs4(U"a\U0001F600b"));
    // The emoji takes offsets 1 and 2, so one step right from 1 lands on "b" at 3 and never
    // between the two halves.
    EXPECT_EQ(emoji->movePositionRight(TextNodePosition(1))->asText().offset(), 3);
}

TEST(TextComponent, EmptyText) {
    auto c = laidOut(QString());
    EXPECT_EQ(c->getEndPosition().asText().offset(), 0);
    EXPECT_FALSE(c->movePositionLeft(TextNodePosition(0)));
    EXPECT_FALSE(c->movePositionRight(TextNodePosition(0)));
    // With no character to select, the result is the -1, -1 pair rather than a collapsed selection
    // at 0.
    EXPECT_EQ(c->getContiguousTextSelectionAt(TextNodePosition(0)), TextNodeSelection(-1, -1));
    // Empty text still takes up one full line.
    EXPECT_NEAR(c->size().height(), 25.2, 0.01);
}

TEST(TextComponent, SelectionRectangles) {
    auto c = laidOut(QStringLiteral("Hello world"));
    const QRectF r = c->getRectForSelection(TextNodePosition(0), TextNodePosition(5));
    EXPECT_DOUBLE_EQ(r.left(), 0);
    EXPECT_NEAR(r.right(), c->getOffsetForPosition(TextNodePosition(5)).x(), 0.01);
    EXPECT_NEAR(r.height(), 25.2, 0.01);
    const QRectF collapsed = c->getRectForSelection(TextNodePosition(3), TextNodePosition(3));
    EXPECT_DOUBLE_EQ(collapsed.width(), 0);
    EXPECT_GT(collapsed.height(), 0);
    try {
        c->getRectForPosition(UpstreamDownstreamNodePosition::upstream());
        FAIL();
    } catch (const std::invalid_argument &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("Expected nodePosition of type TextPosition but received: "));
    }
}

// Counts exact matches only, so a pixel blended at an edge is left out.
int countColor(const QImage &img, QColor color) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (QColor(img.pixel(x, y)) == color) ++n;
    return n;
}

TEST(TextComponent, PaintsEmptyHighlightOnlyWhenAsked) {
    for (bool highlight : {false, true}) {
        TextComponentParams p;
        p.selectionColor = QColor(Qt::green);
        p.highlightWhenEmpty = highlight;
        auto c = laidOut(QString(), 100, p);
        QImage img(100, 40, QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter painter(&img);
        c->paint(painter, QPointF(0, 0));
        painter.end();
        // The 25.2 line height gives 25 whole rows, so a highlight 20 wide counts 500 pixels;
        // without the flag nothing green may be painted.
        EXPECT_EQ(countColor(img, Qt::green), highlight ? 20 * 25 : 0) << highlight;
    }
}

TEST(TextComponent, HeadingRunsCarryTheBlockType) {
    TextComponentParams p;
    p.text = AttributedText(QStringLiteral("Title"));
    p.blockType = QStringLiteral("header1");
    p.textStyleBuilder = [](const AttributionSet &a) {
        TextStyle s;
        // The text carries no attributions of its own, so size 38 can only come out if the
        // component adds the block type to the set it passes to the builder.
        s.fontSize = a.contains(namedAttribution("header1")) ? 38 : 10;
        return s;
    };
    TextComponent c("t", p);
    c.layout(500);
    EXPECT_EQ(c.baseStyle().fontSize, 38);
}

} // namespace
