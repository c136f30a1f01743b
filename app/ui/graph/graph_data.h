#pragma once
// The in-memory graph the knowledge graph view draws: one node per shown note, one edge per
// linked pair of notes, and the attached inferred relations as a second edge list. Layouts
// write node positions in place; the painter and the view's interaction code read them.
#include "services/graph/inferred_types.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zd {

struct GraphNode {
    QString id;
    QString title;
    double x = 0;
    double y = 0;
    int inDegree = 0;
    int outDegree = 0;
    bool isCurrent = false;
    std::optional<QColor> color; // none: the painter's default node colour
    std::optional<QString> group;
    double depth = 1;     // sphere nearness, 1 at the front
    double sizeScale = 1; // 0.62 in the rings layout
    double radius = 5;

    int degree() const { return inDegree + outDegree; }
    // The drawn size: painting, hit tests, fitting and layout sizes use it.
    double effectiveRadius() const { return radius * sizeScale * (0.55 + 0.45 * depth); }
};

struct GraphEdge {
    QString source;
    QString target;
    // The end nodes inside the graph that holds the edge; null when it has no such node.
    GraphNode *sourceNode = nullptr;
    GraphNode *targetNode = nullptr;
    bool sameGroup = false;
    // Inferred edges only.
    std::optional<QString> anchor;
    std::optional<QString> snippet;
    std::optional<kg::SemanticEvidence> evidence;
    std::optional<kg::AiLinkVerdict> verdict;

    bool aiConfirmed() const { return verdict && verdict->relation != kg::AiLinkRelation::unrelated; }
    bool hasMention() const { return snippet && !snippet->isEmpty(); }
    QString key() const { return edgeKey(source, target); }

    static QString edgeKey(const QString &source, const QString &target) {
        return source + QStringLiteral("->") + target;
    }
    static GraphEdge fromInferred(const kg::InferredEdge &edge);
};

// Nodes are shared (the painter holds them too); edges point at nodes of the same graph.
class GraphData {
public:
    GraphData(QList<std::shared_ptr<GraphNode>> nodes, QList<GraphEdge> edges);
    GraphData(const GraphData &) = delete;
    GraphData &operator=(const GraphData &) = delete;

    QList<std::shared_ptr<GraphNode>> nodes;
    QList<GraphEdge> edges;
    QHash<QString, GraphNode *> nodeMap;
    QList<GraphEdge> inferredEdges;

    GraphNode *getNode(const QString &id) const { return nodeMap.value(id); }
    bool isEmpty() const { return nodes.isEmpty(); }
    void computeRadii();
    // Keeps the given edges whose two ends are nodes, in order, and resolves their ends.
    void setInferredEdges(const QList<GraphEdge> &edges);
    void setCurrentNote(const std::optional<QString> &id);
    // Neighbours over written edges, then inferred ones, in first-seen order.
    QStringList getConnectedNodeIds(const QString &id, bool includeInferred, bool includeWritten) const;
    QList<QString> writtenEdgeKeys() const;
};

// The colour of a tag in the by-tag colouring: the same in every run.
QColor tagHueColor(const QString &tag);
// FNV-1a over the UTF-16 units.
quint32 fnv1a32(const QString &text);

} // namespace zd
