// Search by meaning over the embedding store: the store's snapshot handed to the background
// worker (a thread hop, the scan with its exclusions, the ranking) against a bare cosine loop
// over the same floats in one flat array. 10,000 notes of 768 floats, then 10x; each also in
// the worst shape a user can make, every note scoring above the threshold (all notes nearly
// the same text), so every row is ranked. ZD_BENCH_ROUNDS sets the rounds.
#include "support/ratio_reporter.h"

#include "core/ai/embedding_service.h"
#include "core/ai/embedding_store.h"

#include <QCoreApplication>
#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace zd;

namespace {

struct Shape {
    const char *label;
    int notes;
    bool allAlike;
};

// The least a search must do: one cosine per row, in double, over the flat floats.
double bareCosineLoop(const float *q, const float *m, qsizetype rows, int dims, double minScore) {
    double sink = 0;
    for (qsizetype i = 0; i < rows; ++i) {
        const float *r = m + i * dims;
        double dot = 0, na = 0, nb = 0;
        for (int k = 0; k < dims; ++k) {
            const double x = q[k], y = r[k];
            dot += x * y;
            na += x * x;
            nb += y * y;
        }
        const double n = std::sqrt(na) * std::sqrt(nb);
        const double s = n == 0 ? 0 : dot / n;
        if (s >= minScore)
            sink += s;
    }
    return sink;
}

void runShape(const Shape &shape, int rounds) {
    constexpr int dims = 768;
    std::mt19937 rng(42);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    EmbeddingVector base(dims);
    for (float &x : base)
        x = normal(rng);
    EmbeddingStore store;
    for (int i = 0; i < shape.notes; ++i) {
        EmbeddingVector v(dims);
        for (int k = 0; k < dims; ++k)
            v[k] = shape.allAlike ? base[k] + 0.05f * normal(rng) : normal(rng);
        store.put(QStringLiteral("00000000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')), std::move(v),
                  QStringLiteral("m"), 0, 0);
    }
    EmbeddingVector query(dims);
    for (int k = 0; k < dims; ++k)
        query[k] = shape.allAlike ? base[k] : normal(rng);
    const std::optional<EmbeddingSnapshot> flat = store.snapshot();
    const double minScore = 0.55;
    // Excludes as the assistant's filter does: a few hidden and protected notes.
    QSet<QString> excluded;
    for (int i = 0; i < 20; ++i)
        excluded.insert(flat->ids[i * 7]);

    bench::PairedSamples samples;
    double sink = 0;
    size_t hits = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    std::optional<EmbeddingSnapshot> snap = store.snapshot(dims);
                    SearchParams params;
                    params.query = query;
                    params.noteIds = snap->ids;
                    params.matrix = snap->matrix;
                    params.dims = snap->dims;
                    params.sumSquares = snap->sumSquares;
                    params.maxResults = 20;
                    params.minScore = minScore;
                    params.excludeIds = QStringList(excluded.cbegin(), excluded.cend());
                    QFuture<QList<std::pair<QString, double>>> f =
                        QtConcurrent::run([params = std::move(params)] { return runSemanticSearch(params); });
                    hits += size_t(f.result().size());
                });
            },
            [&] {
                return bench::nanosecondsOf([&] {
                    sink += bareCosineLoop(query.data(), flat->matrix.constData(), flat->ids.size(), dims, minScore);
                });
            });
    std::printf("%s: %d notes x %d floats (hits %zu, checksum %.1f)\n", shape.label, shape.notes, dims, hits / size_t(rounds),
                std::fmod(sink, 1000.0));
    bench::printMedianRatio(samples, "snapshot + worker search", "bare cosine loop", "  (goal <= 1.3)");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 21;
    const Shape shapes[] = {{"random notes", 10'000, false},
                            {"every note alike", 10'000, true},
                            {"random notes, 10x", 100'000, false},
                            {"every note alike, 10x", 100'000, true}};
    for (const Shape &s : shapes) {
        if (argc > 1 && !QString::fromLatin1(s.label).contains(QString::fromLatin1(argv[1])))
            continue;
        runShape(s, s.notes > 10'000 ? std::max(5, rounds / 3) : rounds);
    }
    return 0;
}
