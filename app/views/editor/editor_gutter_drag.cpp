/*
 * Connects the editor body's scroll position, layout provider and gutter strip for block drags.
 * Scroll jumps go through the limited position to the target, which looks up the current view on
 * each call, while the strip's questions are passed on to the layout provider. The provider is
 * given a pointer to the position, so construction sets it last and destruction clears it first.
 */
#include "views/editor/editor_gutter_drag.h"

#include "views/editor/block_drag_layout_provider.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/scroll_position.h"

namespace zd {

double DocumentScrollJumpTarget::scrollOffset() const {
    folivane::FolivaneView *view = m_view ? m_view() : nullptr;
    return view ? view->documentScrollPosition().pixels() : 0;
}

void DocumentScrollJumpTarget::applyScrollOffset(double offset) {
    // With no view the jump is dropped, just as scrollOffset() then answers 0.
    if (folivane::FolivaneView *view = m_view ? m_view() : nullptr)
        view->documentScrollPosition().jumpTo(offset);
}

std::optional<BlockHit> EditorGutterQueries::hitTestNodeAt(QPointF globalPoint) const { return m_layout.hitTestNodeAt(globalPoint); }
double EditorGutterQueries::contentAreaWidth() const { return m_layout.contentAreaWidth(); }
double EditorGutterQueries::contentLeftOffset() const { return m_layout.contentLeftOffset(); }
QString EditorGutterQueries::nodeTypeName(const QString &nodeId) const { return m_layout.nodeTypeName(nodeId); }
QString EditorGutterQueries::nodePreviewText(const QString &nodeId) const { return m_layout.nodePreviewText(nodeId); }
bool EditorGutterQueries::isOverFreeCardGrip(QPointF globalPoint) const { return m_layout.isOverFreeCardGrip(globalPoint); }

// m_position is built on m_target, so the class must keep declaring the target first: members are
// initialized in declaration order.
EditorGutterDrag::EditorGutterDrag(QWidget *viewport, std::function<folivane::FolivaneView *()> view,
                                   BlockDragController &controller, BlockDragLayoutProviderImpl &layout,
                                   std::function<double()> leftInset, const BlockDragColors &colors)
    : m_layout(layout), m_target(std::move(view)), m_position(m_target), m_queries(layout, std::move(leftInset)) {
    m_tracker = new PointerDownTracker(viewport, m_position);
    m_strip = attachBlockDragGutterStrip(viewport, controller, layout, m_queries, colors);
    layout.setScrollPosition(&m_position);
}

EditorGutterDrag::~EditorGutterDrag() {
    m_layout.setScrollPosition(nullptr);
    // The strip and the tracker belong to the viewport, which may already be gone.
    delete m_strip.data();
    // Both widgets' helpers were given members of this object, so they go before those members do;
    // one the viewport already deleted reads as null here.
    delete m_tracker.data();
}

void EditorGutterDrag::followInset() {
    if (m_strip)
        m_strip->followInset();
}

} // namespace zd
