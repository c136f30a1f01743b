#pragma once
// Painters of the canvas screen: the dot grid behind the nodes and the smart-guide lines
// shown while a node is dragged.
#include "core/canvas/smart_guides.h"

#include <QColor>
#include <QPointF>
#include <QSizeF>

#include <memory>

class QPainter;

namespace zd {

class CanvasGridPainter {
public:
    CanvasGridPainter(QPointF panOffset, double zoom, double spacing = 24, double baseDotRadius = 1,
                      QColor color = Qt::black)
        : panOffset(panOffset), zoom(zoom), spacing(spacing), baseDotRadius(baseDotRadius), color(color) {}

    QPointF panOffset;
    double zoom;
    double spacing;
    double baseDotRadius;
    QColor color;

    // What one paint draws: nothing (spacing 0) below zoom 0.25 or 6 pixels of spacing.
    struct Plan {
        double spacing = 0;
        double radius = 0;
        double opacity = 0;
        QPointF first;
    };
    Plan plan() const;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const CanvasGridPainter &previous) const;
};

class SmartGuidePainter {
public:
    SmartGuidePainter(std::shared_ptr<const SmartGuideHit> hit, QPointF panOffset, double zoom, QColor color)
        : hit(std::move(hit)), panOffset(panOffset), zoom(zoom), color(color) {}

    std::shared_ptr<const SmartGuideHit> hit;
    QPointF panOffset;
    double zoom;
    QColor color;

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SmartGuidePainter &previous) const;
};

} // namespace zd
