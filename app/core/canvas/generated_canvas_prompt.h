#pragma once
// The instructions that ask a model for a knowledge map as a plain graph of nodes and edges,
// in English or Chinese, and the derived figures they quote (node count, edge target).
#include "core/canvas/generated_canvas_layout.h"

#include <QString>
#include <QStringList>

namespace zd {

inline constexpr const char *kCanvasExampleUrl = "https://en.wikipedia.org/wiki/Knowledge_graph";

// The five node types in their prompt order.
QStringList canvasV2AllNodeTypes();
// Entries lower-cased, unknown ones and repeats dropped; none left gives all five.
QStringList canvasV2AllowedNodeTypes(const QStringList &requested);

// One reference note as the prompt lists it.
struct CanvasPromptNote {
    QString refId;
    QString title;
    QString text;
};
// Empty without notes; else two line breaks, the introduction, the entries and the closing line.
QString buildCanvasV2NotesBlock(const QList<CanvasPromptNote> &notes, bool chinese);

QString buildCanvasV2SystemPrompt(const QStringList &allowedTypes, int nodeCount, int clusterHint,
                                  CanvasEdgeLabelStyle labelStyle, bool emphasis, bool chinese, double multiplier,
                                  int edgeTarget, const QString &notesBlock);

// The paragraph added to the prompt of the one retry after too sparse an answer.
QString canvasV2DensityRetryNote(int styledEdges, int edgeTarget);

} // namespace zd
