// The source editor's field shows every Markdown construct in its format (read from the laid-out
// lines, as the field draws them), and an edit restyles only the lines it touched, plus the
// following ones while a fence opens or closes.
#include "views/source/markdown_source_editor.h"
#include "views/source/markdown_source_highlighter.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

namespace zd {
namespace {

// A laid-out range and the format it is drawn with. The editor's ranges and the expected ones are
// both built in this form, so the table test can compare them index by index.
struct Shown {
    int start;
    int length;
    QTextCharFormat format;
};

// Every format range the field lays out, in document offsets.
std::vector<Shown> fieldFormats(const MarkdownSourceEditor &editor) {
    std::vector<Shown> out;
    // A layout's ranges count from the start of their own block, so the block's position is added.
    // In "```js\n# not **x**" the second block begins at 6, and its range at 0 becomes 6. Ranges
    // of length 0 show nothing and would upset the count.
    for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
        for (const QTextLayout::FormatRange &r : b.layout()->formats())
            if (r.length > 0)
                out.push_back({b.position() + r.start, r.length, r.format});
    std::sort(out.begin(), out.end(), [](const Shown &a, const Shown &b) { return a.start < b.start; });
    return out;
}

TEST(MarkdownSourceHighlighter, FieldShowsEveryConstructInItsFormat) {
    MarkdownSourceEditor editor;
    editor.resize(600, 400);
    editor.setColors(QColor(0xEF, 0xF3, 0xE8), QColor(0x2A, 0x34, 0x20));
    // The rows hold pointers into these styles, so the colours are set first and the comparison is
    // with the formats the highlighter itself holds.
    const MarkdownSourceStyles &st = editor.highlighter()->styles();
    auto h = [&st](int level) { return &st.heading[level]; };
    // The index follows the indent: in the rows below no spaces before the marker give 0, two give
    // 1 and four give 2.
    auto bm = [&st](int level) { return &st.bulletMarker[level]; };
    struct Row {
        const char *text;
        // Text to look for, which occurrence of it counted from 0, and the expected format.
        std::vector<std::tuple<const char *, int, const QTextCharFormat *>> ranges;
    };
    // A row must name its complete set of ranges, since the counts are compared too; an empty list
    // says that the text stays plain. Some rows mark borders between constructs: "- [a](u)" with
    // one character in the brackets is a task box, "- [ab](u)" with two is a link.
    const std::vector<Row> rows = {
        {"# Title", {{"# ", 0, &st.headingMarker}, {"Title", 0, h(0)}}},
        {"## Two", {{"## ", 0, &st.headingMarker}, {"Two", 0, h(1)}}},
        {"### Three", {{"### ", 0, &st.headingMarker}, {"Three", 0, h(2)}}},
        {"####### Seven", {{"####### ", 0, &st.headingMarker}, {"Seven", 0, h(3)}}},
        {"\uFF03 Wide", {{"\uFF03 ", 0, &st.headingMarker}, {"Wide", 0, h(0)}}},
        {"#Tight", {}},
        {"###", {}},
        {"---", {{"---", 0, &st.rule}}},
        {"  - - -", {{"  - - -", 0, &st.rule}}},
        {"--", {}},
        {"***", {}},
        {"___", {}},
        {"  > quoted", {{"  >", 0, &st.quotePrefix}, {" quoted", 0, &st.quoteText}}},
        {"\t> not a quote", {}},
        {"\t> [!note] careful", {{"\t> [!note] careful", 0, &st.callout}}},
        {"> [!WARNING] loud", {{"> [!WARNING] loud", 0, &st.callout}}},
        {"- [ ] open **b**", {{"- [ ]", 0, &st.taskBox}, {"**b**", 0, &st.bold}}},
        {"- [x] done **b**", {{"- [x]", 0, &st.taskBox}, {" done **b**", 0, &st.taskDone}}},
        {"  * [X] nested", {{"  * [X]", 0, &st.taskBox}, {" nested", 0, &st.taskDone}}},
        {"+ [ ] plus", {{"+", 0, bm(0)}}},
        {"- [ab](u)", {{"[ab](u)", 0, &st.link}}},
        {"- [a](u)", {{"- [a]", 0, &st.taskBox}}},
        {"- item *it*", {{"-", 0, bm(0)}, {"*it*", 0, &st.italic}}},
        {"  - one", {{"  ", 0, &st.bulletIndent}, {"-", 0, bm(1)}}},
        {"    * deep", {{"    ", 0, &st.bulletIndent}, {"*", 0, bm(2)}}},
        {"1. item *it*", {{"*it*", 0, &st.italic}}},
        {"  | a | b |", {{"  ", 0, &st.tableCell}, {"|", 0, &st.tablePipe}, {" a ", 0, &st.tableCell}, {"|", 1, &st.tablePipe},
                          {" b ", 0, &st.tableCell}, {"|", 2, &st.tablePipe}}},
        {"```js\n# not **x**\n```\nafter **y**",
         {{"```js", 0, &st.fenceLine}, {"# not **x**", 0, &st.codeBlock}, {"```", 1, &st.fenceLine}, {"**y**", 0, &st.bold}}},
        {"```\n\"a // b\" x",
         {{"```", 0, &st.fenceLine}, {"\"a ", 0, &st.codeBlock}, {"// b\" x", 0, &st.codeComment}}},
        {"```\nint n = 42; return 'y'\n```",
         {{"```", 0, &st.fenceLine},
          {"int", 0, &st.codeKeyword},
          {" n = ", 0, &st.codeBlock},
          {"42", 0, &st.codeNumber},
          {"; ", 0, &st.codeBlock},
          {"return", 0, &st.codeKeyword},
          {" ", 4, &st.codeBlock},
          {"'y'", 0, &st.codeString},
          {"```", 1, &st.fenceLine}}},
        {"```\n```\nx", {{"```", 0, &st.fenceLine}, {"```", 1, &st.fenceLine}}},
        {"`**b**` and **c**", {{"`**b**`", 0, &st.inlineCode}, {"**c**", 0, &st.bold}}},
        {"![alt](p.png)", {{"[alt](p.png)", 0, &st.link}}},
        {"![](p.png)", {{"![](p.png)", 0, &st.link}}},
        {"~~gone~~ and $x+1$", {{"~~gone~~", 0, &st.strike}, {"$x+1$", 0, &st.math}}},
        {"$$", {}},
        {"", {}},
    };
    for (const Row &row : rows) {
        const QString text = QString::fromUtf8(row.text);
        // The same editor takes row after row. One row leaves its fence open, so the row after it
        // also shows that loadText() starts outside a fence.
        editor.loadText(text);
        std::vector<Shown> expected;
        for (const auto &[needle, occurrence, format] : row.ranges) {
            const QString n = QString::fromUtf8(needle);
            int at = -1;
            // Starting from -1, each round looks one character past the last hit. For the second
            // "```" in "```\n```\nx" the rounds give 0 and then 4.
            for (int k = 0; k <= occurrence; ++k)
                at = int(text.indexOf(n, at + 1));
            ASSERT_GE(at, 0) << row.text << " lacks " << needle;
            expected.push_back({at, int(n.size()), *format});
        }
        std::sort(expected.begin(), expected.end(), [](const Shown &a, const Shown &b) { return a.start < b.start; });
        const std::vector<Shown> shown = fieldFormats(editor);
        // The loop below indexes both lists by k, so a different count has to end the test here.
        ASSERT_EQ(shown.size(), expected.size()) << row.text;
        for (size_t k = 0; k < shown.size(); ++k) {
            EXPECT_EQ(shown[k].start, expected[k].start) << row.text << " range " << k;
            EXPECT_EQ(shown[k].length, expected[k].length) << row.text << " range " << k;
            EXPECT_TRUE(shown[k].format == expected[k].format) << row.text << " range " << k;
        }
    }
}

TEST(MarkdownSourceHighlighter, AKeystrokeRestylesOnlyItsLineUnlessTheFenceStateChanges) {
    MarkdownSourceEditor editor;
    editor.resize(600, 400);
    editor.show();
    QString text;
    for (int i = 0; i < 2000; ++i)
        text += QStringLiteral("- item **%1** with `code`\n").arg(i);
    editor.loadText(text);
    // The counter keeps running, which is why the checks below work on differences from a stored
    // value. Loading may style a line more than once, so this is a lower bound.
    const qint64 afterLoad = editor.highlighter()->linesStyled();
    ASSERT_GE(afterLoad, 2000);
    // Typing a letter in the middle restyles that one line.
    QTextCursor c = editor.textCursor();
    c.setPosition(int(text.size() / 2));
    editor.setTextCursor(c);
    QTest::keyClick(&editor, Qt::Key_A);
    EXPECT_LE(editor.highlighter()->linesStyled() - afterLoad, 2);
    // Opening a fence at the top restyles every following line (they became code) ...
    const qint64 beforeFence = editor.highlighter()->linesStyled();
    c.setPosition(0);
    editor.setTextCursor(c);
    // The count covers four edits, three backticks and Return. Return moves the old first item to
    // the second line, so block 1 holds "- item **0** with `code`".
    QTest::keyClicks(&editor, QStringLiteral("```"));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_GE(editor.highlighter()->linesStyled() - beforeFence, 2000);
    const QTextBlock second = editor.document()->findBlockByNumber(1);
    ASSERT_FALSE(second.layout()->formats().isEmpty());
    // Outside a fence this item would begin with a bullet marker range; the code format in its
    // place shows that the fence reached the line.
    EXPECT_TRUE(second.layout()->formats().first().format == editor.highlighter()->styles().codeBlock);
}

} // namespace
} // namespace zd
