// Rewriting the references of an imported Markdown body against converting the same text to
// blocks (the import's next step for every note), interleaved: a mixed export note text at
// 1 MiB and 10 MiB, and the worst shapes a note can hold on one line (highlights, wiki
// links, Bear underlines, links to missing pages, unclosed highlights, brackets and image tags), each also at ten times its size to show
// the growth stays near-linear; then the hashtag collection on the same kinds of text.
#include "support/ratio_reporter.h"

#include "core/md_blocks/markdown_to_blocks.h"
#include "import/other_apps/notes/sources/markdown_rewrite.h"

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using namespace zd;

namespace {

// Builds note texts and times one import step over each of them, in turns with the block
// conversion. growth() asks a text maker for a body at a base size and at ten times that size and
// hands both to compare(), which works against an in-memory tree of entries that hold nothing but
// a path. compare() returns the median time of the measured side, and growth() prints the quotient
// of the two. The global flag g_hashTags selects the step that compare() times, so main() sets it
// between the two groups of runs.
class BenchEntry : public ExportEntry {
public:
    explicit BenchEntry(QString relPath) : m_relPath(std::move(relPath)) {}
    QString relPath() const override { return m_relPath; }
    QDateTime modified() const override { return {}; }
    QCoro::Task<EntryRead> readPrefix(qint64) const override { co_return EntryRead{}; }

private:
    QString m_relPath;
};

ExportTreePtr benchTree()
{
    std::vector<ExportEntryPtr> entries;
    // The range matches the numbers mixed() writes, 0 to 1999, so the notes and images it links to
    // have an entry here, while nope.png and the Gone page have none.
    for (int i = 0; i < 2000; ++i) {
        entries.push_back(std::make_shared<BenchEntry>(QStringLiteral("notes/Note %1.md").arg(i)));
        entries.push_back(std::make_shared<BenchEntry>(QStringLiteral("notes/img/p%1.png").arg(i)));
    }
    return std::make_shared<ExportTree>(QStringLiteral("bench"), std::move(entries));
}

QString mixed(qsizetype size)
{
    QString out;
    int i = 0;
    // Sizes count UTF-16 units of two bytes each, and the last piece is added whole, so the text
    // ends at or just past the size asked for.
    while (out.size() < size) {
        const int n = i++ % 2000;
        // A single arg() call replaces every %1 and leaves %20 alone, because it fills only the
        // lowest-numbered marker: for n = 7 the target becomes Note%207.md. A second arg() would
        // fill %20 and break the link.
        out += QStringLiteral("## Part %1\n\nText with ==marked== words, a [[Note %1]] link, [a page](Note%20%1.md) and "
                              "an image ![pic](img/p%1.png) inline, plus a [web link](https://example.com/%1).\n"
                              "> [!tip] Remember\n> a callout line ^block-%1\n\n"
                              "```\n[[not a link]] ![](nope.png)\n```\n\n- item #tag%1 and `code ==x==`\n\n")
                   .arg(n);
    }
    return out;
}

QString repeated(const QString &piece, qsizetype size)
{
    QString out;
    // The loop overshoots by less than one piece, so this covers the final length: a piece of 10
    // characters and a size of 65,536 give 6,554 pieces and 65,540 characters. An empty piece
    // would never reach the size.
    out.reserve(size + piece.size());
    while (out.size() < size)
        out += piece;
    return out;
}

double seconds(const std::function<void()> &f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool g_hashTags = false; // time the hashtag collection instead of the rewrite

double compare(const std::string &label, const QString &body, bool bear, int rounds)
{
    const ExportTreePtr tree = benchTree();
    MarkdownRewriteOptions options;
    options.bearSyntax = bear;
    options.obsidianSyntax = !bear;
    auto title = [](const ExportEntry &e) { return stripExt(e.name()); };
    std::vector<double> ms;
    qsizetype attachments = 0;
    auto rewrite = [&] {
        if (g_hashTags) {
            // In this mode the rewrite never runs, so the attachment count printed below stays 0.
            benchmark::DoNotOptimize(inlineHashTags(body, bear).size());
            return;
        }
        // A fresh context for each run keeps the attachments of one run out of the next; the
        // printed count is that of the last run.
        MarkdownRewriteContext ctx(QStringLiteral("notes/source.md"), title, tree, options);
        benchmark::DoNotOptimize(rewriteMarkdownBody(body, ctx).size());
        attachments = qsizetype(ctx.attachments().size());
    };
    mdblocks::MarkdownToBlocks::Options convertOptions;
    convertOptions.applyInputLimits = false;
    auto convert = [&] { benchmark::DoNotOptimize(mdblocks::MarkdownToBlocks::convert(body, convertOptions).root.size()); };
    zd::bench::InterleavedRatio ratio((g_hashTags ? "collect " : "rewrite ") + label, "blocks " + label);
    ratio.run(
        [&] {
            const double t = seconds(rewrite);
            // Milliseconds are kept on the side because growth() needs absolute times, not the
            // ratio.
            ms.push_back(t * 1000);
            return t;
        },
        [&] { return seconds(convert); }, 1, rounds);
    // Two bytes per unit make size * 2 / 1024, hence the 512: 524,288 units print as 1024 KiB.
    std::printf("%s: %lld KiB, %lld attachments\n", label.c_str(), static_cast<long long>(body.size() / 512),
                static_cast<long long>(attachments));
    ratio.print(1.0);
    return zd::bench::median(ms);
}

void growth(const char *label, const std::function<QString(qsizetype)> &make, qsizetype base, bool bear, int rounds)
{
    const double one = compare(std::string(label) + " x1", make(base), bear, rounds);
    // Fewer rounds on the large text, but at least one: 7 becomes 3 and 5 becomes 2.
    const double ten = compare(std::string(label) + " x10", make(base * 10), bear, std::max(1, rounds / 2));
    std::printf("%s: x10 input takes %.1fx the time (linear: 10x)\n", label, one > 0 ? ten / one : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    growth("mixed note", [](qsizetype n) { return mixed(n); }, 512 * 1024, false, 7);
    growth("one line of highlights", [](qsizetype n) { return repeated(QStringLiteral("==a ==b== "), n); }, 64 * 1024, false, 5);
    growth("one line of unclosed highlights", [](qsizetype n) { return repeated(QStringLiteral("==a "), n); }, 64 * 1024, false, 5);
    // The ] arrives only after thousands of open brackets, and the target it opens never closes.
    growth("one line of unclosed brackets", [](qsizetype n) { return "[" + repeated(QStringLiteral("[a ![b "), n) + "](x y"; }, 64 * 1024, false, 5);
    growth("one line of broken links", [](qsizetype n) { return repeated(QStringLiteral("[a](b c "), n); }, 64 * 1024, false, 5);
    growth("one line of unclosed image tags", [](qsizetype n) { return repeated(QStringLiteral("<img x "), n); }, 64 * 1024, false, 5);
    growth("one line of open targets and marks", [](qsizetype n) { return repeated(QStringLiteral("](a ==b "), n); }, 64 * 1024, false, 5);
    growth("one line of open code spans and marks", [](qsizetype n) { return repeated(QStringLiteral("`a ``b ==c "), n); }, 64 * 1024, false, 5);
    growth("one line of wiki links", [](qsizetype n) { return repeated(QStringLiteral("[[Note 7|x]] [[Gone]] "), n); }, 64 * 1024, false, 5);
    growth("one line of Bear tildes", [](qsizetype n) { return repeated(QStringLiteral("~a ~b~ "), n); }, 64 * 1024, true, 5);
    growth("one line of missing links", [](qsizetype n) { return repeated(QStringLiteral("[x](gone%20page.pdf) "), n); }, 64 * 1024, false, 5);
    // From here on compare() times inlineHashTags(). The flag is not reset, so runs of the rewrite
    // have to stand above this line.
    g_hashTags = true;
    growth("hashtags of a mixed note", [](qsizetype n) { return mixed(n); }, 512 * 1024, true, 5);
    growth("hashtags on one line of open targets", [](qsizetype n) { return repeated(QStringLiteral("](a #t "), n); }, 64 * 1024, true, 5);
    // Numbering the tags keeps them distinct, so the collector can't gain from meeting a tag
    // again.
    growth("hashtags, all different, on one line", [](qsizetype n) {
        QString out;
        for (int i = 0; out.size() < n; ++i)
            out += QStringLiteral("#t%1 ").arg(i);
        return out;
    }, 64 * 1024, false, 5);
    growth("hashtags on one line of Bear tags", [](qsizetype n) { return repeated(QStringLiteral("#a b# #c "), n); }, 64 * 1024, true, 5);
    return 0;
}
