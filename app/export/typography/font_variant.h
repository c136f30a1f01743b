/*
 * A font request is reduced to one of two weights and one of two styles, giving four variants that
 * have constants below and a text key each.
 */
#pragma once
// The weight and style a text style asks a font family for.
#include <QString>

#include <cstddef>
#include <functional>

namespace zd {

// The enumerators are the numeric weights themselves, so numericWeight() is a mere cast, and
// changing a value here also changes variantKey().
enum class ExportFontWeight { regular = 400, bold = 700 };
enum class ExportFontStyle { normal, italic };

struct FontVariant {
    ExportFontWeight weight = ExportFontWeight::regular;
    ExportFontStyle style = ExportFontStyle::normal;

    int numericWeight() const { return static_cast<int>(weight); }
    // Bold from weight 600 up.
    bool isBold() const { return numericWeight() >= 600; }
    bool isItalic() const { return style == ExportFontStyle::italic; }
    // Numeric weight, "_", style name: "400_italic".
    QString variantKey() const {
        // Bold upright gives "700_normal".
        return QString::number(numericWeight()) + QLatin1Char('_') +
               (isItalic() ? QStringLiteral("italic") : QStringLiteral("normal"));
    }
    bool operator==(const FontVariant &) const = default;
};

// Being inline, the constants are one object across all the files that include this header.
inline constexpr FontVariant kRegularUpright{ExportFontWeight::regular, ExportFontStyle::normal};
inline constexpr FontVariant kBoldUpright{ExportFontWeight::bold, ExportFontStyle::normal};
inline constexpr FontVariant kRegularItalic{ExportFontWeight::regular, ExportFontStyle::italic};
inline constexpr FontVariant kBoldItalic{ExportFontWeight::bold, ExportFontStyle::italic};

} // namespace zd
