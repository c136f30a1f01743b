#pragma once
// The rich editor's table edit host: every change a table makes goes through here as one edit
// request run by the editor, with dirty marking, the draft and the undo snapshot in one place.
// It also keeps the editor's live table states (one per table id, kept across rebuilds of the
// layout and dropped with the document), the tables' creation stamps and last active cells, the
// per-table registrations the editor's formatting commands read, and lends the editor's floating
// chrome, caret moves, undo and paper colour to the tables.
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "core/editor/editor_formatting.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace folivane {
class MutableDocument;
}

namespace zd {

class RichDocEditorState;

class TableEditHostImpl final : public TableEditHost {
public:
    // What the editor view lends; each may be absent.
    struct ViewHooks {
        // The widget the tables are placed in (the document view's viewport).
        std::function<QWidget *()> viewport;
        // The table's block in document coordinates; none while not laid out.
        std::function<std::optional<QRectF>(const QString &nodeId)> blockDocRect;
        // The top of the viewport in document coordinates.
        std::function<std::optional<double>()> visibleDocTop;
        // The viewport's scrolling: the answer stops listening.
        std::function<std::function<void()>(std::function<void()>)> listenToScroll;
        FloatingChromeRegistry *floatingChrome = nullptr;
        // The user's favourite LaTeX symbol ids, and where a changed list goes.
        std::function<QStringList()> latexFavoriteIds;
        std::function<void(const QStringList &)> updateLatexFavorites;
        // Repaints the document view.
        std::function<void()> repaint;
        QString paperColorHex;
        bool nightPaper = false;
    };

    explicit TableEditHostImpl(RichDocEditorState &editor);
    ~TableEditHostImpl() override;
    ViewHooks viewHooks;

    // Runs a table change with its undo reason: the document is marked dirty, the change runs,
    // the draft goes out at once for every reason but "tableCell", and after the frame the
    // editor rebuilds and records an undo snapshot (not while a snapshot is being restored).
    void applyTableMutation(const std::function<void()> &mutation, const QString &reason);

    void updateCellText(const QString &table, int row, int col, const QString &text) override;
    void updateCellTexts(const QString &table, std::vector<TableCellWrite> writes) override;
    void updateCellAttributedText(const QString &table, int row, int col, const folivane::AttributedText &text) override;
    void updateCellImage(const QString &table, int row, int col, const std::optional<QString> &imageRef) override;
    void insertRow(const QString &table, int index) override;
    void removeRow(const QString &table, int index) override;
    void insertColumn(const QString &table, int index) override;
    void removeColumn(const QString &table, int index) override;
    void mergeCells(const QString &table, int startRow, int startCol, int endRow, int endCol) override;
    void unmergeCells(const QString &table, int row, int col) override;
    void moveRow(const QString &table, int from, int to) override;
    void moveColumn(const QString &table, int from, int to) override;
    void sortByColumn(const QString &table, int col, bool ascending, bool option = true) override;
    void updateMetadata(const QString &table, const QString &key, const QVariant &value) override;
    void markDocumentDirty() override;
    void reportActiveCell(const QString &table, int row, int col) override;
    std::optional<QString> activeCellTable() const override;
    std::optional<ActiveTableCell> activeCell() const { return m_activeCell; }
    void placeCaretAfterTable(const QString &table) override;
    void placeCaretBeforeTable(const QString &table) override;
    void suspendEditorImeForOverlay(bool relocateCaret = true) override;
    void resumeEditorImeAfterOverlay() override;
    void requestEditorUndo() override;
    void requestEditorRedo() override;
    QString paperColorHex() const override { return viewHooks.paperColorHex; }
    bool nightPaper() const override { return viewHooks.nightPaper; }
    void registerCellFormatter(const QString &table, CellFormatter formatter) override;
    void registerCellLinkInserter(const QString &table, std::optional<CellLinkInserter> inserter) override;
    void registerBlockMenu(const QString &table, BlockMenuOpener menu) override;
    // The table's registered block menu; null when it has none.
    const BlockMenuOpener *blockMenu(const QString &table) const;
    const QHash<QString, BlockMenuOpener> &blockMenus() const { return m_blockMenus; }
    // Where the editor keeps the block menus it offers (its selection toolbar's registry): every
    // registration and removal goes on to it, and the ones made before it was set are handed
    // over at once.
    void setBlockMenuSink(std::function<void(const QString &table, BlockMenuOpener menu)> sink);
    std::optional<bool> runCellFormatter(const QString &table, const folivane::AttributionPtr &style) const;
    const CellLinkInserter *cellLinkInserter(const QString &table) const;
    void showFloatingChrome(const void *owner, FloatingChromeEntry entry) override;
    void hideFloatingChrome(const void *owner) override;
    std::optional<QRectF> blockDocRect(const QString &nodeId) const override;
    std::optional<double> visibleDocTop() const override { return viewHooks.visibleDocTop ? viewHooks.visibleDocTop() : std::nullopt; }
    folivane::Editor *editor() const override;
    TableComponentState *stateFor(const QString &nodeId) override;
    std::optional<std::pair<int, int>> takeSavedActiveCell(const QString &nodeId) override;
    void saveActiveCell(const QString &nodeId, int row, int col) override;
    OpenCellEditRegistry *openCellEdits() override;

    // The live states, by table id.
    const QHash<QString, QPointer<TableComponentState>> &states() const { return m_states; }
    // The view the states sit in goes: they wait, hidden and without a parent, for the next one.
    void unparentStates();
    // A table left the screen: its state remembers the active cell and goes.
    void releaseState(const QString &nodeId);
    // Drops the states, stamps, saved cells and registrations of tables the document no longer
    // holds (all of them for a null document).
    void dropTablesNotIn(const folivane::MutableDocument *document);
    // Places each live state over its block (viewport coordinates); a state whose block is not
    // laid out hides.
    void placeStates(const std::function<std::optional<QRectF>(const QString &nodeId)> &viewportRectOf, double scale = 1);

private:
    void runRequest(const QString &reason, std::unique_ptr<folivane::EditRequest> request);
    QString insertEmptyParagraphAt(int index);
    RichDocEditorState &m_editor;
    std::optional<ActiveTableCell> m_activeCell;
    QHash<QString, QPointer<TableComponentState>> m_states;
    QHash<QString, std::pair<int, int>> m_savedActiveCells;
    QHash<QString, CellFormatter> m_cellFormatters;
    QHash<QString, CellLinkInserter> m_linkInserters;
    QHash<QString, BlockMenuOpener> m_blockMenus;
    std::function<void(const QString &, BlockMenuOpener)> m_blockMenuSink;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    const folivane::MutableDocument *m_aspectDocument = nullptr;
};

} // namespace zd
