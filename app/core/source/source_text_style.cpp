/*
 * Builds the editor's text style from its settings and works out line pitch and baseline from font
 * measures.
 */
#include "core/source/source_text_style.h"

#include "core/typography/body_font.h"

namespace zd {

SourceTextStyle sourceTextStyle(double fontSize, double lineHeight, bool ligatures, const std::optional<QString> &family) {
    SourceTextStyle style;
    style.fontSize = fontSize;
    style.lineHeight = lineHeight;
    if (ligatures)
        style.fontFeatures = {QStringLiteral("liga"), QStringLiteral("calt")};
    if (!isDefaultBodyFontFamily(family))
        style.family = family;
    return style;
}

SourceLineMetrics sourceLineMetrics(double fontSize, double lineHeight, double ascent, double descent) {
    const double size = fontSize > 0 ? fontSize : 14;
    const double factor = lineHeight > 0 ? lineHeight : 1.5;
    SourceLineMetrics m;
    m.lineHeight = factor * size;
    // Size 14, factor 1.5, ascent 11 and descent 3 give a line of 21, leading of 7 and a baseline
    // at 3.5 + 11 = 14.5.
    m.baseline = (m.lineHeight - (ascent + descent)) / 2 + ascent;
    return m;
}

} // namespace zd
