#pragma once
// The minimap in the bottom-right corner of the canvas screen, and the navigation it drives.
#include "core/canvas/canvas_data.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <functional>

class QPainter;
class QVariantAnimation;

namespace zd {

class InfiniteCanvasWidgetState;

// Moves the view so that the canvas point comes to its centre, keeping the zoom, and reports
// the viewport.
void canvasNavigateTo(InfiniteCanvasWidgetState &state, QPointF canvasPoint);

// What the minimap shows: nodes as small rectangles, edges as lines between centres and the
// visible area in blue, all scaled to fit the content grown by 80 on every side.
struct MinimapPainter {
    const CanvasData *data = nullptr;
    double zoom = 1;
    QPointF pan;
    QSizeF viewSize;
    QColor inkColor;
    bool darkSurface = false;

    static QRectF computeBoundingBox(const CanvasData &data);
    void paint(QPainter &painter, const QSizeF &size) const;
};

class CanvasMinimap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 160;
    static constexpr int kHeight = 100;

    explicit CanvasMinimap(QWidget *parent = nullptr);

    void setInputs(const CanvasData *data, double zoom, QPointF pan, QSizeF viewSize, QColor surface, QColor ink);
    void setOnNavigate(std::function<void(QPointF)> onNavigate) { m_onNavigate = std::move(onNavigate); }
    bool hovered() const { return m_hovered; }
    // Turns a point on the minimap into a canvas point and navigates there.
    void handleTap(QPointF local);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void setHovered(bool hovered);

    const CanvasData *m_data = nullptr;
    MinimapPainter m_painter;
    QColor m_surface = Qt::white;
    std::function<void(QPointF)> m_onNavigate;
    bool m_hovered = false;
    double m_opacity = 0.85;
    QVariantAnimation *m_fade = nullptr;
};

} // namespace zd
