#pragma once
// Canvas geometry shared by the view, fitting and export: the zoom range, the drawn bounds
// of a node (text-like nodes keep their first line readable at low zoom), the content
// extent, the median node height and the fit of the content into a view; and the palette.
#include "core/canvas/canvas_data.h"

#include <QMarginsF>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

inline constexpr double kCanvasMinZoom = 0.1;
inline constexpr double kCanvasMaxZoom = 5.0;
inline constexpr int kCanvasNodeCapacity = 200;

// The zoom within 0.1 … 5.0; a value that is not a number gives 1.
double canvasClampZoom(double zoom);

// The label a text-like node keeps readable: a note reference's title (else its note id),
// a text card's first line; trimmed. Empty for other nodes.
QString canvasNodeLabel(const CanvasNode &node);

// Width of a label laid out on one line at size 11, weight 600, in the canvas font.
using CanvasLabelWidth = std::function<double(const QString &label)>;

// The rectangle the node takes when drawn at `zoom`, in canvas units.
QRectF canvasVisualBounds(const CanvasNode &node, double zoom, const CanvasLabelWidth &labelWidth);
// Union of the drawn bounds of every node whose geometry is finite; the zero rectangle
// when there is none.
QRectF canvasContentVisualBounds(const CanvasData &data, double zoom, const CanvasLabelWidth &labelWidth);
// The smallest rectangle around the nodes' own rectangles (finite ones only); none when
// there is no such node.
std::optional<QRectF> canvasRawBounds(const CanvasData &data);

double medianNodeHeight(const CanvasData &data);
double canvasReadableFloorZoom(double fittedZoom, double medianHeight, double maxZoom);

struct CanvasFitOptions {
    double padding = 60;
    double maxZoom = 1;
    QMarginsF insets;
    QSizeF viewSize{800, 600};
    std::optional<double> minReadableNodePx;
};

struct CanvasFit {
    double zoom = 1;
    QPointF panOffset;
};

// The zoom and pan that show the content in the view; none for an empty canvas or content
// without extent.
std::optional<CanvasFit> computeCanvasFit(const CanvasData &data, const CanvasFitOptions &options,
                                          const CanvasLabelWidth &labelWidth);

// The sixteen palette colours, as stored ("#RRGGBB").
const QStringList &canvasPalette();
// Stands for no colour inside the colour pickers.
inline constexpr const char *kCanvasClearColor = "__clear__";

} // namespace zd
