#pragma once
// How far two images of one size are apart: the largest difference of a channel of one pixel,
// and how many pixels differ by more than `over` in some channel.
#include <QImage>

#include <algorithm>
#include <cstdlib>

namespace zd::test {

struct ImageDifference {
    int largest = 0;
    int pixels = 0;
};

inline ImageDifference imageDifference(const QImage &a, const QImage &b, int over) {
    ImageDifference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int most = std::max({std::abs(qAlpha(p) - qAlpha(q)), std::abs(qRed(p) - qRed(q)),
                                       std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
            d.largest = std::max(d.largest, most);
            d.pixels += most > over;
        }
    return d;
}

} // namespace zd::test
