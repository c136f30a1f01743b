// The print layout of a long note against Qt's bare text layout of the same texts at the same
// width and font: a note of 200 × scale blocks (headings, paragraphs with bold and links,
// list items, tasks), and the worst shape a user can paste, one paragraph of 100 KB × scale
// without a break whose every other character is bold (also against Qt's layout given the same
// bold ranges). Prints "ratio:" for each, and the cost
// per block at scale 1 and at 10 × scale, which shows whether the layout stays near linear.
#include "export/print/print_document_renderer.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include "folivane/model/attribution.h"

#include <QGuiApplication>
#include <QTextLayout>

#include <cstdio>
#include <cstring>

using namespace zd;
using folivane::AttributedText;
using folivane::AttributionSpan;
using folivane::DocumentNodePtr;
using folivane::namedAttribution;

namespace {

// The sentence has 71 characters including its trailing space, which lets repeated copies join as
// ordinary words.
const QString kSentence = QStringLiteral("The quick brown fox jumps over the lazy dog near the quiet river bank. ");

// Cycles through five blocks: a heading, two paragraphs, a list item and a task. With 200 blocks
// that gives 40 headings, 80 paragraphs, 40 list items and 40 tasks. Every node carries text,
// which the bare layouts rely on.
std::vector<DocumentNodePtr> longNote(int blocks) {
    std::vector<DocumentNodePtr> nodes;
    nodes.reserve(size_t(blocks));
    for (int i = 0; i < blocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        switch (i % 5) {
        case 0:
            nodes.push_back(std::make_shared<folivane::ParagraphNode>(id, AttributedText(QStringLiteral("Section %1").arg(i)),
                                                                      QVariantMap{{"blockType", QStringLiteral("header2")}}));
            break;
        case 1:
        case 2: {
            const QString text = kSentence.repeated(4);
            // Span ends are inclusive: 4 to 18 covers the 15 characters of "quick brown fox". The
            // paragraph is 284 characters long, so both spans lie in its first sentence.
            nodes.push_back(std::make_shared<folivane::ParagraphNode>(
                id, AttributedText(text, {AttributionSpan{namedAttribution(QStringLiteral("bold")), 4, 18},
                                          AttributionSpan{folivane::makeAttribution<folivane::LinkAttribution>(QStringLiteral("https://x.org")), 40, 60}})));
            break;
        }
        case 3:
            nodes.push_back(std::make_shared<folivane::ListItemNode>(id, folivane::ListItemType::ordered, AttributedText(kSentence),
                                                                     QVariantMap{}, i % 2));
            break;
        default:
            nodes.push_back(std::make_shared<folivane::TaskNode>(id, AttributedText(kSentence), i % 2 == 0));
            break;
        }
    }
    return nodes;
}

// Builds a new renderer on each call, so no round reuses an earlier layout. The width of 600 and
// font size of 16 must match the two bare layouts, or the ratios would compare different work.
double printLayout(const std::vector<DocumentNodePtr> &nodes) {
    PrintDocumentRenderer::Inputs in;
    in.nodes = nodes;
    in.contentWidth = 600;
    in.baseStyle.fontSize = 16;
    in.baseStyle.height = 1.6;
    return PrintDocumentRenderer(in).build()->height();
}

// Qt's own layout of every block's text, one QTextLayout each, in the body font.
double bareLayout(const std::vector<DocumentNodePtr> &nodes) {
    QFont font;
    font.setPixelSize(16);
    double height = 0;
    for (const auto &node : nodes) {
        // The cast is not checked, so the nodes must all be text nodes, as those from longNote and
        // pasted are.
        const auto *text = dynamic_cast<const folivane::TextNode *>(node.get());
        QTextLayout layout(text->text().text(), font);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Setting the width is what breaks the line. It must come before the height is read
            // and before the next createLine, which starts where this line ended.
            line.setLineWidth(600);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

// The same, with a bold format range for every bold span of the text.
double bareFormattedLayout(const std::vector<DocumentNodePtr> &nodes) {
    QFont font;
    font.setPixelSize(16);
    QTextCharFormat bold;
    QFont boldFont = font;
    boldFont.setWeight(QFont::Bold);
    bold.setFont(boldFont);
    double height = 0;
    for (const auto &node : nodes) {
        const auto *text = dynamic_cast<const folivane::TextNode *>(node.get());
        QTextLayout layout(text->text().text(), font);
        QList<QTextLayout::FormatRange> ranges;
        // Qt wants a start and a length while spans have inclusive ends, hence the added 1: a span
        // from 4 to 4 becomes start 4, length 1.
        for (const auto &span : text->text().spans())
            ranges.append({span.start, span.end - span.start + 1, bold});
        layout.setFormats(ranges);
        QTextOption option;
        // The pasted text has no spaces, so word wrap would find nowhere to break it. This mode
        // breaks between any two characters to fill the width.
        option.setWrapMode(QTextOption::WrapAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(600);
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
    }
    return height;
}

// Puts a one-character bold span on each even index: size 6 gives spans at 0, 2 and 4. No two bold
// characters touch, so the style changes at every character.
std::vector<DocumentNodePtr> pasted(int size) {
    std::vector<AttributionSpan> spans;
    spans.reserve(size_t(size / 2));
    for (int i = 0; i < size; i += 2)
        spans.push_back(AttributionSpan{namedAttribution(QStringLiteral("bold")), i, i});
    return {std::make_shared<folivane::ParagraphNode>(QStringLiteral("p"), AttributedText(QString(size, QLatin1Char('x')), spans))};
}

} // namespace

int main(int argc, char **argv) {
    int scale = 1;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        // Text that is not a number reads as 0 and is raised to 1, so there is always at least one
        // round to take a median of. Unknown arguments are ignored.
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = std::max(1, std::atoi(argv[i] + 8));
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    zd::bench::prepareScreenBench();
    QGuiApplication app(argc, argv);
    // Adding each height to a volatile keeps the compiler from dropping layouts whose result is
    // otherwise unused.
    volatile double sink = 0;
    for (int s : {scale, 10 * scale}) {
        const auto note = longNote(200 * s);
        const auto paste = pasted(100 * 1024 * s);
        // These names are the keys under which samples are stored. The summary after the loop
        // rebuilds the same strings, so both places must change together.
        const std::string noteName = "note x" + std::to_string(s), pasteName = "paste x" + std::to_string(s);
        for (int r = 0; r < rounds; ++r) {
            zd::bench::timeRound(noteName, [&] { sink = sink + printLayout(note); }, [&] { sink = sink + bareLayout(note); });
            zd::bench::timeRound(pasteName, [&] { sink = sink + printLayout(paste); }, [&] { sink = sink + bareLayout(paste); });
            // The print layout of the paste is timed again under its own name, so each baseline is
            // paired with a measurement from the same round.
            zd::bench::timeRound(pasteName + " formatted", [&] { sink = sink + printLayout(paste); },
                                 [&] { sink = sink + bareFormattedLayout(paste); });
        }
        std::printf("%d blocks:\n", int(note.size()));
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[noteName], "print layout", "bare QTextLayout");
        std::printf("%d pasted characters, every other one bold:\n", 100 * 1024 * s);
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[pasteName], "print layout", "bare QTextLayout");
        zd::bench::printMedianRatio(zd::bench::pairedSamples()[pasteName + " formatted"], "print layout",
                                    "bare QTextLayout given the same bold ranges");
        // Shows the finished scale's results at once, even through a pipe, while the tenfold pass
        // is still running.
        std::fflush(stdout);
    }
    // Divides the median time by the block count of that pass. With scale 2 the keys are "note x2"
    // and "note x20", for 400 and 4,000 blocks.
    const double perBlock1 = zd::bench::median(zd::bench::pairedSamples()["note x" + std::to_string(scale)].measuredNs) / (200.0 * scale);
    const double perBlock10 =
        zd::bench::median(zd::bench::pairedSamples()["note x" + std::to_string(10 * scale)].measuredNs) / (2000.0 * scale);
    // The divisor 102400 is the 100 * 1024 characters pasted at scale 1, and the tenfold pass has
    // ten times as many.
    const double perChar1 = zd::bench::median(zd::bench::pairedSamples()["paste x" + std::to_string(scale)].measuredNs) / (102400.0 * scale);
    const double perChar10 =
        zd::bench::median(zd::bench::pairedSamples()["paste x" + std::to_string(10 * scale)].measuredNs) / (1024000.0 * scale);
    // If ten times the blocks take 12 times as long, the first figure is 1.20; a value well above
    // 1 shows growth faster than the note.
    std::printf("cost per block at 10x over 1x: %.2f; per pasted character: %.2f (1.00 is linear)\n", perBlock10 / perBlock1,
                perChar10 / perChar1);
    // Heights are not negative, so this returns 0 while also using the sum.
    return sink < 0;
}
