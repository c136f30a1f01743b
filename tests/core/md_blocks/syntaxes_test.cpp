/*
 * Checks the Markdown syntaxes of the block converter by parsing short texts and reading the tags,
 * attributes and texts of the resulting nodes. The tests share one helper that gives a GfmParser
 * both the block and the inline syntaxes, so a case also shows how these behave together. Marker
 * unescaping and the skipping of long letter runs are first called directly and then checked once
 * more through a full parse.
 */
#include "core/md_blocks/md_syntaxes.h"

#include <gtest/gtest.h>

namespace zd::mdblocks {
namespace {

// The parser is built anew for each call, so nothing carries over between parses. The nodes are
// used after it is gone and so must not depend on it.
MdNodes parseMain(const QString &md) {
    GfmParser p(converterBlockSyntaxes(), converterInlineSyntaxes(true));
    return p.parse(md);
}

// Takes a child of the first top-level node without checking for siblings. The reference points
// into top, so the caller has to keep that list alive; at() throws on a missing node instead of
// reading past the end.
const MdNode &onlyInline(const MdNodes &top, int index = 0) {
    return *top.at(0)->children.at(std::size_t(index));
}

TEST(Syntaxes, DisplayMathBlocks) {
    struct Case {
        const char *md;
        const char *tex;
    };
    // On one line the delimiters and the blanks inside them go; over several lines each content
    // line keeps its newline, hence "a+b" against "a+b\n". An unclosed block runs to the end of
    // the text. A "\]" may end a one-line "$$" formula, but as a line of its own it is content
    // there.
    const Case cases[] = {
        {"$$\na+b\n$$\n", "a+b\n"},
        {"$$ a+b $$", "a+b"},
        {"\\[ x \\]", "x"},
        {"$$ y \\]", "y"},
        {"\\[\nrest\nof it", "rest\nof it\n"},
        {"$$\na\n\\]\nb\n$$", "a\n\\]\nb\n"},
    };
    for (const auto &c : cases) {
        const MdNodes top = parseMain(QString::fromUtf8(c.md));
        ASSERT_EQ(top.size(), 1u) << c.md;
        ASSERT_EQ(top[0]->tag, QStringLiteral("p")) << c.md;
        ASSERT_EQ(top[0]->children.size(), 1u);
        EXPECT_EQ(top[0]->children[0]->tag, QStringLiteral("tex-block"));
        EXPECT_EQ(top[0]->children[0]->textContent(), QString::fromUtf8(c.tex)) << c.md;
    }
}

// The body is kept as raw Markdown in an attribute, while the summary becomes the first child with
// its text trimmed.
TEST(Syntaxes, DetailsSections) {
    const MdNodes top = parseMain(QStringLiteral("<details>\n<summary> Title </summary>\nbody line\n</details>\nafter"));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0]->tag, QStringLiteral("details"));
    EXPECT_EQ(*top[0]->attr(QStringLiteral("body-markdown")), QStringLiteral("body line"));
    EXPECT_EQ(top[0]->children.at(0)->tag, QStringLiteral("summary"));
    EXPECT_EQ(top[0]->children.at(0)->textContent(), QStringLiteral("Title"));
    // A tag with attributes opens nothing; it is raw HTML.
    const MdNodes plain = parseMain(QStringLiteral("<details open>\nx\n</details>"));
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain[0]->isText());
    // A nested section is body text; the first closing line ends the outer one.
    const MdNodes nested = parseMain(QStringLiteral("<details>\n<details>\ninner\n</details>\nouter\n</details>"));
    // The second opening line does not raise a nesting depth, so the body ends before the first
    // closing line and "outer" is no part of it.
    EXPECT_EQ(*nested[0]->attr(QStringLiteral("body-markdown")), QStringLiteral("<details>\ninner"));
}

TEST(Syntaxes, WikiLinks) {
    // Only the first bar separates, so "label | more" stays whole, and both halves are trimmed.
    // Without a bar the inner text serves as target and label with its blanks kept. The text " and
    // " is child 1, so the second link is child 2.
    const MdNodes top = parseMain(QStringLiteral("[[ Target | label | more ]] and [[  spaced  ]]"));
    const MdNode &a = onlyInline(top, 0);
    EXPECT_EQ(a.tag, QStringLiteral("wiki-link"));
    EXPECT_EQ(*a.attr(QStringLiteral("href")), QStringLiteral("Target"));
    EXPECT_EQ(a.textContent(), QStringLiteral("label | more"));
    const MdNode &b = onlyInline(top, 2);
    EXPECT_EQ(*b.attr(QStringLiteral("href")), QStringLiteral("  spaced  "));
    EXPECT_EQ(b.textContent(), QStringLiteral("  spaced  "));
}

TEST(Syntaxes, MarkerTextEscapes) {
    struct Case {
        const char *in;
        const char *out;
    };
    // A backslash goes only before punctuation, so "\s" and "\a" keep theirs. A closed code span
    // is copied as it stands; a backtick run without its partner opens no code, and the escape
    // after it is resolved.
    const Case cases[] = {
        {"no escapes", "no escapes"},
        {"a\\*b", "a*b"},
        {"`a\\*b` c\\_d", "`a\\*b` c_d"},
        {"{qx-tc:\\red}x", "{qx-tc:\\red}x"},
        {"``unclosed\\*", "``unclosed*"},
        {"back\\slash\\a", "back\\slash\\a"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(unescapeQxMarkerText(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    const MdNodes top = parseMain(QStringLiteral("{qx-tc:red}a\\*b{/qx-tc}"));
    const MdNode &m = onlyInline(top);
    EXPECT_EQ(m.tag, QStringLiteral("qx-tc"));
    EXPECT_EQ(*m.attr(QStringLiteral("color")), QStringLiteral("red"));
    EXPECT_EQ(m.textContent(), QStringLiteral("a*b"));
}

TEST(Syntaxes, LongRunsInsideWordsAreSkipped) {
    const QString word(40, u'a');
    // Offset 0 is the start of the word and skips nothing; from offset 1 the remaining 39 of 40
    // letters are skipped. A blank or an at sign after the run, as in an email address, prevents
    // the skip, and a run of 20 is too short.
    EXPECT_EQ(LongAlnumRunSkipSyntax::skipLength(word + u'.', 0), 0);
    EXPECT_EQ(LongAlnumRunSkipSyntax::skipLength(word + u'.', 1), 39);
    EXPECT_EQ(LongAlnumRunSkipSyntax::skipLength(word + u' ', 1), 0);
    EXPECT_EQ(LongAlnumRunSkipSyntax::skipLength(word + QStringLiteral("@example.com"), 1), 0);
    EXPECT_EQ(LongAlnumRunSkipSyntax::skipLength(QString(20, u'a') + u'.', 1), 0);
    // The skipped run stays one text node.
    const MdNodes top = parseMain(QStringLiteral("x") + word + QStringLiteral(". tail"));
    ASSERT_EQ(top[0]->children.size(), 1u);
    EXPECT_EQ(top[0]->children[0]->text, QStringLiteral("x") + word + QStringLiteral(". tail"));
}

TEST(Syntaxes, DollarMathLeavesMoneyAlone) {
    // The two dollars could enclose "5 or ", which must not become a formula.
    const MdNodes money = parseMain(QStringLiteral("costs $5 or $10 today"));
    for (const auto &n : money[0]->children)
        EXPECT_TRUE(n->isText());
    const MdNodes math = parseMain(QStringLiteral("$\\alpha$"));
    const MdNode &t = onlyInline(math);
    EXPECT_EQ(t.tag, QStringLiteral("tex-inline"));
    EXPECT_EQ(t.textContent(), QStringLiteral("\\alpha"));
    const MdNodes paren = parseMain(QStringLiteral("\\(x^2\\)"));
    EXPECT_EQ(onlyInline(paren).tag, QStringLiteral("tex-inline"));
    EXPECT_EQ(onlyInline(paren).textContent(), QStringLiteral("x^2"));
}

// An opening marker finds no partner on the next line, so both markers stay literal text. The
// number of text nodes is left open.
TEST(Syntaxes, MarkersDoNotCrossLines) {
    const MdNodes top = parseMain(QStringLiteral("{qx-u}a\nb{/qx-u}"));
    for (const auto &n : top[0]->children)
        EXPECT_TRUE(n->isText());
}

} // namespace
} // namespace zd::mdblocks
