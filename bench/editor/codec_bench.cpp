// Writing a 10,000-block document as a draft payload and reading it back, against nlohmann
// parsing and dumping the same JSON text alone; the two sides are timed in turns in one run
// and their medians compared. `--scale=N` multiplies the block count (10 checks that the cost
// stays near linear); the Google Benchmark cases below break the codec side down.
#include "core/editor/rich_doc_editor_state.h"

#include <nlohmann/json.hpp>

#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

using namespace zd;
using namespace folivane;

namespace {

// Both timed sides draw on one lazily built fixture, which holds an editor loaded with a synthetic
// document, the draft JSON that editor wrote, and the same text in UTF-8. The codec side writes a
// new draft from the live document and hands that text to a new reader, while the nlohmann side
// works on the stored UTF-8 copy. The block count is read when the fixture is first used, so main
// has to settle it from the arguments before anything calls fixture().
int kBlocks = 10000;

NodeList makeDocument() {
    NodeList nodes;
    nodes.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        AttributedText t(QStringLiteral("Block %1 holds some text with bold, a link and a formula here.").arg(i));
        // The span offsets are the same for every block. They fit because even the shortest text,
        // with a one-digit number, runs well past offset 23.
        t.addAttribution(named(QStringLiteral("bold")), {6, 10});
        t.addAttribution(folivane::makeAttribution<LinkAttribution>(QStringLiteral("https://example.org/%1").arg(i)), {20, 23});
        // The block kinds rotate in fives so that one payload mixes them evenly. The inner
        // remainders vary the details: list items 2, 7 and 12 get the last argument 2, 1 and 0,
        // and task 3 is built with false where task 8 gets true.
        switch (i % 5) {
        case 0:
            nodes.push_back(std::make_shared<ParagraphNode>(id, t));
            break;
        case 1:
            t.addAttribution(named(QStringLiteral("h2_body")), {0, t.length() - 1});
            nodes.push_back(std::make_shared<ParagraphNode>(id, t, QVariantMap{{"qxHeadingLevel", 2}}));
            break;
        case 2:
            nodes.push_back(std::make_shared<ListItemNode>(id, ListItemType::unordered, t, QVariantMap{}, i % 3));
            break;
        case 3:
            nodes.push_back(std::make_shared<TaskNode>(id, t, i % 2 == 0));
            break;
        default:
            nodes.push_back(std::make_shared<ParagraphNode>(id, t, QVariantMap{{"textAlign", "center"}}));
        }
    }
    return nodes;
}

struct Fixture {
    ManualClock clock;
    // The writer is constructed from the clock, so the clock has to stay declared above it:
    // members are initialized in declaration order.
    RichDocEditorState writer{clock};
    QString payload;
    std::string payloadUtf8;
    Fixture() {
        DocumentOpen::OpenOptions o;
        o.skipMathNormalize = true;
        writer.open().initEditorWithNodes(makeDocument(), o);
        payload = writer.drafts().assembleIncrementalDraftJson(true)->text;
        payloadUtf8 = payload.toStdString();
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

size_t writeAndRead() {
    Fixture &f = fixture();
    auto out = f.writer.drafts().assembleIncrementalDraftJson(true);
    // A new reader on each call keeps state from an earlier round out of the result, and its
    // construction counts in the measured time. The node count is returned so the work has a
    // visible result; a failed read gives 0.
    RichDocEditorState reader(f.clock);
    auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(out->text);
    return nodes ? nodes->size() : 0;
}

size_t dumpAndParse() {
    Fixture &f = fixture();
    const Json j = Json::parse(f.payloadUtf8);
    const std::string text = j.dump();
    return text.size();
}

void BM_CodecWriteAndRead(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(writeAndRead());
    state.counters["blocks"] = kBlocks;
}
BENCHMARK(BM_CodecWriteAndRead)->Unit(benchmark::kMillisecond);

void BM_CodecWriteOnly(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().writer.drafts().assembleIncrementalDraftJson(true)->text.size());
}
BENCHMARK(BM_CodecWriteOnly)->Unit(benchmark::kMillisecond);

void BM_CodecReadOnly(benchmark::State &state) {
    for (auto _ : state) {
        // The reader is built inside the loop, so its set-up is part of this figure too.
        RichDocEditorState reader(fixture().clock);
        benchmark::DoNotOptimize(reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(fixture().payload)->size());
    }
}
BENCHMARK(BM_CodecReadOnly)->Unit(benchmark::kMillisecond);

void BM_NlohmannDumpAndParse(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(dumpAndParse());
    state.counters["bytes"] = double(fixture().payloadUtf8.size());
}
BENCHMARK(BM_NlohmannDumpAndParse)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 15;
    bool breakdown = false;
    for (int i = 1; i < argc; ++i) {
        // The number starts right after the prefix, 8 characters here and 9 for the rounds. Text
        // that is not a number reads as 0 and is raised to 1, so `--scale=10` gives 100,000 blocks
        // and `--scale=x` gives 10,000.
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            kBlocks = 10000 * std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strcmp(argv[i], "--breakdown") == 0)
            breakdown = true;
    }
    fixture(); // built outside the timed runs
    zd::bench::RatioReporter reporter;
    // The registered cases run only on request; the interleaved comparison below runs either way
    // and uses the same reporter.
    if (breakdown) {
        benchmark::Initialize(&argc, argv);
        benchmark::RunSpecifiedBenchmarks(&reporter);
        benchmark::Shutdown();
    }
    zd::bench::interleave(reporter, "codec", writeAndRead, "nlohmann", dumpAndParse, rounds);
    std::printf("payload: %zu bytes, %d blocks, median of %d interleaved rounds\n", fixture().payloadUtf8.size(), kBlocks, rounds);
    reporter.printRatio("codec", "codec write+read", "nlohmann", "nlohmann parse+dump", " (goal <= 2)");
    return 0;
}
