#pragma once
// The interactive view of one canvas document. One widget paints the visible nodes with
// their renderers, their selection handles, connection ports and pin badges; its state
// holds pan and zoom, selection, hover, the canvas clipboard and the transient fields of
// the gestures, and offers the keyboard, clipboard, fitting, export and edge operations.
// The view edits the host's document in place and reports every finished change once
// through the host's change callback; pan and zoom go through the viewport callback.
#include "core/canvas/canvas_data.h"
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
class QPushButton;

namespace zd {

class CanvasDecorationLayer;
class CanvasEdgePropertyPanel;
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
    std::function<void()> onUndo;
    std::function<void()> onRedo;
    QString paperColor;
    std::optional<QString> fontFamily;
    double baseFontSize = 13;
    double panelBottomInset = 0;
};

// The accent of handles and ports on a paper colour: the paper's hue (blue for a grey
// paper), saturated, at a lightness that stands out on it.
QColor canvasAccentFor(const QColor &paper);

enum class CanvasResizeCorner { topLeft, topRight, bottomLeft, bottomRight };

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

    // --- edges ---------------------------------------------------------------------------
    void setEdgeStrokeWidth(CanvasEdge *edge, double width);
    void toggleEdgeDashed(CanvasEdge *edge);
    void setEdgeArrowMode(CanvasEdge *edge, const QString &mode);
    void setEdgeStyle(CanvasEdge *edge, const QString &style);
    QCoro::Task<void> showEdgeColorPicker(QPoint globalPoint, QString edgeId);
    // Applies a key the colour picker closed with ("__clear__" for none).
    void applyEdgeColor(const QString &edgeId, const QString &key);
    void reverseEdgeDirection(const QString &edgeId);
    QString defaultEdgeStyle() const;
    void setDefaultEdgeStyle(const QString &style);
    int edgesWithCustomStyleCount() const;
    void applyDefaultEdgeStyleToAll();
    QCoro::Task<void> confirmApplyDefaultToAllEdges();
    // The edge the property panel shows: exactly one edge and no node selected on an
    // editable canvas outside an export; null otherwise.
    CanvasEdge *panelEdge();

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
    QString say(const char16_t *en, const char16_t *zh, const char16_t *de) const;
    void toast(const QString &text) const;
    void reportChange();

    InfiniteCanvasWidget &m_view;
    std::shared_ptr<CanvasData> m_data;
    InfiniteCanvasHost m_host;
    std::optional<QList<CanvasNode>> m_clipboardNodes;
    std::optional<QList<CanvasEdge>> m_clipboardEdges;
};

class InfiniteCanvasWidget : public QWidget {
    Q_OBJECT
public:
    InfiniteCanvasWidget(std::shared_ptr<CanvasData> data, InfiniteCanvasHost host, QWidget *parent = nullptr);
    ~InfiniteCanvasWidget() override;

    InfiniteCanvasWidgetState &state() { return *m_state; }
    CanvasEdgePropertyPanel *edgePanel() const { return m_edgePanel; }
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

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    bool event(QEvent *event) override;

private:
    void showEdgeColorPickerDetached(QPoint at);

    std::unique_ptr<InfiniteCanvasWidgetState> m_state;
    CanvasEdgePropertyPanel *m_edgePanel = nullptr;
    CanvasDecorationLayer *m_decorations = nullptr;
    QWidget *m_notice = nullptr;
    QPushButton *m_startOver = nullptr;
    LayerPainter m_edgeLayer;
    LayerPainter m_decorationLayer;
};

} // namespace zd
