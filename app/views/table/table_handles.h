#pragma once
// The small pointer handles of a table grid: the fill handle at the corner of the edited
// cell and the column and row resize bands on header edges and grid boundaries. Each keeps
// only its hover flag; its creator gives everything else on every build.
#include <QColor>
#include <QWidget>

#include <functional>

class QVariantAnimation;

namespace zd {

// A 16 x 16 transparent hit box holding a centred square (10, 12 while hovered) in the
// base colour (lighter while hovered) with a white border. Raw mouse presses, moves,
// releases and cancels are handed on unchanged (global positions).
class FillHandleWidget final : public QWidget {
    Q_OBJECT
public:
    using PointerCallback = std::function<void(QPointF globalPos)>;
    static constexpr int kHitSize = 16;

    explicit FillHandleWidget(QWidget *parent = nullptr);

    QColor color;
    PointerCallback onPointerDown;
    PointerCallback onPointerMove;
    PointerCallback onPointerUp;
    std::function<void()> onPointerCancel;

    bool hovered() const { return m_hovered; }
    // The values the face heads for (the animation reaches them within 100 ms).
    double targetSquareSide() const;
    QColor targetFill() const;
    QColor targetBorder() const;
    double targetBorderWidth() const;
    // The values drawn now.
    double shownSquareSide() const;
    QColor shownFill() const;
    QSize sizeHint() const override { return {kHitSize, kHitSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The second press of a double click has come as a press already: handed on once.
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(bool hovered);
    double m_progress = 0; // 0 idle, 1 hovered
    bool m_hovered = false;
    bool m_pressed = false;
    QVariantAnimation *m_animation;
};

// HSL lightness raised by delta, clamped to 0 … 1; alpha kept.
QColor raiseLightness(const QColor &c, double delta);

// A band across the full extent its parent gives it, with a line centred along it. The
// line is 2 wide while hovered or active, 1 when the idle line is shown, else none; its
// colour is the base colour at 0.4 (hovered or active) or 0.08. A drag across the band
// reports the pointer's delta along the axis since the previous update.
class ResizeHandleBase : public QWidget {
    Q_OBJECT
public:
    bool active = false;
    QColor color;
    bool showIdleLine = true;
    std::function<void()> onResizeStart;
    std::function<void(double delta)> onResizeUpdate;
    std::function<void()> onResizeEnd;
    std::function<void()> onDoubleTap;

    bool hovered() const { return m_hovered; }
    bool dragging() const { return m_dragging; }
    double lineThickness() const;
    QColor lineColor() const;

protected:
    ResizeHandleBase(Qt::Orientation axis, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    double along(QPointF globalPos) const;
    void finishDrag();
    Qt::Orientation m_axis; // Horizontal: a column band dragged along x
    bool m_hovered = false;
    bool m_pressed = false;
    bool m_dragging = false;
    double m_lastAlong = 0;
};

// Dragged along x; sits on a column's right edge.
class ColumnResizeHandle final : public ResizeHandleBase {
    Q_OBJECT
public:
    explicit ColumnResizeHandle(QWidget *parent = nullptr);
    // Width of the grab band; the creator places the band that wide, centred on the edge.
    double hitWidth = 8;
};

// Dragged along y; sits on a row's bottom edge.
class RowResizeHandle final : public ResizeHandleBase {
    Q_OBJECT
public:
    explicit RowResizeHandle(QWidget *parent = nullptr);
    double hitHeight = 8;
};

} // namespace zd
