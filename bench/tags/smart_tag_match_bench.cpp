// Completion of a typed tag name over 10,000 and 100,000 tags, against a plain scan that
// lower-cases every id and tests whether it contains the text (goal <= 3), and the larger
// library against the smaller (goal <= 12). The typed text matches few ids, as a real one
// does; every other id still goes through the scattered-letters score.
#include "core/tags/smart_tag_match.h"
#include "core/tags/tag_graph.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace zd;

TagGraph library(int count) {
    TagGraph g;
    for (int i = 0; i < count; ++i) {
        const QString parent = i >= 10 ? QStringLiteral("area-%1").arg(i % 10) : QString();
        g.addTag(TagNode(QStringLiteral("area-%1").arg(i), QString(), parent.isEmpty() ? QStringList() : QStringList{parent}));
    }
    g.addTag(TagNode(QStringLiteral("research"), QString()));
    g.addTag(TagNode(QStringLiteral("researchers"), QString()));
    return g;
}

size_t plainScan(const TagGraph &g, const QString &text) {
    const QString q = text.toLower();
    size_t found = 0;
    for (const TagNode *node : g.nodes())
        found += node->tagId.toLower().contains(q);
    return found;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const TagGraph small = library(10'000);
    const TagGraph large = library(100'000);
    const QString typed = QStringLiteral("resea");
    if (SmartTagMatching::matches(large, typed, {}).size() != 2 || plainScan(large, typed) != 2) {
        std::fprintf(stderr, "the completion missed its tags\n");
        return 1;
    }
    const auto seconds = [](auto &&work) { return zd::bench::nanosecondsOf([&] { benchmark::DoNotOptimize(work()); }) / 1e9; };
    for (const auto &[name, graph] : {std::pair<const char *, const TagGraph *>{"10,000", &small}, {"100,000", &large}}) {
        zd::bench::InterleavedRatio vsScan((std::string("completion over ") + name + " tags").c_str(),
                                           "lower-cased contains scan of the same ids");
        vsScan.run([&] { return seconds([&] { return SmartTagMatching::matches(*graph, typed, {}).size(); }); },
                   [&] { return seconds([&] { return plainScan(*graph, typed); }); }, 2, 9);
        vsScan.print(3);
    }
    zd::bench::InterleavedRatio growth("completion over 100,000 tags", "completion over 10,000 tags");
    growth.run([&] { return seconds([&] { return SmartTagMatching::matches(large, typed, {}).size(); }); },
               [&] { return seconds([&] { return SmartTagMatching::matches(small, typed, {}).size(); }); }, 2, 9);
    growth.print(12);
    return 0;
}
