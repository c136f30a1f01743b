#pragma once
// Cuts one stroke along an eraser path (the pixel eraser): the points within reach go, and
// each remaining run of two or more points becomes a stroke of its own with a new id. No
// point is added at a cut.
#include "core/ink/ink_stroke.h"

#include <QList>

#include <functional>

namespace zd {

class InkStrokeSplitter {
public:
    // What remains of `stroke`: the stroke itself when nothing is erased (or the path is
    // empty), an empty list when it has no points or nothing of two points is left.
    // `allocateId` is called once per remaining run, in order.
    static QList<InkStroke> split(const QList<InkPoint> &path, const std::function<qint64()> &allocateId,
                                  const InkStroke &stroke);
    // Whether (x, y) lies within reach of the path's single point or of one of its segments.
    static bool pointHitsPath(const QList<InkPoint> &path, double x, double y, double reachSquared);

private:
    InkStrokeSplitter() = delete;
};

} // namespace zd
