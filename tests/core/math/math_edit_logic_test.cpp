/*
 * Pins the decisions behind editing a formula: wording parser errors, closing brackets, finding
 * the command at the caret, cutting an excerpt around an error, and placing the panel. Each test
 * feeds plain values to a function or a small layout object and compares the result, without
 * opening a window. The texts depend on a language argument, with English where a translation is
 * absent in the tested cases. Offsets count UTF-16 units, and several cases lie at or beyond the
 * ends of the text to fix what happens there.
 */
#include "core/math/math_edit_logic.h"

#include <gtest/gtest.h>

#include <QStringList>

using namespace zd;

namespace {

struct HumanizeCase {
    QString message;
    QString english;
};

TEST(MathEditLogic, HumanizesErrorsByTheFirstMatchingRow) {
    const QString misspelled = QStringLiteral("A command is misspelled or unsupported");
    const QString brace = QStringLiteral("A brace argument is missing here");
    const QString ends = QString::fromUtf16(u"The formula ends here \u2014 something is missing");
    const QString unclosed = QStringLiteral("A bracket or environment is not closed");
    const QString other = QStringLiteral("Something is wrong at this position");
    // Matching ignores case, and the order of the rows decides when a message fits several:
    // "expected node, got 'EOF'" is reported as a missing argument although it also mentions the
    // end of input. "Extra open brace" counts as unclosed, whereas "Extra close brace" gets the
    // general text, as does an empty message.
    const HumanizeCase cases[] = {
        {QStringLiteral("Undefined control sequence \\frc"), misspelled},
        {QStringLiteral("UNDEFINED CONTROL SEQUENCE"), misspelled},
        {QStringLiteral("Unknown environment 'foo'"), misspelled},
        {QStringLiteral("Expected group after '^'"), brace},
        {QStringLiteral("expected node, got 'EOF'"), brace}, // the earlier row wins
        {QStringLiteral("Missing argument for \\frac"), brace},
        {QStringLiteral("Expected 'x', got 'EOF' at end of input"), ends},
        {QStringLiteral("unexpected end of formula"), ends},
        {QStringLiteral("Extra \\left or missing \\right"), unclosed},
        {QStringLiteral("\\begin{matrix} ended with \\end{pmatrix}"), unclosed},
        {QStringLiteral("Extra open brace or missing close brace"), unclosed},
        {QStringLiteral("Unclosed group"), unclosed},
        {QStringLiteral("Extra close brace or missing open brace"), other},
        {QStringLiteral("the formula nests deeper than 100 levels"), other},
        {QString(), other},
    };
    for (const HumanizeCase &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(humanizeMathError(c.message), c.english);
    }
    EXPECT_EQ(humanizeMathError(QStringLiteral("Undefined control sequence"), QStringLiteral("zh")),
              QStringLiteral("有一个命令拼写不对或不支持"));
    EXPECT_EQ(humanizeMathError(QStringLiteral("unexpected end"), QStringLiteral("de")),
              QString::fromUtf16(u"Die Formel endet hier \u2013 es fehlt etwas"));
    // French has no text of its own here and gets the English one.
    EXPECT_EQ(humanizeMathError(QStringLiteral("??"), QStringLiteral("fr")), other);
}

TEST(MathEditLogic, AutoClosesBeforeSpacesClosersAndSlotsOnly) {
    // The characters that matter sit at even offsets from 4 to 14, with the line feed at 15 and h
    // at 16. The length is 17.
    const QString text = QString::fromUtf16(u"( ab}c)d]e$f&g⬚\nh");
    struct CloseCase {
        int offset;
        bool closes;
    };
    // The offset names the character right after the caret. At 2 that is the letter a, so nothing
    // is closed; at 4 it is a closing brace, so it is. The end of the text, 17, and an offset
    // beyond it, 99, also allow closing.
    const CloseCase cases[] = {{1, true}, {2, false}, {4, true}, {6, true}, {8, true}, {10, true},
                               {12, true}, {14, true}, {15, true}, {16, false}, {17, true}, {99, true}};
    for (const CloseCase &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(shouldAutoClose(text, c.offset), c.closes);
    }
}

TEST(MathEditLogic, FindsTheCommandBeingTyped) {
    struct PrefixCase {
        QString text;
        int caret;
        std::optional<QString> prefix;
    };
    // Only the text left of the caret counts: with the caret at 4, "x+\Alp y" gives "A", not
    // "Alp". The backslash is left out of the result and the case is kept. A lone backslash, a
    // digit after it, or a blank between command and caret gives no prefix.
    const PrefixCase cases[] = {
        {QStringLiteral("\\fr"), 3, QStringLiteral("fr")},
        {QStringLiteral("x+\\Alp y"), 6, QStringLiteral("Alp")},
        {QStringLiteral("x+\\Alp y"), 4, QStringLiteral("A")},
        {QStringLiteral("\\"), 1, std::nullopt},
        {QStringLiteral("\\2"), 2, std::nullopt},
        {QStringLiteral("abc"), 3, std::nullopt},
        {QStringLiteral("\\a b"), 4, std::nullopt},
        {QStringLiteral("\\fr"), 0, std::nullopt},
    };
    for (const PrefixCase &c : cases) {
        SCOPED_TRACE(c.text.toStdString() + " @" + std::to_string(c.caret));
        EXPECT_EQ(autocompletePrefixBefore(c.text, c.caret), c.prefix);
    }
}

TEST(MathEditLogic, ExcerptShowsTwelveCharactersEachSideWithEllipses) {
    QString input;
    // Fifty letters, A to Z repeated, so a window shifted by one place gives a different text.
    for (int i = 0; i < 50; ++i) {
        input += QChar(u'A' + i % 26);
    }
    const std::optional<MathErrorExcerpt> middle = mathErrorExcerpt(input, 30);
    ASSERT_TRUE(middle);
    // 30 - 12 = 18 and 30 + 12 = 42, with the end exclusive, so 24 characters are shown. Both
    // sides are cut, hence two ellipses.
    EXPECT_EQ(middle->start, 18);
    EXPECT_EQ(middle->end, 42);
    EXPECT_EQ(middle->text, QChar(0x2026) + input.mid(18, 24) + QChar(0x2026));
    const std::optional<MathErrorExcerpt> head = mathErrorExcerpt(QStringLiteral("\\frc{a}"), 4);
    ASSERT_TRUE(head);
    // The window around 4 covers all seven characters, so nothing is cut and no ellipsis is added.
    EXPECT_EQ(head->text, QStringLiteral("\\frc{a}"));
    // A position equal to the length is valid, since an error can lie at the very end. The excerpt
    // starts at 50 - 12 = 38 and has an ellipsis only in front. One step further, or a negative
    // position, gives no excerpt.
    EXPECT_EQ(mathErrorExcerpt(input, 50)->text, QChar(0x2026) + input.mid(38));
    EXPECT_FALSE(mathErrorExcerpt(input, 51));
    EXPECT_FALSE(mathErrorExcerpt(input, -1));
}

TEST(MathEditLogic, SlotStatusTextsByCountStateAndLanguage) {
    // The flag selects between two messages: false gives the hint about the Tab key, true the
    // demand to fill the slots first.
    EXPECT_EQ(mathSlotStatusText(1, false, QStringLiteral("en")),
              QString::fromUtf16(u"1 empty slot(s) left \u2014 press Tab to jump"));
    EXPECT_EQ(mathSlotStatusText(3, true, QStringLiteral("en")), QStringLiteral("Fill the remaining 3 slot(s) first"));
    // German has separate wording for one slot and for several, and the singular leaves out the
    // number. English covers both with "slot(s)".
    EXPECT_EQ(mathSlotStatusText(1, true, QStringLiteral("de")), QStringLiteral("Fülle zuerst den übrigen Platzhalter aus"));
    EXPECT_EQ(mathSlotStatusText(2, true, QStringLiteral("de")), QStringLiteral("Fülle zuerst die übrigen 2 Platzhalter aus"));
    EXPECT_TRUE(mathSlotStatusText(1, false, QStringLiteral("de")).startsWith(QStringLiteral("Noch 1 leerer")));
    EXPECT_TRUE(mathSlotStatusText(4, false, QStringLiteral("de")).startsWith(QStringLiteral("Noch 4 leere ")));
    EXPECT_EQ(mathSlotStatusText(2, false, QStringLiteral("zh")), QStringLiteral("还有 2 个空槽未填，按 Tab 逐个跳转"));
    EXPECT_EQ(mathDialogTexts(QStringLiteral("fr_FR")).cancel, QStringLiteral("Annuler"));
    // The fallback works per text, not per language: the French cancel label is translated while
    // the block title stays English. Full locale names such as fr_FR are accepted.
    EXPECT_EQ(mathDialogTexts(QStringLiteral("fr_FR")).blockTitle, QStringLiteral("Block Math"));
    EXPECT_EQ(mathDialogTexts(QStringLiteral("de_DE")).inlineTitle, QStringLiteral("Inline-Formel"));
}

TEST(MathEditLogic, AnchoredPlacementTriesRightLeftBelowAboveThenClamps) {
    const QSizeF panel(640, 300);
    struct PlaceCase {
        QSizeF overlay;
        std::optional<QRectF> anchor;
        QPointF expected;
    };
    // The gap to the anchor is 12. Right of an anchor ending at 300 gives x = 312. With the anchor
    // from 900 to 1000 in a width of 1500, 1012 + 640 does not fit, so the left side is used: 900
    // - 12 - 640 = 248. Below gives 140 + 12 = 152, above 600 - 12 - 300 = 288. Without an anchor
    // the panel is centred vertically and keeps 24 from the right edge: 1000 - 640 - 24 = 336.
    const PlaceCase cases[] = {
        {{1000, 800}, std::nullopt, {336, 250}},
        {{1000, 800}, QRectF(QPointF(100, 100), QPointF(300, 140)), {312, 100}},
        {{1500, 800}, QRectF(QPointF(900, 100), QPointF(1000, 140)), {248, 100}},
        {{2000, 800}, QRectF(QPointF(900, 100), QPointF(1000, 140)), {1012, 100}},
        {{1000, 800}, QRectF(QPointF(700, 100), QPointF(900, 140)), {48, 100}},
        {{1000, 800}, QRectF(QPointF(200, 100), QPointF(800, 140)), {200, 152}},
        {{1000, 800}, QRectF(QPointF(200, 600), QPointF(800, 640)), {200, 288}},
        {{1000, 500}, QRectF(QPointF(200, 200), QPointF(800, 240)), {336, 176}},
    };
    for (const PlaceCase &c : cases) {
        AnchoredDialogLayout layout{c.anchor};
        EXPECT_EQ(layout.place(c.overlay, panel), c.expected);
    }
    // Neither side nor below nor above: right of the anchor, then clamped.
    const AnchoredDialogLayout crowded{QRectF(QPointF(200, 200), QPointF(800, 240))};
    // defaultTopLeft returns the position before clamping, 800 + 12 = 812. place() then pulls it
    // in to 1000 - 640 - 24 = 336 and 500 - 300 - 24 = 176, the last row of the table above.
    EXPECT_EQ(crowded.defaultTopLeft({1000, 500}, panel), QPointF(812, 200));
    // A layout with a different anchor asks for a new placement; an equal one does not.
    EXPECT_TRUE(crowded.shouldRelayout(AnchoredDialogLayout{}));
    EXPECT_FALSE(crowded.shouldRelayout(crowded));
}

TEST(MathEditLogic, AnchorConvertsIntoOverlaySpace) {
    EXPECT_FALSE(anchorInOverlaySpace(std::nullopt, QPointF(10, 10)));
    // An empty rectangle counts as no anchor, so the panel is not attached to a point without
    // size.
    EXPECT_FALSE(anchorInOverlaySpace(QRectF(0, 0, 0, 0), QPointF(10, 10)));
    EXPECT_EQ(anchorInOverlaySpace(QRectF(100, 50, 20, 10), std::nullopt), QRectF(100, 50, 20, 10));
    // The overlay's origin is subtracted from the position, 100 - 30 = 70 and 50 - 40 = 10, and
    // the size stays. Without an origin the rectangle is returned as it is.
    EXPECT_EQ(anchorInOverlaySpace(QRectF(100, 50, 20, 10), QPointF(30, 40)), QRectF(70, 10, 20, 10));
}

} // namespace
