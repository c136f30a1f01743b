#pragma once
// The colour-matrix effects of user images: the photo filters of polaroids and user
// stickers, and the hue shift that tints stickers by rotating the image's hues to the tint's.
// A matrix is 4 rows (red, green, blue, alpha outputs) of 5 numbers: weights of the red,
// green, blue and alpha inputs, then an offset on the 0..255 scale.
#include <QColor>
#include <QImage>
#include <QString>

#include <array>
#include <optional>

namespace zd {

using ColorMatrix = std::array<double, 20>;

// "mono", "sepia", "fade", "cool", "warm", "vivid", "punch", "invert"; none for any other
// name, "none" and an absent one.
std::optional<ColorMatrix> polaroidColorFilter(const std::optional<QString> &name);
// The hue rotation to the tint's own hue; none for an absent or unreadable tint and for
// greys (saturation at most 0.05).
std::optional<ColorMatrix> stickerHueShiftMatrix(const std::optional<QString> &tintHex);
// The image with the matrix applied to its unpremultiplied channels (results clamped).
QImage applyColorMatrixTo(const QImage &image, const ColorMatrix &matrix);

} // namespace zd
