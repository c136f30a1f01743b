#pragma once
// The edits of page ink over a note's pages, apart from any view: strokes in content
// coordinates (x from the page's content edge, y from the top of the document), each anchored
// to the block beside which it was written; the display list that moves anchored strokes with
// their blocks; erasing whole strokes or parts of them with their anchors; and the page's
// own undo history of stroke and anchor snapshots.
#include "core/ink/ink_stroke.h"
#include "models/note/page_ink_anchor.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

// ---- anchors (insertion-ordered, one per stroke id)

std::optional<PageInkAnchor> pageInkAnchorOf(const PageInkAnchors &anchors, qint64 id);
// Replaces the anchor of `id` in its place, or appends it.
void pageInkSetAnchor(PageInkAnchors &anchors, qint64 id, const PageInkAnchor &anchor);
void pageInkRemoveAnchor(PageInkAnchors &anchors, qint64 id);
QHash<qint64, PageInkAnchor> pageInkAnchorHash(const PageInkAnchors &anchors);
// The anchors whose stroke is among `strokes`, in anchor order.
PageInkAnchors pageInkLiveAnchors(const PageInkAnchors &anchors, const QList<InkStroke> &strokes);

// ---- strokes

// The stroke moved from layer to content coordinates: minus the origin, plus the scroll offset.
InkStroke pageInkStrokeToContent(const InkStroke &stroke, QPointF origin, double scrollOffset);
// A pencil stroke carries the pencil texture.
InkStroke pageInkStampTexture(const InkStroke &stroke, InkTool currentTool);
// A copy with `dy` added to every point's y; everything else stays.
InkStroke pageInkTranslateStrokeY(const InkStroke &stroke, double dy);
// Equal sizes and, key by key, equal values (two NaNs match).
bool pageInkBlockTopsEqual(const QHash<QString, double> &a, const QHash<QString, double> &b);
// 1 + the largest id, 1 when there is none at or above 1.
qint64 pageInkNextStrokeId(const QList<InkStroke> &strokes);

// ---- display

// The strokes as shown: each anchored stroke at its anchor's distance below its block's
// current top. Caches its list against the block tops; the very same list comes back while
// no block moved and nothing was marked dirty.
class PageInkDisplay {
public:
    // The top of a block as laid out now, or none when the editor has no rectangle for it.
    using BlockTop = std::function<std::optional<double>(const QString &blockId)>;

    const QList<InkStroke> &resolve(const QList<InkStroke> &strokes, const PageInkAnchors &anchors,
                                    const BlockTop &topOf);
    void markDirty() { m_dirty = true; }
    void reset();
    bool dirty() const { return m_dirty; }
    // The block tops the current list was built for (NaN for a block without a rectangle).
    QHash<QString, double> lastBlockTops() const;
    // Bumped each time a new list is built (views repaint, tests look).
    quint64 generation() const { return m_generation; }

private:
    std::optional<QList<InkStroke>> m_cache;
    QStringList m_blockIds;   // the anchors' distinct blocks, in anchor order
    QList<double> m_lastTops; // in the order of m_blockIds
    bool m_dirty = true;
    quint64 m_generation = 0;
};

// ---- erasing

// Removes the strokes in `hitIds` and their anchors.
void pageInkEraseWhole(QList<InkStroke> &strokes, PageInkAnchors &anchors, const QList<qint64> &hitIds);
// Cuts the hit strokes along the eraser path. `displayed` is the display list the path was
// drawn over; the path is moved into each stroke's stored coordinates before the cut. The
// pieces take the stroke's place and hang on its block at their own distance.
void pageInkErasePartial(QList<InkStroke> &strokes, PageInkAnchors &anchors, const QList<qint64> &hitIds,
                         const QList<InkPoint> &path, const QList<InkStroke> &displayed,
                         const std::function<qint64()> &allocateId);

// ---- undo

struct PageInkSnapshot {
    QList<InkStroke> strokes;
    PageInkAnchors anchors;
};

// Two stacks of snapshots, the newest last; at most 30 undo steps, redo unbounded (it can
// only grow by undoing). Kept in memory only.
class PageInkHistory {
public:
    static constexpr int kMaxUndo = 30;

    // Records the state before a change; the redo stack empties.
    void push(const QList<InkStroke> &strokes, const PageInkAnchors &anchors);
    // The state to restore, with the current one kept for the other direction; none when
    // the stack is empty.
    std::optional<PageInkSnapshot> undo(const QList<InkStroke> &strokes, const PageInkAnchors &anchors);
    std::optional<PageInkSnapshot> redo(const QList<InkStroke> &strokes, const PageInkAnchors &anchors);
    bool canUndo() const { return !m_undo.isEmpty(); }
    bool canRedo() const { return !m_redo.isEmpty(); }
    qsizetype undoDepth() const { return m_undo.size(); }
    void clear();

private:
    QList<PageInkSnapshot> m_undo;
    QList<PageInkSnapshot> m_redo;
};

} // namespace zd
