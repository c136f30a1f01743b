#pragma once
// The backdrop of a frosted surface: what the window shows beneath a widget, rendered
// without the widget and whatever lies above it, then blurred and saturated.
#include <QImage>
#include <QRect>

#include <array>

class QWidget;

namespace zd {

// A Gaussian blur of standard deviation `sigma` (device pixels), edges clamped; large
// sigmas blur a reduced copy.
QImage gaussianBlur(const QImage &image, double sigma);
// Applies a 4x5 colour matrix (offsets on the 0..255 scale) to every pixel.
void applyColorMatrix(QImage &image, const std::array<double, 20> &matrix);
// Blur by `sigma` logical pixels, then saturation 1.25 (dark surface) or 1.4 (light).
QImage glassBackdropFilter(const QImage &image, bool isDark, double sigma, qreal devicePixelRatio = 1);

// What the window shows in `windowRect` (window coordinates) beneath `above`: the window
// and every widget stacked below `above` and its ancestors, drawn without `above`,
// anything stacked over it, and widgets marked as non-content ("zdNoBackdrop").
QImage renderBeneath(const QWidget *above, const QRect &windowRect);

} // namespace zd
