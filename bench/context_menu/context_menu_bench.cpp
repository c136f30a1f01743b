// The editor's context menu opening on a note of 10,000 paragraphs against the same on a note
// of 1,000: from the call to the menu shown and painted, with the same selection in view.
// The menu reads only the selection's blocks and the clipboard, so the note's length should
// not show in the time.
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <benchmark/benchmark.h>

using namespace folivane;

namespace {

// The editor is made with the window as its parent, so `window` has to outlive every use of
// `editor`. `point` is in global screen coordinates, which is what the menu is opened at.
struct OpenEditor {
    std::unique_ptr<QWidget> window;
    zd::RichDocEditor *editor = nullptr;
    zd::EditorContextMenu *menu = nullptr;
    QPointF point;
};

// Builds one note and leaves it loaded, laid out, selected and idle, so that two calls with
// different counts differ in the note's length alone.
OpenEditor openEditor(int paragraphs) {
    OpenEditor out;
    out.window = std::make_unique<QWidget>();
    out.window->resize(900, 800);
    zd::RichDocEditorParams params;
    params.markdown = QStringLiteral("x");
    out.editor = new zd::RichDocEditor(std::move(params), out.window.get());
    out.editor->resize(900, 800);
    out.menu = new zd::EditorContextMenu(*out.editor, nullptr);
    out.window->show();
    zd::NodeList nodes;
    for (int i = 0; i < paragraphs; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i),
                                                        AttributedText(QStringLiteral("Paragraph %1 of the note, with words.").arg(i))));
    out.editor->state().open().initEditorWithNodes(nodes);
    // Loading and the making of the view need the event loop, which qWait runs between the checks.
    while (out.editor->loading() || !out.editor->editorView())
        QTest::qWait(1);
    out.editor->editorView()->ensureLaidOut();
    // Waiting for the warm-up job to end keeps its work out of the timed openings.
    while (out.editor->state().open().warmupJob())
        QTest::qWait(5);
    // Offsets 0 to 9 of `p2` cover the word "Paragraph" in both notes, so the menu has the same
    // selection to read whatever the count.
    out.editor->state().composer()->setSelectionWithReason(DocumentSelection(
        DocumentPosition(QStringLiteral("p2"), TextNodePosition(0)), DocumentPosition(QStringLiteral("p2"), TextNodePosition(9))));
    QApplication::processEvents();
    // Characters 3 to 4 lie inside the selection, so the menu opens on selected text. Without a
    // rectangle for them, a fixed spot in the window is used.
    const auto rect = out.editor->globalRectForTextSpan(QStringLiteral("p2"), 3, 4);
    out.point = rect ? rect->center() : QPointF(out.window->mapToGlobal(QPoint(200, 200)));
    return out;
}

// repaint() paints at once instead of queueing an update, so the painting falls inside the
// measured call.
void openAndPaint(OpenEditor &e) {
    e.menu->showWysContextMenuAt(e.point);
    if (QWidget *panel = e.menu->menuPanel())
        panel->repaint();
    benchmark::DoNotOptimize(e.menu->menuPanel());
}

// Runs outside the timed part; processing the events here keeps what the closing has queued from
// being charged to the next opening.
void closeMenu(OpenEditor &e) {
    e.menu->closeAllMenus();
    QApplication::processEvents();
}

void BM_ContextMenuOpen(benchmark::State &state) {
    QGuiApplication::clipboard()->setText(QStringLiteral("something to paste"));
    OpenEditor large = openEditor(10000);
    OpenEditor small = openEditor(1000);
    // A first opening of each warms the fonts and styles.
    openAndPaint(large);
    closeMenu(large);
    openAndPaint(small);
    closeMenu(small);
    bool shown = true;
    for (auto _ : state) {
        // The round's time comes back in nanoseconds and SetIterationTime takes seconds, hence the
        // division by 1e9.
        const double ns = zd::bench::timeRound("open", [&] { openAndPaint(large); }, [&] { openAndPaint(small); });
        shown = shown && large.menu->menuPanel() && small.menu->menuPanel();
        closeMenu(large);
        closeMenu(small);
        state.SetIterationTime(ns / 1e9);
    }
    if (!shown)
        state.SkipWithError("a menu did not open");
}

} // namespace

// Manual time makes the library report the value set in the loop, so closing the menus is not
// counted.
BENCHMARK(BM_ContextMenuOpen)->Iterations(40)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    // The label must be the one given to timeRound, as the samples are looked up by it.
    reporter.printMedianRatio("open", "context menu opening on 10,000 paragraphs", "the same on 1,000 paragraphs",
                              " (10,000 / 1,000; goal <= 1.3)");
    return 0;
}
