/*
 * Works out how one table cell looks, paints it, and decides what a tap on it does. Readers of the
 * metadata accept plain Qt containers as well as stored JSON and give back an empty result for a
 * missing or malformed entry. buildCellLook combines those readings with the grid's sizes and the
 * current selection into a CellLook, which paintCellSurface and cellContentRect then use without
 * going back to the table. The look is a snapshot, so it has to be built again after the table or
 * the selection changes. The tap decision stands apart and depends on its input alone.
 */
#include "views/table/table_cell_render.h"

#include "core/editor/metadata_json.h"
#include "core/editor/table_node.h"
#include "theme/colors.h"

#include <QPen>
#include <nlohmann/json.hpp>

#include <cmath>

namespace zd {

// The alpha in these values does not reach the screen: buildCellLook replaces it with 0.2 when it
// tints a referenced cell. The number of colours must match the 6 used there to wrap the index.
const QRgb kQXFormulaRefPalette[6] = {0xFF4285F4, 0xFFEA4335, 0xFF34A853, 0xFFFBBC04, 0xFF9C27B0, 0xFFFF6D00};

namespace {

// Sets the opacity outright rather than scaling it, so whatever alpha the ink had is lost.
QColor tableInkAt(const QColor &ink, double opacity) {
    QColor c = ink;
    c.setAlphaF(float(opacity));
    return c;
}

std::optional<QColor> cellHexEntry(const QVariantMap &metadata, const QString &mapKey, int row, int col) {
    // Most tables set no per-cell colours: no cell key is spelt out for them.
    if (!metadata.contains(mapKey))
        return std::nullopt;
    const QVariant entry = tableMetaEntry(metadata, mapKey, tableCellKey(row, col));
    if (entry.metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString hex = entry.toString();
    // Just "#" followed by six hexadecimal digits is accepted; short forms, colour names and
    // values with alpha count as no colour. "#ffcdd2" becomes red 255, green 205, blue 210.
    if (hex.size() != 7 || !hex.startsWith(u'#'))
        return std::nullopt;
    for (int i = 1; i < 7; ++i)
        if (!isxdigit(hex.at(i).unicode() < 128 ? char(hex.at(i).unicode()) : 'g'))
            return std::nullopt;
    bool ok = false;
    const uint rgb = hex.mid(1).toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

// The rectangle is in cells, with rows as y and columns as x. QRect's bottom and right name the
// last cell inside, so both ends are inclusive; no rectangle contains nothing.
bool inRect(const std::optional<QRect> &r, int row, int col) {
    return r && row >= r->top() && row <= r->bottom() && col >= r->left() && col <= r->right();
}

// Both ends are included, and an index without a stored size counts with the fallback. Widths
// {100, 120} summed over columns 1 to 2 with fallback 140 give 120 + 140 = 260. A null list uses
// the fallback throughout.
double sumRange(const std::vector<double> *values, int from, int to, double fallback) {
    double total = 0;
    for (int i = from; i <= to; ++i)
        total += (values && i >= 0 && i < int(values->size())) ? (*values)[size_t(i)] : fallback;
    return total;
}

} // namespace

// An invalid QVariant stands for a missing map, a missing key and a value that is no map. In the
// JSON form just the one entry is converted, not the whole object.
QVariant tableMetaEntry(const QVariantMap &metadata, const QString &mapKey, const QString &entryKey) {
    const QVariant mapValue = metadata.value(mapKey);
    if (mapValue.metaType() == QMetaType::fromType<QVariantMap>())
        return mapValue.toMap().value(entryKey);
    const Json *stored = variantJson(mapValue);
    if (!stored || !stored->is_object())
        return {};
    const auto it = stored->find(entryKey.toStdString());
    return it == stored->end() ? QVariant() : jsonToVariant(*it);
}

QVariant tableMetaListEntry(const QVariantMap &metadata, const QString &listKey, int index) {
    const QVariant listValue = metadata.value(listKey);
    // Checked before either form is read, since the cast to size_t further down would turn a
    // negative index into a huge one.
    if (index < 0)
        return {};
    if (listValue.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = listValue.toList();
        return index < list.size() ? list.at(index) : QVariant();
    }
    const Json *stored = variantJson(listValue);
    if (!stored || !stored->is_array() || size_t(index) >= stored->size())
        return {};
    return jsonToVariant((*stored)[size_t(index)]);
}

bool storedJsonListNonEmpty(const QVariant &value) {
    const Json *stored = variantJson(value);
    return stored && stored->is_array() && !stored->empty();
}

std::optional<TableMergeRange> tableMergedRegionAt(const QVariantMap &metadata, int row, int col) {
    // Tables without merges leave here, before the ranges are read for each cell. Otherwise the
    // first range that contains the cell wins.
    if (!metadata.contains(QStringLiteral("mergedCells")))
        return std::nullopt;
    for (const TableMergeRange &r : tableMergedRanges(metadata))
        if (r.contains(row, col))
            return r;
    return std::nullopt;
}

std::optional<QColor> tableCellColor(const QVariantMap &metadata, int row, int col) {
    return cellHexEntry(metadata, QStringLiteral("cellColors"), row, col);
}

std::optional<QColor> tableCellFontColor(const QVariantMap &metadata, int row, int col) {
    return cellHexEntry(metadata, QStringLiteral("cellFontColors"), row, col);
}

// The result is a factor for the grid's font size, not a size in points. Numbers stored as text,
// booleans, infinities and NaN all count as no size.
std::optional<double> tableCellFontSize(const QVariantMap &metadata, int row, int col) {
    if (!metadata.contains(QStringLiteral("cellFontSizes")))
        return std::nullopt;
    const QVariant entry = tableMetaEntry(metadata, QStringLiteral("cellFontSizes"), tableCellKey(row, col));
    switch (entry.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
        const double v = entry.toDouble();
        if (std::isfinite(v))
            return v;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The stored colour stays untouched; the night version is worked out against the paper colour for
// display.
QColor TablePaper::cellFill(const QColor &color) const { return night ? nightCellFill(color, paper) : color; }

std::optional<QColor> TablePaper::cellText(const std::optional<QColor> &color) const {
    if (!color)
        return std::nullopt;
    return night ? nightTextColor(*color, paper) : *color;
}

// These tints are the text colour at low opacity, so they follow the grid's text colour without a
// palette of their own.
QColor CellGridBuild::headerFill() const { return tableInkAt(text, 0.06); }
QColor CellGridBuild::stripe() const { return tableInkAt(text, 0.035); }
QColor CellGridBuild::hoverTint() const { return tableInkAt(text, 0.055); }
QColor CellGridBuild::activeTint() const { return tableInkAt(text, 0.06); }
QColor CellGridBuild::selectionTint() const { return tableInkAt(text, 0.08); }
QColor CellGridBuild::lineColor() const { return tableInkAt(text, 0.1); }
QColor CellGridBuild::outlineColor() const { return tableInkAt(text, 0.45); }

// Source-over blending with colours that are not premultiplied, hence the division by the
// resulting alpha. Opacity 0.08 over 0.06 gives 0.08 + 0.06 * 0.92 = 0.1352. Over a fully
// transparent colour the result is the upper colour itself, which lets the tints start from an
// empty fill.
QColor blendColorOver(const QColor &under, const QColor &over) {
    const double sa = over.alphaF();
    const double da = under.alphaF();
    const double outA = sa + da * (1 - sa);
    if (outA <= 0)
        return QColor(0, 0, 0, 0);
    auto channel = [&](double s, double d) { return (s * sa + d * da * (1 - sa)) / outA; };
    QColor out;
    out.setRgbF(float(channel(over.redF(), under.redF())), float(channel(over.greenF(), under.greenF())),
                float(channel(over.blueF(), under.blueF())), float(outA));
    return out;
}

CellLook buildCellLook(const TableNode &node, int row, int col, const CellGridBuild &grid, const CellSelectionView &view,
                           const TablePaper &paper) {
    const QVariantMap &meta = node.metadata();
    CellLook look;
    look.region = tableMergedRegionAt(meta, row, col);
    look.anchor = look.region && look.region->startRow == row && look.region->startCol == col;
    look.covered = look.region && !look.anchor;
    look.headerRow = row == 0;
    look.editingHere = view.isEditing && view.editingRow == row && view.editingCol == col;
    const bool activeHere = grid.showsHeaders && view.activeRow == row && view.activeCol == col;
    // Covered cells are not painted, so the first cell of a merge takes the highlight when the
    // active cell lies anywhere in its region.
    look.activeHighlight = activeHere || (look.anchor && look.region->contains(view.activeRow, view.activeCol));

    const double width = sumRange(grid.columnWidths, col, col, 140);
    const double height = sumRange(grid.rowHeights, row, row, 44);
    look.cellSize = QSizeF(width, height);
    look.surfaceSize = look.cellSize;
    if (look.anchor)
        look.surfaceSize = QSizeF(sumRange(grid.columnWidths, look.region->startCol, look.region->endCol, 140),
                                  sumRange(grid.rowHeights, look.region->startRow, look.region->endRow, 44));

    // Fill.
    QColor fill = Qt::transparent;
    if (look.headerRow)
        fill = grid.headerFill();
    else if (view.zebraStripes && row % 2 == 1)
        fill = grid.stripe();
    // A stored colour replaces the header or stripe fill instead of blending with it. The tints
    // after this are blended over the result, so their order decides what shows on top.
    if (const auto stored = tableCellColor(meta, row, col))
        fill = paper.cellFill(*stored);
    // The hover tint covers the whole row under the pointer and gives way while cells are edited
    // here, dragged over or selected as a range.
    if (!look.editingHere && !view.dragSelecting && !view.hasRangeAnchor && view.extraSelected.isEmpty() && view.hoverRow == row)
        fill = blendColorOver(fill, grid.hoverTint());
    if (!look.editingHere && (inRect(grid.rangeRect, row, col) || view.extraSelected.contains({row, col})))
        fill = blendColorOver(fill, grid.selectionTint());
    if (view.autoFilling && view.autoFillSource && view.autoFillTarget) {
        const auto [sr, sc] = *view.autoFillSource;
        const auto [tr, tc] = *view.autoFillTarget;
        const bool inside = row >= std::min(sr, tr) && row <= std::max(sr, tr) && col >= std::min(sc, tc) && col <= std::max(sc, tc);
        // The source cell keeps its look, so the preview marks just the cells the fill would
        // reach.
        if (inside && !(row == sr && col == sc))
            fill = blendColorOver(fill, tableInkAt(QColor::fromRgba(kQXAutoFillPreviewColor), 0.15));
    }
    for (const FormulaReference &ref : view.formulaRefs) {
        if (row < std::min(ref.startRow, ref.endRow) || row > std::max(ref.startRow, ref.endRow) ||
            col < std::min(ref.startCol, ref.endCol) || col > std::max(ref.startCol, ref.endCol))
            continue;
        // The double remainder keeps the slot in 0 to 5 for negative indices too: 7 gives 1, and
        // -1 gives 5. The first reference containing the cell decides the tint, and the loop then
        // stops.
        const int slot = ((ref.colorIndex % 6) + 6) % 6;
        fill = blendColorOver(fill, tableInkAt(QColor::fromRgba(kQXFormulaRefPalette[slot]), 0.2));
        break;
    }
    if (!look.editingHere && look.activeHighlight)
        fill = blendColorOver(fill, grid.activeTint());
    look.fill = fill;

    // Text style.
    look.font = grid.font;
    if (look.headerRow)
        look.font.setWeight(QFont::Weight(600));
    look.textColor = grid.text;
    if (const auto c = paper.cellText(tableCellFontColor(meta, row, col)))
        look.textColor = *c;
    if (const auto factor = tableCellFontSize(meta, row, col); factor && *factor != 1.0) {
        // A font set in pixels reports a point size of -1, so the grid's base size is used in that
        // case.
        const double size = grid.font.pointSizeF() > 0 ? grid.font.pointSizeF() : grid.baseFontSize;
        look.font.setPointSizeF(size * *factor);
    }

    // Lines.
    look.rightLine = col < node.colCount() - 1;
    look.bottomLine = row < node.rowCount() - 1;
    look.bottomLineWidth = row == 0 ? 1.5 : 1.0;
    look.lineColor = grid.lineColor();
    look.outlineColor = grid.outlineColor();
    return look;
}

// Uses the surface size, so the content of a merged cell gets the whole merged area less the
// insets.
QRectF cellContentRect(const QPointF &topLeft, const CellLook &look) {
    return QRectF(topLeft, look.surfaceSize).adjusted(kQXCellInsetX, kQXCellInsetY, -kQXCellInsetX, -kQXCellInsetY);
}

void paintCellSurface(QPainter &painter, const QPointF &topLeft, const CellLook &look,
                        const std::function<void(QPainter &, const QRectF &)> &paintContent) {
    // The first cell of the region paints over this area, so drawing here would cover part of it.
    if (look.covered)
        return;
    const QRectF surface(topLeft, look.surfaceSize);
    painter.save();
    if (look.fill.alpha() > 0)
        painter.fillRect(surface, look.fill);
    // Content comes after the fill and before the lines, so the borders and the outline stay
    // visible above it. The brush is cleared afterwards because the content may have set one,
    // which drawRect would fill with.
    if (paintContent)
        paintContent(painter, cellContentRect(topLeft, look));
    painter.setBrush(Qt::NoBrush);
    if (look.rightLine) {
        painter.setPen(QPen(look.lineColor, 1.0));
        painter.drawLine(QPointF(surface.right() - 0.5, surface.top()), QPointF(surface.right() - 0.5, surface.bottom()));
    }
    if (look.bottomLine) {
        painter.setPen(QPen(look.lineColor, look.bottomLineWidth));
        // A pen is centred on its path, so the line is moved in by half its width to stay inside
        // the surface. With the bottom at 44 and a width of 1.5, y is 43.25 and the line covers
        // 42.5 to 44.
        const double y = surface.bottom() - look.bottomLineWidth / 2;
        painter.drawLine(QPointF(surface.left(), y), QPointF(surface.right(), y));
    }
    if (look.activeHighlight && !look.editingHere) {
        painter.setPen(QPen(look.outlineColor, 1.0));
        painter.drawRect(surface.adjusted(0.5, 0.5, -0.5, -0.5));
    }
    painter.restore();
}

// The order of the tests is the rule. A formula whose caret can take a reference comes first, even
// with Control held; Control comes before the remaining editing cases. By the last two tests
// nothing is being edited, so a tap on the cell that is already active starts editing and a tap
// elsewhere moves the active cell.
CellTapAction cellTapAction(const CellTapInput &in) {
    if (in.isEditing && in.editTextIsFormula && in.caretAcceptsReference)
        return CellTapAction::insertReference;
    if (in.controlHeld)
        return CellTapAction::toggleExtraSelected;
    const bool editingThis = in.isEditing && in.editingRow == in.row && in.editingCol == in.col;
    if (editingThis)
        return CellTapAction::ignoreOwnEdit;
    if (in.isEditing && in.editTextIsFormula)
        return CellTapAction::ignoreFormulaEdit;
    if (in.isEditing)
        return CellTapAction::commitAndActivate;
    if (in.activeRow == in.row && in.activeCol == in.col && in.selectionInTable)
        return CellTapAction::beginEdit;
    return CellTapAction::activate;
}

} // namespace zd
