/*
 * Shrinks pictures to JPEG on a worker thread and works out the name they are stored under.
 * compress copies its arguments into the worker, which decodes, scales, flattens transparency and
 * encodes in that order. Each step that fails hands back the input bytes marked as not compressed,
 * so callers need no error path. A caller passes the resulting flag to storedFileName to keep name
 * and content in step.
 */
#include "services/images/image_compression_service.h"

#include "utils/errors.h"

#include <QBuffer>
#include <QDebug>
#include <QFileInfo>
#include <QFuture>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

CompressionResult imgcUnchanged(const QByteArray &bytes) { return {bytes, bytes.size(), false}; }

void imgcLog(const QString &line) { qWarning().noquote() << QStringLiteral("[ImageCompress] ") + line; }

} // namespace

ImageCompressionService &ImageCompressionService::instance() {
    static ImageCompressionService service;
    return service;
}

bool ImageCompressionService::isImageFile(const QString &fileName) {
    static const char *const kExtensions[] = {".jpg", ".jpeg", ".png", ".gif", ".bmp", ".webp", ".tiff", ".tif"};
    const QString lower = fileName.toLower();
    return std::any_of(std::begin(kExtensions), std::end(kExtensions),
                       [&lower](const char *ext) { return lower.endsWith(QLatin1String(ext)); });
}

QString ImageCompressionService::storedFileName(const QString &fileName, bool compressed) {
    if (!compressed)
        return fileName;
    const QString lower = fileName.toLower();
    // A name already ending in .jpg keeps its spelling, so "A.JPG" stays as it is, while "a.jpeg"
    // becomes "a.jpg".
    if (lower.endsWith(QLatin1String(".jpg")))
        return fileName;
    const int slash = int(std::max(fileName.lastIndexOf(u'/'), fileName.lastIndexOf(u'\\')));
    const int dot = int(fileName.lastIndexOf(u'.'));
    // The dot must lie in the last path part and not begin it: "dir.v2/photo" becomes
    // "dir.v2/photo.jpg" and ".png" becomes ".png.jpg".
    const QString stem = dot > slash + 1 ? fileName.left(dot) : fileName;
    return stem + QStringLiteral(".jpg");
}

QSize ImageCompressionService::scaledSize(QSize size, int maxDimension) {
    const int limit = std::max(1, maxDimension);
    const int w = size.width();
    const int h = size.height();
    if (w <= 0 || h <= 0 || (w <= limit && h <= limit))
        return size;
    // The longer side is set to the limit and the other follows in proportion: 4000 x 3000 with
    // limit 2048 gives 2048 x 1536. The floor of 1 matters for thin strips, as 10000 x 1 would
    // otherwise round to a height of 0.
    if (w > h) {
        const int nh = std::max(1, int(std::lround(double(h) * limit / w)));
        return {limit, nh};
    }
    const int nw = std::max(1, int(std::lround(double(limit) * w / h)));
    return {nw, limit};
}

CompressionResult ImageCompressionService::compressWorker(const CompressArgs &args) {
    try {
        QBuffer input;
        input.setData(args.bytes);
        if (!input.open(QIODevice::ReadOnly))
            return imgcUnchanged(args.bytes);
        QImageReader reader(&input);
        reader.setDecideFormatFromContent(true);
        reader.setAutoTransform(true);
        const QSize declared = reader.size();
        // Checked before read() so that an oversized picture is never decoded. The product is
        // taken in 64 bits because 50000 x 50000 does not fit an int.
        if (declared.isValid() && qint64(declared.width()) * declared.height() > kMaxPixels) {
            imgcLog(QStringLiteral("picture too large to decode: %1 x %2").arg(declared.width()).arg(declared.height()));
            return imgcUnchanged(args.bytes);
        }
        QImage image = reader.read();
        if (image.isNull())
            return imgcUnchanged(args.bytes);
        // Uses the decoded size, not the declared one, because applying the orientation may have
        // swapped width and height.
        const QSize target = scaledSize(image.size(), args.maxDimension);
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        // JPEG keeps no transparency: transparent parts are laid on white, not on black.
        if (image.hasAlphaChannel()) {
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            // The painter has to let go of the image before it is moved.
            painter.end();
            image = std::move(flat);
        }
        QByteArray jpeg;
        QBuffer output(&jpeg);
        if (!output.open(QIODevice::WriteOnly))
            return imgcUnchanged(args.bytes);
        QImageWriter writer(&output, "jpeg");
        // Without the clamp, a quality of -1 would select Qt's default instead of the lowest
        // setting.
        writer.setQuality(std::clamp(args.quality, 1, 100));
        if (!writer.write(image)) {
            imgcLog(QStringLiteral("JPEG not written: ") + writer.errorString());
            return imgcUnchanged(args.bytes);
        }
        // An equal length also keeps the original, since re-encoding would lose quality for no
        // gain.
        if (jpeg.size() < args.bytes.size())
            return {jpeg, jpeg.size(), true};
        return imgcUnchanged(args.bytes);
    } catch (const std::exception &e) {
        imgcLog(QStringLiteral("compression failed: ") + errorMessage(e));
    } catch (...) {
        imgcLog(QStringLiteral("compression failed"));
    }
    return imgcUnchanged(args.bytes);
}

QCoro::Task<CompressionResult> ImageCompressionService::compress(QByteArray bytes, int maxDimension, int quality) const {
    // The fields go quality first, then maxDimension, the reverse of this method's parameters.
    // Both are int, so a swap would compile unnoticed.
    const CompressArgs args{bytes, quality, maxDimension};
    QFuture<CompressionResult> running = QtConcurrent::run([args] { return compressWorker(args); });
    CompressionResult result = co_await running;
    co_return result;
}

} // namespace zd
