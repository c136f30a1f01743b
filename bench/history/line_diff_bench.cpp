// The history's line comparison of two versions of a note against a plain pass that compares
// the two texts line by line: versions of 2,000 and of 20,000 lines with one line in a
// hundred changed (the cost must grow with the size and little faster), and the worst shape
// a user can paste: two unrelated texts of 20,000 lines.
#include "core/diff_utils/diff_utils.h"

#include "support/ratio_reporter.h"

#include <QStringList>

#include <cstdio>
#include <cstring>
#include <string>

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

} // namespace

int main(int argc, char **argv) {
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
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
    return 0;
}
