// Markdown of other tools read by the editor's reader, checked against cmark-gfm's reading of
// the same text: the block outline and the visible text of paragraphs agree.
#include "codec_test_support.h"
#include "core/editor/inline_codec.h"
#include "core/editor/styled_display.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm-extension_api.h>
#include <cmark-gfm.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace folivane;

namespace {

// Joins the literals of text and code and goes down into everything else, so emphasis and links
// leave only their words. A node that has neither a literal taken here nor children adds nothing.
QString plainOf(cmark_node *node) {
    QString out;
    for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
        const int type = cmark_node_get_type(c);
        if (type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE)
            out += QString::fromUtf8(cmark_node_get_literal(c));
        else if (type == CMARK_NODE_SOFTBREAK)
            out += QLatin1Char('\n');
        else
            out += plainOf(c);
    }
    return out;
}

// Writes one entry per block, in the same spelling as ourOutline, since the two lists are compared
// as text. Nested lists are flattened: "- b" with "- nested" below gives "li b" and then "li
// nested", so neither depth nor the kind of list is compared.
void outlineOf(cmark_node *node, QStringList &out) {
    for (cmark_node *c = cmark_node_first_child(node); c; c = cmark_node_next(c)) {
        const QString typeName = QString::fromUtf8(cmark_node_get_type_string(c));
        switch (cmark_node_get_type(c)) {
        case CMARK_NODE_HEADING:
            out << QStringLiteral("h%1 %2").arg(cmark_node_get_heading_level(c)).arg(plainOf(c));
            break;
        case CMARK_NODE_PARAGRAPH:
            out << QStringLiteral("p ") + plainOf(c);
            break;
        case CMARK_NODE_LIST:
            outlineOf(c, out);
            break;
        case CMARK_NODE_ITEM: {
            QString text;
            // Null for an empty item, which then gives an entry without text.
            cmark_node *first = cmark_node_first_child(c);
            if (first && cmark_node_get_type(first) == CMARK_NODE_PARAGRAPH)
                text = plainOf(first);
            // A task item keeps the node type of a plain item; only its type string tells the two
            // apart.
            if (typeName == QStringLiteral("tasklist"))
                out << QStringLiteral("task%1 ").arg(cmark_gfm_extensions_get_tasklist_item_checked(c) ? "+" : "-") + text;
            else
                out << QStringLiteral("li ") + text;
            // Starts after the first child, whose text is already in the entry, and follows only
            // lists; a second paragraph within an item leaves no entry.
            for (cmark_node *sub = first ? cmark_node_next(first) : nullptr; sub; sub = cmark_node_next(sub))
                if (cmark_node_get_type(sub) == CMARK_NODE_LIST)
                    outlineOf(sub, out);
            break;
        }
        case CMARK_NODE_CODE_BLOCK:
            // The literal of a code block ends with a newline that the editor's text lacks, so it
            // is cut: "print(1)\n" becomes "code:python print(1)".
            out << QStringLiteral("code:") + QString::fromUtf8(cmark_node_get_fence_info(c)) + QLatin1Char(' ') +
                       QString::fromUtf8(cmark_node_get_literal(c)).chopped(1);
            break;
        // The whole quote is one entry, with its child blocks joined by newlines. A soft break
        // inside a paragraph is a newline too, so "> quoted" and "> second" give "quote
        // quoted\nsecond".
        case CMARK_NODE_BLOCK_QUOTE: {
            QStringList lines;
            for (cmark_node *q = cmark_node_first_child(c); q; q = cmark_node_next(q))
                lines << plainOf(q);
            out << QStringLiteral("quote ") + lines.join(QLatin1Char('\n'));
            break;
        }
        case CMARK_NODE_THEMATIC_BREAK:
            out << QStringLiteral("hr");
            break;
        default:
            // Tables come from an extension whose node type is assigned when it is registered, so
            // it cannot be a case label and is recognised by name.
            if (typeName == QStringLiteral("table")) {
                // The header row is a child like the others, but the delimiter row is no node: the
                // sample table with two columns and two body rows gives table:2x3.
                int rows = 0;
                for (cmark_node *r = cmark_node_first_child(c); r; r = cmark_node_next(r))
                    ++rows;
                out << QStringLiteral("table:%1x%2").arg(cmark_gfm_extensions_get_table_columns(c)).arg(rows);
            } else {
                // A block of another kind shows up under its own name instead of dropping out of
                // the comparison.
                out << typeName;
            }
        }
    }
}

QStringList cmarkOutline(const QString &markdown) {
    // Must come before the lookup by name below, which finds only registered extensions.
    cmark_gfm_core_extensions_ensure_registered();
    cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
    // Attached before any text is fed, because the extensions take part in parsing; without them a
    // table would be read as a paragraph.
    for (const char *ext : {"table", "tasklist", "strikethrough"})
        cmark_parser_attach_syntax_extension(parser, cmark_find_syntax_extension(ext));
    const QByteArray utf8 = markdown.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node *doc = cmark_parser_finish(parser);
    QStringList out;
    outlineOf(doc, out);
    // The caller owns the tree that finish returned. It can go now because out holds copies of the
    // text, not pointers into the nodes.
    cmark_node_free(doc);
    cmark_parser_free(parser);
    return out;
}

// Uses a fresh clock and editor state for each call, so one text cannot influence the next. The
// node kinds are tried from table to paragraph, and each branch spells its entry as outlineOf
// does.
QStringList ourOutline(const QString &markdown) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    QStringList out;
    for (const auto &n : reader.markdownReader().markdownToParagraphNodes(markdown)) {
        if (isBlankLine(n) && nodeAs<ParagraphNode>(n)->text().text() == QString(QChar(0x200B)))
            continue; // extra blank lines: CommonMark has no block for them
        if (auto t = nodeAs<TableNode>(n)) {
            out << QStringLiteral("table:%1x%2").arg(t->colCount()).arg(t->rowCount());
            continue;
        }
        if (auto task = nodeAs<TaskNode>(n)) {
            out << QStringLiteral("task%1 ").arg(task->isComplete() ? "+" : "-") +
                       QString::fromStdString(draftAttributedTextToTextAndSpans(task->text())["text"].get<std::string>());
            continue;
        }
        if (auto li = nodeAs<ListItemNode>(n)) {
            out << QStringLiteral("li ") + QString::fromStdString(draftAttributedTextToTextAndSpans(li->text())["text"].get<std::string>());
            continue;
        }
        auto p = nodeAs<ParagraphNode>(n);
        // The counterpart of the default branch in outlineOf: an unforeseen node appears by name
        // and makes the comparison fail visibly.
        if (!p) {
            out << n->typeName();
            continue;
        }
        const QString visible = QString::fromStdString(paragraphToVisibleTextAndSpans(p->text())["text"].get<std::string>());
        const QString storedTypeName = p->getMetadataValue(QStringLiteral("qxBlockType")).toString();
        // The stored type decides first, then the quote, then a heading level; a paragraph with
        // none of these marks is a plain one.
        if (storedTypeName == QStringLiteral("hr"))
            out << QStringLiteral("hr");
        else if (storedTypeName == QStringLiteral("code_block"))
            out << QStringLiteral("code:") + p->getMetadataValue(QStringLiteral("language")).toString() + QLatin1Char(' ') + plainText(p->text());
        else if (p->blockType() == QStringLiteral("blockquote"))
            out << QStringLiteral("quote ") + visible;
        else if (p->getMetadataValue(QStringLiteral("qxHeadingLevel")).isValid())
            out << QStringLiteral("h%1 ").arg(p->getMetadataValue(QStringLiteral("qxHeadingLevel")).toInt()) + visible;
        else
            out << QStringLiteral("p ") + visible;
    }
    return out;
}

// The parameter is the Markdown itself as UTF-8, which the test decodes before use.
class MarkdownOracle : public ::testing::TestWithParam<const char *> {};

TEST_P(MarkdownOracle, OutlineAgreesWithCmarkGfm) {
    const QString md = QString::fromUtf8(GetParam());
    // Joined into one string with an entry per line, so that a failure shows the differing blocks
    // within the whole outline.
    EXPECT_EQ(ourOutline(md).join(QLatin1Char('\n')).toStdString(), cmarkOutline(md).join(QLatin1Char('\n')).toStdString());
}

// The second text, for example, has to give li a, li b, li nested, li deeper, li one and li two
// from both readers, and the one made only of rules three times hr.
INSTANTIATE_TEST_SUITE_P(
    OtherTools, MarkdownOracle,
    ::testing::Values("# Title\n\nSome text\n\n## Part two\nmore",
                      "- a\n- b\n  - nested\n    - deeper\n\n1. one\n2. two",
                      "- [x] done\n- [ ] open",
                      "```python\nprint(1)\n```\n\n```\nplain\n```",
                      "> quoted\n> second\n\n---\n\nafter",
                      "| Left | Right |\n|:-----|------:|\n| **a** | `b` |\n| c | d |",
                      "这是**重要**的，*斜体*文字和~~删除~~",
                      "混合 **bold 中文** and *italic テキスト*",
                      "***\n___\n---",
                      "see [site](https://x.org/a_(b)) and `code`"));

// Where the editor's reader deliberately reads otherwise than CommonMark.
TEST(MarkdownOracle, DocumentedDivergences) {
    // Spaced hyphens are a list item here (the rule test only takes unbroken runs).
    EXPECT_EQ(ourOutline("- - -").join('\n').toStdString(), "li - -");
    // The other reading is pinned as well, so the test also notices if the two readers come to
    // agree.
    EXPECT_EQ(cmarkOutline("- - -").join('\n').toStdString(), "hr");
    // A number with a closing parenthesis reaches an ordered item only through the older-prefix pass.
    EXPECT_EQ(ourOutline("3) three").join('\n').toStdString(), "li three");
}

} // namespace
