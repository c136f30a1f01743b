#pragma once
// The interactive view of one canvas document. One widget paints the visible nodes with
// their renderers, their selection handles, connection ports and pin badges; its state
// holds pan and zoom, selection, hover, the canvas clipboard and the transient fields of
// the gestures, and offers the keyboard, clipboard, fitting, export and edge operations.
// The view edits the host's document in place and reports every finished change once
// through the host's change callback; pan and zoom go through the viewport callback.
#include "core/canvas/canvas_data.h"
#include "core/canvas/canvas_node_colors.h"
#include "core/canvas/canvas_shape_path.h"
#include "core/canvas/smart_guides.h"
#include "utils/ordered_map.h"

#include <QColor>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QKeyEvent;
class QMouseEvent;
class QNativeGestureEvent;
class QPushButton;
class QTabletEvent;
class QTouchEvent;
class QWheelEvent;

namespace zd {

class CanvasDecorationLayer;
class CanvasEdgeStyling;
class CanvasNodeCreation;
class CanvasEdgePropertyPanel;
class CanvasNodeViewStore;
class InfiniteCanvasWidget;

// What the host gives the view; every callback may be absent but the change callback.
struct InfiniteCanvasHost {
    QString noteId;
    std::function<void(CanvasData &)> onChanged;
    std::function<void(const QString &noteId)> onOpenNote;
    bool readOnly = false;
    bool preview = false;
    std::function<void()> onActivate;
    std::optional<CanvasViewport> initialViewport;
    std::function<void(const CanvasViewport &)> onViewportChanged;
    std::function<void(std::optional<QRectF>)> contentRectListener;
    std::function<void()> onExit;
    std::function<std::optional<QString>(const QString &noteId)> notePreviewLookup;
    std::function<std::optional<QString>(const QString &noteId)> noteTitleLookup;
    std::function<QCoro::Task<std::optional<QByteArray>>(QString resourceId)> resourceLoader;
    std::function<QCoro::Task<std::optional<QString>>(QString filePath)> attachmentStore;
    std::function<void(const QString &resourceId, const QString &label)> onOpenAttachment;
    // Asks the user for a note: its id and title, or nothing when cancelled.
    std::function<QCoro::Task<std::optional<std::pair<QString, QString>>>()> notePicker;
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    QString paperColor;
    std::optional<QString> fontFamily;
    double baseFontSize = 13;
    double panelBottomInset = 0;
};

enum class CanvasResizeCorner { topLeft, topRight, bottomLeft, bottomRight };

// Set by a block that handles a secondary press itself; the document editor around it then
// opens no context menu of its own for that click and clears the flag.
bool &blockContextMenuClaimed();

// What kind of pointer made a press: touches and pens get a wider grab radius for handles.
enum class CanvasPointerKind { mouse, touch, stylus, invertedStylus };

// The edge being drawn from a port: where it starts and where it would end now.
struct EdgeDragPreview {
    ConnectionSide fromSide = ConnectionSide::right;
    QPointF fromPoint;
    QPointF currentPoint;
    std::optional<QString> targetNodeId;
    std::optional<ConnectionSide> targetSide;
};

struct CanvasPointerDown {
    QPointF local;
    QPointF global;
    Qt::MouseButtons buttons;
    CanvasPointerKind kind = CanvasPointerKind::mouse;
};

// A group a node may be moved into, with the text shown for it.
struct EligibleGroupTarget {
    QString id;
    QString label;
    bool operator==(const EligibleGroupTarget &o) const { return id == o.id && label == o.label; }
};

// One entry of the node layer, in paint order.
struct CanvasPlacedItem {
    enum class Kind { node, pinBadge, resizeHandle, port };
    Kind kind = Kind::node;
    QString nodeId;
    qsizetype nodeIndex = -1; // in the document's node list
    QRectF rect; // view pixels
    bool highlighted = false; // the hovered handle or port
    std::optional<CanvasResizeCorner> corner;
    std::optional<int> side; // index into kConnectionSides for ports
};

struct CanvasKeyEvent {
    enum class Type { down, repeat, up };
    Type type = Type::down;
    int key = 0;
    Qt::KeyboardModifiers modifiers;
};

class InfiniteCanvasWidgetState {
public:
    InfiniteCanvasWidgetState(InfiniteCanvasWidget &view, std::shared_ptr<CanvasData> data, InfiniteCanvasHost host);
    ~InfiniteCanvasWidgetState();

    // --- frame ---------------------------------------------------------------------------
    void initState();
    // Runs the change, then refreshes the view (and the repaint counter while it is shown).
    void setState(const std::function<void()> &change = {});
    CanvasData &data() { return *m_data; }
    const CanvasData &data() const { return *m_data; }
    const InfiniteCanvasHost &host() const { return m_host; }
    // Read-only by the host, or because the stored canvas could not be read.
    bool isReadOnly() const;

    QPointF canvasToScreen(QPointF p) const { return p * zoom + panOffset; }
    QPointF screenToCanvas(QPointF s) const { return (s - panOffset) / zoom; }
    QRectF visualBoundsFor(const CanvasNode &node, std::optional<double> atZoom = std::nullopt);
    double labelWidth(const QString &label);
    QList<CanvasPlacedItem> buildVisibleNodes(QSizeF viewSize);
    void onNodeTextChanged(const QString &nodeId, const QString &text);
    void notifyCanvasChanged();

    QColor paperColor() const;
    QColor inkColor() const;
    QColor subtleInkColor() const;
    QColor accentColor() const;
    int nodeCount() const { return int(m_data->nodes.size()); }
    int selectedNodeCount() const { return int(selectedNodeIds.size()); }
    bool hasSelection() const { return !selectedNodeIds.isEmpty() || !selectedEdgeIds.isEmpty(); }
    QPointF viewportCenterInCanvas() const;

    bool isAtNodeCapacity() const;
    // True when a node may be added; else false, and the user is told the canvas is full.
    QCoro::Task<bool> ensureCanCreateNode();
    // For the gesture code's own node creation: true (and the user told) when full.
    bool refuseNewNodeAtCapacity();

    // A new node ("n_") or edge ("e_") id: the current time in microseconds, passing over
    // ids the document already uses. Every operation that makes nodes or edges takes its ids here.
    QString newId(const QString &prefix) const;

    // Drops the unreadable stored canvas and starts an empty one, which is then stored.
    void startOver();

    // --- keys, selection, clipboard ------------------------------------------------------
    bool onKeyEvent(const CanvasKeyEvent &event);
    void selectAll();
    void clearSelection();
    void copySelected();
    void cutSelected();
    void duplicateSelected();
    void pasteFromClipboard();
    void deleteSelected();
    void deleteDecoration(const QString &id);
    bool hasClipboard() const { return m_clipboardNodes && !m_clipboardNodes->isEmpty(); }
    const std::optional<QList<CanvasNode>> &clipboardNodes() const { return m_clipboardNodes; }
    const std::optional<QList<CanvasEdge>> &clipboardEdges() const { return m_clipboardEdges; }
    void requestKeyboardFocus();

    // --- fitting and export --------------------------------------------------------------
    struct FitArgs {
        double padding = 60;
        double maxZoom = 1;
        QMarginsF insets;
        std::optional<QSizeF> viewSize;
        std::optional<double> minReadableNodePx;
    };
    void fitToView(const FitArgs &args);
    void fitToView() { fitToView(FitArgs{}); }
    QRectF contentVisualBounds(double atZoom);
    double medianNodeHeight() const;
    void notifyViewportChanged();
    bool contentFitsView();
    QCoro::Task<std::optional<QByteArray>> exportToPng(double pixelRatio);
    QCoro::Task<std::optional<QByteArray>> exportToJpeg();
    // The content layer (nodes, edges, decorations and overlays, without the paper) drawn
    // into a transparent image of the view's size at the pixel ratio.
    QImage renderContent(double pixelRatio);

    // The styling of edges and the canvas's default line style.
    CanvasEdgeStyling &edgeStyling() { return *m_edgeStyling; }

    // --- pointer routing -------------------------------------------------------------------
    void onPointerDown(const CanvasPointerDown &event);
    void onPointerHover(QPointF local);
    // A wheel step at the pointer: zooms about it (down zooms out).
    void onWheel(QPointF local, double verticalDelta);
    void handleDoubleTap(QPointF screenPoint);
    Qt::CursorShape currentCursor() const;
    void scheduleContentRectPublish();
    QRectF visibleRect() const;
    // Centres the view on a canvas point (the minimap's navigation).
    void centerOn(QPointF canvasPoint);
    // The canvas rectangle of the content on screen, grown by 40 and cut to the view; null
    // without content on screen.
    std::optional<QRectF> contentScreenRect();

    // --- hit testing ----------------------------------------------------------------------
    CanvasNode *hitTestNode(QPointF p);
    CanvasEdge *hitTestEdge(QPointF p);
    std::optional<std::pair<QString, ConnectionSide>> hitTestConnectionPoint(QPointF p);
    std::optional<std::pair<QString, CanvasResizeCorner>> hitTestResizeHandle(QPointF p);
    // The position in the document's decoration list of the topmost decoration at p, or -1.
    qsizetype hitTestDecoration(QPointF p) const;
    bool isOverExpandedNoteRef(QPointF screenPoint) const;
    // Handle grab radius in canvas units: 8 for a mouse, 16 for touches and pens.
    double handleGrabRadius() const { return pointerKind == CanvasPointerKind::mouse ? 8 : 16; }

    // --- press gestures -------------------------------------------------------------------
    void onScaleStart(QPointF focal);
    void onScaleUpdate(QPointF focal, double scale = 1);
    void onScaleEnd();
    // A pinch or trackpad gesture: pans and zooms whatever lies under it.
    void onPinchStart(QPointF focal);
    void onNodeTap(const QString &nodeId);
    void applyResize(QPointF q);
    double snap(double v) const;
    bool isSnapActive() const;
    bool snapToGrid() const { return m_data->viewport.snapToGrid; }
    void toggleSnapToGrid();
    // The selected nodes and every descendant of a selected group.
    OrderedSet movingSet() const;
    // Moves the nodes that exist and are not pinned.
    void moveNodes(const OrderedSet &ids, QPointF delta);

    // --- edge drawing ---------------------------------------------------------------------
    void startEdgeDrag(const QString &nodeId, ConnectionSide side);
    void updateEdgeDrag(QPointF focal);
    void completeEdgeDrag(QPointF q);
    const CanvasNode *edgeTargetAt(QPointF p, double margin) const;
    static ConnectionSide nearestSide(const QRectF &bounds, QPointF p);

    // --- smart guides and group drop --------------------------------------------------------
    std::optional<SmartGuideHit> hitTestSmartGuides(const OrderedSet &moving) const;
    void updateSmartGuides(const OrderedSet &moving);
    void clearSmartGuides();
    std::pair<bool, bool> snapToSmartGuidesOnRelease(const OrderedSet &moving);
    std::optional<QString> computeGroupDropTarget() const;
    void applyGroupMembershipOnDrop();

    // --- node creation and groups ---------------------------------------------------------
    // Text, group, note, file and picture nodes made by the user.
    CanvasNodeCreation &creation() { return *m_creation; }
    std::optional<QString> findParentGroupId(const QString &nodeId) const;
    void addNodesToGroup(const QString &groupId, const QStringList &nodeIds);
    void removeNodesFromGroup(const QStringList &nodeIds);
    QList<EligibleGroupTarget> computeEligibleGroupTargets(const CanvasNode &node) const;
    void collectGroupDescendants(const QString &groupId, QSet<QString> &into) const;
    QCoro::Task<void> showGroupLabelEditor(QPoint globalPoint, QString groupId);
    void setGroupLabel(const QString &groupId, const QString &label);

    // --- interaction fields ---------------------------------------------------------------
    std::optional<QPointF> lastFocalPoint;
    std::optional<double> baseZoom;
    std::optional<QString> draggingNodeId;
    bool dragMoved = false;
    std::optional<QString> draggingDecorationId;
    bool decorationMoved = false;
    std::optional<EdgeDragPreview> dragPreview;
    std::optional<QString> edgeSourceNodeId;
    std::optional<ConnectionSide> edgeSourceSide;
    std::optional<QString> resizingNodeId;
    std::optional<CanvasResizeCorner> resizeCorner;
    std::optional<QRectF> resizeStartRect;
    std::optional<QSizeF> lastNodeSize;
    std::optional<QPointF> marqueeStart;
    std::optional<QPointF> marqueeEnd;
    bool menuOpen = false;
    bool guideSnappedX = false;
    bool guideSnappedY = false;
    bool contentRectPublishPending = false;
    // Raised by every state change; listeners rebuild on it.
    qint64 revision = 0;
    CanvasPointerKind pointerKind = CanvasPointerKind::mouse;
    // The modifier keys held at the event being handled.
    Qt::KeyboardModifiers heldModifiers;
    // The present local time (double taps); tests replace it.
    std::function<QDateTime()> localNow;
    // Whether smart guides are on (the user setting); tests replace it.
    std::function<bool()> smartGuidesEnabled;
    // The unscaled size of a stored decoration record; the decoration layer installs its own.
    std::function<QSizeF(const Json &record)> decorationBaseSize;
    // Asks for a file to add (images only or any); empty when cancelled. Tests replace it.
    std::function<QCoro::Task<QString>(bool imagesOnly)> filePicker;
    // Opens the canvas context menu at a press (global and local position); none yet.
    std::function<void(QPointF global, QPointF local)> showContextMenu;
    // A selection tick when a guide starts snapping, where the platform has one.
    std::function<void()> hapticTick;

    // --- state shared by the canvas parts -------------------------------------------------
    QPointF panOffset{0, 0};
    double zoom = 1;
    QSizeF viewSize{800, 600};
    OrderedSet selectedNodeIds;
    OrderedSet selectedEdgeIds;
    OrderedSet selectedDecorationIds;
    std::optional<QString> editingNodeId;
    std::optional<QString> editingStickyNoteId;
    std::optional<QString> hoveredNodeId;
    std::optional<QString> hoveredEdgeId;
    std::optional<CanvasResizeCorner> hoveredResizeCorner;
    std::optional<std::pair<QString, int>> hoveredPort;
    std::optional<QString> dropTargetGroupId;
    QSet<QString> expandedNoteRefIds;
    bool exportMode = false;
    std::shared_ptr<const SmartGuideHit> smartGuideHit;
    bool spaceHeld = false;
    bool toolbarExpanded = false;
    std::optional<QString> lastNodeColor;
    QHash<QString, double> labelWidthCache;
    qint64 repaintCounter = 0;
    QDateTime lastTapTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    QPointF lastTapPosition;

    // The clock of new ids (microseconds since the epoch); tests replace it.
    std::function<qint64()> microsNow;

private:
    friend class CanvasEdgeStyling;
    friend class CanvasNodeCreation;

    void toast(const QString &text) const;
    void reportChange();

    InfiniteCanvasWidget &m_view;
    std::shared_ptr<CanvasData> m_data;
    InfiniteCanvasHost m_host;
    std::optional<QList<CanvasNode>> m_clipboardNodes;
    std::optional<QList<CanvasEdge>> m_clipboardEdges;
    std::unique_ptr<CanvasEdgeStyling> m_edgeStyling;
    std::unique_ptr<CanvasNodeCreation> m_creation;
};

class InfiniteCanvasWidget : public QWidget {
    Q_OBJECT
public:
    InfiniteCanvasWidget(std::shared_ptr<CanvasData> data, InfiniteCanvasHost host, QWidget *parent = nullptr);
    ~InfiniteCanvasWidget() override;

    InfiniteCanvasWidgetState &state() { return *m_state; }
    CanvasEdgePropertyPanel *edgePanel() const { return m_edgePanel; }
    // Pictures, fitted texts and the editor of the node views of this canvas.
    CanvasNodeViewStore *nodeViews() const { return m_nodeViews; }
    // The decorations: their operations, drawing, handles and sticky-note editor.
    CanvasDecorationLayer &decorationLayer() const { return *m_decorations; }
    // Paints the edges under the nodes; the edge painter installs itself here.
    using LayerPainter = std::function<void(QPainter &, InfiniteCanvasWidgetState &)>;
    void setEdgeLayerPainter(LayerPainter painter) { m_edgeLayer = std::move(painter); }
    void setDecorationLayerPainter(LayerPainter painter) { m_decorationLayer = std::move(painter); }

    // Brings the edge panel and the unreadable notice in line with the state.
    void syncOverlays();
    // Draws the content layer (everything but the paper) at the view's scale.
    void paintContent(QPainter &painter);

signals:
    void repainted(qint64 counter);
    // The state's revision after a change.
    void revisionChanged(qint64 revision);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void tabletEvent(QTabletEvent *event) override;

private:
    void showEdgeColorPickerDetached(QPoint at);
    bool nativeGesture(QNativeGestureEvent *event);
    bool touch(QTouchEvent *event);
    void paintInteractionOverlays(QPainter &painter);
    void pointerPress(QPointF local, QPointF global, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
                      CanvasPointerKind kind);
    void pointerMove(QPointF local, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void pointerRelease(Qt::KeyboardModifiers mods);

    bool m_pressActive = false;
    bool m_pinchActive = false;
    double m_pinchScale = 1;
    // A touch sequence: the fingers down, and the spread and zoom when their number last changed.
    bool m_touchActive = false;
    int m_touchPoints = 0;
    double m_touchSpan = 0;
    double m_touchZoom = 1;
    QWidget *m_emptyGuide = nullptr;

    std::unique_ptr<InfiniteCanvasWidgetState> m_state;
    CanvasEdgePropertyPanel *m_edgePanel = nullptr;
    CanvasNodeViewStore *m_nodeViews = nullptr;
    CanvasDecorationLayer *m_decorations = nullptr;
    QWidget *m_notice = nullptr;
    QPushButton *m_startOver = nullptr;
    LayerPainter m_edgeLayer;
    LayerPainter m_decorationLayer;
};

} // namespace zd
