#pragma once
// The four pick rows at the end of a table's cell menu: the column alignment, the cell fill,
// the text colour and the text size. Each is a row of small controls drawn in the menu's
// ink; a tap hands the control's id ("col_align_left", "cell_color_3", "font_color_0",
// "font_size_5", ...) to `choose`, which closes the menu with it.
#include "views/table/table_component_state.h"

#include <QColor>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace zd {

using TablePickChoose = std::function<void(std::optional<QVariant>)>;

// Leading icon with the row's title, then seven size swatches (Default, XS ... XXL).
QWidget *buildFontSizePickRow(QWidget *parent, const QColor &ink, TablePickChoose choose);
// Leading icon with the row's title, then eight text colour swatches (Default first).
QWidget *buildFontColorPickRow(QWidget *parent, const QColor &ink, TablePickChoose choose);
// Leading icon with the row's title, then eight fill swatches (Clear first).
QWidget *buildCellColorPickRow(QWidget *parent, const QColor &ink, TablePickChoose choose);
// Three alignment buttons; the active column's alignment is filled.
QWidget *buildAlignPickRow(QWidget *parent, const QColor &ink, ColumnAlign active, TablePickChoose choose);

// The size a size swatch previews its "A" at: 10, 9, 10, 12, 14, 16, 19 clamped to 8..13.
int tablePickSizePreviewPx(int index);

} // namespace zd
