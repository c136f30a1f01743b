// Pointer input of the graph view: hit tests of nodes and inferred links, hover, taps,
// double taps, long presses, the secondary click, wheel zoom, and one-pointer drags and
// pinches as scale gestures (pan, zoom, sphere rotation, node drags).
#include "ui/graph/graph_view.h"

#include "core/graph_layout/force_simulation.h"
#include "models/note/note_entry.h"

#include <QApplication>
#include <QDateTime>
#include <QGestureEvent>
#include <QTouchEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
// These limits hold for the wheel and for pinches alike, since both clamp before they compute the
// pan.
constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 50;
constexpr int kLongPressMs = 500;
// The value of Qt::MiddleButton, tested against the button mask that pointerPress() stores as an
// int.
constexpr int kMiddleButtonBit = 4;
} // namespace

// Finds the topmost node under a point of the widget. The point is first turned into graph
// coordinates: with pan (100, 50) and zoom 2, (300, 250) becomes (100, 100). The pointer belongs
// to graphData, so copy the id before doing anything that may rebuild the graph.
const GraphNode *GraphView::hitTest(const QPointF &local) const {
    if (!graphData)
        return nullptr;
    const QPointF w = (local - pan) / zoom;
    QList<const GraphNode *> order;
    order.reserve(graphData->nodes.size());
    // Walking the list backwards tests later nodes first, so where nodes overlap the one drawn
    // last wins.
    for (auto it = graphData->nodes.crbegin(); it != graphData->nodes.crend(); ++it)
        order.append(it->get());
    if (layoutMode == GraphLayoutMode::sphere) {
        // Front to back; among equal depths the later node of the list first, as drawn.
        std::stable_sort(order.begin(), order.end(), [](const GraphNode *a, const GraphNode *b) { return a->depth > b->depth; });
    }
    const bool pill = effectiveShape() == GraphNodeShape::pill;
    for (const GraphNode *n : order) {
        const double dx = w.x() - n->x, dy = w.y() - n->y;
        if (pill) {
            // Dividing by the zoom gives pills a constant hit area of 150 × 32 screen pixels: at
            // zoom 2 the half width is 37.5 graph units.
            if (std::abs(dx) <= 75 / zoom && std::abs(dy) <= 16 / zoom)
                return n;
        } else {
            // Depth 1 keeps the full radius and depth 0 reduces it to 0.55. The added 5 units ease
            // the aim: radius 10 with scale 1 is hit within 15 units at depth 1 and within 10.5 at
            // depth 0.
            const double r = n->radius * n->sizeScale * (n->depth * 0.45 + 0.55) + 5;
            if (dx * dx + dy * dy <= r * r)
                return n;
        }
    }
    return nullptr;
}

// Projects p onto the segment, with t clamped so that points past an end are measured to that end.
// For p = (3, 4) and a segment from (0, 0) to (10, 0), t is 0.3, the foot is (3, 0) and the
// distance is 4.
double GraphView::distToSegment(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // A segment of almost no length would lead to a division by zero, so the distance to a is used
    // instead.
    if (len2 >= 1e-9) {
        const double t = std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0);
        a = a + d * t;
    }
    const QPointF r = p - a;
    return std::sqrt(r.x() * r.x() + r.y() * r.y());
}

// Returns the inferred link nearest to the point, or null if none is close enough or the view
// shows just the user's own links. The result points into graphData and is valid as long as that
// list is unchanged.
const GraphEdge *GraphView::hitInferredEdge(const QPointF &local, bool touch) const {
    if (!graphData || linkSource == GraphLinkSource::mine)
        return nullptr;
    const QPointF w = (local - pan) / zoom;
    // The reach is 22 screen pixels for a finger and 8 for a mouse; at zoom 2 this is 11 and 4
    // graph units. From then on it holds the best distance so far, and of two equally near links
    // the first is kept.
    double best = (touch ? 22.0 : 8.0) / zoom;
    const GraphEdge *found = nullptr;
    for (const GraphEdge &e : graphData->inferredEdges) {
        if (!e.sourceNode || !e.targetNode)
            continue;
        QList<QPointF> line;
        // Outside the network layout an edge may follow a stored route, so the test has to run
        // along that route. A route missing or shorter than two points falls back to the straight
        // line between the nodes.
        if (!isNetwork()) {
            const auto it = edgeRoutes.constFind(e.key());
            if (it != edgeRoutes.constEnd() && it->size() >= 2)
                line = *it;
        }
        if (line.isEmpty())
            line = {QPointF(e.sourceNode->x, e.sourceNode->y), QPointF(e.targetNode->x, e.targetNode->y)};
        for (qsizetype i = 0; i + 1 < line.size(); ++i) {
            const double d = distToSegment(w, line[i], line[i + 1]);
            if (d < best) {
                best = d;
                found = &e;
            }
        }
    }
    return found;
}

QSet<QString> GraphView::neighborsOf(const QString &id) const {
    if (!graphData)
        return {};
    // Neighbours are taken over the link kinds now on show, so the highlight does not reach along
    // hidden links.
    const QStringList ids = graphData->getConnectedNodeIds(id, showInferred(), showWritten());
    return QSet<QString>(ids.begin(), ids.end());
}

// Keeps hoveredNodeId, the neighbour set and the fade in step. There are three changes to handle:
// onto a node from empty space, off a node, and directly from one node to another.
void GraphView::handleHover(const QPointF &local) {
    const GraphNode *hit = hitTest(local);
    const std::optional<QString> h = hit ? std::optional<QString>(hit->id) : std::nullopt;
    if (h == hoveredNodeId)
        return;
    const std::optional<QString> previous = hoveredNodeId;
    hoveredNodeId = h;
    setCursor(h ? Qt::PointingHandCursor : Qt::OpenHandCursor);
    requestRepaint();
    if (!previous && h) {
        hoverNeighbours = neighborsOf(*h);
        // The running fade is stopped before the value is set to 0; otherwise its next step would
        // overwrite it.
        m_hoverFadeController->stop();
        hoverFade = 0;
        runHoverFade(1);
    } else if (previous && !h) {
        if (!focusedNodeId) {
            runHoverFade(0);
            auto *fade = m_hoverFadeController;
            // The neighbours are kept until the fade-out ends, because the picture still needs
            // them while fading. The pointer may be on a node again by then, so the state is
            // tested anew. The single-shot connection keeps handlers from piling up.
            connect(fade, &QVariantAnimation::finished, this, [this] {
                if (!hoveredNodeId && !focusedNodeId) {
                    hoverNeighbours.clear();
                    requestRepaint();
                }
            }, Qt::SingleShotConnection);
        } else {
            hoverNeighbours.clear();
        }
    } else if (h) {
        hoverNeighbours = neighborsOf(*h);
        // Between two nodes the highlight does not start over: a fade under way runs on, and
        // otherwise it is shown at full strength.
        if (m_hoverFadeController->state() != QAbstractAnimation::Running)
            hoverFade = 1;
    }
}

// Leaving the widget sends no further move, so the hover is ended here in the same way as when
// handleHover() finds empty space. A focused node keeps its highlight, and so no fade is started.
void GraphView::handleMouseExit() {
    if (!hoveredNodeId)
        return;
    hoveredNodeId.reset();
    requestRepaint();
    if (!focusedNodeId) {
        runHoverFade(0);
        connect(m_hoverFadeController, &QVariantAnimation::finished, this, [this] {
            if (!hoveredNodeId && !focusedNodeId) {
                hoverNeighbours.clear();
                requestRepaint();
            }
        }, Qt::SingleShotConnection);
    } else {
        hoverNeighbours.clear();
    }
}

// Nodes are tested before links, because a link's line runs up to its nodes and would otherwise
// take their taps. A tap on the focused node clears the focus, as does one on empty space.
void GraphView::handleTapUp(const QPointF &local, const QPointF &global, bool touch) {
    dismissInfoCard();
    if (const GraphNode *n = hitTest(local)) {
        if (focusedNodeId && *focusedNodeId == n->id) {
            setFocus(std::nullopt);
        } else {
            // The id is copied first, so centerOnNode() does not depend on the node pointer still
            // being valid after setFocus().
            const QString id = n->id;
            setFocus(id);
            centerOnNode(id);
        }
        return;
    }
    if (const GraphEdge *e = hitInferredEdge(local, touch)) {
        showInferredCard(*e, global);
        return;
    }
    if (focusedNodeId)
        setFocus(std::nullopt);
}

void GraphView::handleDoubleTapDown(const QPointF &local) { doubleTapPosition = local; }

void GraphView::handleDoubleTap() {
    if (!doubleTapPosition)
        return;
    if (const GraphNode *n = hitTest(*doubleTapPosition))
        if (onOpenNote)
            onOpenNote(n->id);
}

void GraphView::handleLongPressStart(const QPointF &local) { longPressPosition = local; }

void GraphView::handleLongPress() {
    if (!longPressPosition)
        return;
    dismissInfoCard();
    const GraphNode *n = hitTest(*longPressPosition);
    if (!n)
        return;
    const NoteEntry *note = noteById(n->id);
    if (!note)
        return;
    showNodeInfoCard(*note, mapToGlobal(*longPressPosition), n->color);
}

void GraphView::handleSecondaryTapUp(const QPointF &local, const QPointF &global) {
    dismissInfoCard();
    const GraphNode *n = hitTest(local);
    if (!n)
        return;
    if (const NoteEntry *note = noteById(n->id))
        showNodeInfoCard(*note, global, n->color);
}

// Zooms around the pointer: the graph point under it is computed with the old zoom and then put
// back under it with the new one. From zoom 1 and pan (0, 0), zooming in at (200, 100) gives zoom
// 1.1 and pan (-20, -10).
void GraphView::handlePointerSignal(const QPointF &local, double deltaY) {
    userMovedView = true;
    stopFlight();
    const double factor = deltaY > 0 ? 0.9 : 1.1;
    const QPointF world = (local - pan) / zoom;
    zoom = std::clamp(zoom * factor, kMinZoom, kMaxZoom);
    // Uses the clamped zoom, so at a limit the pan stays put instead of drifting with every notch.
    pan = local - world * zoom;
    requestRepaint();
    bumpViewRevision();
}

// Records the starting values that handleScaleUpdate() works from and decides what the gesture
// will be: rotating the sphere, dragging a node or moving the view. It must run before the first
// update.
void GraphView::handleScaleStart(const QPointF &focal, int pointerCount) {
    lastFocalPoint = focal;
    gestureStartZoom = zoom;
    gestureStartWorldFocal = (focal - pan) / zoom;
    stopFlight();
    if (!isNetwork()) {
        lastInteractionAt = QDateTime::currentMSecsSinceEpoch();
        // One pointer rotates the sphere unless the middle button is held; with that button, or
        // with two pointers, the gesture pans and zooms.
        rotating = layoutMode == GraphLayoutMode::sphere && pointerCount == 1 && !(lastPointerButtons & kMiddleButtonBit);
        return;
    }
    const GraphNode *n = hitTest(focal);
    if (!n)
        return;
    // A drag cancels the pending fit, which would otherwise shift the view under the pointer.
    fitAfterLayout = false;
    draggedNodeId = n->id;
    bundleRoutes.reset();
    if (simulation)
        simulation->startDrag(n->id);
    requestRepaint();
    // A simulation that has come to rest is started again so the other nodes can react to the
    // drag; one still animating is left running.
    if (!animating && simulation) {
        simulation->restart();
        startAnimation();
    }
}

// Continues what handleScaleStart() chose. The scale is relative to the start of the gesture and
// not to the previous event, while rotation and node drags add up steps from lastFocalPoint.
void GraphView::handleScaleUpdate(const QPointF &focal, double scale, int pointerCount) {
    userMovedView = true;
    if (rotating && pointerCount == 1 && lastFocalPoint) {
        const QPointF d = focal - *lastFocalPoint;
        // A move of 100 pixels turns the sphere by 0.8. The yaw is unlimited, while the pitch
        // stops at ±1.4.
        sphereYaw += d.x() * 0.008;
        spherePitch = std::clamp(spherePitch + d.y() * 0.008, -1.4, 1.4);
        lastFocalPoint = focal;
        lastInteractionAt = QDateTime::currentMSecsSinceEpoch();
        projectSphere();
        requestRepaint();
        bumpViewRevision();
        return;
    }
    if (draggedNodeId && graphData) {
        GraphNode *n = graphData->getNode(*draggedNodeId);
        if (!n || !lastFocalPoint)
            return;
        // The pointer's step is in screen pixels and is divided by the zoom, so the node keeps up
        // with the pointer: 10 pixels at zoom 2 move it by 5 units.
        const QPointF moved = QPointF(n->x, n->y) + (focal - *lastFocalPoint) / zoom;
        if (simulation)
            simulation->updateDrag(n->id, moved);
        n->x = moved.x();
        n->y = moved.y();
        requestRepaint();
        lastFocalPoint = focal;
        return;
    }
    zoom = std::clamp(gestureStartZoom * scale, kMinZoom, kMaxZoom);
    // Keeps the graph point from the start of the gesture under the focal point. If (100, 100) was
    // grabbed at zoom 1 and the fingers reach scale 2 around (120, 100), the pan becomes (-80,
    // -100). With scale 1 this is a plain pan.
    pan = focal - gestureStartWorldFocal * zoom;
    lastFocalPoint = focal;
    requestRepaint();
    bumpViewRevision();
}

void GraphView::handleScaleEnd() {
    rotating = false;
    lastInteractionAt = QDateTime::currentMSecsSinceEpoch();
    if (draggedNodeId && graphData) {
        if (simulation)
            simulation->endDrag();
        draggedNodeId.reset();
    }
    lastFocalPoint.reset();
}

// --- Qt input to the handlers ----------------------------------------------------------------

void GraphView::mousePressEvent(QMouseEvent *event) {
    if (arranging) { // the graph is not on screen yet
        event->ignore();
        return;
    }
    const bool touch = event->pointingDevice() && event->pointingDevice()->type() == QInputDevice::DeviceType::TouchScreen;
    pointerPress(event->position(), event->globalPosition(), event->button(), event->buttons(), touch);
    event->accept();
}

// Common start for mouse and touch. It only notes the press; whether it becomes a tap, a long
// press or a drag is decided by the timer, pointerMove() and pointerRelease().
void GraphView::pointerPress(const QPointF &local, const QPointF &global, Qt::MouseButton button,
                             Qt::MouseButtons buttons, bool touch) {
    lastPointerButtons = int(buttons.toInt());
    m_pressAt = local;
    m_pressGlobal = global;
    m_pressTouch = touch;
    m_gestureStarted = false;
    m_longPressFired = false;
    if (button == Qt::LeftButton) {
        handleLongPressStart(local);
        // The timer is reused, so the handler of the previous press has to be removed or it would
        // run again along with the new one.
        m_longPressTimer->disconnect();
        connect(m_longPressTimer, &QTimer::timeout, this, [this] {
            // Set so that the release that follows is not taken for a tap, which would close the
            // card just opened.
            m_longPressFired = true;
            handleLongPress();
        });
        m_longPressTimer->start(kLongPressMs);
    }
}

void GraphView::mouseMoveEvent(QMouseEvent *event) {
    if (arranging)
        return;
    if (event->buttons() == Qt::NoButton) {
        handleHover(event->position());
        return;
    }
    pointerMove(event->position());
}

void GraphView::pointerMove(const QPointF &local) {
    if (!m_pressAt)
        return;
    if (!m_gestureStarted) {
        // Small jitter still counts as a tap. With a drag distance of 10, a move of (6, 3) adds up
        // to 9 and is ignored, while (6, 4) starts the gesture.
        if ((local - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        m_gestureStarted = true;
        m_longPressTimer->stop();
        m_tapTimer->stop();
        m_pendingTap.reset();
        // Starts from the press point, not the current one, so the node that was pressed is the
        // one dragged and the distance covered so far is applied by the update below.
        handleScaleStart(*m_pressAt, 1);
    }
    handleScaleUpdate(local, 1.0, 1);
}

void GraphView::mouseReleaseEvent(QMouseEvent *event) {
    if (arranging)
        return;
    pointerRelease(event->position(), event->globalPosition(), event->button());
}

// The checks run in order: a finished gesture, then a fired long press, then the secondary click.
// What remains is a left release, which may be a tap.
void GraphView::pointerRelease(const QPointF &local, const QPointF &global, Qt::MouseButton button) {
    m_longPressTimer->stop();
    const bool wasGesture = m_gestureStarted;
    m_gestureStarted = false;
    m_pressAt.reset();
    if (wasGesture) {
        handleScaleEnd();
        return;
    }
    if (m_longPressFired)
        return;
    if (button == Qt::RightButton) {
        handleSecondaryTapUp(local, global);
        return;
    }
    if (button != Qt::LeftButton)
        return;
    // This is the release that ends a double click; without the flag it would begin a new single
    // tap.
    if (m_doubleClicked) {
        m_doubleClicked = false;
        return;
    }
    // A single tap counts once the double-tap interval has passed without a second press.
    m_pendingTap = local;
    m_pendingTapGlobal = global;
    // Copied for the timer, because another press may change m_pressTouch before it fires.
    const bool touch = m_pressTouch;
    m_tapTimer->disconnect();
    connect(m_tapTimer, &QTimer::timeout, this, [this, touch] {
        if (!m_pendingTap)
            return;
        const QPointF at = *m_pendingTap;
        m_pendingTap.reset();
        handleTapUp(at, m_pendingTapGlobal, touch);
    });
    m_tapTimer->start(QApplication::doubleClickInterval());
}

void GraphView::mouseDoubleClickEvent(QMouseEvent *event) {
    if (arranging) { // the graph is not on screen yet
        event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    pointerDoubleClick(event->position());
}

// Withdraws the waiting single tap, so a double click opens the note without first changing the
// focus.
void GraphView::pointerDoubleClick(const QPointF &local) {
    m_tapTimer->stop();
    m_pendingTap.reset();
    m_longPressTimer->stop();
    m_doubleClicked = true;
    handleDoubleTapDown(local);
    handleDoubleTap();
}

// Tracks a touch sequence in this order: a running pinch, waiting for all fingers to lift, the
// start of a pinch, and finally a single finger, which is passed to the same pointer handlers as
// the mouse.
void GraphView::handleTouch(QTouchEvent &event) {
    QList<const QEventPoint *> down;
    for (const QEventPoint &p : event.points())
        if (p.state() != QEventPoint::Released)
            down.append(&p);
    const bool ending = event.type() == QEvent::TouchEnd || event.type() == QEvent::TouchCancel;
    if (m_touchPinchDistance) {
        if (down.size() >= 2 && !ending) {
            const QPointF a = down[0]->position(), b = down[1]->position();
            // At least 1, as is the starting distance, so the quotient stays finite. Fingers going
            // from 100 to 150 pixels apart give a scale of 1.5.
            const double distance = std::max(1.0, QLineF(a, b).length());
            handleScaleUpdate((a + b) / 2, distance / *m_touchPinchDistance, 2);
            return;
        }
        m_touchPinchDistance.reset();
        handleScaleEnd();
        // A finger still down after a pinch must not go on as a drag, so it is ignored until all
        // are up.
        m_touchWaitForAllUp = !ending && !down.isEmpty();
        return;
    }
    if (m_touchWaitForAllUp) {
        m_touchWaitForAllUp = !ending && !down.isEmpty();
        return;
    }
    if (down.size() >= 2 && !ending) {
        // A second finger: whatever the first one began gives way to the pinch.
        m_longPressTimer->stop();
        m_tapTimer->stop();
        m_pendingTap.reset();
        // A drag begun with the first finger is ended properly, which releases its node before the
        // pinch records new starting values.
        if (m_gestureStarted)
            handleScaleEnd();
        m_gestureStarted = false;
        m_pressAt.reset();
        const QPointF a = down[0]->position(), b = down[1]->position();
        m_touchPinchDistance = std::max(1.0, QLineF(a, b).length());
        handleScaleStart((a + b) / 2, 2);
        return;
    }
    if (event.points().isEmpty())
        return;
    const QEventPoint &p = event.points().first();
    if (event.type() == QEvent::TouchCancel) {
        m_longPressTimer->stop();
        if (m_gestureStarted)
            handleScaleEnd();
        m_gestureStarted = false;
        m_pressAt.reset();
        return;
    }
    if (p.state() == QEventPoint::Pressed) {
        // A second tap soon after the first, near it: a double tap.
        if (m_pendingTap && m_tapTimer->isActive() && QLineF(*m_pendingTap, p.position()).length() < 40) {
            // No press is recorded, so m_pressAt stays empty and moves of this finger are ignored;
            // its release is then swallowed through m_doubleClicked.
            pointerDoubleClick(p.position());
            return;
        }
        pointerPress(p.position(), p.globalPosition(), Qt::LeftButton, Qt::LeftButton, true);
    } else if (p.state() == QEventPoint::Released) {
        if (m_doubleClicked) {
            m_doubleClicked = false;
            return;
        }
        pointerRelease(p.position(), p.globalPosition(), Qt::LeftButton);
    } else {
        pointerMove(p.position());
    }
}

void GraphView::wheelEvent(QWheelEvent *event) {
    if (arranging) { // the graph is not on screen yet
        event->ignore();
        return;
    }
    // Wheel deltas are upward-positive in Qt; a notch towards the user zooms out.
    const double deltaY = -event->angleDelta().y();
    // A notch away from the user, say an angle of 120, becomes -120 here and zooms in by 1.1.
    handlePointerSignal(event->position(), deltaY);
    event->accept();
}

void GraphView::leaveEvent(QEvent *event) {
    handleMouseExit();
    QWidget::leaveEvent(event);
}

bool GraphView::event(QEvent *event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        if (arranging && event->type() == QEvent::TouchBegin) {
            event->ignore();
            return true;
        }
        handleTouch(*static_cast<QTouchEvent *>(event));
        // Accepting the event keeps Qt from also producing mouse events for the same touch, which
        // would handle it twice.
        event->accept();
        return true;
    default:
        break;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::BeginNativeGesture) {
            m_pinchScale = 1;
            // The count of 2 makes a trackpad pinch zoom the sphere instead of rotating it.
            handleScaleStart(g->position(), 2);
        } else if (g->gestureType() == Qt::ZoomNativeGesture) {
            // Each event carries a change relative to the last one, whereas handleScaleUpdate()
            // expects the scale since the start. Two steps of 0.1 therefore multiply to 1.21.
            m_pinchScale *= 1 + g->value();
            handleScaleUpdate(g->position(), m_pinchScale, 2);
        } else if (g->gestureType() == Qt::EndNativeGesture) {
            handleScaleEnd();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace zd
