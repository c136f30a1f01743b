// Texts read by hand (the block parser's line tests, a style's text alignment) against the
// patterns that define them, on every short text made of the pieces that matter to them.
#include "core/md_blocks/gfm_parser.h"
#include "core/md_blocks/markdown_to_blocks.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace zd::mdblocks {
namespace {

// Three or more of one mark, with blanks allowed between them, so - - - is a rule and *-* is not.
// The $ also matches just before a final newline, which is why the alphabets below contain one: a
// hand-written reader has to agree on that too.
const QRegularExpression &hrPattern() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}(?:(?:\\*[ \\t]*){3,}|(?:-[ \\t]*){3,}|(?:_[ \\t]*){3,})$"));
    return re;
}
// The text group is lazy, so a closing run of # is dropped only at the very end and only after a
// blank. In ### a ### b ### the text is a ### b. Seven # signs match nothing, since a blank or the
// end must follow the sixth at the latest.
const QRegularExpression &atxPattern() {
    static const QRegularExpression re(QStringLiteral("^ {0,3}(#{1,6})(?:[ \\t]+(.*?))?(?:[ \\t]+#+)?[ \\t]*$"));
    return re;
}
// The mark run is greedy, so further marks belong to the fence and not to the info text. The info
// may itself contain backticks, and the reader must accept what the pattern accepts.
const QRegularExpression &fencePattern() {
    static const QRegularExpression re(QStringLiteral("^( {0,3})(`{3,}|~{3,})(.*)$"));
    return re;
}
// At most nine digits, followed by a blank or the end of the line. Without Unicode properties \d
// means 0 to 9 only, so digits of other scripts do not start a list.
const QRegularExpression &listPattern() {
    static const QRegularExpression re(QStringLiteral("^( {0,3})([-+*]|\\d{1,9}[.)])([ \\t]+|$)"));
    return re;
}

// Returns the width of the leading blanks in columns and sets textStart to their number of
// characters. The two differ with tabs, which run to the next multiple of four: a space and a tab
// are two characters but four columns. Columns count from the start of the view passed in, not of
// the whole line.
int columnsOf(QStringView s, qsizetype &textStart) {
    int col = 0;
    qsizetype i = 0;
    for (; i < s.size(); ++i) {
        if (s[i] == u' ')
            ++col;
        else if (s[i] == u'\t')
            col += 4 - col % 4;
        else
            break;
    }
    textStart = i;
    return col;
}

// A newline is deliberately absent from the list. For 2. followed by a newline the pattern
// matches, but the rest is not blank, so emptyAfter is false and the content starts right at the
// newline, index 2.
bool blank(QStringView s) {
    for (QChar c : s)
        if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\f' && c != u'\v')
            return false;
    return true;
}

// The marker as the pattern finds it.
std::optional<ListMarker> expectedMarker(const QString &line) {
    const auto m = listPattern().match(line);
    if (!m.hasMatch())
        return std::nullopt;
    ListMarker lm;
    const QString mark = m.captured(2);
    // For an ordered item the last character is the delimiter, a dot or a bracket; for the others
    // the marker is that one character.
    lm.ordered = mark[0].isDigit();
    lm.bullet = mark.back();
    // Nine digits are at most 999999999, which fits an int. Bullets keep the default number.
    if (lm.ordered)
        lm.number = mark.left(mark.size() - 1).toInt();
    // Characters equal columns here, because the pattern allows only spaces before the marker.
    const int before = int(m.capturedLength(1)) + int(mark.size());
    const QString rest = line.mid(m.capturedEnd(2));
    lm.emptyAfter = blank(rest);
    qsizetype ts = 0;
    const int spaces = columnsOf(rest, ts);
    const qsizetype markEnd = m.capturedEnd(2);
    // With more than four columns of blanks only the first belongs to the marker and the rest
    // stays in the content. In 1. followed by six spaces the content starts at index 3 and has
    // indent 3. The min keeps the start inside a line that ends at the marker, such as a lone plus
    // sign.
    if (lm.emptyAfter || spaces > 4) {
        lm.contentIndent = before + 1;
        lm.contentStart = std::min(line.size(), markEnd + 1);
    } else {
        // The indent grows by columns and the start by characters: a dash, a tab and an x give
        // indent 5 but start 2.
        lm.contentIndent = before + spaces;
        lm.contentStart = markEnd + ts;
    }
    return lm;
}

// Checks both the rule test and the marker reader against their patterns. A failed ASSERT leaves
// only this helper, so the loops that call it look for failures themselves.
void expectSameLine(const QString &line) {
    // Percent-encoding makes tabs and newlines visible in a failure message.
    const QByteArray shown = line.toUtf8().toPercentEncoding();
    EXPECT_EQ(isThematicBreakLine(line), hrPattern().match(line).hasMatch()) << shown.constData();
    const auto got = readListMarker(line);
    const auto want = expectedMarker(line);
    ASSERT_EQ(got.has_value(), want.has_value()) << shown.constData();
    if (!want)
        return;
    EXPECT_EQ(got->ordered, want->ordered) << shown.constData();
    EXPECT_EQ(got->bullet, want->bullet) << shown.constData();
    EXPECT_EQ(got->number, want->number) << shown.constData();
    EXPECT_EQ(got->contentIndent, want->contentIndent) << shown.constData();
    EXPECT_EQ(got->contentStart, want->contentStart) << shown.constData();
    EXPECT_EQ(got->emptyAfter, want->emptyAfter) << shown.constData();
}

// Tries all texts of up to five characters from an alphabet of twelve, which is 271453 lines.
TEST(BlockLines, EveryShortLineReadsAsItsPatternReadsIt) {
    const QString alphabet = QStringLiteral(" \t-*_+19.)a\n");
    const int n = int(alphabet.size());
    int lines = 0;
    for (int length = 0; length <= 5; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= n;
        // The code is read as a number in base n, one digit for each character, so counting up to
        // n to the power of length yields each text once.
        for (int code = 0; code < total; ++code) {
            QString line;
            for (int i = 0, c = code; i < length; ++i, c /= n)
                line += alphabet[c % n];
            expectSameLine(line);
            ++lines;
            // Stops at the first line that differs; otherwise one mistake could report thousands.
            if (::testing::Test::HasFailure())
                return;
        }
    }
    // Guards against an alphabet or length cut so far that the test proves little.
    EXPECT_GT(lines, 250000);
}

void expectSameHeading(const QString &line) {
    const QByteArray shown = line.toUtf8().toPercentEncoding();
    const auto m = atxPattern().match(line);
    const auto got = readAtxHeading(line);
    // Once both agree that the line is a heading, the values on either side can be read.
    ASSERT_EQ(got.has_value(), m.hasMatch()) << shown.constData();
    if (!got)
        return;
    EXPECT_EQ(got->level, m.capturedLength(1)) << shown.constData();
    EXPECT_EQ(line.mid(got->textStart, got->textLength), m.captured(2)) << shown.constData();
}

// Seven characters up to length seven give 960800 lines. Carriage return and form feed are
// included because they look like blanks but are not blanks to the pattern.
TEST(BlockLines, EveryShortHeadingLineReadsAsItsPatternReadsIt) {
    const QString alphabet = QStringLiteral(" \t#a\n\r\f");
    const int n = int(alphabet.size());
    int lines = 0;
    for (int length = 0; length <= 7; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= n;
        for (int code = 0; code < total; ++code) {
            QString line;
            for (int i = 0, c = code; i < length; ++i, c /= n)
                line += alphabet[c % n];
            expectSameHeading(line);
            ++lines;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(lines, 900000);
    // Cases the short lines cannot reach. The no-break space does not count as a blank, so the ##
    // after it stays part of the text.
    for (const char *l : {"#######", "    # four", "### a ### b ###", "## \u00a0##", "#\ta\t#\t", "# #a #", "######## x"})
        expectSameHeading(QString::fromUtf8(l));
}

void expectSameFence(const QString &line) {
    const QByteArray shown = line.toUtf8().toPercentEncoding();
    const auto m = fencePattern().match(line);
    const auto got = readFenceOpen(line);
    ASSERT_EQ(got.has_value(), m.hasMatch()) << shown.constData();
    if (!got)
        return;
    EXPECT_EQ(got->indent, m.capturedLength(1)) << shown.constData();
    // The reader reports the run as a length and a mark, so the run is rebuilt to compare it with
    // the captured text.
    EXPECT_EQ(QString(got->length, got->mark), m.captured(2)) << shown.constData();
    EXPECT_EQ(line.mid(got->infoStart, got->infoLength), m.captured(3)) << shown.constData();
}

TEST(BlockLines, EveryShortFenceLineReadsAsItsPatternReadsIt) {
    const QString alphabet = QStringLiteral(" `~a\t\n\r");
    const int n = int(alphabet.size());
    int lines = 0;
    for (int length = 0; length <= 7; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= n;
        for (int code = 0; code < total; ++code) {
            QString line;
            for (int i = 0, c = code; i < length; ++i, c /= n)
                line += alphabet[c % n];
            expectSameFence(line);
            ++lines;
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(lines, 900000);
    // A tab or four spaces in front rule a fence out, and two backticks are too few. A no-break
    // space after the marks belongs to the info text.
    for (const char *l : {"    ```", "   ````` c++ x", "``", "~~~~~~~~~~", "```\u00a0a", "\t```"})
        expectSameFence(QString::fromUtf8(l));
}

// The returned index lies past the box and the blanks after it: 5 for [x] with two spaces and a
// letter, 3 for a box alone, and -1 for [x]a, where nothing separates the box from the text.
TEST(BlockLines, EveryShortTaskBoxReadsAsItsPatternReadsIt) {
    static const QRegularExpression taskPattern(QStringLiteral("^\\[([ xX])\\](?:[ \\t]+|$)"));
    const QString alphabet = QStringLiteral(" \t[]xXa\n");
    const int n = int(alphabet.size());
    int lines = 0;
    for (int length = 0; length <= 6; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= n;
        for (int code = 0; code < total; ++code) {
            QString line;
            for (int i = 0, c = code; i < length; ++i, c /= n)
                line += alphabet[c % n];
            const auto m = taskPattern.match(line);
            // The assertion is in the test body itself, so a failure ends the loops without a
            // further check.
            ASSERT_EQ(taskBoxEnd(line), m.hasMatch() ? m.capturedEnd(0) : -1) << line.toUtf8().toPercentEncoding().constData();
            ++lines;
        }
    }
    EXPECT_GT(lines, 290000);
}

// Lines over five characters or with characters outside the alphabet: the nine-digit limit,
// indents of three and four spaces, and Unicode spaces, which are text and not blanks.
TEST(BlockLines, LongerLines) {
    const char *const lines[] = {
        "123456789. nine digits",  "1234567890. ten digits", "0) zero",       "   - three spaces",
        "    - four spaces",       "-\tx",                   "- \t  x",        "1.      far",
        "* * * * * * * * * *",     "___\t___",               "--- x",          "   ***   ",
        "    ***",                 "\t***",                  "2.\n",           "-\n\n",
        "12345678) x",             "+",                      "9)",             "* ",
        "\u00a0- no-break space",  "1\u0661. other digit",   "- \u3000 wide",  "*-*",
    };
    for (const char *l : lines)
        expectSameLine(QString::fromUtf8(l));
}

TEST(StyleAlignment, EveryShortStyleReadsAsItsPatternReadsIt) {
    // The property has to start the style or follow a semicolon, so xtext-align is not found.
    // Nothing is required after the value, which means that centered reads as center.
    static const QRegularExpression pattern(QStringLiteral("(?:^|;)\\s*text-align\\s*:\\s*(left|center|right)"),
                                            QRegularExpression::CaseInsensitiveOption);
    // Whole words are combined instead of single characters, because a complete declaration would
    // be far too long to reach letter by letter. Fourteen pieces up to four at a time make 41371
    // styles.
    const QString pieces[] = {QStringLiteral(" "),          QStringLiteral("\t\n"),     QStringLiteral(";"),
                              QStringLiteral("text-align"), QStringLiteral("TEXT-Align"), QStringLiteral(":"),
                              QStringLiteral("center"),     QStringLiteral("RiGHT"),     QStringLiteral("left;"),
                              QStringLiteral("x"),          QStringLiteral("color: red"), QStringLiteral("text-align:cent"),
                              QStringLiteral("\u00a0"),     QStringLiteral("centered")};
    const int n = int(std::size(pieces));
    int styles = 0;
    for (int length = 0; length <= 4; ++length) {
        int total = 1;
        for (int i = 0; i < length; ++i)
            total *= n;
        for (int code = 0; code < total; ++code) {
            QString style;
            for (int i = 0, c = code; i < length; ++i, c /= n)
                style += pieces[c % n];
            const auto m = pattern.match(style);
            // The value is expected in lower case however the style spells it, so RiGHT gives
            // right.
            const auto want = m.hasMatch() ? std::optional<QString>(m.captured(1).toLower()) : std::nullopt;
            ASSERT_EQ(MarkdownToBlocks::extractCssTextAlign(&style), want) << style.toStdString();
            ++styles;
        }
    }
    EXPECT_GT(styles, 40000);
    // A null pointer stands for a missing style attribute and has to be handled before the text is
    // read.
    EXPECT_EQ(MarkdownToBlocks::extractCssTextAlign(nullptr), std::nullopt);
}

} // namespace
} // namespace zd::mdblocks
