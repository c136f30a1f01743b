// The source-mode preview's conversion (the note's own syntax for formulas, wiki links and
// marks, raw HTML dropped, images checked) on a mixed note of 1 MiB against 100 KiB of the
// same text, and against cmark-gfm alone converting the same 1 MiB to HTML, interleaved.
#include "support/ratio_reporter.h"

#include "core/links/preview_markdown.h"

#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>

namespace {

// Whole sections are appended until the length is reached, so the note ends a little over
// `characters` and never inside a construct. One arg() call fills every %1 of a section with the
// same number. The text is all ASCII, so its QString length is also its size in UTF-8 bytes.
QString pmbNote(qsizetype characters) {
    QString out;
    int i = 0;
    while (out.size() < characters) {
        out += QStringLiteral("## Section %1\n\n"
                              "Some *emphasised* and **strong** text with `code`, a [link](https://example.com/%1), "
                              "a [[Wiki %1|wiki link]], ==marked== words and $x^%1$ inline math.\n"
                              "A second line of the same paragraph <b>raw</b> keeps going.\n\n"
                              "- item one %1\n- item **two**\n- [x] done %1\n\n"
                              "> quoted text %1\n\n"
                              "![shot;400;align=center](att://r%1)\n\n"
                              "$$\n\\frac{%1}{2}\n$$\n\n"
                              "```cpp\nint v = %1;\n```\n\n"
                              "| a | b |\n|---|---|\n| %1 | *c* |\n\n")
                   .arg(i++);
    }
    return out;
}

double pmbSeconds(const std::function<void()> &f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 9);
    const QString large = pmbNote(1 << 20);
    const QString small = pmbNote(100 * 1024);
    zd::PreviewMarkdownOptions options;
    options.imagesAsPlaceholder = false;
    qsizetype sink = 0;
    // Returns a closure to be timed later. It holds its own QString, while `options` and `sink`
    // are captured by reference and must outlive it. Building it happens before pmbSeconds starts
    // the clock.
    auto preview = [&](const QString &text) {
        return [&, text] {
            const auto html = zd::previewMarkdownToHtml(text, options);
            // A conversion without a result adds 0 and is not dereferenced.
            sink += html ? html->size() : 0;
        };
    };
    auto cmark = [&] {
        const auto html = zd::plainCmarkHtml(large);
        sink += html ? html->size() : 0;
    };
    // Checked before any timing: with a converter that gives nothing, the cmark side would time
    // empty calls and the ratios would mean nothing.
    if (!zd::plainCmarkHtml(QStringLiteral("x"))) {
        std::printf("the Markdown converter cannot be loaded\n");
        return 1;
    }
    zd::bench::InterleavedRatio growth("preview 1 MiB", "preview 100 KiB");
    growth.run([&] { return pmbSeconds(preview(large)); }, [&] { return pmbSeconds(preview(small)); }, 1, rounds);
    // The sizes differ by 1,048,576 / 102,400 = 10.24, so linear cost gives about 10.24 and 12
    // leaves some 17% of room; quadratic cost would give about 105.
    growth.print(12);
    zd::bench::InterleavedRatio against("preview 1 MiB", "cmark-gfm 1 MiB");
    against.run([&] { return pmbSeconds(preview(large)); }, [&] { return pmbSeconds(cmark); }, 1, rounds);
    against.print(3);
    // For reading the first ratio: how cmark-gfm alone grows over the same two sizes.
    auto cmarkSmall = [&] {
        const auto html = zd::plainCmarkHtml(small);
        sink += html ? html->size() : 0;
    };
    zd::bench::InterleavedRatio cmarkGrowth("cmark-gfm 1 MiB", "cmark-gfm 100 KiB");
    cmarkGrowth.run([&] { return pmbSeconds(cmark); }, [&] { return pmbSeconds(cmarkSmall); }, 1, rounds);
    cmarkGrowth.print(12);
    // Printing the sum uses the output of both converters over all the runs.
    std::printf("(%lld characters produced)\n", static_cast<long long>(sink));
    return 0;
}
