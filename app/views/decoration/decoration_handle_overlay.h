#pragma once
// The nine handles around a selected decoration: four corner and four edge scale handles and
// a round rotate handle on a short line above the top edge. Drags on them become a new
// absolute scale or rotation, reported on every move; hovering shows a fitting cursor. The
// overlay fills its owner but takes the pointer only within reach of a handle: any other
// press is ignored and goes on to the owner below (where the decoration itself is dragged).
// Also the small rotation functions the owners use for hit tests, drag deltas and bounds.
#include "core/ink/ink_transform.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace zd {

// Rotations are radians, clockwise on screen; an angle of exactly 0 returns the input as is.
QPointF decorationRotatePoint(const QPointF &point, const QRectF &rect, double angle);
QPointF decorationRotateVector(const QPointF &vector, double angle);
QRectF decorationRotatedBounds(const QRectF &rect, double angle);
// Half-open: left and top edges inside, right and bottom edges not.
bool decorationRotatedBoxContains(const QRectF &rect, const QPointF &point, double angle);

// The accent of handles and frames drawn on a paper colour.
QColor decorationAccentFor(const QColor &paper);

struct DecorationHandleInputs {
    // The visual rectangle, unrotated, in the overlay's coordinates.
    QRectF rect;
    double scale = 1.0;
    double rotation = 0.0;
    QString colorHex;
    std::function<void(double)> onScale;
    std::function<void(double)> onRotate;
    std::function<void()> onEnd;
};

// The gesture arithmetic without a view: what the overlay widget and its tests drive.
class DecorationHandleOverlayState {
public:
    static constexpr double kHitRadius = 18.0;

    void setInputs(DecorationHandleInputs inputs) { m_inputs = std::move(inputs); }
    const DecorationHandleInputs &inputs() const { return m_inputs; }

    SelectionHandle effectiveHitHandle(const QPointF &point) const;
    // None: defer to what lies below.
    std::optional<Qt::CursorShape> cursorForHover() const;
    static Qt::CursorShape scaleCursor(SelectionHandle handle, double rotation);

    // Moves of the mouse; true when the hovered handle changed.
    bool hoverAt(const QPointF &point);
    bool hoverExit();

    // The gesture: a start at a point (nothing when no handle is there), updates with
    // screen deltas, the end.
    bool onCentralPanStart(const QPointF &localPoint);
    void onHandlePanStart(SelectionHandle handle);
    void onHandlePanUpdate(const QPointF &delta, bool shiftHeld);
    void onHandlePanEnd();

    SelectionHandle activeHandle() const { return m_active; }
    SelectionHandle hoverHandle() const { return m_hover; }

private:
    DecorationHandleInputs m_inputs;
    SelectionHandle m_active = SelectionHandle::none;
    SelectionHandle m_hover = SelectionHandle::none;
    double m_startScale = 1.0;
    double m_startRotation = 0.0;
    QRectF m_startRect;
    QPointF m_startHandlePosition;
    QPointF m_accumulated;
};

class DecorationHandleOverlay : public QWidget {
    Q_OBJECT
public:
    explicit DecorationHandleOverlay(QWidget *parent = nullptr);

    // New inputs; a running gesture goes on with its start values.
    void setInputs(DecorationHandleInputs inputs);
    DecorationHandleOverlayState &state() { return m_state; }
    // Where a handle's centre is drawn, in the overlay's coordinates.
    QPointF handleCentre(SelectionHandle handle) const;
    // The region the handles occupy (for the owner's input region).
    QRegion handleRegion() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyCursor();

    DecorationHandleOverlayState m_state;
    // A press on a handle waiting to become a drag.
    std::optional<QPointF> m_pressAt;
    bool m_gesture = false;
    QPointF m_lastPoint;
};

} // namespace zd
