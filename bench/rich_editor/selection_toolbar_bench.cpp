// The selection toolbar on a long note. A selection is dragged with the mouse over the first
// paragraph; timed is the release until the toolbar's rows show. Compared with the same on a
// note of 1,000 paragraphs (goal <= 1.3: the toolbar costs nothing per paragraph) and with a
// bare selection change of the same range in the same editor, the selection set and its
// notifications and repaint handled (goal <= 2).
#include "views/editor/rich_doc_editor.h"
#include "views/links/rich_doc_links.h"

#include "core/links/selection_toolbar.h"

#include "folivane/editor/composer.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

using namespace folivane;

namespace {

QString seltbBenchText(int i) { return QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i); }

std::unique_ptr<zd::RichDocEditor> seltbBenchEditor(int paragraphs) {
    zd::RichDocEditorState writer;
    zd::NodeList nodes;
    for (int i = 0; i < paragraphs; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(seltbBenchText(i))));
    writer.open().initEditorWithNodes(nodes);
    zd::RichDocEditorParams params;
    params.draftJson = writer.history().captureDraftJsonForSnapshot();
    params.paperColorHex = QStringLiteral("#FFFFFF");
    auto editor = std::make_unique<zd::RichDocEditor>(std::move(params));
    editor->resize(900, 700);
    editor->show();
    QElapsedTimer wait;
    wait.start();
    while ((editor->loading() || !editor->editorView() || !editor->state().composer()) && wait.elapsed() < 120000)
        QTest::qWait(5);
    if (!editor->editorView()) {
        std::fprintf(stderr, "the editor did not open\n");
        std::exit(1);
    }
    editor->editorView()->ensureLaidOut();
    return editor;
}

bool seltbRowsShown(zd::RichDocEditor &editor) {
    for (QWidget *w : editor.window()->findChildren<QWidget *>(QStringLiteral("selToolbarRows")))
        if (w->isVisible())
            return true;
    return false;
}

struct SeltbDrag {
    QPoint from, to;
};

SeltbDrag seltbDragOverFirst(zd::RichDocEditor &editor) {
    const auto box = editor.editorView()->documentLayout().componentRect(QStringLiteral("p0"));
    const QRectF shown = editor.editorView()->documentToViewport(box.value_or(QRectF(0, 0, 200, 20)));
    const QPoint from = QPointF(shown.left() + 1, shown.center().y()).toPoint();
    return {from, from + QPoint(120, 0)};
}

// Clears the toolbar and the selection, then drags a new one; returns the seconds from the
// release until the toolbar shows (the drag itself is not timed).
double seltbReleaseToToolbar(zd::RichDocEditor &editor) {
    QWidget *viewport = editor.editorView()->viewport();
    const SeltbDrag drag = seltbDragOverFirst(editor);
    editor.links().toolbar().removeSelectionToolbarWys(true);
    editor.state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p1"), TextNodePosition(0))));
    QTest::qWait(200); // past the toolbar's debounce and the double-click time
    QTest::mousePress(viewport, Qt::LeftButton, {}, drag.from);
    for (int i = 1; i <= 6; ++i)
        QTest::mouseMove(viewport, drag.from + (drag.to - drag.from) * i / 6);
    QTest::qWait(200);
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, drag.to);
    QElapsedTimer limit;
    limit.start();
    while (!seltbRowsShown(editor) && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!seltbRowsShown(editor)) {
        std::fprintf(stderr, "the toolbar did not show\n");
        std::exit(1);
    }
    return seconds;
}

// The same range selected directly, with what the selection change posts handled.
double seltbBareSelectionChange(zd::RichDocEditor &editor) {
    editor.links().toolbar().removeSelectionToolbarWys(true);
    editor.state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(QStringLiteral("p1"), TextNodePosition(0))));
    QTest::qWait(200);
    const auto start = std::chrono::steady_clock::now();
    editor.state().composer()->setSelectionWithReason(DocumentSelection(
        DocumentPosition(QStringLiteral("p0"), TextNodePosition(0)), DocumentPosition(QStringLiteral("p0"), TextNodePosition(20))));
    QCoreApplication::processEvents();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    auto large = seltbBenchEditor(10000);
    auto small = seltbBenchEditor(1000);
    constexpr int kWarmUp = 2, kRounds = 15;

    zd::bench::InterleavedRatio bySize("toolbar after release, 10,000 paragraphs", "toolbar after release, 1,000 paragraphs");
    bySize.run([&] { return seltbReleaseToToolbar(*large); }, [&] { return seltbReleaseToToolbar(*small); }, kWarmUp, kRounds);
    bySize.print(1.3);

    zd::bench::InterleavedRatio bySelection("toolbar after release, 10,000 paragraphs",
                                            "bare selection change, 10,000 paragraphs");
    bySelection.run([&] { return seltbReleaseToToolbar(*large); }, [&] { return seltbBareSelectionChange(*large); },
                    kWarmUp, kRounds);
    bySelection.print(2.0);
    return 0;
}
