#pragma once
// Paints a whole ink drawing: its shape fills and text boxes, then its strokes, layer by
// layer with each layer's opacity, in day or night colours, clipped to the painted area.
// Layered when some layer is translucent, through the tile cache when the owner hands
// one, else directly. The owner rebuilds the painter whenever something changes; the
// lists compare by identity, so a change must come as a new list.
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_model.h"
#include "views/ink_canvas/ink_tile_cache.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

class QPainter;

namespace zd {

class InkCanvasPainter {
public:
    struct Options {
        QList<InkEntityPtr> extraEntities;
        QList<int> layerOrder;
        QHash<int, double> layerOpacity;
        bool nightInk = false;
        QPointF originOffset;
        InkTileCache *tileCache = nullptr;
        std::optional<QRectF> visibleRect;
    };

    InkCanvasPainter(QList<InkStroke> strokes, QSizeF size, QColor paperColor);
    InkCanvasPainter(QList<InkStroke> strokes, QSizeF size, QColor paperColor, Options options);

    void paint(QPainter &canvas, QSizeF paintSize) const;
    bool shouldRepaint(const InkCanvasPainter &old) const;

    // The area a stroke's paint can cover; the empty rectangle at the origin for a stroke
    // without points or with a coordinate or width that is not a finite number.
    static QRectF strokeBoundsOf(const InkStroke &stroke);

    bool hasAnyTransparency() const;

    const QList<InkStroke> &strokes() const { return m_strokes; }
    const Options &options() const { return m_options; }

private:
    void paintExtras(QPainter &canvas, std::optional<int> layerId) const;
    void paintNaive(QPainter &canvas) const;
    void paintLayered(QPainter &canvas) const;
    void paintTiled(QPainter &canvas) const;

    QList<InkStroke> m_strokes;
    QSizeF m_size;
    QColor m_paperColor;
    Options m_options;
};

// Largest number of tiles one frame draws through the cache; a frame that shows more
// (a far zoomed-out view of a huge canvas) paints its strokes directly.
inline constexpr int kInkMaxTilesPerFrame = 256;
// Largest resolution of a recorded tile, in device pixels per canvas pixel.
inline constexpr double kInkMaxTileScale = 2.0;

// The height an ink canvas block takes in a note: the canvas height within 200 … 20000 in
// auto page mode, else the stored embed height (400 when none) within 200 … 1600.
double inkCanvasOuterEmbedHeight(const InkCanvasAttrs &attributes);

bool sameLayerOrder(const QList<int> &a, const QList<int> &b);
bool sameLayerOpacity(const QHash<int, double> &oldMap, const QHash<int, double> &newMap);

} // namespace zd
