#pragma once
// The strip over the editor's left inset through which a block is grabbed and dragged. As the
// pointer moves through it, it finds the block at the pointer's height, shows a handle beside
// it and outlines the block while the pointer rests on the handle. A press with the primary
// button starts a drag of that block (with the selected blocks that move with it) on the
// editor's BlockDragController and takes the mouse grab: the drag is pointer tracking inside
// the program, so every move and the release come back to the strip, which hands them on.
// While the drag runs the strip draws the ghost, the veil, the drop line or side bar, and
// holds the closed-hand cursor through the editor's hover-cursor controller.
//
// A drag whose release cannot arrive any more is cancelled, with nothing moved: when the
// mouse grab goes to another widget, the window is deactivated or loses focus, a popup takes
// the focus, Escape is pressed, or the strip goes away. Otherwise the controller's auto-scroll
// would run on until some later release.
#include "views/editor/block_grip_glyphs.h"

#include "core/editor/block_drag_controller.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace zd {

class BlockDragOverlayManager;
class BlockHandleGlyph;
class Clock;
class EditorHoverCursorController;

// What the strip asks of the editor beyond the drag's layout provider.
class BlockDragGutterQueries {
public:
    virtual ~BlockDragGutterQueries() = default;
    // The editor's own hit test (it knows columns and free regions); none falls back to the
    // layout provider's test by height.
    virtual std::optional<BlockHit> hitTestNodeAt(QPointF globalPoint) const = 0;
    // The width of the text column and its left offset inside the editor's rectangle.
    virtual double contentAreaWidth() const = 0;
    virtual double contentLeftOffset() const = 0;
    // The ghost's label for one block and the start of its text.
    virtual QString nodeTypeName(const QString &nodeId) const = 0;
    virtual QString nodePreviewText(const QString &nodeId) const = 0;
    virtual bool isOverFreeCardGrip(QPointF globalPoint) const = 0;
    // The width of the editor's left inset: the strip's width; 0 hides the strip.
    virtual double leftInset() const = 0;
};

class BlockDragGutterStrip final : public QWidget {
public:
    static constexpr int kHandleRightInset = 8;
    static constexpr int kGapTickMs = 16;
    static constexpr int kGapTickerSpanMs = 230;
    static constexpr int kGrabCheckMs = 50;

    // The strip lies over `parent` from its left edge, full height; `clock` drives the
    // drop-gap ticker (the system clock when null). The controller, the layout and the
    // queries must outlive the strip.
    BlockDragGutterStrip(BlockDragController &controller, BlockDragLayoutProvider &layout,
                         BlockDragGutterQueries &queries, const BlockDragColors &colors, QWidget *parent,
                         Clock *clock = nullptr);
    ~BlockDragGutterStrip() override;

    // Follows the editor: the inset as width (0 hides the strip) and the parent's height.
    void followInset();
    const BlockDragColors &colors() const { return m_colors; }

    // What the strip shows, for its host and its tests.
    BlockHandleGlyph *handle() const { return m_handle; }
    bool handleShown() const { return m_handleOpacity > 0 && m_handleRect.has_value(); }
    const std::optional<QRectF> &handleRect() const { return m_handleRect; }
    bool handleHovered() const { return m_handleHovered; }
    bool overFreeCardGrip() const { return m_overFreeCardGrip; }
    BlockDragOverlayManager *overlayManager() const { return m_overlay.get(); }
    // Whether this strip's press started the drag that runs and holds the mouse grab for it.
    bool tracking() const { return m_pointer.has_value(); }
    Qt::CursorShape stripCursor() const { return cursor().shape(); }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onControllerChanged();
    void onDropGapChanged();
    void onGapTick();
    void onPointerHover(QPointF globalPosition);
    void onPointerExit();
    void setHandleHovered(bool hovered);
    void updateHandlePosition();
    void hitTestAndUpdateHover(QPointF globalPosition);
    std::optional<BlockHit> hitAt(QPointF globalPosition) const;
    std::optional<QRectF> draggedUnionRect() const;
    std::optional<QRectF> indicatorSpanFromBlock() const;
    void showGhostFor(BlockDragOverlayManager &manager, QPointF globalPosition);
    BlockDragOverlayManager &ensureOverlayManager();
    // Places the handle and sets the strip's cursor for the current state.
    void rebuild();
    void layoutHandle();
    void afterDragEnded();

    // The grab that carries a drag from the press to the release.
    void beginTracking(int pointer);
    void endTracking();
    void cancelTrackedDrag();
    void checkGrab();

    BlockDragController &m_controller;
    BlockDragLayoutProvider &m_layout;
    BlockDragGutterQueries &m_queries;
    BlockDragColors m_colors;
    Clock &m_clock;

    std::unique_ptr<BlockDragOverlayManager> m_overlay;
    BlockHandleGlyph *m_handle = nullptr;
    double m_handleOpacity = 0;
    std::optional<QRectF> m_handleRect;
    std::optional<double> m_pointerY;
    bool m_overFreeCardGrip = false;
    bool m_handleHovered = false;
    bool m_wasDragging = false;
    EditorHoverCursorController *m_heldCursor = nullptr;
    std::weak_ptr<const bool> m_heldCursorLife;
    std::optional<quint64> m_gapTimer;
    qint64 m_gapTickerStart = 0;
    bool m_deactivated = false;
    int m_controllerListener = 0;
    int m_gapListener = 0;

    std::optional<int> m_pointer;
    QTimer m_grabCheck;
    QPointer<QWidget> m_filteredWindow;
};

// Puts a strip over the editor's viewport, sized to its left inset and following it as the
// viewport resizes; the strip belongs to the viewport.
BlockDragGutterStrip *attachBlockDragGutterStrip(QWidget *editorViewport, BlockDragController &controller,
                                                 BlockDragLayoutProvider &layout, BlockDragGutterQueries &queries,
                                                 const BlockDragColors &colors);

} // namespace zd
