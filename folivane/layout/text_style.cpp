/*
 * Layers text styles and turns the result into Qt fonts and character formats. merge puts one
 * style over another, keeping whatever the upper one leaves unset. toCharFormat starts from toFont
 * and adds what a QFont cannot hold: colours, underline dashing and vertical alignment. Neither
 * conversion carries the line height multiple.
 */
#include "folivane/layout/text_style.h"

namespace folivane {

TextStyle TextStyle::merge(const TextStyle &o) const {
    TextStyle r = *this;
    if (o.color) r.color = o.color;
    if (o.fontSize) r.fontSize = o.fontSize;
    if (o.height) r.height = o.height;
    if (o.fontWeight) r.fontWeight = o.fontWeight;
    if (o.italic) r.italic = o.italic;
    // Replaced whole, not combined: line-through (2) merged over underline (1) gives 2, not 3, and
    // an explicit decorationNone clears both.
    if (o.decoration) r.decoration = o.decoration;
    if (o.fontFeatures) r.fontFeatures = o.fontFeatures;
    if (o.fontFamily) r.fontFamily = o.fontFamily;
    if (o.fontFamilyFallback) r.fontFamilyFallback = o.fontFamilyFallback;
    if (o.backgroundColor) r.backgroundColor = o.backgroundColor;
    if (o.letterSpacing) r.letterSpacing = o.letterSpacing;
    if (o.decorationColor) r.decorationColor = o.decorationColor;
    if (o.decorationDashed) r.decorationDashed = o.decorationDashed;
    return r;
}

// Needs an entry with exactly this value: an unlisted feature does not match even 0.
bool TextStyle::hasFeature(const QString &tag, int value) const {
    if (!fontFeatures) return false;
    for (const auto &f : *fontFeatures)
        if (f.tag == tag && f.value == value) return true;
    return false;
}

QFont TextStyle::toFont(double defaultFontSize) const {
    QFont font;
    if (fontFamily) {
        QStringList families{*fontFamily};
        // Fallback families count only beside a main family; alone they are ignored.
        if (fontFamilyFallback) families += *fontFamilyFallback;
        font.setFamilies(families);
    }
    // Qt rejects pixel sizes below 1, so 0.3, which rounds to 0, becomes 1; 13.5 becomes 14.
    font.setPixelSize(qMax(1, qRound(fontSize.value_or(defaultFontSize))));
    font.setWeight(QFont::Weight(fontWeight.value_or(400)));
    font.setItalic(italic.value_or(false));
    const int deco = decoration.value_or(decorationNone);
    font.setUnderline(deco & decorationUnderline);
    font.setStrikeOut(deco & decorationLineThrough);
    if (letterSpacing) font.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
    // Ligatures turned off: Latin text is set without shaping, so no ligature glyphs form.
    if (hasFeature(QStringLiteral("liga"), 0)) font.setStyleStrategy(QFont::PreferNoShaping);
    // Superscript and subscript features are shown through vertical alignment in
    // toCharFormat; other OpenType features need a newer Qt than the one we build with.
    return font;
}

QTextCharFormat TextStyle::toCharFormat(double defaultFontSize) const {
    QTextCharFormat fmt;
    fmt.setFont(toFont(defaultFontSize));
    fmt.setForeground(color.value_or(QColor(Qt::black)));
    if (backgroundColor) fmt.setBackground(*backgroundColor);
    if (decoration.value_or(decorationNone) & decorationUnderline) {
        if (decorationColor) fmt.setUnderlineColor(*decorationColor);
        // Has to come after setFont, which sets the underline style from the font's on/off flag
        // and would make the dashes solid.
        if (decorationDashed.value_or(false)) fmt.setUnderlineStyle(QTextCharFormat::DashUnderline);
    }
    // Superscript wins when both features are on.
    if (hasFeature(QStringLiteral("sups"), 1))
        fmt.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (hasFeature(QStringLiteral("subs"), 1))
        fmt.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    return fmt;
}

} // namespace folivane
