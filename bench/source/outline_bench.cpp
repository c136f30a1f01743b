// The outline of a note: its headings read from the Markdown text, built into the tree and
// flattened into the panel's rows. A note of 10,000 headings against one of 1,000 (the cost must
// stay near linear, goal <= 12) and against a plain scan of the same text's lines that only
// counts the lines starting with "#" (goal <= 2). The third comparison shows the heading scan
// alone against that line scan.
#include "core/source/source_outline.h"
#include "views/chrome/outline_tree.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

using namespace zd;

QString noteWithHeadings(int count) {
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QString(QLatin1Char('#')).repeated(1 + i % 4) + QStringLiteral(" Heading number %1 of the note\n").arg(i);
        text += QStringLiteral("A paragraph under the heading with a few ordinary words in it.\n\n");
    }
    return text;
}

size_t outlineOf(const QString &text) {
    const QList<SourceHeading> headings = sourceHeadings(text);
    QList<OutlineItem> items;
    items.reserve(headings.size());
    for (const SourceHeading &h : headings)
        items.append({h.level, h.text, h.offset});
    const std::vector<OutlineNode> tree = OutlineHelper::buildTree(items);
    return OutlineHelper::flattenVisible(tree, {}).size();
}

// The baseline: every line found the same way, counting those that start with "#", with no
// text taken out of them. Built like the code it is compared with, in the same build.
size_t plainLineScan(const QString &text) {
    size_t marked = 0;
    const qsizetype size = text.size();
    for (qsizetype start = 0; start < size;) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = size;
        marked += end > start && text.at(start) == QLatin1Char('#');
        start = end + 1;
    }
    return marked;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QString small = noteWithHeadings(1000);
    const QString large = noteWithHeadings(10000);
    if (outlineOf(large) != 10000 || outlineOf(small) != 1000) {
        std::fprintf(stderr, "the outline missed headings\n");
        return 1;
    }
    zd::bench::InterleavedRatio growth("outline of 10,000 headings", "outline of 1,000 headings");
    const auto seconds = [](auto &&work) {
        return zd::bench::nanosecondsOf([&] { benchmark::DoNotOptimize(work()); }) / 1e9;
    };
    growth.run([&] { return seconds([&] { return outlineOf(large); }); }, [&] { return seconds([&] { return outlineOf(small); }); }, 2,
               15);
    growth.print(12);
    zd::bench::InterleavedRatio scan("outline of 10,000 headings", "plain line scan of the same text");
    scan.run([&] { return seconds([&] { return outlineOf(large); }); }, [&] { return seconds([&] { return plainLineScan(large); }); }, 2,
             15);
    scan.print(2);
    zd::bench::InterleavedRatio headingsOnly("headings read from 10,000 headings' text", "plain line scan of the same text");
    headingsOnly.run([&] { return seconds([&] { return sourceHeadings(large).size(); }); },
                     [&] { return seconds([&] { return plainLineScan(large); }); }, 2, 15);
    headingsOnly.print(2);
    return 0;
}
