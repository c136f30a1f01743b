/*
 * Cuts a rectangle out of an encoded picture and does the geometry for choosing it.
 * cropNormToPixels turns fractions of the picture into whole pixels, and fitContainRect finds
 * where a picture sits when shown whole inside a box. The cutting runs in the background through
 * cropInBackground, which ends in cropImageBytes. That function clamps the rectangle again against
 * the decoded size, so the caller's numbers need not match the picture exactly.
 */
#include "services/images/image_crop.h"

#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

int cropRound(double v) { return int(std::lround(v)); }

// Gives lo when hi is below lo, a case std::clamp leaves undefined.
int cropClampInt(int v, int lo, int hi) { return std::max(lo, std::min(v, hi)); }

} // namespace

QRect cropNormToPixels(const NormRect &rect, int width, int height) {
    const int w = std::max(1, width);
    const int h = std::max(1, height);
    const double left = std::clamp(rect.left, 0.0, 1.0);
    const double top = std::clamp(rect.top, 0.0, 1.0);
    const double right = std::clamp(rect.right, 0.0, 1.0);
    const double bottom = std::clamp(rect.bottom, 0.0, 1.0);
    // The origin stops one pixel short of the edge, so at least one pixel is left for the size. At
    // width 200, 0.25 to 0.75 gives x 50 and width 100; a left of 1.0 gives x 199 and width 1.
    const int x = cropClampInt(cropRound(left * w), 0, w - 1);
    const int y = cropClampInt(cropRound(top * h), 0, h - 1);
    const int cw = cropClampInt(cropRound((right - left) * w), 1, w - x);
    const int ch = cropClampInt(cropRound((bottom - top) * h), 1, h - y);
    return {x, y, cw, ch};
}

QByteArray cropImageBytes(const QByteArray &bytes, int x, int y, int width, int height) {
    try {
        QBuffer input;
        input.setData(bytes);
        if (!input.open(QIODevice::ReadOnly))
            return bytes;
        QImageReader reader(&input);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull())
            return bytes;
        const int iw = image.width();
        const int ih = image.height();
        const int cx = cropClampInt(x, 0, iw - 1);
        const int cy = cropClampInt(y, 0, ih - 1);
        const int cw = cropClampInt(width, 1, iw - cx);
        const int ch = cropClampInt(height, 1, ih - cy);
        // A crop covering the whole picture returns the original bytes, keeping their format; a
        // real crop comes back as PNG whatever the input was.
        if (cx == 0 && cy == 0 && cw == iw && ch == ih)
            return bytes;
        QByteArray png;
        QBuffer output(&png);
        if (!output.open(QIODevice::WriteOnly))
            return bytes;
        QImageWriter writer(&output, "png");
        if (!writer.write(image.copy(cx, cy, cw, ch))) {
            qWarning().noquote() << QStringLiteral("[ImageCrop] PNG not written: ") + writer.errorString();
            return bytes;
        }
        return png;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[ImageCrop] crop failed: ") + errorMessage(e);
    }
    return bytes;
}

QByteArray cropForCompute(const CropMessage &message) {
    return cropImageBytes(message.bytes, message.x, message.y, message.width, message.height);
}

QCoro::Task<QByteArray> cropInBackground(CropMessage message) {
    QFuture<QByteArray> running = QtConcurrent::run([message] { return cropForCompute(message); });
    QByteArray result = co_await running;
    co_return result;
}

QRectF fitContainRect(QSizeF image, QSizeF box) {
    const double iw = image.width();
    const double ih = image.height();
    const double bw = box.width();
    const double bh = box.height();
    // Written as a negated test so that NaN also lands here and yields the whole box.
    if (!(iw > 0) || !(ih > 0))
        return {0, 0, bw, bh};
    // The smaller ratio makes both sides fit: 400 x 200 in a 300 x 300 box scales by 0.75 to 300 x
    // 150, placed 75 from the top.
    const double s = std::min(std::max(bw / iw, 0.0), bh / ih);
    const double w = iw * s;
    const double h = ih * s;
    return {(bw - w) / 2, (bh - h) / 2, w, h};
}

} // namespace zd
