// The user guide's search as the user types: every prefix of a query filters the 21 sections
// of the navigation (titles, subtitles and keywords of the guide language), in both
// languages. Measured against the least such a filter must do: a plain case-insensitive
// QString::contains of each prefix over the same texts.
#include "support/ratio_reporter.h"

#include "ui/user_guide/guide_content.h"
#include "ui/user_guide/guide_section.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>

using namespace zd;

namespace {

// Copies the bundled guide's sections in one language into the form the filter takes. main calls
// it once for each language before any round starts, so neither side is charged with building the
// lists.
QList<GuideSection> guideBenchSections(bool chinese) {
    QList<GuideSection> out;
    for (const GuideSectionInfo &info : GuideContent::bundled().sectionInfos(chinese)) {
        GuideSection s;
        s.id = info.id;
        s.title = info.title;
        s.subtitle = info.subtitle;
        s.keywords = info.keywords;
        // Runs after the texts are set and outside the timed lambdas, so its cost stays out of the
        // ratio.
        s.prepareSearch();
        out.append(s);
    }
    return out;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 31;
    const int repeat = 200;
    const QList<GuideSection> lists[] = {guideBenchSections(false), guideBenchSections(true)};
    // Without sections both sides would time empty loops and still give a ratio, so the run stops
    // here. The count also has to agree with the 21 named in the printed line.
    if (lists[0].size() != 21 || lists[1].size() != 21) {
        std::fprintf(stderr, "the guide's catalogue is not in the build\n");
        return 1;
    }
    const QStringList queries{QStringLiteral("JSON Canvas"), QStringLiteral("ctrl+f"), QStringLiteral("glimmer-pad"),
                              QStringLiteral("semantic search"), QStringLiteral("画板"), QStringLiteral("nothing matches this")};
    // One entry per keystroke: "ctrl+f" gives "c", "ct" and so on up to all six characters. The
    // six queries make 65 prefixes, none of them empty because n starts at 1.
    QStringList prefixes;
    for (const QString &q : queries)
        for (int n = 1; n <= q.size(); ++n)
            prefixes.append(q.left(n));

    bench::PairedSamples samples;
    // Both sides add their hit counts here and the sum is printed at the end, so the compiler
    // cannot drop the searches as unused work.
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples,
            [&] {
                // One sample covers 200 x 2 lists x 65 prefixes = 26,000 filterings. The baseline
                // loops over the same counts, so the two times compare directly.
                return bench::nanosecondsOf([&] {
                    for (int i = 0; i < repeat; ++i)
                        for (const QList<GuideSection> &list : lists)
                            for (const QString &prefix : prefixes)
                                sink += size_t(filterGuideSections(list, prefix).size());
                });
            },
            [&] {
                return bench::nanosecondsOf([&] {
                    for (int i = 0; i < repeat; ++i)
                        for (const QList<GuideSection> &list : lists)
                            for (const QString &prefix : prefixes) {
                                size_t hits = 0;
                                for (const GuideSection &s : list) {
                                    // Title, subtitle and keywords are tried in turn and the first
                                    // match ends the search, so a section counts at most once.
                                    bool hit = s.title.contains(prefix, Qt::CaseInsensitive) ||
                                               s.subtitle.contains(prefix, Qt::CaseInsensitive);
                                    for (qsizetype k = 0; !hit && k < s.keywords.size(); ++k)
                                        hit = s.keywords[k].contains(prefix, Qt::CaseInsensitive);
                                    hits += hit;
                                }
                                sink += hits;
                            }
                });
            });
    std::printf("%lld prefixes typed over 21 sections, in English and Chinese (checksum %zu)\n",
                static_cast<long long>(prefixes.size()), sink % 7);
    bench::printMedianRatio(samples, "the guide's section filter", "QString::contains over the same texts");
    return 0;
}
