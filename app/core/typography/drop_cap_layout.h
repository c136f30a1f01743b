#pragma once
// The drop cap of a paragraph: what it is made of (the first letter or digit with up to three
// opening marks in front of it), the style it is set in, and, for a width, how large it is
// and how much of the paragraph runs beside it before the text continues below it.
#include "folivane/layout/text_component.h"
#include "folivane/layout/text_style.h"

#include <QString>

#include <optional>

namespace zd {

// The lead of a paragraph's drop cap, as whole grapheme clusters.
struct DropCapSplit {
    QString lead;
    // Where the text beside the cap starts: after the lead and the U+0020 blanks after it.
    int restStart = 0;
    // The letter is one of "QJgjpqy": its glyph reaches below the baseline.
    bool hasDescender = false;
    // The letter is Han, Hiragana, Katakana or Hangul.
    bool isCjk = false;
    bool operator==(const DropCapSplit &) const = default;
};

// None for an empty text, one that starts with an inline placeholder, and one whose first
// letter or digit is not reached within three opening marks (a blank, a fourth mark or any
// other character first).
std::optional<DropCapSplit> splitDropCap(const QString &textWithPlaceholders);

// The base style at `fontSize` with line height 1.0, no letter spacing and a weight of at
// least 600.
folivane::TextStyle dropCapTextStyle(const folivane::TextStyle &base, double fontSize);

// Where the pieces of a drop-cap paragraph go, in logical pixels.
struct DropCapMetrics {
    double capFontSize = 0;
    // Left inset of the text beside the cap: the cap's width and a gap.
    double indent = 0;
    // Top of the cap's text box below the top of the paragraph.
    double capTop = 0;
    // Offset in the paragraph where the text below the cap begins.
    int splitOffset = 0;
    // Height of the area beside the cap.
    double capBoxHeight = 0;
    // Lines of text that stand beside the cap (at most the lines asked for).
    int linesBeside = 0;
    // Lines the cap area reserves: the lines asked for, one more for a descender.
    int wrapLines = 0;
};

struct DropCapMeasureInput {
    // The paragraph's style at its start.
    folivane::TextStyle baseStyle;
    // The paragraph from the split's rest start on, as the paragraph component lays it out.
    folivane::TextComponentParams rest;
    DropCapSplit split;
    double bodyFontSize = 16;
    double maxWidth = 0;
    // One body line; none takes the first laid-out line's height.
    std::optional<double> lineHeight;
};

// Three lines beside the cap, or two when the paragraph is too short to fill three; none when
// the width is no more than four body sizes or leaves less than three beside the cap.
std::optional<DropCapMetrics> measureDropCap(const DropCapMeasureInput &input);

// The style with the CJK fallback families it lacks appended.
folivane::TextStyle withCjkFallback(folivane::TextStyle style);

} // namespace zd
