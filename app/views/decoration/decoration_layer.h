#pragma once
// The view over the rich editor of an open note that shows the note's decorations (stickers,
// tape, stamps and sticky notes) at their anchored places, moving with the text as the editor
// scrolls. The editor pane makes it over the editor's viewport and hands it the decorations
// and one callback per kind of change. The layer never changes the list itself: it keeps only
// view state (selection, drag, inline edit, live previews) and reports every change; the pane
// applies it, records the undo entry, saves, and gives the layer the new list.
//
// The layer takes the pointer only where it draws a decoration (and around the selected one's
// handles); everywhere else presses, moves and the wheel go to the editor. Presses on its
// drawings it gives no meaning (a locked decoration's) go on to the editor too.
#include "core/decorations/decoration.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class DecorationHandleOverlay;
class DecorationSelectionToolbar;
struct DecorationColorPickResult;
struct StampEditValues;
struct PolaroidEditValues;
class DecorationImageSource;
class DecorationPainter;
class WysController;

// Live values of the stamp and polaroid edit panels, replacing stored extras while shown.
struct DecorationPreview {
    std::optional<QString> stampText, stampShape, stampFont, stampTextPos, stampInk;
    std::optional<QString> polaroidCaption;
    std::optional<bool> polaroidFrameOn;
    std::optional<QString> polaroidFilter;
};

struct DecorationLayerCallbacks {
    std::function<void(const Decoration &)> onDragStart;
    // Move the decoration by a delta in layer pixels.
    std::function<void(const Decoration &, QPointF)> onDragUpdate;
    std::function<void(const Decoration &)> onDragEnd;
    std::function<void(const Decoration &)> onDelete;
    // Live change of scale, rotation or opacity; the end report makes the undo entry.
    std::function<void(const Decoration &, const DecorationTransform &)> onTransformUpdate;
    std::function<void(const Decoration &)> onTransformEnd;
    // Replace the extras (an empty map clears them) and, when given, the transform.
    std::function<void(const Decoration &, const DecorationExtras &, std::optional<DecorationTransform>)> onExtrasUpdate;
    std::function<void(const Decoration &, bool toFree)> onAnchorModeToggle;
    std::function<void(const Decoration &, DecorationZOrderOp)> onLayerOrderChange;
    // Insert a pasted decoration (the pane gives it a new id and offset).
    std::function<void(const Decoration &)> onPaste;
    // Insert a copy moved by the offset; the new id, or none.
    std::function<QCoro::Task<std::optional<QString>>(const Decoration &, QPointF)> onDuplicate;
    std::function<void(bool hasSelection)> onSelectionChange;
    std::function<void(bool)> onTextOverlayActiveChanged;
    // Scroll the editor by a wheel delta.
    std::function<void(double dy)> onWheel;
    // The sticky-note inline editor's end: store the edited note, or close without storing.
    std::function<void(const Decoration &, const QString &text)> onStickyNoteCommit;
    std::function<void(const Decoration &)> onStickyNoteCancel;
};

struct DecorationLayerInputs {
    WysController *controller = nullptr;
    QList<Decoration> decorations;
    QString paperColorHex = QStringLiteral("#FFFFFF");
    // Editor font size / 16.5: every decoration is drawn at its scale times this.
    double layerScale = 1.0;
    // Added to free decorations.
    double topInset = 0;
    QString noteId;
    DecorationLayerCallbacks callbacks;
    // Where user images come from (the application's when none).
    DecorationImageSource *images = nullptr;
};

class DecorationLayer : public QWidget {
    Q_OBJECT
public:
    // `parent` is the editor's viewport (the widget its pointer events reach), so presses the
    // layer leaves go on to the editor.
    explicit DecorationLayer(DecorationLayerInputs inputs, QWidget *parent = nullptr);
    ~DecorationLayer() override;

    // New inputs from the pane; selection, drag and inline edit are kept while their
    // decoration is still in the list.
    void setInputs(DecorationLayerInputs inputs);
    const DecorationLayerInputs &inputs() const { return m_inputs; }

    // ---- view state
    const std::optional<QString> &selectedId() const { return m_selectedId; }
    const std::optional<QString> &draggingId() const { return m_draggingId; }
    const std::optional<QString> &editingId() const { return m_editingId; }
    void select(const std::optional<QString> &id);
    void setStampPreview(const std::optional<QString> &id, DecorationPreview preview);
    void setPolaroidPreview(const std::optional<QString> &id, DecorationPreview preview);
    // The sticky-note inline editor closes (after its commit or cancel).
    void endInlineEdit();

    // ---- the selection toolbar's handlers
    // The toolbar of the selected decoration, when shown.
    DecorationSelectionToolbar *selectionToolbar() const;
    void handleColorPicked(const Decoration &decoration, const DecorationColorPickResult &result);
    // Inserts a copy beside the decoration through the pane and selects it.
    void duplicate(const Decoration &decoration);
    void handleStampLivePreview(const Decoration &decoration, const StampEditValues &values);
    void handleStampEdit(const Decoration &decoration, const StampEditValues &values);
    void clearStampPreview();
    void handlePolaroidLivePreview(const Decoration &decoration, const PolaroidEditValues &values);
    void handlePolaroidEdit(const Decoration &decoration, const PolaroidEditValues &values);
    void clearPolaroidPreview();
    const std::optional<QString> &stampPreviewId() const { return m_stampPreviewId; }
    const DecorationPreview &stampPreview() const { return m_stampPreview; }
    const std::optional<QString> &polaroidPreviewId() const { return m_polaroidPreviewId; }
    const DecorationPreview &polaroidPreview() const { return m_polaroidPreview; }

    // ---- geometry, at the current scroll offset
    std::optional<QPointF> resolveViewportTopLeft(const Decoration &decoration) const;
    static QSizeF baseSizeForDecoration(const Decoration &decoration);
    std::optional<QRectF> decorationRect(const Decoration &decoration) const;
    // The decoration a tap with Alt at this point picks among overlapping ones, if any.
    std::optional<Decoration> cyclePickAt(const std::optional<QPointF> &point) const;
    bool isPressInSelectedInteractiveZone(const QPointF &layerPoint) const;
    bool isVisuallyInsideCanvasBlock(const Decoration &decoration) const;
    // The decoration an unlocked press at this point takes, topmost first.
    std::optional<Decoration> interactiveAt(const QPointF &layerPoint) const;
    // The handles of the selected decoration, when shown.
    DecorationHandleOverlay *handleOverlay() const;
    // The inline editor of the sticky note being edited, when open.
    QWidget *inlineEditor() const { return m_inlineEditor.data(); }
    // Recomputes placement now (the viewport signal does this by itself).
    void relayout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Placed {
        Decoration decoration;
        QRectF rect;
        double k = 1;
    };

    void bindViewport();
    void unbindViewport();
    void scheduleRelayout();
    void rebuildPaintOrder();
    void reportSelection();
    void updateInputRegion();
    void syncHandles();
    void syncToolbar(const Decoration *selected, const QRectF &rect);
    void syncInlineEditor();
    void updateHoverCursor(const QPointF &point);
    const Placed *placedFor(const QString &id) const;
    std::optional<Decoration> decorationById(const QString &id) const;
    double scroll() const;
    bool handleKey(QKeyEvent *event);
    void duplicateSelected();
    void openInlineEditor(const Decoration &decoration);

    DecorationLayerInputs m_inputs;
    QList<Decoration> m_paintOrder;
    QList<Placed> m_placed;

    std::optional<QString> m_selectedId;
    std::optional<QString> m_draggingId;
    std::optional<QString> m_editingId;
    std::optional<QString> m_stampPreviewId;
    DecorationPreview m_stampPreview;
    std::optional<QString> m_polaroidPreviewId;
    DecorationPreview m_polaroidPreview;
    QHash<QString, qint64> m_lastTapAt;
    std::optional<QPointF> m_lastTapDownPoint;
    std::optional<bool> m_lastReportedHasSelection;

    // The press on a decoration being followed.
    std::optional<QString> m_pressId;
    QPointF m_pressPoint;
    QPointF m_lastDragPoint;
    bool m_panning = false;
    QElapsedTimer m_clock;

    QTimer m_hintTimer;
    std::optional<QString> m_hintId;

    DecorationHandleOverlay *m_handles = nullptr;
    QPointer<DecorationSelectionToolbar> m_toolbar;
    QString m_toolbarFor;
    DecorationPainter *m_painter = nullptr;
    QPointer<QWidget> m_inlineEditor;
    WysController *m_boundController = nullptr;
    int m_viewportListener = 0;
    bool m_relayoutQueued = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
