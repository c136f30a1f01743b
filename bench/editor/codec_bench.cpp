// Writing a 10,000-block document as a draft payload and reading it back, against nlohmann
// dumping and parsing the same JSON text alone, in the same run.
#include "core/editor/rich_doc_editor_state.h"

#include <nlohmann/json.hpp>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace zd;
using namespace folivane;

namespace {

constexpr int kBlocks = 10000;

NodeList makeDocument() {
    NodeList nodes;
    nodes.reserve(kBlocks);
    for (int i = 0; i < kBlocks; ++i) {
        const QString id = QStringLiteral("b%1").arg(i);
        AttributedText t(QStringLiteral("Block %1 holds some text with bold, a link and a formula here.").arg(i));
        t.addAttribution(named(QStringLiteral("bold")), {6, 10});
        t.addAttribution(std::make_shared<LinkAttribution>(QStringLiteral("https://example.org/%1").arg(i)), {20, 23});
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
    RichDocEditorState writer{clock};
    QString payload;
    std::string payloadUtf8;
    Fixture() {
        RichDocEditorState::OpenOptions o;
        o.skipMathNormalize = true;
        writer.initEditorWithNodes(makeDocument(), o);
        payload = writer.assembleIncrementalDraftJson(true)->text;
        payloadUtf8 = payload.toStdString();
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

size_t writeAndRead() {
    Fixture &f = fixture();
    auto out = f.writer.assembleIncrementalDraftJson(true);
    RichDocEditorState reader(f.clock);
    auto nodes = reader.tryBuildParagraphNodesFromBlocksV1Sub(out->text);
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
        benchmark::DoNotOptimize(fixture().writer.assembleIncrementalDraftJson(true)->text.size());
}
BENCHMARK(BM_CodecWriteOnly)->Unit(benchmark::kMillisecond);

void BM_CodecReadOnly(benchmark::State &state) {
    for (auto _ : state) {
        RichDocEditorState reader(fixture().clock);
        benchmark::DoNotOptimize(reader.tryBuildParagraphNodesFromBlocksV1Sub(fixture().payload)->size());
    }
}
BENCHMARK(BM_CodecReadOnly)->Unit(benchmark::kMillisecond);

void BM_NlohmannDumpAndParse(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(dumpAndParse());
    state.counters["bytes"] = double(fixture().payloadUtf8.size());
}
BENCHMARK(BM_NlohmannDumpAndParse)->Unit(benchmark::kMillisecond);

double averageMs(size_t (*fn)(), int runs) {
    fn();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < runs; ++i)
        benchmark::DoNotOptimize(fn());
    return double(t.nsecsElapsed()) / 1e6 / runs;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    fixture(); // built outside the timed runs
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double codec = averageMs(writeAndRead, 5);
    const double baseline = averageMs(dumpAndParse, 5);
    std::printf("payload: %zu bytes, %d blocks\n", fixture().payloadUtf8.size(), kBlocks);
    std::printf("codec write+read: %.2f ms; nlohmann dump+parse: %.2f ms\n", codec, baseline);
    std::printf("ratio: %.2f\n", codec / baseline);
    return 0;
}
