#pragma once
// What the graph page hands the graph view on every rebuild. The view never changes these;
// `GraphView::setParameters` takes a new set and follows what changed.
#include "ui/graph/graph_data.h"
#include "ui/graph/graph_types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMarginsF>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class NoteEntry;

struct GraphViewParams {
    QList<std::shared_ptr<NoteEntry>> notes;
    std::optional<QString> currentNoteId;
    std::function<void(const QString &)> onOpenNote;
    LabelMode labelMode = LabelMode::important;
    int hubThreshold = 3;
    bool hideIsolated = false;
    NodeColorMode colorMode = NodeColorMode::uniform;
    GraphNodeShape nodeShape = GraphNodeShape::dot;
    GraphEdgeStyle edgeStyle = GraphEdgeStyle::followShape;
    bool bundleSimilarEdges = false;
    QString searchQuery;
    QSet<QString> searchMatches;
    std::optional<QString> currentMatchId;
    QSet<QString> dimmedNodeIds;
    bool active = true;
    GraphLayoutMode layoutMode = GraphLayoutMode::network;
    GraphLinkSource linkSource = GraphLinkSource::mine;
    QList<std::shared_ptr<NoteEntry>> allNotes;
    std::function<void(int)> onInferredCountChanged;
    std::function<void(kg::SemanticState)> onSemanticStateChanged;
    std::function<void(const GraphEdge &)> onAdoptInferred;
    // Absent when no AI provider is configured.
    std::function<QCoro::Task<std::optional<kg::AiLinkVerdict>>(GraphEdge)> onAskAi;
    std::function<void(int)> onAiConfirmedCountChanged;
    std::function<void(QList<GraphEdge>)> onInferredEdgesChanged;
    QMarginsF obscuredInsets;
};

} // namespace zd
