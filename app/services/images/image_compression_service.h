#pragma once
// Pictures made smaller before they are stored: decoded (with their EXIF orientation
// applied), scaled down so that no side exceeds a limit, and written as JPEG. The result is
// kept only when it is strictly shorter than the input, so compression never makes an
// attachment larger. All decoding and encoding runs in a background worker on copies.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

namespace zd {

struct CompressionResult {
    QByteArray bytes; // the JPEG when `compressed`, else the input unchanged
    qint64 size = 0; // length of `bytes`
    bool compressed = false;
};

// What the worker is handed (copied across).
struct CompressArgs {
    QByteArray bytes;
    int quality = 80;
    int maxDimension = 2048;
};

class ImageCompressionService {
public:
    // Pictures larger than this in pixels all told are not decoded.
    static constexpr qint64 kMaxPixels = 100LL * 1000 * 1000;

    static ImageCompressionService &instance();

    // Never fails: any error gives the input back with `compressed` false.
    QCoro::Task<CompressionResult> compress(QByteArray bytes, int maxDimension, int quality) const;

    // The worker's whole job, on the calling thread.
    static CompressionResult compressWorker(const CompressArgs &args);
    // The size a picture of `size` is scaled to under the limit (the size itself when it fits).
    static QSize scaledSize(QSize size, int maxDimension);

    // True for names ending (case-insensitively) in .jpg, .jpeg, .png, .gif, .bmp, .webp,
    // .tiff or .tif.
    static bool isImageFile(const QString &fileName);

    // The name and type a picture is stored under once compressed: its bytes are JPEG then,
    // so the extension becomes ".jpg" and the type "image/jpeg". Uncompressed pictures keep
    // their name.
    static QString storedFileName(const QString &fileName, bool compressed);
    static constexpr const char *kJpegMimeType = "image/jpeg";

private:
    ImageCompressionService() = default;
};

} // namespace zd
