/*
 * Checks which elements parsePreviewMarkdown makes of formulas, highlights, wiki links, images and
 * details sections, and which labels display formulas get. The parsing tests collect the elements
 * of one tag from the whole tree and compare their texts or attributes in document order. The
 * label test does no parsing: it feeds formula sources to texBlockLabel one after another with a
 * shared counter, so the order of its cases is part of what it checks.
 */
#include "core/md_preview/preview_syntaxes.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zd;
using namespace zd::mdpreview;
using mdblocks::MdNode;

namespace {

// Every element below the nodes, depth first.
void previewWalk(const MdNodes &nodes, const std::function<void(const MdNode &)> &visit) {
    // An element is visited before its children, which gives document order; the tests that
    // compare results by index rely on it. Text nodes are passed over.
    for (const MdNodePtr &node : nodes) {
        if (node->isElement()) {
            visit(*node);
            previewWalk(node->children, visit);
        }
    }
}

// The pointers lead into the given nodes and own nothing, so the caller must keep that list in a
// variable while using them. An empty result means that the tag occurs at no depth.
std::vector<const MdNode *> elementsTagged(const MdNodes &nodes, const QString &tag) {
    std::vector<const MdNode *> found;
    previewWalk(nodes, [&](const MdNode &n) {
        if (n.tag == tag)
            found.push_back(&n);
    });
    return found;
}

} // namespace

TEST(PreviewSyntaxes, TexBlocksNeedTheirOwnClosingLine) {
    struct Case {
        const char *markdown;
        const char *content; // of the one tex-block, nullptr: none
    };
    // The opening line may have blanks around its delimiter, and only the matching delimiter on a
    // later line ends the block. Each content line keeps a newline; the unclosed block gets one
    // that its source lacks.
    const Case cases[] = {
        {"$$\na = b\nc = d\n$$\nafter", "a = b\nc = d\n"},
        {"  \\[  \nx\n$$\ny\n\\]", "x\n$$\ny\n"}, // a "$$" line does not close a "\[" block
        {"$$\nruns to the end", "runs to the end\n"},
        {"$$x$$ on one line", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const MdNodes nodes = parsePreviewMarkdown(QString::fromUtf8(c.markdown));
        const auto blocks = elementsTagged(nodes, QStringLiteral("tex-block"));
        // There is no first block to compare in this case, so the loop has to move on before
        // blocks[0].
        if (!c.content) {
            EXPECT_TRUE(blocks.empty());
            continue;
        }
        ASSERT_EQ(blocks.size(), 1u);
        EXPECT_EQ(blocks[0]->textContent(), QString::fromUtf8(c.content));
    }
    // On one line the inline pattern takes it from the second dollar to the last: "x$".
    const MdNodes oneLine = parsePreviewMarkdown(QStringLiteral("$$x$$ on one line"));
    const auto inlines = elementsTagged(oneLine, QStringLiteral("tex-inline"));
    ASSERT_EQ(inlines.size(), 1u);
    EXPECT_EQ(inlines[0]->textContent(), QStringLiteral("x$"));
}

TEST(PreviewSyntaxes, InlineElementsAndTheirTexts) {
    struct Case {
        const char *markdown;
        const char *tag;
        std::vector<const char *> texts;
    };
    // An empty list of texts means that no such element may appear, as with escaped dollars. The
    // first bar alone splits a wiki link, so "a|b|c" shows "b|c".
    const Case cases[] = {
        {"a $x^2$ b", "tex-inline", {"x^2"}},
        {"price \\$5 and \\$6", "tex-inline", {}},
        {"see \\(y\\) here", "tex-inline", {"y"}},
        {"==a== and ==b==", "mark", {"a", "b"}},
        {"[[Note Title|shown]]", "wiki-link", {"shown"}},
        {"[[a|b|c]]", "wiki-link", {"b|c"}},
        {"[[ spaced ]]", "wiki-link", {" spaced "}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.markdown);
        const MdNodes nodes = parsePreviewMarkdown(QString::fromUtf8(c.markdown));
        const auto found = elementsTagged(nodes, QString::fromUtf8(c.tag));
        // The counts must agree before the loop, which indexes both lists with the same i.
        ASSERT_EQ(found.size(), c.texts.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i]->textContent(), QString::fromUtf8(c.texts[i]));
    }
    const MdNodes linkNodes = parsePreviewMarkdown(QStringLiteral("[[Note Title |shown]] [[a|b|c]] [[ x ]]"));
    const auto links = elementsTagged(linkNodes, QStringLiteral("wiki-link"));
    ASSERT_EQ(links.size(), 3u);
    // The blank before the bar is trimmed from the target, but a link without a bar keeps the
    // blanks at both ends.
    const QString hrefs[] = {QStringLiteral("Note Title"), QStringLiteral("a"), QStringLiteral(" x ")};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*links[i]->attr(QStringLiteral("href")), hrefs[i]);
}

TEST(PreviewSyntaxes, ImagesAndDetailsBlocks) {
    // Plain Markdown ends an unbracketed link address at a blank, yet here "a b.png" has to arrive
    // whole. The ";300" stays part of the alt text.
    const MdNodes imageNodes = parsePreviewMarkdown(QStringLiteral("![Diagram;300](att://a b.png)"));
    const auto images = elementsTagged(imageNodes, QStringLiteral("daveruznotes-img"));
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(*images[0]->attr(QStringLiteral("alt")), QStringLiteral("Diagram;300"));
    EXPECT_EQ(*images[0]->attr(QStringLiteral("src")), QStringLiteral("att://a b.png"));

    // Text behind the opening tag on its line is lost. The body stays raw, so "**two**" keeps its
    // stars, and the newline before the closing line is not part of it.
    const MdNodes nodes = parsePreviewMarkdown(QStringLiteral("<details>summary dropped\nline one\n**two**\n</details>\nafter"));
    const auto details = elementsTagged(nodes, QStringLiteral("pre"));
    ASSERT_EQ(details.size(), 1u);
    EXPECT_EQ(*details[0]->attr(QStringLiteral("class")), QStringLiteral("daveruznotes-details"));
    EXPECT_EQ(*details[0]->attr(QStringLiteral("data-content")), QStringLiteral("line one\n**two**"));
    // Indented, it is no details block.
    const MdNodes indented = parsePreviewMarkdown(QStringLiteral(" <details>\nx\n</details>"));
    // Some other rule may still produce a pre element, so only the missing data-content is
    // checked; finding no pre at all passes too.
    for (const MdNode *pre : elementsTagged(indented, QStringLiteral("pre")))
        EXPECT_EQ(pre->attr(QStringLiteral("data-content")), nullptr);
}

TEST(PreviewSyntaxes, EquationLabelsAndTheCounter) {
    TexNumberingController counter;
    struct Case {
        const char *content;
        std::optional<QString> label;
        const char *source;
    };
    // Only formulas without a command take a number: "a = b" gets 1, the five after it take none,
    // and "j = k" gets 2. A \notag wins over a \tag beside it, and \tag* leaves out the
    // parentheses.
    const Case cases[] = {
        {"a = b", QStringLiteral("(1)"), "a = b"},
        {"c = d \\notag", std::nullopt, "c = d"},
        {"e = f \\tag{A}", QStringLiteral("(A)"), "e = f"},
        {"g \\tag*{B}", QStringLiteral("B"), "g"},
        {"h \\tag{}", QStringLiteral("()"), "h"},
        {"i \\notag \\tag{C}", std::nullopt, "i"},
        {"j = k", QStringLiteral("(2)"), "j = k"},
    };
    for (const Case &c : cases) {
        const TexBlockLabel label = texBlockLabel(QString::fromUtf8(c.content), counter);
        EXPECT_EQ(label.label, c.label) << c.content;
        // Both sides are trimmed because the blanks left behind by a removed command do not matter
        // here.
        EXPECT_EQ(label.source.trimmed(), QString::fromUtf8(c.source).trimmed()) << c.content;
    }
    // current() is the last number given out, while next() counts up first and so gives 1 after a
    // reset.
    EXPECT_EQ(counter.current(), 2);
    counter.reset();
    EXPECT_EQ(counter.next(), 1);
}
