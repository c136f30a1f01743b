#pragma once
// The form in which an image from a file or the clipboard enters the material library: a
// small PNG as it stands; anything else decoded (through the bounded decoder, so a header
// naming a huge picture is refused before pixels are allocated), shrunk to at most 1600
// pixels a side and written as PNG, or as JPEG on white when that PNG exceeds 2 MiB.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSize>

#include <optional>

namespace zd {

struct LibraryImageLimits {
    static constexpr int kLongestSide = 1600;
    static constexpr qsizetype kMaxBytes = 2'097'152;
    static constexpr int kJpegQuality = 85;
    // What the decoder may allocate for one picture: a 40-megapixel photo.
    static constexpr int kDecodeMaxSide = 16384;
    static constexpr qint64 kDecodeMaxPixels = 40'000'000;
    // A file larger than this is not read at all.
    static constexpr qint64 kMaxFileBytes = 256ll * 1024 * 1024;
};

// The normal form, or none when the bytes cannot be read as an image. Runs on a worker
// thread; never raises.
QCoro::Task<std::optional<QByteArray>> normalizeImageToPng(QByteArray bytes);
// The same, on the calling thread.
std::optional<QByteArray> normalizeImageToPngNow(const QByteArray &bytes);

// Width and height from a PNG header (the signature is the caller's to check); none when
// shorter than 24 bytes, without "IHDR" at 12 or with a side of 0.
std::optional<QSize> pngDimensions(const QByteArray &bytes);
// Whether the bytes begin like a HEIC or HEIF file ("ftyp" at 4 with a HEIF brand).
bool isLikelyHeic(const QByteArray &bytes);
// A JPEG whose last scan is not followed by its end marker was cut short: decoders fill
// the missing part with grey instead of failing.
bool isTruncatedJpeg(const QByteArray &bytes);

} // namespace zd
