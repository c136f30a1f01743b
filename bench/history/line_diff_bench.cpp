// The history's line comparison of two versions of a note against a plain pass that compares
// the two texts line by line: versions of 2,000 and of 20,000 lines with one line in a
// hundred changed (the cost must grow with the size and little faster), and the worst shape
// a user can paste: two unrelated texts of 20,000 lines.
//
// The growth from 2,000 to 20,000 lines is timed with the processor's caches emptied before
// every call. Otherwise the small texts (well under a megabyte with their lines) stay in the
// core's own cache from one round to the next while the large ones must come from memory,
// and the growth printed is that of the cache, not of the comparison: the line-equality
// pass, which does no more than read both texts once, grew as fast as the diff. And the
// allocator is told to keep what is freed: by default it hands the large texts' lines back
// to the system after every call and takes them anew, page by page, in the next, while the
// small ones are served from its free lists.
#include "core/diff_utils/diff_utils.h"

#include "support/ratio_reporter.h"

#include <QStringList>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

QString lines(int count, const char *word) {
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1 %2 of the note, with a few words to read").arg(QLatin1String(word)).arg(i);
    return out.join(u'\n');
}

QString edited(const QString &text) {
    QStringList out = text.split(u'\n');
    for (qsizetype i = 50; i < out.size(); i += 100)
        out[i] = QStringLiteral("changed ") + out[i];
    return out.join(u'\n');
}

// The baseline: split both texts and count the lines that are equal at the same position.
int equalLines(const QString &a, const QString &b) {
    const QStringList x = a.split(u'\n');
    const QStringList y = b.split(u'\n');
    int same = 0;
    for (qsizetype i = 0; i < std::min(x.size(), y.size()); ++i)
        same += x[i] == y[i] ? 1 : 0;
    return same;
}

// Writes and reads a buffer larger than the last-level cache, so that what the next call
// reads comes from memory whatever its size.
class LineDiffCacheEvictor {
public:
    void evict() {
        for (std::size_t i = 0; i < m_buffer.size(); i += 64)
            m_buffer[i] = static_cast<unsigned char>(m_buffer[i] + 1);
        unsigned sum = 0;
        for (std::size_t i = 0; i < m_buffer.size(); i += 64)
            sum += m_buffer[i];
        benchmark::DoNotOptimize(sum);
    }

private:
    std::vector<unsigned char> m_buffer = std::vector<unsigned char>(std::size_t(96) << 20, 0);
};

} // namespace

int main(int argc, char **argv) {
    // A long-running program's heap: freed memory stays with the allocator, and large blocks
    // come from the heap rather than from a mapping of their own each.
    if (mallopt(M_TRIM_THRESHOLD, 256 << 20) != 1 || mallopt(M_MMAP_THRESHOLD, 32 << 20) != 1)
        std::fprintf(stderr, "the allocator's thresholds could not be set; the growth includes page faults\n");
    const int rounds = zd::bench::roundsArgument(argc, argv, 7);
    struct Shape {
        const char *name;
        QString older;
        QString newer;
    };
    const QString small = lines(2'000, "line");
    const QString large = lines(20'000, "line");
    const Shape shapes[] = {{"2,000 lines, 1 % changed", small, edited(small)},
                            {"20,000 lines, 1 % changed", large, edited(large)},
                            {"20,000 lines against 20,000 unrelated lines", large, lines(20'000, "other")}};
    for (const Shape &shape : shapes) {
        const std::string name = std::string("line diff / line-equality pass: ") + shape.name;
        qsizetype diffLines = 0;
        int same = 0;
        for (int r = 0; r < rounds; ++r)
            zd::bench::timeRound(
                name, [&] { diffLines = zd::computeLcsDiff(shape.older, shape.newer).size(); },
                [&] { same = equalLines(shape.older, shape.newer); });
        if (diffLines == 0 || same < 0)
            return 1;
        std::printf("%s\n", shape.name);
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[name], "line diff", "line-equality pass");
    }

    // Growth with the size, each call from cold caches (the eviction is not timed).
    LineDiffCacheEvictor caches;
    const Shape &atN = shapes[0];
    const Shape &at10N = shapes[1];
    const auto coldSeconds = [&caches](const auto &operation) {
        caches.evict();
        return zd::bench::nanosecondsOf(operation) / 1e9;
    };
    zd::bench::InterleavedRatio diffGrowth("line diff at 20,000 lines", "line diff at 2,000 lines");
    diffGrowth.run(
        [&] { return coldSeconds([&] { benchmark::DoNotOptimize(zd::computeLcsDiff(at10N.older, at10N.newer)); }); },
        [&] { return coldSeconds([&] { benchmark::DoNotOptimize(zd::computeLcsDiff(atN.older, atN.newer)); }); }, 1,
        rounds);
    std::printf("growth of the line diff from 2,000 to 20,000 lines, 1 %% changed, from cold caches\n");
    diffGrowth.print(12);
    zd::bench::InterleavedRatio passGrowth("line-equality pass at 20,000 lines", "line-equality pass at 2,000 lines");
    passGrowth.run([&] { return coldSeconds([&] { benchmark::DoNotOptimize(equalLines(at10N.older, at10N.newer)); }); },
                   [&] { return coldSeconds([&] { benchmark::DoNotOptimize(equalLines(atN.older, atN.newer)); }); }, 1,
                   rounds);
    std::printf("growth of the line-equality pass from 2,000 to 20,000 lines, from cold caches\n");
    passGrowth.print(10);
    return 0;
}
