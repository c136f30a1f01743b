/*
 * Sorts the strokes into removed, added and remaining for one finished eraser path. The hit tester
 * names the touched ids, then a single pass in stroke order fills the lists, calling the splitter
 * only in pixel mode.
 */
#include "core/ink/ink_erase.h"

#include "core/ink/ink_eraser_hit_tester.h"
#include "core/ink/ink_stroke_splitter.h"

#include <QSet>

namespace zd {

InkEraseResult commitInkErase(const QList<InkPoint> &path, const QList<InkStroke> &strokes, bool pixelMode,
                              const std::function<qint64()> &allocateId) {
    InkEraseResult result;
    const QList<qint64> hitList = InkEraserHitTester::hitStrokes(path, strokes);
    if (hitList.isEmpty()) {
        result.remaining = strokes;
        return result;
    }
    const QSet<qint64> hits(hitList.cbegin(), hitList.cend());
    result.remaining.reserve(strokes.size());
    for (const InkStroke &s : strokes) {
        if (!hits.contains(s.id)) {
            result.remaining.append(s);
            continue;
        }
        if (pixelMode) {
            const QList<InkStroke> pieces = InkStrokeSplitter::split(path, allocateId, s);
            // A stroke the path touches between its points loses nothing: it stays as it is.
            if (pieces.size() == 1 && pieces.first().points.constData() == s.points.constData()) {
                // The test compares buffer addresses, not values: QList shares its data
                // implicitly, so an equal address means the piece still holds the stroke's own
                // points.
                result.remaining.append(s);
                continue;
            }
            // With no pieces left, the stroke appears only in `removed`.
            result.added += pieces;
            result.remaining += pieces;
        }
        result.removed.append(s);
    }
    return result;
}

} // namespace zd
