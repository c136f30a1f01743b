#pragma once
// The live view of an ink canvas block inside a note. One state lives per block (its key
// "ink_canvas_" + block id) for as long as the block keeps that key; the editor's registry
// keeps it across layout rebuilds, lays it over the block's rectangle in the editor's
// viewport and hands it fresh inputs each time the block is laid out (`didUpdateWidget`).
//
// Outside edit mode the block is a still picture: a click selects the whole block, a double
// click enters edit mode, the wheel scrolls the document. In edit mode the block takes pen,
// mouse and touch input through a stroke collector; strokes and eraser strokes are committed
// to the stroke store and the block's own undo, new attributes go back to the editor. Escape
// or a click outside leaves edit mode.
//
// The state is split by concern over several sources: lifecycle, load and composition here;
// the commit of strokes and undo (painted_ink_commit.cpp); layers (painted_ink_layers.cpp);
// the view transform (painted_ink_view_transform.cpp); pointer routing
// (painted_ink_pointer.cpp); the select tool and the conversion of handwriting to text
// (painted_ink_selection.cpp).
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_model.h"
#include "core/ink/ink_stroke_collector_state.h"
#include "core/ink/ink_undo_stack.h"
#include "core/ink/live_eraser_preview.h"
#include "views/ink_canvas/ink_live_painters.h"
#include "views/ink_canvas/ink_multi_finger_gesture.h"
#include "views/ink_canvas/ink_tile_cache.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTransform>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class InkStrokeCollector;
class InkStrokeStore;
class InkCanvasSurface;
class InkSelection;
class InkSelectOverlay;
class CanvasInkConverter;
class InkTextService;
class PaintedInkSelectHost;
struct InkEntityDiff;

// What the block builder hands the view each time it lays the block out. The view never
// changes them.
struct PaintedInkRendererInputs {
    QString noteId;
    QString blockId;
    InkCanvasAttrs attrs;
    // Stores new attributes in the block: one editor history step per call.
    std::function<void(const InkCanvasAttrs &)> onAttrsChanged;
    // Stores attributes without a history step (the first fit's embed height).
    std::function<void(const InkCanvasAttrs &)> onAutoLayoutAttrs;
    // Ink can be neither read nor written (no encrypted store open).
    bool readOnly = false;
    bool fingerDraws = true;
    bool nightInk = false;
    QString paperColorHex;
    QString editorPaperStyle;
    QString editorLineStyle;
    QString editorLineColor;
    std::function<void()> onEmbeddedFocus;
    std::function<void()> onEmbeddedFocusReturn;
    std::function<void()> onDeleteBlock;
    // A secondary click at a global position outside edit mode: true when the document's
    // block selection took it.
    std::function<bool(QPointF)> onDeferRightClick;
    std::function<void()> onSelectBlock;
    std::function<void(const QStringList &)> onInsertText;
    // Registers the block's context-menu opener, or with none removes it.
    std::function<void(std::function<void(QPointF)>)> registerBlockMenu;
    // Tells the surrounding block selection that edit mode began or ended.
    std::function<void(QWidget *from, bool editing)> reportEditing;
    // Outside edit mode the wheel scrolls the document: hands the event to it.
    std::function<void(QWheelEvent *)> forwardWheel;
    // Tells the block's selection frame where the canvas shows inside the block.
    std::function<void(QRectF)> publishContentRect;
    // Where the ink is read and written; none: the view is read-only.
    InkStrokeStore *store = nullptr;
};

enum class InkLoadPhase { loading, ready, locked, error };

// The change the layers popover reports: the new list (bottom first), the active layer and
// a layer deleted or merged.
struct InkLayersChange {
    QList<InkLayer> layers;
    qint64 activeLayerId = 0;
    std::optional<qint64> deletedLayerId;
    std::optional<qint64> mergedFromLayerId;
    std::optional<qint64> mergedToLayerId;
};

// Tool colour and width (for text the font size).
struct InkToolPref {
    quint32 color = 0xFF111111;
    double width = 2.5;
};

class PaintedInkRendererState : public QWidget {
    Q_OBJECT
public:
    static constexpr double kMinScale = 0.25;
    static constexpr double kMaxScale = 8;
    static constexpr qint64 kMinSampleIntervalUs = 8000;

    explicit PaintedInkRendererState(PaintedInkRendererInputs inputs, QWidget *parent = nullptr);
    ~PaintedInkRendererState() override;

    // New inputs from a new layout of the block.
    void didUpdateWidget(PaintedInkRendererInputs inputs);
    // Leaving: flushes pending ink, unregisters the menu and releases what the state holds.
    // Idempotent; the destructor runs it too.
    void dispose();
    bool disposed() const { return m_disposed; }
    const PaintedInkRendererInputs &inputs() const { return m_in; }

    // ---- state
    InkLoadPhase loadPhase() const { return m_loadPhase; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QList<InkStroke> &strokes() const { return m_strokes; }
    const QList<InkEntityPtr> &extraEntities() const { return m_extraEntities; }
    bool editing() const { return m_editing; }
    bool reportedEditing() const { return m_reportedEditing; }
    qint64 nextStrokeId() const { return m_nextStrokeId; }
    qint64 nextLayerId() const { return m_nextLayerId; }
    const InkUndoStack &undoStack() const { return m_undoStack; }
    const InkActiveStrokeNotifier &liveStroke() const { return m_liveStroke; }
    const InkPointerPositionNotifier &eraserCursor() const { return m_eraserCursor; }
    InkTileCache &tileCache() { return m_tileCache; }
    // The block's text shown in its body (loading, locked, error), empty when the canvas shows.
    QString bodyText() const;

    qint64 allocateStrokeId() { return m_nextStrokeId++; }
    qint64 allocateLayerId() { return m_nextLayerId++; }
    static qint64 deriveNextLayerId(const QList<InkStroke> &strokes, const QList<InkLayer> &layers);

    // ---- edit mode
    void enterEditMode();
    // The outside tap or Escape.
    void leaveEditMode();
    // The canvas context menu at a global position. The menu itself is not part of the block
    // yet; the opener is registered so the editor reaches it.
    void showInkContextMenuAt(QPointF globalPosition);

    // ---- tools
    InkTool tool() const { return m_tool; }
    void setTool(InkTool tool);
    bool panMode() const { return m_panMode; }
    void setPanMode(bool on);
    InkToolPref toolPref(InkTool tool) const;
    // The collector over the canvas while it takes strokes, else null.
    InkStrokeCollector *collector() const { return m_collector; }
    InkStrokeCollectorController &collectorController() { return m_collectorController; }
    // The select tool's overlay over the canvas while it is on, else null.
    InkSelectOverlay *selectOverlay() const { return m_selectOverlay; }

    // ---- selection (the select tool)
    InkSelection &selection() { return *m_selection; }
    const InkSelection &selection() const { return *m_selection; }
    // The text boxes and fills to paint: those on visible layers, the selected ones shifted
    // while a move drags them.
    QList<InkEntityPtr> visibleExtras() const;
    // Installs the new lists as one undoable edit of the canvas (the selection's edits go
    // through here as the drawn strokes go through their commit).
    void commitEdit(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &extraEntities,
                    const InkEntityDiff &diff);
    // Ctrl/Cmd + C, X, V, Delete and Escape of the select tool; true when handled.
    bool handleSelectKey(QKeyEvent *event);

    // ---- handwriting to text
    bool inkToTextAvailable() const;
    QCoro::Task<void> convertToText(bool selectionOnly);
    // The window rectangle those strokes cover as shown now; none without points or layout.
    std::optional<QRectF> globalRectOfStrokes(const QSet<qint64> &strokeIds) const;
    CanvasInkConverter &inkConverter();
    // The recognition service the conversion asks (the shared one unless set).
    void setInkTextService(InkTextService *service);

    // ---- commit, undo and redo
    void dispatchStrokeStart(const InkStroke &stroke);
    void dispatchStrokeUpdate(const InkStroke &stroke);
    void dispatchStrokeComplete(const InkStroke &stroke);
    void onStrokeCancel();
    void undo();
    void redo();
    static InkStroke snapStrokePointsToGrid(const InkStroke &stroke);
    static bool hasVisibleGrid(const QString &paperStyle);

    // ---- layers
    QList<InkLayer> effectiveLayers() const;
    qint64 effectiveActiveLayerId() const;
    bool isLayerVisible(qint64 layerId) const;
    bool isLayerLocked(qint64 layerId) const;
    bool isActiveLayerLocked() const { return isLayerLocked(effectiveActiveLayerId()); }
    QList<InkStroke> visibleStrokes() const;
    bool isStrokeEditable(const InkStroke &stroke) const;
    void applyLayersChange(const InkLayersChange &change);
    static bool layerRenderingChanged(const QList<InkLayer> &before, const QList<InkLayer> &after);
    static InkEntityPtr entityWithLayerId(const InkEntityPtr &entity, int layerId);
    // Paint order and opacity of layers, empty unless some layer is translucent.
    QList<int> paintLayerOrder() const;
    QHash<int, double> paintLayerOpacity() const;

    // ---- view transform
    const QTransform &xform() const { return m_xform; }
    double viewScale() const { return m_viewScale; }
    // The scale of a transform: the longer of its x and y axes.
    static double scaleOf(const QTransform &m);
    void setXform(const QTransform &m, bool stateChange = false);
    void panByDelta(QPointF delta);
    void zoomByFactor(QPointF focal, double factor);
    QPointF lastViewportCenter() const;
    QTransform fitAndCenterMatrix() const;
    QTransform fitWidthMatrix() const;
    void fitAll();
    void fitToWidth();
    void resetView();
    bool xformIsIdentity() const;
    bool hasViewportTransform() const;
    void onTouchPanZoomStart(QPointF focal, double spread);
    void onTouchPanZoomUpdate(QPointF focal, double spread);
    void onTouchPanZoomEnd();
    void onTouchPanZoomCancelled();
    // The logical size of the canvas.
    QSizeF logicalSize() const;
    // Viewport (this widget's) point to canvas point.
    QPointF toCanvas(QPointF viewportPoint) const;

    // ---- pointer routing
    void handleCanvasPointerDown(QMouseEvent *event);
    void handleCanvasPointerMove(QMouseEvent *event);
    void handleCanvasPointerUp(QMouseEvent *event);
    void handleCanvasPointerSignal(QWheelEvent *event);
    InkMultiFingerGestureDetector &multiFingerGesture();
    bool middlePanning() const { return m_middlePanLast.has_value(); }

    // ---- colours
    QColor paperColor() const;
    QColor inkColor() const;

    // Tests: the wall clock the collector and the gesture detector read (ms).
    void setClockForTesting(std::function<qint64()> nowMs);

signals:
    // A view update happened (the block is rebuilt).
    void stateChanged();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    friend class InkCanvasSurface;
    friend class PaintedInkSelectHost;

    // The view update: applies nothing by itself; rebuilds the composition and repaints.
    void setState();
    void rebuild();
    void reportEditingIfChanged();
    QCoro::Task<void> loadInitial();
    void commit(const QList<InkStroke> &newStrokes, const QList<InkEntityPtr> &newEntities,
                const QList<InkEntityPtr> &added, const QList<InkEntityPtr> &removed,
                const QList<InkStroke> &invalidateFirst, const QList<InkStroke> &invalidateThen,
                const InkCanvasAttrs::Changes &extra = {});
    void applyDiff(const InkEntityDiff &diff, bool redo);
    QString scheduleWrite(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &entities);
    void sendAttrs(const InkCanvasAttrs &next);
    void invalidateStroke(const InkStroke &stroke);
    void onStrokeUpdate(const InkStroke &stroke);
    void onStrokeComplete(InkStroke stroke);
    void onEraserStart(const InkStroke &stroke);
    void onEraserUpdate(const InkStroke &stroke);
    void onEraserComplete(const InkStroke &stroke);
    void updateEraserHits();
    bool endErasePreview();
    QList<InkStroke> editableStrokes() const;
    // The strokes as the painters show them: visible ones through the eraser preview.
    QList<InkStroke> paintedStrokes();
    bool wantsCollector() const;
    void syncCollector();
    bool wantsSelectOverlay() const;
    // The painted canvas as a plain widget (the collector or the select overlay wraps it).
    QWidget *surfaceWidget() const;
    void syncSelectOverlay();
    void placeChildren();
    void initialFit(QSize viewport);
    void onXformChange();
    void publishContentRect();
    void watchOutsideTaps(bool on);
    void routeTouch(QTouchEvent *event);
    bool handlePointerListener(QEvent *event);
    bool handleOverlayListener(QEvent *event);
    bool leavesFingerToDocument(const QEvent *event) const;

    PaintedInkRendererInputs m_in;
    bool m_disposed = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    InkLoadPhase m_loadPhase = InkLoadPhase::loading;
    std::optional<QString> m_loadError;
    QList<InkStroke> m_strokes;
    QList<InkEntityPtr> m_extraEntities;
    InkActiveStrokeNotifier m_liveStroke;
    InkLiveStrokeCache m_liveCache;
    bool m_editing = false;
    bool m_reportedEditing = false;
    bool m_reportScheduled = false;
    qint64 m_nextStrokeId = 1;
    qint64 m_nextLayerId = 1;
    std::optional<QList<InkLayer>> m_localLayers;
    std::optional<qint64> m_localActiveLayerId;
    InkTileCache m_tileCache;
    InkUndoStack m_undoStack;

    QList<InkPoint> m_eraserPath;
    QSet<qint64> m_eraserHitIds;
    LiveEraserPreview m_erasePreview;
    InkPointerPositionNotifier m_eraserCursor;
    bool m_eraserIsPixel = false;

    InkTool m_tool = InkTool::pen;
    QHash<int, InkToolPref> m_toolPrefs;
    bool m_panMode = false;
    bool m_hovered = false;
    bool m_focusReported = false;

    // View transform.
    QTransform m_xform;
    double m_viewScale = 1;
    std::optional<QSize> m_lastViewportSize;
    bool m_initialFitDone = false;
    bool m_fitScheduled = false;
    std::optional<QPointF> m_middlePanLast;
    std::optional<QPointF> m_touchFocal;
    double m_touchScale = 1;
    std::optional<QTransform> m_touchStartXform;

    std::unique_ptr<InkMultiFingerGestureDetector> m_multiFinger;
    std::function<qint64()> m_nowMs;
    InkStrokeCollectorController m_collectorController;
    InkCanvasSurface *m_surface = nullptr;
    InkStrokeCollector *m_collector = nullptr;
    std::unique_ptr<PaintedInkSelectHost> m_selectHost;
    std::unique_ptr<InkSelection> m_selection;
    InkSelectOverlay *m_selectOverlay = nullptr;
    InkTextService *m_inkTextService = nullptr;
    std::unique_ptr<CanvasInkConverter> m_converter;
    bool m_watchingOutside = false;
    bool m_pressedInside = false;
    std::optional<QRectF> m_publishedRect;
};

} // namespace zd
