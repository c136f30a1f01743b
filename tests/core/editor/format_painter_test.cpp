// The rich editor's format painter: its state record, and copying the format at the caret and
// painting it onto the next range selected with the pointer.
#include "formatting_fixture.h"

#include "core/editor/format_painter_manager.h"

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// ---- the state record

struct Calls {
    // The two callbacks append to this list, so it is declared before the manager: members are
    // built in declaration order and destroyed in reverse, which keeps the list alive for as long
    // as the manager can call back.
    QStringList order;
    FormatPainterManager manager{[this] { order << "disarmed"; }, [this] { order << "changed"; }};
};

// Checks the filter twice: style by style through the static test, then through arm(), which has
// to drop what the static test refuses.
TEST(FormatPainterManagerTest, KeepsOnlyTheStylesItCanPaint) {
    struct Case {
        const char *name;
        AttributionPtr attribution;
        bool kept;
    };
    const std::vector<Case> cases{
        {"bold", named("bold"), true},
        {"italics", named("italics"), true},
        {"underline", named("underline"), true},
        {"strikethrough", named("strikethrough"), true},
        {"inline code", named("inline_code"), true},
        {"superscript", named("superscript"), true},
        {"subscript", named("subscript"), true},
        {"named colour", named("text_color"), true},
        {"text colour", makeAttribution<TextColorAttribution>(QStringLiteral("FF0000")), true},
        {"highlight", makeAttribution<HighlightAttribution>(QStringLiteral("FFFF00")), true},
        {"font size", makeAttribution<FontScaleAttribution>(1.5), true},
        {"link", makeAttribution<LinkAttribution>(QStringLiteral("https://example.org")), false},
        {"formula", makeAttribution<MathInlineAttribution>(QStringLiteral("x^2")), false},
        {"header style", named("h1_body"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormatPainterManager::isSupportedAttribution(c.attribution), c.kept) << c.name;

    // Three styles go in and two are copied: bold and the text colour stay, the link is dropped.
    // Painting a link would carry its target to other text.
    Calls calls;
    AttributionSet mixed{makeAttribution<LinkAttribution>(QStringLiteral("https://example.org")), named("bold"),
                         makeAttribution<TextColorAttribution>(QStringLiteral("FF0000"))};
    EXPECT_TRUE(calls.manager.arm(std::nullopt, mixed));
    EXPECT_EQ(calls.manager.copiedAttributions().size(), 2);
    EXPECT_FALSE(calls.manager.copiedAttributions().contains(makeAttribution<LinkAttribution>(QStringLiteral("https://example.org"))));
    EXPECT_EQ(mixed.size(), 3); // the caller's set is left as it was
}

// Walks one manager through idle, one-use, locked and back, checking the flags together with the
// exact sequence of callbacks.
TEST(FormatPainterManagerTest, TransitionsAndCallbackOrder) {
    Calls calls;
    calls.manager.disarm();
    calls.manager.onApplied();
    EXPECT_TRUE(calls.order.isEmpty()); // disarmed: no callbacks

    // A block format with no inline styles is enough to arm, and arming reports one "changed".
    EXPECT_TRUE(calls.manager.arm(BlockFormat{"paragraph", 2, "", 0}, {}));
    EXPECT_TRUE(calls.manager.armed());
    EXPECT_FALSE(calls.manager.locked());
    EXPECT_TRUE(calls.manager.copiedAttributions().isEmpty());
    EXPECT_EQ(calls.order, QStringList{"changed"});
    // Using up a one-use painter clears the copied format and reports "changed" before "disarmed",
    // so the list grows from one entry to three.
    calls.manager.onApplied(); // one use
    EXPECT_FALSE(calls.manager.armed());
    EXPECT_FALSE(calls.manager.blockFormat());
    EXPECT_EQ(calls.order, QStringList({"changed", "changed", "disarmed"}));

    calls.order.clear();
    // A locked painter ignores the number of uses: after five onApplied() calls the list still
    // holds just the "changed" from arming.
    calls.manager.armLocked(std::nullopt, {named("bold")});
    for (int i = 0; i < 5; ++i)
        calls.manager.onApplied();
    EXPECT_TRUE(calls.manager.armed());
    EXPECT_TRUE(calls.manager.locked());
    EXPECT_EQ(calls.order, QStringList{"changed"});
    EXPECT_EQ(calls.manager.toString(), "FormatPainterManager(armed: true, locked: true, inline: [bold], block: none)");
    // Arming over a locked painter replaces its format and drops the lock. It reports "changed"
    // but not "disarmed", because the painter never went off in between.
    calls.manager.arm(BlockFormat{"listItem", std::nullopt, "ordered", 1}, {named("italics")});
    EXPECT_FALSE(calls.manager.locked());
    EXPECT_EQ(calls.manager.toString(),
              "FormatPainterManager(armed: true, locked: false, inline: [italics], block: BlockFormat(listItem, "
              "list: ordered, indent: 1))");
    calls.manager.disarm();
    EXPECT_FALSE(calls.manager.armed());
    EXPECT_TRUE(calls.manager.copiedAttributions().isEmpty());
    // The first two entries since the clear() are the "changed" of armLocked() and of arm();
    // mid(2) leaves what the explicit disarm() added.
    EXPECT_EQ(calls.order.mid(2), QStringList({"changed", "disarmed"}));
}

// ---- the painter on an editor

class Painter : public FormattingFixture {
public:
    RichFormatPainter &painter() { return state.formatPainter(); }
    // Stands in for a drag: the range is selected first, because applyOnPointerUp() is handed the
    // selection as it is when the pointer is released.
    void paint(const QString &baseId, int baseOffset, const QString &extentId, int extentOffset) {
        select(baseId, baseOffset, extentId, extentOffset);
        painter().applyOnPointerUp(selection());
    }
    std::optional<int> heading(const QString &id) { return InlineFormatting::headingLevelOf(node(id)); }
};

// Copies from a caret, paints one range and follows the result through undo and a second, idle
// paint.
TEST_F(Painter, OneUsePaintsInlineStylesAndTurnsOff) {
    const AttributionPtr red = makeAttribution<TextColorAttribution>(QStringLiteral("FF0000"));
    // Span ends are inclusive while selection offsets lie between characters: 0-7 covers the eight
    // characters of "red bold", and painting from 0 to 6 below gives spans 0-5.
    openNodes({para("a", styledText("red bold plain", {{B, 0, 7}, {red, 0, 7}})),
               para("b", styledText("target x^2", {{named("superscript"), 0, 5}}))});
    caret("a", 2);
    int disarmed = 0;
    painter().onDisarmed = [&] { ++disarmed; };
    ASSERT_TRUE(painter().toggle(false));
    const size_t undoBefore = state.history().undoStack().size();
    paint("b", 0, "b", 6);
    // The target's superscript is gone: painting replaces the paintable styles of the range
    // instead of adding to them.
    EXPECT_EQ(dumpText(textAt("b")), R"("target x^2" {QxTextColorAttribution(FF0000) 0-5, bold 0-5})");
    EXPECT_FALSE(painter().armed());
    EXPECT_EQ(disarmed, 1);
    // This asks just that painting did not shrink the undo stack. That the painting is a step of
    // its own is shown by the undo below, which brings the superscript back.
    ASSERT_GE(state.history().undoStack().size(), undoBefore);
    ASSERT_TRUE(state.history().canUndo());
    // Undo goes back to the text just before the painting.
    state.history().undo();
    clock.advance(1000);
    EXPECT_EQ(dumpText(textAt("b")), R"("target x^2" {superscript 0-5})");
    // A range painted once more does nothing: the painter is off.
    paint("a", 9, "a", 14);
    EXPECT_EQ(dumpText(textAt("a")), R"("red bold plain" {QxTextColorAttribution(FF0000) 0-7, bold 0-7})");
}

TEST_F(Painter, DoubleTapLocksUntilAnotherTapOrEscape) {
    openNodes({para("a", styledText("bold", {{B, 0, 3}})), para("b", AttributedText("one two three"))});
    caret("a", 1);
    // Each tap waits afterMs on the manual clock, then states what the painter must report after
    // it.
    struct Tap {
        qint64 afterMs;
        bool armed;
        bool locked;
    };
    // 399 ms locks, 400 ms is a new tap.
    const std::vector<std::vector<Tap>> cases{
        {{0, true, false}, {399, true, true}, {100, false, false}},
        {{0, true, false}, {400, false, false}},
        {{0, true, false}, {1000, false, false}, {10, true, true}},
    };
    // In the third case the tap 1000 ms later turns the painter off, and another 10 ms after that
    // locks it: a tap that disarmed still counts as the first of a quick pair. In the first case a
    // quick tap on a locked painter turns it off.
    for (size_t i = 0; i < cases.size(); ++i) {
        // The pause exceeds the double-tap window, so a case's first tap cannot pair with the last
        // tap of the case before. The disarmByKey() at the end of the loop clears the lock the
        // third case leaves.
        clock.advance(5000);
        for (const Tap &tap : cases[i]) {
            clock.advance(tap.afterMs);
            EXPECT_EQ(painter().tapButton(), tap.armed) << "case " << i;
            EXPECT_EQ(painter().armed(), tap.armed) << "case " << i;
            EXPECT_EQ(painter().locked(), tap.locked) << "case " << i;
        }
        painter().disarmByKey();
    }
    clock.advance(5000);
    painter().tapButton();
    clock.advance(50);
    painter().tapButton();
    ASSERT_TRUE(painter().locked());
    // Two separate ranges are painted from one copy; "two" between them stays plain and the lock
    // holds.
    paint("b", 0, "b", 3);
    paint("b", 8, "b", 13);
    EXPECT_EQ(dumpText(textAt("b")), R"("one two three" {bold 0-2, bold 8-12})");
    EXPECT_TRUE(painter().armed());
    EXPECT_TRUE(painter().disarmByKey());
    EXPECT_FALSE(painter().armed());
    EXPECT_FALSE(painter().disarmByKey()); // nothing left for Escape to turn off
}

// The heading level reaches the whole paragraph "p" although just four of its characters are
// selected. A range from "q" into "r" changes neither block's level, yet it still uses up the
// painter.
TEST_F(Painter, BlockFormatWithinOneParagraphOnly) {
    openNodes({para("h", AttributedText("Heading"), {{"qxHeadingLevel", 2}}), para("p", AttributedText("body text")),
               para("q", AttributedText("first")), para("r", AttributedText("second"))});
    caret("h", 2);
    painter().toggle(false);
    paint("p", 0, "p", 4);
    EXPECT_EQ(heading("p"), 2);
    caret("h", 2);
    painter().toggle(false);
    paint("q", 1, "r", 3);
    EXPECT_EQ(heading("q"), std::nullopt);
    EXPECT_EQ(heading("r"), std::nullopt);
    EXPECT_FALSE(painter().armed());
}

// Neither pointer release below may consume the one-use format: the first repeats the source
// range, the second has no extent.
TEST_F(Painter, CaretOrSourceRangeLeavesItArmed) {
    openNodes({para("a", styledText("bold", {{B, 0, 3}})), para("b", AttributedText("plain"))});
    select("a", 0, "a", 4);
    painter().toggle(false);
    painter().applyOnPointerUp(selection()); // the range the format came from
    caret("b", 2);
    painter().applyOnPointerUp(selection()); // a click without a drag
    EXPECT_TRUE(painter().armed());
    EXPECT_EQ(dumpText(textAt("b")), R"("plain")");
    // Painting replaces superscript, inline code and colours the source did not have.
    painter().disarmByKey();
    openNodes({para("a", AttributedText("plain")),
               para("b", styledText("styled", {{named("inline_code"), 0, 5}, {named("superscript"), 0, 5}}))});
    // The source is plain, so no inline styles are copied. The painter still arms, and painting
    // then strips both styles from "styled".
    caret("a", 2);
    painter().toggle(false);
    paint("b", 0, "b", 6);
    EXPECT_EQ(dumpText(textAt("b")), R"("styled")");
}

} // namespace
