/*
 * Draws soft shadows, sizes fonts for fractional pixel heights, and tells whether a rectangle has
 * numbers fit for painting. paintDropShadow() ties most of it together: it checks the outline,
 * derives a picture scale and blur, builds a key with shapeKey() and asks the cache, and only a
 * miss draws and blurs a new picture. The cache is one static object that all calls share without
 * a lock, so keep them on one thread.
 */
#include "views/decoration/decoration_paint_support.h"

#include "ui/common/backdrop_blur.h"

#include <QHash>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <list>

namespace zd {

namespace {

// Largest side, in device pixels, of a shadow picture; bigger shadows are drawn coarser.
constexpr double kMaxShadowSide = 2048;
constexpr int kShadowCacheSize = 64;

struct ShadowCache {
    std::list<std::pair<QString, QImage>> entries; // most recent first
    QImage *find(const QString &key) {
        for (auto it = entries.begin(); it != entries.end(); ++it)
            if (it->first == key) {
                // Moves the hit to the front without copying it. List nodes keep their address, so
                // the returned pointer holds until put() evicts that entry.
                entries.splice(entries.begin(), entries, it);
                return &entries.front().second;
            }
        return nullptr;
    }
    QImage &put(const QString &key, QImage image) {
        entries.emplace_front(key, std::move(image));
        while (int(entries.size()) > kShadowCacheSize)
            entries.pop_back();
        return entries.front().second;
    }
};

ShadowCache &shadowCache() {
    static ShadowCache cache;
    return cache;
}

QString shapeKey(const QPainterPath &shape, double deviceScale, double sigma, const QColor &color) {
    size_t h = 0;
    const QRectF b = shape.boundingRect();
    for (int i = 0; i < shape.elementCount(); ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        // Positions count from the bounding box in steps of 1/64, so the same outline elsewhere on
        // the page finds the same picture.
        h = qHashMulti(h, int(e.type), qRound64((e.x - b.left()) * 64), qRound64((e.y - b.top()) * 64));
    }
    return QStringLiteral("%1/%2/%3/%4/%5x%6")
        .arg(h)
        .arg(qRound64(deviceScale * 100))
        .arg(qRound64(sigma * 100))
        .arg(color.rgba())
        .arg(qRound64(b.width() * 64))
        .arg(qRound64(b.height() * 64));
}

} // namespace

OversampledFont oversampledFont(QFont base, double pixelSize) {
    const double px = std::isfinite(pixelSize) && pixelSize > 0 ? std::min(pixelSize, 4096.0) : 1.0;
    // A size of 13.3 gives 53.2, set as 53; the unit becomes 13.3 / 53, so the drawn size is still
    // 13.3.
    const int whole = std::max(1, int(std::lround(px * OversampledFont::kFactor)));
    base.setPixelSize(whole);
    base.setHintingPreference(QFont::PreferNoHinting);
    return OversampledFont{base, px / whole};
}

bool usableRect(const QRectF &rect) {
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height()) && rect.width() > 0 && rect.height() > 0 && rect.width() < 1e6 &&
           rect.height() < 1e6 && std::abs(rect.x()) < 1e7 && std::abs(rect.y()) < 1e7;
}

void paintDropShadow(QPainter &painter, const QPainterPath &shape, const QColor &color, QPointF offset,
                     double blurRadius) {
    const QRectF bounds = shape.boundingRect();
    if (!usableRect(bounds) || color.alpha() == 0)
        return;
    const QTransform t = painter.deviceTransform();
    double ds = std::sqrt(std::abs(t.determinant()));
    if (!std::isfinite(ds) || ds <= 0)
        return;
    const double sigmaLogical = std::max(0.0, blurRadius) * 0.57735 + 0.5;
    // Radius 12 gives a sigma of about 7.43; three times that, rounded up, leaves 23 units on each
    // side for the fade.
    const double margin = std::ceil(3 * sigmaLogical);
    const double side = std::max(bounds.width(), bounds.height()) + 2 * margin;
    // A shape 2000 wide with margin 23 has side 2046; at scale 2 that would be 4092 pixels, so ds
    // drops to about 1.001.
    if (side * ds > kMaxShadowSide)
        ds = kMaxShadowSide / side;
    const double sigma = sigmaLogical * ds;
    const QString key = shapeKey(shape, ds, sigma, color);
    QImage *image = shadowCache().find(key);
    if (!image) {
        const QSize size(int(std::ceil((bounds.width() + 2 * margin) * ds)), int(std::ceil((bounds.height() + 2 * margin) * ds)));
        QImage shot(size, QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        {
            QPainter p(&shot);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(ds, ds);
            p.translate(margin - bounds.left(), margin - bounds.top());
            p.fillPath(shape, color);
        }
        image = &shadowCache().put(key, gaussianBlur(shot, sigma));
    }
    painter.save();
    // The offset enters only here and not in the key, so shadows that differ in offset alone share
    // a picture.
    painter.translate(bounds.left() - margin + offset.x(), bounds.top() - margin + offset.y());
    painter.scale(1 / ds, 1 / ds);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPointF(0, 0), *image);
    painter.restore();
}

} // namespace zd
