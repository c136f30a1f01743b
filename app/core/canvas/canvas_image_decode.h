#pragma once
// Decoding a picture for display: read at the size it is shown at rather than whole, so a
// picture of 20,000 × 20,000 pixels costs a display-sized image, not gigabytes. Runs on a
// worker thread; safe to call from any thread.
#include <QByteArray>
#include <QImage>
#include <QSize>

namespace zd {

// The largest side a canvas picture is decoded at, in device pixels.
inline constexpr int kCanvasImageMaxSide = 2048;

// The picture in `bytes` decoded so that it still covers `cover` (device pixels; an empty size
// means the picture's own size), never larger than its own size nor than kCanvasImageMaxSide
// on its longer side. A null image when the bytes cannot be decoded (logged).
QImage decodeImageForDisplay(const QByteArray &bytes, QSize cover);

// The decode size decodeImageForDisplay uses for a picture of `source` pixels.
QSize canvasImageDecodeSize(QSize source, QSize cover);

} // namespace zd
