/*
 * Connects table widgets to the editor that holds their document. Cell and structure edits become
 * requests that pass through applyTableMutation, which adds the dirty mark, draft, scroll position
 * and history entry around the change. The host also keeps one widget state per table node,
 * created on demand, placed over the viewport by placeStates and discarded once the node is gone.
 * Formatters, link inserters, block menus and saved cells are kept by the same node ids and
 * cleaned up together in dropTablesNotIn. Callbacks that may run late check a shared alive flag
 * first.
 */
#include "views/editor/table_edit_host.h"
#include "utils/lifetime.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/editor.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "views/table/table_grid.h"

#include <QSet>

namespace zd {

using folivane::AttributedText;
using folivane::DocumentPosition;
using folivane::DocumentSelection;
using folivane::TextNodePosition;

TableEditHostImpl::TableEditHostImpl(RichDocEditorState &editor) : m_editor(editor) {}

// The flag falls before the states are deleted, so hooks they call while dying and frame callbacks
// still queued do nothing. States already destroyed with their parent widget read as null here,
// and deleting null is harmless.
TableEditHostImpl::~TableEditHostImpl() {
    *m_alive = false;
    for (const auto &state : std::as_const(m_states))
        delete state.data();
}

// The order matters: the scroll position must be noted before the mutation, the draft must be
// taken after it, and the history snapshot waits for the next frame. The reason decides the path:
// only "tableCell" counts as user input, and every other reason writes its draft at once.
void TableEditHostImpl::applyTableMutation(const std::function<void()> &mutation, const QString &reason) {
    m_editor.drafts().setMdDirty(true);
    m_editor.lastTableMutationAt = m_editor.clock().nowMs();
    if (reason == u"tableCell")
        m_editor.noteUserInput();
    // Undoing the change brings the view back here, to the table, and not where it stood when
    // the entry before the change was taken.
    m_editor.history().rememberScrollOffsetForUndo();
    mutation();
    if (reason != u"tableCell")
        m_editor.drafts().emitDraftNowFromDoc(reason);
    std::weak_ptr<bool> alive = m_alive;
    RichDocEditorState *editor = &m_editor;
    // The editor is captured by pointer and the reason by value, because this runs after the call
    // has returned. The alive flag and mounted() are tested before the pointer is used for
    // anything else.
    m_editor.afterFrame([alive, editor, reason] {
        if (!stillAlive(alive) || !editor->mounted())
            return;
        editor->rebuild();
        // While an undo is being restored, a snapshot would record the restored state as a new
        // change.
        if (editor->history().undoPhase() != UndoPhase::restoring)
            editor->history().pushHistorySnapshot(reason, false);
    });
}

// Without an editor the request is dropped before anything is marked dirty or drafted.
void TableEditHostImpl::runRequest(const QString &reason, std::unique_ptr<folivane::EditRequest> request) {
    folivane::Editor *e = m_editor.editor();
    if (!e)
        return;
    // Shared because std::function needs a copyable callable, which a lambda holding a unique_ptr
    // is not.
    std::shared_ptr<folivane::EditRequest> shared(std::move(request));
    applyTableMutation([e, shared] { e->execute(shared); }, reason);
}

void TableEditHostImpl::updateCellText(const QString &table, int row, int col, const QString &text) {
    runRequest(QStringLiteral("tableCell"), std::make_unique<UpdateTableCellTextRequest>(table, row, col, text));
}

// All writes travel in one request, so filling many cells makes one history push. An empty list
// returns early and leaves the document unmarked.
void TableEditHostImpl::updateCellTexts(const QString &table, std::vector<TableCellWrite> writes) {
    if (writes.empty())
        return;
    runRequest(QStringLiteral("tableCell"), std::make_unique<UpdateTableCellTextsRequest>(table, std::move(writes)));
}

void TableEditHostImpl::updateCellAttributedText(const QString &table, int row, int col, const AttributedText &text) {
    runRequest(QStringLiteral("tableCell"), std::make_unique<UpdateTableCellAttributedTextRequest>(table, row, col, text));
}

// Has a reason of its own, so unlike cell text an image change is drafted at once.
void TableEditHostImpl::updateCellImage(const QString &table, int row, int col, const std::optional<QString> &imageRef) {
    runRequest(QStringLiteral("tableCellImage"), std::make_unique<UpdateTableCellImageRequest>(table, row, col, imageRef));
}

void TableEditHostImpl::insertRow(const QString &table, int index) {
    runRequest(QStringLiteral("tableRow+"), std::make_unique<InsertTableRowRequest>(table, index));
}

void TableEditHostImpl::removeRow(const QString &table, int index) {
    runRequest(QStringLiteral("tableRow-"), std::make_unique<RemoveTableRowRequest>(table, index));
}

void TableEditHostImpl::insertColumn(const QString &table, int index) {
    runRequest(QStringLiteral("tableCol+"), std::make_unique<InsertTableColumnRequest>(table, index));
}

void TableEditHostImpl::removeColumn(const QString &table, int index) {
    runRequest(QStringLiteral("tableCol-"), std::make_unique<RemoveTableColumnRequest>(table, index));
}

void TableEditHostImpl::mergeCells(const QString &table, int startRow, int startCol, int endRow, int endCol) {
    runRequest(QStringLiteral("tableMerge"),
               std::make_unique<MergeTableCellsRequest>(table, startRow, startCol, endRow, endCol));
}

void TableEditHostImpl::unmergeCells(const QString &table, int row, int col) {
    runRequest(QStringLiteral("tableUnmerge"), std::make_unique<UnmergeTableCellsRequest>(table, row, col));
}

// A move onto itself stops here; otherwise it would still mark the document dirty and push a
// snapshot.
void TableEditHostImpl::moveRow(const QString &table, int from, int to) {
    if (from == to)
        return;
    runRequest(QStringLiteral("tableRowMove"), std::make_unique<MoveTableRowRequest>(table, from, to));
}

void TableEditHostImpl::moveColumn(const QString &table, int from, int to) {
    if (from == to)
        return;
    runRequest(QStringLiteral("tableColMove"), std::make_unique<MoveTableColumnRequest>(table, from, to));
}

void TableEditHostImpl::sortByColumn(const QString &table, int col, bool ascending, bool) {
    runRequest(QStringLiteral("tableSort"), std::make_unique<SortTableByColumnRequest>(table, col, ascending, true));
}

void TableEditHostImpl::updateMetadata(const QString &table, const QString &key, const QVariant &value) {
    // Sizes and settings: drafted at once like the structural changes.
    runRequest(QStringLiteral("tableMeta"), std::make_unique<UpdateTableMetadataRequest>(table, key, value));
}

// Only sets the mark: no request, draft or history entry follows from here.
void TableEditHostImpl::markDocumentDirty() {
    m_editor.drafts().markMdDirty();
}

// An empty table id means that no cell is active. The formatting controls are synced in both
// cases, and only after the member has changed, so they see the new cell.
void TableEditHostImpl::reportActiveCell(const QString &table, int row, int col) {
    if (table.isEmpty())
        m_activeCell.reset();
    else
        m_activeCell = ActiveTableCell{table, row, col};
    m_editor.inlineFormatting().syncFormattingToController();
}

std::optional<QString> TableEditHostImpl::activeCellTable() const {
    if (!m_activeCell)
        return std::nullopt;
    return m_activeCell->tableId;
}

// Needs a document; callers check for one first. The node goes straight into the document and not
// through runRequest, so this step makes no draft or snapshot itself.
QString TableEditHostImpl::insertEmptyParagraphAt(int index) {
    auto *document = m_editor.tryGetDocumentOrNull();
    const QString id = m_editor.ids().uniqueNid();
    document->insertNodeAt(index, std::make_shared<folivane::ParagraphNode>(id, AttributedText()));
    return id;
}

// Reuses the block after the table only if it is a paragraph. With the table at index 2 and an
// image at 3, a new paragraph goes in at 3 and the image moves to 4.
void TableEditHostImpl::placeCaretAfterTable(const QString &table) {
    auto *document = m_editor.tryGetDocumentOrNull();
    if (!document || !document->getNodeById(table) || !m_editor.composer())
        return;
    QString target;
    if (auto next = document->getNodeAfterById(table); next && std::dynamic_pointer_cast<const folivane::ParagraphNode>(next))
        target = next->id();
    else
        target = insertEmptyParagraphAt(document->getNodeIndexById(table) + 1);
    m_editor.composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(0))), folivane::SelectionReason::userInteraction);
    m_editor.caretGuards().ensureFocus();
}

// The caret goes to the end of a paragraph above the table. Without one, a new paragraph takes the
// table's own index, which pushes the table down by one, and the caret stands at offset 0.
void TableEditHostImpl::placeCaretBeforeTable(const QString &table) {
    auto *document = m_editor.tryGetDocumentOrNull();
    if (!document || !document->getNodeById(table) || !m_editor.composer())
        return;
    QString target;
    int offset = 0;
    if (auto before = document->getNodeBeforeById(table)) {
        if (auto paragraph = std::dynamic_pointer_cast<const folivane::ParagraphNode>(before)) {
            target = paragraph->id();
            offset = paragraph->text().length();
        }
    }
    if (target.isEmpty())
        target = insertEmptyParagraphAt(document->getNodeIndexById(table));
    m_editor.composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(offset))),
        folivane::SelectionReason::userInteraction);
    m_editor.caretGuards().ensureFocus();
}

// Focus is captured before it is broken, since afterwards there would be nothing left to remember.
// With relocateCaret, a selection ending on a block without text is moved to the next text block,
// or to a new paragraph at the document's end. Unlike the caret methods above, this one does not
// ask for focus again.
void TableEditHostImpl::suspendEditorImeForOverlay(bool relocateCaret) {
    m_editor.ime().captureFocusBeforeOverlay();
    if (m_editor.formattingHooks.breakFocus)
        m_editor.formattingHooks.breakFocus();
    if (!relocateCaret)
        return;
    auto *document = m_editor.tryGetDocumentOrNull();
    auto *composer = m_editor.composer();
    if (!document || !composer || !composer->selection())
        return;
    const QString extentId = composer->selection()->extent().nodeId();
    auto isText = [](const folivane::DocumentNodePtr &n) { return bool(std::dynamic_pointer_cast<const folivane::TextNode>(n)); };
    if (isText(document->getNodeById(extentId)))
        return;
    QString target;
    // The search starts after the selected block. Should the index come back as -1, i would be 0
    // and the test for at least 1 skips the loop, so the caret is not thrown to the top of the
    // document.
    for (int i = document->getNodeIndexById(extentId) + 1; i >= 1 && i < document->nodeCount(); ++i) {
        if (isText(document->getNodeAt(i))) {
            target = document->getNodeAt(i)->id();
            break;
        }
    }
    if (target.isEmpty())
        target = insertEmptyParagraphAt(document->nodeCount());
    composer->setSelectionWithReason(DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(0))),
                                     folivane::SelectionReason::userInteraction);
}

void TableEditHostImpl::resumeEditorImeAfterOverlay() { m_editor.ime().resumeImeAfterOverlay(); }

void TableEditHostImpl::requestEditorUndo() { m_editor.history().undo(); }

void TableEditHostImpl::requestEditorRedo() { m_editor.history().redo(); }

void TableEditHostImpl::registerCellFormatter(const QString &table, CellFormatter formatter) {
    if (formatter)
        m_cellFormatters.insert(table, std::move(formatter));
    else
        m_cellFormatters.remove(table);
}

// Only nullopt unregisters here, whereas the formatter and block menu are removed by passing an
// empty function.
void TableEditHostImpl::registerCellLinkInserter(const QString &table, std::optional<CellLinkInserter> inserter) {
    if (inserter)
        m_linkInserters.insert(table, std::move(*inserter));
    else
        m_linkInserters.remove(table);
}

// The map takes a copy first, because the sink is then given the original by move. A removal
// reaches the sink too, as an empty opener.
void TableEditHostImpl::registerBlockMenu(const QString &table, BlockMenuOpener menu) {
    if (menu)
        m_blockMenus.insert(table, menu);
    else
        m_blockMenus.remove(table);
    if (m_blockMenuSink)
        m_blockMenuSink(table, std::move(menu));
}

// The pointer leads into the map, so use it at once and do not keep it across a registration or a
// cleanup.
const BlockMenuOpener *TableEditHostImpl::blockMenu(const QString &table) const {
    const auto it = m_blockMenus.constFind(table);
    return it == m_blockMenus.constEnd() ? nullptr : &*it;
}

// Menus registered before the sink was set are replayed to it, so tables and sink may arrive in
// either order.
void TableEditHostImpl::setBlockMenuSink(std::function<void(const QString &, BlockMenuOpener)> sink) {
    m_blockMenuSink = std::move(sink);
    if (m_blockMenuSink)
        for (auto it = m_blockMenus.cbegin(); it != m_blockMenus.cend(); ++it)
            m_blockMenuSink(it.key(), it.value());
}

// nullopt means that no formatter is registered for the table, which callers can tell apart from a
// formatter that ran and returned false.
std::optional<bool> TableEditHostImpl::runCellFormatter(const QString &table, const folivane::AttributionPtr &style) const {
    const auto it = m_cellFormatters.constFind(table);
    if (it == m_cellFormatters.constEnd() || !*it)
        return std::nullopt;
    return (*it)(style);
}

const CellLinkInserter *TableEditHostImpl::cellLinkInserter(const QString &table) const {
    const auto it = m_linkInserters.constFind(table);
    return it == m_linkInserters.constEnd() ? nullptr : &*it;
}

void TableEditHostImpl::showFloatingChrome(const void *owner, FloatingChromeEntry entry) {
    if (viewHooks.floatingChrome)
        viewHooks.floatingChrome->show(owner, std::move(entry));
}

void TableEditHostImpl::hideFloatingChrome(const void *owner) {
    if (viewHooks.floatingChrome)
        viewHooks.floatingChrome->hide(owner);
}

std::optional<QRectF> TableEditHostImpl::blockDocRect(const QString &nodeId) const {
    return viewHooks.blockDocRect ? viewHooks.blockDocRect(nodeId) : std::nullopt;
}

folivane::Editor *TableEditHostImpl::editor() const { return m_editor.editor(); }

// Returns the one state for the node, moving it to the present viewport if that has changed. An
// entry whose widget was destroyed reads as null and is replaced. New and moved states stay hidden
// until placeStates gives them a place.
TableComponentState *TableEditHostImpl::stateFor(const QString &nodeId) {
    QWidget *viewport = viewHooks.viewport ? viewHooks.viewport() : nullptr;
    auto it = m_states.find(nodeId);
    if (it != m_states.end() && it.value()) {
        TableComponentState *state = it.value();
        if (viewport && state->parentWidget() != viewport) {
            state->setParent(viewport);
            state->hide();
        }
        return state;
    }
    auto *state = new TableComponentState(viewport);
    state->hide();
    std::weak_ptr<bool> alive = m_alive;
    // The hooks look up viewHooks when called, so hooks set later still take effect. The flag is
    // needed because a state handed to deleteLater can outlive this host.
    state->latexFavoriteIds = [this, alive]() -> QStringList {
        return stillAlive(alive) && viewHooks.latexFavoriteIds ? viewHooks.latexFavoriteIds() : QStringList();
    };
    state->updateLatexFavorites = [this, alive](const QStringList &ids) {
        if (stillAlive(alive) && viewHooks.updateLatexFavorites)
            viewHooks.updateLatexFavorites(ids);
    };
    state->findScrollable = [this, alive]() -> TableScrollable {
        if (!stillAlive(alive))
            return {};
        TableScrollable s;
        s.scrollable = viewHooks.viewport ? viewHooks.viewport() : nullptr;
        s.listen = viewHooks.listenToScroll;
        // A viewport without a way to listen to its scrolling is not offered at all.
        if (!s.listen)
            s.scrollable = nullptr;
        return s;
    };
    state->onRepaint = [this, alive] {
        if (stillAlive(alive) && viewHooks.repaint)
            viewHooks.repaint();
    };
    m_states.insert(nodeId, state);
    return state;
}

// Reading a saved cell also removes it, so it is restored at most once.
std::optional<std::pair<int, int>> TableEditHostImpl::takeSavedActiveCell(const QString &nodeId) {
    const auto it = m_savedActiveCells.find(nodeId);
    if (it == m_savedActiveCells.end())
        return std::nullopt;
    const auto cell = it.value();
    m_savedActiveCells.erase(it);
    return cell;
}

void TableEditHostImpl::saveActiveCell(const QString &nodeId, int row, int col) {
    m_savedActiveCells.insert(nodeId, {row, col});
}

// Takes the widgets off the viewport, which would otherwise delete them as its children when it is
// destroyed. The entries stay in the map, and stateFor attaches them again.
void TableEditHostImpl::unparentStates() {
    for (const auto &state : std::as_const(m_states)) {
        if (!state)
            continue;
        state->hide();
        state->setParent(nullptr);
    }
}

// The entry leaves the map first, so a lookup made during the teardown cannot return the dying
// state. deleteLater lets a handler of the widget that is still running finish.
void TableEditHostImpl::releaseState(const QString &nodeId) {
    QPointer<TableComponentState> state = m_states.take(nodeId);
    if (!state)
        return;
    state->deactivate();
    state->dispose();
    state->deleteLater();
}

// Keeps entries only for ids that are still table nodes: an id now used by another kind of block
// counts as gone, and a null document drops them all.
void TableEditHostImpl::dropTablesNotIn(const folivane::MutableDocument *document) {
    auto present = [document](const QString &id) {
        return document && std::dynamic_pointer_cast<const TableNode>(document->getNodeById(id)) != nullptr;
    };
    for (auto it = m_states.begin(); it != m_states.end();) {
        if (!it.value() || !present(it.key())) {
            if (TableComponentState *state = it.value()) {
                state->dispose();
                state->deleteLater();
            }
            it = m_states.erase(it);
        } else {
            ++it;
        }
    }
    auto &stamps = createdAtMicros();
    for (auto it = stamps.begin(); it != stamps.end();)
        it = present(it.key()) ? std::next(it) : stamps.erase(it);
    for (auto it = m_savedActiveCells.begin(); it != m_savedActiveCells.end();)
        it = present(it.key()) ? std::next(it) : m_savedActiveCells.erase(it);
    for (auto it = m_cellFormatters.begin(); it != m_cellFormatters.end();)
        it = present(it.key()) ? std::next(it) : m_cellFormatters.erase(it);
    for (auto it = m_linkInserters.begin(); it != m_linkInserters.end();)
        it = present(it.key()) ? std::next(it) : m_linkInserters.erase(it);
    for (auto it = m_blockMenus.begin(); it != m_blockMenus.end();) {
        if (present(it.key())) {
            ++it;
            continue;
        }
        // The sink is told before the erase, while the iterator's key can still be read.
        if (m_blockMenuSink)
            m_blockMenuSink(it.key(), {});
        it = m_blockMenus.erase(it);
    }
    if (m_activeCell && !present(m_activeCell->tableId))
        m_activeCell.reset();
    // Cell image shapes belong to the document they were measured in.
    if (document != m_aspectDocument) {
        // The cache is cleared when one document gives way to another or to none, but not when the
        // first one arrives.
        if (m_aspectDocument)
            imageAspectCache().clear();
        m_aspectDocument = document;
    }
}

OpenCellEditRegistry *TableEditHostImpl::openCellEdits() { return &m_editor.openCellEdits(); }

// Run this after layout or scrolling to bring the widgets in line with it. A table without a
// rectangle, or not mounted, is hidden and keeps its old geometry.
void TableEditHostImpl::placeStates(const std::function<std::optional<QRectF>(const QString &nodeId)> &viewportRectOf,
                                      double scale) {
    for (auto it = m_states.begin(); it != m_states.end(); ++it) {
        TableComponentState *state = it.value();
        if (!state)
            continue;
        const auto rect = viewportRectOf(it.key());
        if (!rect || !state->mounted()) {
            state->hide();
            continue;
        }
        // Set before the geometry, so code run by the move already sees the new scale. Zero or a
        // negative scale counts as 1.
        state->displayScale = scale > 0 ? scale : 1.0;
        // Rounds outwards to whole pixels: a left edge of 10.4 and a right edge of 110.6 become 10
        // and 111, so no part of the table is cut off.
        const QRect target = rect->toAlignedRect();
        if (state->geometry() != target) {
            state->setGeometry(target);
            // A floating band follows the view.
            state->grid().onPlaced();
        }
        // Shown last, so the widget does not appear at its previous place first.
        if (!state->isVisible())
            state->show();
    }
}

} // namespace zd
