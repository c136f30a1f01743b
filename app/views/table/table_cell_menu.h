#pragma once
// The choices of a table cell's context menu that do not depend on a table: the fill colours,
// text colours and text sizes offered, and how a chosen entry id names one of them.
#include <QColor>
#include <QString>

#include <optional>

namespace zd {

// The number of fill and text colours offered (index 0 removes the colour), and of sizes
// (index 0 removes the size).
inline constexpr int kCellMenuColorCount = 8;
inline constexpr int kCellMenuSizeCount = 7;

// The fill colour of a choice; none for 0 and for an index outside the table.
std::optional<QColor> qxCellMenuFillColor(int index);
// The text colour of a choice; none for 0 and for an index outside the table.
std::optional<QColor> qxCellMenuFontColor(int index);
// The text-size scale of a choice; none for 0 and for an index outside the table.
std::optional<double> qxCellMenuFontScale(int index);
// The names shown for the choices of each row.
QString qxCellMenuFillLabel(int index);
QString qxCellMenuFontColorLabel(int index);
QString qxCellMenuFontSizeLabel(int index);
// The index at the end of an id that starts with `prefix` when it is a decimal number below
// `count`; none otherwise (another prefix, no number, a number outside the table).
std::optional<int> qxCellMenuChoiceIndex(const QString &id, const QString &prefix, int count);
// A colour as the table stores it: "#" and six lower-case hexadecimal digits, alpha dropped.
QString qxCellColorText(const QColor &color);

// A table menu's text in the interface language: English, Chinese or German (any other
// language shows the English text).
QString qxTableMenuText(const char *en, const char *zh, const char *de);
// The label of a row or column insert ("ins_row_above", "ins_row_below", "ins_col_left",
// "ins_col_right"), the same in the cell menu and the header menus; empty for other ids.
QString qxTableInsertLabel(const QString &id);

} // namespace zd
