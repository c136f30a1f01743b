#pragma once
// Ink drawings turned into files: the ink canvas as PNG or JPEG (paper, ink and
// decorations), page ink as a transparent PNG for document export, the eyedropper's colour
// under a point, and the canvas strokes as an SVG document of paths. Every operation is a
// free-standing step that keeps nothing between calls, so several may run at once.
#include "core/decorations/decoration.h"
#include "core/ink/ink_canvas_attrs.h"
#include "core/ink/ink_entity.h"
#include "core/ink/ink_stroke.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <QCoro/QCoroTask>
#include <optional>

namespace zd {

// One decoration ready to draw over the ink: its decoded picture, display size in canvas
// pixels, rotation in radians and the anchor (top-left corner in canvas pixels).
struct DecoImage {
    QImage image;
    QSizeF size;
    double rotation = 0;
    QPointF anchor;
};

// A decoration pre-rendered for one paper colour: PNG bytes at pixel ratio 2, its display
// size (base size x transform scale x font scale) and rotation.
struct DecorationImageEntry {
    QByteArray pngBytes;
    QSizeF size;
    double rotation = 0;
    double opacity = 1;
    QSizeF baseSize;
};

// Renders decorations to PNG entries by their export views. A decoration that fails to
// render is logged and gets no entry; the others go on.
class PdfDecorationImageCache {
public:
    void preRender(const QList<Decoration> &decorations, const QString &paperColorHex, double fontScale = 1.0);
    const DecorationImageEntry *entry(const QString &id) const;
    QList<QString> ids() const { return m_entries.keys(); }

private:
    QHash<QString, DecorationImageEntry> m_entries;
};

class InkRasterExporter {
public:
    InkRasterExporter() = delete;

    static QCoro::Task<QByteArray> exportToPng(InkCanvasAttrs attributes, QList<Decoration> decorations,
                                               QColor paperColor, QList<InkStroke> strokes,
                                               QList<InkEntityPtr> extraEntities = {}, bool transparent = true);
    static QCoro::Task<QByteArray> exportToJpg(InkCanvasAttrs attributes, QList<Decoration> decorations,
                                               QList<InkEntityPtr> extraEntities, QColor paperColor,
                                               QList<InkStroke> strokes);
    static QCoro::Task<QByteArray> exportPageInkToPng(QSizeF size, QList<InkStroke> strokes, double pixelRatio);
    static QCoro::Task<std::optional<quint32>> sampleArgbAt(InkCanvasAttrs attributes, QList<InkEntityPtr> extraEntities,
                                                            QPointF point, QColor paperColor, QList<InkStroke> strokes);

    // ---- the steps, public for their tests ----
    static QImage renderImage(const InkCanvasAttrs &attributes, bool paintPaper, const QList<InkEntityPtr> &extraEntities,
                              const QColor &paperColor, const QList<InkStroke> &strokes,
                              const QList<Decoration> &decorations = {});
    static QList<InkStroke> visibleStrokes(const InkCanvasAttrs &attributes, const QList<InkStroke> &strokes);
    static QList<InkEntityPtr> visibleEntities(const InkCanvasAttrs &attributes, const QList<InkEntityPtr> &entities);
    static QList<int> layerOrderForExport(const InkCanvasAttrs &attributes);
    static QHash<int, double> layerOpacityForExport(const InkCanvasAttrs &attributes);
    static QList<DecoImage> rasterizeDecorations(const QList<Decoration> &decorations, const QColor &paperColor);
    // The pixel picked by the eyedropper from a rendered image: the colour most unlike the
    // paper in the 13 x 13 window around the point, nearest first, then in reading order.
    static std::optional<quint32> pickArgb(const QImage &image, QPointF point, const QColor &paperColor);
};

class InkSvgExporter {
public:
    InkSvgExporter() = delete;

    static QString exportToSvg(const InkCanvasAttrs &attributes, const QList<InkStroke> &strokes);

    static std::optional<QSet<qint64>> visibleLayerIds(const InkCanvasAttrs &attributes);
    static std::optional<QHash<qint64, double>> layerOpacityIndex(const InkCanvasAttrs &attributes);
    static void writeStrokePath(QString &out, const InkStroke &stroke);
    static QString colorHex(quint32 argb);
    static QString hex2(int byte);
    static QString fmt(double v);
    static QString fmtOpacity(double v);
};

} // namespace zd
