// The road of one stroke on an ink canvas block: the live stroke while it is drawn, the
// pencil texture, shape and grid snapping, the eraser preview and its final erase, and the
// one commit every ink edit ends in; undo and redo replay their entries the same way.
#include "views/ink_canvas/painted_ink_renderer.h"

#include "core/ink/ink_eraser_hit_tester.h"
#include "core/ink/ink_shape_recognizer.h"
#include "core/ink/ink_stroke_splitter.h"
#include "core/ink/stroke_entity.h"
#include "services/saving/ink_stroke_store.h"
#include "views/ink_canvas/ink_canvas_painter.h"

#include <QDebug>
#include <algorithm>
#include <cmath>

namespace zd {

namespace {

bool isEraser(InkTool tool) { return tool == InkTool::eraserVector || tool == InkTool::eraserPixel; }

InkEntityPtr entityOf(const InkStroke &stroke) { return StrokeEntity::fromStroke(stroke); }

} // namespace

// A pen stroke does nothing here: its first trace is the live stroke set by the first update. An
// eraser must start here, because this is where its mode is fixed and the previous gesture's path
// and hits are dropped.
void PaintedInkRendererState::dispatchStrokeStart(const InkStroke &stroke) {
    if (isEraser(stroke.tool))
        onEraserStart(stroke);
}

void PaintedInkRendererState::dispatchStrokeUpdate(const InkStroke &stroke) {
    if (isEraser(stroke.tool))
        onEraserUpdate(stroke);
    else
        onStrokeUpdate(stroke);
}

void PaintedInkRendererState::dispatchStrokeComplete(const InkStroke &stroke) {
    if (isEraser(stroke.tool))
        onEraserComplete(stroke);
    else
        onStrokeComplete(stroke);
}

// Each update replaces the whole live stroke. The stroke list, the undo stack and the store stay
// untouched until the stroke completes.
void PaintedInkRendererState::onStrokeUpdate(const InkStroke &stroke) {
    if (m_disposed)
        return;
    m_liveStroke.setValue(stroke);
}

bool PaintedInkRendererState::hasVisibleGrid(const QString &paperStyle) {
    return paperStyle == QLatin1String("grid") || paperStyle == QLatin1String("dotgrid");
}

// Works on a copy and moves each point on its own to the nearest multiple of 24. For example x =
// 35 gives 1.46, rounds to 1 and lands on 24, while x = 36 gives 1.5, rounds to 2 and lands on 48.
// Neighbouring points may end on the same spot; they are not merged.
InkStroke PaintedInkRendererState::snapStrokePointsToGrid(const InkStroke &stroke) {
    constexpr double grid = 24;
    InkStroke out = stroke;
    for (InkPoint &p : out.points) {
        // std::round takes halves away from zero.
        p.x = std::round(p.x / grid) * grid;
        p.y = std::round(p.y / grid) * grid;
    }
    return out;
}

void PaintedInkRendererState::onStrokeComplete(InkStroke stroke) {
    if (m_disposed)
        return;
    // A stroke without points leaves no undo entry and no write; just the live stroke has to go.
    if (stroke.points.isEmpty()) {
        m_liveStroke.setValue(std::nullopt);
        return;
    }
    // Set before recognition, so the recognizer is handed the stroke with its texture flag already
    // on.
    if (stroke.tool == InkTool::pencil && !stroke.pencilTexture)
        stroke.pencilTexture = true;
    bool recognised = false;
    const bool drawingTool = stroke.tool == InkTool::pen || stroke.tool == InkTool::pencil ||
                             stroke.tool == InkTool::marker || stroke.tool == InkTool::highlighter;
    if (m_in.attrs.shapeSnapEnabled && drawingTool) {
        if (std::optional<InkStroke> shape = InkShapeRecognizer::recognize(stroke)) {
            stroke = std::move(*shape);
            recognised = true;
        }
    }
    // Needs a recognised shape as well as the setting and a visible grid: snapping every point of
    // freehand ink would turn handwriting into steps. This runs after recognition because it works
    // on the shape's points.
    if (m_in.attrs.snapToGrid && hasVisibleGrid(m_in.attrs.paperStyle) && recognised)
        stroke = snapStrokePointsToGrid(stroke);
    QList<InkStroke> next = m_strokes;
    next.append(stroke);
    // Stays empty unless the page has to grow, so a commit never shrinks the page. With the lowest
    // ink at 700 the wanted height is 780: a page of 600 grows to 780, a page of 800 keeps its
    // height. Ink ending at 19950 would want 20030 and gets 20000.
    InkCanvasAttrs::Changes height;
    if (m_in.attrs.isAutoPage()) {
        // The page grows to hold the lowest ink, 80 below it, at most 20000.
        double bottom = 0;
        for (const InkStroke &s : next) {
            const QRectF b = InkCanvasPainter::strokeBoundsOf(s);
            // Empty or non-finite bounds are skipped, so one odd stroke cannot set the page
            // height.
            if (!b.isEmpty() && std::isfinite(b.bottom()))
                bottom = std::max(bottom, b.bottom());
        }
        const double trimmed = std::min(20000.0, bottom + 80);
        if (trimmed > m_in.attrs.height)
            height.height = trimmed;
    }
    commit(next, m_extraEntities, {entityOf(stroke)}, {}, {stroke}, {}, height);
}

// ---- the commit

QString PaintedInkRendererState::scheduleWrite(const QList<InkStroke> &strokes, const QList<InkEntityPtr> &entities) {
    if (!m_in.store) {
        qWarning() << "[InkCanvas] no ink storage: the edit is not written";
        return m_in.attrs.strokeBlobId.value_or(QString());
    }
    // An empty id is handed to the store as no id at all, so it has a single form of "none" to
    // deal with.
    const std::optional<QString> blob =
        m_in.attrs.strokeBlobId && !m_in.attrs.strokeBlobId->isEmpty() ? m_in.attrs.strokeBlobId : std::nullopt;
    return m_in.store->schedule(m_in.noteId, strokes, blob, entities);
}

void PaintedInkRendererState::invalidateStroke(const InkStroke &stroke) {
    const QRectF bounds = InkCanvasPainter::strokeBoundsOf(stroke);
    if (!bounds.isEmpty())
        m_tileCache.invalidateRect(bounds);
}

void PaintedInkRendererState::sendAttrs(const InkCanvasAttrs &next) {
    // The page mode is compared separately, so a change of it alone is still passed on whatever
    // the equality operator covers.
    if (next == m_in.attrs && next.pageMode == m_in.attrs.pageMode)
        return;
    // Until the editor hands them back, the canvas works on them.
    m_in.attrs = next;
    if (m_in.onAttrsChanged)
        m_in.onAttrsChanged(next);
}

// Applies an edit whose result the caller has already worked out: the new lists replace the old
// ones whole, while added and removed must describe the same difference, since undo relies on them
// alone. Both invalidate lists matter when erasing: the old stroke's area and the areas of its
// pieces need painting again.
void PaintedInkRendererState::commit(const QList<InkStroke> &newStrokes, const QList<InkEntityPtr> &newEntities,
                                     const QList<InkEntityPtr> &added, const QList<InkEntityPtr> &removed,
                                     const QList<InkStroke> &invalidateFirst, const QList<InkStroke> &invalidateThen,
                                     const InkCanvasAttrs::Changes &extra) {
    // Comes first because the id it returns goes into the attributes at the end.
    const QString blobId = scheduleWrite(newStrokes, newEntities);
    for (const InkStroke &s : invalidateFirst)
        invalidateStroke(s);
    for (const InkStroke &s : invalidateThen)
        invalidateStroke(s);
    InkEntityDiff diff;
    diff.added = added;
    diff.removed = removed;
    m_undoStack.push(diff);
    m_strokes = newStrokes;
    m_extraEntities = newEntities;
    // Cleared once the list holds the finished stroke, so the ink passes from the live stroke to
    // the list before the state is refreshed.
    m_liveStroke.setValue(std::nullopt);
    setState();
    // Starts from the caller's changes, so a new page height, the blob id and the stroke count
    // reach the editor in a single report.
    InkCanvasAttrs::Changes changes = extra;
    if (!blobId.isEmpty())
        changes.strokeBlobId = std::optional<QString>(blobId);
    changes.strokeCount = qint64(newStrokes.size());
    sendAttrs(m_in.attrs.copyWith(changes));
}

// ---- erasing

QList<InkStroke> PaintedInkRendererState::editableStrokes() const {
    QList<InkStroke> out;
    out.reserve(m_strokes.size());
    for (const InkStroke &s : m_strokes)
        if (isStrokeEditable(s))
            out.append(s);
    return out;
}

void PaintedInkRendererState::onEraserStart(const InkStroke &stroke) {
    // The mode is read once here and holds for the whole gesture; updates and completion do not
    // look at the tool again.
    m_eraserIsPixel = stroke.tool == InkTool::eraserPixel;
    m_erasePreview.reset();
    m_eraserPath = stroke.points;
    m_eraserHitIds.clear();
    updateEraserHits();
}

void PaintedInkRendererState::onEraserUpdate(const InkStroke &stroke) {
    m_eraserPath = stroke.points;
    updateEraserHits();
}

void PaintedInkRendererState::updateEraserHits() {
    if (m_eraserPath.isEmpty())
        return;
    const InkPoint &last = m_eraserPath.last();
    m_eraserCursor.setValue(QPointF(last.x, last.y));
    // The cursor follows every move, but the state is refreshed only when the preview reports a
    // change, which spares a repaint for moves that erase nothing new.
    if (m_erasePreview.update(editableStrokes(), m_eraserPath, m_eraserIsPixel)) {
        const QList<qint64> &ids = m_erasePreview.hitIds();
        m_eraserHitIds = QSet<qint64>(ids.begin(), ids.end());
        setState();
    }
}

bool PaintedInkRendererState::endErasePreview() {
    // Must be read before the reset, which drops the hits. Callers that end without a commit use
    // the answer to decide whether the previewed erasure has to be painted away.
    const bool shown = m_erasePreview.hasHits();
    m_erasePreview.reset();
    m_eraserCursor.setValue(std::nullopt);
    return shown;
}

void PaintedInkRendererState::onEraserComplete(const InkStroke &stroke) {
    if (m_disposed)
        return;
    // A final stroke without points falls back on the path of the last update.
    m_eraserPath = stroke.points.isEmpty() ? m_eraserPath : stroke.points;
    const bool shown = endErasePreview();
    if (!m_eraserPath.isEmpty()) {
        // The hits are computed afresh from the full path rather than taken from the preview, so
        // the erase matches the final points.
        const QList<qint64> hits = InkEraserHitTester::hitStrokes(m_eraserPath, editableStrokes());
        m_eraserHitIds = QSet<qint64>(hits.begin(), hits.end());
    }
    if (m_eraserHitIds.isEmpty()) {
        m_eraserPath.clear();
        if (shown)
            setState();
        return;
    }
    QList<InkStroke> next;
    QList<InkStroke> removed, pieces;
    for (const InkStroke &s : m_strokes) {
        if (!m_eraserHitIds.contains(s.id)) {
            next.append(s);
            continue;
        }
        if (!m_eraserIsPixel) {
            removed.append(s);
            continue;
        }
        // New ids are allocated for pieces on demand. An empty result means nothing of the stroke
        // is left: it is recorded as removed with no pieces.
        const QList<InkStroke> parts =
            InkStrokeSplitter::split(m_eraserPath, [this] { return allocateStrokeId(); }, s);
        // One part with the old id means the path touched the stroke but cut nothing, so it stays
        // out of the undo entry.
        if (parts.size() == 1 && parts.first().id == s.id) {
            next.append(s);
            continue;
        }
        // A stroke cut in the middle gives one removed entry and two added ones; the pieces take
        // its place in the list, which keeps the painting order.
        removed.append(s);
        for (const InkStroke &piece : parts) {
            next.append(piece);
            pieces.append(piece);
        }
    }
    // Hits without any actual cut: no write and no empty undo step, just a refresh if a preview
    // was showing.
    if (removed.isEmpty() && pieces.isEmpty()) {
        m_eraserPath.clear();
        m_eraserHitIds.clear();
        if (shown)
            setState();
        return;
    }
    QList<InkEntityPtr> added, gone;
    for (const InkStroke &p : pieces)
        added.append(entityOf(p));
    for (const InkStroke &r : removed)
        gone.append(entityOf(r));
    // Cleared before the commit, which refreshes the state and should not find hits of strokes
    // that are gone.
    m_eraserHitIds.clear();
    m_eraserPath.clear();
    commit(next, m_extraEntities, added, gone, removed, pieces);
}

void PaintedInkRendererState::onStrokeCancel() {
    if (m_disposed)
        return;
    m_liveStroke.setValue(std::nullopt);
    m_eraserPath.clear();
    m_eraserHitIds.clear();
    if (endErasePreview())
        setState();
}

// ---- undo and redo

void PaintedInkRendererState::undo() {
    if (std::optional<InkEntityDiff> entry = m_undoStack.popForUndo())
        applyDiff(*entry, false);
}

void PaintedInkRendererState::redo() {
    if (std::optional<InkEntityDiff> entry = m_undoStack.popForRedo())
        applyDiff(*entry, true);
}

// Redo applies the entry as recorded, undo applies it with the sides swapped. If an erase removed
// stroke 7 and added 12 and 13, undo brings back 7 and drops 12 and 13. Nothing is pushed on the
// undo stack here, unlike in commit.
void PaintedInkRendererState::applyDiff(const InkEntityDiff &diff, bool redo) {
    const QList<InkEntityPtr> &toAdd = redo ? diff.added : diff.removed;
    const QList<InkEntityPtr> &toRemove = redo ? diff.removed : diff.added;
    QList<InkStroke> addStrokes, removeStrokes;
    QList<InkEntityPtr> addEntities;
    QSet<qint64> removeStrokeIds, removeEntityIds;
    for (const InkEntityPtr &e : toAdd) {
        if (const auto *s = dynamic_cast<const StrokeEntity *>(e.get()))
            addStrokes.append(s->toStroke());
        else if (e)
            addEntities.append(e);
    }
    for (const InkEntityPtr &e : toRemove) {
        if (const auto *s = dynamic_cast<const StrokeEntity *>(e.get())) {
            removeStrokes.append(s->toStroke());
            removeStrokeIds.insert(s->id());
        } else if (e) {
            removeEntityIds.insert(e->id());
        }
    }
    QList<InkStroke> next;
    for (const InkStroke &s : m_strokes)
        if (!removeStrokeIds.contains(s.id))
            next.append(s);
    next.append(addStrokes);
    // An entry holds no list positions, so the order is rebuilt from the ids: 3 and 9 with 7
    // restored become 3, 9, 7 and then 3, 7, 9.
    std::stable_sort(next.begin(), next.end(), [](const InkStroke &a, const InkStroke &b) { return a.id < b.id; });
    QList<InkEntityPtr> entities;
    for (const InkEntityPtr &e : m_extraEntities)
        if (e && !removeEntityIds.contains(e->id()))
            entities.append(e);
    entities.append(addEntities);

    const QString blobId = scheduleWrite(next, entities);
    for (const InkStroke &s : addStrokes)
        invalidateStroke(s);
    for (const InkStroke &s : removeStrokes)
        invalidateStroke(s);
    qint64 top = 0;
    for (const InkStroke &s : next)
        top = std::max(top, s.id);
    for (const InkEntityPtr &e : entities)
        top = std::max(top, e->id());
    // The counter only moves up. Lowering it after an undo could give a new stroke the id of one
    // that another entry still refers to. With the counter at 14 and a highest id of 7 it stays
    // 14.
    m_nextStrokeId = std::max(m_nextStrokeId, top + 1);
    m_strokes = next;
    m_extraEntities = entities;
    m_liveStroke.setValue(std::nullopt);
    setState();
    // No height is set, so a page that grew for a stroke keeps its size when the stroke is undone.
    InkCanvasAttrs::Changes changes;
    if (!blobId.isEmpty())
        changes.strokeBlobId = std::optional<QString>(blobId);
    changes.strokeCount = qint64(next.size());
    sendAttrs(m_in.attrs.copyWith(changes));
}

} // namespace zd
