/*
 * Turns encoded picture bytes into an image no larger than display needs: the reader reports the
 * picture's size, the target size is worked out from it, and the reader is told that size before
 * it decodes.
 */
#include "core/canvas/canvas_image_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QtDebug>

#include <algorithm>
#include <cmath>

namespace zd {

QSize canvasImageDecodeSize(QSize source, QSize cover) {
    if (!source.isValid() || source.isEmpty())
        return {};
    double scale = 1;
    // The larger ratio wins so both sides still cover: 1000 × 800 for a cover of 200 × 200 gives
    // max(0.2, 0.25) = 0.25, hence 250 × 200.
    if (cover.isValid() && !cover.isEmpty())
        scale = std::min(1.0, std::max(double(cover.width()) / source.width(), double(cover.height()) / source.height()));
    scale = std::min(scale, double(kCanvasImageMaxSide) / std::max(source.width(), source.height()));
    return QSize(std::max(1, int(std::ceil(source.width() * scale))), std::max(1, int(std::ceil(source.height() * scale))));
}

QImage decodeImageForDisplay(const QByteArray &bytes, QSize cover) {
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize source = reader.size();
    // When the reader cannot tell the size in advance, no scaled size is set.
    if (source.isValid() && !source.isEmpty()) {
        const QSize target = canvasImageDecodeSize(source, cover);
        if (target != source)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull()) {
        qWarning().noquote() << "[canvas] a picture could not be decoded:" << reader.errorString();
        return {};
    }
    return image;
}

} // namespace zd
