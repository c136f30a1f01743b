// The palette's fuzzy match of one query against a 20,000-character candidate, timed against
// the same match on a 2,000-character one: the walk is linear in the candidate, so the ratio
// stays near 10 (goal at most 12).
#include "views/commands/command_palette_dialog.h"

#include "support/ratio_reporter.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using namespace zd;

const QString kQuery = QStringLiteral("newnote");

// Lower-case letters that are not in the query, with the query's letters spread evenly, so
// the match walks the whole candidate and succeeds at its end.
QString candidateOf(int length) {
    QString text;
    text.reserve(length);
    const QString filler = QStringLiteral("bcdfghijklmpqrsuvxyz");
    quint32 seed = 12345;
    const int step = length / int(kQuery.size());
    for (int i = 0; i < length; ++i) {
        if ((i + 1) % step == 0 && (i + 1) / step <= kQuery.size()) {
            text += kQuery[(i + 1) / step - 1];
            continue;
        }
        seed = seed * 1664525u + 1013904223u;
        text += filler[int((seed >> 16) % quint32(filler.size()))];
    }
    return text;
}

double secondsOf(const QString &candidate, int calls, int &sink) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        sink += CommandPaletteDialogState::fuzzyMatch(candidate, kQuery);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    const QString small = candidateOf(2000);
    const QString large = candidateOf(20000);
    const int smallScore = CommandPaletteDialogState::fuzzyMatch(small, kQuery);
    const int largeScore = CommandPaletteDialogState::fuzzyMatch(large, kQuery);
    if (smallScore < 1 || largeScore < 1) {
        std::fprintf(stderr, "the query did not match: %d, %d\n", smallScore, largeScore);
        return 1;
    }
    std::printf("scores: %d (2,000 characters), %d (20,000 characters)\n", smallScore, largeScore);
    constexpr int kCalls = 400;
    int sink = 0;
    zd::bench::InterleavedRatio ratio("fuzzyMatch on 20,000 characters", "fuzzyMatch on 2,000 characters");
    ratio.run([&] { return secondsOf(large, kCalls, sink); }, [&] { return secondsOf(small, kCalls, sink); }, 3, rounds);
    ratio.print(12);
    return sink == 42 ? 2 : 0;
}
