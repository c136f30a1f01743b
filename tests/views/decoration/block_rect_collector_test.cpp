/*
 * Checks how block rectangles and text lines are read from a widget tree, once from a window on
 * screen and once from a view measured off screen. The helpers build the tree by hand: blocks are
 * plain widgets recognised by their object name, and labels carry the text. Geometry is given
 * relative to the parent while results are expected relative to the root, so nested offsets add
 * up. The last test covers the check that tells icon glyphs from words.
 */
#include "views/decoration/block_rect_collector.h"

#include "support/qcoro_wait.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace zd {
namespace block_rect_collector_test {

QWidget *block(const QString &id, QWidget *parent, QRect geometry) {
    auto *w = new QWidget(parent);
    // The prefix marks the widget as a block; the collected maps are keyed by the id without it.
    w->setObjectName(QStringLiteral("block:") + id);
    w->setGeometry(geometry);
    return w;
}

QLabel *label(const QString &text, QWidget *parent, QRect geometry, bool wrap = false) {
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setContentsMargins(0, 0, 0, 0);
    l->setGeometry(geometry);
    return l;
}

TEST(BlockRectCollector, NestedBlocksAreCollectedAndTheLaterOfTwoWins) {
    auto root = std::make_unique<QWidget>();
    root->resize(400, 600);
    block("dup", root.get(), QRect(0, 300, 10, 10));
    QWidget *outer = block("outer", root.get(), QRect(10, 20, 300, 200));
    block("inner", outer, QRect(5, 6, 100, 50));
    block("dup", outer, QRect(50, 60, 20, 20));
    root->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(root.get()));
    // Offsets add up along the parents: inner lies at (10 + 5, 20 + 6) = (15, 26), and the second
    // dup at (10 + 50, 20 + 60) = (60, 80), replacing the one at (0, 300).
    const BlockRectMap m = collectBlockRectsFromMounted(root.get());
    EXPECT_EQ(m.value("outer"), QRectF(10, 20, 300, 200));
    EXPECT_EQ(m.value("inner"), QRectF(15, 26, 100, 50));
    EXPECT_EQ(m.value("dup"), QRectF(60, 80, 20, 20)) << "the view visited later (inside a later sibling) wins";
    root->hide();
    EXPECT_TRUE(collectBlockRectsFromMounted(root.get()).isEmpty()) << "a view not on screen gives nothing";
}

TEST(BlockRectCollector, OffscreenLinesFirstLinesAndSkippedTexts) {
    auto view = std::make_unique<QWidget>();
    view->setFixedSize(400, 500);
    QWidget *b1 = block("b1", view.get(), QRect(0, 0, 400, 100));
    QFont font = b1->font();
    font.setPixelSize(20);
    // Wrapping is off, so the newline alone splits this into two lines; the trailing spaces of the
    // first must survive in the result.
    QLabel *two = label(QStringLiteral("a  \nb"), b1, QRect(10, 10, 300, 80));
    two->setFont(font);
    QWidget *empty = block("empty", view.get(), QRect(20, 120, 200, 40));
    (void)empty;
    QWidget *b3 = block("b3", view.get(), QRect(0, 200, 400, 100));
    label(QString(QChar(0xE87D)), b3, QRect(0, 0, 40, 30));
    // The letter after the glyph makes this a text line; the label before it, with the glyph
    // alone, yields none.
    label(QString(QChar(0xE87D)) + QStringLiteral("x"), b3, QRect(0, 40, 60, 30));
    QWidget *faded = block("faded", view.get(), QRect(0, 320, 400, 60));
    auto *effect = new QGraphicsOpacityEffect(faded);
    effect->setOpacity(0.0);
    faded->setGraphicsEffect(effect);
    label(QStringLiteral("invisible words"), faded, QRect(0, 0, 300, 30));
    label(QStringLiteral("   "), view.get(), QRect(0, 400, 100, 30));

    // The view is moved in here, so the raw widget pointers above are not used past this call.
    const OffscreenLayoutProbe probe = test::wait(measureLayoutOffscreen(std::move(view), QSize(400, 500), 2));
    EXPECT_EQ(probe.blockRects.size(), 4);
    EXPECT_TRUE(probe.blockRects.contains("faded")) << "a transparent subtree still has its blocks";

    QStringList texts;
    for (const ProbedTextLine &l : probe.lines)
        texts << l.text;
    EXPECT_EQ(texts, (QStringList{"a  ", "b", QString(QChar(0xE87D)) + "x"}));
    ASSERT_GE(probe.lines.size(), 2);
    EXPECT_EQ(probe.lines[0].fontSize, 20);
    EXPECT_LT(probe.lines[0].rect.top(), probe.lines[1].rect.top());
    EXPECT_NEAR(probe.lines[0].rect.left(), 10, 1);
    EXPECT_NEAR(probe.lines[0].rect.top(), 10, 1);

    // A block without text: zero width, its full height at its corner.
    EXPECT_EQ(probe.firstLineRects.value("empty"), QRectF(20, 120, 0, 40));
    const QRectF first = probe.firstLineRects.value("b1");
    EXPECT_EQ(first.width(), 0);
    EXPECT_NEAR(first.left(), 10, 1);
    EXPECT_NEAR(first.top(), 10, 1);
    EXPECT_GT(first.height(), 15);
}

TEST(BlockRectCollector, IconGlyphTexts) {
    EXPECT_TRUE(isIconGlyphText(QString(QChar(0xE87D)) + " \n" + QChar(0xF8FF)));
    EXPECT_FALSE(isIconGlyphText(QString(QChar(0xE87D)) + "a"));
    EXPECT_FALSE(isIconGlyphText("  "));
    EXPECT_FALSE(isIconGlyphText(""));
    // A code point above U+FFFF takes two QChars, so the check has to read a surrogate pair as one
    // character.
    EXPECT_TRUE(isIconGlyphText(QString::fromUcs4(U"\U000F0001")));
}

} // namespace block_rect_collector_test
} // namespace zd
