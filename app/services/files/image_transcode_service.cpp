/*
 * Turns HEIC and HEIF bytes into JPEG in two steps, each run through QtConcurrent away from the
 * calling coroutine: libheif decodes the primary picture to packed RGBA, then Qt encodes those
 * pixels. The coroutine awaits one step before it starts the next, so the pixel buffer passes from
 * the first to the second. A failed decode travels back as text in the frame and a failed encode
 * as an empty array; both end as a logged warning and an empty result. The decoder library has to
 * be opened before any libheif function is called.
 */
#include "services/files/image_transcode_service.h"

#include "utils/first_call/first_call_library.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <libheif/heif.h>

#include <memory>
#include <string>

// Sets up the on-demand binding that heifUnavailable opens through the same name.
ZD_DECLARE_FIRST_CALL_LIBRARY(heif);

namespace zd {

namespace {

QString extensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    const QString ext = name.mid(dot + 1);
    // The last dot may belong to a folder: "a.b/photo" yields "b/photo", which is no extension.
    if (ext.contains(u'/') || ext.contains(u'\\'))
        return QString();
    return ext.toLower();
}

// The decoder library is bound on its first call, with the first HEIF picture, not loaded with
// the program: it pulls in the video codecs it decodes with, which would cost every start-up a
// dozen milliseconds. Why it cannot be opened; null when it is open.
QString heifUnavailable() {
    const std::string why = openFirstCallLibrary(ZD_FIRST_CALL_LIBRARY(heif));
    return why.empty() ? QString() : QStringLiteral("the HEIF decoder could not be loaded: ") + QString::fromStdString(why);
}

// Carries the result from the worker to the coroutine. The pixels are packed at width * 4 bytes a
// row, and they count only while the error is null.
struct DecodedFrame {
    QByteArray rgba;
    int width = 0;
    int height = 0;
    QString error; // null on success
};

// The primary (first) image as 8-bit RGBA; the context, handle and image are released on
// every path.
DecodedFrame decodeHeif(const QByteArray &bytes, int maxSide) {
    DecodedFrame out;
    // Nothing of the library is called before it is known to open: a call that cannot be
    // bound would end the process.
    out.error = heifUnavailable();
    if (!out.error.isNull())
        return out;
    // Declared before the handle and the image, so it is destroyed after them.
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif_context_alloc(), heif_context_free);
    if (!ctx) {
        out.error = QStringLiteral("no decoder context");
        return out;
    }
    heif_context_set_maximum_image_size_limit(ctx.get(), maxSide);
    // The context goes on reading from the caller's buffer, so the bytes must outlive it; the
    // worker's lambda holds its own reference to them.
    heif_error err = heif_context_read_from_memory_without_copy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr);
    if (err.code != heif_error_Ok) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    heif_image_handle *rawHandle = nullptr;
    err = heif_context_get_primary_image_handle(ctx.get(), &rawHandle);
    // Wrapped before the error check, so that a handle is released on the failing path too.
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(rawHandle, heif_image_handle_release);
    if (err.code != heif_error_Ok || !handle) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    const int w = heif_image_handle_get_width(handle.get());
    const int h = heif_image_handle_get_height(handle.get());
    // Checked before decoding, which is what allocates the pixels. Both limits matter: 12000 x
    // 9000 keeps within 16384 a side but makes 108,000,000 pixels, over the cap of 100,000,000.
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide ||
        qint64(w) * h > ImageTranscodeService::kMaxPixels) {
        out.error = QStringLiteral("image of %1 x %2 pixels is over the size limit").arg(w).arg(h);
        return out;
    }
    heif_image *rawImage = nullptr;
    err = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif_image_release);
    if (err.code != heif_error_Ok || !image) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    int stride = 0;
    const uint8_t *plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int pw = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int ph = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || pw <= 0 || ph <= 0 || stride < pw * 4) {
        out.error = QStringLiteral("no pixel data");
        return out;
    }
    out.width = pw;
    out.height = ph;
    out.rgba.resize(qsizetype(pw) * ph * 4);
    // Rows are copied singly because the decoder may pad them: 100 pixels need 400 bytes, but the
    // stride may be larger. encodeJpgWorker counts on rows without padding.
    for (int y = 0; y < ph; ++y)
        memcpy(out.rgba.data() + qsizetype(y) * pw * 4, plane + qsizetype(y) * stride, size_t(pw) * 4);
    return out;
}

// The background encoder: an image from the copied RGBA bytes, written as JPEG.
QByteArray encodeJpgWorker(QByteArray rgba, int width, int height, int quality) {
    // QImage only wraps this memory, so the by-value array has to live as long as the image.
    const QImage image(reinterpret_cast<const uchar *>(rgba.constData()), width, height, width * 4,
                       QImage::Format_RGBA8888);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_RGB888).save(&buffer, "JPEG", quality))
        return QByteArray();
    return jpeg;
}

} // namespace

bool needsJpegTranscode(const QString &fileName) {
    const QString ext = extensionOf(fileName);
    return ext == QLatin1String("heic") || ext == QLatin1String("heif");
}

ImageTranscodeService &ImageTranscodeService::instance() {
    static ImageTranscodeService service;
    return service;
}

// "a/IMG.HEIC" gives "a/IMG.jpg" and "photo" gives "photo.jpg". A name that is nothing but an
// extension gets a stem: "a/.heic" gives "a/image.jpg".
QString ImageTranscodeService::jpegFilenameFor(const QString &fileName) {
    const QString ext = extensionOf(fileName);
    if (ext.isEmpty())
        return fileName + QStringLiteral(".jpg");
    const QString stem = fileName.left(fileName.size() - ext.size() - 1);
    if (!stem.isEmpty() && !stem.endsWith(u'/') && !stem.endsWith(u'\\'))
        return stem + QStringLiteral(".jpg");
    return stem + QStringLiteral("image.jpg");
}

QCoro::Task<std::optional<ImageTranscodeResult>> ImageTranscodeService::transcodeToJpegIfNeeded(QByteArray bytes,
                                                                                                 QString fileName) {
    if (!needsJpegTranscode(fileName) || bytes.isEmpty())
        co_return std::nullopt;
    // Copied here so that the worker never reads the member, which setMaxSide may change
    // meanwhile.
    const int maxSide = m_maxSide;
    QFuture<DecodedFrame> decoding = QtConcurrent::run([bytes, maxSide] { return decodeHeif(bytes, maxSide); });
    DecodedFrame frame = co_await decoding;
    if (!frame.error.isNull()) {
        qWarning().noquote() << QStringLiteral("[ImageTranscode] ") + fileName + QStringLiteral(": not transcoded (") +
                                    frame.error + u')';
        co_return std::nullopt;
    }
    const QByteArray rgba = std::move(frame.rgba);
    const int width = frame.width;
    const int height = frame.height;
    QFuture<QByteArray> encoding = QtConcurrent::run([rgba, width, height] { return encodeJpgWorker(rgba, width, height, 90); });
    const QByteArray jpeg = co_await encoding;
    if (jpeg.isEmpty()) {
        qWarning().noquote() << QStringLiteral("[ImageTranscode] ") + fileName +
                                    QStringLiteral(": not transcoded (the JPEG encoder wrote nothing)");
        co_return std::nullopt;
    }
    ImageTranscodeResult result{jpegFilenameFor(fileName), jpeg};
    co_return result;
}

} // namespace zd
