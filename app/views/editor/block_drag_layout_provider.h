#pragma once
// What a block drag reads of the rich editor's laid-out document: block rectangles in global
// coordinates, the body blocks, the editor's rectangle and scrolling, the block under a global
// height (and, knowing columns, under a global point), and the labels of the drag ghost.
// Only rectangles already laid out are read; nothing here lays a block out.
#include "core/editor/block_drag_controller.h"

#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

class QWidget;

namespace zd {

class RichDocEditor;
class DragAutoScrollLimitedPosition;

// The left and right gutters beside the text of a flowing (not fixed-page) editor.
inline constexpr double kDragLeftGutter = 56;
inline constexpr double kDragRightGutter = 42;
// The longest block text the drag ghost shows.
inline constexpr int kDragPreviewLength = 50;

class BlockDragLayoutProviderImpl final : public BlockDragLayoutProvider {
public:
    explicit BlockDragLayoutProviderImpl(RichDocEditor &editor) : m_editor(editor) {}

    std::optional<BlockHit> hitTestNodeAtGlobalY(double globalY) const override;
    QStringList bodyNodeIds() const override;
    int documentIndexOf(const QString &nodeId) const override;
    // None for a block not laid out yet (an estimated one is not laid out for the asking).
    std::optional<QRectF> globalRectOf(const QString &nodeId) const override;
    std::optional<QRectF> editorGlobalRect() const override;
    std::optional<double> scrollOffset() const override;
    double maxScrollExtent() const override;
    void jumpTo(double offset) override;

    // The hit by height, and in a column section shown as a row the member of the column
    // nearest the point: the one holding its height, else the nearest above, else the first.
    std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) const;
    double contentAreaWidth() const;
    double contentLeftOffset() const;
    // "Task", "H1" … "H6", "Quote", "Paragraph", "List", "Image", "Table", "Collapsible", a
    // custom block's kind, else "Block"; empty for a missing block.
    QString nodeTypeName(const QString &nodeId) const;
    // The block's text, inline objects as their placeholder, cut at 50 characters with "...".
    QString nodePreviewText(const QString &nodeId) const;
    // Whether the global point lies on the grip of a free card.
    bool isOverFreeCardGrip(QPointF globalPoint) const;
    // The position the drag's jumps go through (held in speed while a pointer is down); none
    // jumps the body's scroll position directly.
    void setScrollPosition(DragAutoScrollLimitedPosition *position) { m_position = position; }
    // The widget that encloses the editor's view, where the drag ghost and drop indicators go.
    QWidget *overlay() const;

private:
    RichDocEditor &m_editor;
    DragAutoScrollLimitedPosition *m_position = nullptr;
};

} // namespace zd
