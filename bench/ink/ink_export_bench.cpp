// The ink canvas export at a page of writing and at ten times as many strokes, and page ink
// of the same strokes: the exporter (layer filtering, paper, the ink painter, PNG encoding)
// against drawing the same points as bare polylines with QPainter into an image of the same
// size and encoding it the same way. Near-linear cost shows as a ratio that stays put from
// one size to the next.
#include "support/ratio_reporter.h"

#include "views/ink_canvas/ink_raster_export.h"

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QPainter>
#include <QPolygonF>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using namespace zd;

namespace {

double secondsOf(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Handwriting-like strokes: short wavy strokes of 40 points across the canvas, row by row.
QList<InkStroke> writing(int count, QSizeF canvas) {
    QList<InkStroke> strokes;
    strokes.reserve(count);
    for (int i = 0; i < count; ++i) {
        InkStroke s;
        s.id = i + 1;
        s.width = 3;
        const double x0 = std::fmod(i * 23.0, canvas.width() - 40);
        const double y0 = std::fmod(std::floor(i * 23.0 / (canvas.width() - 40)) * 30.0, canvas.height() - 30) + 10;
        for (int k = 0; k < 40; ++k) {
            InkPoint p = InkPoint::at(x0 + k * 0.5, y0 + 8 * std::sin(k * 0.4));
            p.pressure = 0.4 + 0.3 * std::sin(k * 0.2);
            s.points.append(p);
        }
        strokes.append(s);
    }
    return strokes;
}

QByteArray bareExport(const QList<InkStroke> &strokes, QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(Qt::black, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        for (const InkStroke &s : strokes) {
            QPolygonF line;
            line.reserve(s.points.size());
            for (const InkPoint &pt : s.points)
                line.append(QPointF(pt.x, pt.y));
            p.drawPolyline(line);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

template <class T> T run(QCoro::Task<T> task) { return QCoro::waitFor(std::move(task)); }

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 9;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));

    const QSizeF canvasSize(1200, 1600);
    InkCanvasAttrs attrs;
    attrs.width = canvasSize.width();
    attrs.height = canvasSize.height();
    attrs.paperStyle = QStringLiteral("blank");
    for (const int count : {2000, 20000}) {
        const QList<InkStroke> strokes = writing(count, canvasSize);
        std::printf("canvas PNG, %d strokes of 40 points\n", count);
        bench::InterleavedRatio canvasRatio("ink canvas PNG export", "bare polylines + PNG");
        canvasRatio.run([&] { return secondsOf([&] { (void)run(InkRasterExporter::exportToPng(attrs, {}, Qt::white, strokes)); }); },
                        [&] { return secondsOf([&] { (void)bareExport(strokes, canvasSize.toSize()); }); }, 1, rounds);
        canvasRatio.print(3.0);

        std::printf("page ink PNG at pixel ratio 1, %d strokes\n", count);
        bench::InterleavedRatio pageRatio("page ink PNG export", "bare polylines + PNG");
        pageRatio.run([&] { return secondsOf([&] { (void)run(InkRasterExporter::exportPageInkToPng(canvasSize, strokes, 1)); }); },
                      [&] { return secondsOf([&] { (void)bareExport(strokes, canvasSize.toSize()); }); }, 1, rounds);
        pageRatio.print(3.0);
    }
    return 0;
}
