#pragma once
// The frame of a styled card (editor sections, note thumbnails, the preset grid): its outline
// by shape, the usable inset of each shape, the painter of fill, sticky shadows and frame
// stroke (solid, dashed, dotted, emphasis or the hand-drawn sketch), and a box that keeps a
// child inside its shape's inset.
#include "core/canvas/spatial_card_look.h"

#include <QColor>
#include <QPainterPath>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace zd {

// The outline of a styled card: "rounded" a rounded rectangle of radius 8, "hexagon" pointed
// at top and bottom, every other name as the canvas draws node shapes.
QPainterPath spatialCardShapePath(const QString &shape, const QRectF &rect);

// The content inset of a shape: v above and below, h each side, and a further f × the
// content's height above and below.
struct SpatialShapeInset {
    double v = 6;
    double h = 10;
    double f = 0;
    bool operator==(const SpatialShapeInset &o) const { return v == o.v && h == o.h && f == o.f; }
};
SpatialShapeInset spatialShapeInset(const QString &shape, double width);

// Where a child goes inside a shape's inset when the box is offered `maxWidth` (an unbounded
// or undefined width counts as 0) and the child is `childHeight` high at a given width.
struct SpatialShapeInsetLayout {
    QSizeF size;
    QRectF child;
};
SpatialShapeInsetLayout layoutSpatialShapeInset(const QString &shape, double maxWidth,
                                                const std::function<double(double width)> &childHeight);

// A box holding one child inside the inset of its shape; its height follows the child's
// height for the box's width.
class SpatialShapeInsetBox : public QWidget {
public:
    SpatialShapeInsetBox(QString shape, QWidget *child, QWidget *parent = nullptr);
    // Rebuilding with another shape lays out again; the same shape changes nothing.
    void setShape(const QString &shape);
    QString shape() const { return m_shape; }
    QWidget *child() const { return m_child; }
    int layoutCount() const { return m_layouts; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    SpatialShapeInsetLayout layoutFor(double width) const;
    void relayout();

    QString m_shape;
    QPointer<QWidget> m_child;
    int m_layouts = 0;
};

// Paints a styled card's frame behind its content.
class SpatialCardFramePainter {
public:
    SpatialCardFramePainter(SpatialCardLook look, QColor paper, quint32 seed = 0)
        : look(std::move(look)), paper(paper), seed(seed) {}

    SpatialCardLook look;
    QColor paper;
    quint32 seed;

    bool dark() const { return isDarkPaper(paper); }
    // Frame stroke width by frame name; 0 for "none" and "sticky".
    static double strokeWidthFor(const QString &frame);
    void paint(QPainter &painter, const QSizeF &size) const;
    // The hand-drawn line along the first contour of `path`: two passes of a wobbling line,
    // the second fainter and started further along.
    void paintSketch(QPainter &painter, const QPainterPath &path, const QColor &color, double width) const;
    // The points of one sketch pass (exposed for tests); empty when the contour has no length.
    QList<QPointF> sketchPass(const QPainterPath &path, double startFraction, double phase1, double phase2) const;
    bool shouldRepaint(const SpatialCardFramePainter &old) const;
};

// The number of sketch segments for an outline of length `length`: ⌈length ÷ 10⌉ within 8 … 400.
int spatialSketchSegments(double length);

// The 32-bit FNV-1a hash over the UTF-16 code units of `text`: the seed of a card's sketch frame.
quint32 spatialCardSeed(const QString &text);

} // namespace zd
