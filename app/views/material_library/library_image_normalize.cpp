/*
 * Turns image bytes into what the library stores, trying the cheapest way first: a PNG whose
 * header and size are within the limits is returned unread beyond its header, a cut-off JPEG is
 * refused, and the rest is decoded, shrunk and encoded again. Failures come back as an empty
 * optional, and the asynchronous form only moves the same work to a worker thread.
 */
#include "views/material_library/library_image_normalize.h"

#include "core/media/image_decode.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>

namespace zd {

namespace {

const QByteArray kPngSignature("\x89PNG\r\n\x1a\n", 8);

// The caller must make sure that four bytes exist at the offset. The cast to quint8 comes first
// because char may be signed, and a byte such as 0x89 would otherwise fill the upper bits with
// ones.
quint32 bigEndian32(const QByteArray &bytes, qsizetype at) {
    const auto b = [&](qsizetype i) { return quint32(quint8(bytes.at(at + i))); };
    return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}

QByteArray encode(const QImage &image, const char *format, int quality = -1) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        return {};
    return out;
}

int scaledSide(int side, double s) {
    return std::clamp(int(std::lround(side * s)), 1, LibraryImageLimits::kLongestSide);
}

} // namespace

std::optional<QSize> pngDimensions(const QByteArray &bytes) {
    if (bytes.size() < 24 || bytes.mid(12, 4) != "IHDR")
        return std::nullopt;
    // The signature takes 8 bytes, the chunk's length and type 8 more, so width starts at 16 and
    // height at 20. A side of 0x80000000 cast to int would be negative and pass an upper limit,
    // hence the clamping below.
    const quint32 w = bigEndian32(bytes, 16);
    const quint32 h = bigEndian32(bytes, 20);
    if (w == 0 || h == 0)
        return std::nullopt;
    // Sides beyond what QSize holds are no image anyone can use.
    if (w > quint32(std::numeric_limits<int>::max()) || h > quint32(std::numeric_limits<int>::max()))
        return QSize(std::numeric_limits<int>::max(), std::numeric_limits<int>::max());
    return QSize(int(w), int(h));
}

bool isLikelyHeic(const QByteArray &bytes) {
    if (bytes.size() < 12 || bytes.mid(4, 4) != "ftyp")
        return false;
    const QByteArray brand = bytes.mid(8, 4);
    return brand.startsWith("hei") || brand.startsWith("hev") || brand == "mif1" || brand == "msf1";
}

// The last scan counts because a progressive JPEG has several, and an embedded preview may bring
// its own end marker: with that marker at 400, the last scan at 600 and no later end, 400 < 600
// reports a cut. Other formats give false.
bool isTruncatedJpeg(const QByteArray &bytes) {
    if (!bytes.startsWith("\xFF\xD8\xFF"))
        return false;
    const qsizetype lastScan = bytes.lastIndexOf("\xFF\xDA");
    const qsizetype end = bytes.lastIndexOf("\xFF\xD9");
    return lastScan < 0 || end < lastScan;
}

std::optional<QByteArray> normalizeImageToPngNow(const QByteArray &bytes) {
    // Fast path: a small PNG stays byte for byte.
    if (bytes.size() >= 8 && bytes.startsWith(kPngSignature) && bytes.size() <= LibraryImageLimits::kMaxBytes) {
        if (const std::optional<QSize> size = pngDimensions(bytes);
            size && size->width() <= LibraryImageLimits::kLongestSide && size->height() <= LibraryImageLimits::kLongestSide)
            return bytes;
    }
    if (isTruncatedJpeg(bytes))
        return std::nullopt;
    try {
        ImageDecodeLimits limits;
        limits.maxSide = LibraryImageLimits::kDecodeMaxSide;
        limits.maxPixels = LibraryImageLimits::kDecodeMaxPixels;
        limits.allocationLimitMb = 256;
        DecodedImage decoded = decodeImageBytes(bytes, limits);
        if (!decoded.ok()) {
            qDebug().noquote() << QStringLiteral("[MaterialLibrarySection] image not decoded: ") + decoded.error;
            return std::nullopt;
        }
        QImage image = std::move(decoded.image);
        const int longest = std::max(image.width(), image.height());
        if (longest > LibraryImageLimits::kLongestSide) {
            // One factor serves both sides: 4000 x 3000 gives s = 0.4 and a target of 1600 x 1200.
            // The ratio is already in the target, so scaled need not keep it.
            const double s = double(LibraryImageLimits::kLongestSide) / double(longest);
            const QSize target(scaledSide(image.width(), s), scaledSide(image.height(), s));
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (image.isNull())
                return std::nullopt;
        }
        const QByteArray png = encode(image, "PNG");
        if (png.isEmpty())
            return std::nullopt;
        if (png.size() <= LibraryImageLimits::kMaxBytes)
            return png;
        // Too large as PNG: JPEG on white, transparent parts turning white.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        if (rgba.isNull())
            return png;
        QImage flat(rgba.size(), QImage::Format_RGB888);
        flat.fill(QColor(255, 255, 255));
        {
            // The block ends the painter before the image is encoded.
            QPainter painter(&flat);
            painter.drawImage(0, 0, rgba);
        }
        const QByteArray jpeg = encode(flat, "JPEG", LibraryImageLimits::kJpegQuality);
        return jpeg.isEmpty() ? std::optional<QByteArray>() : std::optional<QByteArray>(jpeg);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("[MaterialLibrarySection] normalize failed: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

QCoro::Task<std::optional<QByteArray>> normalizeImageToPng(QByteArray bytes) {
    QFuture<std::optional<QByteArray>> work = QtConcurrent::run([bytes] { return normalizeImageToPngNow(bytes); });
    co_return co_await work;
}

} // namespace zd
