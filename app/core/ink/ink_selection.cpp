/*
 * Turns pointer gestures into a selection of strokes and entities, previews a move or transform,
 * and hands the host one edit with its diff when the gesture ends. No single field names the
 * running gesture: the active handle, the move start, the lasso points and the marquee corners
 * tell it, and they are tested in that order. The selection is held as ids and looked up in the
 * host's current lists on each use, so ids that have gone match nothing. Clipboard and delete
 * operations use the same commit path. Two functions at the end prepare layer order and opacity
 * for painting.
 */
#include "core/ink/ink_selection.h"

#include "core/ink/ink_bounds.h"
#include "core/ink/ink_pen_look.h"
#include "core/ink/ink_stroke_clipboard.h"
#include "core/ink/shape_fill_entity.h"
#include "core/ink/stroke_entity.h"
#include "core/ink/text_box_entity.h"

#include <algorithm>
#include <cmath>

namespace zd {

using namespace InkSelectionGeometry;

namespace {

// Strict overlap: rects that only touch along an edge do not overlap.
bool selectionOverlapsStrictly(const QRectF &a, const QRectF &b) {
    // A rect of zero size still overlaps a box it lies strictly inside. For a box from 0 to 10 and
    // a point rect at 5, both 0 < 5 and 10 > 5 hold on each axis.
    return a.left() < b.right() && a.right() > b.left() && a.top() < b.bottom() && a.bottom() > b.top();
}

// Inside the rect grown by the press slop on every side.
bool grownContains(const QRectF &bounds, const QPointF &point) {
    const QRectF grown = bounds.adjusted(-kBoundsSlop, -kBoundsSlop, kBoundsSlop, kBoundsSlop);
    // Points exactly on the grown edge count as inside.
    return point.x() >= grown.left() && point.x() <= grown.right() && point.y() >= grown.top() &&
           point.y() <= grown.bottom();
}

// Done by hand because QRectF's own union skips a rectangle with zero width and height, while here
// such a box still extends the result.
void growSelectionBox(std::optional<QRectF> &acc, const QRectF &r) {
    if (!acc) {
        acc = r;
        return;
    }
    const double left = std::min(acc->left(), r.left());
    const double top = std::min(acc->top(), r.top());
    const double right = std::max(acc->right(), r.right());
    const double bottom = std::max(acc->bottom(), r.bottom());
    acc = QRectF(QPointF(left, top), QPointF(right, bottom));
}

InkStroke shiftedStroke(const InkStroke &stroke, const QPointF &offset) {
    InkStroke moved = stroke;
    for (InkPoint &p : moved.points) {
        p.x += offset.x();
        p.y += offset.y();
    }
    return moved;
}

// The entity moved by `offset`; the very same entity for a kind that has no move.
InkEntityPtr shiftedEntity(const InkEntityPtr &entity, const QPointF &offset) {
    // The casts are unchecked and rely on kind() agreeing with the real class. Callers compare the
    // returned pointer with the one passed in to learn whether a move took place.
    switch (entity->kind()) {
    case InkEntityKind::textBox:
        return translateTextBox(std::static_pointer_cast<const TextBoxEntity>(entity), offset);
    case InkEntityKind::shapeFill:
        return translateShapeFill(std::static_pointer_cast<const ShapeFillEntity>(entity), offset);
    default:
        return entity;
    }
}

QSet<qint64> selectionIdsOf(const QList<InkStroke> &strokes) {
    QSet<qint64> ids;
    ids.reserve(strokes.size());
    for (const InkStroke &s : strokes)
        ids.insert(s.id);
    return ids;
}

QSet<qint64> selectionIdsOf(const QList<InkEntityPtr> &entities) {
    QSet<qint64> ids;
    ids.reserve(entities.size());
    for (const InkEntityPtr &e : entities)
        ids.insert(e->id());
    return ids;
}

// The diff of an edit that replaced `oldStrokes` by `newStrokes` and `oldEntities` by
// `newEntities`, pairwise and in order.
InkEntityDiff replacementDiff(const QList<InkStroke> &oldStrokes, const QList<InkStroke> &newStrokes,
                              const QList<InkEntityPtr> &oldEntities, const QList<InkEntityPtr> &newEntities) {
    // Strokes come first in both lists and entities after them, so removed[i] is the old form of
    // added[i] as long as the paired input lists have equal lengths.
    InkEntityDiff diff;
    diff.added.reserve(newStrokes.size() + newEntities.size());
    diff.removed.reserve(oldStrokes.size() + oldEntities.size());
    for (const InkStroke &s : newStrokes)
        diff.added.append(StrokeEntity::fromStroke(s));
    diff.added.append(newEntities);
    for (const InkStroke &s : oldStrokes)
        diff.removed.append(StrokeEntity::fromStroke(s));
    diff.removed.append(oldEntities);
    return diff;
}

} // namespace

// ---- Loop hit index ----------------------------------------------------------------------

InkLoopHitIndex::InkLoopHitIndex(const QList<QPointF> &polygon) : m_polygon(polygon) {
    // Sorts the loop's edges into horizontal bands so that testing many points against a long
    // lasso looks at a few edges per point. Fewer than three points leave the index empty, and
    // contains then answers false.
    const qsizetype n = polygon.size();
    if (n < 3)
        return;
    m_top = m_bottom = polygon[0].y();
    for (const QPointF &p : polygon) {
        m_top = std::min(m_top, p.y());
        m_bottom = std::max(m_bottom, p.y());
    }
    // An infinite y range cannot be divided into bands, so the edge-by-edge test takes over.
    if (!std::isfinite(m_top) || !std::isfinite(m_bottom)) {
        m_plain = true;
        return;
    }
    // Each edge goes into the bands its y range crosses. Loops whose edges would fill more
    // entries than a few per edge (long zig-zags) are tested edge by edge instead.
    const int bands = int(std::clamp<qsizetype>(n, 1, 4096));
    m_bandHeight = (m_bottom - m_top) / bands;
    // A loop with no height would make bandRange divide by zero. The negated comparison also
    // catches a height that is not a number.
    if (!(m_bandHeight > 0)) {
        m_plain = true;
        return;
    }
    m_bands.resize(bands);
    // A loop of 100 points gets 100 bands and a budget of 800 + 1024 = 1824 entries. If each edge
    // crossed the full height there would be 100 × 100 = 10000, so the index is given up and the
    // plain test used.
    const qsizetype budget = 8 * n + 1024;
    qsizetype entries = 0;
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const auto [first, last] = bandRange(std::min(polygon[i].y(), polygon[j].y()),
                                             std::max(polygon[i].y(), polygon[j].y()));
        entries += last - first + 1;
        if (entries > budget) {
            m_bands.clear();
            m_plain = true;
            return;
        }
        // An edge is stored as the index of one end; the other end is the vertex before it, with
        // the last vertex before vertex 0. contains rebuilds the edge by the same rule.
        for (int b = first; b <= last; ++b)
            m_bands[b].append(int(i));
    }
}

// Edges and points go through the same rounding, which keeps their order, so a point whose y lies
// between the ends of an edge falls in one of the bands that hold this edge. The clamp matters at
// the lower rim: with a top of 0 and five bands of height 2, y = 10 computes to band 5 and is put
// into band 4.
std::pair<int, int> InkLoopHitIndex::bandRange(double low, double high) const {
    const int last = int(m_bands.size()) - 1;
    const auto band = [&](double y) { return std::clamp(int(std::floor((y - m_top) / m_bandHeight)), 0, last); };
    return {band(low), band(high)};
}

bool InkLoopHitIndex::contains(const QPointF &point) const {
    const qsizetype n = m_polygon.size();
    if (n < 3)
        return false;
    if (m_plain)
        return InkSelection::pointInPolygon(point, m_polygon);
    // No edge has exactly one end above a point beyond the loop's y range.
    if (!(point.y() >= m_top && point.y() <= m_bottom))
        return false;
    // Only the edges of the point's band can have exactly one end above it; they are tested
    // with the same crossing rule as pointInPolygon, in the same order.
    const QList<int> &edges = m_bands[bandRange(point.y(), point.y()).first];
    bool inside = false;
    for (const int i : edges) {
        const QPointF &pi = m_polygon[i];
        const QPointF &pj = m_polygon[i == 0 ? n - 1 : i - 1];
        if ((pi.y() > point.y()) != (pj.y() > point.y())) {
            // Must remain the same expression as in pointInPolygon. Otherwise a point near an edge
            // could be inside for an indexed loop and outside for a plain one.
            const double crossX = pi.x() + (pj.x() - pi.x()) * (point.y() - pi.y()) / (pj.y() - pi.y() + 1e-12);
            if (point.x() < crossX)
                inside = !inside;
        }
    }
    return inside;
}

// ---- InkIdSet ----------------------------------------------------------------------------

InkIdSet::InkIdSet(const QList<qint64> &ids) {
    for (qint64 id : ids)
        insert(id);
}

// The list keeps the order of first insertion and the set answers lookups. They must hold the same
// ids, so a repeated id is refused before either one changes.
void InkIdSet::insert(qint64 id) {
    if (m_set.contains(id))
        return;
    m_set.insert(id);
    m_order.append(id);
}

void InkIdSet::clear() {
    m_order.clear();
    m_set.clear();
}

// ---- Selection and rules -----------------------------------------------------------------

InkSelection::InkSelection(InkSelectionHost &host) : m_host(host) {}

// Drops a marquee or lasso in progress, since its points mean nothing in the other mode. The
// selection and a running move or transform are left alone, and no view update is requested.
void InkSelection::setSelectMode(SelectMode mode) {
    m_selectMode = mode;
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_lassoPoints.clear();
}

// Takes the ids as given, without looking them up in the host or testing their layers, and
// requests no view update.
void InkSelection::setSelection(const InkIdSet &strokeIds, const InkIdSet &entityIds) {
    m_selectedStrokeIds = strokeIds;
    m_selectedEntityIds = entityIds;
}

void InkSelection::clearSelection() {
    m_selectedStrokeIds.clear();
    m_selectedEntityIds.clear();
}

bool InkSelection::isLayerEditable(int layerId) const { return isLayerEditable(m_host.effectiveLayers(), layerId); }

// Refuses just a layer that is found and is hidden or locked. With no layers at all, or with an id
// that no layer has, the content counts as editable, so that it does not become unreachable.
bool InkSelection::isLayerEditable(const QList<InkLayer> &layers, int layerId) {
    if (layers.isEmpty())
        return true;
    for (const InkLayer &layer : layers) {
        if (layer.id == layerId)
            return layer.visible && !layer.locked;
    }
    return true;
}

bool InkSelection::isStrokeEditable(const InkStroke &stroke) const { return isLayerEditable(stroke.layerId); }

bool InkSelection::isEntityEditable(const InkEntity &entity) const {
    return isEntityEditable(m_host.effectiveLayers(), m_host.editingTextBoxId(), entity);
}

// The text box being edited is kept out of marquee and lasso selections, whatever its layer
// allows. The layers and the box id are parameters so that a loop over many entities asks the host
// for them once.
bool InkSelection::isEntityEditable(const QList<InkLayer> &layers, const std::optional<qint64> &editingTextBox,
                                    const InkEntity &entity) {
    if (entity.kind() == InkEntityKind::textBox && editingTextBox && *editingTextBox == entity.id())
        return false;
    return isLayerEditable(layers, entity.layerId());
}

std::optional<QRectF> InkSelection::strokeBounds(const InkStroke &stroke) {
    const QRectF bounds = pkStrokePaintBounds(stroke);
    // The zero rectangle at the origin is how pkStrokePaintBounds reports that there is no box.
    // Passed on as a real box, it would stretch a union to the origin.
    if (bounds == QRectF(0, 0, 0, 0))
        return std::nullopt;
    return bounds;
}

// Gives no box for an unusable entity or for a kind other than text box and shape fill. Since
// marquee and lasso both need a box, such entities cannot be picked with them.
std::optional<QRectF> InkSelection::entityBounds(const InkEntity &entity) {
    if (!isUsableInkEntity(entity))
        return std::nullopt;
    std::optional<QRectF> bounds;
    switch (entity.kind()) {
    case InkEntityKind::textBox: {
        const InkRect &b = static_cast<const TextBoxEntity &>(entity).bbox();
        // The edges are put in order because a box may be stored with left and right, or top and
        // bottom, swapped, and the overlap test expects left to be at most right.
        bounds = QRectF(QPointF(std::min(b.left, b.right), std::min(b.top, b.bottom)),
                        QPointF(std::max(b.left, b.right), std::max(b.top, b.bottom)));
        break;
    }
    case InkEntityKind::shapeFill: {
        const QList<QPointF> &vertices = static_cast<const ShapeFillEntity &>(entity).vertices();
        if (vertices.isEmpty())
            return std::nullopt;
        double left = vertices[0].x(), right = left, top = vertices[0].y(), bottom = top;
        for (const QPointF &v : vertices) {
            left = std::min(left, v.x());
            right = std::max(right, v.x());
            top = std::min(top, v.y());
            bottom = std::max(bottom, v.y());
        }
        bounds = QRectF(QPointF(left, top), QPointF(right, bottom));
        break;
    }
    default:
        return std::nullopt;
    }
    if (*bounds == QRectF(0, 0, 0, 0))
        return std::nullopt;
    return bounds;
}

// Recomputed from the host's lists on each call, so it follows edits made elsewhere. The result is
// none when nothing is selected, when the selected ids no longer exist, or when no selected item
// has a box.
std::optional<QRectF> InkSelection::selectedUnionBounds() const {
    if (isEmpty())
        return std::nullopt;
    std::optional<QRectF> acc;
    if (!m_selectedStrokeIds.isEmpty()) {
        for (const InkStroke &s : m_host.strokes()) {
            if (!m_selectedStrokeIds.contains(s.id))
                continue;
            if (const auto b = strokeBounds(s))
                growSelectionBox(acc, *b);
        }
    }
    if (!m_selectedEntityIds.isEmpty()) {
        for (const InkEntityPtr &e : m_host.extraEntities()) {
            if (!m_selectedEntityIds.contains(e->id()))
                continue;
            if (const auto b = entityBounds(*e))
                growSelectionBox(acc, *b);
        }
    }
    return acc;
}

bool InkSelection::pointInSelectedBounds(const QPointF &point) const {
    const std::optional<QRectF> b = selectedUnionBounds();
    if (!b)
        return false;
    return grownContains(*b, point);
}

// Even-odd rule: counts the edges that a ray from the point towards larger x crosses. In the
// square from (0, 0) to (10, 10), the point (4, 5) meets the side at x = 10 but not the one at x =
// 0; one crossing means inside. Where a loop crosses itself, areas enclosed twice count as
// outside.
bool InkSelection::pointInPolygon(const QPointF &point, const QList<QPointF> &polygon) {
    const qsizetype n = polygon.size();
    if (n < 3)
        return false;
    bool inside = false;
    for (qsizetype i = 0, j = n - 1; i < n; j = i++) {
        const QPointF &pi = polygon[i];
        const QPointF &pj = polygon[j];
        // The strict comparison on both ends counts a vertex level with the point as not above it.
        // An edge passing through that height is therefore counted once at a shared vertex, and
        // horizontal edges are skipped.
        if ((pi.y() > point.y()) != (pj.y() > point.y())) {
            const double crossX = pi.x() + (pj.x() - pi.x()) * (point.y() - pi.y()) / (pj.y() - pi.y() + 1e-12);
            if (point.x() < crossX)
                inside = !inside;
        }
    }
    return inside;
}

// Replaces both id sets before the single view update, so the host does not draw new strokes
// together with old entities.
void InkSelection::replaceSelection(InkIdSet strokes, InkIdSet entities) {
    m_selectedStrokeIds = std::move(strokes);
    m_selectedEntityIds = std::move(entities);
    m_host.updateView();
}

std::optional<QRectF> InkSelection::marqueeRect() const {
    if (!m_marqueeStart || !m_marqueeEnd)
        return std::nullopt;
    // Dragging up or left gives negative sizes, which the overlap test cannot handle. From (50,
    // 40) to (10, 20) this yields left 10, top 20, width 40 and height 20.
    return QRectF(*m_marqueeStart, *m_marqueeEnd).normalized();
}

// Builds the selection anew from the current rectangle on each call instead of adding to it, so
// items drop out again when the marquee shrinks. Any overlap of the painted box is enough; the box
// need not be enclosed.
void InkSelection::updateMarqueeSelection() {
    const std::optional<QRectF> rect = marqueeRect();
    if (!rect)
        return;
    const QList<InkLayer> layers = m_host.effectiveLayers();
    const std::optional<qint64> editingTextBox = m_host.editingTextBoxId();
    InkIdSet strokes;
    for (const InkStroke &s : m_host.strokes()) {
        if (!isLayerEditable(layers, s.layerId))
            continue;
        if (const auto b = strokeBounds(s); b && selectionOverlapsStrictly(*b, *rect))
            strokes.insert(s.id);
    }
    InkIdSet entities;
    for (const InkEntityPtr &e : m_host.extraEntities()) {
        if (!isEntityEditable(layers, editingTextBox, *e))
            continue;
        if (const auto b = entityBounds(*e); b && selectionOverlapsStrictly(*b, *rect))
            entities.insert(e->id());
    }
    replaceSelection(std::move(strokes), std::move(entities));
}

// Selects an item when the centre of its box lies in the loop, not its outline. A long stroke
// whose ends stick out is still taken, while one that just grazes the loop is not.
void InkSelection::updateLassoSelection() {
    // Fewer than three points enclose nothing, so a selection that still exists is cleared, and
    // the view is updated just in that case.
    if (m_lassoPoints.size() < 3) {
        if (!isEmpty()) {
            clearSelection();
            m_host.updateView();
        }
        return;
    }
    // Built once per update and used for strokes and entities alike. It is rebuilt with each
    // pointer move, because each added point also moves the closing edge.
    const InkLoopHitIndex loop(m_lassoPoints);
    const auto inLoop = [&](const QPointF &c) { return loop.contains(c); };
    const QList<InkLayer> layers = m_host.effectiveLayers();
    const std::optional<qint64> editingTextBox = m_host.editingTextBoxId();
    InkIdSet strokes;
    for (const InkStroke &s : m_host.strokes()) {
        if (!isLayerEditable(layers, s.layerId))
            continue;
        if (const auto b = strokeBounds(s); b && inLoop(b->center()))
            strokes.insert(s.id);
    }
    InkIdSet entities;
    for (const InkEntityPtr &e : m_host.extraEntities()) {
        if (!isEntityEditable(layers, editingTextBox, *e))
            continue;
        if (const auto b = entityBounds(*e); b && inLoop(b->center()))
            entities.insert(e->id());
    }
    replaceSelection(std::move(strokes), std::move(entities));
}

// ---- Gestures ----------------------------------------------------------------------------

bool InkSelection::isTransformIdentity() const {
    return m_transformScaleX == 1 && m_transformScaleY == 1 && m_transformRotation == 0;
}

// Chooses the gesture for this press, in order: a handle, a move from within the grown selection
// box, then lasso or marquee by mode. Handles come first because a press near one may also lie
// inside the grown box and would otherwise start a move. Without a selection box neither a handle
// nor a move is possible.
void InkSelection::pointerDown(const QPointF &point) {
    const std::optional<QRectF> b = selectedUnionBounds();
    if (b) {
        const SelectionHandle handle = hitHandle(point, *b, kHandleHitRadius);
        if (handle != SelectionHandle::none) {
            beginTransform(handle, *b, point);
            return;
        }
    }
    if (b && grownContains(*b, point)) {
        m_moveStart = point;
        m_moveOffset = QPointF();
        m_marqueeStart.reset();
        m_marqueeEnd.reset();
        m_lassoPoints.clear();
    } else if (m_selectMode == SelectMode::lasso) {
        m_lassoPoints = {point};
        m_marqueeStart.reset();
        m_marqueeEnd.reset();
        // Starting a new lasso or marquee outside the current box gives up the old selection at
        // once, before the pointer moves.
        clearSelection();
    } else {
        m_marqueeStart = point;
        m_marqueeEnd = point;
        clearSelection();
    }
    m_host.updateView();
}

// Updates the preview of the gesture that pointerDown chose, with the same order of tests as
// pointerUp. Moves and transforms change just the preview values here, and the strokes in the host
// stay as they are until the pointer is released.
void InkSelection::pointerMove(const QPointF &point, bool shift) {
    if (isTransforming()) {
        if (!m_transformStartBounds)
            return;
        if (m_activeHandle == SelectionHandle::rotate) {
            // The turn is measured from the angle at the press, so the selection does not jump
            // when the handle is grabbed. With y pointing down, a press straight above the pivot
            // gives −π/2; moving to its right gives 0 − (−π/2) = π/2, a quarter turn clockwise.
            const double angle =
                std::atan2(point.y() - m_transformPivot.y(), point.x() - m_transformPivot.x()) - m_rotateStartAngle;
            m_transformRotation = snapRotation(shift, angle);
            m_transformScaleX = 1;
            m_transformScaleY = 1;
        } else {
            // The scale is worked out from the box at the press and not from the previous move, so
            // rounding does not build up during a long drag.
            const auto [sx, sy] = scaleForHandle(m_activeHandle, m_transformPivot, point, shift, *m_transformStartBounds);
            m_transformScaleX = sx;
            m_transformScaleY = sy;
            m_transformRotation = 0;
        }
        m_host.updateView();
        return;
    }
    if (m_moveStart) {
        m_moveOffset = point - *m_moveStart;
        m_host.updateView();
        return;
    }
    if (m_selectMode == SelectMode::lasso && !m_lassoPoints.isEmpty()) {
        const QPointF d = point - m_lassoPoints.last();
        // Small steps are measured from the last stored point, not the last event, so slow drawing
        // still adds a point once the distance has added up. The selection is refreshed even when
        // no point was stored.
        if (d.x() * d.x() + d.y() * d.y() >= kLassoMinStepSquared)
            m_lassoPoints.append(point);
        updateLassoSelection();
        return;
    }
    if (m_marqueeStart) {
        m_marqueeEnd = point;
        updateMarqueeSelection();
    }
}

// Finishes the running gesture. Move and transform commit an edit to the host, while lasso and
// marquee leave the selection they built and just remove their own outline.
void InkSelection::pointerUp() {
    if (isTransforming()) {
        commitTransformSelection();
    } else if (m_moveStart) {
        commitMoveSelection();
    } else if (m_selectMode == SelectMode::lasso && !m_lassoPoints.isEmpty()) {
        updateLassoSelection();
        m_lassoPoints.clear();
        m_host.updateView();
    } else if (m_marqueeStart) {
        // No final update is needed, because each marquee move has already refreshed the
        // selection.
        m_marqueeStart.reset();
        m_marqueeEnd.reset();
        m_host.updateView();
    }
}

// Abandons the gesture without an edit. As the host's items were not touched during the preview,
// clearing the state is enough to bring back the old picture. The selection itself stays.
void InkSelection::pointerCancel() {
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_lassoPoints.clear();
    m_moveStart.reset();
    m_moveOffset = QPointF();
    resetTransformState();
    m_host.updateView();
}

bool InkSelection::isAnythingInForce() const {
    return !isEmpty() || m_marqueeStart || !m_lassoPoints.isEmpty() || m_moveStart || isTransforming();
}

// Unlike pointerCancel, this clears the selection too. The return value tells the caller whether
// there was anything to drop, and with nothing in force the view is not updated.
bool InkSelection::dropEverything() {
    if (!isAnythingInForce())
        return false;
    clearSelection();
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_lassoPoints.clear();
    m_moveStart.reset();
    m_moveOffset = QPointF();
    resetTransformState();
    m_host.updateView();
    return true;
}

// Records the selected items, the pivot and the box as they are at the press. The box stays fixed
// for the whole gesture, since the scale is computed against it. Other gesture state is cleared so
// that pointerMove and pointerUp find just one gesture.
void InkSelection::beginTransform(SelectionHandle handle, const QRectF &bounds, const QPointF &pointer) {
    m_transformStrokes.clear();
    m_transformEntities.clear();
    for (const InkStroke &s : m_host.strokes()) {
        if (m_selectedStrokeIds.contains(s.id))
            m_transformStrokes.append(s);
    }
    for (const InkEntityPtr &e : m_host.extraEntities()) {
        if (m_selectedEntityIds.contains(e->id()))
            m_transformEntities.append(e);
    }
    m_transformPivot = pivotForHandle(handle, bounds);
    m_activeHandle = handle;
    m_transformStartBounds = bounds;
    m_transformScaleX = 1;
    m_transformScaleY = 1;
    m_transformRotation = 0;
    // Used by rotation alone; for the scaling handles it is kept at 0.
    m_rotateStartAngle = handle == SelectionHandle::rotate ? std::atan2(pointer.y() - m_transformPivot.y(),
                                                                        pointer.x() - m_transformPivot.x())
                                                           : 0.0;
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_lassoPoints.clear();
    m_moveStart.reset();
    m_moveOffset = QPointF();
    m_host.updateView();
}

void InkSelection::resetTransformState() {
    m_activeHandle = SelectionHandle::none;
    m_transformStartBounds.reset();
    m_transformStrokes.clear();
    m_transformEntities.clear();
    m_transformPivot = QPointF();
    m_transformScaleX = 1;
    m_transformScaleY = 1;
    m_transformRotation = 0;
    m_rotateStartAngle = 0;
}

// Applies the previewed offset to the selected items and commits them as one edit, with the old
// forms as removed and the new ones as added.
void InkSelection::commitMoveSelection() {
    const bool wasMoving = m_moveStart.has_value();
    // The offset is copied and the move state cleared before the commit. If it were still set
    // during the commit's view update, frameRect and visibleExtras would shift the already moved
    // items a second time.
    const QPointF offset = m_moveOffset;
    m_moveStart.reset();
    m_moveOffset = QPointF();
    if (!wasMoving)
        return;
    // A press and release without movement lands here, so a plain click on the selection does not
    // reach the host as an edit.
    if (offset.isNull() || isEmpty()) {
        m_host.updateView();
        return;
    }
    QList<InkStroke> strokes = m_host.strokes();
    QList<InkEntityPtr> entities = m_host.extraEntities();
    QList<InkStroke> oldStrokes, newStrokes;
    QList<InkEntityPtr> oldEntities, newEntities;
    for (InkStroke &s : strokes) {
        if (!m_selectedStrokeIds.contains(s.id))
            continue;
        // The old stroke must be saved before s is overwritten, because the diff needs both forms.
        // Replacing the item in place keeps its position in the list.
        InkStroke moved = shiftedStroke(s, offset);
        oldStrokes.append(s);
        newStrokes.append(moved);
        s = std::move(moved);
    }
    for (InkEntityPtr &e : entities) {
        if (!m_selectedEntityIds.contains(e->id()))
            continue;
        InkEntityPtr moved = shiftedEntity(e, offset);
        // The same pointer back means this kind cannot be moved, so it is left out of the diff.
        if (moved == e)
            continue;
        oldEntities.append(e);
        newEntities.append(moved);
        e = std::move(moved);
    }
    if (oldStrokes.isEmpty() && oldEntities.isEmpty()) {
        m_host.updateView();
        return;
    }
    m_host.commitEdit(strokes, entities, replacementDiff(oldStrokes, newStrokes, oldEntities, newEntities));
}

// Turns the previewed scale or rotation into an edit. Nothing is committed when the transform is
// the identity, when there is no start box, or when no selected item was found at the press.
void InkSelection::commitTransformSelection() {
    if (!m_transformStartBounds || isTransformIdentity() ||
        (m_transformStrokes.isEmpty() && m_transformEntities.isEmpty())) {
        resetTransformState();
        m_host.updateView();
        return;
    }
    const QPointF pivot = m_transformPivot;
    const double sx = m_transformScaleX;
    const double sy = m_transformScaleY;
    const double angle = m_transformRotation;
    const double f = baseWidthScaleFactor(sx, sy);
    // The items recorded at the press supply just the ids. The geometry is taken from the host's
    // current lists, so an item removed since the press is not brought back.
    const QSet<qint64> strokeIds = selectionIdsOf(m_transformStrokes);
    const QSet<qint64> entityIds = selectionIdsOf(m_transformEntities);

    QList<InkStroke> strokes = m_host.strokes();
    QList<InkEntityPtr> entities = m_host.extraEntities();
    QList<InkStroke> oldStrokes, newStrokes;
    QList<InkEntityPtr> oldEntities, newEntities;
    for (InkStroke &s : strokes) {
        if (!strokeIds.contains(s.id))
            continue;
        InkStroke changed = s;
        changed.points = transformStrokePoints(pivot, s.points, angle, sx, sy);
        // One factor serves both axes because a stroke has a single width. The clamp loses
        // information: once a width has been held at a limit, scaling back by the inverse does not
        // restore the old one.
        changed.width = std::clamp(s.width * f, kMinStrokeWidth, kMaxStrokeWidth);
        oldStrokes.append(s);
        newStrokes.append(changed);
        s = std::move(changed);
    }
    for (InkEntityPtr &e : entities) {
        if (!entityIds.contains(e->id()))
            continue;
        InkEntityPtr changed;
        if (e->kind() == InkEntityKind::textBox)
            changed = transformTextBox(static_cast<const TextBoxEntity &>(*e), pivot, angle, sx, sy);
        else if (e->kind() == InkEntityKind::shapeFill)
            changed = transformShapeFill(static_cast<const ShapeFillEntity &>(*e), pivot, angle, sx, sy);
        else
            continue;
        oldEntities.append(e);
        newEntities.append(changed);
        e = std::move(changed);
    }
    // Reset before the commit, so that a view update triggered by it no longer shows the preview
    // on top of the changed items.
    resetTransformState();
    if (oldStrokes.isEmpty() && oldEntities.isEmpty()) {
        m_host.updateView();
        return;
    }
    m_host.commitEdit(strokes, entities, replacementDiff(oldStrokes, newStrokes, oldEntities, newEntities));
}

// During a transform this is the box from the press, without the current scale or rotation.
// Otherwise it is the selection's box shifted by the move offset, which is zero when no move is
// running.
std::optional<QRectF> InkSelection::frameRect() const {
    if (isTransforming())
        return m_transformStartBounds;
    const std::optional<QRectF> b = selectedUnionBounds();
    if (!b)
        return std::nullopt;
    return b->translated(m_moveOffset);
}

// Gives the extra entities as they should look during a move. Without a move under way, the list
// is returned as it is.
QList<InkEntityPtr> InkSelection::visibleExtras(const QList<InkEntityPtr> &extras) const {
    if (!m_moveStart || m_moveOffset.isNull() || m_selectedEntityIds.isEmpty())
        return extras;
    // Replacing pointers in this list detaches it from the one passed in, so the preview does not
    // alter the caller's list.
    QList<InkEntityPtr> shown = extras;
    for (InkEntityPtr &e : shown) {
        if (m_selectedEntityIds.contains(e->id()))
            e = shiftedEntity(e, m_moveOffset);
    }
    return shown;
}

// ---- Clipboard ---------------------------------------------------------------------------

int InkSelection::copySelectionToClipboard() {
    if (isEmpty())
        return 0;
    // Items are gathered in the host's list order, not the order of selection, so their stacking
    // is kept when they are pasted.
    QList<InkStroke> strokes;
    for (const InkStroke &s : m_host.strokes()) {
        if (m_selectedStrokeIds.contains(s.id))
            strokes.append(s);
    }
    QList<InkEntityPtr> entities;
    for (const InkEntityPtr &e : m_host.extraEntities()) {
        if (m_selectedEntityIds.contains(e->id()))
            entities.append(e);
    }
    // Selected ids that match nothing leave the previous clipboard content in place.
    if (strokes.isEmpty() && entities.isEmpty())
        return 0;
    InkStrokeClipboard::setMixed(strokes, entities);
    return int(strokes.size() + entities.size());
}

int InkSelection::pasteFromClipboard() {
    if (!InkStrokeClipboard::hasContent())
        return 0;
    // Pasted items go to the active layer, whichever layer they were copied from.
    const int layer = m_host.effectiveActiveLayerId();
    const QList<InkStroke> pastedStrokes =
        remapStrokesForPaste([this] { return m_host.allocateStrokeId(); }, InkStrokeClipboard::strokes(), layer);
    QList<InkEntityPtr> pastedEntities;
    // Text boxes and shape fills are rebuilt with new ids, and other kinds are passed over. Their
    // ids come from the same allocator as those of the strokes.
    for (const InkEntityPtr &e : InkStrokeClipboard::entities()) {
        if (e->kind() == InkEntityKind::textBox) {
            const auto &box = static_cast<const TextBoxEntity &>(*e);
            const InkRect &b = box.bbox();
            const QPointF d = InkTransform::kPasteOffset;
            // The offset is added to all four edges, which moves the box and keeps its size. With
            // an offset of (d, d), edges 10 and 30 become 10 + d and 30 + d, still 20 apart.
            pastedEntities.append(box.copyWith({.id = m_host.allocateStrokeId(),
                                                .layerId = layer,
                                                .bbox = InkRect{b.left + d.x(), b.top + d.y(), b.right + d.x(),
                                                                b.bottom + d.y()}}));
        } else if (e->kind() == InkEntityKind::shapeFill) {
            const auto &fill = static_cast<const ShapeFillEntity &>(*e);
            QList<QPointF> vertices;
            vertices.reserve(fill.vertices().size());
            for (const QPointF &v : fill.vertices())
                vertices.append(v + InkTransform::kPasteOffset);
            pastedEntities.append(
                std::make_shared<const ShapeFillEntity>(m_host.allocateStrokeId(), layer, fill.color(), vertices));
        }
    }
    if (pastedStrokes.isEmpty() && pastedEntities.isEmpty())
        return 0;

    // Appended at the end of the host's lists, so the pasted items come after the existing ones.
    QList<InkStroke> strokes = m_host.strokes();
    strokes.append(pastedStrokes);
    QList<InkEntityPtr> entities = m_host.extraEntities();
    entities.append(pastedEntities);

    InkEntityDiff diff;
    InkIdSet strokeIds, entityIds;
    for (const InkStroke &s : pastedStrokes) {
        diff.added.append(StrokeEntity::fromStroke(s));
        strokeIds.insert(s.id);
    }
    for (const InkEntityPtr &e : pastedEntities) {
        diff.added.append(e);
        entityIds.insert(e->id());
    }
    // The commit's view update shows the pasted items already selected.
    m_selectedStrokeIds = std::move(strokeIds);
    m_selectedEntityIds = std::move(entityIds);
    m_host.commitEdit(strokes, entities, diff);
    return int(pastedStrokes.size() + pastedEntities.size());
}

// Splits the host's lists into kept and removed items, then commits the kept ones with a diff that
// has removals alone.
void InkSelection::deleteSelectedStrokes(bool toast) {
    if (isEmpty())
        return;
    QList<InkStroke> kept, removed;
    for (const InkStroke &s : m_host.strokes())
        (m_selectedStrokeIds.contains(s.id) ? removed : kept).append(s);
    QList<InkEntityPtr> keptEntities, removedEntities;
    for (const InkEntityPtr &e : m_host.extraEntities())
        (m_selectedEntityIds.contains(e->id()) ? removedEntities : keptEntities).append(e);
    // Returns before anything changes, so a selection whose ids match nothing does not produce an
    // empty edit.
    if (removed.isEmpty() && removedEntities.isEmpty())
        return;
    InkEntityDiff diff;
    for (const InkStroke &s : removed)
        diff.removed.append(StrokeEntity::fromStroke(s));
    diff.removed.append(removedEntities);
    // Cleared before the commit, so that a view update during it does not look for a frame around
    // deleted items. The counts below come from the local lists and are unaffected.
    clearSelection();
    m_marqueeStart.reset();
    m_marqueeEnd.reset();
    m_host.commitEdit(kept, keptEntities, diff);
    const int count = int(removed.size() + removedEntities.size());
    // Announced after the commit, and just when the host still reports itself mounted.
    if (toast && m_host.isMounted())
        m_host.announce(InkSelectionNotice::deleted, count);
}

// Deletes just when something was copied, so items are not removed without a copy on the
// clipboard. The result is the number of copied items.
int InkSelection::cutSelection() {
    const int n = copySelectionToClipboard();
    if (n > 0)
        deleteSelectedStrokes(true);
    return n;
}

// ---- Layer paint inputs ------------------------------------------------------------------

namespace {
// Hidden layers are counted as well, so a hidden layer with an opacity below 1 is enough to make
// the two functions below return entries.
bool anyLayerTranslucent(const QList<InkLayer> &layers) {
    return std::any_of(layers.cbegin(), layers.cend(), [](const InkLayer &l) { return l.opacity < 1; });
}
} // namespace

// An empty list means that no layer is translucent, and that layers need no separate treatment.
// With layer 1 opaque, layer 2 at 0.5 and layer 3 hidden, the order is 1, 2.
QList<int> inkPaintLayerOrder(const QList<InkLayer> &layers) {
    QList<int> order;
    if (!anyLayerTranslucent(layers))
        return order;
    for (const InkLayer &l : layers) {
        if (l.visible)
            order.append(int(l.id));
    }
    return order;
}

// Uses the same two conditions as inkPaintLayerOrder, so each id in that order has an entry here
// when both get the same layers. The example above gives 1.0 for layer 1 and 0.5 for layer 2.
QHash<int, double> inkPaintLayerOpacity(const QList<InkLayer> &layers) {
    QHash<int, double> opacity;
    if (!anyLayerTranslucent(layers))
        return opacity;
    for (const InkLayer &l : layers) {
        if (l.visible)
            opacity.insert(int(l.id), l.opacity);
    }
    return opacity;
}

} // namespace zd
