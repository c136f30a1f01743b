// The editable HTML tree: parsing keeps unknown element names, edits stay linked, the written
// HTML parses back to the same tree, and deep nesting is walked without recursion.
#include "import/other_apps/notes/sources/html_dom.h"

#include <gtest/gtest.h>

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
    constexpr int kDepth = 10000;
    QString html;
    for (int i = 0; i < kDepth; ++i)
        html += QStringLiteral("<div>");
    html += QStringLiteral("deep");
    HtmlDocument doc(html);
    EXPECT_EQ(doc.body()->descendants({u"div"}).size(), size_t(kDepth));
    EXPECT_EQ(doc.body()->textContent(), QStringLiteral("deep"));
    const QString out = doc.body()->outerHtml();
    EXPECT_EQ(out.count(QStringLiteral("</div>")), kDepth);
    EXPECT_TRUE(out.contains(QStringLiteral("deep")));
}

} // namespace
} // namespace zd
