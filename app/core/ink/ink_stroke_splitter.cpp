/*
 * Decides point by point what an eraser path takes from a stroke and rebuilds the rest as new
 * strokes. split derives one squared reach for the whole stroke, marks its points through
 * pointHitsPath, then gathers the runs of surviving neighbours. Ids are allocated only after that,
 * so an untouched stroke keeps its own.
 */
#include "core/ink/ink_stroke_splitter.h"

#include "core/ink/ink_eraser_hit_tester.h"

namespace zd {

bool InkStrokeSplitter::pointHitsPath(const QList<InkPoint> &path, double x, double y, double reachSquared) {
    // A single point forms no segment, so the loop below would not run and a tap would hit
    // nothing. An empty path ends in false.
    if (path.size() == 1) {
        const double dx = x - path.first().x;
        const double dy = y - path.first().y;
        return dx * dx + dy * dy <= reachSquared;
    }
    for (qsizetype i = 0; i + 1 < path.size(); ++i)
        if (InkEraserHitTester::segmentDistanceSquared(x, y, path[i], path[i + 1]) <= reachSquared)
            return true;
    return false;
}

QList<InkStroke> InkStrokeSplitter::split(const QList<InkPoint> &path, const std::function<qint64()> &allocateId,
                                          const InkStroke &stroke) {
    if (stroke.points.isEmpty())
        return {};
    if (path.isEmpty())
        return {stroke};
    const double r2 = InkEraserHitTester::reachSquared(stroke);
    const QList<InkPoint> &pts = stroke.points;
    QList<bool> erased(pts.size());
    qsizetype erasedCount = 0;
    for (qsizetype i = 0; i < pts.size(); ++i) {
        erased[i] = pointHitsPath(path, pts[i].x, pts[i].y, r2);
        erasedCount += erased[i] ? 1 : 0;
    }
    if (erasedCount == 0)
        return {stroke};
    if (erasedCount == pts.size())
        return {};
    QList<QList<InkPoint>> runs;
    qsizetype runStart = -1;
    // Closes the half-open run [runStart, end). With six points and only 2 erased, closeRun(2)
    // keeps 0 to 1 and the final closeRun(6) keeps 3 to 5; if 4 is erased too, 3 and 5 stand alone
    // and are dropped.
    const auto closeRun = [&](qsizetype end) {
        if (runStart >= 0 && end - runStart >= 2)
            runs.append(pts.mid(runStart, end - runStart));
        runStart = -1;
    };
    for (qsizetype i = 0; i < pts.size(); ++i) {
        if (erased[i])
            closeRun(i);
        else if (runStart < 0)
            runStart = i;
    }
    // A run that reaches the last point has no erased point after it to close it.
    closeRun(pts.size());
    QList<InkStroke> out;
    out.reserve(runs.size());
    for (QList<InkPoint> &run : runs) {
        InkStroke piece;
        piece.id = allocateId();
        piece.layerId = stroke.layerId;
        piece.tool = stroke.tool;
        piece.color = stroke.color;
        piece.width = stroke.width;
        piece.pencilTexture = stroke.pencilTexture;
        piece.points = std::move(run);
        out.append(std::move(piece));
    }
    return out;
}

} // namespace zd
