/*
 * Pins the Markdown that the converters make from CSV or tab-separated text and from source code.
 * Small table cases run as parameters through one test body, while two large inputs lie on either
 * side of the size where a table gives way to a fenced block. The remaining tests cover fence
 * length, JSON layout and the language chosen for an extension.
 */
#include "import/document_parsers.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

namespace zd {
namespace {

struct CsvCase {
    const char *name;
    const char *text;
    bool tabs;
    const char *markdown;
};

class CsvToMarkdown : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvToMarkdown, WritesATable) {
    const DocumentParseResult r = convertCsvToMarkdown(QString::fromUtf8(GetParam().text), GetParam().tabs);
    EXPECT_EQ(r.markdown, QString::fromUtf8(GetParam().markdown));
    EXPECT_TRUE(r.images.isEmpty());
}

// Rows are padded to the widest one, so the row 1,2,3 gives even the header an empty third cell.
// Rows of only separators or spaces vanish. With tabs on, a comma is plain text and a lone
// carriage return ends a row.
INSTANTIATE_TEST_SUITE_P(
    Cases, CsvToMarkdown,
    ::testing::Values(
        CsvCase{"quoted", "h\r\n\"a, b\nc \"\"q\"\"\"\r\n", false, "| h |\n| --- |\n| a, b c \"q\" |\n"},
        CsvCase{"ragged", "a,b\n1,2,3\nx\n", false, "| a | b |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| x |  |  |\n"},
        CsvCase{"pipe", "a|b\n", false, "| a\\|b |\n| --- |\n"},
        CsvCase{"blank_rows", "a\n\n,,\n , \nb", false, "| a |\n| --- |\n| b |\n"},
        CsvCase{"mid_quote", "a,b\"c,d\"e\n", false, "| a | bc,de |\n| --- | --- |\n"},
        CsvCase{"one_line", "x,y", false, "| x | y |\n| --- | --- |\n"},
        CsvCase{"empty", "", false, ""},
        CsvCase{"tabs", "a\tb,c\r1\t2", true, "| a | b,c |\n| --- | --- |\n| 1 | 2 |\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// A short file with one very long line would make a table of billions of padded cells: past
// the limit the text itself comes in, whole, as one "csv" block; just below it, a table.
TEST(CsvToMarkdownSize, ATableTooLargeForANoteComesInAsItsText) {
    // 1,999 commas make 2,000 columns, so with the 600 rows added below there are 601 x 2,000 =
    // 1,202,000 cells.
    QString wide = QString(1999, u',') + u'x';
    QString text = wide;
    for (int i = 0; i < 600; ++i)
        text += QStringLiteral("\nrow %1").arg(i);
    const DocumentParseResult big = convertCsvToMarkdown(text, false);
    EXPECT_TRUE(big.markdown.startsWith(QStringLiteral("```csv\n"))) << big.markdown.left(80).toStdString();
    EXPECT_TRUE(big.markdown.contains(QStringLiteral("row 599")));
    EXPECT_TRUE(big.markdown.contains(wide));
    // The two fence lines add 11 characters, well within the 40 allowed.
    EXPECT_LT(big.markdown.size(), text.size() + 40) << "the text, not a padded table";
    // 2,000 columns by 400 rows: 800,000 cells, still a table.
    QString fits = wide;
    for (int i = 0; i < 399; ++i)
        fits += QStringLiteral("\nr%1").arg(i);
    const DocumentParseResult table = convertCsvToMarkdown(fits, false);
    EXPECT_TRUE(table.markdown.startsWith(QStringLiteral("| "))) << table.markdown.left(80).toStdString();
    // 400 rows plus the separator line under the header, each ended by one newline.
    EXPECT_EQ(table.markdown.count(u'\n'), 401);
}

TEST(CodeBlock, FencesAndJson) {
    // A fence has at least three backticks and is one longer than the longest run in the text, so
    // five need six.
    EXPECT_EQ(codeFenceFor(QStringLiteral("a `` b")), QStringLiteral("```"));
    EXPECT_EQ(codeFenceFor(QStringLiteral("x ````` y ```")), QStringLiteral("``````"));
    EXPECT_EQ(convertTextToCodeBlock(QStringLiteral("print(1)\r\n\n"), QStringLiteral("python")).markdown,
              QStringLiteral("```python\nprint(1)\n\n```"));
    // Valid JSON is laid out again with two-space indents and keeps its key order, b before a;
    // malformed JSON passes through unchanged.
    EXPECT_EQ(convertTextToCodeBlock(QStringLiteral("{\"b\":[1,{\"a\":\"中\"}],\"a\":{}}"), QStringLiteral("json")).markdown,
              QStringLiteral("```json\n{\n  \"b\": [\n    1,\n    {\n      \"a\": \"中\"\n    }\n  ],\n  \"a\": {}\n}\n```"));
    EXPECT_EQ(convertTextToCodeBlock(QStringLiteral("{bad json"), QStringLiteral("json")).markdown,
              QStringLiteral("```json\n{bad json\n```"));
    EXPECT_EQ(convertTextToCodeBlock(QStringLiteral("line"), QString()).markdown, QStringLiteral("```\nline\n```"));
    EXPECT_EQ(convertTextToCodeBlock(QStringLiteral("````"), QStringLiteral("c")).markdown,
              QStringLiteral("`````c\n````\n`````"));
}

TEST(CodeBlock, LanguagesByExtension) {
    EXPECT_EQ(codeFenceLanguageForExt(QStringLiteral(".py")), QStringLiteral("python"));
    EXPECT_EQ(codeFenceLanguageForExt(QStringLiteral(".hpp")), QStringLiteral("cpp"));
    // An empty string is an answer, a block without a language label, and differs from the nullopt
    // expected below.
    EXPECT_EQ(codeFenceLanguageForExt(QStringLiteral(".log")), QString(""));
    ASSERT_TRUE(codeFenceLanguageForExt(QStringLiteral(".log")).has_value());
    for (const char *none : {".tsx", ".html", ".txt", ".PY", "py"})
        EXPECT_FALSE(codeFenceLanguageForExt(QString::fromLatin1(none)).has_value()) << none;
}

} // namespace
} // namespace zd
