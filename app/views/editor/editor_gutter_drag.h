#pragma once
// The editor's own gutter strip for block drags: the strip over the left inset of the body,
// the answers it needs from the editor, and the scroll position every drag jump goes through
// (held to a walking speed while a pointer is down in the body).
#include "views/editor/block_drag_gutter_strip.h"
#include "views/editor/drag_auto_scroll_limit.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace folivane {
class FolivaneView;
}

namespace zd {

class BlockDragLayoutProviderImpl;

// The editor's body scroll position as the target of the drag's jumps.
class DocumentScrollJumpTarget final : public ScrollJumpTarget {
public:
    explicit DocumentScrollJumpTarget(std::function<folivane::FolivaneView *()> view) : m_view(std::move(view)) {}
    double scrollOffset() const override;
    void applyScrollOffset(double offset) override;

private:
    std::function<folivane::FolivaneView *()> m_view;
};

// What the strip asks of the editor, read from the drag's layout provider; the inset comes
// from the editor's current side paddings.
class EditorGutterQueries final : public BlockDragGutterQueries {
public:
    EditorGutterQueries(BlockDragLayoutProviderImpl &layout, std::function<double()> leftInset)
        : m_layout(layout), m_leftInset(std::move(leftInset)) {}
    std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) const override;
    double contentAreaWidth() const override;
    double contentLeftOffset() const override;
    QString nodeTypeName(const QString &nodeId) const override;
    QString nodePreviewText(const QString &nodeId) const override;
    bool isOverFreeCardGrip(QPointF globalPoint) const override;
    double leftInset() const override { return m_leftInset ? m_leftInset() : 0; }

private:
    BlockDragLayoutProviderImpl &m_layout;
    std::function<double()> m_leftInset;
};

class EditorGutterDrag {
public:
    // The strip lies over `viewport`; `view` answers the body's view (it may be rebuilt).
    EditorGutterDrag(QWidget *viewport, std::function<folivane::FolivaneView *()> view, BlockDragController &controller,
                     BlockDragLayoutProviderImpl &layout, std::function<double()> leftInset, const BlockDragColors &colors);
    ~EditorGutterDrag();
    EditorGutterDrag(const EditorGutterDrag &) = delete;
    EditorGutterDrag &operator=(const EditorGutterDrag &) = delete;

    // The inset changed (a new width or page mode): the strip follows it.
    void followInset();
    BlockDragGutterStrip *strip() const { return m_strip; }
    DragAutoScrollLimitedPosition &scrollPosition() { return m_position; }

private:
    BlockDragLayoutProviderImpl &m_layout;
    DocumentScrollJumpTarget m_target;
    DragAutoScrollLimitedPosition m_position;
    EditorGutterQueries m_queries;
    QPointer<BlockDragGutterStrip> m_strip;
    QPointer<PointerDownTracker> m_tracker;
};

} // namespace zd
