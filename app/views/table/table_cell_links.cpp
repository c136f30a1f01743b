// The table's side of links and symbols: the text the editor's link dialog is prefilled with,
// a confirmed link written into the edited selection or the active cell, and the symbol panel
// that inserts a symbol or a formula at the inline editor's caret.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_cell_inline.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/inline_attributions.h"
#include "core/editor/table_node.h"
#include "l10n/localization_scope.h"
#include "theme/colors.h"
#include "ui/common/movable_dialog.h"
#include "views/symbols/symbol_formula_panel.h"

#include <QBoxLayout>
#include <QFrame>
#include <QVariantMap>

namespace zd {

namespace {

constexpr int kCellSymbolPanelMaxWidth = 520;

// The colours of the table's menus on the paper the table sits on.
struct CellMenuColors {
    QColor surface;
    QColor faintInk;
};

// Without a host the surface is white. The border ink is derived from the surface, so it stays
// visible on light and dark paper.
CellMenuColors cellMenuColors(const TableEditHost *host) {
    const QColor surface = colorWithFallback(host ? host->paperColorHex() : QString(), QColor(Qt::white));
    return {surface, colorWithOpacity(getHighContrastInkColor(surface), 0.12)};
}

} // namespace

// During an edit only the selection counts, and a bare caret gives an empty text. Outside an edit
// the whole text of the active cell is returned, or an empty one if no valid cell is active.
QString TableComponentState::selectedTextForLink() const {
    if (inlineEditing) {
        const CellEditValue &value = cellEditingController.value();
        if (!value.selectionValid() || value.collapsed()) {
            return QString();
        }
        const int start = std::clamp(value.selectionStart(), 0, int(value.text.size()));
        // The lower bound is the start, so the length cannot become negative. In a text of 5
        // characters a selection from 3 to 9 becomes 3 to 5.
        const int end = std::clamp(value.selectionEnd(), start, int(value.text.size()));
        return value.text.mid(start, end - start);
    }
    const auto table = node();
    if (!table || activeRow < 0 || activeCol < 0 || activeRow >= rowCount() || activeCol >= colCount()) {
        return QString();
    }
    return table->cellAt(activeRow, activeCol).text();
}

// An empty target changes nothing, and an empty display text is replaced by the target. During an
// edit the link goes into the controller. Otherwise it replaces the whole content of the active
// cell and is written to the document at once.
void TableComponentState::applyCellLink(const QString &display, const QString &target, bool isWiki) {
    const QString to = target.trimmed();
    if (to.isEmpty()) {
        return;
    }
    const QString shown = display.trimmed().isEmpty() ? to : display.trimmed();
    if (inlineEditing) {
        // Written by the edit's next commit.
        cellEditingController.applyLink(shown, isWiki, to);
        if (inlineEditFocusNode) {
            inlineEditFocusNode->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    TableEditHost *tableHost = host();
    if (!tableHost || activeRow < 0 || activeCol < 0 || activeRow >= rowCount() || activeCol >= colCount()) {
        return;
    }
    folivane::AttributedText text(shown);
    folivane::AttributionPtr link;
    if (isWiki) {
        link = folivane::makeAttribution<WikiLinkAttribution>(to);
    } else {
        link = folivane::makeAttribution<folivane::LinkAttribution>(to);
    }
    // The end of the range is inclusive: "Docs" is covered by 0 to 3. The shown text cannot be
    // empty here, because it falls back to the target, which was checked above.
    text.addAttribution(link, {0, int(shown.size()) - 1});
    tableHost->updateCellAttributedText(nodeId(), activeRow, activeCol, text);
    tableHost->markDocumentDirty();
    tableHost->reportActiveCell(nodeId(), activeRow, activeCol);
}

// Packs the table's link functions for use by the link dialog. Each closure holds a guarded
// pointer, so the inserter may outlive the table. Once the table is gone the closures return
// nothing or do nothing.
CellLinkInserter TableComponentState::cellLinkInserter() {
    QPointer<TableComponentState> self(this);
    CellLinkInserter inserter;
    inserter.activeStyles = [self]() -> std::optional<folivane::AttributionSet> {
        if (!self || !self->inlineEditing) {
            // No value means that no edit is open, which differs from an edit whose caret simply
            // has no styles.
            return std::nullopt;
        }
        return self->cellEditingController.stylesAtCaret();
    };
    inserter.setOverlayOpen = [self](bool open) {
        if (self) {
            // While this is set, onInlineEditorFocusChanged does not commit, so the dialog can
            // take the focus without closing the edit.
            self->overlayOpen = open;
        }
    };
    inserter.selectedText = [self] { return self ? self->selectedTextForLink() : QString(); };
    inserter.applyLink = [self](const QString &display, bool isWiki, const QString &target) {
        if (self) {
            // The last two arguments change places between the callback and applyCellLink.
            self->applyCellLink(display, target, isWiki);
        }
    };
    return inserter;
}

// Leaves the insertion to the inline editor once one exists. Otherwise it works on the
// controller's value: "abcd" with 1 to 3 selected and "X" inserted becomes "aXd" with the caret at
// 2.
void TableComponentState::insertTextAtCursor(const QString &text) {
    if (InlineCellEditor *field = inlineEdit().inlineCellEditor()) {
        field->insertText(text);
        return;
    }
    CellEditValue next = cellEditingController.value();
    const int size = int(next.text.size());
    // Without a valid selection both ends fall at the end of the text, so the insertion is
    // appended.
    const int start = next.selectionValid() ? std::clamp(next.selectionStart(), 0, size) : size;
    const int end = next.selectionValid() ? std::clamp(next.selectionEnd(), start, size) : size;
    next.text = next.text.left(start) + text + next.text.mid(end);
    next.selectionBase = next.selectionExtent = start + int(text.size());
    // The composition offsets refer to the old text and would point to the wrong characters in the
    // new one.
    next.composingStart = next.composingEnd = -1;
    cellEditingController.setValue(next);
}

// Opens the panel as a dialog and inserts the pick only when the dialog closes. The panel itself
// just hands its choice to the dialog, and the closing callback decides between a formula and
// plain text.
void TableComponentState::showSymbolPanelForCell() {
    // Tested before the overlay flag is raised, because only the dialog's closing callback lowers
    // it again.
    if (!S::hasCurrent()) {
        DiagnosticLog::instance().record(QStringLiteral("[Table] symbol panel not shown: no translations are loaded"));
        return;
    }
    // Raised before the dialog opens, since the dialog takes the focus and the edit would
    // otherwise be committed.
    overlayOpen = true;
    const CellMenuColors colors = cellMenuColors(host());
    QPointer<TableComponentState> self(this);
    SymbolFormulaPanel config;
    config.initialTab = 1;
    config.canvasColor = colors.surface;
    config.favoriteIds = latexFavoriteIds ? latexFavoriteIds() : QStringList();
    config.onFavoritesChanged = [self](const QStringList &ids) {
        if (self && self->updateLatexFavorites) {
            self->updateLatexFavorites(ids);
        }
    };
    DialogBuilder builder = [config, colors](QWidget *parent) -> QWidget * {
        auto *frame = new QFrame(parent);
        frame->setObjectName(QStringLiteral("cellSymbolPanel"));
        frame->setMaximumWidth(kCellSymbolPanelMaxWidth);
        QColor fill = colors.surface;
        fill.setAlphaF(0.98f);
        frame->setStyleSheet(QStringLiteral("QFrame#cellSymbolPanel{background:rgba(%1,%2,%3,%4);border:1px solid rgba(%5,%6,%7,%8);"
                                            "border-radius:12px;}")
                                 .arg(fill.red())
                                 .arg(fill.green())
                                 .arg(fill.blue())
                                 .arg(fill.alphaF(), 0, 'f', 3)
                                 .arg(colors.faintInk.red())
                                 .arg(colors.faintInk.green())
                                 .arg(colors.faintInk.blue())
                                 .arg(colors.faintInk.alphaF(), 0, 'f', 3));
        auto *layout = new QVBoxLayout(frame);
        layout->setContentsMargins(4, 4, 4, 4);
        // The captured configuration is constant inside this builder, and the insert callback
        // needs the frame that has only just been made. Hence a copy that can be completed and
        // moved into the panel.
        SymbolFormulaPanel panelConfig = config;
        panelConfig.onInsert = [frame](const QString &text, bool isLatex) {
            QVariantMap pick;
            pick.insert(QStringLiteral("text"), text);
            pick.insert(QStringLiteral("isLatex"), isLatex);
            // Closes the dialog with the pick as its value, which arrives in the callback given to
            // openMovableDialog.
            DialogRoute::pop(frame, QVariant(pick));
        };
        // No close button: Escape or a tap outside closes the dialog without a pick.
        layout->addWidget(new SymbolFormulaPanelState(std::move(panelConfig), frame));
        frame->resize(kCellSymbolPanelMaxWidth, frame->sizeHint().height());
        return frame;
    };
    openMovableDialog(this, std::move(builder), MovableDialogOptions{}, [self](std::optional<QVariant> value) {
        if (!self) {
            return;
        }
        // Lowered with or without a pick. Left set, it would keep a later loss of focus from
        // committing the edit.
        self->overlayOpen = false;
        // The pick belongs at the caret of an open edit. If the edit ended while the panel was
        // open, the pick is logged and dropped, not written into whichever cell is active now.
        if (value && self->inlineEditing) {
            const QVariantMap pick = value->toMap();
            const QString text = pick.value(QStringLiteral("text")).toString();
            if (pick.value(QStringLiteral("isLatex")).toBool()) {
                self->cellEditingController.insertMath(text);
            } else {
                self->insertTextAtCursor(text);
            }
        } else if (value) {
            DiagnosticLog::instance().record(QStringLiteral("[Table] symbol not inserted: the cell's edit had closed"));
        }
        // Runs after a dismissed dialog too, so typing can continue in the cell either way.
        if (self->mounted() && self->inlineEditing && self->inlineEditFocusNode) {
            self->inlineEditFocusNode->setFocus(Qt::OtherFocusReason);
        }
    });
}

} // namespace zd
