/*
 * Draws one line of ink in black on white at a fixed image height and keeps one byte a pixel. The
 * scale comes from a reference height, which inkLineReferenceHeight can derive from a whole set of
 * lines so that they share one scale. rasterizeInkLine runs renderInkLineImage on the thread pool;
 * calls share no state.
 */
#include "core/ink/ink_line_rasterizer.h"

#include <QCoroFuture>
#include <QDebug>
#include <QImage>
#include <QPainter>
#include <QPolygonF>
#include <QtConcurrent/QtConcurrent>
#include <algorithm>
#include <cmath>

namespace zd {

namespace {

constexpr double kLinePixels = 26;   // pixels for the reference height
constexpr double kMargin = 14;       // pixels left and right of the ink
constexpr double kInkWidth = 1.7;    // pixels, whatever the scale
constexpr double kDotRadius = 0.85;  // pixels

} // namespace

double inkLineReferenceHeight(const QList<InkLine> &lines) {
    QList<double> heights;
    for (const InkLine &line : lines) {
        const double h = line.bounds.height();
        // NaN has to stay out of the list, since it would break the ordering std::sort relies on.
        if (std::isfinite(h) && h > 0)
            heights.append(h);
    }
    if (heights.isEmpty())
        return 0;
    std::sort(heights.begin(), heights.end());
    // An even count takes the upper of the two middle values: 10, 20, 30, 40 gives 30.
    return heights[heights.size() / 2];
}

std::optional<InkLineImage> renderInkLineImage(const InkLine &line, double referenceHeight) {
    const QRectF bounds = line.bounds;
    if (line.strokes.isEmpty() || !std::isfinite(bounds.left()) || !std::isfinite(bounds.top())
        || !std::isfinite(bounds.width()) || !std::isfinite(bounds.height()))
        return std::nullopt;
    double reference = referenceHeight;
    // Written as a negation so that NaN also falls back to the line's own height.
    if (!(reference > 0))
        reference = bounds.height();
    // A reference of 52 gives a scale of 0.5; a flat line without any reference keeps scale 1.
    double scale = reference > 0 ? kLinePixels / reference : 1;
    const double inkWidth = bounds.width();
    // A wide line is shrunk until it fits between the margins: ink 10000 wide at scale 0.5 would
    // take 5000 pixels, so the scale drops to 3172 / 10000 = 0.3172.
    if (inkWidth > 0)
        scale = std::min(scale, (kInkLineImageMaxWidth - 2 * kMargin) / inkWidth);
    if (!std::isfinite(scale) || !(scale > 0))
        return std::nullopt;
    const double wanted = std::ceil(inkWidth * scale + 2 * kMargin);
    // Ink 200 wide at scale 0.5 gives 100 + 28 = 128. The clamp also catches a fitted line that
    // rounding lifts just past the maximum.
    const int width = int(std::clamp(wanted, 1.0, double(kInkLineImageMaxWidth)));

    // This format fixes the byte order in memory on every platform, which the copy at the end
    // depends on.
    QImage image(width, kInkLineImageHeight, QImage::Format_RGBA8888);
    if (image.isNull()) {
        qWarning() << "[InkText] no memory for a line image of width" << width;
        return std::nullopt;
    }
    image.fill(Qt::white);
    const double left = bounds.left(), centreY = bounds.center().y();
    bool drew = false;
    {
        // The enclosing block ends the painter before the image is read.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPen pen(Qt::black, kInkWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        QPolygonF mapped;
        for (const StrokeEntityPtr &stroke : line.strokes) {
            mapped.clear();
            const QList<InkPoint> points = inkStrokePoints(stroke);
            for (const InkPoint &p : points) {
                const double x = p.x, y = p.y;
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                // The left edge of the bounds lands on the margin and their centre on row 24. Ink
                // taller than the image is cut off at its edges.
                mapped.append(QPointF(kMargin + (x - left) * scale, kInkLineImageHeight / 2.0 + (y - centreY) * scale));
            }
            if (mapped.isEmpty())
                continue;
            drew = true;
            if (mapped.size() == 1) {
                painter.setPen(Qt::NoPen);
                painter.setBrush(Qt::black);
                painter.drawEllipse(mapped.first(), kDotRadius, kDotRadius);
            } else {
                // Set anew for each polyline, because a dot drawn before leaves NoPen behind.
                painter.setPen(pen);
                painter.setBrush(Qt::NoBrush);
                painter.drawPolyline(mapped);
            }
        }
    }
    if (!drew)
        return std::nullopt;
    InkLineImage out;
    out.width = width;
    out.gray.resize(qsizetype(width) * kInkLineImageHeight);
    char *dst = out.gray.data();
    for (int row = 0; row < kInkLineImageHeight; ++row) {
        const uchar *src = image.constScanLine(row);
        // Ink and paper are both colourless, so one channel holds the grey level; antialiased
        // edges fall between 0 and 255.
        for (int col = 0; col < width; ++col)
            *dst++ = char(src[4 * col]); // red of R, G, B, A
    }
    return out;
}

QCoro::Task<std::optional<InkLineImage>> rasterizeInkLine(InkLine line, double referenceHeight) {
    // The task owns its copy of the line, so the worker does not depend on the coroutine's frame
    // staying alive.
    auto work = [line = std::move(line), referenceHeight] { return renderInkLineImage(line, referenceHeight); };
    QFuture<std::optional<InkLineImage>> future = QtConcurrent::run(std::move(work));
    co_return co_await future;
}

} // namespace zd
