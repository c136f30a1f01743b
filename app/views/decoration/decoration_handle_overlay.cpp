/*
 * Lets the user scale and rotate a selected box by dragging handles around it. The widget turns
 * mouse events into calls on a state object, which finds the handle under the pointer, tracks
 * hover and the active drag, and reports new scales and rotations through the callbacks in its
 * inputs. A drag runs from start through updates to end, with each update computed from values
 * saved at the start. Hit tests and drag arithmetic use the box's unrotated frame, while drawing
 * turns the handle positions into the rotated one.
 */
#include "views/decoration/decoration_handle_overlay.h"

#include "theme/colors.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace zd {

QPointF decorationRotatePoint(const QPointF &point, const QRectF &rect, double angle) {
    if (angle == 0.0)
        return point;
    return transformPoint(rect.center(), point, angle, 1.0, 1.0);
}

// With y pointing down, a positive angle turns clockwise: (1, 0) at a quarter turn becomes (0, 1).
QPointF decorationRotateVector(const QPointF &vector, double angle) {
    if (angle == 0.0)
        return vector;
    const double c = std::cos(angle), s = std::sin(angle);
    return QPointF(vector.x() * c - vector.y() * s, vector.x() * s + vector.y() * c);
}

// The upright box around the turned rectangle, with the same centre: 100 × 100 at 45 degrees gives
// about 141 × 141.
QRectF decorationRotatedBounds(const QRectF &rect, double angle) {
    if (angle == 0.0)
        return rect;
    const double c = std::abs(std::cos(angle)), s = std::abs(std::sin(angle));
    const double w = rect.width() * c + rect.height() * s;
    const double h = rect.width() * s + rect.height() * c;
    const QPointF centre = rect.center();
    return QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h);
}

bool decorationRotatedBoxContains(const QRectF &rect, const QPointF &point, double angle) {
    // Turning the point back is equal to turning the box, and leaves a plain comparison. The left
    // and top edges belong to the box, the right and bottom ones do not.
    const QPointF p = decorationRotatePoint(point, rect, -angle);
    return p.x() >= rect.left() && p.x() < rect.right() && p.y() >= rect.top() && p.y() < rect.bottom();
}

QColor decorationAccentFor(const QColor &paper) {
    const QColor hsl = paper.toHsl();
    const double hue = hsl.hslHueF() * 360.0;
    // Paper close to the accent's own hue of 217 degrees gets a muted accent. Achromatic paper has
    // a negative hue here and so never counts as bluish.
    const bool bluish = hsl.hslSaturationF() > 0.05 && hue >= 180.0 && hue <= 260.0;
    const float saturation = bluish ? 0.35f : 0.85f;
    const float lightness = isLightColor(paper) ? 0.55f : 0.68f;
    return QColor::fromHslF(217.0f / 360.0f, saturation, lightness, 1.0f);
}

// ---- state

SelectionHandle DecorationHandleOverlayState::effectiveHitHandle(const QPointF &point) const {
    // The handles are laid out around the unrotated box, so the point is turned back into that
    // frame before the test.
    const QPointF p = decorationRotatePoint(point, m_inputs.rect, -m_inputs.rotation);
    return hitHandle(p, m_inputs.rect, kHitRadius);
}

Qt::CursorShape DecorationHandleOverlayState::scaleCursor(SelectionHandle handle, double rotation) {
    double base = 0;
    switch (handle) {
    case SelectionHandle::scaleRightEdge: base = 0; break;
    case SelectionHandle::scaleBottomRight: base = 45; break;
    case SelectionHandle::scaleBottomEdge: base = 90; break;
    case SelectionHandle::scaleBottomLeft: base = 135; break;
    case SelectionHandle::scaleLeftEdge: base = 180; break;
    case SelectionHandle::scaleTopLeft: base = 225; break;
    case SelectionHandle::scaleTopEdge: base = 270; break;
    case SelectionHandle::scaleTopRight: base = 315; break;
    default: return Qt::ArrowCursor;
    }
    // Counts 45-degree steps of the direction the handle points in on screen: bottom right (45) on
    // a box turned by 50 degrees gives 95 / 45, about 2.1, so step 2 and the vertical cursor.
    const double steps = (base + rotation * 180.0 / M_PI) / 45.0;
    if (!std::isfinite(steps))
        return Qt::ArrowCursor;
    const long long b = std::llround(steps); // halves away from zero
    // Opposite directions share a cursor, so four cases are enough. C++ remainders keep the sign,
    // hence the added 4: a right edge turned by -45 degrees gives -1, which becomes 3.
    switch (((b % 4) + 4) % 4) {
    case 0: return Qt::SizeHorCursor;
    case 1: return Qt::SizeFDiagCursor;
    case 2: return Qt::SizeVerCursor;
    default: return Qt::SizeBDiagCursor;
    }
}

std::optional<Qt::CursorShape> DecorationHandleOverlayState::cursorForHover() const {
    if (m_hover == SelectionHandle::none)
        return std::nullopt;
    if (m_hover == SelectionHandle::rotate)
        return m_active == SelectionHandle::rotate ? Qt::ClosedHandCursor : Qt::OpenHandCursor;
    return scaleCursor(m_hover, m_inputs.rotation);
}

// Returns whether the hovered handle changed, so the widget updates its cursor and repaints only
// then.
bool DecorationHandleOverlayState::hoverAt(const QPointF &point) {
    const SelectionHandle h = effectiveHitHandle(point);
    if (h == m_hover)
        return false;
    m_hover = h;
    return true;
}

bool DecorationHandleOverlayState::hoverExit() {
    if (m_hover == SelectionHandle::none)
        return false;
    m_hover = SelectionHandle::none;
    return true;
}

bool DecorationHandleOverlayState::onCentralPanStart(const QPointF &localPoint) {
    const SelectionHandle h = effectiveHitHandle(localPoint);
    if (h == SelectionHandle::none)
        return false;
    onHandlePanStart(h);
    return true;
}

// Saves the state at the start of the drag. The callbacks may lead to new inputs while the drag
// goes on, and measuring against those would apply the same movement again.
void DecorationHandleOverlayState::onHandlePanStart(SelectionHandle handle) {
    m_active = handle;
    m_startScale = m_inputs.scale;
    m_startRotation = m_inputs.rotation;
    m_startRect = m_inputs.rect;
    m_accumulated = QPointF();
    m_startHandlePosition = handlePosition(handle, m_inputs.rect);
}

void DecorationHandleOverlayState::onHandlePanUpdate(const QPointF &delta, bool shiftHeld) {
    if (m_active == SelectionHandle::none)
        return;
    m_accumulated += delta;
    // The movement arrives in widget directions, so its sum is turned back by the starting
    // rotation to match the saved handle position, which is unrotated.
    const QPointF current = m_startHandlePosition + decorationRotateVector(m_accumulated, -m_startRotation);
    if (m_active == SelectionHandle::rotate) {
        const QPointF c = m_startRect.center();
        const double a0 = std::atan2(m_startHandlePosition.y() - c.y(), m_startHandlePosition.x() - c.x());
        const double a1 = std::atan2(current.y() - c.y(), current.x() - c.x());
        // Adds the angle swept around the centre: from straight above it (-90 degrees) to its
        // right (0) adds a quarter turn.
        const double rotation = snapRotation(shiftHeld, m_startRotation + a1 - a0);
        if (m_inputs.onRotate)
            m_inputs.onRotate(rotation);
        return;
    }
    const QPointF pivot = pivotForHandle(m_active, m_startRect);
    const QPointF s = m_startHandlePosition - pivot;
    const QPointF t = current - pivot;
    const double len2 = s.x() * s.x() + s.y() * s.y();
    // Projects the dragged point onto the line from pivot to handle: with the handle at (100, 50)
    // from the pivot, dragging to (200, 100) gives 25000 / 12500 = 2, and movement at right angles
    // to the line changes nothing. A handle practically on its pivot has no direction, so the
    // scale stays.
    const double factor = len2 >= 1e-6 ? (t.x() * s.x() + t.y() * s.y()) / len2 : 1.0;
    double scale = m_startScale * factor;
    // Has to precede the clamp, which would let NaN through. Dragging past the pivot makes the
    // factor negative, and the clamp then holds the scale at 0.1.
    if (!std::isfinite(scale))
        scale = m_startScale;
    scale = std::clamp(scale, 0.1, 20.0);
    if (m_inputs.onScale)
        m_inputs.onScale(scale);
}

void DecorationHandleOverlayState::onHandlePanEnd() {
    if (m_active == SelectionHandle::none)
        return;
    // Cleared before the callback, so onEnd already sees no active handle and a second end does
    // nothing.
    m_active = SelectionHandle::none;
    if (m_inputs.onEnd)
        m_inputs.onEnd();
}

// ---- widget

namespace {

// Later entries are painted over earlier ones, so the rotate handle ends up on top where handles
// overlap.
constexpr SelectionHandle kDrawOrder[] = {
    SelectionHandle::scaleTopLeft,   SelectionHandle::scaleTopRight,  SelectionHandle::scaleBottomRight,
    SelectionHandle::scaleBottomLeft, SelectionHandle::scaleTopEdge,  SelectionHandle::scaleRightEdge,
    SelectionHandle::scaleBottomEdge, SelectionHandle::scaleLeftEdge, SelectionHandle::rotate,
};
// Side of the square that handleRegion reserves around each handle, much larger than the 9-unit
// mark drawn there.
constexpr double kHandleBox = 36.0;

} // namespace

DecorationHandleOverlay::DecorationHandleOverlay(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("decorationHandles"));
    setAttribute(Qt::WA_NoSystemBackground);
    // Without tracking, Qt sends moves only while a button is down, and hovering would go
    // unnoticed.
    setMouseTracking(true);
}

void DecorationHandleOverlay::setInputs(DecorationHandleInputs inputs) {
    m_state.setInputs(std::move(inputs));
    // The cursor depends on the rotation too, so new inputs can change it while the pointer rests.
    applyCursor();
    update();
}

QPointF DecorationHandleOverlay::handleCentre(SelectionHandle handle) const {
    const auto &in = m_state.inputs();
    return decorationRotatePoint(handlePosition(handle, in.rect), in.rect, in.rotation);
}

QRegion DecorationHandleOverlay::handleRegion() const {
    QRegion region;
    for (SelectionHandle h : kDrawOrder) {
        const QPointF c = handleCentre(h);
        // The squares stay upright even when the box is turned; only their centres rotate.
        // Rounding outwards keeps fractional edges inside the region.
        region += QRectF(c.x() - kHandleBox / 2, c.y() - kHandleBox / 2, kHandleBox, kHandleBox).toAlignedRect();
    }
    return region;
}

void DecorationHandleOverlay::applyCursor() {
    if (const auto shape = m_state.cursorForHover())
        setCursor(*shape);
    else
        unsetCursor();
}

void DecorationHandleOverlay::paintEvent(QPaintEvent *) {
    const auto &in = m_state.inputs();
    if (!in.rect.isValid() && in.rect.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor paper = colorOfHex(in.colorHex);
    const QColor accent = decorationAccentFor(paper);

    // The tether to the rotate handle.
    QColor ink = getHighContrastInkColor(paper);
    ink.setAlphaF(m_state.activeHandle() == SelectionHandle::rotate ? 0.8f : 0.4f);
    p.setPen(QPen(ink, 1.0));
    p.drawLine(decorationRotatePoint(QPointF(in.rect.center().x(), in.rect.top()), in.rect, in.rotation),
               handleCentre(SelectionHandle::rotate));

    for (SelectionHandle h : kDrawOrder) {
        const bool hovered = h == m_state.hoverHandle();
        // The hovered handle grows only while no drag is running.
        const double grow = hovered && m_state.activeHandle() == SelectionHandle::none ? 1.15 : 1.0;
        p.save();
        p.translate(handleCentre(h));
        // Turns the painter about the handle's centre so the square marks line up with the box's
        // edges; the save and restore keep this from adding up across handles.
        p.rotate(in.rotation * 180.0 / M_PI);
        p.scale(grow, grow);
        QColor border = accent;
        if (!hovered)
            border.setAlphaF(0.55f);
        p.setPen(QPen(border, 1.5));
        p.setBrush(hovered ? accent : paper);
        if (h == SelectionHandle::rotate)
            p.drawEllipse(QPointF(0, 0), 5.0, 5.0);
        else
            p.drawRoundedRect(QRectF(-4.5, -4.5, 9, 9), 2, 2);
        p.restore();
    }
}

void DecorationHandleOverlay::mousePressEvent(QMouseEvent *event) {
    // A press beside the handles is ignored, so Qt passes it on to the parent widget.
    if (event->button() != Qt::LeftButton || m_state.effectiveHitHandle(event->position()) == SelectionHandle::none) {
        event->ignore();
        return;
    }
    m_pressAt = event->position();
    m_lastPoint = event->position();
    // A press alone starts no gesture; mouseMoveEvent does so once the pointer has travelled the
    // drag distance.
    m_gesture = false;
    event->accept();
}

void DecorationHandleOverlay::mouseMoveEvent(QMouseEvent *event) {
    const QPointF pos = event->position();
    if (m_pressAt) {
        if (!m_gesture) {
            if ((pos - *m_pressAt).manhattanLength() < QApplication::startDragDistance()) {
                event->accept();
                return;
            }
            // The drag is recognised here; it counts only when it is still on a handle.
            m_gesture = m_state.onCentralPanStart(pos);
            // Movement up to this point is left out of the gesture, so the box does not jump by
            // the drag distance when the drag begins.
            m_lastPoint = pos;
            // With the press forgotten, the remaining moves of this drag are treated as hovering
            // and the release is ignored.
            if (!m_gesture)
                m_pressAt.reset();
            update();
            event->accept();
            return;
        }
        const QPointF delta = pos - m_lastPoint;
        m_lastPoint = pos;
        m_state.onHandlePanUpdate(delta, event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    if (m_state.hoverAt(pos)) {
        applyCursor();
        update();
    }
    // Hover over the handles is the overlay's; the owner still sees the move.
    event->ignore();
}

void DecorationHandleOverlay::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressAt) {
        event->ignore();
        return;
    }
    m_pressAt.reset();
    // A click that never became a drag has no gesture to end, so onEnd is not called for it.
    if (m_gesture) {
        m_gesture = false;
        m_state.onHandlePanEnd();
        applyCursor();
        update();
    }
    event->accept();
}

void DecorationHandleOverlay::leaveEvent(QEvent *event) {
    if (m_state.hoverExit()) {
        applyCursor();
        update();
    }
    QWidget::leaveEvent(event);
}

} // namespace zd
