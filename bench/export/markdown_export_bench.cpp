// Growth of the note-to-Markdown path (conversion and rendering) with the size of a note,
// on the two worst shapes a user can paste: one 5 MB paragraph, and one paragraph styled
// word by word (bold, italic, links written as raw Markdown with their link spans, and pairs
// of crossing spans). Each shape is measured at full size against a tenth of it run ten
// times, so a ratio near 1 means the cost grows in proportion to the note.
#include "support/ratio_reporter.h"

#include "export/converters/draft_to_export_converter.h"
#include "export/renderers/markdown_renderer.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

using namespace zd;

namespace {

Json paragraphNote(const QString &text, const Json &spans) {
    return {{"doc", {{"root", {"p"}}, {"blocks", {{"p", {{"type", "paragraph"}, {"content", {{"text", toStd(text)}, {"spans", spans}}}}}}}}}};
}

// About `bytes` of text, a bold span every 100 characters.
Json longParagraph(qsizetype bytes) {
    QString text;
    text.reserve(bytes);
    Json spans = Json::array();
    while (text.size() < bytes) {
        const int at = int(text.size());
        text += QStringLiteral("Plain words of a long pasted paragraph, going on and on without any break at all here. ");
        spans.push_back({{"kind", "bold"}, {"start", at}, {"end", at + 10}});
    }
    return paragraphNote(text, spans);
}

// `words` words, each styled; every fourth a raw Markdown link with its link span.
Json styledParagraph(int words) {
    QString text;
    Json spans = Json::array();
    static const char *kinds[] = {"bold", "italic", "underline", "strike", "highlight", "code"};
    for (int i = 0; i < words; ++i) {
        const int at = int(text.size());
        if (i % 4 == 3) {
            text += QStringLiteral("[w%1](https://e.com/%1) ").arg(i);
            const int labelEnd = int(text.indexOf(QLatin1Char(']'), at)) - 1;
            spans.push_back({{"kind", "link"}, {"start", at + 1}, {"end", labelEnd}, {"data", {{"url", "https://e.com"}}}});
        } else {
            text += QStringLiteral("word%1 ").arg(i);
            const int end = int(text.size()) - 2;
            spans.push_back({{"kind", kinds[i % 6]}, {"start", at}, {"end", end}});
            if (i % 5 == 0) // crossing into the next word
                spans.push_back({{"kind", "italic"}, {"start", at + 2}, {"end", end + 4}});
        }
    }
    return paragraphNote(text, spans);
}

QString toMarkdown(const Json &stored) {
    ResourceResolver resolver([](QString, QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; });
    DraftToExportConverter converter(resolver);
    ExportMetadata metadata;
    metadata.title = QStringLiteral("Bench");
    QCoro::Task<ExportDocument> task = converter.convert(stored, false, metadata, QStringLiteral("n"), false);
    // Nothing in the conversion waits (no resources are fetched), so the task is done here.
    ExportDocument document = QCoro::waitFor(std::move(task));
    ExportOptions options;
    MarkdownRenderer renderer(true);
    return renderer.render(document, options);
}

void measure(const char *label, const Json &full, const Json &tenth, int rounds) {
    bench::PairedSamples samples;
    size_t sink = 0;
    for (int r = 0; r < rounds; ++r)
        bench::addRound(
            samples, [&] { return bench::nanosecondsOf([&] { sink += size_t(toMarkdown(full).size()); }); },
            [&] {
                return bench::nanosecondsOf([&] {
                    for (int i = 0; i < 10; ++i)
                        sink += size_t(toMarkdown(tenth).size());
                });
            });
    std::printf("%s (checksum %zu)\n", label, sink % 7);
    bench::printMedianRatio(samples, label, "a tenth of it, ten times");
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const int rounds = std::getenv("ZD_BENCH_ROUNDS") ? std::atoi(std::getenv("ZD_BENCH_ROUNDS")) : 5;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    measure("5 MB paragraph to Markdown", longParagraph(5 * 1024 * 1024), longParagraph(512 * 1024), rounds);
    measure("20,000 styled words to Markdown", styledParagraph(20000), styledParagraph(2000), rounds);
    return 0;
}
