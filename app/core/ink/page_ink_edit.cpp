/*
 * Keeps strokes and anchors in step while page ink is shown, erased and undone. An anchor holds a
 * block id and the distance from the block's top to the stroke's highest point, so a moved block
 * shifts its strokes on display while the stored points stay as they are. The display list is
 * rebuilt after a dirty mark or a changed block top. Partial erasing goes the opposite way, from
 * displayed back to stored coordinates, and history swaps whole snapshots of both lists.
 */
#include "core/ink/page_ink_edit.h"

#include "core/ink/ink_stroke_splitter.h"
#include "core/ink/page_ink_layout.h"

#include <QSet>
#include <cmath>

namespace zd {

// ---- anchors

std::optional<PageInkAnchor> pageInkAnchorOf(const PageInkAnchors &anchors, qint64 id) {
    for (const auto &[key, anchor] : anchors)
        if (key == id)
            return anchor;
    return std::nullopt;
}

void pageInkSetAnchor(PageInkAnchors &anchors, qint64 id, const PageInkAnchor &anchor) {
    for (auto &entry : anchors)
        if (entry.first == id) {
            entry.second = anchor;
            return;
        }
    anchors.append({id, anchor});
}

void pageInkRemoveAnchor(PageInkAnchors &anchors, qint64 id) {
    anchors.removeIf([id](const QPair<qint64, PageInkAnchor> &entry) { return entry.first == id; });
}

// Counts on one anchor per id, which pageInkSetAnchor keeps: with duplicates the last would win
// here, but the first in pageInkAnchorOf.
QHash<qint64, PageInkAnchor> pageInkAnchorHash(const PageInkAnchors &anchors) {
    QHash<qint64, PageInkAnchor> out;
    out.reserve(anchors.size());
    for (const auto &[id, anchor] : anchors)
        out.insert(id, anchor);
    return out;
}

PageInkAnchors pageInkLiveAnchors(const PageInkAnchors &anchors, const QList<InkStroke> &strokes) {
    QSet<qint64> ids;
    ids.reserve(strokes.size());
    for (const InkStroke &s : strokes)
        ids.insert(s.id);
    PageInkAnchors out;
    for (const auto &entry : anchors)
        if (ids.contains(entry.first))
            out.append(entry);
    return out;
}

// ---- strokes

InkStroke pageInkStrokeToContent(const InkStroke &stroke, QPointF origin, double scrollOffset) {
    if (scrollOffset == 0 && origin.isNull())
        return stroke;
    InkStroke out = stroke;
    for (InkPoint &p : out.points) {
        p.x -= origin.x();
        // For example, y 50 in the layer with origin y 20 and scroll offset 300 becomes 330. The
        // scroll offset applies to y only.
        p.y = p.y - origin.y() + scrollOffset;
    }
    return out;
}

// Goes by the tool passed in, not by the stroke's own data; a stroke already stamped comes back
// unchanged.
InkStroke pageInkStampTexture(const InkStroke &stroke, InkTool currentTool) {
    if (currentTool != InkTool::pencil || stroke.pencilTexture)
        return stroke;
    InkStroke out = stroke;
    out.pencilTexture = true;
    return out;
}

InkStroke pageInkTranslateStrokeY(const InkStroke &stroke, double dy) {
    InkStroke out = stroke;
    for (InkPoint &p : out.points)
        p.y += dy;
    return out;
}

bool pageInkBlockTopsEqual(const QHash<QString, double> &a, const QHash<QString, double> &b) {
    if (a.size() != b.size())
        return false;
    // With equal sizes, finding each key of `a` in `b` is enough: `b` can then hold no extra key.
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd())
            return false;
        const double x = it.value(), y = *other;
        // NaN stands for a block without a rectangle and never equals itself, so two of them must
        // be matched explicitly or the maps would look different each time.
        if (!(x == y || (std::isnan(x) && std::isnan(y))))
            return false;
    }
    return true;
}

qint64 pageInkNextStrokeId(const QList<InkStroke> &strokes) {
    qint64 largest = 0;
    for (const InkStroke &s : strokes)
        largest = std::max(largest, s.id);
    // Ids start at 1, so an empty list or one with only zero and negative ids gives 1.
    return largest < 1 ? 1 : largest + 1;
}

// ---- display

void PageInkDisplay::reset() {
    // The generation is not set back: the next resolve() raises it further, so a view that
    // compares numbers still notices the new list.
    m_cache.reset();
    m_blockIds.clear();
    m_lastTops.clear();
    m_dirty = true;
}

QHash<QString, double> PageInkDisplay::lastBlockTops() const {
    QHash<QString, double> out;
    for (qsizetype i = 0; i < m_blockIds.size() && i < m_lastTops.size(); ++i)
        out.insert(m_blockIds[i], m_lastTops[i]);
    return out;
}

// Only the block tops are compared between calls. A caller that changes strokes or anchors must
// call markDirty() first, or the old list comes back. The returned reference points into the
// cache, whose content the next rebuild replaces and reset() destroys.
const QList<InkStroke> &PageInkDisplay::resolve(const QList<InkStroke> &strokes, const PageInkAnchors &anchors,
                                                const BlockTop &topOf) {
    // Without anchors nothing can move, so the strokes are shown as stored and topOf is not asked.
    if (anchors.isEmpty()) {
        m_blockIds.clear();
        m_lastTops.clear();
        if (m_dirty || !m_cache) {
            m_cache = strokes;
            ++m_generation;
        }
        m_dirty = false;
        return *m_cache;
    }
    // The anchors' distinct blocks change only with the anchors, which mark the list dirty;
    // the tops are kept in that order, so a paint with nothing moved costs one look-up per
    // block and no hashing.
    const bool rebuild = m_dirty || !m_cache;
    if (rebuild) {
        m_blockIds.clear();
        QSet<QString> seen;
        for (const auto &[id, anchor] : anchors)
            if (!seen.contains(anchor.blockId)) {
                seen.insert(anchor.blockId);
                m_blockIds.append(anchor.blockId);
            }
    }
    QList<double> tops;
    tops.reserve(m_blockIds.size());
    for (const QString &block : std::as_const(m_blockIds)) {
        const std::optional<double> top = topOf ? topOf(block) : std::nullopt;
        // NaN keeps the list aligned with m_blockIds when a block has no rectangle, or when no
        // topOf was given.
        tops.append(top ? *top : std::nan(""));
    }
    if (!rebuild && tops.size() == m_lastTops.size()) {
        bool same = true;
        for (qsizetype i = 0; same && i < tops.size(); ++i)
            same = tops[i] == m_lastTops[i] || (std::isnan(tops[i]) && std::isnan(m_lastTops[i]));
        if (same)
            return *m_cache;
    }

    QHash<QString, double> topOfBlock;
    topOfBlock.reserve(m_blockIds.size());
    for (qsizetype i = 0; i < m_blockIds.size(); ++i)
        topOfBlock.insert(m_blockIds[i], tops[i]);
    const QHash<qint64, PageInkAnchor> byId = pageInkAnchorHash(anchors);
    QList<InkStroke> out;
    out.reserve(strokes.size());
    for (const InkStroke &stroke : strokes) {
        const auto anchor = byId.constFind(stroke.id);
        if (anchor != byId.constEnd()) {
            const double top = topOfBlock.value(anchor->blockId, std::nan(""));
            const std::optional<double> refY = pageInkStrokeRefY(stroke);
            if (!std::isnan(top) && refY) {
                // The distance from the stored place to the wanted one: with block top 200, dy 15
                // and stored highest point 180, the stroke moves down by 35.
                const double delta = top + anchor->dy - *refY;
                if (delta != 0) {
                    out.append(pageInkTranslateStrokeY(stroke, delta));
                    continue;
                }
            }
        }
        // Strokes stay as stored when they have no anchor, no points, a block without a top, or
        // nothing to move.
        out.append(stroke);
    }
    m_cache = std::move(out);
    m_lastTops = std::move(tops);
    m_dirty = false;
    ++m_generation;
    return *m_cache;
}

// ---- erasing

void pageInkEraseWhole(QList<InkStroke> &strokes, PageInkAnchors &anchors, const QList<qint64> &hitIds) {
    const QSet<qint64> hit(hitIds.begin(), hitIds.end());
    strokes.removeIf([&hit](const InkStroke &s) { return hit.contains(s.id); });
    anchors.removeIf([&hit](const QPair<qint64, PageInkAnchor> &entry) { return hit.contains(entry.first); });
}

void pageInkErasePartial(QList<InkStroke> &strokes, PageInkAnchors &anchors, const QList<qint64> &hitIds,
                         const QList<InkPoint> &path, const QList<InkStroke> &displayed,
                         const std::function<qint64()> &allocateId) {
    const QSet<qint64> hit(hitIds.begin(), hitIds.end());
    // Holds pointers into `displayed`, which must therefore stay unchanged until the loop is done.
    QHash<qint64, const InkStroke *> shown;
    for (const InkStroke &s : displayed)
        shown.insert(s.id, &s);
    QList<InkStroke> out;
    out.reserve(strokes.size());
    for (const InkStroke &stroke : std::as_const(strokes)) {
        if (!hit.contains(stroke.id)) {
            out.append(stroke);
            continue;
        }
        const std::optional<double> storedRef = pageInkStrokeRefY(stroke);
        const InkStroke *display = shown.value(stroke.id);
        const std::optional<double> shownRef = display ? pageInkStrokeRefY(*display) : std::nullopt;
        // How far the display moved this stroke. Stored at 180 and shown at 215 gives 35, so an
        // eraser point at y 220 cuts the stored stroke at 185. If the stroke is not in the display
        // list, the path is used as it is.
        const double shift = storedRef && shownRef ? *shownRef - *storedRef : 0;
        QList<InkPoint> local = path;
        if (shift != 0)
            for (InkPoint &p : local)
                p.y -= shift;
        const QList<InkStroke> pieces = InkStrokeSplitter::split(local, allocateId, stroke);
        // The old anchor is copied before its removal because each piece's anchor is derived from
        // it. A stroke erased completely leaves no pieces and so no anchor.
        const std::optional<PageInkAnchor> old = pageInkAnchorOf(anchors, stroke.id);
        pageInkRemoveAnchor(anchors, stroke.id);
        for (const InkStroke &piece : pieces) {
            const std::optional<double> pieceRef = pageInkStrokeRefY(piece);
            // A piece may start lower than the whole stroke did. With old dy 15, old top 180 and
            // piece top 190, its dy becomes 25, so it is shown exactly where it was.
            if (old && storedRef && pieceRef)
                pageInkSetAnchor(anchors, piece.id, PageInkAnchor{old->blockId, old->dy + (*pieceRef - *storedRef)});
            out.append(piece);
        }
    }
    strokes = std::move(out);
}

// ---- undo

void PageInkHistory::push(const QList<InkStroke> &strokes, const PageInkAnchors &anchors) {
    m_undo.append(PageInkSnapshot{strokes, anchors});
    // Drops the oldest states first, so the latest 30 steps stay undoable.
    while (m_undo.size() > kMaxUndo)
        m_undo.removeFirst();
    // The undone states do not follow from the new change, so they can no longer be redone.
    m_redo.clear();
}

std::optional<PageInkSnapshot> PageInkHistory::undo(const QList<InkStroke> &strokes, const PageInkAnchors &anchors) {
    if (m_undo.isEmpty())
        return std::nullopt;
    m_redo.append(PageInkSnapshot{strokes, anchors});
    return m_undo.takeLast();
}

std::optional<PageInkSnapshot> PageInkHistory::redo(const QList<InkStroke> &strokes, const PageInkAnchors &anchors) {
    if (m_redo.isEmpty())
        return std::nullopt;
    // Needs no trimming: undo and redo only move a step from one stack to the other, so both
    // together never exceed what push() allowed.
    m_undo.append(PageInkSnapshot{strokes, anchors});
    return m_redo.takeLast();
}

void PageInkHistory::clear() {
    m_undo.clear();
    m_redo.clear();
}

} // namespace zd
