#pragma once
// The interactive knowledge graph view: a widget that draws the graph state with a new
// `GraphPainter` on every change, runs the network layout's force simulation on a 16 ms
// timer, fits and flies the view, and turns mouse, wheel and pinch input into hover, focus,
// node drags, zoom, pan, sphere rotation and the node and inferred-link cards.
//
// Layout orchestration is in graph_views_layout.cpp, input in graph_view_gestures.cpp and the
// cards in graph_view_cards.cpp.
#include "ui/graph/graph_painter.h"
#include "ui/graph/graph_view_params.h"
#include "ui/graph/graph_view_state.h"

#include <QMarginsF>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QTimer;
class QVariantAnimation;

class QTouchEvent;

namespace zd {

namespace kg {
class InferredRelationService;
}
class ForceSimulation;
struct LayoutNode;
struct LayoutResult;

class GraphView : public QWidget, public GraphViewState {
    Q_OBJECT
public:
    explicit GraphView(QWidget *parent = nullptr);
    ~GraphView() override;

    // --- parameters the page passes (the rest live in GraphViewState) ---------------------
    GraphNodeShape nodeShape = GraphNodeShape::dot;
    GraphEdgeStyle edgeStyle = GraphEdgeStyle::followShape;
    LabelMode labelMode = LabelMode::important;
    int hubThreshold = 3;
    bool bundleSimilarEdges = false;
    QString searchQuery;
    GraphIdSet searchMatches;
    std::optional<QString> currentMatchId;
    GraphIdSet dimmedNodeIds;
    QMarginsF obscuredInsets;
    ColorScheme colorScheme;
    std::function<void(const QString &)> onOpenNote;
    std::function<void(const GraphEdge &)> onAdoptInferred;
    // Absent when no AI provider is configured.
    std::function<QCoro::Task<std::optional<kg::AiLinkVerdict>>(GraphEdge)> onAskAi;
    // Stores a dismissal of an inferred link; answers whether it was saved.
    std::function<QCoro::Task<bool>(kg::InferredEdge)> dismissPair;
    // Runs a new inference run and applies it (the view's lifecycle supplies it).
    std::function<QCoro::Task<void>()> refreshInferred;
    // Milliseconds of a steady clock; tests move it.
    std::function<qint64()> clockMs;

    // --- view transform and layout state ---------------------------------------------------
    double zoom = 1;
    QPointF pan;
    std::unique_ptr<ForceSimulation> simulation;
    QTimer *animationTimer = nullptr;
    bool animating = false;
    bool arranging = false;
    bool showArrangingLabel = false;
    bool fitAfterLayout = true;
    qint64 layoutStartedAt = 0;
    GraphRouteMap bundleRoutes;
    std::optional<QPointF> flightFromPan, flightToPan;
    std::optional<double> flightFromZoom, flightToZoom;
    int viewRevision = 0;
    bool userMovedView = false;

    // --- interaction state -----------------------------------------------------------------
    QSet<QString> hoverNeighbours;
    std::optional<QString> draggedNodeId;
    double hoverFade = 0;
    int lastPointerButtons = 0;
    std::optional<QPointF> lastFocalPoint, doubleTapPosition, longPressPosition;
    double gestureStartZoom = 1;
    QPointF gestureStartWorldFocal;

    // --- cards -----------------------------------------------------------------------------
    QPointer<QWidget> infoCard;
    std::optional<QString> selectedInferredKey;

    // --- layout orchestration ----------------------------------------------------------------
    bool isNetwork() const { return layoutMode == GraphLayoutMode::network; }
    GraphNodeShape effectiveShape() const { return isNetwork() ? nodeShape : GraphNodeShape::dot; }
    QRectF viewRect() const;
    double currentViewRadius() const;
    void bumpViewRevision();
    void initializeLayout(bool keepPins);
    LayoutResult computePreLayout(const QList<LayoutNode> &nodes) const;
    void startAnimation();
    void syncPositionsFromSimulation();
    void recomputeBundling();
    void applyViewLayout();
    void onLayoutModeChanged();
    void refitForObscured();
    void fitToView(bool instant = false);
    void flyTo(QPointF targetPan, std::optional<double> targetZoom = std::nullopt);
    void centerOnNode(const QString &id);
    void setFocus(const std::optional<QString> &id);
    void stopFlight();
    void animationTick();
    // The view size the layouts use; set by resizing the widget.
    void setViewportSize(const QSizeF &size);

    // --- gestures ---------------------------------------------------------------------------
    const GraphNode *hitTest(const QPointF &local) const;
    const GraphEdge *hitInferredEdge(const QPointF &local, bool touch) const;
    static double distToSegment(QPointF p, QPointF a, QPointF b);
    QSet<QString> neighborsOf(const QString &id) const;
    void handleHover(const QPointF &local);
    void handleMouseExit();
    void handleTapUp(const QPointF &local, const QPointF &global, bool touch);
    void handleSecondaryTapUp(const QPointF &local, const QPointF &global);
    void handleLongPressStart(const QPointF &local);
    void handleLongPress();
    void handleDoubleTapDown(const QPointF &local);
    void handleDoubleTap();
    void handleScaleStart(const QPointF &focal, int pointerCount);
    void handleScaleUpdate(const QPointF &focal, double scale, int pointerCount);
    void handleScaleEnd();
    void handlePointerSignal(const QPointF &local, double deltaY);
    bool showWritten() const { return linkSource != GraphLinkSource::inferred; }
    bool showInferred() const { return linkSource != GraphLinkSource::mine; }

    // --- cards ---------------------------------------------------------------------------------
    // Top-left corner of the node card for a press at `at` on a screen of `screen`.
    static QPointF nodeCardPlacement(QPointF at, QSizeF screen);
    // Top-left corner and width of the inferred-link card.
    static QRectF inferredCardPlacement(QPointF at, QSizeF screen);
    void showNodeInfoCard(const NoteEntry &note, const QPointF &global, std::optional<QColor> nodeColor);
    void showInferredCard(const GraphEdge &edge, const QPointF &global);
    void dismissInfoCard();
    QString titleOf(const QString &id) const;
    QString aiLabel(const std::optional<kg::AiLinkVerdict> &verdict) const;
    QCoro::Task<void> askAi(GraphEdge edge, QPointF global);
    QCoro::Task<void> dismissInferred(GraphEdge edge);
    QList<std::shared_ptr<NoteEntry>> allNotes;

    // The painter of the current state, made anew. `requestRepaint` schedules a paint (the
    // view's own changes: nodes move in place, inferred links attach to the same graph);
    // `repaintIfChanged` only when the new painter's repaint test says the picture differs.
    std::unique_ptr<GraphPainter> makePainter() const;
    void requestRepaint();
    void repaintIfChanged();
    int paintCount() const { return m_paintCount; }
    double layerOpacity() const { return m_layerOpacity; }
    // The texts of the empty state and of the settling label, in the interface language.
    QString emptyTitleText() const;
    QString emptyHintText() const;
    QString arrangingText() const;
    // Called when a hidden layout ends: the graph layer fades in.
    void revealLayer();

    // --- lifecycle (graph_view_lifecycle.cpp) ---------------------------------------------------
    // Takes the page's parameters; the first call starts the view, later ones follow changes.
    void setParameters(GraphViewParams params);
    const GraphViewParams &parameters() const { return m_params; }
    void initState();
    void onParametersChanged(const GraphViewParams &old);
    void subscribeDerived();
    bool derivedSubscribed() const { return bool(m_derivedSubscription); }
    // Progress of the embedding batch (done, total); none while no batch runs. Semantic search
    // reports it here; without it nothing ever calls this.
    void setEmbedProgress(std::optional<std::pair<int, int>> progress);
    void onEmbedProgress();
    QCoro::Task<void> runInferred();
    void attachInferredAndReport();
    void reportSemantic(kg::SemanticState state);
    void pauseForInactive();
    void resumeFromInactive();
    void dispose();
    // Commands of the page.
    bool hasPinnedNodes() const;
    void resetPins();
    void centerOnCurrentNote();
    void resetView();
    void flyToPoint(QPointF graphPoint);

    // The service that finds inferred links; the application's unless a test sets another.
    kg::InferredRelationService *inference = nullptr;
    // Replaces the service's run when set (tests).
    std::function<QCoro::Task<kg::InferredResult>(QList<kg::InferenceNote>)> inferSource;
    int inferredGeneration = 0;
    std::optional<int> reportedInferredCount;
    std::optional<int> reportedAiConfirmedCount;
    std::optional<QSet<QString>> reportedInferredKeys;
    std::optional<kg::SemanticState> reportedSemanticState;
    std::optional<std::pair<int, int>> embedProgress;
    bool embeddingRunning = false;
    bool rebuildPending = false;
    bool refitPending = false;
    QTimer *derivedDebounce() const { return m_derivedDebounce; }
    // How many times the graph data was built through the lifecycle (for tests).
    int lifecycleBuilds() const { return m_lifecycleBuilds; }

signals:
    void viewRevisionChanged(int revision);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    // The simulation and rotation timers run only while the widget is on screen.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void runHoverFade(double to);
    const NoteEntry *noteById(const QString &id) const;
    void endPress();
    // One pointer (the mouse, or a single finger) pressed, moved with buttons down, released.
    void pointerPress(const QPointF &local, const QPointF &global, Qt::MouseButton button, Qt::MouseButtons buttons,
                      bool touch);
    void pointerMove(const QPointF &local);
    void pointerRelease(const QPointF &local, const QPointF &global, Qt::MouseButton button);
    void pointerDoubleClick(const QPointF &local);
    // Fingers on a touch screen: one acts as the mouse, two pinch.
    void handleTouch(QTouchEvent &event);

    std::unique_ptr<GraphPainter> m_lastPainter;
    // Label layouts and dot images of earlier frames, handed to every painter.
    std::shared_ptr<GraphLabelCache> m_labelCache = std::make_shared<GraphLabelCache>();
    std::shared_ptr<GraphDotImages> m_dotImages = std::make_shared<GraphDotImages>();
    QVariantAnimation *m_hoverFadeController = nullptr;
    QVariantAnimation *m_flightController = nullptr;
    // Opacity of the graph layer: 0 while a layout settles hidden, then faded in.
    QVariantAnimation *m_layerFade = nullptr;
    double m_layerOpacity = 1;
    bool m_pausedByHide = false;
    QTimer *m_tapTimer = nullptr;
    QTimer *m_longPressTimer = nullptr;
    int m_paintCount = 0;
    // Shared copies handed to painters; replaced when their content changes.
    mutable GraphIdSet m_neighbourSnapshot;
    mutable QSet<QString> m_neighbourSource;
    mutable GraphRouteMap m_edgeRouteSnapshot;
    mutable GraphAlphaMap m_edgeAlphaSnapshot;
    mutable GraphRingGuideList m_ringSnapshot;
    // Pointer state between press and release.
    std::optional<QPointF> m_pressAt;
    QPointF m_pressGlobal;
    bool m_pressTouch = false;
    bool m_gestureStarted = false;
    bool m_longPressFired = false;
    bool m_doubleClicked = false;
    QPointF m_pendingTapLocal, m_pendingTapGlobal;
    std::optional<QPointF> m_pendingTap;
    double m_pinchScale = 1;
    // Two-finger pinch on a touch screen: the fingers' distance when it began; after it, a
    // finger left down does nothing until every finger is up.
    std::optional<double> m_touchPinchDistance;
    bool m_touchWaitForAllUp = false;
    // Lifecycle.
    void rebuildFromLifecycle();
    void postToPage(std::function<void()> call);
    GraphViewParams m_params;
    bool m_started = false;
    QMetaObject::Connection m_derivedSubscription;
    QTimer *m_derivedDebounce = nullptr;
    int m_lifecycleBuilds = 0;
};

} // namespace zd
