/*
 * Chooses one of three ways to draw: layer by layer when a listed layer is translucent, from
 * cached tiles when there is a cache, otherwise stroke by stroke. Tiles hold strokes only, so on
 * the last two ways the fills and text boxes are painted first, beneath all strokes. The tiled way
 * itself falls back to direct strokes when the painter is rotated or unevenly scaled, or when too
 * many tiles would show. All ways take their colours from the same night setting and draw strokes
 * through the same stroke painter.
 */
#include "views/ink_canvas/ink_canvas_painter.h"

#include "core/ink/ink_pen_look.h"
#include "theme/colors.h"
#include "views/ink_canvas/ink_entity_painters.h"
#include "views/ink_canvas/ink_offscreen_layer.h"
#include "views/ink_canvas/ink_stroke_outline.h"

#include <QPainter>
#include <cmath>

namespace zd {

namespace {

// Width and height are tested too, because the difference of two finite edges can overflow to
// infinity.
bool isFiniteRect(const QRectF &r) {
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Touching edges do not overlap. The empty rectangle at the origin, given for a stroke that cannot
// be drawn, lies on a tile corner, so no tile records that stroke.
bool overlaps(const QRectF &bounds, const QRectF &tile) {
    return bounds.right() > tile.left() && bounds.left() < tile.right() && bounds.bottom() > tile.top() &&
           bounds.top() < tile.bottom();
}

// Device pixels per canvas pixel, when the painter only scales and moves.
std::optional<double> axisAlignedScale(const QPainter &canvas) {
    const QTransform t = canvas.deviceTransform();
    // Rotation, shear, mirroring and uneven scaling give none: a scale of 2 by 2 returns 2, while
    // 2 by 1 returns nothing.
    if (t.m12() != 0 || t.m21() != 0 || t.m11() <= 0 || t.m11() != t.m22() || !std::isfinite(t.m11()))
        return std::nullopt;
    return t.m11();
}

} // namespace

InkCanvasPainter::InkCanvasPainter(QList<InkStroke> strokes, QSizeF size, QColor paperColor)
    : InkCanvasPainter(std::move(strokes), size, paperColor, Options()) {}

InkCanvasPainter::InkCanvasPainter(QList<InkStroke> strokes, QSizeF size, QColor paperColor, Options options)
    : m_strokes(std::move(strokes)), m_size(size), m_paperColor(paperColor), m_options(std::move(options)) {}

QRectF InkCanvasPainter::strokeBoundsOf(const InkStroke &stroke) { return pkStrokePaintBounds(stroke); }

bool InkCanvasPainter::hasAnyTransparency() const {
    if (m_options.layerOrder.isEmpty() || m_options.layerOpacity.isEmpty())
        return false;
    for (int id : m_options.layerOrder) {
        const auto it = m_options.layerOpacity.constFind(id);
        // A layer without a stored opacity is opaque. NaN fails this comparison and so counts as
        // opaque, as it does in `paintLayered`.
        if (it != m_options.layerOpacity.constEnd() && *it < 1)
            return true;
    }
    return false;
}

void InkCanvasPainter::paint(QPainter &canvas, QSizeF paintSize) const {
    canvas.save();
    // The clip is set before the origin moves, so it stays on the painted area while the drawing
    // shifts beneath it.
    canvas.setClipRect(QRectF(QPointF(0, 0), paintSize), Qt::IntersectClip);
    if (!m_options.originOffset.isNull())
        canvas.translate(m_options.originOffset);
    if (hasAnyTransparency()) {
        paintLayered(canvas);
    } else {
        if (!m_options.extraEntities.isEmpty())
            paintExtras(canvas, std::nullopt);
        if (m_options.tileCache) {
            // Recorded tiles have their colours baked in, so the cache must learn the colour mode
            // before any tile is taken from it.
            m_options.tileCache->syncColorMode(m_options.nightInk);
            paintTiled(canvas);
        } else {
            paintNaive(canvas);
        }
    }
    canvas.restore();
}

// Without a layer id all extras are painted; with one, only those of that layer. Kinds that have
// no painter are skipped.
void InkCanvasPainter::paintExtras(QPainter &canvas, std::optional<int> layerId) const {
    EntityPaintContext context;
    context.colorTransform = inkColorTransform(m_options.nightInk);
    for (const InkEntityPtr &entity : m_options.extraEntities) {
        if (!entity || (layerId && int(entity->layerId()) != *layerId))
            continue;
        if (const EntityPainter *painter = entityPainterFor(entity->kind()))
            painter->paintEntity(canvas, *entity, context);
    }
}

void InkCanvasPainter::paintNaive(QPainter &canvas) const {
    const auto transform = inkColorTransform(m_options.nightInk);
    const std::optional<QRectF> reachable = InkOffscreenLayer::reachableRect(canvas);
    // When the reachable area is unknown, every stroke is painted.
    for (const InkStroke &stroke : m_strokes)
        if (!reachable || overlaps(strokeBoundsOf(stroke), *reachable))
            paintInkStroke(canvas, stroke, transform);
}

void InkCanvasPainter::paintLayered(QPainter &canvas) const {
    const auto transform = inkColorTransform(m_options.nightInk);
    // Layers are painted in list order, so a later one covers an earlier one. Within a layer the
    // extras lie beneath the strokes.
    for (int id : m_options.layerOrder) {
        QList<const InkStroke *> strokes;
        for (const InkStroke &s : m_strokes)
            if (int(s.layerId) == id)
                strokes.append(&s);
        bool hasExtras = false;
        for (const InkEntityPtr &e : m_options.extraEntities)
            hasExtras = hasExtras || (e && int(e->layerId()) == id);
        // A layer with nothing on it is skipped before an offscreen layer is set up for it.
        if (strokes.isEmpty() && !hasExtras)
            continue;
        double opacity = m_options.layerOpacity.value(id, 1.0);
        // NaN is replaced before clamping, since clamp would let it through.
        opacity = std::isnan(opacity) ? 1.0 : std::clamp(opacity, 0.0, 1.0);
        auto paintLayer = [&](QPainter &p) {
            if (hasExtras)
                paintExtras(p, id);
            for (const InkStroke *s : strokes)
                paintInkStroke(p, *s, transform);
        };
        if (opacity < 1) {
            // The layer is drawn at full strength and faded as a whole, so strokes that overlap
            // within it do not add up. The opacity is rounded to a step of 255: 0.5 gives 127.5,
            // rounded to 128, thus 128/255.
            InkOffscreenLayer layer(canvas, std::nullopt, std::round(opacity * 255) / 255);
            if (QPainter *p = layer.painter())
                paintLayer(*p);
            layer.end();
        } else {
            paintLayer(canvas);
        }
    }
}

void InkCanvasPainter::paintTiled(QPainter &canvas) const {
    const QRectF area = m_options.visibleRect.value_or(QRectF(QPointF(0, 0), m_size));
    double left = area.left(), top = area.top(), right = left + area.width(), bottom = top + area.height();
    if (std::isnan(left) || std::isnan(top) || std::isnan(right) || std::isnan(bottom) || !(left < right) ||
        !(top < bottom))
        return;
    // Only the part the canvas can show is walked (an endless canvas too).
    if (const auto reachable = InkOffscreenLayer::reachableRect(canvas)) {
        left = std::max(left, reachable->left());
        top = std::max(top, reachable->top());
        right = std::min(right, reachable->right());
        bottom = std::min(bottom, reachable->bottom());
    }
    const QRectF visible(QPointF(left, top), QPointF(right, bottom));
    // An area that still has an infinite side, or was cut down to nothing, ends here, before the
    // tile count is computed from it.
    if (!isFiniteRect(visible) || !(left < right) || !(top < bottom))
        return;
    const std::optional<double> deviceScale = axisAlignedScale(canvas);
    // The small subtraction keeps a right edge that lies exactly on a tile border from counting
    // the next tile: from 0 to two tile sizes is two columns, not three. The counts are doubles,
    // so a huge area cannot overflow them, and they are checked before the key list is built.
    const double columns = std::floor((right - 1e-9) / InkTileCache::tileSize) - std::floor(left / InkTileCache::tileSize) + 1;
    const double rows = std::floor((bottom - 1e-9) / InkTileCache::tileSize) - std::floor(top / InkTileCache::tileSize) + 1;
    if (!deviceScale || columns * rows > kInkMaxTilesPerFrame) {
        paintNaive(canvas);
        return;
    }
    const QList<TileKey> keys = InkTileCache::tilesIntersecting(visible);
    // Beyond the cap tiles are stretched when drawn: at a device scale of 3 they are recorded at 2
    // and enlarged 1.5 times.
    const double scale = std::min(*deviceScale, kInkMaxTileScale);
    InkTileCache &cache = *m_options.tileCache;
    cache.syncScale(scale);
    // The strokes' bounds, worked out once, on the first tile that has to be recorded: a
    // frame of cached tiles costs nothing per stroke.
    QList<QRectF> bounds;
    auto strokeBounds = [&]() -> const QList<QRectF> & {
        // An empty list means not worked out yet. Afterwards entry i belongs to stroke i, which
        // the recording loop relies on.
        if (bounds.isEmpty() && !m_strokes.isEmpty()) {
            bounds.reserve(m_strokes.size());
            for (const InkStroke &s : m_strokes)
                bounds.append(strokeBoundsOf(s));
        }
        return bounds;
    };
    const auto transform = inkColorTransform(m_options.nightInk);
    const double size = InkTileCache::tileSize;
    for (const TileKey &key : keys) {
        const QRectF tileRect(key.column * size, key.row * size, size, size);
        const InkTile *tile = cache.take(key);
        if (!tile) {
            InkTile recorded;
            recorded.scale = scale;
            const int pixels = int(std::ceil(size * scale));
            recorded.image = QImage(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
            // If the image cannot be allocated, this tile is left out and the others are still
            // drawn.
            if (recorded.image.isNull())
                continue;
            recorded.image.fill(Qt::transparent);
            {
                // The inner block ends the painter before the image is moved into the cache.
                QPainter p(&recorded.image);
                p.scale(scale, scale);
                // The tile's top left corner becomes pixel 0: at scale 2, a point 10 canvas pixels
                // right of the tile's left edge lands on pixel 20.
                p.translate(-tileRect.topLeft());
                p.setClipRect(tileRect);
                const QList<QRectF> &all = strokeBounds();
                for (qsizetype i = 0; i < m_strokes.size(); ++i)
                    if (overlaps(all[i], tileRect))
                        paintInkStroke(p, m_strokes[i], transform);
            }
            cache.put(key.column, key.row, std::move(recorded));
            // The image was moved away by `put`, so the tile is read back from the cache.
            tile = cache.take(key);
        }
        canvas.save();
        canvas.translate(tileRect.topLeft());
        // Undoes the tile's own recording scale, so it covers exactly one tile size in canvas
        // coordinates.
        canvas.scale(1 / tile->scale, 1 / tile->scale);
        canvas.drawImage(QPointF(0, 0), tile->image);
        canvas.restore();
    }
}

bool InkCanvasPainter::shouldRepaint(const InkCanvasPainter &old) const {
    // Lists are equal only if they share their data, as unmodified copies of a QList do. This
    // avoids comparing elements, and a detached copy with equal contents triggers a repaint.
    auto sameList = [](const auto &a, const auto &b) { return a.size() == b.size() && a.constData() == b.constData(); };
    const bool sameVisible = m_options.visibleRect.has_value() == old.m_options.visibleRect.has_value() &&
                             (!m_options.visibleRect || *m_options.visibleRect == *old.m_options.visibleRect);
    return !sameList(m_strokes, old.m_strokes) || !sameList(m_options.extraEntities, old.m_options.extraEntities) ||
           m_paperColor != old.m_paperColor || m_size != old.m_size || !sameVisible ||
           m_options.originOffset != old.m_options.originOffset || m_options.nightInk != old.m_options.nightInk ||
           m_options.tileCache != old.m_options.tileCache ||
           !sameLayerOrder(m_options.layerOrder, old.m_options.layerOrder) ||
           !sameLayerOpacity(old.m_options.layerOpacity, m_options.layerOpacity);
}

double inkCanvasOuterEmbedHeight(const InkCanvasAttrs &attributes) {
    if (attributes.isAutoPage()) {
        // NaN must be replaced before the clamp, which would return it unchanged. A height of 150
        // becomes 200; in the other mode a stored 1800 becomes 1600.
        const double h = std::isnan(attributes.height) ? InkCanvasAttrs::kDefaultHeight : attributes.height;
        return std::clamp(h, 200.0, 20000.0);
    }
    const double h = attributes.embedHeight.value_or(400);
    return std::clamp(std::isnan(h) ? 400.0 : h, 200.0, 1600.0);
}

bool sameLayerOrder(const QList<int> &a, const QList<int> &b) { return a == b; }

bool sameLayerOpacity(const QHash<int, double> &oldMap, const QHash<int, double> &newMap) {
    if (oldMap.size() != newMap.size())
        return false;
    // With equal sizes, finding every old key in the new map is enough to prove that the keys
    // match. A NaN opacity never equals itself, so it always reports a difference.
    for (auto it = oldMap.constBegin(); it != oldMap.constEnd(); ++it) {
        const auto found = newMap.constFind(it.key());
        if (found == newMap.constEnd() || *found != it.value())
            return false;
    }
    return true;
}

} // namespace zd
