// The editable HTML tree: parsing keeps unknown element names, edits stay linked, the written
// HTML parses back to the same tree, deep nesting is walked without recursion, and parsing
// bounds the nesting while keeping its text.
#include "import/other_apps/notes/sources/html_dom.h"

#include "core/clipboard/gumbo_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zd {
namespace {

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
