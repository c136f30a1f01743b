#pragma once
// Reads a PNG row by row and averages it down to a target size on the way, so that a photo
// far larger than memory allows as a picture (20,000 × 20,000 pixels) still shows: only one
// source row and one row of sums are held at a time. Interlaced PNGs are not read this way.
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <optional>

namespace zd {

// The PNG's size from its header; none for bytes that are not a PNG.
std::optional<QSize> pngSize(const QByteArray &bytes);
// The image averaged down into `target` (exact size); null for bytes it cannot read this way.
QImage decodePngDownscaled(const QByteArray &bytes, const QSize &target);

} // namespace zd
