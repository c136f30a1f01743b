/*
 * Builds up, sample by sample, what the eraser path has hit. update tests only the untested tail
 * of the path; in pixel mode updatePixel cuts the pieces left by earlier calls further. apply then
 * puts the result into the list to paint. The generation counter links them: raising it makes the
 * list cached by apply stale.
 */
#include "core/ink/live_eraser_preview.h"

#include "core/ink/ink_eraser_hit_tester.h"
#include "core/ink/ink_stroke_splitter.h"

namespace zd {

void LiveEraserPreview::reset() {
    m_path.clear();
    m_hitIds.clear();
    m_hitSet.clear();
    m_splitPieces.clear();
    m_processedCount = 0;
    m_nextPreviewId = -1;
    // Raised rather than set back to 0, so a number seen before the reset cannot later stand for
    // another result.
    ++m_generation;
    m_cachedInput.reset();
    m_cachedOutput.reset();
}

void LiveEraserPreview::addHit(qint64 id) {
    if (!m_hitSet.contains(id)) {
        m_hitSet.insert(id);
        m_hitIds.append(id);
    }
}

bool LiveEraserPreview::update(const QList<InkStroke> &strokes, const QList<InkPoint> &path, bool pixelMode) {
    if (path.isEmpty())
        return false;
    if (path.size() < m_path.size() || pixelMode != m_pixelMode) {
        reset();
        m_pixelMode = pixelMode;
    }
    m_path = path;
    // Starts at the last tested point so that the segment joining old and new is covered: after 5
    // points, a path of 8 is tested from index 4 to 7.
    const qsizetype start = m_processedCount == 0 ? 0 : m_processedCount - 1;
    if (start >= m_path.size())
        return false;
    const QList<InkPoint> newPart = m_path.mid(start);
    m_processedCount = m_path.size();
    if (m_pixelMode)
        return updatePixel(newPart, strokes);
    QList<InkStroke> candidates;
    for (const InkStroke &s : strokes)
        if (!m_hitSet.contains(s.id))
            candidates.append(s);
    const QList<qint64> hits = InkEraserHitTester::hitStrokes(newPart, candidates);
    if (hits.isEmpty())
        return false;
    for (qint64 id : hits)
        addHit(id);
    ++m_generation;
    return true;
}

bool LiveEraserPreview::updatePixel(const QList<InkPoint> &newPart, const QList<InkStroke> &strokes) {
    bool changed = false;
    // Counting on across strokes and calls keeps piece ids distinct until the next reset.
    const auto previewId = [this] { return m_nextPreviewId--; };
    for (const InkStroke &s : strokes) {
        const auto entry = m_splitPieces.constFind(s.id);
        const QList<InkStroke> pieces = entry != m_splitPieces.cend() ? *entry : QList<InkStroke>{s};
        if (pieces.isEmpty())
            continue; // nothing left of it
        const QList<qint64> hits = InkEraserHitTester::hitStrokes(newPart, pieces);
        if (hits.isEmpty())
            continue;
        const QSet<qint64> hitPieces(hits.cbegin(), hits.cend());
        QList<InkStroke> next;
        for (const InkStroke &piece : pieces) {
            if (hitPieces.contains(piece.id))
                next += InkStrokeSplitter::split(newPart, previewId, piece);
            else
                next.append(piece);
        }
        // An empty list is stored too: without an entry, the next update would start again from
        // the whole stroke.
        m_splitPieces.insert(s.id, next);
        addHit(s.id);
        changed = true;
    }
    if (changed)
        ++m_generation;
    return changed;
}

QList<InkStroke> LiveEraserPreview::apply(const QList<InkStroke> &strokes) {
    if (m_hitIds.isEmpty())
        return strokes;
    // The very list given last time: the cached copy shares its data, so the same data
    // pointer means the same, unchanged list.
    if (m_cachedInput && m_cachedOutput && m_cachedGeneration == m_generation &&
        m_cachedInput->constData() == strokes.constData() && m_cachedInput->size() == strokes.size())
        return *m_cachedOutput;
    QList<InkStroke> out;
    out.reserve(strokes.size());
    for (const InkStroke &s : strokes) {
        if (!m_hitSet.contains(s.id)) {
            out.append(s);
            continue;
        }
        if (m_pixelMode)
            out += m_splitPieces.value(s.id);
    }
    // Holding this copy keeps the shared data alive, so its address cannot be reused by another
    // list while apply compares pointers.
    m_cachedInput = strokes;
    m_cachedGeneration = m_generation;
    m_cachedOutput = out;
    return out;
}

} // namespace zd
