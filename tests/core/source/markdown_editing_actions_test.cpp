// The Markdown formatting commands as text transformations: a table of values before and
// after. In the notation "{" marks the selection's base and "}" its extent (either order), "^"
// a collapsed caret.
#include "core/source/markdown_editing_actions.h"

#include <gtest/gtest.h>

#include <ostream>

namespace zd {

// GoogleTest finds this by the argument's namespace, so it stands in zd and not in the unnamed
// namespace below. It also prints the composing range, which render() leaves out.
void PrintTo(const SourceTextValue &v, std::ostream *os) {
    *os << '"' << v.text.toStdString() << "\" base " << v.base << " extent " << v.extent << " composing "
        << v.composingStart << ".." << v.composingEnd;
}

namespace {

// Offsets are taken from the text collected so far, so the signs themselves don't count: "say
// {hello} now" gives base 4 and extent 9. With "}" first the selection runs backward: "x }word{ y"
// gives extent 2 and base 6. The three signs can't be part of a test text.
SourceTextValue parse(const QString &marked) {
    SourceTextValue v;
    QString text;
    for (const QChar c : marked) {
        if (c == QLatin1Char('^'))
            v.base = v.extent = int(text.size());
        else if (c == QLatin1Char('{'))
            v.base = int(text.size());
        else if (c == QLatin1Char('}'))
            v.extent = int(text.size());
        else
            text += c;
    }
    v.text = text;
    return v;
}

QString render(const SourceTextValue &v) {
    // The suffix keeps a lost selection from passing as a match: no expected text in the table
    // ends this way.
    if (!v.selectionValid())
        return v.text + QStringLiteral(" (no selection)");
    QString out;
    // Runs one step past the last character, because a caret or a selection end may stand at the
    // end of the text. For "ab" with base 0 and extent 2, the closing sign is added at i = 2,
    // where no character is left to copy.
    for (int i = 0; i <= v.text.size(); ++i) {
        // Equal ends give the single caret sign; the other branches all ask for a selection that
        // is not collapsed, so an empty one never shows as a pair of braces.
        if (v.collapsed() && i == v.base)
            out += QLatin1Char('^');
        if (!v.collapsed() && i == v.extent && v.extent < v.base)
            out += QLatin1Char('}');
        if (!v.collapsed() && i == v.base)
            out += QLatin1Char('{');
        if (!v.collapsed() && i == v.extent && v.extent > v.base)
            out += QLatin1Char('}');
        if (i < v.text.size())
            out += v.text.at(i);
    }
    return out;
}

// One row of the table. The command is a pointer to a function without arguments that builds the
// transform, so commands that need an argument go through the small wrappers below. The texts are
// UTF-16 literals, which lets Chinese and German stand in them directly.
struct Case {
    const char *name;
    MdActions::Transform (*command)();
    const char16_t *before;
    const char16_t *after;
};

// Without this, GoogleTest would have no readable form for a row and would fall back to dumping
// its bytes.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// The level is the wanted one, but heading2 on lines that are all at level 2 takes the marks off,
// while on mixed levels it sets every line to 2. Level 0 removes a heading.
MdActions::Transform heading0() { return MdActions::setHeading(0); }
MdActions::Transform heading1() { return MdActions::setHeading(1); }
MdActions::Transform heading2() { return MdActions::setHeading(2); }
MdActions::Transform heading3() { return MdActions::setHeading(3); }
// The locale chooses the summary and placeholder texts that a new block gets. The placeholder
// comes out selected, so typing replaces it.
MdActions::Transform foldEnglish() { return MdActions::toggleFold(QStringLiteral("en_US")); }
MdActions::Transform foldChinese() { return MdActions::toggleFold(QStringLiteral("zh_CN")); }
MdActions::Transform foldGerman() { return MdActions::toggleFold(QStringLiteral("de_DE")); }
MdActions::Transform insertXY() { return MdActions::insertText(QStringLiteral("XY")); }

// Adds nothing of its own; it only ties the parameter type to the suite, as TEST_P needs.
class MdActionsTable : public ::testing::TestWithParam<Case> {};

TEST_P(MdActionsTable, TransformsTheValue) {
    const Case &c = GetParam();
    SourceTextValue before = parse(QString::fromUtf16(c.before));
    // A composing range is set beforehand so that the two checks at the end prove something: each
    // command must reset it to -1, even when the text before it would have kept the range in
    // place.
    before.composingStart = 0;
    before.composingEnd = 1;
    // Two calls: the first builds the transform, the second applies it to the value.
    const SourceTextValue after = c.command()(before);
    // Comparing the rendered form checks the text, both ends of the selection and its direction at
    // once.
    EXPECT_EQ(render(after), QString::fromUtf16(c.after)) << c.name;
    EXPECT_EQ(after.composingStart, -1);
    EXPECT_EQ(after.composingEnd, -1);
}

// Some rows hold rules that are easy to break. Numbering counts per indent and a deeper count
// survives a shallower line: a, b, c, d at indents 0, 2, 0, 2 get 1, 1, 2, 2. Italic in "**word**"
// takes one star from each side and leaves "*word*". Indent adds two spaces per line: in
// "ab{c\nd}e" base goes from 2 to 4 and extent from 5 to 9, since two lines grew before it. A
// selection starting at a line start keeps its base there, whereas a caret moves along with its
// character.
const Case kCases[] = {
    // Wrapping: the word at the caret, trimming, unwrapping.
    {"bold_caret_in_word_wraps_it", &MdActions::toggleBold, u"say hel^lo now", u"say **{hello}** now"},
    {"bold_again_unwraps", &MdActions::toggleBold, u"say **{hello}** now", u"say {hello} now"},
    {"bold_caret_between_spaces_inserts_pair", &MdActions::toggleBold, u"a ^ b", u"a **^** b"},
    {"bold_in_empty_pair_removes_it", &MdActions::toggleBold, u"a **^** b", u"a ^ b"},
    {"bold_at_text_end_after_space", &MdActions::toggleBold, u"abc ^", u"abc **^**"},
    {"bold_over_own_markers_adds_pair", &MdActions::toggleBold, u"{**a**}", u"**{**a**}**"},
    {"bold_backward_selection", &MdActions::toggleBold, u"x }word{ y", u"x **{word}** y"},
    {"italic_trims_spaces_of_selection", &MdActions::toggleItalic, u"x{ word }y", u"x *{word}* y"},
    {"italic_in_bold_word_leaves_italic", &MdActions::toggleItalic, u"**wo^rd**", u"*{word}*"},
    {"bold_takes_chinese_run_whole", &MdActions::toggleBold, u"说中^文字，好", u"**{说中文字}**，好"},
    {"bold_cuts_word_at_hyphen", &MdActions::toggleBold, u"well-kn^own", u"well-**{known}**"},
    {"bold_does_not_trim_tabs", &MdActions::toggleBold, u"{\ta}", u"**{\ta}**"},
    {"strike_wraps", &MdActions::toggleStrike, u"{x}", u"~~{x}~~"},
    {"underline_wraps", &MdActions::toggleUnderline, u"{x}", u"<u>{x}</u>"},
    {"underline_unwraps", &MdActions::toggleUnderline, u"a <u>{x}</u>", u"a {x}"},
    {"code_wraps", &MdActions::toggleCodeInline, u"{x y}", u"`{x y}`"},
    {"sup_wraps", &MdActions::toggleSuperscript, u"{x}", u"<sup>{x}</sup>"},
    {"sup_unwraps", &MdActions::toggleSuperscript, u"<sup>{x}</sup>", u"{x}"},
    {"sub_wraps", &MdActions::toggleSubscript, u"H{2}O", u"H<sub>{2}</sub>O"},
    // Quote and bullet prefixes.
    {"quote_adds_once_to_mixed_lines", &MdActions::toggleQuote, u"{a\n> b}", u"{> a\n> b}"},
    {"quote_again_removes_all", &MdActions::toggleQuote, u"{> a\n> b}", u"{a\nb}"},
    {"quote_skips_blank_lines", &MdActions::toggleQuote, u"{a\n\nb}", u"{> a\n\n> b}"},
    {"quote_takes_whole_touched_lines", &MdActions::toggleQuote, u"x\na{b\nc}d\ny", u"x\n{> ab\n> cd}\ny"},
    {"quote_selection_ending_at_line_start_includes_it", &MdActions::toggleQuote, u"{a\n}b", u"{> a\n> b}"},
    {"quote_keeps_indent", &MdActions::toggleQuote, u"  a^", u"{  > a}"},
    {"bullet_turns_tasks_and_numbers_into_bullets", &MdActions::toggleBullet, u"{a\n- [ ] t\n1. n}",
     u"{- a\n- t\n- n}"},
    {"bullet_on_all_tasks_leaves_box_text", &MdActions::toggleBullet, u"{- [ ] a\n* [x] b}", u"{[ ] a\n[x] b}"},
    {"bullet_removes_from_bullets", &MdActions::toggleBullet, u"{- a\n  + b}", u"{a\n  b}"},
    // Numbered lists.
    {"ordered_counts_per_indent", &MdActions::toggleOrdered, u"{a\n  b\nc\n  d}", u"{1. a\n  1. b\n2. c\n  2. d}"},
    {"ordered_removes_when_all_numbered", &MdActions::toggleOrdered, u"{1. a\n\n2) b}", u"{a\n\nb}"},
    {"ordered_renumbers_bullets_and_parens", &MdActions::toggleOrdered, u"{- a\n3) b\nc}", u"{1. a\n2. b\n3. c}"},
    {"ordered_caret_at_text_start", &MdActions::toggleOrdered, u"^a", u"1. ^a"},
    {"ordered_deeper_level_continues_its_count", &MdActions::toggleOrdered, u"{  a\nb\n  c}", u"{  1. a\n1. b\n  2. c}"},
    // Task boxes.
    {"task_makes_plain_line_a_task", &MdActions::toggleTaskSmart, u"pl^ain", u"- [ ] pl^ain"},
    {"task_ticks", &MdActions::toggleTaskSmart, u"- [ ] t^", u"- [x] t^"},
    {"task_unticks_capital_x", &MdActions::toggleTaskSmart, u"* [X] t^", u"* [ ] t^"},
    {"task_on_blank_line_below_task_ticks_it", &MdActions::toggleTaskSmart, u"- [ ] t\n^", u"- [x] t\n^"},
    {"task_on_plain_line_below_task_unticks_it", &MdActions::toggleTaskSmart, u"- [x] t\npl^ain", u"- [ ] t\npl^ain"},
    {"task_below_non_task_makes_task", &MdActions::toggleTaskSmart, u"x\npl^ain", u"x\n- [ ] pl^ain"},
    {"task_replaces_number", &MdActions::toggleTaskSmart, u"3. n^um", u"- [ ] n^um"},
    {"task_keeps_bullet_indent", &MdActions::toggleTaskSmart, u"  - b^", u"  - [ ] b^"},
    // Fences.
    {"fence_at_line_start", &MdActions::insertFence, u"^abc", u"```\n^\n```\nabc"},
    {"fence_at_text_end", &MdActions::insertFence, u"ab^", u"ab\n```\n^\n```"},
    {"fence_around_selection", &MdActions::insertFence, u"x{code}y", u"x\n```\ncode\n```\n^y"},
    // Headings.
    {"heading_same_level_removes", &heading2, u"{## a\n## b}", u"{a\nb}"},
    {"heading_changes_level", &heading2, u"### t^", u"{## t}"},
    {"heading_zero_removes", &heading0, u"# t^", u"{t}"},
    {"heading_adds", &heading1, u"pl^ain", u"{# plain}"},
    {"heading_skips_blank_lines", &heading3, u"{a\n\nb}", u"{### a\n\n### b}"},
    {"heading_mixed_levels_set_one", &heading2, u"{## a\n# b}", u"{## a\n## b}"},
    // Collapsible blocks.
    {"fold_at_caret", &foldEnglish, u"^",
     u"<details>\n<summary>Click to expand</summary>\n\n{Enter content here...}\n</details>"},
    {"fold_around_selection", &foldEnglish, u"a{body}",
     u"a<details>\n<summary>Click to expand</summary>\n\n{body}\n</details>"},
    {"fold_closes_open_block_keeping_spaces", &foldEnglish, u"{  <details open>\n<summary>S</summary>\n\nB\n</details>}",
     u"  <details>\n<summary>S</summary>{\n\nB\n}</details>"},
    {"fold_opens_block_without_summary", &foldEnglish, u"{<DETAILS>x}", u"{<details open>x}"},
    {"fold_chinese_texts", &foldChinese, u"^", u"<details>\n<summary>点击展开详情</summary>\n\n{在此处输入内容...}\n</details>"},
    {"fold_german_texts", &foldGerman, u"^",
     u"<details>\n<summary>Zum Aufklappen klicken</summary>\n\n{Inhalt hier eingeben …}\n</details>"},
    // Indent and outdent.
    {"indent_three_lines_moves_end_by_six", &MdActions::indent, u"{a\nb\nc}", u"{  a\n  b\n  c}"},
    {"indent_selection_inside_line", &MdActions::indent, u"ab{c\nd}e", u"  ab{c\n  d}e"},
    {"indent_caret_stays_collapsed", &MdActions::indent, u"^ab", u"  ^ab"},
    {"indent_blank_lines_too", &MdActions::indent, u"{a\n\nb}", u"{  a\n  \n  b}"},
    {"outdent_spaces_and_tab", &MdActions::outdent, u"{  a\n b\n\tc\nd\n    e}", u"{a\nb\nc\nd\n  e}"},
    {"outdent_caret_stays_on_its_character", &MdActions::outdent, u"    a^b", u"  a^b"},
    {"outdent_caret_in_removed_spaces_goes_to_line_start", &MdActions::outdent, u" ^ a", u"^a"},
    {"outdent_selection_ending_at_line_start", &MdActions::outdent, u"{  a\n}  b", u"{a\n}b"},
    {"outdent_backward_selection", &MdActions::outdent, u"  }a\n  b{", u"}a\nb{"},
    // Insertion.
    {"insert_replaces_selection", &insertXY, u"a{bc}d", u"aXY^d"},
};

// The row names become part of the test names, so they must be unique and made of letters, digits
// and underscores only.
INSTANTIATE_TEST_SUITE_P(Commands, MdActionsTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Unlike the table rows, these calls must return the value as it came.
TEST(MdActions, InvalidSelectionLeavesTheValueAlone) {
    const MdActions::Transform commands[] = {
        MdActions::toggleBold(), MdActions::toggleQuote(),  MdActions::toggleOrdered(), MdActions::toggleTaskSmart(),
        MdActions::insertFence(), MdActions::setHeading(2), MdActions::indent(),        MdActions::outdent(),
        MdActions::toggleFold(QStringLiteral("en")), MdActions::insertText(QStringLiteral("x"))};
    // The text has three characters. The values have in turn no base, no extent, and an extent of
    // 9 past the end. The first also carries a composing range, which an edit of a valid selection
    // would have cleared.
    for (const SourceTextValue &v : {SourceTextValue{QStringLiteral("abc"), -1, 2, 0, 1},
                                     SourceTextValue{QStringLiteral("abc"), 1, -1, -1, -1},
                                     SourceTextValue{QStringLiteral("abc"), 1, 9, -1, -1}}) {
        for (const MdActions::Transform &command : commands)
            EXPECT_EQ(command(v), v) << render(v).toStdString();
    }
}

TEST(MdActions, TogglingTwiceRestoresTheText) {
    // Each wrap command, run twice on the same selection, gives the text back.
    for (const char *name : {"bold", "italic", "strike", "underline", "code", "sup", "sub", "quote", "bullet", "ordered"}) {
        // An unknown name gives an empty transform, so the assertion must stop the test before the
        // transform is called.
        const MdActions::Transform command = MdActions::forFormatName(QString::fromLatin1(name));
        ASSERT_TRUE(command) << name;
        // The selection runs from 4 to 13 across the line break and starts and ends inside a line.
        // Wrap commands thus put markers in mid-line, while quote, bullet and ordered have to take
        // both whole lines.
        const SourceTextValue start = parse(QStringLiteral("one {two\nthree} four"));
        const SourceTextValue once = command(start);
        // A command that did nothing would pass the next check, so the first run must change the
        // text.
        EXPECT_NE(once.text, start.text) << name;
        // The second run works on the selection the first one left, so this also depends on each
        // command placing it where its own markers are found again.
        EXPECT_EQ(command(once).text, start.text) << name;
    }
    // These two names have no text transformation, and the empty result is how a caller can tell.
    EXPECT_FALSE(MdActions::forFormatName(QStringLiteral("link")));
    EXPECT_FALSE(MdActions::forFormatName(QStringLiteral("selectAll")));
}

TEST(MdActions, WordAroundAnOffset) {
    const QString text = QStringLiteral("ab_1 c-d");
    EXPECT_EQ(MdActions::expandToWord(text, 2), (MdActions::Range{0, 4}));
    // Offset 4 is just behind the "1" and still belongs to the word before it.
    EXPECT_EQ(MdActions::expandToWord(text, 4), (MdActions::Range{0, 4}));
    // The underscore and the digit join a word, the hyphen ends it: offset 6 lies between "c" and
    // "-" and gives just the "c".
    EXPECT_EQ(MdActions::expandToWord(text, 6), (MdActions::Range{5, 6}));
    // Offsets outside the text come back as an empty range at the same place; they are not clamped
    // to its length of 8.
    EXPECT_EQ(MdActions::expandToWord(text, -1), (MdActions::Range{-1, -1}));
    EXPECT_EQ(MdActions::expandToWord(text, 99), (MdActions::Range{99, 99}));
    // Letters outside ASCII and the ideograph range are no word characters.
    EXPECT_EQ(MdActions::expandToWord(QStringLiteral("für"), 3), (MdActions::Range{2, 3}));
}

// The first argument chooses between the double bracket form and the ordinary Markdown link.
TEST(MdActions, LinkMarkup) {
    EXPECT_EQ(MdActions::linkMarkup(true, QStringLiteral("Title"), QStringLiteral("Title")), QStringLiteral("[[Title]]"));
    // The label is trimmed before it is compared with the target, and an equal one is dropped.
    EXPECT_EQ(MdActions::linkMarkup(true, QStringLiteral("Title"), QStringLiteral(" Title ")), QStringLiteral("[[Title]]"));
    // A bar inside the label is kept as it is, without escaping, so only the first bar separates
    // target and label.
    EXPECT_EQ(MdActions::linkMarkup(true, QStringLiteral("Title"), QStringLiteral("a|b")), QStringLiteral("[[Title|a|b]]"));
    EXPECT_EQ(MdActions::linkMarkup(false, QStringLiteral("https://x.org"), QStringLiteral("site")),
              QStringLiteral("[site](https://x.org)"));
}

} // namespace
} // namespace zd
