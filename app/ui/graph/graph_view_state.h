#pragma once
// The state of the knowledge graph view that the graph building, the layouts and the
// painters share: the view's parameters, the current graph, the inferred links of the last
// run, layout results (edge routes, alpha factors, ring guides, sphere points) and the hooks
// through which the widget repaints and lays out. Holds no widget.
#include "services/graph/inferred_types.h"
#include "ui/graph/graph_data.h"
#include "ui/graph/graph_types.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace zd {

class DerivedService;
class NoteEntry;
class TagService;

struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;
    Vec3 operator+(const Vec3 &o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3 &o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double k) const { return {x * k, y * k, z * k}; }
    double dot(const Vec3 &o) const { return x * o.x + y * o.y + z * o.z; }
    double length() const;
    // The unit vector; (0, 0, 1) for a vector shorter than 1e-12.
    Vec3 normalized() const;
};

struct RingGuideLabel {
    double radius = 0;
    QString label;
};

class GraphViewState {
public:
    GraphViewState();
    virtual ~GraphViewState();
    GraphViewState(const GraphViewState &) = delete;
    GraphViewState &operator=(const GraphViewState &) = delete;

    // View parameters.
    QList<std::shared_ptr<NoteEntry>> notes;
    std::optional<QString> currentNoteId;
    bool hideIsolated = false;
    GraphLinkSource linkSource = GraphLinkSource::mixed;
    NodeColorMode colorMode = NodeColorMode::uniform;
    GraphLayoutMode layoutMode = GraphLayoutMode::network;
    QString languageCode; // empty: "en"

    // View state.
    std::shared_ptr<GraphData> graphData;
    QList<kg::InferredEdge> inferredEdges;
    std::optional<QString> focusedNodeId;
    QSet<QString> focusNeighbours;
    std::optional<QString> hoveredNodeId;
    bool keepViewportOnNextLayout = false;
    QSizeF viewportSize;
    std::optional<QPointF> layoutCenter;
    double viewRadius = 0;
    QHash<QString, QList<QPointF>> edgeRoutes;
    QHash<QString, double> edgeAlpha;
    std::optional<QList<RingGuideLabel>> ringGuides;
    std::optional<QHash<QString, Vec3>> spherePoints;
    QString sphereLayoutKey;
    double sphereYaw = 0;
    double spherePitch = 0;
    // Automatic sphere rotation; the view fills in what it alone knows.
    bool mounted = true;
    bool active = true;
    bool rotating = false;
    qint64 lastInteractionAt = 0; // ms since the epoch
    std::function<bool()> reducedMotion;

    // Where the data comes from: the application's derived service unless a caller sets
    // another, and the tag service the owner hands in (none: no tag groups).
    DerivedService *derived = nullptr;
    TagService *tags = nullptr;

    // Hooks of the widget. `attachInferredHook` replaces the plain attachment below.
    std::function<void()> repaint;
    std::function<void()> scheduleLayout; // run initializeLayout after the next frame
    std::function<void()> fadeHoverOut;
    std::function<void()> attachInferredHook;
    std::function<void()> notifyViewChange;

    void buildGraphData();
    void assignGroups();
    void assignNodeColors();
    void applySameGroupFlags();
    // Puts the last run's inferred links into the graph unless only written links show.
    void attachInferred();
    static QList<std::pair<QString, QString>> edgePairs(const GraphData &graph);

    // Rings and sphere layouts (graph_rings.cpp, graph_sphere.cpp).
    void layoutRings(GraphData &graph, QPointF centre, double outerRadius);
    void layoutSphere(GraphData &graph);
    void projectSphere();
    void startAutoRotate();
    void stopAutoRotate();
    QTimer *autoRotateTimer() const { return m_autoRotateTimer; }
    void autoRotateStep();

private:
    void callRepaint() const;
    QTimer *m_autoRotateTimer = nullptr;
};

} // namespace zd
