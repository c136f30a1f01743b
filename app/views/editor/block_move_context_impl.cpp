/*
 * Carries out on the rich editor what a block move needs: reading the document and selection,
 * recording history, saving, redrawing and scrolling the moved block into view. History and saving
 * use one fixed reason and ignore the one passed in. Redrawing and scrolling leave work until
 * after the frame, so they hold the editor weakly and check that it is still mounted.
 */
#include "views/editor/block_move_context_impl.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/section_keyboard_moves.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/editor/composer.h"
#include "folivane/layout/layout_presenter.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"
#include "folivane/view/single_column_document_layout.h"

#include <QEasingCurve>
#include <QPointer>
#include <QWidget>

#include <algorithm>

namespace zd {

namespace {

const QString kBlockMoveReason = QStringLiteral("blockMove");
constexpr int kRevealMs = 150;

} // namespace

folivane::MutableDocument &BlockMoveContextImpl::document() { return *m_editor.state().tryGetDocumentOrNull(); }

// Gives 1 when the first node is the virtual header, else 0, also for a missing or empty document.
// The count is tested first because getNodeAt(0) needs a node.
int BlockMoveContextImpl::virtualHeaderOffset() const {
    const folivane::MutableDocument *doc = m_editor.state().tryGetDocumentOrNull();
    return doc && doc->nodeCount() > 0 && doc->getNodeAt(0)->id() == kVirtualHeaderId ? 1 : 0;
}

std::optional<folivane::DocumentSelection> BlockMoveContextImpl::currentSelection() const {
    return m_editor.state().caretGuards().getCurrentSelection();
}

void BlockMoveContextImpl::setSelection(const folivane::DocumentSelection &selection) {
    if (auto *composer = m_editor.state().composer())
        composer->setSelectionWithReason(selection);
}

// Every block move is one forced step, whatever the engine calls it.
void BlockMoveContextImpl::pushHistorySnapshot(const QString &) {
    m_editor.state().history().pushHistorySnapshot(kBlockMoveReason, true);
}

void BlockMoveContextImpl::invalidateCaches() { m_editor.state().drafts().resetIncrementalEmission(); }

void BlockMoveContextImpl::markDirtyAndSerialize(const QString &) { saveMovedBlocks(m_editor.state(), kBlockMoveReason); }

// The reorder hook must run before the rebuild, so that the view knows of the new order when it
// builds. Live text is notified now and once more after the frame, when block positions may have
// changed.
void BlockMoveContextImpl::refreshUI() {
    RichDocEditorState &state = m_editor.state();
    // The engine reorders the document's nodes in place, which tells the view nothing.
    if (state.viewHooks.nodesReordered)
        state.viewHooks.nodesReordered();
    state.rebuild();
    state.liveText().notifyViewportChanged();
    QPointer<RichDocEditor> editor(&m_editor);
    state.afterFrame([editor] {
        if (editor && editor->editorView() && editor->state().mounted())
            editor->state().liveText().notifyViewportChanged();
    });
}

void BlockMoveContextImpl::ensureNodeVisible(const QString &nodeId) {
    QPointer<RichDocEditor> editor(&m_editor);
    m_editor.state().afterFrame([editor, nodeId] {
        folivane::FolivaneView *view = editor ? editor->editorView() : nullptr;
        if (!view || !editor->state().mounted())
            return;
        // The move's rebuild may still be waiting for its layout pass.
        view->ensureLaidOut();
        const auto rect = view->documentLayout().componentRect(nodeId);
        if (!rect)
            return;
        folivane::ScrollPosition &position = view->documentScrollPosition();
        const double offset = position.pixels(), viewport = position.viewportDimension();
        const double top = view->documentToViewport(*rect).top();
        // The top is relative to the viewport, so adding the offset gives a scroll position. With
        // offset 500, viewport 600 and a margin of, say, 24, a block at top 700 and 50 high ends
        // at 750, past 576. The target becomes 674, which puts its bottom at 576. A block already
        // inside both margins causes no scroll.
        double target = offset;
        if (top < kMovedBlockMargin)
            target = offset + top - kMovedBlockMargin;
        else if (top + rect->height() > viewport - kMovedBlockMargin)
            target = offset + top + rect->height() - viewport + kMovedBlockMargin;
        else
            return;
        // The inner max keeps the upper bound from falling below 0, since std::clamp requires
        // ordered bounds.
        position.animateTo(std::clamp(target, 0.0, std::max(0.0, position.maxScrollExtent())), kRevealMs,
                           QEasingCurve::OutCubic);
    });
}

} // namespace zd
