#pragma once
// The select tool of an ink canvas: which strokes, text boxes and fills are selected, the
// marquee and lasso that pick them, the move, scale and rotation that change them, and
// copying, cutting, pasting and deleting them through the in-process ink clipboard.
//
// All geometry is in canvas units (before the view's zoom and pan). The selection keeps
// only ids and the gesture in progress; the ink itself stays with the surface behind
// InkSelectionHost, and each change of ink is one `commitEdit` there, so it is one undo
// step. Nothing changes in the ink while the pointer is down: a move or transform is a
// preview until the pointer goes up. UI thread only.
#include "core/ink/ink_selection_host.h"
#include "core/ink/ink_transform.h"

#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>

#include <optional>
#include <utility>

namespace zd {

// How a drag on empty canvas selects.
enum class SelectMode {
    rect,  // marquee
    lasso, // free loop
};

// An insertion-ordered set of ids.
class InkIdSet {
public:
    InkIdSet() = default;
    explicit InkIdSet(const QList<qint64> &ids);

    bool contains(qint64 id) const { return m_set.contains(id); }
    bool isEmpty() const { return m_order.isEmpty(); }
    int size() const { return int(m_order.size()); }
    void insert(qint64 id);
    void clear();
    const QList<qint64> &ids() const { return m_order; }
    bool operator==(const InkIdSet &other) const { return m_order == other.m_order; }

private:
    QList<qint64> m_order;
    QSet<qint64> m_set;
};

namespace InkSelectionGeometry {
constexpr double kBoundsSlop = 8;          // a press this far outside the frame still moves it
constexpr double kHandleHitRadius = 12;    // a press this close to a handle grabs it
constexpr double kLassoMinStepSquared = 4; // lasso points are at least 2 units apart
constexpr double kMinStrokeWidth = 0.25;
constexpr double kMaxStrokeWidth = 64;
} // namespace InkSelectionGeometry

// Answers pointInPolygon for many points against one loop: the loop's edges are filed by
// horizontal bands, so a point only walks the edges that cross its band. Same answers as
// InkSelection::pointInPolygon.
class InkLoopHitIndex {
public:
    explicit InkLoopHitIndex(const QList<QPointF> &polygon);
    bool contains(const QPointF &point) const;

private:
    std::pair<int, int> bandRange(double low, double high) const;

    QList<QPointF> m_polygon;
    QList<QList<int>> m_bands; // edge i runs from vertex i - 1 (the last for 0) to vertex i
    double m_top = 0, m_bottom = 0;
    double m_bandHeight = 0;
    bool m_plain = false; // test every edge
};

class InkSelection {
public:
    explicit InkSelection(InkSelectionHost &host);
    InkSelection(const InkSelection &) = delete;
    InkSelection &operator=(const InkSelection &) = delete;

    // --- The selection and its rules -----------------------------------------------------

    SelectMode selectMode() const { return m_selectMode; }
    // Switching drops an open marquee or lasso.
    void setSelectMode(SelectMode mode);

    const InkIdSet &selectedStrokeIds() const { return m_selectedStrokeIds; }
    const InkIdSet &selectedEntityIds() const { return m_selectedEntityIds; }
    bool isEmpty() const { return m_selectedStrokeIds.isEmpty() && m_selectedEntityIds.isEmpty(); }
    // Replaces the selection (no view update).
    void setSelection(const InkIdSet &strokeIds, const InkIdSet &entityIds);
    // Empties both id sets; no view update by itself.
    void clearSelection();

    // May the item be selected, moved, transformed or erased: not the text box open for
    // typing, and on a visible, unlocked layer (or a layer the list does not know, or any
    // layer while the surface has no list).
    bool isStrokeEditable(const InkStroke &stroke) const;
    bool isEntityEditable(const InkEntity &entity) const;

    // The box a stroke's paint covers; none for a stroke without points or with an unusable
    // value.
    static std::optional<QRectF> strokeBounds(const InkStroke &stroke);
    // A text box's box, the box of a fill's outline; none for other kinds, an empty
    // outline, the zero rect or an unusable value.
    static std::optional<QRectF> entityBounds(const InkEntity &entity);

    // The smallest rect around the selected items; none when nothing selected is found.
    std::optional<QRectF> selectedUnionBounds() const;
    // Inside the union bounds grown by 8 on every side.
    bool pointInSelectedBounds(const QPointF &point) const;
    // Even-odd rule; false for fewer than three vertices.
    static bool pointInPolygon(const QPointF &point, const QList<QPointF> &polygon);

    // Replace the selection from the open marquee (items whose bounds overlap it strictly)
    // or the lasso (items whose bounds' centre lies inside the loop).
    void updateMarqueeSelection();
    void updateLassoSelection();

    // --- Gestures -------------------------------------------------------------------------

    const std::optional<QPointF> &marqueeStart() const { return m_marqueeStart; }
    const std::optional<QPointF> &marqueeEnd() const { return m_marqueeEnd; }
    // The normalised marquee while both ends are set.
    std::optional<QRectF> marqueeRect() const;
    const QList<QPointF> &lassoPoints() const { return m_lassoPoints; }
    const std::optional<QPointF> &moveStart() const { return m_moveStart; }
    QPointF moveOffset() const { return m_moveOffset; }
    bool isMoving() const { return m_moveStart.has_value(); }

    SelectionHandle activeHandle() const { return m_activeHandle; }
    bool isTransforming() const { return m_activeHandle != SelectionHandle::none; }
    const std::optional<QRectF> &transformStartBounds() const { return m_transformStartBounds; }
    const QList<InkStroke> &transformStrokes() const { return m_transformStrokes; }
    const QList<InkEntityPtr> &transformEntities() const { return m_transformEntities; }
    QPointF transformPivot() const { return m_transformPivot; }
    double transformScaleX() const { return m_transformScaleX; }
    double transformScaleY() const { return m_transformScaleY; }
    double transformRotation() const { return m_transformRotation; }
    double rotateStartAngle() const { return m_rotateStartAngle; }
    bool isTransformIdentity() const;

    // The pointer in canvas units. A press on a handle begins a transform, one inside the
    // grown frame a move, else a lasso or a marquee (clearing the selection). `shift` is
    // the Shift key at that move: it keeps a corner scale's proportions and snaps a
    // rotation to 15-degree steps. Up commits a move or transform; cancel drops whatever
    // is in progress and commits nothing.
    void pointerDown(const QPointF &point);
    void pointerMove(const QPointF &point, bool shift);
    void pointerUp();
    void pointerCancel();
    // Anything of a selection in force: selected items, a marquee, lasso points, a move or
    // a transform.
    bool isAnythingInForce() const;
    // Escape: clears the selection and drops every gesture, in one view update; false (and
    // nothing done) when nothing was in force.
    bool dropEverything();

    // Begins a transform of the selection by `handle` of `bounds` (pointer down on it).
    void beginTransform(SelectionHandle handle, const QRectF &bounds, const QPointF &pointer);
    // Ends a move: the selected items shifted by the offset, as one edit; nothing when the
    // offset is zero.
    void commitMoveSelection();
    // Ends a transform: the captured items scaled or rotated about the pivot, as one edit;
    // always leaves the transform state reset.
    void commitTransformSelection();
    // Abandons a transform; no view update by itself.
    void resetTransformState();

    // The frame to draw: during a transform the bounds it began with, else the union
    // bounds shifted by the move offset.
    std::optional<QRectF> frameRect() const;
    // `extras` with the selected text boxes and fills shifted by the move in progress, for
    // painting while the pointer drags them.
    QList<InkEntityPtr> visibleExtras(const QList<InkEntityPtr> &extras) const;

    // --- Clipboard ------------------------------------------------------------------------

    // The selected strokes and entities to the ink clipboard; the number copied (0 leaves
    // the clipboard as it was).
    int copySelectionToClipboard();
    // The clipboard's ink with new ids onto the active layer (locked or not), 16 units
    // down and right of where it was copied, on top of everything, as one edit; the pasted
    // items become the selection. The number pasted.
    int pasteFromClipboard();
    // Removes the selected items as one edit and clears the selection; with `toast`, the
    // surface announces how many went.
    void deleteSelectedStrokes(bool toast = true);
    // Copy and, when that copied anything, delete with the toast. The number cut.
    int cutSelection();

private:
    bool isLayerEditable(int layerId) const;
    static bool isLayerEditable(const QList<InkLayer> &layers, int layerId);
    static bool isEntityEditable(const QList<InkLayer> &layers, const std::optional<qint64> &editingTextBox,
                                 const InkEntity &entity);
    void replaceSelection(InkIdSet strokes, InkIdSet entities);

    InkSelectionHost &m_host;

    SelectMode m_selectMode = SelectMode::rect;
    InkIdSet m_selectedStrokeIds;
    InkIdSet m_selectedEntityIds;
    std::optional<QPointF> m_marqueeStart;
    std::optional<QPointF> m_marqueeEnd;
    QList<QPointF> m_lassoPoints;
    std::optional<QPointF> m_moveStart;
    QPointF m_moveOffset;

    SelectionHandle m_activeHandle = SelectionHandle::none;
    std::optional<QRectF> m_transformStartBounds;
    QList<InkStroke> m_transformStrokes;
    QList<InkEntityPtr> m_transformEntities;
    QPointF m_transformPivot;
    double m_transformScaleX = 1;
    double m_transformScaleY = 1;
    double m_transformRotation = 0;
    double m_rotateStartAngle = 0;
};

// The canvas painter's layer inputs: empty unless some visible layer is translucent;
// otherwise the visible layers' ids bottom first and their opacities. A NaN opacity
// counts as opaque.
QList<int> inkPaintLayerOrder(const QList<InkLayer> &layers);
QHash<int, double> inkPaintLayerOpacity(const QList<InkLayer> &layers);

} // namespace zd
