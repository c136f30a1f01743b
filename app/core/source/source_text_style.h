#pragma once
// How the Markdown source editor sets its text: size, line height, the font's family and its
// features, and where a line's baseline and pitch fall.
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

struct SourceTextStyle {
    double fontSize = 14;
    // The line height as a multiple of the font size.
    double lineHeight = 1.5;
    // The font features switched on: "liga" and "calt" with ligatures, none without.
    QStringList fontFeatures;
    // None for the platform's default family.
    std::optional<QString> family;
    bool operator==(const SourceTextStyle &) const = default;
};

// The source editor's style from the editor settings: a family that is empty or the label of
// the system default (in any interface language) leaves the platform's default family.
SourceTextStyle sourceTextStyle(double fontSize, double lineHeight, bool ligatures, const std::optional<QString> &family);

struct SourceLineMetrics {
    // The distance between two lines.
    double lineHeight = 0;
    // A line's baseline below the top of its line box, its leading split evenly above and
    // below the glyphs.
    double baseline = 0;
    bool operator==(const SourceLineMetrics &) const = default;
};

// The metrics of lines of `fontSize` (14 when not above 0) at `lineHeight` times that size (1.5
// when not above 0), for a font of that size whose glyphs reach `ascent` above and `descent`
// below the baseline.
SourceLineMetrics sourceLineMetrics(double fontSize, double lineHeight, double ascent, double descent);

} // namespace zd
