// The editable HTML tree: parsing keeps unknown element names, edits stay linked, the written
// HTML parses back to the same tree, deep nesting is walked without recursion, and parsing
// bounds the nesting while keeping its text.
#include "import/other_apps/notes/sources/html_dom.h"

#include "core/clipboard/gumbo_tree.h"
#include "utils/first_call/gumbo_defaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace zd {
namespace {

// A parsed node written out with everything the tree keeps of it: kind, name, attributes in
// order, text, children.
QString gumboNodeText(const GumboNode *g) {
    QString out;
    std::vector<std::pair<const GumboNode *, bool>> stack{{g, false}};
    while (!stack.empty()) {
        const auto [n, leaving] = stack.back();
        stack.pop_back();
        if (n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE) {
            const GumboElement &e = n->v.element;
            QString name;
            if (e.tag != GUMBO_TAG_UNKNOWN) {
                name = QString::fromLatin1(gumbo_normalized_tagname(e.tag));
            } else {
                auto original = e.original_tag;
                gumbo_tag_from_original_text(&original);
                name = QString::fromUtf8(original.data, qsizetype(original.length)).toLower();
            }
            if (leaving) {
                out += QStringLiteral("</") + name + QLatin1Char('>');
                continue;
            }
            out += QLatin1Char('<') + name;
            for (unsigned k = 0; k < e.attributes.length; ++k) {
                const auto *a = static_cast<const GumboAttribute *>(e.attributes.data[k]);
                out += QLatin1Char(' ') + QString::fromUtf8(a->name).toLower() + QStringLiteral("=[") +
                       QString::fromUtf8(a->value) + QLatin1Char(']');
            }
            out += QLatin1Char('>');
            stack.push_back({n, true});
            for (unsigned k = e.children.length; k > 0; --k)
                stack.push_back({static_cast<const GumboNode *>(e.children.data[k - 1]), false});
        } else if (n->type == GUMBO_NODE_COMMENT) {
            out += QStringLiteral("C[") + QString::fromUtf8(n->v.text.text) + QLatin1Char(']');
        } else if (n->type != GUMBO_NODE_DOCUMENT) {
            out += QStringLiteral("T[") + QString::fromUtf8(n->v.text.text) + QLatin1Char(']');
        } else {
            for (unsigned k = n->v.document.children.length; k > 0; --k)
                stack.push_back({static_cast<const GumboNode *>(n->v.document.children.data[k - 1]), false});
        }
    }
    return out;
}

QString htmlNodeText(const HtmlNode *root) {
    QString out;
    std::vector<std::pair<const HtmlNode *, bool>> stack;
    for (const HtmlNode *c = root->lastChild(); c; c = c->previousSibling())
        stack.push_back({c, false});
    while (!stack.empty()) {
        const auto [n, leaving] = stack.back();
        stack.pop_back();
        if (n->isElement()) {
            if (leaving) {
                out += QStringLiteral("</") + n->tag() + QLatin1Char('>');
                continue;
            }
            out += QLatin1Char('<') + n->tag();
            for (const auto &[name, value] : n->attributes())
                out += QLatin1Char(' ') + name + QStringLiteral("=[") + value + QLatin1Char(']');
            out += QLatin1Char('>');
            stack.push_back({n, true});
            for (const HtmlNode *c = n->lastChild(); c; c = c->previousSibling())
                stack.push_back({c, false});
        } else if (n->kind() == HtmlNode::Kind::Comment) {
            out += QStringLiteral("C[") + n->text() + QLatin1Char(']');
        } else {
            out += QStringLiteral("T[") + n->text() + QLatin1Char(']');
        }
    }
    return out;
}

// The same HTML parsed with the parser's own allocation, each name made for its node.
QString plainParseText(const QString &html) {
    const QByteArray utf8 = html::limitNesting(html).toUtf8();
    GumboOutput *output = gumbo_parse_with_options(&gumboDefaultOptions(), utf8.constData(), size_t(utf8.size()));
    const QString text = gumboNodeText(output->document);
    gumbo_destroy_output(&gumboDefaultOptions(), output);
    return text;
}

// The tree (and the parser's tree under it) keeps what a plain parse gives, node for node:
// shared element and attribute names, nodes kept in blocks and the parser's arena change
// nothing, in small documents and in ones of many thousands of nodes.
TEST(HtmlDom, TreeIsThePlainParseNodeForNode) {
    QString large;
    for (int i = 0; i < 6000; ++i)
        large += QStringLiteral("<div STYLE=\"color:#%1\">Paragraph %2 with <b>bold</b>, <x-Tag Data-A=\"%2\">own</x-Tag>"
                                " <a HREF=\"https://example.com/%2\">a link</a> &amp; <!-- c%2 --><img src=\"i%2.png\"></div>")
                     .arg(i % 9)
                     .arg(i);
    const struct {
        const char *name;
        QString html;
    } cases[] = {
        {"empty", QString()},
        {"one text", QStringLiteral("x")},
        {"one element", QStringLiteral("<p>a</p>")},
        {"unknown and upper-case names", QStringLiteral("<EN-NOTE Style=\"a\"><en-todo CHECKED=\"true\"/>t<X-y q=1>z</X-y></EN-NOTE>")},
        {"repeated attribute", QStringLiteral("<span class=a class=b title=\"t\">s</span>")},
        {"implied table rows and bodies", QStringLiteral("<table><td>1<td>2</table>")},
        {"comments and entities", QStringLiteral("<!-- a --><p>&lt;&eacute;&#x1F600;</p><!-- b -->")},
        {"many thousand nodes", large},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString expected = plainParseText(c.html);
        HtmlDocument doc(c.html);
        EXPECT_EQ(htmlNodeText(doc.documentNode()), expected);
        const html::GumboTree tree(c.html);
        ASSERT_NE(tree.root(), nullptr);
        const QByteArray utf8 = html::limitNesting(c.html).toUtf8();
        GumboOutput *plain = gumbo_parse_with_options(&gumboDefaultOptions(), utf8.constData(), size_t(utf8.size()));
        EXPECT_EQ(gumboNodeText(tree.root()), gumboNodeText(plain->root));
        gumbo_destroy_output(&gumboDefaultOptions(), plain);
    }
}

// Nodes made by edits after a large parse stay where they were put, across many blocks.
TEST(HtmlDom, NodesMadeAfterALargeParseStayLinked) {
    QString html;
    for (int i = 0; i < 3000; ++i)
        html += QStringLiteral("<p>%1</p>").arg(i);
    HtmlDocument doc(html);
    std::vector<HtmlNode *> made;
    for (int i = 0; i < 10000; ++i) {
        HtmlNode *span = doc.createElement(QStringLiteral("SPAN"));
        span->appendChild(doc.createText(QString::number(i)));
        doc.body()->appendChild(span);
        made.push_back(span);
    }
    const auto spans = doc.body()->descendants({u"span"});
    ASSERT_EQ(spans.size(), made.size());
    EXPECT_TRUE(std::equal(spans.begin(), spans.end(), made.begin()));
    EXPECT_EQ(made.back()->textContent(), QStringLiteral("9999"));
    EXPECT_EQ(doc.body()->descendants({u"p"}).size(), 3000u);
    EXPECT_EQ(doc.body()->descendants({u"p"}).back()->textContent(), QStringLiteral("2999"));
}

TEST(HtmlDom, KeepsUnknownElementNamesAndAttributes) {
    HtmlDocument doc(QStringLiteral("<en-note style=\"x:1\"><en-crypt cipher=\"AES\">abc</en-crypt><p>t</p></en-note>"));
    const auto notes = doc.body()->descendants({u"en-note"});
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0]->attribute(u"style"), QStringLiteral("x:1"));
    const auto crypts = doc.body()->descendants({u"en-crypt"});
    ASSERT_EQ(crypts.size(), 1u);
    EXPECT_EQ(crypts[0]->attribute(u"cipher"), QStringLiteral("AES"));
    EXPECT_EQ(crypts[0]->textContent(), QStringLiteral("abc"));
    EXPECT_TRUE(crypts[0]->attribute(u"missing").isNull());
}

TEST(HtmlDom, EditsAndWritesBack) {
    HtmlDocument doc(QStringLiteral("<p>a<b>b</b>c</p><div id=\"d\">x</div>"));
    HtmlNode *b = doc.body()->descendants({u"b"}).front();
    HtmlNode *span = doc.createElement(QStringLiteral("span"));
    span->setAttribute(QStringLiteral("title"), QStringLiteral("a\"&b"));
    span->appendChild(doc.createText(QStringLiteral("<1 & 2>")));
    b->replaceWith(span);
    EXPECT_FALSE(b->isConnected());
    EXPECT_TRUE(span->isConnected());
    HtmlNode *div = doc.body()->descendants({u"div"}).front();
    div->remove();
    doc.body()->prependChild(div);
    EXPECT_EQ(doc.body()->outerHtml(),
              QStringLiteral("<body><div id=\"d\">x</div><p>a<span title=\"a&quot;&amp;b\">&lt;1 &amp; 2&gt;</span>c</p></body>"));
    // Written HTML reads back to the same HTML.
    HtmlDocument again(doc.outerHtml());
    EXPECT_EQ(again.outerHtml(), doc.outerHtml());
}

TEST(HtmlDom, VoidElementsAndPreNewline) {
    HtmlDocument doc(QStringLiteral("<pre>\n\nx</pre><img src=\"a.png\"><br>"));
    const QString html = doc.body()->outerHtml();
    EXPECT_EQ(html, QStringLiteral("<body><pre>\n\nx</pre><img src=\"a.png\"><br></body>"));
    HtmlDocument again(html);
    EXPECT_EQ(again.body()->descendants({u"pre"}).front()->textContent(), QStringLiteral("\nx"));
}

TEST(HtmlDom, TenThousandDeepNestingIsWalkedIteratively) {
    // Parsing flattens such nesting (below); a tree built by edits may still stand this deep.
    constexpr int kDepth = 10000;
    HtmlDocument doc(QString{});
    HtmlNode *at = doc.body();
    for (int i = 0; i < kDepth; ++i) {
        HtmlNode *div = doc.createElement(QStringLiteral("div"));
        at->appendChild(div);
        at = div;
    }
    at->appendChild(doc.createText(QStringLiteral("deep")));
    EXPECT_EQ(doc.body()->descendants({u"div"}).size(), size_t(kDepth));
    EXPECT_EQ(doc.body()->textContent(), QStringLiteral("deep"));
    EXPECT_TRUE(at->isConnected());
    const QString out = doc.body()->outerHtml();
    EXPECT_EQ(out.count(QStringLiteral("</div>")), kDepth);
    EXPECT_TRUE(out.contains(QStringLiteral("deep")));
}

TEST(HtmlDom, ParsedNestingIsBoundedAndItsTextKept) {
    // Block and inline nesting far past the bound, closed and left open: the tree stops near
    // the bound, and every word stays, in order, in the deepest element kept.
    struct Case {
        const char *name;
        QString open, close;
        bool closed;
        bool nests; // false: the parser closes each before the next (and reopens only three bold)
        QString prefix = {}; // once, before everything
    };
    const Case cases[] = {
        {"div", QStringLiteral("<div>"), QStringLiteral("</div>"), true, true},
        {"div left open", QStringLiteral("<div>"), QString(), false, true},
        {"span", QStringLiteral("<span style=\"color:red\">"), QStringLiteral("</span>"), true, true},
        {"list", QStringLiteral("<ul><li>"), QStringLiteral("</li></ul>"), true, true},
        {"table", QStringLiteral("<table><tr><td>"), QStringLiteral("</td></tr></table>"), true, true},
        {"bold reopened", QStringLiteral("<p><b>"), QStringLiteral("</p>"), true, false},
        // Markup that closes elements for a naive count but not for the parser.
        {"end tag inside a script", QStringLiteral("<div><script>x</div></script>"), QString(), false, true},
        {"form ended under a span", QStringLiteral("<form><span></form>"), QString(), false, true},
        {"end tag in a body that has ended", QStringLiteral("<body><span></body>"), QString(), false, true},
        {"raw text inside drawings", QStringLiteral("<svg><style><g></style></svg><div>"), QString(), false, true},
        // Past the bound each span is taken out, which must not join the '<' before it and
        // the "i>" after it into an italic element.
        {"a lone '<' before a tag taken out", QStringLiteral("<<span>i>"), QString(), false, true},
        // The parser drops cells and their ends outside a table, so the division stays open.
        {"cells outside a table", QStringLiteral("<td><div></td>"), QString(), false, true},
        // A table started right in another ends that one; cells after both stand outside.
        {"a table started in a table", QStringLiteral("<table><table></table><td><div></td>"), QString(), false, true},
        // In a drawing a cell is an element of the drawing: a second one stands inside the first.
        {"cells inside a drawing", QStringLiteral("<td>"), QString(), false, true, QStringLiteral("<svg>")},
        // Text after the heading opens the three emphases again; the next heading stands in
        // them, and its own three are opened again inside the first ones.
        {"emphases closed by headings", QStringLiteral("<h1><em><em><em></h1>x"), QString(), false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        constexpr int kDepth = 5000;
        QString html = c.prefix + QStringLiteral("top ") + c.open.repeated(kDepth / 2) + QStringLiteral(" middle ") +
                       c.open.repeated(kDepth / 2) + QStringLiteral(" bottom") + c.close.repeated(kDepth) +
                       QStringLiteral("<p>after</p>");
        HtmlDocument doc(html);
        int deepest = 0;
        for (const HtmlNode *t : doc.body()->textDescendants()) {
            int depth = 0;
            for (const HtmlNode *p = t->parent(); p; p = p->parent())
                ++depth;
            deepest = std::max(deepest, depth);
        }
        EXPECT_LE(deepest, 2 * html::kMaxParseDepth);
        if (c.nests)
            EXPECT_GE(deepest, html::kMaxParseDepth / 2);
        const QString text = doc.body()->textContent().simplified();
        // In order (script and style text may stand between them).
        const qsizetype top = text.indexOf(QStringLiteral("top ")), middle = text.indexOf(QStringLiteral(" middle ")),
                        bottom = text.indexOf(QStringLiteral(" bottom"));
        EXPECT_TRUE(top == 0 && middle > top && bottom > middle) << text.left(80).toStdString();
        if (c.closed)
            EXPECT_TRUE(text.endsWith(QStringLiteral("after"))) << text.right(80).toStdString();
    }
}

} // namespace
} // namespace zd
