#pragma once
// Handwriting over a note's pages: a see-through layer the editor pane lays over the whole
// page of the rich editor. In pen mode it takes the pointer (stylus, mouse, and a finger when
// fingers may draw) and turns it into strokes; outside pen mode it only shows the ink and
// every event reaches the editor below.
//
// Strokes are kept in content coordinates (x from the page's content edge, y from the top of
// the document) and each is anchored to the block beside which it was written: when the text
// above grows or shrinks the stroke is shown at the same distance below its block's new top,
// while its stored coordinates stay. All page ink of a note is one stroke blob, an attachment
// of the note written through the ink stroke store; the pane keeps the blob's name and the
// anchors in the note's metadata from what the layer reports.
#include "core/ink/ink_stroke_collector_state.h"
#include "core/ink/live_eraser_preview.h"
#include "core/ink/page_ink_edit.h"
#include "core/ink/page_pinch_scale_filter.h"
#include "core/ink/page_ink_native_controller.h"
#include "views/ink_canvas/ink_live_painters.h"
#include "views/ink_canvas/ink_multi_finger_gesture.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace folivane {
template <class T> class PausableValueNotifier;
} // namespace folivane

namespace zd {

class InkStrokeCollector;
class InkStrokeStore;
class PageInkLayer;
class PageInkToolStrip;
class WysController;

// The pane's pen-mode flag, shared by everything that draws on or reacts to the page.
class PageInkPenMode : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool value() const { return m_value; }
    void setValue(bool on) {
        if (on == m_value)
            return;
        m_value = on;
        emit changed(on);
    }
signals:
    void changed(bool on);

private:
    bool m_value = false;
};

// The pane's handle on the page ink history: while pen mode is on, the pane's undo and redo
// go here instead of the document. Points to no layer before the first layer attaches and
// after it is gone.
class PageInkUndoController {
public:
    bool canUndo() const;
    bool canRedo() const;
    void undo();
    void redo();
    // Writes the layer's pending blob now (nothing without a layer or a blob name).
    QCoro::Task<void> settleWrites();

    void attach(PageInkLayer *layer) { m_layer = layer; }
    // Forgets the layer only when it is still the attached one.
    void detach(PageInkLayer *layer);
    PageInkLayer *layer() const { return m_layer.data(); }

private:
    QPointer<PageInkLayer> m_layer;
};

enum class PageInkLoadPhase { loading, ready, locked, error };

struct PageInkLayerConfig {
    WysController *editor = nullptr;
    QString noteId;
    PageInkPenMode *penMode = nullptr;
    // The paper of the page as shown (tints the strip) and the application's paper (the
    // default pen colour derives from it), as hex texts.
    QString paperColorHex;
    QString appPaperColorHex;
    bool nightInk = false;
    // The note's page-ink blob name and anchors from its metadata.
    std::optional<QString> blobId;
    std::optional<PageInkAnchors> initialAnchors;
    std::function<void(const QString &)> onBlobIdAssigned;
    std::function<void()> onFirstStroke;
    std::function<void()> onLoadedEmpty;
    std::function<void(const PageInkAnchors &)> onAnchorsChanged;
    std::function<void()> onUndoStateChanged;
    std::function<void(double)> onBottomChanged;
    // Leave pen mode.
    std::function<void()> onDone;
    // Enter pen mode when a stylus comes near; given only while the user allows it.
    std::function<void()> onStylusAutoEnter;
    // Where the page's content area starts inside the layer: zero for a flowing document,
    // the page margins in fixed-page mode.
    QPointF contentOrigin;
    PageInkUndoController *undoController = nullptr;
    // The tool strip's stored offset from its home and orientation, and where changes go.
    QPointF toolbarOffset;
    double topInset = 0;
    std::function<void(QPointF)> onToolbarOffsetChanged;
    bool toolbarVertical = false;
    std::function<void(bool)> onToolbarVerticalChanged;
    // Scrolls the editor vertically by a delta (wheel over the layer, a scrolling finger).
    std::function<void(double)> onScrollBy;
    // Given in fixed-page mode only: pans the page sideways.
    std::function<void(double)> onPanX;
    // Page zoom by pinching: start, the filtered scale, end.
    std::function<void()> onPinchStart;
    std::function<void(double)> onPinchUpdate;
    std::function<void()> onPinchEnd;
    bool nativePencilKit = false;
    // A finger draws; otherwise one finger scrolls the page.
    bool fingerDraws = true;
    PageInkNativeController *nativeController = nullptr;
    // Handwriting to text: whether it can be offered now, and the conversion itself.
    std::function<bool()> pageToTextAvailable;
    std::function<void()> onConvertToText;
    // The store the blob goes through; the application's when none.
    InkStrokeStore *store = nullptr;
};

class PageInkLayer : public QWidget {
    Q_OBJECT
public:
    explicit PageInkLayer(PageInkLayerConfig config, QWidget *parent = nullptr);
    ~PageInkLayer() override;

    // A new configuration of the same layer: another note, a blob name that arrived late,
    // other controllers or settings.
    void setConfig(PageInkLayerConfig config);
    const PageInkLayerConfig &config() const { return m_config; }

    // ---- state
    PageInkLoadPhase phase() const { return m_phase; }
    const QList<InkStroke> &strokes() const { return m_strokes; }
    const PageInkAnchors &anchors() const { return m_anchors; }
    const QList<InkEntityPtr> &extraEntities() const { return m_extraEntities; }
    const std::optional<QString> &blobId() const { return m_blobId; }
    qint64 nextStrokeId() const { return m_nextId; }
    bool penInputActive() const;
    bool nativePk() const { return false; }
    // How far the editor under the layer is scrolled (0 without an editor).
    double scrollOffset() const;

    // ---- display
    // The strokes as shown, anchored ones following their blocks.
    const QList<InkStroke> &resolveDisplayStrokes();
    QList<InkStroke> displayStrokesForPaint();
    // The lowest y of the stored ink, 0 when none.
    double inkContentBottom() const;
    quint64 displayGeneration() const { return m_display.generation(); }

    // ---- edits
    void onStrokeUpdate(const InkStroke &layerStroke);
    void onStrokeComplete(const InkStroke &layerStroke);
    void anchorStroke(const InkStroke &stroke, const QList<InkStroke> &context);
    void persist();

    // ---- undo
    void pushUndo();
    void undoInk();
    void redoInk();
    bool canUndoInk() const { return m_history.canUndo(); }
    bool canRedoInk() const { return m_history.canRedo(); }
    QCoro::Task<void> settleWrites();

    // ---- tools (the strip)
    InkTool tool() const { return m_tool; }
    void selectTool(InkTool tool);
    quint32 strokeInk() const;
    quint32 activeColor(quint32 defaultColor) const;
    static quint32 defaultColorFor(InkTool tool, quint32 defaultColor);
    double activeWidth() const;
    void setToolColor(InkTool tool, quint32 argb);
    void setToolWidth(InkTool tool, double width);
    // Empties the page after an undo step; with nothing on the page only the confirmation closes.
    void clearAll();
    // Removes the strokes of `ids` and their anchors after an undo step (the ink a conversion
    // to text replaced); nothing when none of them is on the page.
    void deleteStrokes(const QList<qint64> &ids);
    bool confirmingClear() const { return m_confirmingClear; }
    void setConfirmingClear(bool on);
    QPointF toolbarOffset() const { return m_toolbarOffset.value_or(m_config.toolbarOffset); }
    bool toolbarVertical() const { return m_toolbarVertical.value_or(m_config.toolbarVertical); }
    void onToolbarDrag(QPointF delta);
    void onToolbarDragEnd();
    void resetToolbarPos();
    void toggleOrientation();
    bool pageToTextAvailable() const;
    // Where the strip stands in the layer as last placed.
    PageInkToolStrip *toolStrip() const { return m_strip; }
    QWidget *lockedNotice() const { return m_pill; }
    InkStrokeCollector *collector() const { return m_collector; }

    InkStrokeStore &store() const;

signals:
    // The page's strokes or their display changed (the painters follow).
    void inkChanged();
    void phaseChanged(PageInkLoadPhase phase);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    class StrokePaint;
    class LivePaint;
    class CursorPaint;

    QCoro::Task<void> load();
    void startLoad();
    void setPhase(PageInkLoadPhase phase);
    void rebuild();
    void onPenModeChanged(bool on);
    void grabPenFocus();
    void bindPenMode(PageInkPenMode *penMode);
    void bindViewport();
    void startDisplayResettle();
    void resettleStep();
    void placeStrip();
    void placePill();
    void applyCollectorConfig();
    bool endErasePreview();
    qint64 allocId() { return m_nextId++; }
    void attachNative(PageInkNativeController *controller);
    void detachNative(PageInkNativeController *controller);
    // Finger routing over the pen input: one finger scrolls when fingers may not draw, a
    // second finger ends a stroke in progress.
    void routeTouch(QTouchEvent *event);
    void onPenProximity();
    bool isEraser(InkTool tool) const { return tool == InkTool::eraserVector || tool == InkTool::eraserPixel; }

    PageInkLayerConfig m_config;
    PageInkLoadPhase m_phase = PageInkLoadPhase::loading;
    QList<InkStroke> m_strokes;
    // Text boxes and fills of the blob: this layer draws none, but they are kept and written back.
    QList<InkEntityPtr> m_extraEntities;
    PageInkAnchors m_anchors;
    PageInkDisplay m_display;
    std::optional<QString> m_blobId;
    bool m_hasInkReported = false;
    qint64 m_nextId = 1;
    PageInkHistory m_history;
    LiveEraserPreview m_erasePreview;
    InkActiveStrokeNotifier m_liveStroke;
    InkPointerPositionNotifier m_eraserCursor;
    InkLiveStrokeCache m_liveCache;
    InkStrokeCollectorController m_collectorController;
    struct CollectorSettings {
        InkTool tool;
        quint32 color;
        double width;
        bool allowFinger;
        bool operator==(const CollectorSettings &) const = default;
    };
    std::optional<CollectorSettings> m_collectorSettings;
    quint64 m_loadGeneration = 0;

    InkTool m_tool = InkTool::pen;
    QHash<int, quint32> m_colorByTool;
    QHash<int, double> m_widthByTool;
    std::optional<QPointF> m_toolbarOffset;
    std::optional<bool> m_toolbarVertical;
    bool m_confirmingClear = false;
    bool m_stylusAutoEnterArmed = true;
    QTimer m_proximityTimer;

    QPointer<PageInkPenMode> m_penMode;
    QMetaObject::Connection m_penModeConnection;
    folivane::PausableValueNotifier<int> *m_viewportNotifier = nullptr;
    int m_viewportListener = 0;
    int m_resettleFramesLeft = 0;
    bool m_resettleScheduled = false;
    std::optional<QSize> m_lastLayoutSize;

    QHash<int, QPointF> m_touchPositions;
    bool m_multiTouch = false;
    std::unique_ptr<InkMultiFingerGestureDetector> m_gestures;
    InkMultiFingerGestureDetector &gestures();
    std::optional<QPointF> m_panFocal;
    double m_pinchBase = 0;
    PagePinchScaleFilter m_pinchFilter;
    bool m_pinchZooming = false;
    std::optional<double> m_twoFingerDistance;
    QElapsedTimer m_clock;
    std::optional<int> m_scrollPointer;
    std::optional<QPointF> m_scrollLastPosition;

    StrokePaint *m_paint = nullptr;
    LivePaint *m_live = nullptr;
    CursorPaint *m_cursor = nullptr;
    InkStrokeCollector *m_collector = nullptr;
    PageInkToolStrip *m_strip = nullptr;
    QPointer<QWidget> m_pill; // the locked-note notice, made when first shown
    QString m_pillPaper;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
