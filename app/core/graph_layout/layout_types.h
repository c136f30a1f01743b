#pragma once
// The value types every automatic graph layout shares: a graph of sized nodes and directed
// edges in, node centres (and optional edge routes) out, plus the topology classification
// that picks an engine. Coordinates are canvas units, x to the right and y downward;
// rectangles are (left, top, right, bottom).
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

enum class TopologyKind { empty, tree, dag, cyclic };
enum class LayoutAlgorithm { autoSelect, tree, treeHorizontal, layered, forceDirected, radial };
enum class TreeDirection { vertical, horizontal };
enum class EdgeKind { manual, inferredActive, inferredPending };

// The exact names the router's reasons and the agent replies use.
QString topologyKindName(TopologyKind kind);
QString layoutAlgorithmName(LayoutAlgorithm algorithm);

struct LayoutRect {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const LayoutRect &) const = default;
};

struct LayoutNode {
    QString id;
    QString label;
    double width = 0;
    double height = 0;
    std::optional<QString> group;
    bool pinned = false;
    std::optional<QPointF> pinnedPosition;
};

struct LayoutRawEdge {
    QString from;
    QString to;
    EdgeKind kind = EdgeKind::manual;
};

struct LayoutInput {
    QList<LayoutNode> nodes;
    QList<LayoutRawEdge> edges;
};

struct LayoutRoutedEdge {
    QString from;
    QString to;
    QList<QPointF> points;
    EdgeKind kind = EdgeKind::manual;
};

// Positions keep the order nodes received them; a repeated id keeps its first place and
// takes the last value.
class LayoutPositions {
public:
    void insert(const QString &id, QPointF centre);
    bool contains(const QString &id) const { return m_index.contains(id); }
    std::optional<QPointF> value(const QString &id) const;
    QPointF at(const QString &id) const { return m_points.at(m_index.value(id)); }
    qsizetype size() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }
    const QStringList &ids() const { return m_ids; }
    const QList<QPointF> &points() const { return m_points; }

private:
    QStringList m_ids;
    QList<QPointF> m_points;
    QHash<QString, qsizetype> m_index;
};

struct LayoutResult {
    LayoutPositions positions;
    QList<LayoutRoutedEdge> routedEdges;
    LayoutRect bounds;

    bool isEmpty() const { return positions.isEmpty() && routedEdges.isEmpty(); }
    // The smallest rectangle around every positioned node's box (zero without any).
    static LayoutRect boundsOf(const LayoutInput &input, const LayoutPositions &positions);
};

class LayoutEngine {
public:
    virtual ~LayoutEngine() = default;
    // Synchronous; the empty result for an input without nodes; never changes the input.
    virtual LayoutResult compute(const LayoutInput &input) const = 0;
};

struct TopologyEdge {
    QString from;
    QString to;
};

struct TopologyAnalysis {
    TopologyKind kind = TopologyKind::empty;
    QStringList roots;
    int componentCount = 0;
    bool hasCycle = false;
};

class TopologyDetector {
public:
    static TopologyAnalysis analyze(const QStringList &ids, const QList<TopologyEdge> &edges);
    static QList<TopologyEdge> edgesOf(const LayoutInput &input);

private:
    struct DfsFrame {
        QString id;
        qsizetype next = 0;
    };
    static bool dfsHasCycle(const QString &start, const QHash<QString, QStringList> &adjacency,
                            QHash<QString, int> &colour);
};

// The tree read out of any directed graph by taking each node's first incoming edge.
struct FirstParentForest {
    QHash<QString, QString> parent;
    QHash<QString, QStringList> children;
    QStringList roots;
    static FirstParentForest build(const LayoutInput &input);
};

} // namespace zd
