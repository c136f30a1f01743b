// Pointer input of the infinite canvas: routing of presses, hover, wheel, tablet and native
// gestures; the hit tests; the press gestures (select, move, resize, marquee, pan, pinch);
// drawing edges from ports; smart guides and group drops; node creation and groups.
#include "views/canvas/infinite_canvas_widget.h"

#include "core/canvas/canvas_geometry.h"
#include "core/canvas/edge_geometry.h"
#include "core/decorations/decoration.h"
#include "core/settings/settings_service.h"
#include "theme/colors.h"
#include "views/canvas/canvas_edge_styling.h"
#include "views/canvas/canvas_node_creation.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/canvas/canvas_node_renderer.h"
#include "l10n/app_localizations.h"

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QFileDialog>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QTabletEvent>
#include <QTimer>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace zd {

// Hands out a reference to one flag shared by the whole process, so a caller can both read it and
// set it. onPointerDown sets it when a right press lands on an editable canvas.
bool &blockContextMenuClaimed() {
    static bool claimed = false;
    return claimed;
}

namespace {

// Grid step in canvas units, used by snap: 35 goes to 24 and 37 goes to 48, the nearest multiples.
constexpr double kGrid = 24;
// Upper limit, in canvas units, for either side of a node while applyResize runs.
constexpr double kMaxNodeSide = 2000;
// Compared with distances in canvas units and not divided by zoom, so the grab area shrinks and
// grows on screen with the ports: at zoom 0.5 it covers 6 pixels.
constexpr double kPortRadius = 12;
// Screen pixels, unlike kPortRadius. hitTestEdge divides by zoom, so at zoom 2 the tolerance is 7
// canvas units and feels the same under the pointer at each zoom.
constexpr double kEdgeTolerancePx = 14;

// Half-open test: the left and top borders belong to the box, the right and bottom ones do not. A
// point on the border shared by two adjoining boxes thus falls into just one of them, and an empty
// box holds no point. QRectF::contains counts all four borders, so it is no drop-in replacement.
bool contains(const QRectF &r, QPointF p) {
    return r.left() <= p.x() && p.x() < r.right() && r.top() <= p.y() && p.y() < r.bottom();
}

// Measure for choosing among nested groups: the group with the smallest area is taken as the
// innermost.
double area(const CanvasNode &n) { return n.width * n.height; }

QPointF cornerOf(const QRectF &r, CanvasResizeCorner c) {
    switch (c) {
    case CanvasResizeCorner::topLeft:
        return r.topLeft();
    case CanvasResizeCorner::topRight:
        return r.topRight();
    case CanvasResizeCorner::bottomLeft:
        return r.bottomLeft();
    case CanvasResizeCorner::bottomRight:
        break;
    }
    return r.bottomRight();
}

double length(QPointF v) { return std::hypot(v.x(), v.y()); }

} // namespace

// --- pointer routing ---------------------------------------------------------------------------

void InfiniteCanvasWidgetState::onPointerDown(const CanvasPointerDown &e) {
    // Handles what must happen at the moment of the press: focus, the context menu and double
    // taps. The gesture itself is begun by onScaleStart, which pointerPress calls right after this
    // method, so state set here is already visible there.
    pointerKind = e.kind;
    const bool readOnly = isReadOnly();
    if (!m_view.hasFocus() && !readOnly)
        requestKeyboardFocus();
    // An exact comparison: a right press made while another button is held does not open the menu.
    if (e.buttons == Qt::RightButton) {
        if (!readOnly)
            blockContextMenuClaimed() = true;
        // While a menu or the group label editor is open, no second one is started. The two
        // positions are copied because the press event is gone by the time the timer fires.
        if (!menuOpen) {
            const QPointF global = e.global;
            const QPointF local = e.local;
            // After the current frame; dropped when the view has gone meanwhile.
            QTimer::singleShot(0, &m_view, [this, global, local] {
                if (showContextMenu)
                    showContextMenu(global, local);
            });
        }
        return;
    }
    // Touch and pen count as primary whatever buttons they report; a mouse needs the left button
    // and no other.
    const bool primaryLike = e.buttons == Qt::LeftButton || e.kind != CanvasPointerKind::mouse;
    const bool interactivePreview = m_host.readOnly && m_host.preview;
    // Taps are tracked on an editable canvas and in an interactive preview; in other read-only
    // states the press ends here.
    if (!primaryLike || !(!readOnly || interactivePreview))
        return;
    const QDateTime now = localNow();
    const qint64 elapsed = lastTapTime.msecsTo(now);
    const double distance = length(e.local - lastTapPosition);
    // Two presses less than 350 ms and 20 screen pixels apart make a double tap, such as presses
    // 200 ms and 5 pixels apart. The test for a negative interval keeps a clock that was set back
    // from pairing them.
    if (elapsed >= 0 && elapsed < 350 && distance < 20) {
        // A date far in the past makes the pair used up. Otherwise a third press within 350 ms of
        // the first would be taken for another double tap.
        lastTapTime = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
        handleDoubleTap(e.local);
        return;
    }
    lastTapTime = now;
    lastTapPosition = e.local;
}

// Looks at decorations first, then nodes, then the empty canvas. A decoration that is hit consumes
// the tap even when it is no sticky note, so nothing beneath it reacts.
void InfiniteCanvasWidgetState::handleDoubleTap(QPointF screenPoint) {
    const QPointF p = screenToCanvas(screenPoint);
    const bool editable = !isReadOnly();
    const bool interactivePreview = m_host.readOnly && m_host.preview;
    if (!m_data->decorations.isEmpty() && (editable || interactivePreview)) {
        const qsizetype hit = hitTestDecoration(p);
        if (hit >= 0) {
            const Json &record = m_data->decorations.at(hit).get();
            // The is_object test has to come first, because value() throws on JSON that is not an
            // object. A record without a kind yields an empty string and is not edited.
            if (record.is_object() && record.value("kind", std::string()) == "sticky_note") {
                const QString id = m_data->decorations.idAt(hit);
                setState([&] { editingStickyNoteId = id; });
            }
            return;
        }
    }
    if (editable) {
        // A null result means empty canvas, where a double tap makes a new text node at that
        // point.
        CanvasNode *node = hitTestNode(p);
        if (!node) {
            m_creation->createTextNode(p);
            return;
        }
        // Copied so that the state changes below depend on the id and not on a pointer into the
        // node list.
        const QString id = node->id;
        if (node->type == QLatin1String("text")) {
            setState([&] {
                selectedNodeIds.clear();
                selectedNodeIds.insert(id);
                editingNodeId = id;
            });
        } else if (node->type == QLatin1String("note_ref")) {
            setState([&] {
                if (expandedNoteRefIds.contains(id))
                    expandedNoteRefIds.remove(id);
                else
                    expandedNoteRefIds.insert(id);
            });
        } else if (node->type == QLatin1String("image")) {
            // Image nodes also carry other attachments. Those whose mime type is missing or does
            // not start with "image/" are opened through the host, provided they have a resource
            // id; a real picture does nothing on a double tap.
            const QString mime = node->mime.value_or(QString());
            if (!mime.startsWith(QLatin1String("image/")) && node->resourceId && m_host.onOpenAttachment)
                m_host.onOpenAttachment(*node->resourceId, node->label.value_or(QString()));
        }
        return;
    }
    // Reached in a preview when no decoration was hit, whether the tap landed on a node or on
    // empty canvas.
    if (interactivePreview && m_host.onActivate)
        m_host.onActivate();
}

// Works out what lies under an idle pointer and stores it for currentCursor and
// hitTestConnectionPoint. pointerMove calls it while no press is active, so the hover state stays
// frozen during a drag.
void InfiniteCanvasWidgetState::onPointerHover(QPointF local) {
    const QPointF p = screenToCanvas(local);
    const bool editable = !isReadOnly();
    // Handles and ports are only drawn on an editable canvas.
    const auto handle = editable ? hitTestResizeHandle(p) : std::nullopt;
    // A resize handle hides the node under it, and a node hides the edges under it, so the later
    // hit tests are skipped when an earlier one has succeeded.
    CanvasNode *node = handle ? nullptr : hitTestNode(p);
    CanvasEdge *edge = handle || node ? nullptr : hitTestEdge(p);
    std::optional<std::pair<QString, int>> port;
    if (!handle && editable) {
        if (const auto hit = hitTestConnectionPoint(p))
            port = std::make_pair(hit->first, int(hit->second));
    }
    std::optional<QString> newNode = node ? std::optional<QString>(node->id) : std::nullopt;
    // A port can be grabbed a little outside its node's shape. Keeping the node hovered there
    // matters because hitTestConnectionPoint looks at the hovered and selected nodes; without it
    // an unselected node would lose its port on the next move.
    if (!newNode && port)
        newNode = port->first;
    // A port wins over an edge that ends in it, so the two are not highlighted together.
    std::optional<QString> newEdge = edge && !port ? std::optional<QString>(edge->id) : std::nullopt;
    const std::optional<CanvasResizeCorner> corner = handle ? std::optional(handle->second) : std::nullopt;
    // Mouse moves come in great numbers; state is changed when one of the four values differs and
    // not for each move.
    if (port == hoveredPort && corner == hoveredResizeCorner && newNode == hoveredNodeId && newEdge == hoveredEdgeId)
        return;
    setState([&] {
        hoveredPort = port;
        hoveredResizeCorner = corner;
        hoveredNodeId = newNode;
        hoveredEdgeId = newEdge;
    });
}

// Zooms by one step around the pointer. A positive delta zooms out here, the reverse of Qt's wheel
// angle, which is why wheelEvent passes the angle negated. Over an expanded note reference the
// wheel leaves the canvas as it is.
void InfiniteCanvasWidgetState::onWheel(QPointF local, double verticalDelta) {
    if (isReadOnly() || isOverExpandedNoteRef(local))
        return;
    const double factor = verticalDelta > 0 ? 0.92 : 1.08;
    setState([&] {
        // The clamp has to come before the pan is computed. At the zoom limit next equals zoom,
        // the formula below gives back the old pan, and the canvas does not creep.
        const double next = canvasClampZoom(zoom * factor);
        // Keeps the canvas point under the pointer in place. With the pointer at 300, pan 100 and
        // zoom 1 that point is 200; at zoom 1.08 the pan becomes 300 - 216 = 84, and 200 * 1.08 +
        // 84 is 300 again.
        panOffset = local - ((local - panOffset) / zoom) * next;
        zoom = next;
    });
    notifyViewportChanged();
}

// The order is the precedence: held space first, then running drags, then hover. Running gestures
// must come before hover, as the hover values are those from before the press.
Qt::CursorShape InfiniteCanvasWidgetState::currentCursor() const {
    const auto diagonal = [](CanvasResizeCorner c) {
        // SizeBDiagCursor slopes like a slash, which fits the top right and bottom left corners;
        // the other two need the backslash form.
        return c == CanvasResizeCorner::topRight || c == CanvasResizeCorner::bottomLeft ? Qt::SizeBDiagCursor
                                                                                         : Qt::SizeFDiagCursor;
    };
    if (spaceHeld)
        return Qt::OpenHandCursor;
    if (draggingNodeId)
        return Qt::ClosedHandCursor;
    if (resizingNodeId && resizeCorner)
        return diagonal(*resizeCorner);
    if (hoveredResizeCorner)
        return diagonal(*hoveredResizeCorner);
    if (hoveredPort)
        return Qt::CrossCursor;
    return Qt::ArrowCursor;
}

// Gives the part of the view taken up by content, in screen pixels and with a margin of 40 on each
// side. The result is empty when there are no nodes or when the padded content lies wholly outside
// the view.
std::optional<QRectF> InfiniteCanvasWidgetState::contentScreenRect() {
    if (m_data->nodes.isEmpty())
        return std::nullopt;
    const QRectF bounds = contentVisualBounds(zoom);
    QRectF screen(canvasToScreen(bounds.topLeft()), canvasToScreen(bounds.bottomRight()));
    // Padding comes before clipping, so content just outside still counts: in a view 800 wide,
    // content that begins at 830 is padded to 790 and reported as 790 to 800.
    screen = screen.normalized().adjusted(-40, -40, 40, 40);
    const QRectF view(QPointF(0, 0), viewSize);
    const double left = std::max(screen.left(), view.left());
    const double top = std::max(screen.top(), view.top());
    const double right = std::min(screen.right(), view.right());
    const double bottom = std::min(screen.bottom(), view.bottom());
    // Touching borders count as no overlap, which also keeps a rectangle without width or height
    // from being reported.
    if (left >= right || top >= bottom)
        return std::nullopt;
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// Joins many requests into one call of the listener. While a timer is pending, further calls
// return at once, and the rectangle is computed when the timer fires, so it reflects the latest
// pan, zoom and nodes.
void InfiniteCanvasWidgetState::scheduleContentRectPublish() {
    if (!m_host.contentRectListener || contentRectPublishPending)
        return;
    contentRectPublishPending = true;
    QTimer::singleShot(0, &m_view, [this] {
        // Cleared before the listener runs, so that a change made by the listener can schedule the
        // next report.
        contentRectPublishPending = false;
        if (m_host.contentRectListener)
            m_host.contentRectListener(contentScreenRect());
    });
}

// The view's area in canvas units; hitTestSmartGuides uses it to leave out nodes that are off
// screen.
QRectF InfiniteCanvasWidgetState::visibleRect() const {
    return QRectF(screenToCanvas(QPointF(0, 0)), screenToCanvas(QPointF(viewSize.width(), viewSize.height())))
        .normalized();
}

void InfiniteCanvasWidgetState::centerOn(QPointF c) {
    setState([&] {
        // A canvas point is shown at c * zoom + pan, solved here for the middle of the view. In a
        // view 800 wide at zoom 2, centring x = 100 gives a pan of 400 - 200 = 200.
        panOffset = QPointF(viewSize.width() / 2 - c.x() * zoom, viewSize.height() / 2 - c.y() * zoom);
    });
    notifyViewportChanged();
}

// --- hit testing -------------------------------------------------------------------------------

CanvasNode *InfiniteCanvasWidgetState::hitTestNode(QPointF p) {
    // Finds the topmost node under a canvas point by testing in reverse drawing order. The pointer
    // returned leads into m_data->nodes, so it must not be used after a node has been added or
    // removed.
    QList<qsizetype> order(m_data->nodes.size());
    for (qsizetype i = 0; i < order.size(); ++i)
        order[i] = order.size() - 1 - i; // later nodes first among equal z-indices
    // The sort must be stable, or the reversed order among equal z-indices would be lost. Nodes
    // with z-indices 0, 1, 0 start out as 2, 1, 0 and are tested as 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype l, qsizetype r) { return m_data->nodes[l].zIndex > m_data->nodes[r].zIndex; });
    for (qsizetype i : order) {
        CanvasNode &node = m_data->nodes[i];
        if (CanvasShapePath::hitTest(node.shape, visualBoundsFor(node), p))
            return &node;
    }
    return nullptr;
}

CanvasEdge *InfiniteCanvasWidgetState::hitTestEdge(QPointF p) {
    if (m_data->edges.isEmpty())
        return nullptr;
    // Built once for this call, so that finding the two end nodes does not scan the node list
    // again for each edge.
    const CanvasIndex index(*m_data);
    const QString fallbackStyle = m_edgeStyling->defaultStyle();
    const double tolerance = kEdgeTolerancePx / zoom;
    // Edges have no z-order here: where several pass near the point, the first in the list is
    // returned.
    for (CanvasEdge &edge : m_data->edges) {
        const CanvasNode *from = index.node(edge.fromNode);
        const CanvasNode *to = index.node(edge.toNode);
        // An edge whose end node does not exist has no curve to hit and is passed over.
        if (!from || !to)
            continue;
        const QRectF a = from->bounds(), b = to->bounds();
        // A stored side is used when its name can be read; otherwise the side is derived from how
        // the two boxes lie to each other. Start and end call autoSide with the boxes swapped, as
        // each looks towards the other.
        const ConnectionSide fromSide =
            connectionSideFromName(edge.fromSide.value_or(QString())).value_or(EdgeGeometry::autoSide(a, b));
        const ConnectionSide toSide =
            connectionSideFromName(edge.toSide.value_or(QString())).value_or(EdgeGeometry::autoSide(b, a));
        const QPointF start = CanvasShapePath::connectionPointOnShape(from->shape, a, fromSide);
        const QPointF end = CanvasShapePath::connectionPointOnShape(to->shape, b, toSide);
        const EdgeCurve curve =
            EdgeGeometry::buildEdgeCurve(start, fromSide, end, toSide, edge.style.value_or(fallbackStyle), 0, edge.waypoints);
        if (EdgeGeometry::isPointNearEdgePath(curve.path, p, tolerance))
            return &edge;
    }
    return nullptr;
}

std::optional<std::pair<QString, ConnectionSide>> InfiniteCanvasWidgetState::hitTestConnectionPoint(QPointF p) {
    // Searches the hovered node first and then the selected ones. Ports of other nodes cannot be
    // grabbed, and where ports overlap the hovered node wins.
    QStringList candidates;
    if (hoveredNodeId)
        candidates << *hoveredNodeId;
    for (const QString &id : selectedNodeIds)
        if (!hoveredNodeId || id != *hoveredNodeId)
            candidates << id;
    const CanvasIndex index(*m_data);
    for (const QString &id : candidates) {
        const CanvasNode *node = index.node(id);
        if (!node)
            continue;
        for (const auto &[side, point] : allConnectionPoints(visualBoundsFor(*node), node->shape)) {
            if (length(point - p) <= kPortRadius)
                return std::make_pair(node->id, side);
        }
    }
    return std::nullopt;
}

// Handles exist on selected nodes alone. On a node so small that the grab circles overlap, the
// order of the corners decides, beginning with the top left.
std::optional<std::pair<QString, CanvasResizeCorner>> InfiniteCanvasWidgetState::hitTestResizeHandle(QPointF p) {
    const double radius = handleGrabRadius();
    const CanvasIndex index(*m_data);
    for (const QString &id : selectedNodeIds) {
        const CanvasNode *node = index.node(id);
        if (!node)
            continue;
        // Uses the visual bounds, whereas onScaleStart stores the node's plain bounds as the base
        // for resizing.
        const QRectF r = visualBoundsFor(*node);
        for (CanvasResizeCorner c : {CanvasResizeCorner::topLeft, CanvasResizeCorner::topRight,
                                     CanvasResizeCorner::bottomLeft, CanvasResizeCorner::bottomRight}) {
            if (length(cornerOf(r, c) - p) <= radius)
                return std::make_pair(id, c);
        }
    }
    return std::nullopt;
}

// Returns an index into m_data->decorations, or -1 for no hit. The index holds until the list
// changes, so callers turn it into an id at once.
qsizetype InfiniteCanvasWidgetState::hitTestDecoration(QPointF p) const {
    if (m_data->decorations.isEmpty())
        return -1;
    struct Entry {
        // Position in the stored list, kept because the entries are sorted and unreadable records
        // leave gaps.
        qsizetype index;
        Decoration decoration;
    };
    QList<Entry> entries;
    for (qsizetype i = 0; i < m_data->decorations.size(); ++i) {
        const Json &record = m_data->decorations.at(i).get();
        try {
            entries.append(Entry{i, Decoration::fromJson(record)});
        } catch (const std::exception &e) {
            // Such records are kept as stored and not drawn, so nothing can be hit there.
            static QSet<QString> warned;
            const QString id = m_data->decorations.idAt(i);
            // The set is static, so each id is reported once and not again with each press on the
            // canvas.
            if (!warned.contains(id)) {
                warned.insert(id);
                qWarning() << "[canvas] decoration" << id << "is not hit-tested:" << errorMessage(e);
            }
        }
    }
    // Topmost first: higher z-index, and among equals the one stored later, the same rule
    // hitTestNode follows for nodes.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.decoration.transform.zIndex() != b.decoration.transform.zIndex())
            return a.decoration.transform.zIndex() > b.decoration.transform.zIndex();
        return a.index > b.index;
    });
    for (const Entry &entry : entries) {
        const Decoration &d = entry.decoration;
        const QSizeF base = decorationBaseSize(m_data->decorations.at(entry.index).get());
        const double scale = d.transform.scale();
        // The anchor is the top left corner of the unrotated box, and scaling grows the box to the
        // right and down from there.
        const QRectF box(d.anchor.dx, d.anchor.dy, base.width() * scale, base.height() * scale);
        QPointF q = p;
        const double rotation = d.transform.rotation();
        // Turns the point back about the centre of the box, so the plain box test works for turned
        // decorations. Take a box of 100 by 20 at the origin, turned by 90 degrees, and the point
        // (50, 50): its offset from the centre (50, 10) is (0, 40), which turns into (40, 0). The
        // test point becomes (90, 10), inside the box.
        if (rotation != 0) {
            const QPointF c = box.center();
            const double cs = std::cos(-rotation), sn = std::sin(-rotation);
            const QPointF v = p - c;
            q = c + QPointF(v.x() * cs - v.y() * sn, v.x() * sn + v.y() * cs);
        }
        if (contains(box, q))
            return entry.index;
    }
    return -1;
}

// Tells onWheel whether the pointer is over an expanded note reference, with a border of 4 canvas
// units around it. Ids whose node no longer exists are ignored.
bool InfiniteCanvasWidgetState::isOverExpandedNoteRef(QPointF screenPoint) const {
    if (expandedNoteRefIds.isEmpty())
        return false;
    const QPointF p = screenToCanvas(screenPoint);
    for (const QString &id : expandedNoteRefIds) {
        const CanvasNode *node = m_data->nodeById(id);
        if (node && contains(node->bounds().adjusted(-4, -4, 4, 4), p))
            return true;
    }
    return false;
}

// --- press gestures ----------------------------------------------------------------------------

OrderedSet InfiniteCanvasWidgetState::movingSet() const {
    // One pass over the group tree with an index: a drag of thousands of cards stays linear.
    const CanvasIndex index(*m_data);
    // Begins with the selection and adds the members of selected groups at all depths. As a set it
    // holds each id once, so a node selected together with its group is not moved twice.
    OrderedSet out = selectedNodeIds;
    QStringList queue = selectedNodeIds.values();
    // Runs by index because the queue grows inside the loop, which would invalidate iterators.
    for (qsizetype k = 0; k < queue.size(); ++k) {
        const CanvasNode *group = index.node(queue[k]);
        if (!group || group->type != QLatin1String("group") || !group->children)
            continue;
        for (const QString &child : *group->children) {
            // insert reports whether the id was new. Queueing new ids alone ends the walk even if
            // groups contain each other.
            if (out.insert(child))
                queue << child;
        }
    }
    return out;
}

// Shifts nodes by a distance in canvas units. Pinned nodes stay where they are even when their
// group moves, and ids without a node are skipped. It reports nothing; the callers do that when
// the gesture ends.
void InfiniteCanvasWidgetState::moveNodes(const OrderedSet &ids, QPointF delta) {
    if (delta.isNull())
        return;
    const CanvasIndex index(*m_data);
    for (const QString &id : ids) {
        const qsizetype i = index.nodeIndex(id);
        if (i < 0)
            continue;
        CanvasNode &node = m_data->nodes[i];
        if (!node.pinned) {
            node.x += delta.x();
            node.y += delta.y();
        }
    }
}

// Notes the start of a gesture without picking a target. onScaleUpdate then finds no edge, resize,
// marquee or drag to serve and falls through to pan and zoom, which is also how the middle button
// and trackpad scrolling pan.
void InfiniteCanvasWidgetState::onPinchStart(QPointF focal) {
    lastFocalPoint = focal;
    baseZoom = zoom;
}

void InfiniteCanvasWidgetState::onScaleStart(QPointF focal) {
    // Decides once, at the press, what the whole gesture will do, by setting the state that
    // onScaleUpdate and onScaleEnd later branch on. The tests run from the smallest target to the
    // largest: port, resize handle, decoration, node, edge, empty canvas.
    const QPointF p = screenToCanvas(focal);
    lastFocalPoint = focal;
    baseZoom = zoom;
    // With space held nothing is picked, so the drag pans even when it starts on a node.
    if (spaceHeld)
        return;
    const bool shift = heldModifiers.testFlag(Qt::ShiftModifier);
    const bool interactivePreview = m_host.readOnly && m_host.preview;
    if (isReadOnly() && !interactivePreview)
        return;
    // In an interactive preview decorations alone can be selected and dragged; a press elsewhere
    // drops their selection, and the drag then pans.
    if (isReadOnly()) {
        const qsizetype hit = m_data->decorations.isEmpty() ? -1 : hitTestDecoration(p);
        if (hit >= 0) {
            if (!m_view.hasFocus())
                requestKeyboardFocus();
            const QString id = m_data->decorations.idAt(hit);
            setState([&] {
                draggingDecorationId = id;
                decorationMoved = false;
                if (!shift && !selectedDecorationIds.contains(id))
                    selectedDecorationIds.clear();
                selectedDecorationIds.insert(id);
            });
        } else if (!selectedDecorationIds.isEmpty()) {
            setState([&] { selectedDecorationIds.clear(); });
        }
        return;
    }
    // Ports and handles sit on the outline of nodes. If nodes were tested first, a press on the
    // part that overlaps the node would start a move.
    if (const auto port = hitTestConnectionPoint(p)) {
        startEdgeDrag(port->first, port->second);
        return;
    }
    if (const auto handle = hitTestResizeHandle(p)) {
        resizingNodeId = handle->first;
        resizeCorner = handle->second;
        const CanvasNode *node = m_data->nodeById(handle->first);
        // applyResize works from this rectangle and not from the current size, so clamping during
        // the drag does not add up. If the node is gone it stays empty and applyResize does
        // nothing.
        resizeStartRect = node ? std::optional<QRectF>(node->bounds()) : std::nullopt;
        return;
    }
    if (!m_data->decorations.isEmpty()) {
        const qsizetype hit = hitTestDecoration(p);
        if (hit >= 0) {
            const QString id = m_data->decorations.idAt(hit);
            setState([&] {
                draggingDecorationId = id;
                decorationMoved = false;
                // An unselected decoration pressed without Shift replaces the selection. One that
                // is already selected leaves it alone, so that several can be dragged together;
                // Shift adds to it.
                if (!shift && !selectedDecorationIds.contains(id)) {
                    selectedDecorationIds.clear();
                    selectedNodeIds.clear();
                    selectedEdgeIds.clear();
                }
                selectedDecorationIds.insert(id);
                editingNodeId.reset();
            });
            return;
        }
    }
    if (CanvasNode *node = hitTestNode(p)) {
        // The press must not depend on the node pointer once state changes, so the id is kept
        // instead.
        const QString id = node->id;
        setState([&] {
            draggingNodeId = id;
            // Stays false until the first move; onScaleEnd uses it to tell a tap from a drag.
            dragMoved = false;
            // Pressing a node of a multiple selection keeps the others, as this may be the start
            // of dragging them all. If the press turns out to be a tap, onNodeTap narrows the
            // selection on release.
            if (!shift && !selectedNodeIds.contains(id)) {
                selectedNodeIds.clear();
                selectedEdgeIds.clear();
                selectedDecorationIds.clear();
            }
            selectedNodeIds.insert(id);
            // A double tap has set editingNodeId in handleDoubleTap just before this runs for the
            // same press. Keeping it when the same node is hit leaves the editor open.
            if (editingNodeId != id)
                editingNodeId.reset();
        });
        return;
    }
    // Selecting is all that happens to an edge: no drag state is set, so moving on from here pans
    // the canvas.
    if (CanvasEdge *edge = hitTestEdge(p)) {
        const QString id = edge->id;
        setState([&] {
            if (!shift) {
                selectedNodeIds.clear();
                selectedEdgeIds.clear();
                selectedDecorationIds.clear();
            }
            selectedEdgeIds.insert(id);
            editingNodeId.reset();
        });
        return;
    }
    setState([&] {
        // Shift on empty canvas starts a marquee and keeps the selection, to which the marquee
        // adds. Without Shift the selection is dropped and a drag pans.
        if (shift) {
            marqueeStart = p;
            marqueeEnd = p;
        } else {
            selectedNodeIds.clear();
            selectedEdgeIds.clear();
            selectedDecorationIds.clear();
            editingNodeId.reset();
        }
    });
}

void InfiniteCanvasWidgetState::onScaleUpdate(QPointF f, double scale) {
    // No gesture has been started, or it has already ended, so there is nothing to measure the
    // movement against.
    if (!lastFocalPoint)
        return;
    const bool plainReadOnly = isReadOnly() && !(m_host.readOnly && m_host.preview);
    // From here on the first gesture state that is set takes the update. The order has to agree
    // with the states set in onScaleStart; pan and zoom come last, as what is left when none
    // applies.
    if (edgeSourceNodeId && dragPreview) {
        updateEdgeDrag(f);
        return;
    }
    if (resizingNodeId && resizeCorner) {
        // Takes the pointer's position and not its movement, so the corner stays under the pointer
        // even after the size has been held at a limit.
        applyResize(screenToCanvas(f));
        lastFocalPoint = f;
        setState();
        return;
    }
    if (marqueeStart) {
        setState([&] { marqueeEnd = screenToCanvas(f); });
        lastFocalPoint = f;
        return;
    }
    // Pressing space in the middle of a drag makes the movement pan instead, for as long as it is
    // held.
    if (draggingDecorationId && !plainReadOnly && !spaceHeld) {
        // Screen movement becomes canvas movement by dividing by zoom: 30 pixels at zoom 1.5 are
        // 20 units.
        const QPointF delta = (f - *lastFocalPoint) / zoom;
        lastFocalPoint = f;
        for (const QString &id : selectedDecorationIds) {
            for (qsizetype i = 0; i < m_data->decorations.size(); ++i) {
                if (m_data->decorations.idAt(i) != id)
                    continue;
                Json record = m_data->decorations.at(i).get();
                // On a copy of the record, the index operator adds a null anchor when the key is
                // missing. That is no object, so the copy is dropped and the stored record stays
                // unchanged and in place.
                Json &anchor = record["anchor"];
                if (anchor.is_object()) {
                    const double dx = anchor.value("dx", 0.0);
                    const double dy = anchor.value("dy", 0.0);
                    anchor["dx"] = dx + delta.x();
                    anchor["dy"] = dy + delta.y();
                    m_data->decorations.replace(i, SharedJson(std::move(record)));
                }
                // The first record with the id is the one that moves; the search ends there.
                break;
            }
        }
        decorationMoved = true;
        setState();
        return;
    }
    if (draggingNodeId && !isReadOnly() && !spaceHeld) {
        const QPointF delta = (f - *lastFocalPoint) / zoom;
        // Advanced on each update, so the next delta covers just the step since this one.
        lastFocalPoint = f;
        const OrderedSet moving = movingSet();
        moveNodes(moving, delta);
        dragMoved = true;
        // Guides and drop target are computed after the move, from the new position. Both are
        // previews: the nodes are aligned and regrouped on release.
        updateSmartGuides(moving);
        dropTargetGroupId = computeGroupDropTarget();
        setState();
        return;
    }
    setState([&] {
        if (scale != 1 && baseZoom) {
            // scale counts from the start of the gesture, so it multiplies the zoom of that moment
            // and not the current one. With a base of 1, scales of 1.1 and then 1.2 give zooms of
            // 1.1 and 1.2, not 1.32.
            const double next = canvasClampZoom(*baseZoom * scale);
            // Holds the canvas point under the focal point while zooming, as in onWheel. The line
            // after this block then adds the movement of the focal point itself, so a pinch can
            // zoom and pan at once.
            panOffset = f - ((f - panOffset) / zoom) * next;
            zoom = next;
        }
        panOffset += f - *lastFocalPoint;
        lastFocalPoint = f;
    });
    notifyViewportChanged();
}

void InfiniteCanvasWidgetState::onScaleEnd() {
    // Finishes whichever gesture the state shows, checked in turn, and clears that state so the
    // next press starts clean. A plain pan has nothing to finish and reaches the resets at the
    // end.
    if (resizingNodeId) {
        if (CanvasNode *node = m_data->nodeById(*resizingNodeId)) {
            if (isSnapActive()) {
                const double x = snap(node->x), y = snap(node->y);
                // Both borders land on the grid, not just the position. A node at x = 30 with
                // width 100 gets x = 24; its right side is then snapped from 124 to 120, which
                // leaves a width of 96.
                node->width = snap(x + node->width) - x;
                node->height = snap(y + node->height) - y;
                node->x = x;
                node->y = y;
            }
            // Remembered for completeEdgeDrag, which gives new nodes the size last chosen by hand.
            lastNodeSize = QSizeF(node->width, node->height);
        }
        notifyCanvasChanged();
        resizingNodeId.reset();
        resizeCorner.reset();
        resizeStartRect.reset();
        lastFocalPoint.reset();
        setState();
        return;
    }
    if (marqueeStart && marqueeEnd) {
        // Normalized because the marquee may be drawn in any direction, which would otherwise give
        // a negative width or height.
        const QRectF r = QRectF(*marqueeStart, *marqueeEnd).normalized();
        setState([&] {
            // One side longer than 5 canvas units is enough; anything smaller is taken for a press
            // without a drag and selects nothing.
            if (r.width() > 5 || r.height() > 5) {
                for (const CanvasNode &n : m_data->nodes) {
                    // Overlapping is enough, the node need not lie inside. The comparisons are
                    // strict, so a node that merely touches the marquee's border is left out.
                    if (r.right() > n.x && r.left() < n.x + n.width && r.bottom() > n.y && r.top() < n.y + n.height)
                        selectedNodeIds.insert(n.id);
                }
            }
            marqueeStart.reset();
            marqueeEnd.reset();
        });
        lastFocalPoint.reset();
        return;
    }
    if (edgeSourceNodeId && dragPreview) {
        // Read from the preview and not from the pointer, because the preview has already moved
        // the end onto the target. A pointer 20 units outside a node is within updateEdgeDrag's
        // margin of 24; its end point then sits on the node, where the narrower margin of 16 at
        // release still finds it.
        const QPointF end = dragPreview->currentPoint;
        completeEdgeDrag(end);
        setState([&] {
            edgeSourceNodeId.reset();
            edgeSourceSide.reset();
            dragPreview.reset();
        });
        lastFocalPoint.reset();
        return;
    }
    if (!draggingDecorationId) {
        // A press released without movement is a tap. While a node is being edited it is not
        // passed on, since onNodeTap would close the editor that a double tap has just opened.
        if (draggingNodeId && !dragMoved && !editingNodeId) {
            onNodeTap(*draggingNodeId);
        } else if (draggingNodeId && dragMoved) {
            const OrderedSet moving = movingSet();
            // Guides go first and tell which axes they aligned; the grid below then handles the
            // remaining axes, so it cannot pull a node off its guide.
            const auto [snappedX, snappedY] = snapToSmartGuidesOnRelease(moving);
            const bool gridActive = isSnapActive();
            // Looked up after the guides have moved the nodes, so the grid offset is measured from
            // the current position.
            if (const CanvasNode *pressed = m_data->nodeById(*draggingNodeId); gridActive && pressed) {
                // The pressed node alone is fitted to the grid, and all moving nodes get the same
                // shift, which preserves their distances. With the pressed node at x = 50
                // everything moves by -2, to bring it to 48.
                const double dx = snappedX ? 0 : snap(pressed->x) - pressed->x;
                const double dy = snappedY ? 0 : snap(pressed->y) - pressed->y;
                moveNodes(moving, QPointF(dx, dy));
            }
            if (snappedX || snappedY || gridActive)
                setState();
            // Membership depends on where the centres lie, so it has to follow the last shift. The
            // change is reported after that, once for position and groups together.
            applyGroupMembershipOnDrop();
            notifyCanvasChanged();
        }
        clearSmartGuides();
        dropTargetGroupId.reset();
        draggingNodeId.reset();
        dragMoved = false;
    } else {
        if (decorationMoved)
            notifyCanvasChanged();
        draggingDecorationId.reset();
        decorationMoved = false;
    }
    lastFocalPoint.reset();
    baseZoom.reset();
    setState();
}

// A tap on a note reference opens or closes it, and a tap on any kind of node settles the
// selection. It runs on release, from onScaleEnd.
void InfiniteCanvasWidgetState::onNodeTap(const QString &nodeId) {
    if (isReadOnly())
        return;
    CanvasNode *node = m_data->nodeById(nodeId);
    if (node && node->type == QLatin1String("note_ref")) {
        setState([&] {
            if (expandedNoteRefIds.contains(nodeId)) {
                expandedNoteRefIds.remove(nodeId);
                // expandedHeight holds the height from before the expansion. It is put back on
                // collapse, or 80 is used when none was kept.
                node->height = node->expandedHeight.value_or(80);
                node->expandedHeight.reset();
            } else {
                expandedNoteRefIds.insert(nodeId);
                node->expandedHeight = node->height;
                // Two and a half times the height, held between 200 and 400: 60 becomes 200, 120
                // becomes 300 and 200 becomes 400.
                node->height = std::clamp(node->height * 2.5, 200.0, 400.0);
            }
        });
        notifyCanvasChanged();
    }
    setState([&] {
        // The press kept a multiple selection in case a drag followed. As none did, a tap without
        // Shift leaves the tapped node as the one selected node.
        if (!heldModifiers.testFlag(Qt::ShiftModifier)) {
            selectedNodeIds.clear();
            selectedEdgeIds.clear();
        }
        selectedNodeIds.insert(nodeId);
        editingNodeId.reset();
    });
}

// Resizes from the rectangle stored at the press, keeping the corner opposite the dragged one
// fixed. The grid plays no part until onScaleEnd.
void InfiniteCanvasWidgetState::applyResize(QPointF q) {
    if (!resizingNodeId || !resizeStartRect || !resizeCorner)
        return;
    CanvasNode *node = m_data->nodeById(*resizingNodeId);
    if (!node)
        return;
    const QRectF r = *resizeStartRect;
    const QSizeF min = canvasMinNodeSize(node->type);
    const CanvasResizeCorner c = *resizeCorner;
    const bool fromLeft = c == CanvasResizeCorner::topLeft || c == CanvasResizeCorner::bottomLeft;
    const bool fromTop = c == CanvasResizeCorner::topLeft || c == CanvasResizeCorner::topRight;
    // Dragging past the opposite side gives a negative length, which the clamp turns into the
    // minimum, so a node cannot flip over. std::clamp requires the minimum not to exceed
    // kMaxNodeSide.
    double w = std::clamp(fromLeft ? r.right() - q.x() : q.x() - r.left(), min.width(), kMaxNodeSide);
    double h = std::clamp(fromTop ? r.bottom() - q.y() : q.y() - r.top(), min.height(), kMaxNodeSide);
    if (heldModifiers.testFlag(Qt::ShiftModifier)) {
        // With Shift the longer side sets a square. Its lower limit is the larger of the two
        // minimums, so that both sides respect theirs.
        const double s = std::clamp(std::max(w, h), std::max(min.width(), min.height()), kMaxNodeSide);
        w = h = s;
    }
    node->width = w;
    node->height = h;
    // The position is derived from the clamped width. For a node from 100 to 300 with a minimum of
    // 80, dragging the left side to 250 gives a width of 80 and x = 220, and the right side stays
    // at 300.
    node->x = fromLeft ? r.right() - w : r.left();
    node->y = fromTop ? r.bottom() - h : r.top();
}

bool InfiniteCanvasWidgetState::isSnapActive() const {
    // Alt inverts the stored setting while it is held: it turns snapping off when the grid is on,
    // and on when the grid is off.
    return m_data->viewport.snapToGrid != heldModifiers.testFlag(Qt::AltModifier);
}

// Rounds to the nearest grid line, or returns the value unchanged while snapping is inactive, so
// callers need not test for it themselves.
double InfiniteCanvasWidgetState::snap(double v) const {
    return isSnapActive() ? std::round(v / kGrid) * kGrid : v;
}

void InfiniteCanvasWidgetState::toggleSnapToGrid() {
    // The setting lives in the canvas's own viewport data, so switching it is reported as a change
    // of the canvas.
    setState([&] { m_data->viewport.snapToGrid = !m_data->viewport.snapToGrid; });
    notifyCanvasChanged();
}

// --- edge drawing ------------------------------------------------------------------------------

const CanvasNode *InfiniteCanvasWidgetState::edgeTargetAt(QPointF p, double m) const {
    // Finds the node an edge would attach to, within m canvas units of its bounds. A node that is
    // no group wins at once, the first in list order; a group is returned only if no such node is
    // near, and of several groups the smallest. The source is skipped, so an edge cannot end where
    // it began.
    const CanvasNode *group = nullptr;
    for (const CanvasNode &n : m_data->nodes) {
        if (edgeSourceNodeId && n.id == *edgeSourceNodeId)
            continue;
        if (!contains(n.bounds().adjusted(-m, -m, m, m), p))
            continue;
        if (n.type != QLatin1String("group"))
            return &n;
        if (!group || area(n) < area(*group))
            group = &n;
    }
    return group;
}

// Compares the distances to the four border lines. In a box of 200 by 100 at the origin, the point
// (190, 60) is 60 from the top, 40 from the bottom, 190 from the left and 10 from the right, so
// right is returned. At the corner (0, 0) top and left tie, and left wins.
ConnectionSide InfiniteCanvasWidgetState::nearestSide(const QRectF &b, QPointF p) {
    const std::pair<ConnectionSide, double> sides[] = {{ConnectionSide::top, std::abs(p.y() - b.top())},
                                                       {ConnectionSide::bottom, std::abs(p.y() - b.bottom())},
                                                       {ConnectionSide::left, std::abs(p.x() - b.left())},
                                                       {ConnectionSide::right, std::abs(p.x() - b.right())}};
    ConnectionSide best = sides[0].first;
    double bestDistance = sides[0].second;
    for (const auto &[side, d] : sides) {
        if (d <= bestDistance) { // a later side wins a tie
            best = side;
            bestDistance = d;
        }
    }
    return best;
}

// Sets the source and the preview together, as onScaleUpdate and onScaleEnd treat an edge drag as
// running when both are present. If the node is gone neither is set.
void InfiniteCanvasWidgetState::startEdgeDrag(const QString &nodeId, ConnectionSide side) {
    const CanvasNode *node = m_data->nodeById(nodeId);
    if (!node)
        return;
    const QPointF s = CanvasShapePath::connectionPointOnShape(node->shape, node->bounds(), side);
    setState([&] {
        edgeSourceNodeId = nodeId;
        edgeSourceSide = side;
        EdgeDragPreview preview;
        preview.fromSide = side;
        preview.fromPoint = s;
        // The end starts at the source point, so a release without movement lies within the 30
        // units in which completeEdgeDrag makes no new node.
        preview.currentPoint = s;
        dragPreview = preview;
    });
}

void InfiniteCanvasWidgetState::updateEdgeDrag(QPointF focal) {
    if (!dragPreview || !edgeSourceSide)
        return;
    const QPointF p = screenToCanvas(focal);
    // Built afresh on each move, so a target found earlier does not linger once the pointer has
    // left it. The start side and point are carried over.
    EdgeDragPreview next;
    next.fromSide = *edgeSourceSide;
    next.fromPoint = dragPreview->fromPoint;
    if (const CanvasNode *target = edgeTargetAt(p, 24)) {
        const ConnectionSide side = nearestSide(target->bounds(), p);
        next.targetSide = side;
        // Over a target the end jumps to its nearest side, which shows where the edge will attach
        // and is also the point used at release.
        next.currentPoint = CanvasShapePath::connectionPointOnShape(target->shape, target->bounds(), side);
        next.targetNodeId = target->id;
    } else {
        next.currentPoint = p;
    }
    setState([&] { dragPreview = next; });
    lastFocalPoint = focal;
}

// Ends an edge drag in one of three ways: an edge to the node found at q, nothing if the drag was
// short, or a new text node at q joined to the source. The caller clears the drag state
// afterwards.
void InfiniteCanvasWidgetState::completeEdgeDrag(QPointF q) {
    if (!edgeSourceNodeId || !edgeSourceSide)
        return;
    const QString source = *edgeSourceNodeId;
    const ConnectionSide fromSide = *edgeSourceSide;
    if (const CanvasNode *target = edgeTargetAt(q, 16)) {
        CanvasEdge edge;
        edge.id = newId(QStringLiteral("e_"));
        edge.fromNode = source;
        edge.toNode = target->id;
        edge.fromSide = connectionSideName(fromSide);
        edge.toSide = connectionSideName(nearestSide(target->bounds(), q));
        edge.style = m_data->viewport.defaultEdgeStyle;
        m_data->edges.append(std::move(edge));
        notifyCanvasChanged();
        return;
    }
    const CanvasNode *sourceNode = m_data->nodeById(source);
    if (!sourceNode)
        return;
    // Copied because the node list grows below, after which sourceNode may no longer be valid.
    const QRectF sourceBounds = sourceNode->bounds();
    const QPointF v = q - CanvasShapePath::connectionPointOnShape(std::nullopt, sourceBounds, fromSide);
    // Drags of up to 30 canvas units from the port are dropped, so a slip of the pointer does not
    // create a node.
    if (length(v) <= 30)
        return;
    // Asked after the other exits, when a node is really about to be made; an edge between
    // existing nodes is not held back by it.
    if (refuseNewNodeAtCapacity())
        return;
    const QSizeF size = lastNodeSize.value_or(canvasDefaultNodeSize(QStringLiteral("text")));
    const double w = size.width(), h = size.height();
    QPointF topLeft;
    // Puts the new node beyond q in the direction the edge leaves the source, with a gap of 12 and
    // centred on the other axis. Leaving to the right with q at (500, 200) and a size of 160 by
    // 80, the top left corner is (512, 160).
    switch (fromSide) {
    case ConnectionSide::top:
        topLeft = QPointF(q.x() - w / 2, q.y() - h - 12);
        break;
    case ConnectionSide::right:
        topLeft = QPointF(q.x() + 12, q.y() - h / 2);
        break;
    case ConnectionSide::bottom:
        topLeft = QPointF(q.x() - w / 2, q.y() + 12);
        break;
    case ConnectionSide::left:
        topLeft = QPointF(q.x() - w - 12, q.y() - h / 2);
        break;
    }
    CanvasNode node;
    node.id = newId(QStringLiteral("n_"));
    node.type = QStringLiteral("text");
    node.x = topLeft.x();
    node.y = topLeft.y();
    node.width = w;
    node.height = h;
    node.text = QString();
    node.color = lastNodeColor;
    // Id and bounds are taken before std::move empties the node, as both are needed for the edge.
    const QString nodeId = node.id;
    const QRectF nodeBounds = node.bounds();
    m_data->nodes.append(std::move(node));
    CanvasEdge edge;
    edge.id = newId(QStringLiteral("e_"));
    edge.fromNode = source;
    edge.toNode = nodeId;
    edge.fromSide = connectionSideName(fromSide);
    // The new node's side is chosen towards the source, so the edge need not loop around it.
    edge.toSide = connectionSideName(EdgeGeometry::autoSide(nodeBounds, sourceBounds));
    edge.style = m_data->viewport.defaultEdgeStyle;
    m_data->edges.append(std::move(edge));
    setState([&] {
        selectedNodeIds.clear();
        selectedNodeIds.insert(nodeId);
        // The empty node opens for typing at once.
        editingNodeId = nodeId;
    });
    notifyCanvasChanged();
}

// --- smart guides and group drop ---------------------------------------------------------------

std::optional<SmartGuideHit> InfiniteCanvasWidgetState::hitTestSmartGuides(const OrderedSet &moving) const {
    // Compares the bounds of the pressed node, not those of the whole selection, with the nodes
    // that stay behind. A pinned node gives no result, as moveNodes would not move it and the
    // alignment could not be carried out.
    if (!smartGuidesEnabled() || !draggingNodeId)
        return std::nullopt;
    const CanvasNode *pressed = m_data->nodeById(*draggingNodeId);
    if (!pressed || pressed->pinned)
        return std::nullopt;
    const QRectF visible = visibleRect();
    QList<QRectF> candidates;
    for (const CanvasNode &n : m_data->nodes) {
        // Nodes that move along keep their distance to the pressed one, so aligning with them
        // would mean nothing.
        if (moving.contains(n.id))
            continue;
        const QRectF b = n.bounds();
        // Nodes at least partly in view take part; otherwise the drag would catch on something the
        // user cannot see.
        if (b.right() > visible.left() && b.left() < visible.right() && b.bottom() > visible.top() &&
            b.top() < visible.bottom())
            candidates.append(b);
    }
    return computeSmartGuides(candidates, pressed->bounds());
}

void InfiniteCanvasWidgetState::updateSmartGuides(const OrderedSet &moving) {
    const std::optional<SmartGuideHit> h = hitTestSmartGuides(moving);
    if (!h || h->isEmpty()) {
        clearSmartGuides();
        return;
    }
    // The tick comes when an axis becomes aligned and not again while it stays so. Both flags must
    // therefore be read before they are updated below.
    if (((h->dx && !guideSnappedX) || (h->dy && !guideSnappedY)) && hapticTick)
        hapticTick();
    guideSnappedX = h->dx.has_value();
    guideSnappedY = h->dy.has_value();
    smartGuideHit = std::make_shared<const SmartGuideHit>(*h);
}

// Dropping the flags along with the hit lets the next alignment tick again.
void InfiniteCanvasWidgetState::clearSmartGuides() {
    smartGuideHit.reset();
    guideSnappedX = false;
    guideSnappedY = false;
}

// Moves the nodes onto the guides and returns, for x and y, whether that axis was aligned.
// onScaleEnd leaves aligned axes off the grid. An axis without a guide is shifted by 0.
std::pair<bool, bool> InfiniteCanvasWidgetState::snapToSmartGuidesOnRelease(const OrderedSet &moving) {
    const std::optional<SmartGuideHit> h = hitTestSmartGuides(moving);
    if (!h || h->isEmpty())
        return {false, false};
    moveNodes(moving, QPointF(h->dx.value_or(0), h->dy.value_or(0)));
    return {h->dx.has_value(), h->dy.has_value()};
}

// Finds the group to mark while dragging: the smallest one that holds the centre of the pressed
// node. Selected groups and the pressed group's own descendants are left out, since a group must
// not end up inside itself.
std::optional<QString> InfiniteCanvasWidgetState::computeGroupDropTarget() const {
    if (!draggingNodeId)
        return std::nullopt;
    const CanvasNode *pressed = m_data->nodeById(*draggingNodeId);
    if (!pressed)
        return std::nullopt;
    const std::optional<QString> parent = findParentGroupId(pressed->id);
    const QPointF c = pressed->bounds().center();
    QSet<QString> descendants;
    collectGroupDescendants(pressed->id, descendants);
    const CanvasNode *best = nullptr;
    for (const CanvasNode &n : m_data->nodes) {
        if (n.type != QLatin1String("group") || selectedNodeIds.contains(n.id) || descendants.contains(n.id) ||
            !contains(n.bounds(), c))
            continue;
        if (!best || area(n) < area(*best))
            best = &n;
    }
    // Nothing is marked when the node already belongs to the group found, as dropping it there
    // would change nothing.
    if (!best || (parent && *parent == best->id))
        return std::nullopt;
    return best->id;
}

void InfiniteCanvasWidgetState::applyGroupMembershipOnDrop() {
    // Regroups the selected nodes by where their centres came to rest. Members that merely moved
    // along with a selected group are not in the selection and keep their group.
    QList<qsizetype> groups;
    QHash<QString, qsizetype> parentOf; // the first group in node order holding the id
    for (qsizetype i = 0; i < m_data->nodes.size(); ++i) {
        const CanvasNode &n = m_data->nodes[i];
        if (n.type != QLatin1String("group"))
            continue;
        groups << i;
        if (n.children)
            for (const QString &child : *n.children)
                parentOf.insert(child, parentOf.value(child, i));
    }
    if (groups.isEmpty())
        return;
    // Nodes selected along with the group that holds them. They moved together, so they stay
    // members even if their centre lies outside the group.
    QSet<QString> skip;
    for (qsizetype g : groups) {
        const CanvasNode &n = m_data->nodes[g];
        if (selectedNodeIds.contains(n.id) && n.children)
            for (const QString &child : *n.children)
                if (selectedNodeIds.contains(child))
                    skip.insert(child);
    }
    // The loop below edits lists of children but adds and removes no nodes, so the positions in
    // groups and parentOf go on naming the same nodes.
    const CanvasIndex index(*m_data);
    for (const QString &q : selectedNodeIds) {
        if (skip.contains(q))
            continue;
        const CanvasNode *node = index.node(q);
        if (!node)
            continue;
        const QPointF c = node->bounds().center();
        QSet<QString> descendants;
        if (node->type == QLatin1String("group"))
            collectGroupDescendants(q, descendants);
        // Stays -1 when no group lies under the centre, in which case the node leaves its present
        // group.
        qsizetype target = -1;
        for (qsizetype g : groups) {
            const CanvasNode &n = m_data->nodes[g];
            // Descendants are excluded because placing a group inside one of its own members would
            // close a cycle.
            if (n.id == q || selectedNodeIds.contains(n.id) || descendants.contains(n.id) || !contains(n.bounds(), c))
                continue;
            if (target < 0 || area(n) < area(m_data->nodes[target]))
                target = g;
        }
        const qsizetype parent = parentOf.value(q, -1);
        // Covers both a node dropped within its own group and one that was in no group and still
        // is in none, where both values are -1.
        if (parent == target)
            continue;
        if (parent >= 0 && m_data->nodes[parent].children)
            m_data->nodes[parent].children->removeOne(q);
        if (target >= 0) {
            CanvasNode &t = m_data->nodes[target];
            if (!t.children)
                t.children = QStringList();
            if (!t.children->contains(q))
                t.children->append(q);
        }
        // Kept in step with the lists of children, so parentOf describes the groups as they are
        // now.
        if (target >= 0)
            parentOf.insert(q, target);
        else
            parentOf.remove(q);
    }
}

// --- node creation and groups ------------------------------------------------------------------

std::optional<QString> InfiniteCanvasWidgetState::findParentGroupId(const QString &nodeId) const {
    // Scans in node order and returns the first group that lists the id, the same choice
    // applyGroupMembershipOnDrop makes if several do.
    for (const CanvasNode &n : m_data->nodes)
        if (n.type == QLatin1String("group") && n.children && n.children->contains(nodeId))
            return n.id;
    return std::nullopt;
}

// Moves nodes into a group, taking each out of its present group first. Members already there are
// skipped, and one report covers the whole list; if nothing changed there is none.
void InfiniteCanvasWidgetState::addNodesToGroup(const QString &groupId, const QStringList &nodeIds) {
    CanvasNode *group = m_data->nodeById(groupId);
    if (!group || group->type != QLatin1String("group"))
        return;
    bool changed = false;
    for (const QString &id : nodeIds) {
        // A group cannot become a member of itself.
        if (id == groupId)
            continue;
        const std::optional<QString> parent = findParentGroupId(id);
        // An empty optional is unequal to any id, so nodes without a group go on.
        if (parent == groupId)
            continue;
        if (parent) {
            if (CanvasNode *p = m_data->nodeById(*parent); p && p->children)
                p->children->removeOne(id);
        }
        group = m_data->nodeById(groupId);
        if (!group->children)
            group->children = QStringList();
        if (!group->children->contains(id)) {
            group->children->append(id);
            changed = true;
        }
    }
    if (changed)
        reportChange();
}

// Takes each node out of the first group that lists it; nodes without a group are ignored. The
// change is reported once at the end, not for each node.
void InfiniteCanvasWidgetState::removeNodesFromGroup(const QStringList &nodeIds) {
    bool changed = false;
    for (const QString &id : nodeIds) {
        const std::optional<QString> parent = findParentGroupId(id);
        if (!parent)
            continue;
        if (CanvasNode *p = m_data->nodeById(*parent); p && p->children) {
            p->children->removeOne(id);
            changed = true;
        }
    }
    if (changed)
        reportChange();
}

// Adds the members of a group at all depths to the set, those that are no groups included. If A
// holds B and B holds C, starting from A adds B and C, but not A itself. The set is not cleared
// first, and ids the caller has put in are not followed.
void InfiniteCanvasWidgetState::collectGroupDescendants(const QString &groupId, QSet<QString> &into) const {
    const CanvasNode *first = m_data->nodeById(groupId);
    if (!first || first->type != QLatin1String("group") || !first->children)
        return;
    // Ids already in the set are not followed again, so a cycle of groups ends.
    const CanvasIndex index(*m_data);
    QStringList queue{groupId};
    for (qsizetype k = 0; k < queue.size(); ++k) {
        const CanvasNode *group = index.node(queue[k]);
        if (!group || group->type != QLatin1String("group") || !group->children)
            continue;
        for (const QString &child : *group->children) {
            if (into.contains(child))
                continue;
            into.insert(child);
            queue << child;
        }
    }
}

QList<EligibleGroupTarget> InfiniteCanvasWidgetState::computeEligibleGroupTargets(const CanvasNode &node) const {
    // Lists the groups the node could still be moved into: not itself, not the group it is in, and
    // for a group none of its descendants, which would make a cycle.
    QSet<QString> excluded{node.id};
    if (const auto parent = findParentGroupId(node.id))
        excluded.insert(*parent);
    if (node.type == QLatin1String("group"))
        collectGroupDescendants(node.id, excluded);
    QList<EligibleGroupTarget> out;
    for (const CanvasNode &n : m_data->nodes) {
        if (n.type != QLatin1String("group") || excluded.contains(n.id))
            continue;
        // Groups without a label appear under their id, so the entry is not blank.
        const QString label = n.label && !n.label->isEmpty() ? *n.label : n.id;
        out.append(EligibleGroupTarget{n.id, label});
    }
    // Sorted by label without regard to case; groups with equal labels keep their node order.
    std::stable_sort(out.begin(), out.end(), [](const EligibleGroupTarget &a, const EligibleGroupTarget &b) {
        return a.label.toLower() < b.label.toLower();
    });
    return out;
}

void InfiniteCanvasWidgetState::setGroupLabel(const QString &groupId, const QString &label) {
    // The group may have been deleted while the label editor was open, in which case the text is
    // dropped.
    CanvasNode *group = m_data->nodeById(groupId);
    if (!group)
        return;
    CanvasNode::Changes changes;
    changes.label = label;
    *group = group->copyWith(changes);
    reportChange();
}

namespace {

// The small label editor of a group: a pop-up at the pointer. Enter, or a click anywhere
// outside it, keeps the text; Escape keeps nothing.
class GroupLabelPopup final : public QFrame {
    Q_OBJECT
public:
    // Qt::Popup makes Qt close the frame on a click outside it. Enter and Escape close it as well,
    // so closeEvent is the one place where the outcome is settled.
    GroupLabelPopup(const QString &text, const QString &hint, const QColor &ink, const QColor &paper, QWidget *parent)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint) {
        setObjectName(QStringLiteral("groupLabelEditor"));
        // The popup deletes itself after closing, so nobody else may delete it or use the pointer
        // afterwards.
        setAttribute(Qt::WA_DeleteOnClose, true);
        // The object name in the selector confines the border and background to the frame; without
        // it the style would spread to the field inside.
        setStyleSheet(QStringLiteral("#groupLabelEditor { background: %1; border: 1px solid %2; border-radius: 10px; }")
                          .arg(colorWithOpacity(paper, 0.96).name(QColor::HexArgb), colorWithOpacity(ink, 0.12).name(QColor::HexArgb)));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(8, 8, 8, 8);
        m_field = new QLineEdit(text, this);
        m_field->setObjectName(QStringLiteral("groupLabelField"));
        m_field->setFixedWidth(200);
        m_field->setPlaceholderText(hint);
        QPalette palette = m_field->palette();
        palette.setColor(QPalette::PlaceholderText, colorWithOpacity(ink, 0.35));
        m_field->setPalette(palette);
        m_field->setStyleSheet(
            QStringLiteral("QLineEdit { color: %1; background: %2; font-size: 13px; padding: 8px; border-radius: 6px;"
                           " border: 1px solid %3; } QLineEdit:focus { border: 1px solid %4; }")
                .arg(ink.name(QColor::HexArgb), paper.name(QColor::HexArgb), colorWithOpacity(ink, 0.12).name(QColor::HexArgb),
                     colorWithOpacity(ink, 0.3).name(QColor::HexArgb)));
        column->addWidget(m_field);
        QObject::connect(m_field, &QLineEdit::returnPressed, this, [this] { close(); });
        // The field has the focus and receives the keys, so Escape has to be caught before it gets
        // there.
        m_field->installEventFilter(this);
    }
    // Shared with the waiting coroutine, so it outlives the popup. An empty optional means
    // cancelled, while an empty string is a label the user cleared.
    std::shared_ptr<std::optional<QString>> result = std::make_shared<std::optional<QString>>();
    QLineEdit *field() const { return m_field; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            // Must be set before close(), because closeEvent runs inside that call and reads it.
            m_cancelled = true;
            close();
            return true;
        }
        return QFrame::eventFilter(watched, event);
    }
    void closeEvent(QCloseEvent *event) override {
        // The first result stands, should a second close event arrive.
        if (!m_cancelled && !result->has_value())
            *result = m_field->text();
        QFrame::closeEvent(event);
        // Sent last, after the result is stored, since the waiting coroutine reads it when this
        // signal wakes it.
        emit done();
    }

signals:
    void done();


private:
    QLineEdit *m_field = nullptr;
    bool m_cancelled = false;
};

} // namespace

// Shows the editor and waits for it without blocking the event loop. Both parameters are taken by
// value because the coroutine goes on after the caller's arguments may be gone.
QCoro::Task<void> InfiniteCanvasWidgetState::showGroupLabelEditor(QPoint globalPoint, QString groupId) {
    const CanvasNode *group = m_data->nodeById(groupId);
    if (!group)
        co_return;
    auto *popup = new GroupLabelPopup(group->label.value_or(QString()), localizationsOrEnglish(QLocale())->canvas_group(), inkColor(),
                                      paperColor(), &m_view);
    // Taken before waiting, since the popup may already be deleted when the coroutine goes on.
    const std::shared_ptr<std::optional<QString>> result = popup->result;
    popup->adjustSize();
    popup->move(globalPoint);
    // The canvas can be destroyed during the wait. After it, this guard must be checked before any
    // member is touched.
    QPointer<InfiniteCanvasWidget> view(&m_view);
    // Keeps a right press in onPointerDown from opening the context menu while the editor is up.
    menuOpen = true;
    popup->show();
    popup->field()->setFocus(Qt::PopupFocusReason);
    co_await qCoro(popup, &GroupLabelPopup::done);
    if (!view)
        co_return;
    menuOpen = false;
    // Passes the id and not the earlier group pointer, which may have become invalid during the
    // wait.
    if (*result)
        setGroupLabel(groupId, **result);
}

// --- the widget's pointer events ---------------------------------------------------------------

namespace {

// The order matters: the eraser end is tested before the pen, because it may belong to a device of
// type Stylus and would otherwise be reported as one. Without a device the press counts as a mouse
// press.
CanvasPointerKind kindOf(const QPointerEvent *event) {
    const QPointingDevice *device = event->pointingDevice();
    if (!device)
        return CanvasPointerKind::mouse;
    if (device->type() == QInputDevice::DeviceType::TouchScreen)
        return CanvasPointerKind::touch;
    if (device->pointerType() == QPointingDevice::PointerType::Eraser)
        return CanvasPointerKind::invertedStylus;
    if (device->type() == QInputDevice::DeviceType::Stylus || device->pointerType() == QPointingDevice::PointerType::Pen)
        return CanvasPointerKind::stylus;
    return CanvasPointerKind::mouse;
}

} // namespace

void InfiniteCanvasWidget::pointerPress(QPointF local, QPointF global, Qt::MouseButtons buttons,
                                        Qt::KeyboardModifiers mods, CanvasPointerKind kind) {
    // The common entry for mouse, pen and touch presses. Exceptions are caught here because Qt
    // does not support throwing through its event handling.
    InfiniteCanvasWidgetState &s = *m_state;
    // Stored first, as the handlers below read Shift and Alt from here and not from the event.
    s.heldModifiers = mods;
    try {
        CanvasPointerDown down;
        down.local = local;
        down.global = global;
        down.buttons = buttons;
        down.kind = kind;
        // A press whose release never came (the view lost the pointer) ends before the next.
        if (m_pressActive && buttons.testAnyFlags(Qt::LeftButton | Qt::MiddleButton) &&
            !buttons.testFlags(Qt::LeftButton | Qt::MiddleButton)) {
            // Exactly one of the left and middle buttons is down although a press is still marked
            // as active. With both down, the second button has joined the running press, which
            // goes on.
            m_pressActive = false;
            s.onScaleEnd();
        }
        // Has to run before onScaleStart: a double tap sets the node being edited, and
        // onScaleStart must find it set in order to keep it.
        s.onPointerDown(down);
        // Every primary press (any touch or pen) becomes one gesture: start, moves, end. The
        // middle button only pans, as on other desktop canvases.
        if (!m_pressActive && !m_pinchActive) {
            if (buttons.testFlag(Qt::LeftButton) || kind != CanvasPointerKind::mouse) {
                m_pressActive = true;
                s.onScaleStart(local);
            } else if (buttons == Qt::MiddleButton) {
                m_pressActive = true;
                s.onPinchStart(local);
            }
        }
    } catch (const std::exception &e) {
        qWarning() << "[canvas] press failed:" << errorMessage(e);
    }
    // Also runs after a press that failed, so the overlays match whatever state was reached.
    syncOverlays();
}

void InfiniteCanvasWidget::pointerMove(QPointF local, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
    InfiniteCanvasWidgetState &s = *m_state;
    s.heldModifiers = mods;
    try {
        // An active press with a button down drives the gesture, and no press means hover. An
        // active press with no button down does neither: its release was lost, and the next
        // pointerPress ends it.
        if (m_pressActive && buttons != Qt::NoButton)
            s.onScaleUpdate(local, 1);
        else if (!m_pressActive)
            s.onPointerHover(local);
    } catch (const std::exception &e) {
        qWarning() << "[canvas] pointer move failed:" << errorMessage(e);
    }
}

void InfiniteCanvasWidget::pointerRelease(Qt::KeyboardModifiers mods) {
    if (!m_pressActive)
        return;
    // Cleared before onScaleEnd, so an exception there does not leave the press active.
    m_pressActive = false;
    // The modifiers at the moment of release count, so Alt held then decides whether the nodes
    // snap to the grid.
    m_state->heldModifiers = mods;
    try {
        m_state->onScaleEnd();
    } catch (const std::exception &e) {
        qWarning() << "[canvas] release failed:" << errorMessage(e);
    }
}

void InfiniteCanvasWidget::mousePressEvent(QMouseEvent *event) {
    event->accept();
    pointerPress(event->position(), event->globalPosition(), event->buttons(), event->modifiers(), kindOf(event));
}

void InfiniteCanvasWidget::mouseMoveEvent(QMouseEvent *event) {
    event->accept();
    pointerMove(event->position(), event->buttons(), event->modifiers());
}

void InfiniteCanvasWidget::mouseReleaseEvent(QMouseEvent *event) {
    event->accept();
    // The gesture ends when the left and middle buttons are both up; letting go of the right
    // button in between does not end it.
    if (!event->buttons().testAnyFlags(Qt::LeftButton | Qt::MiddleButton))
        pointerRelease(event->modifiers());
}

void InfiniteCanvasWidget::tabletEvent(QTabletEvent *event) {
    // Taken here, so no mouse events are made from the pen as well.
    event->accept();
    const CanvasPointerKind kind = event->pointerType() == QPointingDevice::PointerType::Eraser
                                       ? CanvasPointerKind::invertedStylus
                                       : CanvasPointerKind::stylus;
    switch (event->type()) {
    case QEvent::TabletPress: {
        // A pen may report a press without buttons. It is treated as the left button, as
        // pointerPress expects one for a primary press.
        const Qt::MouseButtons buttons = event->buttons() == Qt::NoButton ? Qt::MouseButtons(Qt::LeftButton) : event->buttons();
        pointerPress(event->position(), event->globalPosition(), buttons, event->modifiers(), kind);
        break;
    }
    case QEvent::TabletMove:
        // With a press active, a pen that reports no button is still dragging and gets the left
        // button; otherwise pointerMove would ignore it. Without a press it is hovering and is
        // passed on as it is.
        pointerMove(event->position(), event->buttons() == Qt::NoButton && m_pressActive ? Qt::LeftButton : event->buttons(),
                    event->modifiers());
        break;
    case QEvent::TabletRelease:
        pointerRelease(event->modifiers());
        break;
    default:
        break;
    }
}

void InfiniteCanvasWidget::wheelEvent(QWheelEvent *event) {
    event->accept();
    InfiniteCanvasWidgetState &s = *m_state;
    s.heldModifiers = event->modifiers();
    // A trackpad scrolls in phases or names itself; a mouse wheel may carry pixel steps too
    // (some window systems add them), so those alone only count for devices that are no mouse.
    const QInputDevice::DeviceType device =
        event->pointingDevice() ? event->pointingDevice()->type() : QInputDevice::DeviceType::Mouse;
    const bool trackpad = event->phase() != Qt::NoScrollPhase || device == QInputDevice::DeviceType::TouchPad ||
                          (!event->pixelDelta().isNull() && device != QInputDevice::DeviceType::Mouse);
    try {
        if (trackpad) {
            // Two-finger scrolling pans the canvas, whatever lies under the fingers.
            if (m_pressActive)
                return;
            // Without pixel steps the angle is used. It comes in eighths of a degree, so 120
            // becomes a step of 15.
            const QPoint step = event->pixelDelta().isNull() ? event->angleDelta() / 8 : event->pixelDelta();
            const QPointF at = event->position();
            // Each scroll step is a complete small pan: start at the pointer, move by the step at
            // scale 1, then forget the start. No gesture state is left over, so onScaleEnd is not
            // needed.
            s.onPinchStart(at);
            s.onScaleUpdate(at + QPointF(step), 1);
            s.lastFocalPoint.reset();
            s.baseZoom.reset();
            return;
        }
        // A wheel step away from the user (positive angle) zooms in.
        s.onWheel(event->position(), -event->angleDelta().y());
    } catch (const std::exception &e) {
        qWarning() << "[canvas] wheel failed:" << errorMessage(e);
    }
}

// Handles trackpad pinches and returns whether the gesture was taken. During a press they are
// taken but ignored, so they do not disturb the drag.
bool InfiniteCanvasWidget::nativeGesture(QNativeGestureEvent *event) {
    InfiniteCanvasWidgetState &s = *m_state;
    const QPointF at = event->position();
    switch (event->gestureType()) {
    case Qt::BeginNativeGesture:
        if (!m_pressActive) {
            m_pinchActive = true;
            m_pinchScale = 1;
            s.onPinchStart(at);
        }
        return true;
    case Qt::ZoomNativeGesture:
        if (m_pressActive)
            return true;
        // A zoom step that arrives without a begin starts the pinch itself.
        if (!m_pinchActive) {
            m_pinchActive = true;
            m_pinchScale = 1;
            s.onPinchStart(at);
        }
        // Each event carries the change since the last one, whereas onScaleUpdate expects the
        // scale since the start. Two steps of 0.1 thus multiply to 1.21.
        m_pinchScale *= 1 + event->value();
        s.onScaleUpdate(at, m_pinchScale);
        return true;
    case Qt::EndNativeGesture:
        // An end without a running pinch is ignored; calling onScaleEnd there would finish a press
        // gesture instead.
        if (m_pinchActive) {
            m_pinchActive = false;
            s.onScaleEnd();
        }
        return true;
    default:
        return false;
    }
}

// Turns one or more fingers into a single pointer at their centre, which goes through the same
// press, move and release as the mouse. How far the fingers spread supplies the scale. Returns
// whether the touch was taken.
bool InfiniteCanvasWidget::touch(QTouchEvent *event) {
    InfiniteCanvasWidgetState &s = *m_state;
    QList<QPointF> down;
    // Fingers that are just being lifted are left out, so they no longer pull on the centre.
    for (const QEventPoint &point : event->points())
        if (point.state() != QEventPoint::Released)
            down << point.position();
    const auto centroid = [&down] {
        QPointF c;
        for (const QPointF &p : down)
            c += p;
        return down.isEmpty() ? c : c / double(down.size());
    };
    // Mean distance of the fingers from their centre: 100 for two fingers that are 200 apart.
    // Spread to 300 it is 150, a scale of 1.5.
    const auto span = [&down](QPointF c) {
        double sum = 0;
        for (const QPointF &p : down)
            sum += std::hypot(p.x() - c.x(), p.y() - c.y());
        return down.isEmpty() ? 0.0 : sum / double(down.size());
    };
    s.heldModifiers = event->modifiers();
    if (event->type() == QEvent::TouchBegin) {
        // A control on the canvas gets the touch as a mouse press of its own.
        const QPointF first = event->points().isEmpty() ? QPointF() : event->points().first().position();
        if (QWidget *child = childAt(first.toPoint()); child && child != this)
            return false;
        m_touchActive = true;
        m_touchPoints = int(down.size());
        const QPointF c = centroid();
        m_touchSpan = span(c);
        // Zoom and span are noted at the same moment, because the scale computed later is relative
        // to both.
        m_touchZoom = s.zoom;
        const QPointF global = event->points().isEmpty() ? mapToGlobal(c) : event->points().first().globalPosition();
        pointerPress(c, global, Qt::LeftButton, event->modifiers(), CanvasPointerKind::touch);
        return true;
    }
    // The touch began on a child control, so its later events are not for the canvas either.
    if (!m_touchActive)
        return false;
    if (event->type() == QEvent::TouchUpdate && !down.isEmpty()) {
        const QPointF c = centroid();
        if (int(down.size()) != m_touchPoints) {
            // A finger joined or left: the gesture goes on from here without a jump.
            m_touchPoints = int(down.size());
            m_touchSpan = span(c);
            m_touchZoom = s.zoom;
            // Position, span and zoom are all taken anew, so the next update starts from no
            // movement and a scale of 1, although the centre has jumped to suit the new set of
            // fingers.
            s.lastFocalPoint = c;
            s.baseZoom = s.zoom;
            return true;
        }
        // One finger, or fingers all on one spot, cannot pinch. The test also avoids a division by
        // zero.
        const double scale = m_touchSpan > 0 && m_touchPoints > 1 ? span(c) / m_touchSpan : 1;
        try {
            s.baseZoom = m_touchZoom;
            s.onScaleUpdate(c, scale);
        } catch (const std::exception &e) {
            qWarning() << "[canvas] touch move failed:" << errorMessage(e);
        }
        return true;
    }
    // A cancelled touch ends like a lifted one, so what was moved up to then is kept. No fingers
    // left counts as the end too.
    if (event->type() == QEvent::TouchEnd || event->type() == QEvent::TouchCancel || down.isEmpty()) {
        m_touchActive = false;
        pointerRelease(event->modifiers());
    }
    return true;
}

void InfiniteCanvasWidget::paintInteractionOverlays(QPainter &painter) {
    InfiniteCanvasWidgetState &s = *m_state;
    // The marquee is a tool of the user and no content, so it is left out while exporting.
    if (s.marqueeStart && s.marqueeEnd && !s.exportMode) {
        // The corners are stored in canvas units and converted at each paint, so the frame stays
        // right when pan or zoom changes.
        const QRectF r = QRectF(s.canvasToScreen(*s.marqueeStart), s.canvasToScreen(*s.marqueeEnd)).normalized();
        const QColor ink = s.inkColor();
        painter.save();
        // Without antialiasing the one-pixel frame is drawn crisp. save and restore keep this and
        // the pen from affecting what is painted next.
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(r, colorWithOpacity(ink, 0.06));
        painter.setPen(QPen(colorWithOpacity(ink, 0.3), 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(r);
        painter.restore();
    }
}

} // namespace zd

#include "canvas_interaction.moc"
