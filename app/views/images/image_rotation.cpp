/*
 * Turns encoded picture bytes by an angle and returns them as PNG. The picture is decoded and
 * drawn turned; for angles other than quarter turns it is then cut to a centred upright rectangle
 * whose size is worked out from the source's width and height alone. A step that fails hands back
 * the input bytes, so the caller gets no error, only an unchanged picture.
 */
#include "views/images/image_rotation.h"

#include "core/media/image_decode.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace zd {

QSizeF largestInscribedRect(double width, double height, double radians) {
    if (width <= 0 || height <= 0)
        return {0, 0};
    const double s = std::abs(std::sin(radians));
    const double c = std::abs(std::cos(radians));
    const bool wide = width >= height;
    const double longSide = wide ? width : height;
    const double shortSide = wide ? height : width;
    // While the short side exceeds 2·s·c times the long one, all four corners of the result touch
    // the turned edges: 400 × 300 at 10° gives about 363.8 × 240.5. Otherwise half the short side
    // decides: at 45° x is 150 and both sides come to about 212.1. The second test keeps d away
    // from zero near 45°.
    if (shortSide > 2 * s * c * longSide && std::abs(s - c) >= 1e-10) {
        const double d = c * c - s * s;
        return {(width * c - height * s) / d, (height * c - width * s) / d};
    }
    const double x = shortSide / 2;
    // A quotient by zero takes the rectangle's own side instead.
    auto over = [](double numerator, double divisor, double side) { return divisor == 0 ? side : numerator / divisor; };
    if (wide)
        return {over(x, s, width), over(x, c, height)};
    return {over(x, c, width), over(x, s, height)};
}

namespace {

QByteArray imgRotEncodePng(const QImage &image) {
    QByteArray out;
    QBuffer buffer(&out);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
        return {};
    return out;
}

} // namespace

QByteArray rotateAndAutoCropImageBytes(const QByteArray &bytes, double degrees) {
    if (!std::isfinite(degrees) || std::fmod(degrees, 360.0) == 0)
        return bytes;
    const DecodedImage decoded = decodeImageBytes(bytes);
    if (!decoded.ok() || decoded.image.isNull())
        return bytes;
    const QImage &source = decoded.image;
    const bool quarter = std::fmod(degrees, 90.0) == 0;
    QImage rotated;
    if (quarter) {
        // Whole quarter turns move pixels without resampling.
        QTransform turn;
        turn.rotate(degrees);
        rotated = source.transformed(turn, Qt::FastTransformation);
    } else {
        QTransform turn;
        turn.rotate(degrees);
        const QRect bounds = turn.mapRect(QRectF(QPointF(0, 0), QSizeF(source.size()))).toAlignedRect();
        // Turning enlarges the canvas, so a picture within the limit can exceed it here; the
        // product is taken in 64 bits to avoid overflow.
        if (qint64(bounds.width()) * bounds.height() > ImageDecodeLimits().maxPixels)
            return bytes;
        rotated = QImage(bounds.size(), QImage::Format_ARGB32_Premultiplied);
        if (rotated.isNull())
            return bytes;
        rotated.fill(Qt::transparent);
        QPainter painter(&rotated);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The transforms reach the picture in reverse: its centre moves to the origin, it turns
        // there, then it moves to the canvas centre.
        painter.translate(rotated.width() / 2.0, rotated.height() / 2.0);
        painter.rotate(degrees);
        painter.translate(-source.width() / 2.0, -source.height() / 2.0);
        painter.drawImage(QPointF(0, 0), source);
        painter.end();
    }
    if (rotated.isNull())
        return bytes;
    if (quarter) {
        const QByteArray png = imgRotEncodePng(rotated);
        return png.isEmpty() ? bytes : png;
    }
    // The source's size goes in, not the canvas's. Rounding down keeps the cut inside the turned
    // picture, and the clamp leaves at least one pixel.
    const QSizeF inside = largestInscribedRect(source.width(), source.height(), degrees * M_PI / 180.0);
    const int cropWidth = std::clamp(int(std::floor(inside.width())), 1, rotated.width());
    const int cropHeight = std::clamp(int(std::floor(inside.height())), 1, rotated.height());
    const int left = (rotated.width() - cropWidth) / 2;
    const int top = (rotated.height() - cropHeight) / 2;
    const QByteArray png = imgRotEncodePng(rotated.copy(left, top, cropWidth, cropHeight));
    return png.isEmpty() ? bytes : png;
}

QFuture<QByteArray> rotateAndCropInBackground(QByteArray bytes, double degrees) {
    return QtConcurrent::run([bytes = std::move(bytes), degrees] { return rotateAndAutoCropImageBytes(bytes, degrees); });
}

} // namespace zd
