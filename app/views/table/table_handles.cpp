/*
 * Implements two kinds of pointer handle as transparent widgets that hold no table state: they
 * paint themselves from public fields and report gestures through callbacks. The fill square
 * passes on raw global positions from press to release or cancel, and eases its look between idle
 * and hovered with one progress value. The resize bands turn a left-button press into a start, a
 * run of deltas and an end, once the pointer has left a small slop. In both, a pressed flag
 * decides whether moves and releases count, and losing the widget or its window mid-press ends the
 * gesture.
 */
#include "views/table/table_handles.h"
#include "views/editor/editor_hover_cursor.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {
constexpr double kFillIdleSide = 10;
constexpr double kFillHoverSide = 12;
constexpr int kFillAnimationMs = 100;
// Travel along the axis below this still counts as a click; exactly 2 already starts a drag.
constexpr double kResizeDragSlop = 2;

// Blends each channel, alpha included, on its own: t = 0 gives a, t = 1 gives b. White at alpha
// 179 and opaque white meet at about alpha 217 for t = 0.5.
QColor mixColor(const QColor &a, const QColor &b, double t) {
    auto lerp = [t](double x, double y) { return x + (y - x) * t; };
    QColor out;
    out.setRgbF(float(lerp(a.redF(), b.redF())), float(lerp(a.greenF(), b.greenF())),
                float(lerp(a.blueF(), b.blueF())), float(lerp(a.alphaF(), b.alphaF())));
    return out;
}
} // namespace

QColor raiseLightness(const QColor &c, double delta) {
    const QColor hsl = c.toHsl();
    // A lightness of 0.9 raised by 0.2 stops at 1.0; fromHslF would answer an invalid colour for
    // 1.1.
    const double l = std::clamp(double(hsl.lightnessF()) + delta, 0.0, 1.0);
    QColor out = QColor::fromHslF(hsl.hslHueF(), hsl.hslSaturationF(), float(l), c.alphaF());
    return out.toRgb();
}

// ---- Fill handle

FillHandleWidget::FillHandleWidget(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this)) {
    setFixedSize(kHitSize, kHitSize);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    (new EditorHoverCursorRegion(this, Qt::CrossCursor))->setParent(this);
    m_animation->setDuration(kFillAnimationMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
}

double FillHandleWidget::targetSquareSide() const { return m_hovered ? kFillHoverSide : kFillIdleSide; }
QColor FillHandleWidget::targetFill() const { return m_hovered ? raiseLightness(color, 0.2) : color; }
QColor FillHandleWidget::targetBorder() const { return m_hovered ? QColor(255, 255, 255) : QColor(255, 255, 255, 179); }
double FillHandleWidget::targetBorderWidth() const { return m_hovered ? 1.5 : 1.0; }
double FillHandleWidget::shownSquareSide() const {
    return kFillIdleSide + (kFillHoverSide - kFillIdleSide) * m_progress;
}
QColor FillHandleWidget::shownFill() const { return mixColor(color, raiseLightness(color, 0.2), m_progress); }

// Starts from the progress shown now, not from 0 or 1, so a pointer that leaves halfway through
// makes the square shrink from 11 without a jump. The rest of the way still takes the full
// duration.
void FillHandleWidget::setHovered(bool hovered) {
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
    update();
}

void FillHandleWidget::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = shownSquareSide();
    // Centred in the 16-wide box: a side of 10 leaves 3 around it, a side of 12 leaves 2, which
    // still has room for the outer half of the 1.5 border.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    const QColor border = mixColor(QColor(255, 255, 255, 179), QColor(255, 255, 255), m_progress);
    p.setPen(QPen(border, 1.0 + 0.5 * m_progress));
    p.setBrush(shownFill());
    p.drawRect(square);
}

void FillHandleWidget::enterEvent(QEnterEvent *event) {
    setHovered(true);
    QWidget::enterEvent(event);
}

void FillHandleWidget::leaveEvent(QEvent *event) {
    setHovered(false);
    QWidget::leaveEvent(event);
}

void FillHandleWidget::mousePressEvent(QMouseEvent *event) {
    holdCursorUntilUp(this, *event, Qt::CrossCursor);
    m_pressed = true;
    if (onPointerDown)
        onPointerDown(event->globalPosition());
    event->accept();
}

void FillHandleWidget::mouseMoveEvent(QMouseEvent *event) {
    // Mouse tracking delivers moves with no button held as well; only those of a reported press
    // are passed on.
    if (m_pressed && onPointerMove)
        onPointerMove(event->globalPosition());
    event->accept();
}

void FillHandleWidget::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed)
        return;
    m_pressed = false;
    if (onPointerUp)
        onPointerUp(event->globalPosition());
    event->accept();
}

// QWidget's own handler would call mousePressEvent. Here m_pressed stays false, so the moves and
// the release that follow reach no callback.
void FillHandleWidget::mouseDoubleClickEvent(QMouseEvent *event) { event->accept(); }

bool FillHandleWidget::event(QEvent *event) {
    // A press that loses its widget (hidden, window gone) ends as a cancel.
    if (m_pressed && (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate)) {
        // Cleared before the callback, so a release that still arrives is dropped: a press ends
        // with either an up or a cancel, not both.
        m_pressed = false;
        if (onPointerCancel)
            onPointerCancel();
    }
    return QWidget::event(event);
}

// ---- Resize handles

ResizeHandleBase::ResizeHandleBase(Qt::Orientation axis, QWidget *parent) : QWidget(parent), m_axis(axis) {
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    (new EditorHoverCursorRegion(this, axis == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor))->setParent(this);
}


double ResizeHandleBase::lineThickness() const {
    if (m_hovered || active)
        return 2;
    return showIdleLine ? 1 : 0;
}

QColor ResizeHandleBase::lineColor() const {
    QColor c = color;
    // Scales the base colour's own alpha instead of replacing it: a base alpha of 0.5 gives 0.2
    // when hovered or active and 0.04 when idle.
    c.setAlphaF(float(color.alphaF() * ((m_hovered || active) ? 0.4 : 0.08)));
    return c;
}

void ResizeHandleBase::paintEvent(QPaintEvent *) {
    const double thickness = lineThickness();
    if (thickness <= 0)
        return;
    QPainter p(this);
    // The axis is the drag direction, so the line runs across it: a horizontal axis draws a
    // vertical line, at x 3 to 5 in a band 8 wide.
    if (m_axis == Qt::Horizontal)
        p.fillRect(QRectF((width() - thickness) / 2, 0, thickness, height()), lineColor());
    else
        p.fillRect(QRectF(0, (height() - thickness) / 2, width(), thickness), lineColor());
}

void ResizeHandleBase::enterEvent(QEnterEvent *event) {
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ResizeHandleBase::leaveEvent(QEvent *event) {
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// Takes global positions, since the band itself may be moved while the drag resizes things, which
// would shift local coordinates under a still pointer.
double ResizeHandleBase::along(QPointF globalPos) const {
    return m_axis == Qt::Horizontal ? globalPos.x() : globalPos.y();
}

void ResizeHandleBase::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        // Ignored events go on to the parent widget, so other buttons still act on what lies
        // beneath the band.
        event->ignore();
        return;
    }
    // The resize cursor stays for the whole drag, off the band too.
    holdCursorUntilUp(this, *event, m_axis == Qt::Horizontal ? Qt::SplitHCursor : Qt::SplitVCursor);
    m_pressed = true;
    m_dragging = false;
    m_lastAlong = along(event->globalPosition());
    event->accept();
}

void ResizeHandleBase::mouseMoveEvent(QMouseEvent *event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    const double now = along(event->globalPosition());
    if (!m_dragging) {
        // m_lastAlong keeps the press position until the slop is passed, so slow moves add up and
        // no travel is lost. Pressed at 100, a move to 101 reports nothing; a move to 103 reports
        // the start and then a delta of 3.
        if (std::abs(now - m_lastAlong) < kResizeDragSlop)
            return;
        m_dragging = true;
        if (onResizeStart)
            onResizeStart();
    }
    const double delta = now - m_lastAlong;
    m_lastAlong = now;
    // A move purely across the axis gives a delta of 0 and is not reported.
    if (delta != 0 && onResizeUpdate)
        onResizeUpdate(delta);
    event->accept();
}

// Shared end of a release and an interrupted press. A press that never passed the slop reported no
// start, so it reports no end either. The flags are cleared first, so a callback that hides the
// band does not end the drag a second time through event().
void ResizeHandleBase::finishDrag() {
    const bool wasDragging = m_dragging;
    m_pressed = false;
    m_dragging = false;
    if (wasDragging && onResizeEnd)
        onResizeEnd();
}

void ResizeHandleBase::mouseReleaseEvent(QMouseEvent *event) {
    if (!m_pressed) {
        event->ignore();
        return;
    }
    finishDrag();
    event->accept();
}

void ResizeHandleBase::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // The second press of a double click: the drag it might start is dropped.
    m_pressed = false;
    // With both flags down, the release after the double click is ignored and no onResizeEnd
    // follows onDoubleTap.
    m_dragging = false;
    if (onDoubleTap)
        onDoubleTap();
    event->accept();
}

// There is no cancel for a resize: an interrupted drag ends as a release does, and the deltas
// already reported stand.
bool ResizeHandleBase::event(QEvent *event) {
    if (m_pressed && (event->type() == QEvent::Hide || event->type() == QEvent::WindowDeactivate))
        finishDrag();
    return QWidget::event(event);
}

ColumnResizeHandle::ColumnResizeHandle(QWidget *parent) : ResizeHandleBase(Qt::Horizontal, parent) {}
RowResizeHandle::RowResizeHandle(QWidget *parent) : ResizeHandleBase(Qt::Vertical, parent) {}

} // namespace zd
