#include "services/files/image_transcode_service.h"

#include "abi/library_symbols.h"

#include <QBuffer>
#include <QCoro/QCoroFuture>
#include <QImage>
#include <QtConcurrent/QtConcurrentRun>

#include <libheif/heif.h>

#include <memory>

namespace zd {

namespace {

QString extensionOf(const QString &name) {
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0 || dot == name.size() - 1)
        return QString();
    const QString ext = name.mid(dot + 1);
    if (ext.contains(u'/') || ext.contains(u'\\'))
        return QString();
    return ext.toLower();
}

// The decoder library is opened with the first HEIF picture, not with the program: it pulls
// in the video codecs it decodes with, which would cost every start-up a dozen milliseconds.
struct HeifApi {
    decltype(&heif_context_alloc) contextAlloc = nullptr;
    decltype(&heif_context_free) contextFree = nullptr;
    decltype(&heif_context_set_maximum_image_size_limit) setMaximumImageSizeLimit = nullptr;
    decltype(&heif_context_read_from_memory_without_copy) readFromMemoryWithoutCopy = nullptr;
    decltype(&heif_context_get_primary_image_handle) getPrimaryImageHandle = nullptr;
    decltype(&heif_image_handle_release) imageHandleRelease = nullptr;
    decltype(&heif_image_handle_get_width) imageHandleGetWidth = nullptr;
    decltype(&heif_image_handle_get_height) imageHandleGetHeight = nullptr;
    decltype(&heif_decode_image) decodeImage = nullptr;
    decltype(&heif_image_release) imageRelease = nullptr;
    decltype(&heif_image_get_plane_readonly) imageGetPlaneReadonly = nullptr;
    decltype(&heif_image_get_width) imageGetWidth = nullptr;
    decltype(&heif_image_get_height) imageGetHeight = nullptr;
    QString error; // why the library is not usable; null when it is
};

const HeifApi &heifApi() {
    static const HeifApi api = [] {
        HeifApi a;
        LibrarySymbols library("libheif.so.1");
        library.bind(a.contextAlloc, "heif_context_alloc");
        library.bind(a.contextFree, "heif_context_free");
        library.bind(a.setMaximumImageSizeLimit, "heif_context_set_maximum_image_size_limit");
        library.bind(a.readFromMemoryWithoutCopy, "heif_context_read_from_memory_without_copy");
        library.bind(a.getPrimaryImageHandle, "heif_context_get_primary_image_handle");
        library.bind(a.imageHandleRelease, "heif_image_handle_release");
        library.bind(a.imageHandleGetWidth, "heif_image_handle_get_width");
        library.bind(a.imageHandleGetHeight, "heif_image_handle_get_height");
        library.bind(a.decodeImage, "heif_decode_image");
        library.bind(a.imageRelease, "heif_image_release");
        library.bind(a.imageGetPlaneReadonly, "heif_image_get_plane_readonly");
        library.bind(a.imageGetWidth, "heif_image_get_width");
        library.bind(a.imageGetHeight, "heif_image_get_height");
        if (!library.usable())
            a.error = QStringLiteral("the HEIF decoder could not be loaded: ") + QString::fromStdString(library.error());
        return a;
    }();
    return api;
}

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
    const HeifApi &heif = heifApi();
    if (!heif.error.isNull()) {
        out.error = heif.error;
        return out;
    }
    std::unique_ptr<heif_context, void (*)(heif_context *)> ctx(heif.contextAlloc(), heif.contextFree);
    if (!ctx) {
        out.error = QStringLiteral("no decoder context");
        return out;
    }
    heif.setMaximumImageSizeLimit(ctx.get(), maxSide);
    heif_error err = heif.readFromMemoryWithoutCopy(ctx.get(), bytes.constData(), size_t(bytes.size()), nullptr);
    if (err.code != heif_error_Ok) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    heif_image_handle *rawHandle = nullptr;
    err = heif.getPrimaryImageHandle(ctx.get(), &rawHandle);
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(rawHandle, heif.imageHandleRelease);
    if (err.code != heif_error_Ok || !handle) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    const int w = heif.imageHandleGetWidth(handle.get());
    const int h = heif.imageHandleGetHeight(handle.get());
    if (w <= 0 || h <= 0 || w > maxSide || h > maxSide ||
        qint64(w) * h > ImageTranscodeService::kMaxPixels) {
        out.error = QStringLiteral("image of %1 x %2 pixels is over the size limit").arg(w).arg(h);
        return out;
    }
    heif_image *rawImage = nullptr;
    err = heif.decodeImage(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr);
    std::unique_ptr<heif_image, void (*)(const heif_image *)> image(rawImage, heif.imageRelease);
    if (err.code != heif_error_Ok || !image) {
        out.error = QString::fromUtf8(err.message);
        return out;
    }
    int stride = 0;
    const uint8_t *plane = heif.imageGetPlaneReadonly(image.get(), heif_channel_interleaved, &stride);
    const int pw = heif.imageGetWidth(image.get(), heif_channel_interleaved);
    const int ph = heif.imageGetHeight(image.get(), heif_channel_interleaved);
    if (!plane || pw <= 0 || ph <= 0 || stride < pw * 4) {
        out.error = QStringLiteral("no pixel data");
        return out;
    }
    out.width = pw;
    out.height = ph;
    out.rgba.resize(qsizetype(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
        memcpy(out.rgba.data() + qsizetype(y) * pw * 4, plane + qsizetype(y) * stride, size_t(pw) * 4);
    return out;
}

// The background encoder: an image from the copied RGBA bytes, written as JPEG.
QByteArray encodeJpgWorker(QByteArray rgba, int width, int height, int quality) {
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
