/*
 * Works out where the caret, the two ends of an expanded selection and its bounds lie in the
 * document layout, and hands those rectangles to links that followers attach to. A selection
 * change calls the rebuild callback; the layout is then asked for the rectangles, and onLayoutData
 * copies them into the four links. Without data the links are cleared, so no anchor stays behind
 * at an old place.
 */
#include "folivane/view/selection_leaders_layer.h"

#include "folivane/model/document_inspect.h"
#include "folivane/model/editor_log.h"
#include "folivane/model/mutable_document.h"

namespace folivane {

SelectionLeadersDocumentLayer::SelectionLeadersDocumentLayer(
    const MutableDocument &document, PausableValueNotifier<std::optional<DocumentSelection>> &selection,
    const SelectionLayerLinks &links, std::function<void()> requestRebuild)
    : m_document(document), m_selection(selection), m_links(links) {
    // The lambda holds its own copy of the callback and not this; the id is what the destructor
    // needs to unregister it.
    m_listener = m_selection.addListener([requestRebuild] {
        // Building, laying out or painting: the content layers rebuild us after the next layout.
        if (Scheduler::inPersistentCallbacksPhase()) return;
        if (requestRebuild) requestRebuild();
    });
}

SelectionLeadersDocumentLayer::~SelectionLeadersDocumentLayer() { m_selection.removeListener(m_listener); }

std::optional<DocumentSelectionLayout>
SelectionLeadersDocumentLayer::computeLayoutDataWithDocumentLayout(VisualDocumentLayout &layout) {
    const auto &selection = m_selection.value();
    if (!selection) return std::nullopt;
    if (!layout.getComponentByNodeId(selection->extent().nodeId())) return std::nullopt;
    DocumentSelectionLayout data;
    try {
        if (selection->isCollapsed()) {
            data.caret = layout.getRectForPosition(selection->extent());
        } else {
            const DocumentPosition up =
                InspectDocumentSelection::selectUpstreamPosition(m_document, selection->base(), selection->extent());
            // Whichever end was not picked as upstream is the downstream one: for a selection
            // dragged back from node 3 to node 1, up is the extent and down the base.
            const DocumentPosition down = up == selection->base() ? selection->extent() : selection->base();
            data.upstream = layout.getRectForPosition(up);
            data.downstream = layout.getRectForPosition(down);
            data.expandedSelectionBounds = layout.getRectForSelection(selection->base(), selection->extent());
        }
    } catch (const std::exception &e) {
        // A node of one end vanished between the edit and this layout: place no leaders.
        qCWarning(lcEditor).noquote() << "[SelectionLeadersDocumentLayer] no leaders placed:" << e.what();
        return std::nullopt;
    }
    return data;
}

void SelectionLeadersDocumentLayer::onLayoutData() {
    const auto &data = layoutData();
    // Narrows a rectangle to 1 px at its left edge, so followers line up with the caret line
    // whatever width the component reports.
    auto leader = [](const std::optional<QRectF> &r) -> std::optional<QRectF> {
        if (!r) return std::nullopt;
        return QRectF(r->left(), r->top(), 1, r->height());
    };
    m_links.caretLink->setLeaderRect(data ? leader(data->caret) : std::nullopt);
    m_links.upstreamLink->setLeaderRect(data ? leader(data->upstream) : std::nullopt);
    m_links.downstreamLink->setLeaderRect(data ? leader(data->downstream) : std::nullopt);
    m_links.expandedSelectionBoundsLink->setLeaderRect(data ? data->expandedSelectionBounds : std::nullopt);
}

} // namespace folivane
