/*
 * Turns selection changes into one floating layer that is inserted, rebuilt or removed. A change
 * comes in through notifySelectionRect or a pointer release, computeAndReportSelectionRect works
 * out a rectangle or none, and updateSelectionToolbarWys applies the last gates and handles the
 * layer. The layer then asks placementForBuild for its position, which reads the rectangle stored
 * on the way. That build also records the selection kind, which the throttle on later reports
 * compares against. Timer and frame callbacks check a lifetime token before they touch the
 * controller, and the editor state must outlive it because dispose still uses its clock.
 */
#include "core/links/selection_toolbar.h"

#include "core/editor/rich_doc_editor_state.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"

namespace zd {

using namespace folivane;

QString selectionKindName(SelectionKind kind) {
    switch (kind) {
    case SelectionKind::text:
        return QStringLiteral("text");
    case SelectionKind::block:
        return QStringLiteral("block");
    case SelectionKind::mixed:
        return QStringLiteral("mixed");
    case SelectionKind::none:
        break;
    }
    return QStringLiteral("none");
}

static SelectionComposition compositionOfKind(SelectionKind kind, std::optional<QString> blockId = std::nullopt) {
    SelectionComposition c;
    c.kind = kind;
    c.blockId = std::move(blockId);
    return c;
}

// Classifies by node index, so both ends must still be in the document; a missing node, a
// collapsed selection or no document gives the default composition. Only the single-block case
// carries a block id. A range across several nodes counts as mixed as soon as one of them is a
// block.
SelectionComposition selectionComposition(const RichDocEditorState &state, const std::optional<DocumentSelection> &sel) {
    auto *document = state.tryGetDocumentOrNull();
    if (!sel || sel->isCollapsed() || !document)
        return {};
    const int a = document->getNodeIndexById(sel->base().nodeId());
    const int b = document->getNodeIndexById(sel->extent().nodeId());
    if (a < 0 || b < 0)
        return {};
    if (a == b) {
        auto node = document->getNodeById(sel->base().nodeId());
        if (BlockClassification::isBlockForComposition(node))
            return compositionOfKind(SelectionKind::block, node->id());
        return compositionOfKind(SelectionKind::text);
    }
    const auto &nodes = document->nodes();
    // The base may lie after the extent when the user selects backwards, so the scan runs from the
    // smaller to the larger index, both included: base 5 and extent 2 check nodes 2 to 5.
    for (int i = std::min(a, b); i <= std::max(a, b); ++i)
        if (BlockClassification::isBlockForComposition(nodes[size_t(i)]))
            return compositionOfKind(SelectionKind::mixed);
    return compositionOfKind(SelectionKind::text);
}

SelectionToolbarController::SelectionToolbarController(RichDocEditorState &state) : m_state(state) {}

SelectionToolbarController::~SelectionToolbarController() { dispose(); }

SelectionComposition SelectionToolbarController::composition() const {
    auto *composer = m_state.composer();
    return selectionComposition(m_state, composer ? composer->selection() : std::nullopt);
}

// Every call drops the pending timer first, so a run of changes to an expanded selection yields
// one report, 150 ms after the last. A collapsed or absent selection is reported at once, which
// lets the toolbar go without that delay.
void SelectionToolbarController::notifySelectionRect() {
    Clock &clock = m_state.clock();
    if (m_debounce)
        clock.cancelTimer(*m_debounce);
    m_debounce.reset();
    auto *composer = m_state.composer();
    const auto sel = composer ? composer->selection() : std::nullopt;
    if (sel && !sel->isCollapsed()) {
        // The callback captures a bare this, so it also holds a weak token that expires with the
        // controller and is tested before any member is read.
        std::weak_ptr<int> alive = m_alive;
        m_debounce = clock.startTimer(150, [this, alive] {
            if (!alive.lock())
                return;
            // The timer has fired, so its id is forgotten before the next notify or dispose could
            // try to cancel it.
            m_debounce.reset();
            if (m_state.mounted())
                computeAndReportSelectionRect();
        });
        return;
    }
    if (m_state.mounted())
        computeAndReportSelectionRect();
}

// Each gate that fails passes an empty rectangle on instead of just returning, because that is
// what takes down a toolbar still showing from an earlier selection.
void SelectionToolbarController::computeAndReportSelectionRect() {
    if (!m_state.mounted())
        return;
    if (selToolbarSuppressed) {
        updateSelectionToolbarWys(std::nullopt);
        return;
    }
    auto *composer = m_state.composer();
    const auto sel = composer ? composer->selection() : std::nullopt;
    if (!sel || (hooks.layoutAvailable && !hooks.layoutAvailable())) {
        updateSelectionToolbarWys(std::nullopt);
        if (hooks.dismissLatexPreview && !(hooks.latexPreviewPinned && hooks.latexPreviewPinned()))
            hooks.dismissLatexPreview();
        return;
    }
    const auto caret = hooks.caretRectGlobal ? hooks.caretRectGlobal() : std::nullopt;
    // Order matters: the preview is first offered the caret and may open itself, and only if it
    // declines is an already open one looked for. Either way the preview wins over the toolbar.
    if ((caret && hooks.maybeShowLatexPreview && hooks.maybeShowLatexPreview(*caret)) ||
        (hooks.latexPreviewOpen && hooks.latexPreviewOpen())) {
        updateSelectionToolbarWys(std::nullopt);
        return;
    }
    auto rect = hooks.selectionRectGlobal ? hooks.selectionRectGlobal() : std::nullopt;
    if (sel->isCollapsed() || !rect) {
        updateSelectionToolbarWys(std::nullopt);
        return;
    }
    const auto comp = selectionComposition(m_state, sel);
    if (hooks.kindHasRows && !hooks.kindHasRows(comp.kind)) {
        updateSelectionToolbarWys(std::nullopt);
        return;
    }
    if (comp.kind == SelectionKind::block) {
        // A block selection is anchored to the visible part of the block, not to the text range.
        // Without an action to offer or a visible rectangle there is no toolbar.
        rect = comp.blockId && blockToolbarHasActions(*comp.blockId) && hooks.visibleBlockRect
                   ? hooks.visibleBlockRect(*comp.blockId)
                   : std::nullopt;
    } else if (sel->base().nodeId() == sel->extent().nodeId()) {
        // A selection inside one embedded block can still be classified as text; it gets no text
        // toolbar.
        auto *document = m_state.tryGetDocumentOrNull();
        if (document && BlockClassification::isEmbeddedBlockNode(document->getNodeById(sel->base().nodeId())))
            rect.reset();
    }
    updateSelectionToolbarWys(rect);
}

// The gates run in a fixed order: suppressed chrome forces removal even past an open font-size
// menu, a held pointer hides the layer but keeps the rectangle, then comes the throttle, and only
// after these is a layer made or rebuilt.
void SelectionToolbarController::updateSelectionToolbarWys(std::optional<QRectF> rect) {
    if (!m_state.mounted())
        return;
    if (hooks.floatingChromeSuppressed && hooks.floatingChromeSuppressed()) {
        removeSelectionToolbarWys(true);
        return;
    }
    if (m_pointerDown) {
        if (rect)
            m_selectionRect = rect;
        removeSelToolbarEntry();
        return;
    }
    if (rect) {
        const qint64 now = m_state.clock().nowMs();
        const auto kind = composition().kind;
        // Limits rebuilds while the selection moves. With the last report at 1000 ms, one at 1060
        // ms with the kind of the last build only stores its rectangle for the next build, while
        // one at 1100 ms goes through. A changed kind is never held back, since the rows differ.
        if (now - m_lastReportAt < 100 && m_lastKind == kind) {
            m_selectionRect = rect;
            return;
        }
        m_lastReportAt = now;
    }
    if (selToolbarSuppressed || (hooks.findPanelOpen && hooks.findPanelOpen())) {
        removeSelectionToolbarWys();
    } else if (hooks.touchMagnifierVisible && hooks.touchMagnifierVisible()) {
        if (rect)
            m_selectionRect = rect;
        removeSelToolbarEntry();
    } else if (!rect) {
        m_skipNext = false;
        removeSelectionToolbarWys();
    } else if (m_skipNext) {
        // Uses up the skip for this one report and leaves the layer and the stored rectangle as
        // they are.
        m_skipNext = false;
    } else {
        m_selectionRect = rect;
        if (!m_layer && hooks.createLayer)
            m_layer = hooks.createLayer();
        if (!m_layer)
            return;
        // When insert fails, the layer is kept with m_inserted false, so the next report tries to
        // insert the same layer again.
        if (m_inserted)
            m_layer->scheduleRebuild();
        else
            m_inserted = m_layer->insert();
    }
}

void SelectionToolbarController::removeSelectionToolbarWys(bool force) {
    if (fontSizeMenuOpen && !force)
        return;
    removeSelToolbarEntry();
    m_selectionRect.reset();
}

void SelectionToolbarController::removeSelToolbarEntry() {
    // The layer is moved out and the flag cleared before remove runs, so a call back into this
    // controller from there finds nothing left to remove. The layer is destroyed on return.
    auto layer = std::move(m_layer);
    if (layer && m_inserted) {
        m_inserted = false;
        layer->remove();
    }
    m_inserted = false;
}

void SelectionToolbarController::rebuildLayer() {
    if (m_layer && m_inserted)
        m_layer->scheduleRebuild();
}

void SelectionToolbarController::setSkipNextToolbar() {
    m_skipNext = true;
    Clock &clock = m_state.clock();
    if (m_skipTimer)
        clock.cancelTimer(*m_skipTimer);
    std::weak_ptr<int> alive = m_alive;
    // Bounds the skip to 30 ms in case no report arrives to use it up; otherwise a much later
    // selection would lose its toolbar. A layer still showing is then rebuilt.
    m_skipTimer = clock.startTimer(30, [this, alive] {
        if (!alive.lock())
            return;
        m_skipTimer.reset();
        m_skipNext = false;
        if (m_layer && m_inserted)
            m_layer->scheduleRebuild();
    });
}

bool SelectionToolbarController::blockToolbarHasActions(const QString &blockId) const {
    auto *document = m_state.tryGetDocumentOrNull();
    if (!document || !document->getNodeById(blockId))
        return false;
    if (hooks.plainTextFromSelection && !hooks.plainTextFromSelection().isEmpty())
        return true;
    // Without any selected text, a block still earns a toolbar if it can be deleted or has
    // registered a menu of its own.
    return canOfferDeleteSelection(composition()) || m_blockMenus.contains(blockId);
}

bool SelectionToolbarController::canOfferDeleteSelection(const SelectionComposition &comp) const {
    auto *composer = m_state.composer();
    const auto sel = composer ? composer->selection() : std::nullopt;
    if (!sel || sel->isCollapsed())
        return false;
    switch (comp.kind) {
    case SelectionKind::none:
    case SelectionKind::text:
        return false;
    case SelectionKind::mixed:
        return true;
    case SelectionKind::block:
        break;
    }
    auto *document = m_state.tryGetDocumentOrNull();
    auto node = document && comp.blockId ? document->getNodeById(*comp.blockId) : nullptr;
    if (!node)
        return false;
    // Only an explicit boolean false forbids deletion; a missing value or one of another type
    // leaves the block deletable.
    const QVariant deletable = node->getMetadataValue(QStringLiteral("isDeletable"));
    return !(deletable.typeId() == QMetaType::Bool && !deletable.toBool());
}

std::optional<QPointF> SelectionToolbarController::getSelectionAnchorGlobal() const {
    const auto box = hooks.editorBoxGlobal ? hooks.editorBoxGlobal() : std::nullopt;
    if (!box)
        return std::nullopt;
    // Centred across the editor and 40% down: a box at (100, 50) sized 800 by 600 gives (500,
    // 290).
    return QPointF(box->left() + box->width() / 2, box->top() + box->height() * 0.4);
}

void SelectionToolbarController::registerEmbeddedBlockMenu(const QString &blockId, BlockMenu menu) {
    // An empty function unregisters the block, so callers need no separate call for that.
    if (menu)
        m_blockMenus.insert(blockId, std::move(menu));
    else
        m_blockMenus.remove(blockId);
}

void SelectionToolbarController::onSelectionPointerDown() {
    m_pointerDown = true;
    removeSelToolbarEntry();
}

void SelectionToolbarController::onSelectionPointerUp() {
    m_pointerDown = false;
    std::weak_ptr<int> alive = m_alive;
    m_state.afterFrame([this, alive] {
        // The pointer may have gone down again before the frame ended; that press then makes its
        // own report on release.
        if (!alive.lock() || m_pointerDown)
            return;
        // Clears the throttle's reference time, so a report made just before the release does not
        // hold this one back.
        m_lastReportAt = 0;
        computeAndReportSelectionRect();
    });
}

void SelectionToolbarController::dispose() {
    // Forced, since an open font-size menu would otherwise keep the layer alive. Calling dispose
    // again is harmless, as the layer and timer ids are cleared, and the destructor relies on
    // that.
    removeSelectionToolbarWys(true);
    Clock &clock = m_state.clock();
    if (m_skipTimer)
        clock.cancelTimer(*m_skipTimer);
    if (m_debounce)
        clock.cancelTimer(*m_debounce);
    m_skipTimer.reset();
    m_debounce.reset();
}

std::optional<SelectionToolbarPlacement> SelectionToolbarController::placementForBuild() {
    if (!m_state.mounted() || !m_selectionRect || !hooks.windowSize)
        return std::nullopt;
    const QSizeF window = hooks.windowSize();
    const auto kind = composition().kind;
    // Recorded here and not when a rectangle is reported, so the throttle compares with what the
    // layer last built.
    m_lastKind = kind;
    const auto m = selectionToolbarMetrics(window.width(), selectionKindName(kind), selToolbarExpanded, selToolbarPanel);
    m_widthLimit = m.widthLimit;
    const auto box = hooks.editorBoxGlobal ? hooks.editorBoxGlobal() : std::nullopt;
    return computeSelectionToolbarPlacement(box ? std::optional<double>(box->left()) : std::nullopt,
                                            box ? std::optional<double>(box->right()) : std::nullopt, *m_selectionRect,
                                            window, m.gap, m.leftShift, m.estimatedHeight, m.widthLimit);
}

} // namespace zd
