// The layers of an ink canvas block as the canvas uses them: the effective list and active
// layer, what is visible and what is locked, and the application of a layers change, which
// may move ink to another layer or delete it (one undo step).
#include "views/ink_canvas/painted_ink_renderer.h"

#include "core/ink/ink_selection.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "services/saving/ink_stroke_store.h"

namespace zd {

namespace {

// Stands in when a block has no layers of its own, so that callers find a layer with id 0.
InkLayer defaultLayer() {
    InkLayer layer;
    layer.id = 0;
    layer.name = QStringLiteral("Layer 1");
    return layer;
}

} // namespace

// The local list wins as soon as one is set, even an empty one, so a layers change shows at once
// without waiting for the editor to hand the attributes back.
QList<InkLayer> PaintedInkRendererState::effectiveLayers() const {
    if (m_localLayers)
        return *m_localLayers;
    if (!m_in.attrs.layers.isEmpty())
        return m_in.attrs.layers;
    return {defaultLayer()};
}

// The chosen id counts only while its layer exists. With layers 0 and 2 and a stored id of 5 the
// answer is 0, the first in the list; an empty list also gives 0.
qint64 PaintedInkRendererState::effectiveActiveLayerId() const {
    const qint64 candidate = m_localActiveLayerId.value_or(m_in.attrs.activeLayerId);
    const QList<InkLayer> layers = effectiveLayers();
    for (const InkLayer &l : layers)
        if (l.id == candidate)
            return candidate;
    return layers.isEmpty() ? 0 : layers.first().id;
}

bool PaintedInkRendererState::isLayerVisible(qint64 layerId) const {
    for (const InkLayer &l : effectiveLayers())
        if (l.id == layerId)
            return l.visible;
    // A layer the list does not know counts as visible, and isLayerLocked likewise treats it as
    // unlocked.
    return true;
}

bool PaintedInkRendererState::isLayerLocked(qint64 layerId) const {
    for (const InkLayer &l : effectiveLayers())
        if (l.id == layerId)
            return l.locked;
    return false;
}

bool PaintedInkRendererState::isStrokeEditable(const InkStroke &stroke) const {
    // The selection's rule: on a visible, unlocked layer or one the list does not know.
    return m_selection->isStrokeEditable(stroke);
}

QList<InkStroke> PaintedInkRendererState::visibleStrokes() const {
    const QList<InkLayer> layers = effectiveLayers();
    QSet<qint64> visible;
    for (const InkLayer &l : layers)
        if (l.visible)
            visible.insert(l.id);
    // Nothing hidden: the very same list, so painters and caches see no change.
    if (visible.size() == layers.size())
        return m_strokes;
    QList<InkStroke> out;
    for (const InkStroke &s : m_strokes)
        if (visible.contains(s.layerId))
            out.append(s);
    return out;
}

// The erase preview is applied to the visible strokes on the way to the painter; the stored list
// does not change until the eraser completes.
QList<InkStroke> PaintedInkRendererState::paintedStrokes() {
    const QList<InkStroke> visible = visibleStrokes();
    return m_erasePreview.hasHits() ? m_erasePreview.apply(visible) : visible;
}

QList<int> PaintedInkRendererState::paintLayerOrder() const { return inkPaintLayerOrder(effectiveLayers()); }

QHash<int, double> PaintedInkRendererState::paintLayerOpacity() const {
    return inkPaintLayerOpacity(effectiveLayers());
}

// Compares position by position, so swapping two layers counts as a change even if nothing else
// differs. A new name or lock does not count, which lets the tile cache survive such edits.
bool PaintedInkRendererState::layerRenderingChanged(const QList<InkLayer> &before, const QList<InkLayer> &after) {
    if (before.size() != after.size())
        return true;
    for (qsizetype i = 0; i < before.size(); ++i)
        if (before[i].id != after[i].id || before[i].visible != after[i].visible || before[i].opacity != after[i].opacity)
            return true;
    return false;
}

// Entities are shared through pointers, so a fill is not altered but rebuilt with the same id,
// colour and vertices on the new layer. Other kinds come back as the same pointer.
InkEntityPtr PaintedInkRendererState::entityWithLayerId(const InkEntityPtr &entity, int layerId) {
    if (const auto *fill = dynamic_cast<const ShapeFillEntity *>(entity.get()))
        return std::make_shared<ShapeFillEntity>(fill->id(), layerId, fill->color(), fill->vertices());
    return entity;
}

// Works on copies of the ink in a fixed order: merge, deletion, then the layer list itself.
// Because the merge runs first, a change that merges layer 2 into 1 and also deletes 2 finds
// nothing left on 2: the ink survives and no undo step is made.
void PaintedInkRendererState::applyLayersChange(const InkLayersChange &change) {
    if (m_disposed)
        return;
    QList<InkStroke> list = m_strokes;
    QList<InkEntityPtr> entities = m_extraEntities;
    std::optional<QString> blobId = m_in.attrs.strokeBlobId;
    // Captures by reference, so each call writes the lists as they stand then, and a write after
    // the deletion continues from the blob id the merge's write returned.
    const auto write = [&] {
        if (!m_in.store) {
            qWarning() << "[InkCanvas] no ink storage: the layer change is not written";
            return;
        }
        const std::optional<QString> given = blobId && !blobId->isEmpty() ? blobId : std::nullopt;
        blobId = m_in.store->schedule(m_in.noteId, list, given, entities);
    };
    // A merge first: moves ink in place, without an undo entry.
    if (change.mergedFromLayerId && change.mergedToLayerId && *change.mergedFromLayerId != *change.mergedToLayerId) {
        const int from = int(*change.mergedFromLayerId), to = int(*change.mergedToLayerId);
        bool moved = false;
        for (InkStroke &s : list)
            if (s.layerId == from) {
                s.layerId = to;
                moved = true;
            }
        for (InkEntityPtr &e : entities)
            if (e && e->layerId() == from) {
                e = entityWithLayerId(e, to);
                moved = true;
            }
        if (moved) {
            write();
            m_extraEntities = entities;
            // The whole cache goes, since moved ink may now be painted in another order or with
            // another opacity.
            m_tileCache.clear();
        } else {
            list = m_strokes;
            entities = m_extraEntities;
        }
    }
    // A deletion: its ink goes in one undo step.
    if (change.deletedLayerId) {
        const int gone = int(*change.deletedLayerId);
        QList<InkStroke> keptStrokes, removedStrokes;
        QList<InkEntityPtr> keptEntities, removedEntities;
        for (const InkStroke &s : list)
            (s.layerId == gone ? removedStrokes : keptStrokes).append(s);
        for (const InkEntityPtr &e : entities)
            (e && e->layerId() == gone ? removedEntities : keptEntities).append(e);
        // Deleting an empty layer neither writes nor leaves an undo step that would do nothing.
        if (!removedStrokes.isEmpty() || !removedEntities.isEmpty()) {
            list = keptStrokes;
            entities = keptEntities;
            write();
            for (const InkStroke &s : removedStrokes)
                invalidateStroke(s);
            m_extraEntities = entities;
            // Pushed directly rather than through commit, so that the ink and the layer list go to
            // the editor in one report below. The entry holds ink only, not the layer.
            InkEntityDiff diff;
            for (const InkStroke &s : removedStrokes)
                diff.removed.append(StrokeEntity::fromStroke(s));
            diff.removed.append(removedEntities);
            m_undoStack.push(diff);
        }
    }
    const QList<InkLayer> newLayers = change.layers;
    // Has to run before the local list is replaced, as effectiveLayers would then return the new
    // layers and no difference would show.
    if (layerRenderingChanged(effectiveLayers(), newLayers))
        m_tileCache.clear();
    m_strokes = list;
    m_localLayers = newLayers;
    m_localActiveLayerId = change.activeLayerId;
    // Keeps the next id above every id in use: layers 0 and 3 make it at least 4. It never goes
    // down when layers are deleted.
    for (const InkLayer &l : newLayers)
        m_nextLayerId = std::max(m_nextLayerId, l.id + 1);
    setState();
    InkCanvasAttrs::Changes changes;
    changes.strokeBlobId = blobId;
    changes.strokeCount = qint64(list.size());
    changes.layers = newLayers;
    changes.activeLayerId = change.activeLayerId;
    sendAttrs(m_in.attrs.copyWith(changes));
}

} // namespace zd
