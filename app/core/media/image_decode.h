#pragma once
// Image bytes from the note's attachments or the clipboard are outside input: their size is
// read from the header alone, and a picture is decoded only when that size fits the limits,
// with Qt's reader allocation limit as a second guard. Decoding runs on a worker thread.
#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace zd {

struct ImageDecodeLimits {
    // Either side above this is refused before any pixel is allocated.
    int maxSide = 20000;
    // Width × height above this is refused before any pixel is allocated.
    qint64 maxPixels = 64ll * 1024 * 1024;
    // The reader's own cap, in MiB, for formats whose header under-reports.
    int allocationLimitMb = 512;
};

struct DecodedImage {
    enum class Status { ok, empty, unknownFormat, tooLarge, corrupt };
    Status status = Status::empty;
    QImage image;
    // The header's size, when the header could be read.
    std::optional<QSize> headerSize;
    QString error;
    bool ok() const { return status == Status::ok; }
};

// The pixel size the header claims, read without decoding pixels; none when unreadable.
std::optional<QSize> readImageHeaderSize(const QByteArray &bytes);
// Reads the header, refuses sizes beyond the limits, then decodes the first frame.
DecodedImage decodeImageBytes(const QByteArray &bytes, const ImageDecodeLimits &limits = {});
// The same on a worker thread; the bytes are shared, never written.
QFuture<DecodedImage> decodeImageBytesAsync(QByteArray bytes, ImageDecodeLimits limits = {});

} // namespace zd
