// The cell context menu: its grid form (clipboard, rows and columns, merge, clearing, the
// column's alignment, fill and text colours and text sizes) and its editing form (clipboard and
// the cell editor's dialogs), what each entry does, and the per-cell formatting the table stores
// in its metadata. Entries whose actions the table has not been given stay out of the menu.
#include "views/table/table_cell_menu.h"
#include "views/table/table_pick_rows.h"
#include "l10n/app_localizations.h"
#include "views/table/table_cell_state.h"
#include "views/table/table_selection_ops.h"
#include "views/table/table_cell_inline.h"
#include "views/table/table_navigation.h"

#include "views/table/inline_cell_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_actions.h"
#include "views/table/table_component_state.h"

#include "core/editor/table_metadata.h"
#include "core/editor/table_node.h"
#include "ui/common/frosted_menu.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QLocale>
#include <QToolButton>
#include <QVariantMap>

#include <array>

namespace zd {

namespace {

// The tables below keep plain literals so that they can be constexpr; the lookups turn them into
// QString when a choice is read. These labels do not go through the localizations that the other
// entries use.
struct CellMenuColorChoice {
    const char *hex; // empty: removes the colour
    const char *label;
};

// A row's position is the number at the end of its menu id: cell_color_3 is the fourth row,
// Yellow, #fff9c4. Reordering rows changes what an id means but not the colours already stored,
// because the metadata holds the hex text and not the index. A row left out would still compile
// and leave null pointers at the end, so change kCellMenuColorCount together with both colour
// tables.
constexpr std::array<CellMenuColorChoice, kCellMenuColorCount> kFillChoices{{
    {"", "Clear"},
    {"#ffcdd2", "Red"},
    {"#ffe0b2", "Orange"},
    {"#fff9c4", "Yellow"},
    {"#c8e6c9", "Green"},
    {"#b3e5fc", "Blue"},
    {"#e1bee7", "Purple"},
    {"#cfd8dc", "Gray"},
}};

// Indexed by the number in a font_color_ id. Row 0 restores the default: without a stored colour,
// buildCellLook keeps the grid's own text colour.
constexpr std::array<CellMenuColorChoice, kCellMenuColorCount> kFontColorChoices{{
    {"", "Default"},
    {"#000000", "Black"},
    {"#d32f2f", "Red"},
    {"#e65100", "Orange"},
    {"#1565c0", "Blue"},
    {"#2e7d32", "Green"},
    {"#6a1b9a", "Purple"},
    {"#757575", "Gray"},
}};

struct CellMenuSizeChoice {
    // A factor on the grid's font size, not a point size: 1.2 on a 14 point grid font gives 16.8
    // points.
    double scale; // 0: removes the size
    const char *label;
};

// Indexed by the number in a font_size_ id, so font_size_5 is XL, 1.2. M and Default end alike,
// because writeCellFormatMap drops the entry for a scale of 1.0 just as it does for no scale.
constexpr std::array<CellMenuSizeChoice, kCellMenuSizeCount> kSizeChoices{{
    {0, "Default"},
    {0.8, "XS"},
    {0.9, "S"},
    {1.0, "M"},
    {1.1, "L"},
    {1.2, "XL"},
    {1.5, "XXL"},
}};

// The id is what the menu hands back when the entry is chosen, and the action methods compare it
// with literals, so the two spellings must stay equal. The label is for display alone.
FrostedMenuEntry cellMenuItem(const char *id, QString label) { return FrostedMenuEntry::item(std::move(label), QString::fromLatin1(id)); }

// An empty result carries the request to remove the colour: it passes through the setters to
// writeCellFormatMap, which then deletes entries. The range test must come before the cast to
// size_t, since a negative index would turn into a huge one.
std::optional<QColor> colorChoice(const std::array<CellMenuColorChoice, kCellMenuColorCount> &table, int index) {
    if (index <= 0 || index >= kCellMenuColorCount)
        return std::nullopt;
    return QColor(QString::fromLatin1(table[size_t(index)].hex));
}


} // namespace

// The locale is read on each call rather than cached, so a label built after the default locale
// changes uses the new one.
QString tableInsertLabel(const QString &id) {
    if (id == QLatin1String("ins_row_above"))
        return localizationsOrEnglish(QLocale())->table_insert_above();
    if (id == QLatin1String("ins_row_below"))
        return localizationsOrEnglish(QLocale())->table_insert_below();
    if (id == QLatin1String("ins_col_left"))
        return localizationsOrEnglish(QLocale())->table_insert_left();
    if (id == QLatin1String("ins_col_right"))
        return localizationsOrEnglish(QLocale())->table_insert_right();
    return {};
}

std::optional<QColor> cellMenuFillColor(int index) { return colorChoice(kFillChoices, index); }

std::optional<QColor> cellMenuFontColor(int index) { return colorChoice(kFontColorChoices, index); }

std::optional<double> cellMenuFontScale(int index) {
    // Index 0 is turned away with the invalid ones, so its table value of 0 never reaches a caller
    // as a scale that would shrink text to nothing.
    if (index <= 0 || index >= kCellMenuSizeCount)
        return std::nullopt;
    return kSizeChoices[size_t(index)].scale;
}

// Index 0 is valid here, unlike in the colour lookup, because the removing choice is shown under a
// name too. Outside the table the label is an empty string.
QString cellMenuFillLabel(int index) {
    return index >= 0 && index < kCellMenuColorCount ? QString::fromLatin1(kFillChoices[size_t(index)].label) : QString();
}

QString cellMenuFontColorLabel(int index) {
    return index >= 0 && index < kCellMenuColorCount ? QString::fromLatin1(kFontColorChoices[size_t(index)].label) : QString();
}

QString cellMenuFontSizeLabel(int index) {
    return index >= 0 && index < kCellMenuSizeCount ? QString::fromLatin1(kSizeChoices[size_t(index)].label) : QString();
}

std::optional<int> cellMenuChoiceIndex(const QString &id, const QString &prefix, int count) {
    if (!id.startsWith(prefix))
        return std::nullopt;
    bool ok = false;
    // For cell_color_3 and the prefix cell_color_, the rest is "3" and the result is 3. With
    // nothing after the prefix, toInt clears ok; cell_color_8 parses but fails the test against a
    // count of 8.
    const int index = id.mid(prefix.size()).toInt(&ok, 10);
    if (!ok || index < 0 || index >= count)
        return std::nullopt;
    return index;
}

// Rebuilding the colour from its three channels leaves the alpha behind. Red 255, green 205, blue
// 210 gives "#ffcdd2", the seven-character form that cellHexEntry in the renderer requires when it
// reads the colour back.
QString cellColorText(const QColor &color) { return QColor(color.red(), color.green(), color.blue()).name(QColor::HexRgb).toLower(); }

// ---- opening the menu

void TableCellMenu::installCellMenu() {
    // Both callbacks capture this and are stored in the state, which works because the state owns
    // this menu. Here the caller names the form.
    m_state.openCellContextMenu = [this](QPointF global, bool inlineForm) { showCellMenu(global, inlineForm); };
    // This route picks the form at the moment of the click, from whether a cell is being edited
    // then.
    m_state.showCellContextMenu = [this](const QPointF &global) { showCellMenu(global, m_state.inlineEditing); };
}

// Builds the list from the table's present state, so it must run for each opening: the selection
// decides on merge, the active cell on unmerge, image and alignment. The ids used here are handled
// by runInlineCellMenuAction for the editing form and by handleCellMenuAction for the grid form.
std::vector<FrostedMenuEntry> TableCellMenu::cellMenuEntries(bool inlineEditingForm) const {
    std::vector<FrostedMenuEntry> entries;
    if (inlineEditingForm) {
        entries.push_back(cellMenuItem("cut", localizationsOrEnglish(QLocale())->table_cut()));
        entries.push_back(cellMenuItem("copy", localizationsOrEnglish(QLocale())->table_copy()));
        if (m_state.pasteInlineCell)
            entries.push_back(cellMenuItem("paste", localizationsOrEnglish(QLocale())->table_paste()));
        // The dialog entries are gathered apart first, so that the separator is added just when at
        // least one of them follows it.
        std::vector<FrostedMenuEntry> dialogs;
        if (const TableEditHost *h = m_state.host(); h && h->insertLinkIntoActiveCell)
            dialogs.push_back(cellMenuItem("insert_link", localizationsOrEnglish(QLocale())->table_insert_link()));
        if (const TableEditHost *h = m_state.host(); h && h->saveImage)
            dialogs.push_back(cellMenuItem("insert_image", localizationsOrEnglish(QLocale())->table_insert_image()));
        if (m_state.openMathEditDialogForCell)
            dialogs.push_back(cellMenuItem("formula", localizationsOrEnglish(QLocale())->table_insert_formula()));
        if (m_state.openSymbolPanelForCell)
            dialogs.push_back(cellMenuItem("symbol", localizationsOrEnglish(QLocale())->table_insert_symbol()));
        if (!dialogs.empty()) {
            entries.push_back(FrostedMenuEntry::separator());
            for (auto &e : dialogs)
                entries.push_back(std::move(e));
        }
        return entries;
    }
    // The clipboard entries appear once the table has its clipboard actions.
    if (m_state.copySelectionToClipboard) {
        entries.push_back(cellMenuItem("copy", localizationsOrEnglish(QLocale())->table_copy()));
    }
    if (m_state.pasteFromClipboard)
        entries.push_back(cellMenuItem("paste", localizationsOrEnglish(QLocale())->table_paste()));
    // With no clipboard entry the separator is left out, or the menu would begin with one.
    if (!entries.empty())
        entries.push_back(FrostedMenuEntry::separator());
    for (const char *id : {"ins_row_above", "ins_row_below", "ins_col_left", "ins_col_right"})
        entries.push_back(cellMenuItem(id, tableInsertLabel(QString::fromLatin1(id))));
    entries.push_back(FrostedMenuEntry::separator());
    // The label is composed from two localized words, the verb first, with a space between them.
    entries.push_back(cellMenuItem("del_row", localizationsOrEnglish(QLocale())->table_delete() + QLatin1Char(' ') + localizationsOrEnglish(QLocale())->table_row()));
    entries.push_back(cellMenuItem("del_col", localizationsOrEnglish(QLocale())->table_delete() + QLatin1Char(' ') + localizationsOrEnglish(QLocale())->table_column()));
    entries.push_back(cellMenuItem("clear_cell", localizationsOrEnglish(QLocale())->table_clear_cell()));
    const auto table = m_state.node();
    const bool merge = canMerge();
    const bool unmerge = canUnmerge();
    // The active cell may be unset or lie outside the table, so its indices are checked against
    // the node's size before cellImageAt is asked. The three flags are worked out before any entry
    // is added because they share one separator.
    const bool image = table && m_state.activeRow >= 0 && m_state.activeCol >= 0 && m_state.activeRow < table->rowCount() && m_state.activeCol < table->colCount() &&
                       table->cellImageAt(m_state.activeRow, m_state.activeCol).has_value();
    if (merge || unmerge || image)
        entries.push_back(FrostedMenuEntry::separator());
    if (merge)
        entries.push_back(cellMenuItem("merge_cells", localizationsOrEnglish(QLocale())->table_merge_cells()));
    if (unmerge)
        entries.push_back(cellMenuItem("unmerge_cells", localizationsOrEnglish(QLocale())->table_unmerge_cells()));
    if (image)
        entries.push_back(cellMenuItem("clear_cell_image", localizationsOrEnglish(QLocale())->table_clear_cell_image()));

    // Taken by value into the builders below, which run after this function has returned, when the
    // menu creates its widgets.
    const QColor ink = m_state.selection().headerColors().text;
    // The pick rows draw their own controls; a tap closes the menu with the control's id.
    auto pickRow = [ink](std::function<QWidget *(QWidget *, const QColor &, TablePickChoose)> build) {
        FrostedMenuEntry entry;
        entry.height = 34;
        // The menu's close callback is handed to the row as its choose callback, so a control's id
        // arrives in the same place as the id of an ordinary entry.
        entry.builder = [ink, build](QWidget *parent, FrostedMenuEntry::Close close) { return build(parent, ink, close); };
        return entry;
    };
    // Read once while the list is built, so the row can mark the alignment the active column has
    // at that time.
    const ColumnAlign align = getColumnAlign(m_state.activeCol);
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(pickRow([align](QWidget *parent, const QColor &rowInk, TablePickChoose choose) {
        return buildAlignPickRow(parent, rowInk, align, std::move(choose));
    }));
    entries.push_back(FrostedMenuEntry::separator());
    entries.push_back(pickRow(&buildCellColorPickRow));
    entries.push_back(pickRow(&buildFontColorPickRow));
    entries.push_back(pickRow(&buildFontSizePickRow));
    return entries;
}

void TableCellMenu::showCellMenu(QPointF globalPosition, bool inlineEditingForm) {
    // The editor's own menu stays closed for this click.
    m_state.secondaryClickClaimed = true;
    // The entries are built before the open flags are set and before the rebuild, from the
    // selection as the click left it.
    std::vector<FrostedMenuEntry> entries = cellMenuEntries(inlineEditingForm);
    const QColor surface = m_state.menuSurfaceColor();
    const QColor ink = m_state.selection().headerColors().text;
    FrostedMenuOptions options;
    options.globalPosition = globalPosition.toPoint();
    options.width = inlineEditingForm ? 240 : 264;
    // The menu can outlive the table's state. The callbacks hold this guarded pointer, which
    // becomes null when the state is destroyed, instead of capturing this.
    QPointer<TableComponentState> self(&m_state);
    // Both flags are set before the menu opens, and the callback clears them first, even when
    // nothing was chosen or the table is no longer mounted. An early return placed ahead of the
    // clearing would leave the table believing that a menu is still open.
    cellMenuOpen = true;
    m_state.menuOpen = true;
    if (inlineEditingForm) {
        // The editing form also raises overlayOpen for as long as the menu is shown; its callback
        // lowers it again. The grid form leaves this flag alone.
        m_state.overlayOpen = true;
        openFrostedMenu(&m_state, std::move(entries), ink, surface, options, [self](std::optional<QVariant> chosen) {
            if (!self)
                return;
            self->cellMenu().cellMenuOpen = false;
            self->menuOpen = false;
            self->overlayOpen = false;
            if (!chosen || !self->mounted())
                return;
            self->cellMenu().runInlineCellMenuAction(chosen->toString());
            // The action may have destroyed the state or ended the edit, so everything is tested
            // again before the focus goes back to the inline editor.
            if (self && self->mounted() && self->inlineEditing && self->inlineEditFocusNode)
                self->inlineEditFocusNode->setFocus(Qt::PopupFocusReason);
        });
        return;
    }
    // Copied by value before the rebuild, because the selection may change while the menu is open.
    // The callback writes the active cell and the range anchor back from this copy.
    const TableSelectionValues saved = m_state.selection().selectionValues();
    m_state.rebuild();
    openFrostedMenu(&m_state, std::move(entries), ink, surface, options, [self, saved](std::optional<QVariant> chosen) {
        if (!self)
            return;
        self->cellMenu().cellMenuOpen = false;
        self->menuOpen = false;
        if (!self->mounted())
            return;
        // The entry applies to the cells selected when the menu opened.
        self->activeRow = saved.activeRow;
        // The restore happens before the chosen value is looked at, so dismissing the menu without
        // a choice also brings back the selection it opened on.
        self->activeCol = saved.activeCol;
        self->anchorRow = saved.rangeAnchorRow;
        self->anchorCol = saved.rangeAnchorCol;
        if (chosen)
            self->cellMenu().handleCellMenuAction(chosen->toString());
        // Tested again because the action just run may have destroyed the state. The rebuild also
        // runs when nothing was chosen.
        if (self)
            self->rebuild();
    });
}

void TableCellMenu::runInlineCellMenuAction(const QString &id) {
    InlineCellEditor *editor = m_state.inlineEdit().inlineCellEditor();
    if (id == QLatin1String("cut") || id == QLatin1String("copy")) {
        const CellEditValue &value = m_state.cellEditingController.value();
        // Without a selected stretch of text, cut and copy return here, so the clipboard keeps
        // what it held.
        if (!value.selectionValid() || value.collapsed())
            return;
        // The offsets are limited to the text and the end to no less than the start, so the length
        // given to mid cannot be negative. Start 2 and end 9 in a text of 5 characters copies from
        // 2 to 5.
        const int start = std::clamp(value.selectionStart(), 0, int(value.text.size()));
        const int end = std::clamp(value.selectionEnd(), start, int(value.text.size()));
        QApplication::clipboard()->setText(value.text.mid(start, end - start));
        // The text is on the clipboard before the editor is touched. The removal goes through the
        // editor, by inserting empty text, rather than by changing the controller's value here;
        // with no editor, cut does no more than copy.
        if (id == QLatin1String("cut") && editor)
            editor->insertText(QString());
    } else if (id == QLatin1String("paste")) {
        if (m_state.pasteInlineCell)
            m_state.pasteInlineCell();
    } else if (id == QLatin1String("insert_link")) {
        if (TableEditHost *h = m_state.host(); h && h->insertLinkIntoActiveCell)
            h->insertLinkIntoActiveCell();
    } else if (id == QLatin1String("insert_image")) {
        m_state.actions().pickAndInsertImageToCell();
    } else if (id == QLatin1String("formula")) {
        if (m_state.openMathEditDialogForCell)
            m_state.openMathEditDialogForCell();
    } else if (id == QLatin1String("symbol")) {
        if (m_state.openSymbolPanelForCell)
            m_state.openSymbolPanelForCell();
    }
}

// ---- what the grid form's entries do

void TableCellMenu::handleCellMenuAction(const QString &id) {
    // Row and column changes start with beginCellMenuStructuralEdit. The row-below and delete-row
    // entries call it here, because they use the state's own methods; the others call it inside
    // the method they run.
    if (id == QLatin1String("copy")) {
        if (m_state.copySelectionToClipboard)
            m_state.copySelectionToClipboard();
    } else if (id == QLatin1String("paste")) {
        if (m_state.pasteFromClipboard)
            m_state.pasteFromClipboard();
    } else if (id == QLatin1String("clear_cell")) {
        clearCellRange();
    } else if (id == QLatin1String("ins_row_above")) {
        addRowBeforeActive();
    } else if (id == QLatin1String("ins_row_below")) {
        beginCellMenuStructuralEdit();
        m_state.addRowAfterActive();
    } else if (id == QLatin1String("del_row")) {
        beginCellMenuStructuralEdit();
        m_state.removeActiveRow();
    } else if (id == QLatin1String("ins_col_left")) {
        addColBeforeActive();
    } else if (id == QLatin1String("ins_col_right")) {
        addColAfterActive();
    } else if (id == QLatin1String("del_col")) {
        removeActiveCol();
    } else if (id == QLatin1String("clear_cell_image")) {
        // An empty image removes the picture of the active cell alone and leaves its text, unlike
        // clear_cell, which empties text and image over the whole rectangle.
        if (auto *h = m_state.host())
            h->updateCellImage(m_state.nodeId(), m_state.activeRow, m_state.activeCol, std::nullopt);
    } else if (id == QLatin1String("merge_cells")) {
        mergeSelectedCells();
    } else if (id == QLatin1String("unmerge_cells")) {
        unmergeActiveCell();
    } else if (id == QLatin1String("col_align_left")) {
        setColumnAlign(m_state.activeCol, ColumnAlign::left);
    } else if (id == QLatin1String("col_align_center")) {
        setColumnAlign(m_state.activeCol, ColumnAlign::center);
    } else if (id == QLatin1String("col_align_right")) {
        setColumnAlign(m_state.activeCol, ColumnAlign::right);
    }
    // The choice ids carry a number, so they are parsed instead of compared, and the three
    // prefixes exclude each other. For cell_color_0 the index is found but the colour is empty, so
    // the setter runs and removes the fill; cell_color_9 yields no index and nothing runs.
    if (const auto i = cellMenuChoiceIndex(id, QStringLiteral("cell_color_"), kCellMenuColorCount))
        setSelectedCellsColor(cellMenuFillColor(*i));
    if (const auto i = cellMenuChoiceIndex(id, QStringLiteral("font_color_"), kCellMenuColorCount))
        setSelectedCellsFontColor(cellMenuFontColor(*i));
    if (const auto i = cellMenuChoiceIndex(id, QStringLiteral("font_size_"), kCellMenuSizeCount))
        setSelectedCellsFontSize(cellMenuFontScale(*i));
}

std::array<int, 4> TableCellMenu::getCurrentSelection() const {
    // With either half of the anchor unset there is no range, and the active cell alone is the
    // rectangle.
    if (!m_state.anchorRow || !m_state.anchorCol)
        return {m_state.activeRow, m_state.activeCol, m_state.activeRow, m_state.activeCol};
    // The active cell can lie on any side of the anchor, so each axis is ordered separately.
    // Anchor (4, 1) and active cell (2, 3) give {2, 1, 4, 3}. Mind the order: the state's
    // selectionBounds puts both rows first and then both columns.
    return {std::min(*m_state.anchorRow, m_state.activeRow), std::min(*m_state.anchorCol, m_state.activeCol), std::max(*m_state.anchorRow, m_state.activeRow),
            std::max(*m_state.anchorCol, m_state.activeCol)};
}

bool TableCellMenu::canMerge() const {
    const auto s = getCurrentSelection();
    // One differing pair is enough, so two neighbouring cells in a row can be merged. A single
    // cell gives equal corners and false.
    return s[0] != s[2] || s[1] != s[3];
}

bool TableCellMenu::canUnmerge() const { return m_state.cells().getMergedRegionAt(m_state.activeRow, m_state.activeCol).has_value(); }

void TableCellMenu::beginCellMenuStructuralEdit() {
    // The selection is prepared before the caret is moved out; without a host the caret step is
    // skipped. Callers change the table after this returns.
    m_state.selection().prepareForStructuralEdit();
    if (auto *h = m_state.host())
        h->placeCaretAfterTable(m_state.nodeId());
}

void TableCellMenu::mergeSelectedCells() {
    // The rectangle is taken before the structural edit begins, so the merge and the new active
    // cell do not depend on what that preparation does to the selection.
    const auto s = getCurrentSelection();
    auto *h = m_state.host();
    if (!h || !canMerge())
        return;
    beginCellMenuStructuralEdit();
    h->mergeCells(m_state.nodeId(), s[0], s[1], s[2], s[3]);
    // The rectangle is one cell now: its first.
    m_state.activeRow = s[0];
    // Clearing the anchor along with moving the active cell makes getCurrentSelection return one
    // cell, so canMerge turns false until a new range is made.
    m_state.activeCol = s[1];
    m_state.anchorRow.reset();
    m_state.anchorCol.reset();
    m_state.rebuild();
}

void TableCellMenu::unmergeActiveCell() {
    auto *h = m_state.host();
    // The menu offers the entry under the same condition, but it is tested again because the
    // method is public and can be called without the menu.
    if (!h || !canUnmerge())
        return;
    beginCellMenuStructuralEdit();
    h->unmergeCells(m_state.nodeId(), m_state.activeRow, m_state.activeCol);
    m_state.rebuild();
}

void TableCellMenu::addRowBeforeActive() {
    beginCellMenuStructuralEdit();
    if (auto *h = m_state.host())
        h->insertRow(m_state.nodeId(), m_state.activeRow);
    m_state.rebuild();
}

void TableCellMenu::addColBeforeActive() {
    beginCellMenuStructuralEdit();
    // The new column takes the active column's index. activeCol is not changed here, so the same
    // number is kept across the insertion.
    if (auto *h = m_state.host())
        h->insertColumn(m_state.nodeId(), m_state.activeCol);
    m_state.rebuild();
}

void TableCellMenu::addColAfterActive() {
    beginCellMenuStructuralEdit();
    if (auto *h = m_state.host())
        h->insertColumn(m_state.nodeId(), m_state.activeCol + 1);
    m_state.rebuild();
}

void TableCellMenu::removeActiveCol() {
    beginCellMenuStructuralEdit();
    auto *h = m_state.host();
    const int cols = m_state.colCount();
    // A table keeps at least one column.
    if (!h || cols <= 1)
        return;
    h->removeColumn(m_state.nodeId(), m_state.activeCol);
    // One column fewer makes cols - 2 the last valid index. With 3 columns and the last one
    // active, activeCol goes from 2 to 1; removing an inner column leaves the number as it is, so
    // it then names the next column.
    m_state.activeCol = std::clamp(m_state.activeCol, 0, cols - 2);
    m_state.anchorRow.reset();
    m_state.anchorCol.reset();
    m_state.rebuild();
}

void TableCellMenu::clearCellRange() {
    const auto table = m_state.node();
    auto *h = m_state.host();
    if (!table || !h)
        return;
    // The bounds hold first row, last row, first column, last column. They are read before
    // clearRectSelection below gives the rectangle up.
    const auto b = m_state.selectionBounds();
    // Both loops are cut to the table's real size, so a rectangle reaching past an edge clears
    // just the cells that exist, and an unset position of -1 starts at 0.
    for (int r = std::max(0, b[0]); r <= b[1] && r < table->rowCount(); ++r) {
        for (int c = std::max(0, b[2]); c <= b[3] && c < table->colCount(); ++c) {
            h->updateCellText(m_state.nodeId(), r, c, QString());
            h->updateCellImage(m_state.nodeId(), r, c, std::nullopt);
        }
    }
    m_state.navigation().clearRectSelection(false);
    m_state.rebuild();
    m_state.selectThisNode();
}

// ---- per-cell formatting and column alignment

void TableCellMenu::writeCellFormatMap(const QString &key, const std::optional<QVariant> &value) {
    // Shared by the three formatting setters. It copies the whole map stored under the key,
    // changes the entries of the selected cells and writes the map back in one update, so cells
    // outside the selection keep their formatting.
    const auto table = m_state.node();
    auto *h = m_state.host();
    if (!table || !h)
        return;
    const bool sizes = key == QLatin1String("cellFontSizes");
    QVariantMap map = tableMetadataPlain(table->metadata().value(key)).toMap();
    if (sizes) {
        // Sizes may have been stored as whole numbers; turning each into a double gives the map
        // that is written back one number type.
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = it.value().toDouble();
    }
    const auto b = m_state.selectionBounds();
    for (int r = b[0]; r <= b[1]; ++r) {
        for (int c = b[2]; c <= b[3]; ++c) {
            const QString cell = tableCellKey(r, c);
            // Default formatting is expressed by the absence of an entry. For the rectangle from
            // (1, 0) to (1, 2), a colour writes three entries and an empty value removes those
            // three. A size of exactly 1.0 is removed as well, as it would change nothing.
            if (!value || (sizes && value->toDouble() == 1.0))
                map.remove(cell);
            else
                map.insert(cell, *value);
        }
    }
    h->updateMetadata(m_state.nodeId(), key, map);
    h->markDocumentDirty();
    m_state.rebuild();
}

void TableCellMenu::setSelectedCellsFontSize(std::optional<double> scale) {
    writeCellFormatMap(QStringLiteral("cellFontSizes"), scale ? std::optional<QVariant>(*scale) : std::nullopt);
}

// The colour is stored as text, not as a QColor, because the renderer accepts just a "#rrggbb"
// string from this map.
void TableCellMenu::setSelectedCellsFontColor(std::optional<QColor> color) {
    writeCellFormatMap(QStringLiteral("cellFontColors"), color ? std::optional<QVariant>(cellColorText(*color)) : std::nullopt);
}

void TableCellMenu::setSelectedCellsColor(std::optional<QColor> color) {
    writeCellFormatMap(QStringLiteral("cellColors"), color ? std::optional<QVariant>(cellColorText(*color)) : std::nullopt);
}

ColumnAlign TableCellMenu::getColumnAlign(int column) const {
    // The cache wins over the metadata. setColumnAlign fills it before it writes, so a rebuild in
    // between already sees the new alignment.
    if (m_state.columnAlignCache.contains(column))
        return m_state.columnAlignCache.value(column);
    const auto table = m_state.node();
    if (!table)
        return ColumnAlign::left;
    const QVariant stored = tableMetadataPlain(table->metadata().value(QStringLiteral("columnAligns")));
    QString text;
    // Alignments can be stored as a list indexed by column or as a map keyed by the column number
    // in decimal. A column beyond the end of the list, or missing from the map, leaves the text
    // empty and falls through to left.
    if (stored.metaType() == QMetaType::fromType<QVariantList>()) {
        const QVariantList list = stored.toList();
        if (column >= 0 && column < list.size())
            text = list.at(column).toString();
    } else if (stored.metaType() == QMetaType::fromType<QVariantMap>()) {
        text = stored.toMap().value(QString::number(column)).toString();
    }
    if (text == QLatin1String("center"))
        return ColumnAlign::center;
    if (text == QLatin1String("right"))
        return ColumnAlign::right;
    return ColumnAlign::left;
}

void TableCellMenu::setColumnAlign(int column, ColumnAlign align) {
    const auto table = m_state.node();
    auto *h = m_state.host();
    const int cols = m_state.colCount();
    // Choosing the alignment the column already has ends here, so it does not mark the document as
    // changed. The column test also protects the indexed write below.
    if (!table || !h || column < 0 || column >= cols || getColumnAlign(column) == align)
        return;
    // The cache must be filled before the rebuild, since the metadata still holds the old
    // alignment at this point.
    m_state.columnAlignCache.insert(column, align);
    m_state.rebuild();
    QVariantList list;
    const QVariant stored = tableMetadataPlain(table->metadata().value(QStringLiteral("columnAligns")));
    if (stored.metaType() == QMetaType::fromType<QVariantList>()) {
        for (const QVariant &v : stored.toList())
            list << v.toString();
    }
    // The list is padded to the column count so that the column's index exists. With 4 columns, a
    // stored list of just "center" and column 2 set to right, the result is center, left, right,
    // left.
    while (list.size() < cols)
        list << QStringLiteral("left");
    // Indexed by the enum's numeric value, so the texts must stand in the order of the ColumnAlign
    // enumerators. These words are also the ones getColumnAlign compares with.
    static const char *const kAlignTexts[] = {"left", "center", "right"};
    list[column] = QString::fromLatin1(kAlignTexts[int(align)]);
    h->updateMetadata(m_state.nodeId(), QStringLiteral("columnAligns"), list);
    h->markDocumentDirty();
}

} // namespace zd
