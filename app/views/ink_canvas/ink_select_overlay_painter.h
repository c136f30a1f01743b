#pragma once
// Paints the select tool's chrome over an ink canvas, in canvas units: the transformed
// outline of a scale or rotation in progress, the selection frame with its eight scale
// handles and rotate handle, the dashed marquee and the lasso. Built anew from the
// selection on every rebuild of the overlay; `shouldRepaint` compares two builds.
#include "core/ink/ink_selection.h"

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRectF>

#include <optional>

class QPainter;

namespace zd {

struct SelectionOverlayPainter {
    QColor color;
    std::optional<QList<QPointF>> lassoPoints; // lasso mode, while it has a point
    std::optional<QRectF> marqueeRect;         // rect mode, while both ends are set
    std::optional<QRectF> selectionRect;       // the frame (see InkSelection::frameRect)
    bool showHandles = false;
    double scaleX = 1;
    double scaleY = 1;
    double rotation = 0;
    std::optional<QPointF> pivot; // only while a transform is in progress
    double rotateHandleOffset = InkTransform::kRotateHandleOffset;

    static SelectionOverlayPainter fromSelection(const InkSelection &selection, const QColor &color);

    bool isIdentity() const { return scaleX == 1 && scaleY == 1 && rotation == 0; }
    void paint(QPainter &painter) const;
    bool shouldRepaint(const SelectionOverlayPainter &old) const;

    // The frame grown by 2, the eight squares and the rotate stem with its knob.
    void paintHandles(QPainter &painter, const QRectF &rect) const;
    // Dashes of 6 every 10 units from `from`, the last one cut at `to`; nothing for a
    // line of no length.
    static void drawDashedLine(QPainter &painter, const QPointF &from, const QPointF &to);
    // The four sides top, right, bottom, left as dashed lines.
    static void drawDashedRect(QPainter &painter, const QRectF &rect);
};

} // namespace zd
