/*
 * Reads a picture's pixel size from its header and decodes it within limits. decodeImageBytes
 * narrows step by step through empty input, format, header size, decode and decoded size; the
 * first check that fails sets the status and error and returns without an image. The asynchronous
 * variant runs that same function through QtConcurrent::run.
 */
#include "core/media/image_decode.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent/QtConcurrentRun>

namespace zd {

namespace {

// The 64-bit product keeps large sides from overflowing int. With the default limits 8192 × 8192
// just passes at 67108864 pixels, while 20000 × 4000 fails on the product though both sides are
// allowed.
bool fits(const QSize &size, const ImageDecodeLimits &limits) {
    return size.width() > 0 && size.height() > 0 && size.width() <= limits.maxSide && size.height() <= limits.maxSide &&
           qint64(size.width()) * qint64(size.height()) <= limits.maxPixels;
}

} // namespace

std::optional<QSize> readImageHeaderSize(const QByteArray &bytes) {
    if (bytes.isEmpty())
        return std::nullopt;
    QByteArray copy = bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    return size;
}

DecodedImage decodeImageBytes(const QByteArray &bytes, const ImageDecodeLimits &limits) {
    DecodedImage out;
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("no bytes");
        return out;
    }
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(limits.allocationLimitMb);
    if (reader.format().isEmpty()) {
        out.status = DecodedImage::Status::unknownFormat;
        out.error = QStringLiteral("unknown image format");
        return out;
    }
    const QSize size = reader.size();
    if (size.isValid() && !size.isEmpty())
        out.headerSize = size;
    if (out.headerSize && !fits(*out.headerSize, limits)) {
        out.status = DecodedImage::Status::tooLarge;
        out.error = QStringLiteral("image of %1 × %2 pixels exceeds the decoding limit")
                        .arg(out.headerSize->width())
                        .arg(out.headerSize->height());
        return out;
    }
    QImage image;
    if (!reader.read(&image) || image.isNull()) {
        // A header the reader could not size is judged by what the reader refused.
        out.status = DecodedImage::Status::corrupt;
        out.error = reader.errorString();
        return out;
    }
    // Checked again on the real pixels, because the first check is skipped when the header gave no
    // size and a decoded size may differ from the header's.
    if (!fits(image.size(), limits)) {
        out.status = DecodedImage::Status::tooLarge;
        out.error = QStringLiteral("decoded image exceeds the decoding limit");
        return out;
    }
    if (!out.headerSize)
        out.headerSize = image.size();
    out.image = std::move(image);
    out.status = DecodedImage::Status::ok;
    return out;
}

// The lambda owns its byte array and a copy of the limits, so the worker depends on nothing of the
// caller's.
QFuture<DecodedImage> decodeImageBytesAsync(QByteArray bytes, ImageDecodeLimits limits) {
    return QtConcurrent::run([bytes = std::move(bytes), limits] { return decodeImageBytes(bytes, limits); });
}

} // namespace zd
