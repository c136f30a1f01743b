#pragma once
// A sparse set of typographic and page settings. An unset field takes its value from
// the layer below (the kind theme, then the application settings).
#include "utils/json_util.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

// Shortest decimal text of a double, ".0" added for whole numbers (16.0, 1.5).
QString shortestDoubleText(double v);

struct NoteStyleOverride {
    std::optional<QString> fontFamily;
    std::optional<double> fontSize;
    std::optional<double> lineHeight;
    std::optional<QString> fontColorHex;
    std::optional<QString> paperColorHex;
    std::optional<QString> paperStyle;
    std::optional<bool> lined;
    std::optional<QString> lineColorHex;
    std::optional<QString> lineStyle;
    std::optional<bool> ligature;
    std::optional<QString> textAlign;
    std::optional<bool> firstLineIndent;
    std::optional<bool> showDecorations;
    std::optional<QString> decorationDensity;
    std::optional<QStringList> favoritePackIds;
    std::optional<QString> pageSizeMode;
    std::optional<QString> pagePaperPreset;
    std::optional<QString> pageOrientation;
    std::optional<double> pageMarginTopMm;
    std::optional<double> pageMarginRightMm;
    std::optional<double> pageMarginBottomMm;
    std::optional<double> pageMarginLeftMm;
    std::optional<double> pageWidthMm;
    std::optional<double> pageHeightMm;
    std::optional<bool> pageLimitLineWidth;
    std::optional<int> blockRhythm;
    std::optional<int> bodyFont;

    // None for a missing (null) or empty map. Throws FormatError when a typed field holds
    // a value of another type.
    static std::optional<NoteStyleOverride> fromJson(const Json &map);
    Json toJson() const;
    bool isEmpty() const;
    QString toCanonicalString() const;

    struct ClearFlags {
        bool clearFontFamily = false;
        bool clearFontSize = false;
        bool clearLineHeight = false;
        bool clearFontColorHex = false;
        bool clearPaperColorHex = false;
        bool clearPaperStyle = false;
        bool clearLined = false;
        bool clearLineColorHex = false;
        bool clearLineStyle = false;
        bool clearLigature = false;
        bool clearTextAlign = false;
    };
    // A copy without the flagged fields; the typeset-only fields are never copied.
    NoteStyleOverride copyWith(const ClearFlags &flags) const;

    // The candidate's values where they differ from the baseline; none when nothing does.
    static std::optional<NoteStyleOverride> diff(const NoteStyleOverride &candidate,
                                                 const NoteStyleOverride &baseline);

    bool operator==(const NoteStyleOverride &o) const = default;
};

} // namespace zd
