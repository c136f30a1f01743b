#pragma once
// The sphere layout of the knowledge graph: notes on a unit sphere, linked notes pulled
// together along the surface, shown in orthographic projection.
#include "ui/graph/graph_view_state.h"

namespace zd {

QHash<QString, Vec3> sphereLayout(const QStringList &ids, const QList<std::pair<QString, QString>> &pairs);
// Points along the shorter great-circle arc from a to b (both unit vectors).
QList<Vec3> greatCircle(const Vec3 &a, const Vec3 &b);
Vec3 rotateSphere(const Vec3 &v, double yaw, double pitch);
int sphereIterations(int nodeCount);

} // namespace zd
