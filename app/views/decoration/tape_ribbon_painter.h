#pragma once
// Painters of decoration looks that need no loading: the washi-tape strip with its
// patterns, and the dashed hint outline over decorations lying inside a canvas block.
#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace zd {

struct TapeRibbonPainter {
    QColor color;
    // "solid", "stripe", "dots", "hearts", "stars", "gingham", "checker"; others are solid.
    QString pattern;

    // `color` mixed 16 % of the way towards black.
    QColor shade() const;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const TapeRibbonPainter &old) const { return old.color != color || old.pattern != pattern; }

    static QPainterPath starPath(QPointF centre, double m);
    static QPainterPath heartPath(QPointF centre, double m);
};

// An orange dashed rounded outline, inset 2 from the box.
struct LegacyCanvasHintPainter {
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const LegacyCanvasHintPainter &) const { return false; }
};

} // namespace zd
