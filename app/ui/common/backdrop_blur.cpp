/*
 * Produces the image behind a frosted surface in two steps. renderBeneath paints what lies under a
 * widget into an image, and glassBackdropFilter blurs and saturates it. Both glassBackdropFilter
 * and gaussianBlur go through blur, which imitates a Gaussian with three box blurs, each run along
 * rows and then columns, and shrinks the image first when sigma is large. The pixel loops
 * reinterpret scan lines as QRgb, so they rely on the 32-bit formats that the callers convert to.
 */
#include "ui/common/backdrop_blur.h"

#include "core/overlay/frost_style.h"

#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace zd {

namespace {

// One pass of a box blur of radius r along rows (horizontal) or columns, edges clamped.
void boxBlurPass(QImage &img, int r, bool horizontal) {
    if (r <= 0)
        return;
    const int w = img.width(), h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    std::vector<QRgb> line(static_cast<size_t>(len));
    const int window = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(img.scanLine(l))[i]
                              : reinterpret_cast<QRgb *>(img.scanLine(i))[l];
        };
        for (int i = 0; i < len; ++i)
            line[static_cast<size_t>(i)] = at(i);
        auto px = [&](int i) { return line[static_cast<size_t>(std::clamp(i, 0, len - 1))]; };
        int sa = 0, sr = 0, sg = 0, sb = 0;
        // The first sum is centred on pixel 0; positions before the start repeat the edge pixel
        // through the clamp in px.
        for (int i = -r; i <= r; ++i) {
            const QRgb p = px(i);
            sa += qAlpha(p), sr += qRed(p), sg += qGreen(p), sb += qBlue(p);
        }
        for (int i = 0; i < len; ++i) {
            at(i) = qRgba(sr / window, sg / window, sb / window, sa / window);
            // Moves the window one step: the leftmost pixel leaves and the next one on the right
            // enters.
            const QRgb out = px(i - r), in = px(i + r + 1);
            sa += qAlpha(in) - qAlpha(out);
            sr += qRed(in) - qRed(out);
            sg += qGreen(in) - qGreen(out);
            sb += qBlue(in) - qBlue(out);
        }
    }
}

// Box radii whose three passes approximate a Gaussian of `sigma`.
std::array<int, 3> boxRadii(double sigma) {
    const double ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int lower = static_cast<int>(std::floor(ideal));
    // A box needs an odd width to have a centre pixel.
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = std::round((12 * sigma * sigma - 3.0 * lower * lower - 12.0 * lower - 9) / (-4.0 * lower - 4));
    std::array<int, 3> radii{};
    for (int i = 0; i < 3; ++i)
        radii[static_cast<size_t>(i)] = ((i < m ? lower : upper) - 1) / 2;
    return radii;
}

} // namespace

namespace {

// Blurs `image`; beyond a few pixels a reduced copy is blurred (the result is smooth either
// way), and `onReduced` runs on the blurred copy before it is scaled back up.
QImage blur(const QImage &image, double sigma, const std::function<void(QImage &)> &onReduced) {
    // Above 6 the image shrinks until the remaining sigma is 6: for sigma 24 a 400x200 image is
    // blurred at 100x50.
    const double scale = sigma > 6 ? sigma / 6 : 1;
    const QSize full = image.size();
    // Averaging needs premultiplied colour; otherwise the colour of transparent pixels would bleed
    // into their neighbours.
    QImage work = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (scale > 1) {
        // At least one pixel stays on each side, however thin the image is.
        const QSize small(std::max(1, qRound(full.width() / scale)), std::max(1, qRound(full.height() / scale)));
        work = work.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    if (sigma > 0.3) {
        for (const int r : boxRadii(sigma / scale)) {
            boxBlurPass(work, r, true);
            boxBlurPass(work, r, false);
        }
    }
    // Runs even when sigma was too small to blur, so the colour step is not lost.
    if (onReduced)
        onReduced(work);
    if (scale > 1)
        work = work.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    work.setDevicePixelRatio(image.devicePixelRatio());
    return work;
}

} // namespace

QImage gaussianBlur(const QImage &image, double sigma) {
    if (image.isNull() || sigma <= 0.3)
        return image;
    return blur(image, sigma, {});
}

void applyColorMatrix(QImage &image, const std::array<double, 20> &m) {
    // The matrix works on straight colour, so the premultiplied form is undone first. The image is
    // left in this format.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const double r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]), a = qAlpha(row[x]);
            auto ch = [&](int i) {
                const double v = m[i * 5] * r + m[i * 5 + 1] * g + m[i * 5 + 2] * b + m[i * 5 + 3] * a + m[i * 5 + 4];
                // Results outside the byte range are cut off: 1.4 times 200 is 280 and becomes
                // 255.
                return std::clamp(static_cast<int>(std::lround(v)), 0, 255);
            };
            row[x] = qRgba(ch(0), ch(1), ch(2), ch(3));
        }
    }
}

QImage glassBackdropFilter(const QImage &image, bool isDark, double sigma, qreal devicePixelRatio) {
    if (image.isNull())
        return image;
    // The colour matrix is linear, so it runs on the reduced copy: fewer pixels, same result.
    const auto matrix = saturationMatrix(glassSaturation(isDark));
    return blur(image, sigma * devicePixelRatio, [&matrix](QImage &reduced) { applyColorMatrix(reduced, matrix); });
}

QImage renderBeneath(const QWidget *above, const QRect &windowRect) {
    const QWidget *top = above->window();
    const qreal dpr = top->devicePixelRatioF();
    // The image has device pixels but carries the ratio, so all painting below stays in logical
    // window coordinates.
    QImage image(windowRect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    if (windowRect.isEmpty())
        return image;
    // The chain from the window down to `above`.
    QList<const QWidget *> chain;
    for (const QWidget *w = above; w; w = w->parentWidget()) {
        chain.prepend(w);
        if (w == top)
            break;
    }
    // At each level the host paints only itself, then its children up to the one that leads to the
    // target. Drawing the host with its children would bring in the target too.
    QPainter painter(&image);
    for (int level = 0; level + 1 < chain.size(); ++level) {
        const QWidget *host = chain[level];
        const QWidget *next = chain[level + 1];
        const QPoint hostInWindow = host->mapTo(top, QPoint(0, 0));
        const QRect hostArea = windowRect.translated(-hostInWindow) & host->rect();
        if (!hostArea.isEmpty()) {
            const auto flags = host == top ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags();
            const_cast<QWidget *>(host)->render(&painter, hostInWindow + hostArea.topLeft() - windowRect.topLeft(),
                                                QRegion(hostArea), flags);
        }
        for (QObject *o : host->children()) {
            // Qt keeps children in stacking order, lowest first, so stopping here leaves out the
            // next widget in the chain and all siblings above it.
            if (o == next)
                break;
            auto *child = qobject_cast<QWidget *>(o);
            if (!child || child->isWindow() || !child->isVisible() || child->property("zdNoBackdrop").toBool())
                continue;
            const QPoint childInWindow = child->mapTo(top, QPoint(0, 0));
            // The wanted area in the child's own coordinates. For a window rect at (100,100) of
            // 200x50 and a 100x30 child at (150,90), this is (0,10) with size 100x20, drawn at
            // (50,0) in the image.
            const QRect area = windowRect.translated(-childInWindow) & child->rect();
            if (area.isEmpty())
                continue;
            child->render(&painter, childInWindow + area.topLeft() - windowRect.topLeft(), QRegion(area),
                          QWidget::DrawChildren);
        }
    }
    return image;
}

} // namespace zd
