#pragma once
// Paper sizes, orientations, margin presets and page margins shared by printing and the
// paged exports. Sizes are in points (portrait), margins in millimetres.
#include "utils/json_util.h"

#include <QSizeF>
#include <QString>

#include <optional>

namespace zd {

enum class PaperSize { a4, letter, legal, a5 };
QString paperSizeName(PaperSize size);
std::optional<PaperSize> paperSizeFromName(const QString &name);
// Portrait size in whole points: A4 595 × 842, Letter 612 × 792, Legal 612 × 1008, A5 420 × 595.
QSizeF paperSizePoints(PaperSize size);
// The size a note's paper preset id names ("A4", "letter", …, case-insensitive), else `fallback`.
PaperSize paperSizeFromPresetId(const QString &id, PaperSize fallback = PaperSize::a4);

enum class PrintOrientation { portrait, landscape };
QString printOrientationName(PrintOrientation orientation);
std::optional<PrintOrientation> printOrientationFromName(const QString &name);

enum class PrintMargin { none, narrow, standard, wide };
QString printMarginName(PrintMargin margin);
std::optional<PrintMargin> printMarginFromName(const QString &name);
// The uniform margin of the preset in points: 0, 36, 72, 108.
double printMarginPoints(PrintMargin margin);

struct PageMargins {
    double top = 0;
    double right = 0;
    double bottom = 0;
    double left = 0;

    static PageMargins uniform(double mm) { return {mm, mm, mm, mm}; }
    static PageMargins fromPrintMargin(PrintMargin margin);
    // These margins with the given sides replaced.
    PageMargins copyWith(std::optional<double> top = std::nullopt, std::optional<double> right = std::nullopt,
                         std::optional<double> bottom = std::nullopt, std::optional<double> left = std::nullopt) const {
        return {top.value_or(this->top), right.value_or(this->right), bottom.value_or(this->bottom), left.value_or(this->left)};
    }
    // The widest and the narrowest side lie less than 0.05 mm apart.
    bool isUniform() const;
    double mean() const { return (top + right + bottom + left) / 4; }
    // {"topMm", "rightMm", "bottomMm", "leftMm"}.
    Json toJson() const;
    // None unless all four members are numbers.
    static std::optional<PageMargins> fromJson(const Json &json);
    bool operator==(const PageMargins &) const = default;
};

} // namespace zd
