/*
 * A set of plain value structs describes the look of paragraphs, headings, code, quotes, tables,
 * lists and rules, and one table gathers them. That table is made from an export theme and can
 * then be written out as CSS, so both ends share one set of numbers and colours. The structs
 * compare member by member, which makes two tables equal only when every nested style is.
 */
#pragma once
// Per-block styles derived from an export theme, and their CSS form.
#include "export/theme/export_theme.h"

#include <QColor>
#include <QString>

#include <optional>

namespace zd {

struct TextBlockStyle {
    double fontSize = 11;
    double lineHeight = 1.45;
    int fontWeight = 400;
    double marginTop = 0;
    double marginBottom = 0;
    // No value is distinct from 0, in the comparison too: a style without an indent is unequal to
    // one whose indent is 0.
    std::optional<double> firstLineIndent;
    QColor color;
    std::optional<double> letterSpacing;
    bool operator==(const TextBlockStyle &) const = default;
};

struct HeadingBlockStyle {
    TextBlockStyle h1, h2, h3, h4, h5, h6;
    // Level 1 to 6; levels outside give level 1's.
    const TextBlockStyle &level(int n) const;
    bool operator==(const HeadingBlockStyle &) const = default;
};

struct BoxPadding {
    double left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const BoxPadding &) const = default;
};

struct CodeBlockStyle {
    // Unlike the 11 and 1.45 of TextBlockStyle, the zeros here are no usable look; the sizes must
    // be filled in before the style can describe visible text.
    double fontSize = 0;
    double lineHeight = 0;
    QString fontFamily;
    QColor background;
    QColor borderColor;
    double borderWidth = 0;
    double borderRadius = 0;
    BoxPadding padding;
    double marginTop = 0;
    double marginBottom = 0;
    bool operator==(const CodeBlockStyle &) const = default;
};

enum class ExportFontStyleKind { normal, italic };

struct QuoteBlockStyle {
    double fontSize = 0;
    double lineHeight = 0;
    ExportFontStyleKind fontStyle = ExportFontStyleKind::normal;
    QColor borderColor;
    double borderWidth = 0;
    double paddingLeft = 0;
    double marginTop = 0;
    double marginBottom = 0;
    bool operator==(const QuoteBlockStyle &) const = default;
};

struct TableBlockStyle {
    QColor headerBackground;
    int headerFontWeight = 700;
    QColor borderColor;
    double borderWidth = 0;
    double cellPaddingHorizontal = 0;
    double cellPaddingVertical = 0;
    QColor altRowBackground;
    double marginTop = 0;
    double marginBottom = 0;
    bool operator==(const TableBlockStyle &) const = default;
};

struct ListBlockStyle {
    double indent = 0;
    double itemSpacing = 0;
    double marginTop = 0;
    double marginBottom = 0;
    bool operator==(const ListBlockStyle &) const = default;
};

struct HrBlockStyle {
    double thickness = 0;
    QColor color;
    double marginTop = 0;
    double marginBottom = 0;
    bool operator==(const HrBlockStyle &) const = default;
};

struct BlockStyleMap {
    TextBlockStyle paragraph;
    HeadingBlockStyle headings;
    CodeBlockStyle code;
    QuoteBlockStyle quote;
    TableBlockStyle table;
    ListBlockStyle list;
    HrBlockStyle hr;

    // The optional flag has three states, so a caller can leave the indent undecided instead of
    // forcing it on or off.
    static BlockStyleMap fromTheme(const ExportTheme &theme, std::optional<bool> noteFirstLineIndent = std::nullopt);
    // The CSS rules of the table, one declaration a line.
    QString toCSS() const;
    // Doubles compare exactly, so a difference in the last digit makes two tables unequal.
    bool operator==(const BlockStyleMap &) const = default;
};

// "#rrggbb", alpha dropped.
QString exportCssColor(const QColor &color);

} // namespace zd
