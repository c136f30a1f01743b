#pragma once
// Force-directed edge bundling: bends the straight edges of a laid-out graph so that edges
// running side by side in similar directions are drawn together. A pure function.
#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

namespace zd {

struct BundledEdgeInput {
    QString id;
    QPointF source;
    QPointF target;
};

// Polylines from each edge's source to its target, keyed by edge id, listed in the order
// the bundling settles them (`order`).
struct BundledEdges {
    QStringList order;
    QHash<QString, QList<QPointF>> routes;
};

BundledEdges bundleEdges(const QList<BundledEdgeInput> &edges);

namespace bundling {
QList<QPointF> resample(const QList<QPointF> &polyline, int k);
double visibility(QPointF p0, QPointF p1, QPointF q0, QPointF q1);
} // namespace bundling

} // namespace zd
