#pragma once
// The effect of an eraser stroke while it is drawn, before anything changes: the owning ink
// surface feeds it the growing path after each sample with the strokes that may be erased
// (update), paints its strokes through apply, and resets it when the eraser stroke ends or
// is cancelled. Each update tests only the new part of the path (plus one point of overlap);
// the vector eraser tests only strokes not yet hit. Pieces of split strokes get ids -1, -2,
// ... which never clash with real ids. The committed erase comes from InkEraserHitTester and
// InkStrokeSplitter on the whole path, not from here. Main thread only.
#include "core/ink/ink_stroke.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <optional>

namespace zd {

class LiveEraserPreview {
public:
    LiveEraserPreview() = default;

    // True when the preview's result changed, so the caller repaints.
    bool update(const QList<InkStroke> &strokes, const QList<InkPoint> &path, bool pixelMode);
    // The strokes to paint instead of `strokes`: hit strokes left out (vector) or replaced by
    // what remains of them (pixel). The very list given when nothing is hit; the cached list
    // when called again with the same list and no change.
    QList<InkStroke> apply(const QList<InkStroke> &strokes);
    void reset();

    // What the painters look at: whether anything is hit (then no tile cache may be used),
    // the eraser path so far (its last point is the cursor) and the mode.
    bool hasHits() const { return !m_hitIds.isEmpty(); }
    const QList<qint64> &hitIds() const { return m_hitIds; }
    const QList<InkPoint> &path() const { return m_path; }
    bool isPixelMode() const { return m_pixelMode; }
    // Raised whenever the result may have changed.
    qint64 generation() const { return m_generation; }

private:
    bool updatePixel(const QList<InkPoint> &newPart, const QList<InkStroke> &strokes);
    void addHit(qint64 id);

    QList<InkPoint> m_path;
    qsizetype m_processedCount = 0;
    bool m_pixelMode = false;
    QList<qint64> m_hitIds; // in the order hit
    QSet<qint64> m_hitSet;
    QHash<qint64, QList<InkStroke>> m_splitPieces; // pixel mode: what remains of each hit stroke
    qint64 m_nextPreviewId = -1;
    qint64 m_generation = 0;
    std::optional<QList<InkStroke>> m_cachedInput;
    qint64 m_cachedGeneration = -1;
    std::optional<QList<InkStroke>> m_cachedOutput;
};

} // namespace zd
