// The toolbar row's update per caret move: the caret steps to another paragraph (bold and
// plain ones alternate, so the formatting at the caret changes each time), the editor
// publishes the new formatting and the row redraws its style buttons. Timed on a note of
// 10,000 paragraphs against the same on one of 1,000, in alternation: the row's own update
// (the report worked out and published), and the whole caret move with it.
#include "views/editor/rich_doc_editor.h"
#include "views/toolbar/mini_md_toolbar.h"

#include "core/editor/inline_attributions.h"
#include "folivane/editor/requests.h"
#include "folivane/view/folivane_view.h"
#include "l10n/localization_scope.h"

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <benchmark/benchmark.h>

using namespace folivane;

namespace {

struct Editor {
    std::unique_ptr<zd::WysController> controller = std::make_unique<zd::WysController>();
    std::unique_ptr<zd::RichDocEditor> editor;
    std::unique_ptr<zd::MiniMdToolbar> row;
    int blocks = 0;
    int step = 0;
    int published = 0;
};

std::unique_ptr<Editor> openEditor(int blocks) {
    auto out = std::make_unique<Editor>();
    out->blocks = blocks;
    zd::RichDocEditorState writer;
    zd::NodeList nodes;
    for (int i = 0; i < blocks; ++i) {
        const QString text = QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i);
        AttributedText t(text);
        if (i % 2 == 0)
            t.addAttribution(zd::named(QStringLiteral("bold")), SpanRange{0, int(text.size()) - 1});
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), t));
    }
    writer.open().initEditorWithNodes(nodes);
    zd::RichDocEditorParams params;
    params.draftJson = writer.history().captureDraftJsonForSnapshot();
    params.controller = out->controller.get();
    out->editor = std::make_unique<zd::RichDocEditor>(std::move(params));
    out->editor->resize(800, 800);
    out->editor->show();
    while (out->editor->loading())
        QTest::qWait(1);
    out->editor->editorView()->ensureLaidOut();
    zd::MiniMdToolbarInputs in;
    in.wysUndoState = &out->controller->undoState();
    in.activeFormatting = &out->controller->activeFormatting();
    out->row = std::make_unique<zd::MiniMdToolbar>(std::move(in));
    out->row->show();
    out->controller->activeFormatting().addListener([e = out.get()] { ++e->published; });
    QTest::qWait(50);
    return out;
}

// Moves the caret into the next of the first forty paragraphs (near the top, so scrolling
// does not differ between the notes) and waits until the row has redrawn.
void moveCaret(Editor &e) {
    const int target = e.step++ % 40;
    const int before = e.published;
    const QString id = QStringLiteral("p%1").arg(target);
    e.editor->state().editor()->execute(std::make_shared<ChangeSelectionRequest>(
        DocumentSelection::collapsed(DocumentPosition(id, TextNodePosition(3))), SelectionChangeType::placeCaret));
    for (int i = 0; i < 2000 && e.published == before; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(e.row->control(QStringLiteral("bold"))->property("active"));
}

// Opened once, closed before the application goes.
std::unique_ptr<Editor> g_large;
std::unique_ptr<Editor> g_small;

void BM_ToolbarCaretMove(benchmark::State &state) {
    if (!g_large)
        g_large = openEditor(10000);
    if (!g_small)
        g_small = openEditor(1000);
    Editor *large = g_large.get();
    Editor *small = g_small.get();
    for (int i = 0; i < 6; ++i) {
        moveCaret(*large);
        moveCaret(*small);
    }
    for (auto _ : state) {
        const double ns = zd::bench::timeRound("caret", [&] { moveCaret(*large); }, [&] { moveCaret(*small); });
        state.SetIterationTime(ns / 1e9);
    }
}

// The row's own part of a caret move: the formatting report at the caret worked out and
// published to the row, which redraws its style buttons and gates (the row is first shown
// another report, so the publication is a change).
void rowUpdate(Editor &e) {
    e.controller->activeFormatting().setValue(zd::WysActiveFormatting::emptyTable());
    const double ns = zd::bench::nanosecondsOf([&] {
        e.controller->syncActiveFormatting(e.editor->state().inlineFormatting().activeFormatting());
    });
    zd::bench::pairedSamples()["row-pending"].add(ns, 0);
}

void BM_ToolbarRowUpdate(benchmark::State &state) {
    if (!g_large)
        g_large = openEditor(10000);
    if (!g_small)
        g_small = openEditor(1000);
    for (auto _ : state) {
        moveCaret(*g_large);
        moveCaret(*g_small);
        auto &pending = zd::bench::pairedSamples()["row-pending"];
        pending = {};
        // Each side goes first in every other round.
        const bool largeFirst = zd::bench::pairedSamples()["row"].rounds() % 2 == 0;
        rowUpdate(largeFirst ? *g_large : *g_small);
        rowUpdate(largeFirst ? *g_small : *g_large);
        const double large = pending.measuredNs[largeFirst ? 0 : 1], small = pending.measuredNs[largeFirst ? 1 : 0];
        zd::bench::pairedSamples()["row"].add(large, small);
        state.SetIterationTime(large / 1e9);
    }
}

} // namespace

BENCHMARK(BM_ToolbarRowUpdate)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolbarCaretMove)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    QObject l10nRoot;
    auto *scope = new zd::LocalizationScope(&l10nRoot);
    scope->load(QLocale(QStringLiteral("en")));
    zd::S::init(&l10nRoot);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    reporter.printMedianRatio("row", "toolbar row update per caret move, 10,000 blocks", "the same, 1,000 blocks",
                              " (10,000 / 1,000 blocks; goal <= 1.3)");
    reporter.printMedianRatio("caret", "caret move with the row's update, 10,000 blocks", "the same, 1,000 blocks",
                              " (10,000 / 1,000 blocks; the editor's own caret move included)");
    std::fflush(stdout);
    g_large.reset();
    g_small.reset();
    return 0;
}
