#pragma once
// A force-directed simulation that advances one small step per tick. Interactive views tick
// it from a timer and draw `currentResult` after each step; the force engine runs it to rest.
// Deterministic: its random numbers come from a generator seeded with 42.
#include "core/graph_layout/layout_types.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace zd {

struct SimNode {
    QString id;
    double width = 0;
    double height = 0;
    std::optional<QString> group;
    double x = 0;
    double y = 0;
    double vx = 0;
    double vy = 0;
    bool pinned = false;
    // Place in the simulation's node list; the grid uses it to list a node once.
    int index = 0;
    // The same number for nodes with the same id (the place of the first of them), so ids
    // compare as numbers in the per-edge walk.
    int idKey = 0;
    // Place of the id in the sorted order of all ids (equal ids share one), so that ids
    // compare as numbers in the repulsion pass.
    int idRank = 0;
};

struct SimEdge {
    QString source;
    QString target;
    double restLength = 0;
};

// Buckets nodes by the 100-unit cells their boxes touch, so neighbour queries stay local.
class SpatialHashGrid {
public:
    static constexpr double kCellSize = 100;

    static int cellOf(double coordinate);
    static quint32 keyOf(int cx, int cy);

    void rebuild(std::vector<SimNode> &nodes);
    // The nodes of the 3 × 3 cells around the cell of (x, y), each once, in cell order.
    std::vector<SimNode *> getNeighbors(double x, double y);
    // The indices of the nodes listed in the cells that cover the rectangle and that `keep`
    // accepts (all when it is empty), each once; none when the rectangle spans more than
    // `maxCells` cells.
    std::optional<std::vector<int>> nodesInCells(double left, double top, double right, double bottom, qint64 maxCells,
                                                 const std::function<bool(int cx, int cy)> &keep = {});

private:
    QHash<quint32, std::vector<SimNode *>> m_cells;
    std::vector<quint32> m_stamp;
    quint32 m_query = 0;
};

class ForceSimulation {
public:
    // Tuning; read afresh by every tick. Spring rest lengths use the defaults, since they are
    // fixed at construction.
    double repulsion = 500;
    double springStrength = 0.08;
    double centerGravity = 0.005;
    double nodePadding = 8;
    double convergenceThreshold = 5;
    int stableTicksRequired = 20;
    double degreeLengthFactor = 0;
    double maxDegreeLength = 140;
    double damping = 0.85;
    double hierarchyStiffness = 0.5;
    double clusterStrength = 0.06;
    double clusterRadius = 100;
    double crossGroupRepulsion = 1.8;
    double edgeNodeStrength = 4;
    double edgeClearance = 20;
    // Finds the nodes an edge may push through the grid instead of visiting every node; the
    // outcome is the same, since a node beyond an edge's reach gets no push from it.
    bool edgePushThroughGrid = true;

    explicit ForceSimulation(const LayoutInput &input, bool hierarchical = false,
                             const std::optional<LayoutResult> &seed = std::nullopt,
                             std::optional<double> boundaryWidth = std::nullopt,
                             std::optional<double> boundaryHeight = std::nullopt);

    void tick();
    LayoutResult currentResult() const;

    void pinNode(const QString &id, QPointF position);
    void unpinNode(const QString &id);
    QStringList pinnedNodeIds() const;
    void startDrag(const QString &id);
    void updateDrag(const QString &id, QPointF position);
    void endDrag();
    void restart();
    void updateBoundary(double width, double height);

    bool converged() const { return m_stableTicks >= stableTicksRequired; }
    const std::optional<QString> &draggedNodeId() const { return m_draggedNodeId; }
    double lastMaxDisplacement() const { return m_lastMaxDisplacement; }
    int tickCount() const { return m_tickCount; }
    int stableTicks() const { return m_stableTicks; }
    QPointF center() const { return {m_centerX, m_centerY}; }
    bool hierarchical() const { return m_hierarchical; }

    const std::vector<SimNode> &nodes() const { return m_nodes; }
    const std::vector<SimEdge> &springs() const { return m_springs; }
    // The node a later duplicate id left in the map, or null.
    SimNode *node(const QString &id);
    const SimNode *node(const QString &id) const;

private:
    void init(const LayoutInput &input, const std::optional<LayoutResult> &seed);
    double uniform();
    void applyRepulsion(double s);
    void applySprings();
    void applyEdgePush();
    void applyGroupPull(double s);
    void applyGravity();
    void applyHierarchy();
    void removeOverlaps();

    bool m_hierarchical = false;
    std::optional<double> m_boundaryWidth;
    std::optional<double> m_boundaryHeight;
    std::vector<SimNode> m_nodes;
    QHash<QString, int> m_nodeMap;
    std::vector<SimEdge> m_springs;
    std::vector<std::pair<int, int>> m_springEnds;
    QList<LayoutRawEdge> m_edges;
    SpatialHashGrid m_grid;
    int m_tickCount = 0;
    int m_stableTicks = 0;
    double m_lastMaxDisplacement = 0;
    double m_centerX = 0;
    double m_centerY = 0;
    std::optional<QString> m_draggedNodeId;
    std::mt19937 m_random{42};
};

} // namespace zd
