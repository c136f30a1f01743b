#pragma once
// The look that export renderers share: the export theme (fonts, type scale, colours,
// spacing, line heights), its adaptation to the note's editor colours and fonts, and the
// muted ink of the smallest heading.
#include <QColor>
#include <QString>

#include <cstddef>
#include <optional>

namespace zd {

struct ExportOptions;

// Shortest decimal text that reads back to the same double, always with a fractional part
// (11.0, 10.45, 11.462499999999999).
QString exportRealText(double value);

struct TypeScale {
    double base = 11.0;
    double ratio = 1.25;
    // base × ratio^n.
    double step(int n) const;
    double title() const { return step(7); }
    bool operator==(const TypeScale &) const = default;
    QString toString() const;
};
size_t qHash(const TypeScale &scale, size_t seed = 0);

struct SpacingScale {
    double xs = 4, sm = 8, md = 12, lg = 16, xl = 24, xxl = 32, xxxl = 48;
    bool operator==(const SpacingScale &) const = default;
};

struct ExportColorScheme {
    QColor text, textSecondary, textMuted, heading, background, surfaceAlt, accent, link, codeBackground, codeBorder,
        codeText, tableHeader, tableAlt, tableBorder, border, divider, quoteBorder, reserved;
    static ExportColorScheme professional();
    bool operator==(const ExportColorScheme &) const = default;
};

struct ExportTheme {
    QString id;
    QString name;
    QString description;
    QString headingFontFamily;
    QString bodyFontFamily;
    QString codeFontFamily;
    TypeScale typeScale;
    ExportColorScheme colors;
    SpacingScale spacing;
    double baseLineHeight = 1.45;
    double headingLineHeight = 1.2;
    double codeLineHeight = 1.35;
    double borderRadius = 4.0;
    double borderWidth = 1.0;
    double listIndent = 18.0;

    static const ExportTheme &professional();

    struct Changes {
        std::optional<QString> id = std::nullopt;
        std::optional<QString> headingFontFamily = std::nullopt;
        std::optional<QString> bodyFontFamily = std::nullopt;
        std::optional<TypeScale> typeScale = std::nullopt;
        std::optional<ExportColorScheme> colors = std::nullopt;
        std::optional<double> baseLineHeight = std::nullopt;
    };
    ExportTheme copyWith(const Changes &changes) const;
    QString toString() const;
    bool operator==(const ExportTheme &) const = default;
};

// Every channel, alpha included, from a (t = 0) to b (t = 1), rounded to 8 bits.
QColor exportLerpColor(const QColor &a, const QColor &b, double t);

// The scheme derived from the editor's paper and ink (the ink defaults to the paper's
// high-contrast ink).
ExportColorScheme editorColorScheme(const QString &paperHex, const std::optional<QString> &inkHex);
// The theme with the editor's font family, size (CSS px) and line height, under an id of
// its own; unchanged when the options carry none of them.
ExportTheme editorAdaptedTheme(const ExportTheme &theme, const ExportOptions &options);
// The theme the semantic PDF renderer draws with: the editor's colours first (colour mode
// "as editor" with a paper colour), then its fonts.
ExportTheme editorAdaptedPdfTheme(const ExportTheme &theme, const ExportOptions &options);

// The secondary heading ink: the ink at 65 % of its alpha made readable on the paper.
QColor exportSecondaryHeadingInk(const QColor &ink, const QColor &paper);

} // namespace zd
