/*
 * Renders an ink canvas to PNG or JPEG bytes, writes it as SVG text, and picks a colour from the
 * rendered pixels. The raster exports draw paper, ink and decorations into one premultiplied image
 * before their first co_await, then hand that image to a worker for encoding and await the bytes.
 * Decorations are first drawn unrotated into a cache of PNGs and are turned only when placed on
 * the canvas. Layer visibility and opacity are worked out up front and passed to the ink painter,
 * while the SVG writer applies its own form of the same rules to strokes alone. Failures in the
 * raster exports surface as StateError.
 */
#include "views/ink_canvas/ink_raster_export.h"

#include "core/ink/ink_pen_look.h"
#include "core/typography/paper_background.h"
#include "utils/errors.h"
#include "views/decoration/decoration_export_visual.h"
#include "views/decoration/decoration_sizes.h"
#include "views/ink_canvas/ink_canvas_painter.h"

#include <QBuffer>
#include <QDebug>
#include <QImageReader>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace zd {
namespace {

// The largest drawing the exporter allocates: a side of at most 16384 pixels and at most
// 2^28 pixels in all (1 GiB of ARGB). A canvas claiming more is refused, not allocated.
constexpr qint64 kMaxExportSide = 16384;
// 16384 x 16384 is exactly 2^28, so the largest square the side limit allows also meets this one.
constexpr qint64 kMaxExportPixels = qint64(1) << 28;

// Rounds to whole pixels: 800.4 x 600.5 becomes 800 x 601. A side that is negative or not finite
// becomes 0, which callers detect with isEmpty(). The limits are tested on doubles, before the
// casts, so a huge value throws instead of overflowing int.
QSize exportPixelSize(double width, double height) {
    const double w = std::isfinite(width) ? std::round(width) : 0;
    const double h = std::isfinite(height) ? std::round(height) : 0;
    if (w > double(kMaxExportSide) || h > double(kMaxExportSide) || (w > 0 && h > 0 && w * h > double(kMaxExportPixels)))
        throw StateError(QStringLiteral("Ink export too large: %1 x %2 pixels").arg(w).arg(h));
    return QSize(int(std::max(0.0, w)), int(std::max(0.0, h)));
}

// Empty bytes stand for every failure, a null image included; the callers turn them into an error.
// A quality of -1 leaves the choice to Qt's default.
QByteArray encodeImage(const QImage &image, const char *format, int quality) {
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return bytes;
}

// Encoding runs on a worker; the image is shared by value, so the caller may drop it.
QFuture<QByteArray> encodePngLater(QImage image) {
    return QtConcurrent::run([image = std::move(image)] { return encodeImage(image, "PNG", -1); });
}

// JPEG has no alpha channel, so the pixels become plain RGB first, on the worker along with the
// encoding.
QFuture<QByteArray> encodeJpegLater(QImage rgba) {
    return QtConcurrent::run(
        [rgba = std::move(rgba)] { return encodeImage(rgba.convertToFormat(QImage::Format_RGB888), "JPEG", 92); });
}

bool allLayersVisible(const InkCanvasAttrs &attributes) {
    return std::all_of(attributes.layers.cbegin(), attributes.layers.cend(),
                       [](const InkLayer &layer) { return layer.visible; });
}

bool allLayersOpaque(const InkCanvasAttrs &attributes) {
    return std::all_of(attributes.layers.cbegin(), attributes.layers.cend(),
                       [](const InkLayer &layer) { return layer.opacity >= 1; });
}

QSet<int> visibleLayerSet(const InkCanvasAttrs &attributes) {
    QSet<int> ids;
    for (const InkLayer &layer : attributes.layers)
        if (layer.visible)
            ids.insert(int(layer.id));
    return ids;
}

// Pads each channel to two digits, so (10, 0, 255) gives #0A00FF; alpha is dropped.
QString paperHexUpper(const QColor &color) {
    return QStringLiteral("#%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

} // namespace

// ---- decoration pictures ----

void PdfDecorationImageCache::preRender(const QList<Decoration> &decorations, const QString &paperColorHex,
                                        double fontScale) {
    // An id already in the cache keeps its first picture, even if the decoration has changed
    // since. One that failed has no entry, so a later call tries it again.
    for (const Decoration &decoration : decorations) {
        if (m_entries.contains(decoration.id))
            continue;
        try {
            // The picture is made upright and the angle is kept in the entry. Turning it here as
            // well would rotate it twice once renderImage places it.
            const Decoration flat = decoration.copyWith(
                {.transform = decoration.transform.copyWith({.rotation = 0.0})});
            std::unique_ptr<DecorationExportVisual> visual =
                buildDecorationVisualForExport(flat, paperColorHex, fontScale);
            const QSizeF base = decorationBaseSizeForExport(decoration);
            const double scale = decoration.transform.scale() * fontScale;
            const QSizeF shown(base.width() * scale, base.height() * scale);
            // Two pixels for each unit shown: a base of 100 x 50 at scale 1.5 is shown as 150 x 75
            // and drawn at 300 x 150.
            const QSize pixels = exportPixelSize(shown.width() * 2, shown.height() * 2);
            // Caught below, so an empty or oversized decoration drops out alone and the rest are
            // still drawn.
            if (pixels.isEmpty())
                throw StateError(QStringLiteral("empty decoration size"));
            visual->resize(visual->size().expandedTo(QSize(1, 1)));
            QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            {
                // The painter has a block of its own so that it is finished with the image before
                // the encoder reads it.
                QPainter painter(&image);
                painter.setRenderHint(QPainter::Antialiasing);
                const QRectF box = visual->visualRect();
                // Stretches the visual's rectangle over the whole image; a side of zero falls back
                // to 1 rather than dividing by it.
                const double sx = box.width() > 0 ? pixels.width() / box.width() : 1;
                const double sy = box.height() > 0 ? pixels.height() / box.height() : 1;
                painter.scale(sx, sy);
                // Set after the scale but applied to points before it: a box starting at (-10, -5)
                // moves to the origin first and is then enlarged.
                painter.translate(-box.topLeft());
                // DrawChildren without DrawWindowBackground leaves the transparent fill showing
                // wherever the widgets paint nothing.
                visual->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
            }
            DecorationImageEntry entry;
            entry.pngBytes = encodeImage(image, "PNG", -1);
            if (entry.pngBytes.isEmpty())
                throw StateError(QStringLiteral("PNG encode returned null"));
            // The size in canvas units, not in pixels; it is the rectangle the picture is later
            // drawn into.
            entry.size = shown;
            entry.rotation = decoration.transform.rotation();
            entry.opacity = decoration.transform.opacity();
            entry.baseSize = base;
            m_entries.insert(decoration.id, std::move(entry));
        } catch (const std::exception &e) {
            qWarning().noquote() << "[PdfDecorationImageCache] render error for" << decoration.id << ":" << e.what();
        }
    }
}

// Null for an unknown id or a decoration that failed to render. The pointer leads into the cache's
// own storage, so use it before the cache is changed or destroyed.
const DecorationImageEntry *PdfDecorationImageCache::entry(const QString &id) const {
    const auto it = m_entries.constFind(id);
    return it == m_entries.constEnd() ? nullptr : &*it;
}

// ---- layer rules ----

QList<InkStroke> InkRasterExporter::visibleStrokes(const InkCanvasAttrs &attributes, const QList<InkStroke> &strokes) {
    // With nothing hidden the list passes through whole, including strokes whose layer id matches
    // no layer. Once one layer is hidden, such strokes are dropped along with the hidden ones.
    if (attributes.layers.isEmpty() || allLayersVisible(attributes))
        return strokes;
    const QSet<int> visible = visibleLayerSet(attributes);
    QList<InkStroke> out;
    for (const InkStroke &stroke : strokes)
        if (visible.contains(stroke.layerId))
            out.append(stroke);
    return out;
}

QList<InkEntityPtr> InkRasterExporter::visibleEntities(const InkCanvasAttrs &attributes,
                                                       const QList<InkEntityPtr> &entities) {
    if (attributes.layers.isEmpty() || allLayersVisible(attributes))
        return entities;
    const QSet<int> visible = visibleLayerSet(attributes);
    QList<InkEntityPtr> out;
    // Null entities are dropped here, whereas the early return above leaves them in the list.
    for (const InkEntityPtr &entity : entities)
        if (entity && visible.contains(entity->layerId()))
            out.append(entity);
    return out;
}

// Empty when there are no layers or all are opaque. Hidden layers count in that test: layer 1
// opaque and layer 2 hidden at 0.5 gives the order [1], not an empty list. layerOpacityForExport
// uses the same test, so the two results name the same layers and must change together.
QList<int> InkRasterExporter::layerOrderForExport(const InkCanvasAttrs &attributes) {
    if (attributes.layers.isEmpty() || allLayersOpaque(attributes))
        return {};
    QList<int> order;
    for (const InkLayer &layer : attributes.layers)
        if (layer.visible)
            order.append(int(layer.id));
    return order;
}

QHash<int, double> InkRasterExporter::layerOpacityForExport(const InkCanvasAttrs &attributes) {
    if (attributes.layers.isEmpty() || allLayersOpaque(attributes))
        return {};
    QHash<int, double> opacity;
    for (const InkLayer &layer : attributes.layers)
        if (layer.visible)
            opacity.insert(int(layer.id), layer.opacity);
    return opacity;
}

QList<DecoImage> InkRasterExporter::rasterizeDecorations(const QList<Decoration> &decorations,
                                                         const QColor &paperColor) {
    if (decorations.isEmpty())
        return {};
    PdfDecorationImageCache cache;
    cache.preRender(decorations, paperHexUpper(paperColor));
    QList<Decoration> ordered = decorations;
    // Higher z-indexes come later and so paint on top; the stable sort keeps decorations with
    // equal z-indexes in their list order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const Decoration &a, const Decoration &b) {
        return a.transform.zIndex() < b.transform.zIndex();
    });
    QList<DecoImage> images;
    for (const Decoration &decoration : ordered) {
        const DecorationImageEntry *entry = cache.entry(decoration.id);
        // No entry means the picture failed in preRender, which has already logged it.
        if (!entry)
            continue;
        QImage image = QImage::fromData(entry->pngBytes, "PNG");
        if (image.isNull())
            continue;
        images.append(DecoImage{std::move(image), entry->size, entry->rotation,
                                QPointF(decoration.anchor.dx, decoration.anchor.dy)});
    }
    return images;
}

// ---- rendering ----

QImage InkRasterExporter::renderImage(const InkCanvasAttrs &attributes, bool paintPaper,
                                      const QList<InkEntityPtr> &extraEntities, const QColor &paperColor,
                                      const QList<InkStroke> &strokes, const QList<Decoration> &decorations) {
    // Measured first, so that a canvas over the limit throws before any rendering work is done.
    const QSize pixels = exportPixelSize(attributes.width, attributes.height);
    const QList<InkStroke> shownStrokes = visibleStrokes(attributes, strokes);
    InkCanvasPainter::Options options;
    options.extraEntities = visibleEntities(attributes, extraEntities);
    options.layerOrder = layerOrderForExport(attributes);
    options.layerOpacity = layerOpacityForExport(attributes);
    const QList<DecoImage> decoImages = rasterizeDecorations(decorations, paperColor);
    // An empty canvas gives a null image rather than an error; the PNG and JPEG exports turn it
    // into one.
    if (pixels.isEmpty())
        return {};

    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // QImage reports a failed allocation as a null image, so it has to be checked before painting.
    if (image.isNull())
        throw StateError(QStringLiteral("Ink export could not allocate %1 x %2 pixels").arg(pixels.width()).arg(pixels.height()));
    // A new QImage holds undefined pixels, which would show through wherever nothing is painted.
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    // Painting uses the unrounded canvas size; only the image itself is in whole pixels.
    const QSizeF size(attributes.width, attributes.height);
    if (paintPaper)
        paintInkCanvasPaper(canvas, size, attributes.lineColorHex, attributes.lineStyle, paperColor,
                            attributes.paperStyle, attributes.lineHeight);
    const InkCanvasPainter ink(shownStrokes, size, paintPaper ? paperColor : QColor(Qt::transparent), options);
    ink.paint(canvas, size);

    // The decoration pictures hold twice the pixels they are shown at, so they are scaled down
    // when drawn.
    canvas.setRenderHint(QPainter::SmoothPixmapTransform);
    for (const DecoImage &deco : decoImages) {
        const double w = deco.size.width();
        const double h = deco.size.height();
        canvas.save();
        // The anchor is the top left corner of the upright picture, while rotation goes about its
        // centre. An anchor of (100, 50) with size 40 x 20 moves the origin to (120, 60), turns
        // there, then steps back by (20, 10).
        canvas.translate(deco.anchor.x() + w / 2, deco.anchor.y() + h / 2);
        // The stored angle is in radians and QPainter wants degrees.
        if (deco.rotation != 0)
            canvas.rotate(deco.rotation * 180.0 / M_PI);
        canvas.translate(-w / 2, -h / 2);
        canvas.drawImage(QRectF(0, 0, w, h), deco.image);
        canvas.restore();
    }
    canvas.end();
    return image;
}

// The arguments are taken by value so that the coroutine owns them while it is suspended;
// references to a caller's temporaries could dangle.
QCoro::Task<QByteArray> InkRasterExporter::exportToPng(InkCanvasAttrs attributes, QList<Decoration> decorations,
                                                       QColor paperColor, QList<InkStroke> strokes,
                                                       QList<InkEntityPtr> extraEntities, bool transparent) {
    QImage image = renderImage(attributes, !transparent, extraEntities, paperColor, strokes, decorations);
    QFuture<QByteArray> encoding = encodePngLater(std::move(image));
    QByteArray bytes = co_await encoding;
    // An empty canvas ends here too: its null image encodes to no bytes.
    if (bytes.isEmpty())
        throw StateError(QStringLiteral("PNG encode returned null"));
    co_return bytes;
}

QCoro::Task<QByteArray> InkRasterExporter::exportToJpg(InkCanvasAttrs attributes, QList<Decoration> decorations,
                                                       QList<InkEntityPtr> extraEntities, QColor paperColor,
                                                       QList<InkStroke> strokes) {
    // Paper is painted unconditionally, since JPEG cannot carry transparency.
    QImage image = renderImage(attributes, true, extraEntities, paperColor, strokes, decorations);
    if (image.isNull())
        throw StateError(QStringLiteral("Raw RGBA encode returned null"));
    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (rgba.isNull())
        throw StateError(QStringLiteral("Raw RGBA encode returned null"));
    QFuture<QByteArray> encoding = encodeJpegLater(std::move(rgba));
    QByteArray bytes = co_await encoding;
    if (bytes.isEmpty())
        throw StateError(QStringLiteral("JPEG encode returned null"));
    co_return bytes;
}

// Draws strokes alone, with no paper, layers or decorations. The strokes stay in page units and
// the painter is scaled: a 200 x 100 page at ratio 2 gives 400 x 200 pixels. A ratio that is not
// finite or not above zero counts as 1.
QCoro::Task<QByteArray> InkRasterExporter::exportPageInkToPng(QSizeF size, QList<InkStroke> strokes, double pixelRatio) {
    const double ratio = std::isfinite(pixelRatio) && pixelRatio > 0 ? pixelRatio : 1.0;
    const QSize pixels = exportPixelSize(size.width() * ratio, size.height() * ratio);
    QImage image;
    if (!pixels.isEmpty()) {
        image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        // A failed allocation is not reported here; the null image goes on to the encoder and ends
        // in the error below.
        if (!image.isNull()) {
            image.fill(Qt::transparent);
            QPainter canvas(&image);
            canvas.setRenderHint(QPainter::Antialiasing);
            canvas.scale(ratio, ratio);
            const InkCanvasPainter ink(strokes, size, QColor(Qt::transparent));
            ink.paint(canvas, size);
        }
    }
    QFuture<QByteArray> encoding = encodePngLater(std::move(image));
    QByteArray bytes = co_await encoding;
    if (bytes.isEmpty())
        throw StateError(QStringLiteral("PNG encode returned null"));
    co_return bytes;
}

// Looks through the 13 x 13 pixels around the point for the one that differs most from the paper,
// so a point just beside a thin line still gets the line's colour. If all of them match the paper,
// the distances tie at 0 and the pixel at the point itself wins.
std::optional<quint32> InkRasterExporter::pickArgb(const QImage &source, QPointF point, const QColor &paperColor) {
    if (source.isNull() || source.width() == 0 || source.height() == 0)
        return std::nullopt;
    // This format stores bytes as R, G, B, A on any machine, which the reads by index below depend
    // on.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    const int width = image.width();
    const int height = image.height();
    auto clampRound = [](double v, int hi) {
        if (!std::isfinite(v))
            return 0;
        return int(std::clamp(std::round(v), 0.0, double(hi)));
    };
    // A point outside is pulled to the nearest edge, so the centre pixel exists and the search
    // finds at least one candidate: x = -5 becomes 0.
    const int cx = clampRound(point.x(), width - 1);
    const int cy = clampRound(point.y(), height - 1);
    const int pr = int(std::lround(paperColor.redF() * 255));
    const int pg = int(std::lround(paperColor.greenF() * 255));
    const int pb = int(std::lround(paperColor.blueF() * 255));
    bool picked = false;
    qint64 bestC = 0;
    int bestS = 0;
    quint32 best = 0;
    for (int dy = -6; dy <= 6; ++dy) {
        const int y = cy + dy;
        if (y < 0 || y >= height)
            continue;
        const uchar *row = image.constScanLine(y);
        for (int dx = -6; dx <= 6; ++dx) {
            const int x = cx + dx;
            if (x < 0 || x >= width)
                continue;
            const uchar *px = row + x * 4;
            const int r = px[0], g = px[1], b = px[2], a = px[3];
            // Squared distance in RGB, alpha left out: blue (0, 0, 255) on white paper gives 65025
            // + 65025 + 0 = 130050.
            const qint64 c = qint64(r - pr) * (r - pr) + qint64(g - pg) * (g - pg) + qint64(b - pb) * (b - pb);
            const int s = dx * dx + dy * dy;
            // Equal colour distances go to the pixel nearer the point; if that ties too, the first
            // one in scan order stays.
            if (!picked || c > bestC || (c == bestC && s < bestS)) {
                picked = true;
                bestC = c;
                bestS = s;
                best = (quint32(a) << 24) | (quint32(r) << 16) | (quint32(g) << 8) | quint32(b);
            }
        }
    }
    return picked ? std::optional<quint32>(best) : std::nullopt;
}

QCoro::Task<std::optional<quint32>> InkRasterExporter::sampleArgbAt(InkCanvasAttrs attributes,
                                                                    QList<InkEntityPtr> extraEntities, QPointF point,
                                                                    QColor paperColor, QList<InkStroke> strokes) {
    // The whole canvas is rendered for one sample, with paper so that blank spots have a colour,
    // and without passing any decorations.
    const QImage image = renderImage(attributes, true, extraEntities, paperColor, strokes);
    co_return pickArgb(image, point, paperColor);
}

// ---- SVG ----

std::optional<QSet<qint64>> InkSvgExporter::visibleLayerIds(const InkCanvasAttrs &attributes) {
    // No value means no filtering, which differs from an empty set, where all layers are hidden
    // and nothing may be written.
    if (attributes.layers.isEmpty() || allLayersVisible(attributes))
        return std::nullopt;
    QSet<qint64> ids;
    for (const InkLayer &layer : attributes.layers)
        if (layer.visible)
            ids.insert(layer.id);
    return ids;
}

std::optional<QHash<qint64, double>> InkSvgExporter::layerOpacityIndex(const InkCanvasAttrs &attributes) {
    if (attributes.layers.isEmpty() || allLayersOpaque(attributes))
        return std::nullopt;
    QHash<qint64, double> index;
    // Hidden layers are included, unlike in layerOpacityForExport; exportToSvg skips them itself.
    for (const InkLayer &layer : attributes.layers)
        index.insert(layer.id, layer.opacity);
    return index;
}

// Whole numbers get no decimals and others get two: 12 gives "12" and 12.5 gives "12.50". A value
// that is not finite becomes 0, as SVG has no notation for it. QString::number ignores the locale,
// so the separator is a point.
QString InkSvgExporter::fmt(double v) {
    if (!std::isfinite(v))
        return QStringLiteral("0");
    if (v == std::trunc(v))
        return QString::number(v, 'f', 0);
    return QString::number(v, 'f', 2);
}

// A value that is not finite counts as fully opaque.
QString InkSvgExporter::fmtOpacity(double v) {
    return QString::number(std::isfinite(v) ? v : 1.0, 'f', 2);
}

QString InkSvgExporter::hex2(int byte) {
    return QStringLiteral("%1").arg(byte & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
}

// hex2 keeps only the low byte, so the shifted values need no mask: 0xFF336699 gives #336699.
// Alpha is lost here and has to be written as an opacity attribute.
QString InkSvgExporter::colorHex(quint32 argb) {
    return QLatin1Char('#') + hex2(int(argb >> 16)) + hex2(int(argb >> 8)) + hex2(int(argb));
}

namespace {

// Erasers leave no path, and a stroke of fewer than two points has no line to draw, so a single
// dot does not appear in the SVG.
bool strokeWritable(const InkStroke &stroke) {
    if (stroke.tool == InkTool::eraserVector || stroke.tool == InkTool::eraserPixel || stroke.points.size() < 2)
        return false;
    // A damaged stroke with a coordinate that is not a number would give a path no reader
    // accepts; it is left out.
    return std::all_of(stroke.points.cbegin(), stroke.points.cend(),
                       [](const InkPoint &p) { return std::isfinite(p.x) && std::isfinite(p.y); });
}

// The value goes in unescaped, so it must not contain a quote, an ampersand or a less-than sign.
// The calls here pass numbers, colour codes, path data and fixed words.
void attr(QString &out, QLatin1StringView name, const QString &value) {
    out += QLatin1Char(' ');
    out += name;
    out += QLatin1String("=\"");
    out += value;
    out += QLatin1Char('"');
}

} // namespace

void InkSvgExporter::writeStrokePath(QString &out, const InkStroke &stroke) {
    QString d;
    // A rough guess of 16 characters a point, to spare regrowth on long strokes; a longer text
    // still fits.
    d.reserve(stroke.points.size() * 16);
    for (qsizetype i = 0; i < stroke.points.size(); ++i) {
        const InkPoint &p = stroke.points.at(i);
        // The first point moves and the rest draw lines: (1, 2) and (3.5, 4) give "M1 2 L3.50 4".
        d += i == 0 ? QStringLiteral("M") : QStringLiteral(" L");
        d += fmt(p.x);
        d += QLatin1Char(' ');
        d += fmt(p.y);
    }
    out += QLatin1String("<path");
    attr(out, QLatin1StringView("d"), d);
    attr(out, QLatin1StringView("stroke"), colorHex(stroke.color));
    // An SVG path has one width along its whole length, so the changing width of the stroke is
    // reduced to its mean.
    attr(out, QLatin1StringView("stroke-width"), fmt(pkMeanShownWidth(stroke)));
    attr(out, QLatin1StringView("fill"), QStringLiteral("none"));
    const bool butt = stroke.tool == InkTool::marker || stroke.tool == InkTool::highlighter;
    attr(out, QLatin1StringView("stroke-linecap"), butt ? QStringLiteral("butt") : QStringLiteral("round"));
    attr(out, QLatin1StringView("stroke-linejoin"), QStringLiteral("round"));
    const double alpha = pkStrokeAlpha(stroke);
    if (alpha < 1)
        attr(out, QLatin1StringView("opacity"), fmtOpacity(alpha));
    out += QLatin1String("/>");
}

QString InkSvgExporter::exportToSvg(const InkCanvasAttrs &attributes, const QList<InkStroke> &strokes) {
    QString out;
    out += QLatin1String("<svg");
    attr(out, QLatin1StringView("xmlns"), QStringLiteral("http://www.w3.org/2000/svg"));
    attr(out, QLatin1StringView("width"), fmt(attributes.width));
    attr(out, QLatin1StringView("height"), fmt(attributes.height));
    // The same extent as width and height, so one unit in the paths is one canvas unit.
    attr(out, QLatin1StringView("viewBox"),
         QStringLiteral("0 0 ") + fmt(attributes.width) + QLatin1Char(' ') + fmt(attributes.height));
    out += QLatin1Char('>');

    const std::optional<QSet<qint64>> visible = visibleLayerIds(attributes);
    const std::optional<QHash<qint64, double>> opacity = layerOpacityIndex(attributes);
    // Without translucent layers no groups are needed, and strokes keep their order in the list
    // instead of being sorted by layer.
    if (attributes.layers.isEmpty() || !opacity) {
        for (const InkStroke &stroke : strokes) {
            if (!strokeWritable(stroke) || (visible && !visible->contains(stroke.layerId)))
                continue;
            writeStrokePath(out, stroke);
        }
    } else {
        // Strokes grouped by layer, so that each layer's pass stays linear.
        QHash<qint64, QList<const InkStroke *>> byLayer;
        // The pointers lead into the caller's list, which stays unchanged until the function
        // returns.
        for (const InkStroke &stroke : strokes)
            byLayer[stroke.layerId].append(&stroke);
        // Layers are written in list order, so later ones cover earlier ones. Strokes whose layer
        // id is not listed are left out in this branch.
        for (const InkLayer &layer : attributes.layers) {
            if (!layer.visible)
                continue;
            const double o = opacity->value(layer.id, 1.0);
            const bool group = o < 1;
            // Opacity on the group fades the layer as a whole, so overlapping strokes do not build
            // up as they would with the factor on each path. A stroke's own opacity still
            // multiplies with it: 0.5 within 0.5 shows at 0.25.
            if (group)
                out += QLatin1String("<g opacity=\"") + QString::number(o, 'f', 2) + QLatin1String("\">");
            // value() gives an empty list for a layer without strokes and, unlike the index
            // operator, adds no entry.
            for (const InkStroke *stroke : byLayer.value(layer.id))
                if (strokeWritable(*stroke))
                    writeStrokePath(out, *stroke);
            if (group)
                out += QLatin1String("</g>");
        }
    }
    out += QLatin1String("</svg>");
    return out;
}

} // namespace zd
