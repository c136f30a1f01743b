// The ink model's hot paths (ZD_BENCH_STROKES strokes of ZD_BENCH_POINTS points, 2,000 × 200
// by default, every point with pressure, tilt and time: the largest record per point):
//  - decoding a drawing's blob, against copying the same bytes point value by point value
//    into floats (the least a reader must do), at 1× and 10× the strokes;
//  - encoding it, against the same copy the other way;
//  - one sample of a live vector and pixel eraser late in a long eraser stroke (1,000 points)
//    over every stroke, against the same sample early in it (100 points): the cost of a sample
//    must not grow with the eraser stroke's length.
#include "support/ratio_reporter.h"

#include "core/ink/ink_blob_codec.h"
#include "core/ink/live_eraser_preview.h"
#include "core/ink/stroke_entity.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zd;

namespace {

int envInt(const char *name, int fallback) { return std::getenv(name) ? std::atoi(std::getenv(name)) : fallback; }

QList<InkStroke> drawing(int strokes, int points) {
    QList<InkStroke> out;
    for (int s = 0; s < strokes; ++s) {
        InkStroke st;
        st.id = s + 1;
        st.width = 3;
        const double y = 10.0 * s;
        for (int i = 0; i < points; ++i) {
            InkPoint p = InkPoint::at(i * 1.5, y + std::sin(i * 0.1) * 3);
            p.pressure = 0.5;
            p.tiltX = 0.1;
            p.tiltY = 0.2;
            p.timeOffset = i * 8000;
            st.points.append(p);
        }
        out.append(st);
    }
    return out;
}

QList<InkEntityPtr> entitiesOf(const QList<InkStroke> &strokes) {
    QList<InkEntityPtr> out;
    for (const InkStroke &s : strokes)
        out.append(StrokeEntity::fromStroke(s));
    return out;
}

// Reads every 4-byte value of the blob's records into a float array: the floor of any decoder.
size_t copyValues(const QByteArray &blob, std::vector<float> &into) {
    const qsizetype n = (blob.size() - 16) / 4;
    into.resize(size_t(n));
    std::memcpy(into.data(), blob.constData() + 16, size_t(n) * 4);
    double sum = 0;
    for (float f : into)
        sum += f;
    return size_t(sum) + into.size();
}

void compareCodec(int strokes, int points, int rounds) {
    const QList<InkStroke> source = drawing(strokes, points);
    const QList<InkEntityPtr> entities = entitiesOf(source);
    const QByteArray blob = encodeEntityBlob(entities);
    std::vector<float> scratch;
    size_t sink = 0;
    bench::PairedSamples decode;
    bench::PairedSamples encode;
    for (int r = 0; r < rounds; ++r) {
        bench::addRound(
            decode, [&] { return bench::nanosecondsOf([&] { sink += size_t(decodeEntityBlob(blob).size()); }); },
            [&] { return bench::nanosecondsOf([&] { sink += copyValues(blob, scratch); }); });
        bench::addRound(
            encode, [&] { return bench::nanosecondsOf([&] { sink += size_t(encodeEntityBlob(entities).size()); }); },
            [&] {
                return bench::nanosecondsOf([&] {
                    QByteArray out(blob.size(), '\0');
                    std::memcpy(out.data() + 16, scratch.data(), scratch.size() * 4);
                    sink += size_t(out.size());
                });
            });
    }
    std::printf("%d strokes of %d points, blob of %.1f MB (checksum %zu)\n", strokes, points, blob.size() / 1e6,
                sink % 7);
    bench::printMedianRatio(decode, "decodeEntityBlob", "copying the values");
    bench::printMedianRatio(encode, "encodeEntityBlob", "copying the values back");
}

// One more sample of an eraser stroke of `length` points crossing every stroke, on a preview
// that has followed the stroke up to there.
double lastSampleNs(const QList<InkStroke> &strokes, int length, bool pixel) {
    QList<InkPoint> path;
    LiveEraserPreview preview;
    // A diagonal well left of the strokes' ends: it crosses every stroke once.
    const double height = 10.0 * strokes.size();
    for (int i = 0; i < length; ++i) {
        path.append(InkPoint::at(5 + 0.01 * i, height * i / length));
        if (i + 1 < length)
            preview.update(strokes, path, pixel);
    }
    return bench::nanosecondsOf([&] {
        preview.update(strokes, path, pixel);
        benchmark::DoNotOptimize(preview.apply(strokes).size());
    });
}

void compareEraser(int strokes, int points, int rounds, bool pixel) {
    const QList<InkStroke> source = drawing(strokes, points);
    bench::PairedSamples samples;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(samples, [&] { return lastSampleNs(source, 1000, pixel); },
                        [&] { return lastSampleNs(source, 100, pixel); });
    bench::printMedianRatio(samples, pixel ? "pixel eraser sample at 1,000 path points"
                                           : "vector eraser sample at 1,000 path points",
                            "the same at 100 path points", " (goal: about 1)");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int strokes = envInt("ZD_BENCH_STROKES", 2000);
    const int points = envInt("ZD_BENCH_POINTS", 200);
    const int rounds = envInt("ZD_BENCH_ROUNDS", 9);
    compareCodec(strokes, points, rounds);
    compareCodec(strokes * 10, points, std::max(3, rounds / 3));
    compareEraser(strokes / 10, points, rounds, false);
    compareEraser(strokes / 10, points, rounds, true);
    return 0;
}
