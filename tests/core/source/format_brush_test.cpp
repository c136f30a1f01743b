// The source mode's format brush: which markers it copies around a selection and how it puts
// them on (or takes them off) the next one.
#include "core/source/format_brush.h"

#include <gtest/gtest.h>

using namespace zd;

namespace {

// "[" and "]" mark the selection in these texts; "|" a caret.
SourceTextValue valueOf(QString marked) {
    SourceTextValue v;
    // A caret is looked for first and its offset serves as both ends of the selection. A text
    // without one must hold a bracket pair, since the offsets found below are used unchecked.
    const int caret = int(marked.indexOf(QLatin1Char('|')));
    if (caret >= 0) {
        marked.remove(caret, 1);
        v.base = v.extent = caret;
    } else {
        const int open = int(marked.indexOf(QLatin1Char('[')));
        marked.remove(open, 1);
        // Searched only after "[" is gone, so the offset already fits the stripped text: "a
        // **[bold]** b" gives base 4 and extent 8.
        const int close = int(marked.indexOf(QLatin1Char(']')));
        marked.remove(close, 1);
        v.base = open;
        v.extent = close;
    }
    v.text = marked;
    return v;
}

// Turns a value back into the notation of valueOf. It doesn't tell base from extent, so the
// direction of a selection goes unchecked here.
QString marked(const SourceTextValue &v) {
    if (v.base == v.extent)
        return v.text.left(v.base) + QLatin1Char('|') + v.text.mid(v.base);
    return v.text.left(v.start()) + QLatin1Char('[') + v.text.mid(v.start(), v.end() - v.start()) + QLatin1Char(']') +
           v.text.mid(v.end());
}

TEST(FormatBrush, CopiesTheFirstPairThatEnclosesTheSelection) {
    struct Case {
        const char *text;
        std::optional<MarkerPair> copied;
    };
    // The markers may lie just outside the selection or at its inner edges; both give the same
    // pair.
    const std::vector<Case> cases{
        {"a **[bold]** b", MarkerPair{"**", "**"}},
        {"a [**bold**] b", MarkerPair{"**", "**"}},
        {"a *[it]* b", MarkerPair{"*", "*"}},
        {"a ~~[gone]~~ b", MarkerPair{"~~", "~~"}},
        {"a `[code]` b", MarkerPair{"`", "`"}},
        {"a <u>[under]</u> b", MarkerPair{"<u>", "</u>"}},
        {"plain [word] here", std::nullopt},
        {"plain | here", std::nullopt},
        {"[**]", MarkerPair{"**", "**"}}, // starts and ends with the markers, though they overlap
    };
    for (const Case &c : cases)
        EXPECT_EQ(copyFormatBrushMarkers(valueOf(QString::fromUtf8(c.text))), c.copied) << c.text;
    // Only the text is set and the selection keeps its default offsets, so nothing is copied
    // although "**" encloses the whole text.
    SourceTextValue invalid;
    invalid.text = QStringLiteral("**x**");
    EXPECT_EQ(copyFormatBrushMarkers(invalid), std::nullopt);
}

TEST(FormatBrush, WrapsUnwrapsAndFillsACaret) {
    struct Case {
        const char *before;
        MarkerPair markers;
        const char *after;
    };
    // A wrapped selection takes in its new markers, so the second row undoes the first. Unwrapping
    // needs room for both markers: "[**]" holds two characters where a pair needs four, so it is
    // wrapped to six.
    const std::vector<Case> cases{
        {"one [two] three", {"**", "**"}, "one [**two**] three"},
        {"one [**two**] three", {"**", "**"}, "one [two] three"},
        {"x |y", {"*", "*"}, "x *|*y"},
        {"[<u>u</u>]", {"<u>", "</u>"}, "[u]"},
        {"lone [**] pair", {"**", "**"}, "lone [******] pair"}, // overlapping markers are wrapped
        {"[*]", {"*", "*"}, "[***]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(marked(applyFormatBrushMarkers(valueOf(QString::fromUtf8(c.before)), c.markers)),
                  QString::fromUtf8(c.after))
            << c.before;
    SourceTextValue invalid;
    invalid.text = QStringLiteral("abc");
    EXPECT_EQ(applyFormatBrushMarkers(invalid, {"**", "**"}).text, "abc");
}

} // namespace
