// The line-by-line styling gives exactly what the whole-text rule gives, on random texts made
// of the syntax's own characters, at every position; and the linear scans of links and images
// agree with the patterns.
#include "core/source/markdown_source_styling.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QStringList>

namespace zd {
namespace {

// The format at every position of `text` (none where unstyled), and whether ranges overlapped.
struct PositionFormats {
    // One slot per UTF-16 unit of the text, so the index is the position itself. Both fillers size
    // it before they write, because the slots are reached without a bounds check.
    std::vector<std::optional<QTextCharFormat>> at;
    bool overlap = false;
};

// Paints each range of the whole-text rule onto its positions, which lets the result be compared
// with the line-by-line one even if the two cut their ranges differently.
PositionFormats fromWholeText(const QString &text, const MarkdownSourceStyles &styles) {
    PositionFormats out;
    out.at.resize(size_t(text.size()));
    for (const StyledRange &r : styleMarkdownText(text, styles))
        for (int p = r.start; p < r.end; ++p) {
            // Must come before the write below. Afterwards the slot is filled, and every styled
            // position would count as an overlap.
            out.overlap = out.overlap || out.at[size_t(p)].has_value();
            out.at[size_t(p)] = r.format;
        }
    return out;
}

// Styles the text one line at a time, as an editor would. The flag returned for one line is handed
// to the next, starting from false, so the lines have to be taken in order from the top.
PositionFormats fromLines(const QString &text, const MarkdownSourceStyles &styles) {
    PositionFormats out;
    out.at.resize(size_t(text.size()));
    bool inside = false;
    std::vector<StyledRange> ranges;
    // The bound is inclusive so that an empty last line is styled too: "a\n" has size 2 and gives
    // a line at 0 and an empty one at 2. An empty text still gets one call.
    for (int e = 0; e <= text.size();) {
        int i = int(text.indexOf(QLatin1Char('\n'), e));
        if (i < 0)
            i = int(text.size());
        // One vector serves all the lines. Emptying it keeps the previous line's ranges from being
        // painted at this line's offset.
        ranges.clear();
        inside = styleMarkdownLine(QStringView(text).mid(e, i - e), inside, styles, ranges);
        int last = 0;
        for (const StyledRange &r : ranges) {
            // Ranges must be non-empty, ascending and inside the line, whose length is i - e.
            // Touching is allowed: 0 to 2 followed by 2 to 5 passes, while 0 to 3 followed by 2 to
            // 5 sets the flag.
            out.overlap = out.overlap || r.start < last || r.end <= r.start || r.end > i - e;
            last = r.end;
            for (int p = r.start; p < r.end; ++p)
                out.at[size_t(e + p)] = r.format;
        }
        e = i + 1;
    }
    return out;
}

// Joins randomly drawn pieces, so `tokens` counts pieces and not characters. The line break is
// listed twice to come up more often, and longer marks such as the code fence are pieces of their
// own because single characters would seldom line up to form them.
QString randomMarkdown(QRandomGenerator &rng, int tokens) {
    static const QStringList pieces = {
        QStringLiteral("#"),   QStringLiteral("\u3000"), QStringLiteral("\uFF03"), QStringLiteral(" "),
        QStringLiteral("\t"),  QStringLiteral("\n"),     QStringLiteral("\n"),     QStringLiteral("-"),
        QStringLiteral("*"),   QStringLiteral("+"),      QStringLiteral("["),      QStringLiteral("]"),
        QStringLiteral("("),   QStringLiteral(")"),      QStringLiteral("!"),      QStringLiteral("`"),
        QStringLiteral("```"), QStringLiteral("~~"),     QStringLiteral("$"),      QStringLiteral("|"),
        QStringLiteral(">"),   QStringLiteral("x"),      QStringLiteral("X"),      QStringLiteral("ab"),
        QStringLiteral("12"),  QStringLiteral("//"),     QStringLiteral("\""),     QStringLiteral("'"),
        QStringLiteral("int"), QStringLiteral("[!note]"), QStringLiteral("- [ ] "), QStringLiteral("](u)"),
        QStringLiteral("\r"),  QStringLiteral("\u00A0"), QStringLiteral("**"),     QStringLiteral("\u4E2D")};
    QString s;
    for (int t = 0; t < tokens; ++t)
        s += pieces.at(int(rng.bounded(quint32(pieces.size()))));
    return s;
}

TEST(MarkdownSourceStyling, LineByLineEqualsTheWholeTextRule) {
    // A fixed seed gives the same texts on every run, so a failure can be repeated.
    QRandomGenerator rng(20261218);
    const MarkdownSourceStyles light(QColor(0x2A, 0x34, 0x20));
    const MarkdownSourceStyles dark(QColor(Qt::white));
    int styledPositions = 0;
    for (int round = 0; round < 3000; ++round) {
        // Between 1 and 60 pieces, so the text is never empty.
        const QString text = randomMarkdown(rng, 1 + int(rng.bounded(60u)));
        const MarkdownSourceStyles &styles = round % 2 ? dark : light;
        const PositionFormats whole = fromWholeText(text, styles);
        const PositionFormats lines = fromLines(text, styles);
        ASSERT_FALSE(whole.overlap) << text.toStdString();
        ASSERT_FALSE(lines.overlap) << text.toStdString();
        for (int p = 0; p < text.size(); ++p) {
            // A line break belongs to no line; the editor has no character there to style.
            if (text.at(p) == QLatin1Char('\n'))
                continue;
            // Compared before the formats: a mismatch ends the test here, so both optionals hold a
            // value when they are dereferenced below.
            ASSERT_EQ(whole.at[size_t(p)].has_value(), lines.at[size_t(p)].has_value())
                << "position " << p << " of " << text.toStdString();
            if (whole.at[size_t(p)]) {
                ++styledPositions;
                ASSERT_TRUE(*whole.at[size_t(p)] == *lines.at[size_t(p)]) << "position " << p << " of " << text.toStdString();
            }
        }
    }
    // The inputs exercised the rule, not only unstyled text.
    EXPECT_GT(styledPositions, 10000);
}

// No input holds a line break, so a single call with the flag at false covers the whole text, and
// the two range lists can be compared entry by entry, boundaries included.
TEST(MarkdownSourceStyling, LinksAndImagesOnLongHostileLinesMatchThePatterns) {
    const MarkdownSourceStyles styles;
    const QStringList lines = {
        QString(200, QLatin1Char('[')) + QStringLiteral("a](u)"),
        QStringLiteral("![") + QString(100, QLatin1Char('!')) + QStringLiteral("](x) ![](y"),
        QStringLiteral("[a](b c) [d](e) ![f](g)h) [](i) [j]k(l) ![m](n"),
        QString(50, QLatin1Char('(')) + QStringLiteral("[x](") + QString(50, QLatin1Char(')')),
    };
    for (const QString &line : lines) {
        std::vector<StyledRange> got;
        styleMarkdownLine(line, false, styles, got);
        const std::vector<StyledRange> expected = styleMarkdownText(line, styles);
        // Stops the test on different sizes, since the loop below indexes both lists with the same
        // r.
        ASSERT_EQ(got.size(), expected.size()) << line.toStdString();
        for (size_t r = 0; r < got.size(); ++r)
            EXPECT_TRUE(got[r] == expected[r]) << line.toStdString() << " range " << r;
    }
}

TEST(MarkdownSourceStyling, PaletteFollowsTheTextColour) {
    const MarkdownSourceStyles light(QColor(0x20, 0x20, 0x20));
    const MarkdownSourceStyles dark(QColor(0xF0, 0xF0, 0xF0));
    EXPECT_TRUE(light.lightPalette());
    EXPECT_FALSE(dark.lightPalette());
    EXPECT_EQ(light.accent(), QColor::fromRgba(0xFF1F2937));
    EXPECT_EQ(dark.accent(), QColor::fromRgba(0xFFE5E7EB));
    EXPECT_EQ(light.codeKeyword.foreground().color(), QColor::fromRgba(0xFFD03910));
    EXPECT_EQ(dark.codeKeyword.foreground().color(), QColor::fromRgba(0xFFC678DD));
    // Faint is the text colour at 40 %; a level-1 heading takes the accent, level 3 half way.
    EXPECT_NEAR(light.faint().alphaF(), 0.4, 0.01);
    // rgb() leaves the alpha out, so this compares the colour channels alone.
    EXPECT_EQ(light.faint().rgb(), QColor(0x20, 0x20, 0x20).rgb());
    EXPECT_EQ(light.heading[0].foreground().color().rgb(), light.accent().rgb());
    const QColor mid = light.heading[2].foreground().color();
    // Red is 32 in the text and 31 in the accent, so the expected value is 31.5 / 255, about
    // 0.124.
    EXPECT_NEAR(mid.redF(), (QColor(0x20, 0x20, 0x20).redF() + light.accent().redF()) / 2, 0.01);
    EXPECT_EQ(light.heading[0].fontWeight(), 900);
    EXPECT_EQ(light.heading[3].fontWeight(), 600);
}

} // namespace
} // namespace zd
