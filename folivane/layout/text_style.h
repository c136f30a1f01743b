#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>

#include <optional>
#include <vector>

namespace folivane {

enum class TextAlign { left, right, center, justify };
enum class TextDirection { ltr, rtl };

// Space around a box, in logical pixels.
struct EdgeInsets {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    double horizontal() const { return left + right; }
    double vertical() const { return top + bottom; }
    bool operator==(const EdgeInsets &) const = default;
};

// Line decorations that combine (an underlined, struck-through run has both).
enum TextDecorationFlag { decorationNone = 0, decorationUnderline = 1, decorationLineThrough = 2 };

struct FontFeature {
    QString tag;
    int value = 1;
    bool operator==(const FontFeature &) const = default;
};

// A text style whose unset properties inherit from the surrounding style.
struct TextStyle {
    bool inherit = true;
    std::optional<QColor> color;
    std::optional<double> fontSize;
    // Line height as a multiple of the font size.
    std::optional<double> height;
    std::optional<int> fontWeight;
    std::optional<bool> italic;
    std::optional<int> decoration; // TextDecorationFlag bits
    std::optional<std::vector<FontFeature>> fontFeatures;
    std::optional<QString> fontFamily;
    std::optional<QStringList> fontFamilyFallback;
    std::optional<QColor> backgroundColor;
    // Extra space after each character, in logical pixels.
    std::optional<double> letterSpacing;
    // Colour and dashing of the underline or line-through; unset draws them solid in the text colour.
    std::optional<QColor> decorationColor;
    std::optional<bool> decorationDashed;

    // This style with every property that `other` sets taken from `other`.
    TextStyle merge(const TextStyle &other) const;
    bool operator==(const TextStyle &) const = default;

    bool hasFeature(const QString &tag, int value) const;

    // The Qt character format of this style; unset properties take the defaults given.
    QTextCharFormat toCharFormat(double defaultFontSize = 16) const;
    QFont toFont(double defaultFontSize = 16) const;
};

} // namespace folivane
