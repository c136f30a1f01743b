// The three-way merge of a round over a vault of 10,000 paths (ZD_BENCH_PATHS sets another
// size), then ten times as many, then the worst shape: every path different on each side and
// nested twenty folders deep, so each is looked up, skip-tested and decided on its own.
// Measured against the least a merge can do: walk the three catalogues once and look every
// path up in all three.
#include "support/ratio_reporter.h"

#include "core/sync/sync_merge.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QSet>

#include <cstdio>
#include <cstdlib>

using namespace zd;
using namespace zd::sync;

namespace {

int envInt(const char *name, int fallback) {
    const char *v = std::getenv(name);
    return v ? std::atoi(v) : fallback;
}

struct Sides {
    Catalogue base, local, remote;
};

// A mixed vault: most paths unchanged, some edited on either side, some new or deleted.
Sides mixed(int paths) {
    Sides s;
    const qint64 ts = 1'700'000'000'000LL;
    for (int i = 0; i < paths; ++i) {
        const QString p = QStringLiteral("notes/%1.json.enc").arg(i, 8, 10, QLatin1Char('0'));
        const Idx b{ts, 100, QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')), false};
        Idx l = b, r = b;
        if (i % 10 == 1)
            l.hash = QStringLiteral("%1").arg(i + 1, 64, 16, QLatin1Char('0'));
        if (i % 10 == 2)
            r.hash = QStringLiteral("%1").arg(i + 2, 64, 16, QLatin1Char('0'));
        if (i % 10 != 3)
            s.base.insert(p, b);
        if (i % 10 == 4)
            l = Idx::tombstone(ts + 5);
        s.local.insert(p, l);
        if (i % 10 != 5)
            s.remote.insert(p, r);
    }
    return s;
}

Sides worst(int paths) {
    Sides s;
    QString deep;
    for (int d = 0; d < 20; ++d)
        deep += QStringLiteral("folder%1/").arg(d);
    const qint64 ts = 1'700'000'000'000LL;
    for (int i = 0; i < paths; ++i) {
        const Idx row{ts + i, 100, QStringLiteral("%1").arg(i, 64, 16, QLatin1Char('0')), false};
        s.base.insert(deep + QStringLiteral("b%1.json").arg(i), row);
        s.local.insert(deep + QStringLiteral("l%1.json").arg(i), row);
        s.remote.insert(deep + QStringLiteral("r%1.json").arg(i), row);
    }
    return s;
}

size_t leastWalk(const Sides &s) {
    QSet<QString> seen;
    size_t hits = 0;
    for (const Catalogue *side : {&s.base, &s.local, &s.remote}) {
        for (const auto &[path, row] : *side) {
            if (seen.contains(path))
                continue;
            seen.insert(path);
            hits += (s.base.find(path) != nullptr) + (s.local.find(path) != nullptr) + (s.remote.find(path) != nullptr);
        }
    }
    return hits;
}

void compare(const char *label, const Sides &sides, int rounds) {
    merge::MergeContext context;
    context.log = [](const QString &) {};
    context.error = [](const QString &) {};
    size_t sink = 0;
    bench::PairedSamples samples;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                return bench::nanosecondsOf([&] {
                    const MergeResult out =
                        QCoro::waitFor(merge::threeWayMerge(sides.base, sides.local, sides.remote, false, context));
                    sink += size_t(out.size());
                });
            },
            [&] { return bench::nanosecondsOf([&] { sink += leastWalk(sides); }); });
    const qsizetype paths = sides.base.size() + sides.local.size() + sides.remote.size();
    std::printf("%s: %lld catalogue rows, %.0f ns per row (checksum %zu)\n", label, static_cast<long long>(paths),
                bench::median(samples.measuredNs) / double(paths), sink % 7);
    bench::printMedianRatio(samples, "three-way merge", "one walk looking every path up on all three sides");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const int paths = envInt("ZD_BENCH_PATHS", 10'000);
    const int rounds = envInt("ZD_BENCH_ROUNDS", 7);
    compare("mixed vault", mixed(paths), rounds);
    compare("mixed vault, ten times the size", mixed(paths * 10), rounds);
    compare("every path distinct, twenty folders deep", worst(paths), rounds);
    return 0;
}
