/*
 * Pins down how InputSanitizer cuts and strips text, through tables of inputs with their exact
 * results. Titles, tag names and subtitles are checked for their length limits, and Markdown for
 * the markup it loses and for the flag that reports a cut. Some rows fix results that look odd but
 * follow from the plain pattern matching.
 */
#include "services/agent_api/input_sanitizer.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct LineCase {
    const char *name;
    QString input;
    QString expected;
};

// The order shows in the last row: 498 letters plus "<b>bold</b>" are cut at 500 units first,
// leaving "<b" with no closing bracket, so it is not taken for a tag. In "a < b and c > d"
// everything from < to > goes, and the two spaces around it remain.
TEST(InputSanitizerTest, TitlesLoseTagsAfterTheCut) {
    const QString longTitle = QString(600, QLatin1Char('a'));
    const std::vector<LineCase> cases = {
        {"600 units cut to 500", longTitle, QString(500, QLatin1Char('a'))},
        {"bold word", QStringLiteral("<b>Word</b>"), QStringLiteral("Word")},
        {"only tags", QStringLiteral("<i></i><br/>"), QString()},
        {"comparison signs", QStringLiteral("a < b and c > d"), QStringLiteral("a  d")},
        {"trimmed with BOM", QStringLiteral("\uFEFF  Title \n"), QStringLiteral("Title")},
        {"tag cut in half stays", QString(498, QLatin1Char('x')) + QStringLiteral("<b>bold</b>"),
         QString(498, QLatin1Char('x')) + QStringLiteral("<b")},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(InputSanitizer::sanitizeTitle(c.input), c.expected);
    }
    EXPECT_EQ(InputSanitizer::sanitizeTagName(QString(100, QLatin1Char('t'))).size(), 100);
    EXPECT_EQ(InputSanitizer::sanitizeTagName(QString(101, QLatin1Char('t'))).size(), 100);
    EXPECT_EQ(InputSanitizer::sanitizeSubtitle(QString(250, QLatin1Char('s'))).size(), 200);
}

// An unclosed iframe loses only its tag, while an unclosed style is left whole. Prose such as
// onward = 'far' has the shape of an event attribute and goes too.
TEST(InputSanitizerTest, MarkdownLosesScriptLikeMarkup) {
    const std::vector<LineCase> cases = {
        {"script element", QStringLiteral("<SCRIPT>alert(1)</script>plain"), QStringLiteral("plain")},
        {"unclosed iframe", QStringLiteral("<iframe src=x>after"), QStringLiteral("after")},
        {"unclosed style stays", QStringLiteral("<style>body{}"), QStringLiteral("<style>body{}")},
        {"whole style removed", QStringLiteral("a<style>b{}</style>c"), QStringLiteral("ac")},
        {"onclick removed", QStringLiteral("<a href=\"u\" onclick=\"go()\">x</a>"), QStringLiteral("<a href=\"u\" >x</a>")},
        {"prose of that shape too", QStringLiteral("set onward = 'far' now"), QStringLiteral("set  now")},
        {"table kept", QStringLiteral("<table><tr><td>1</td></tr></table>"),
         QStringLiteral("<table><tr><td>1</td></tr></table>")},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto [text, truncated] = InputSanitizer::sanitizeMarkdown(c.input);
        // Removing markup shortens the text but must not set the flag, which is for the length
        // limit.
        EXPECT_EQ(text, c.expected);
        EXPECT_FALSE(truncated);
    }
    // Exactly the limit passes uncut; one unit more sets the flag.
    const QString exact(InputSanitizer::maxContentLength, QLatin1Char('m'));
    EXPECT_FALSE(InputSanitizer::sanitizeMarkdown(exact).second);
    const auto [cut, flag] = InputSanitizer::sanitizeMarkdown(exact + QLatin1Char('m'));
    EXPECT_TRUE(flag);
    EXPECT_EQ(cut.size(), InputSanitizer::maxContentLength);
}

} // namespace
} // namespace zd
