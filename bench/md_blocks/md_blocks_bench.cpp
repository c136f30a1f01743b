// Converting Markdown to blocks against cmark-gfm parsing the same text with its GFM
// extensions, interleaved: at 1 MiB (the goal), at 10 MiB, and on the worst shapes a user
// can paste (thousands of stray "*", one paragraph full of links or of styles, 100,000
// unclosed "<table"), each also at ten times its size to show the growth stays near-linear.
#include "support/ratio_reporter.h"

#include "core/md_blocks/markdown_to_blocks.h"
#include "core/md_blocks/md_syntaxes.h"

#include <QElapsedTimer>
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

using namespace zd::mdblocks;

namespace {

QString mixedMarkdown(qsizetype bytes) {
    QString out;
    int i = 0;
    while (out.size() < bytes) {
        out += QStringLiteral(
                   "## Section %1\n\n"
                   "Some *emphasised* and **strong** text with `code`, a [link](https://example.com/%1) and "
                   "a [[Wiki %1]] reference, plus $x^%1$ math and ~~old~~ words that run on for a while.\n"
                   "A second line of the same paragraph keeps going with plain words only.\n\n"
                   "- item one %1\n- item **two**\n  - nested [x](http://a.b)\n- [x] done %1\n\n"
                   "> quoted text %1\n> more\n\n"
                   "```cpp\nint v = %1;\n```\n\n"
                   "| a | b |\n|---|:-:|\n| %1 | *c* |\n\n")
                   .arg(i++);
    }
    return out;
}

QString strayStars(qsizetype bytes) {
    QString out;
    while (out.size() < bytes)
        out += QStringLiteral("a * b ** c *** d _ e * f\n");
    return out;
}

QString linkParagraph(qsizetype bytes) {
    QString out;
    int i = 0;
    while (out.size() < bytes)
        out += QStringLiteral("[link %1](https://example.com/%1) ").arg(i++);
    return out;
}

QString styledParagraph(qsizetype bytes) {
    QString out;
    int i = 0;
    while (out.size() < bytes)
        out += QStringLiteral("**b%1** *i* ~~s~~ `c` <u>u</u> <span style=\"color: red\">r%1</span> <mark>m</mark> ").arg(i++);
    return out;
}

QString unclosedTables(int count) {
    QString out;
    out.reserve(count * 7);
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("<table ");
    return out;
}

double seconds(const std::function<void()> &f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Returns the median milliseconds of the conversion.
double compare(const char *label, const QString &md, int rounds, double goal) {
    const QByteArray utf8 = md.toUtf8();
    cmark_gfm_core_extensions_ensure_registered();
    auto cmarkParse = [&] {
        cmark_parser *parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        for (const char *name : {"table", "strikethrough", "autolink", "tasklist"})
            if (cmark_syntax_extension *ext = cmark_find_syntax_extension(name))
                cmark_parser_attach_syntax_extension(parser, ext);
        cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
        cmark_node *doc = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(doc);
        cmark_node_free(doc);
        cmark_parser_free(parser);
    };
    MarkdownToBlocks::Options options;
    options.applyInputLimits = false;
    std::size_t blocks = 0;
    auto convert = [&] { blocks = MarkdownToBlocks::convert(md, options).root.size(); };
    zd::bench::InterleavedRatio ratio(std::string("convert ") + label, std::string("cmark-gfm ") + label);
    std::vector<double> convertMs;
    ratio.run(
        [&] {
            const double t = seconds(convert);
            convertMs.push_back(t * 1000);
            return t;
        },
        [&] { return seconds(cmarkParse); }, 1, rounds);
    std::printf("%s: %lld KiB, %zu blocks\n", label, static_cast<long long>(utf8.size() / 1024), blocks);
    ratio.print(goal);
    // The parse alone, with the converter's syntaxes, to tell it from building the blocks.
    auto parseOnly = [&] {
        GfmParser parser(converterBlockSyntaxes(), converterInlineSyntaxes(true));
        benchmark::DoNotOptimize(parser.parse(md).size());
    };
    zd::bench::InterleavedRatio parseRatio(std::string("parse only ") + label, std::string("cmark-gfm ") + label);
    parseRatio.run([&] { return seconds(parseOnly); }, [&] { return seconds(cmarkParse); }, 1, rounds);
    parseRatio.print(goal);
    return zd::bench::median(convertMs);
}

// The same shape at one and at ten times the size: the time should grow about tenfold.
void growth(const char *label, const std::function<QString(int)> &make, int base, int rounds) {
    const double one = compare((std::string(label) + " x1").c_str(), make(base), rounds, 3.0);
    const double ten = compare((std::string(label) + " x10").c_str(), make(base * 10), std::max(1, rounds / 2), 3.0);
    std::printf("%s: x10 input takes %.1fx the time (linear: 10x)\n", label, one > 0 ? ten / one : 0.0);
}

} // namespace

int main(int argc, char **argv) {
    // "--quick" times only the 1 MiB goal, for trying a change; "--convert-only N" converts
    // the 1 MiB text N times and nothing else, printing the time of each conversion and of
    // letting its result go, for a profiler or for comparing two builds.
    if (argc > 2 && std::string(argv[1]) == "--convert-only") {
        const QString md = mixedMarkdown(1 << 20);
        MarkdownToBlocks::Options options;
        options.applyInputLimits = false;
        for (int i = 0, n = std::atoi(argv[2]); i < n; ++i) {
            std::optional<MarkdownBlocksResult> result;
            const double convertS = seconds([&] { result.emplace(MarkdownToBlocks::convert(md, options)); });
            const double releaseS = seconds([&] { result.reset(); });
            std::printf("convert %.1f ms, release %.1f ms\n", convertS * 1000, releaseS * 1000);
        }
        return 0;
    }
    const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
    const double one = compare("1 MiB mixed", mixedMarkdown(1 << 20), quick ? 15 : 9, 3.0);
    if (quick)
        return 0;
    const double ten = compare("10 MiB mixed", mixedMarkdown(10 << 20), 3, 3.0);
    std::printf("mixed: x10 input takes %.1fx the time (linear: 10x)\n", one > 0 ? ten / one : 0.0);
    growth("stray stars", [](int n) { return strayStars(n); }, 1 << 20, 5);
    growth("paragraph of links", [](int n) { return linkParagraph(n); }, 1 << 20, 5);
    growth("paragraph of styles", [](int n) { return styledParagraph(n); }, 1 << 20, 5);
    growth("unclosed <table", [](int n) { return unclosedTables(n); }, 100000, 5);
    return 0;
}
