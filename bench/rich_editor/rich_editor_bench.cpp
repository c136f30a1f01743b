// The rich editor on a 10,000-block note. Opening: from the draft payload to the built
// document with its layout (the deliberate 50 ms yield of a large load included), against
// QTextEdit::setMarkdown of the same Markdown with its layout. One key: from the key event
// through the application-level key handler, the key chain, input method, edit pipeline and
// layout, once without and once with the incremental draft assembly it causes (the save
// timer itself excluded), against the same key in a QTextEdit. Both timed in alternation.
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "support/screen_bench.h"
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

using namespace folivane;

namespace {

// Two Google Benchmark cases share one generated note, which is built on first use and then kept
// for the whole run. Each case hands a pair of lambdas, rich editor first and QTextEdit second, to
// a timing helper under a sample name, and reports the returned nanoseconds as manual time. After
// the runs, main looks the samples up by those same names to print the ratios, so a name changed
// in one place must change in the other. Both cases also check the documents themselves and end in
// an error if text is missing.
constexpr int kBlocks = 10000;

QString paragraphText(int i) { return QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i); }

struct Note {
    QString draft;
    QString markdown;
};

// The static local runs its lambda once, on the first call; later calls return the same strings.
// Node ids follow the loop index, p0 to p9999, and the benchmarks look blocks up by them.
const Note &note() {
    static const Note n = [] {
        zd::RichDocEditorState writer;
        zd::NodeList nodes;
        QStringList lines;
        for (int i = 0; i < kBlocks; ++i) {
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(paragraphText(i))));
            lines << paragraphText(i);
        }
        writer.open().initEditorWithNodes(nodes);
        // The blank line between entries keeps each one a Markdown paragraph of its own; with a
        // single newline they would run together and the block count would fall short.
        return Note{writer.history().captureDraftJsonForSnapshot(), lines.join(QStringLiteral("\n\n"))};
    }();
    return n;
}

std::unique_ptr<zd::RichDocEditor> openEditor() {
    zd::RichDocEditorParams params;
    params.markdown = note().markdown;
    params.draftJson = note().draft;
    auto editor = std::make_unique<zd::RichDocEditor>(std::move(params));
    editor->resize(800, 800);
    editor->show();
    // Loading needs the event loop, so the wait spins it in short steps. There is no time limit
    // here.
    while (editor->loading())
        QTest::qWait(1);
    editor->editorView()->ensureLaidOut();
    return editor;
}

void BM_OpenNote(benchmark::State &state) {
    // Builds the shared note before the first timed round, which would otherwise pay for it.
    note();
    for (auto _ : state) {
        // Declared outside the lambdas so that both documents outlive the timing: they can be
        // checked below, and their destruction is not measured.
        std::unique_ptr<zd::RichDocEditor> editor;
        QTextEdit edit;
        edit.resize(800, 800);
        const double ns = zd::bench::timeRound(
            "open",
            [&] {
                editor = openEditor();
                benchmark::DoNotOptimize(editor->editorView()->documentLayout().height());
            },
            [&] {
                edit.setMarkdown(note().markdown);
                edit.show();
                benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
            });
        state.SetIterationTime(ns / 1e9);
        // The id is the last block's, kBlocks - 1, written out; it has to follow when kBlocks
        // changes.
        if (!editor->state().tryGetNodeById(QStringLiteral("p9999")) || edit.document()->blockCount() < kBlocks)
            state.SkipWithError("a side did not open the whole note");
    }
}

void BM_TypeCharacter(benchmark::State &state) {
    QTextEdit edit;
    edit.resize(800, 800);
    edit.setMarkdown(note().markdown);
    edit.show();
    QTextCursor cursor(edit.document()->findBlockByNumber(kBlocks / 2));
    // Ten characters is the length of "Paragraph ", so typing lands just before the number, the
    // same spot as the rich editor's caret in p5000.
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 10);
    edit.setTextCursor(cursor);
    // Asking for the size finishes the layout now, so the first key is not charged for it.
    edit.document()->documentLayout()->documentSize();

    auto editor = openEditor();
    QApplication::setActiveWindow(editor.get());
    editor->inputWidget()->setFocus();
    QApplication::processEvents();
    const QString target = QStringLiteral("p%1").arg(kBlocks / 2);
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(10))));
    auto length = [&] { return nodeAs<TextNode>(editor->state().tryGetNodeById(target))->text().length(); };
    const int before = length();
    // The open warm-up fills the block cache in slices before typing starts.
    while (editor->state().open().warmupJob())
        QTest::qWait(5);
    const bool withDraft = state.range(0) != 0;
    const std::string name = withDraft ? "type+draft" : "type";
    for (auto _ : state) {
        const double ns = zd::bench::timeRound(
            name,
            [&] {
                QTest::keyClick(editor->inputWidget(), Qt::Key_X, Qt::NoModifier);
                editor->editorView()->ensureLaidOut();
                if (withDraft)
                    benchmark::DoNotOptimize(editor->state().drafts().assembleIncrementalDraftJson(false));
            },
            [&] {
                QTest::keyClick(&edit, Qt::Key_X, Qt::NoModifier);
                benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
            });
        state.SetIterationTime(ns / 1e9);
    }
    // Each round types one character into the target, so 60 iterations must lengthen it by exactly
    // 60.
    if (length() - before != int(state.iterations()))
        state.SkipWithError("not every key reached the document");
}

} // namespace

BENCHMARK(BM_OpenNote)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeCharacter)->Arg(0)->Arg(1)->Iterations(60)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    // Set before the application object exists, because Qt reads its logging rules during
    // start-up.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    reporter.printMedianRatio("open", "rich editor open of 10,000 blocks", "QTextEdit::setMarkdown",
                              " (rich editor / QTextEdit; goal <= 1)");
    reporter.printMedianRatio("type", "rich editor key to layout", "QTextEdit key to layout",
                              " (rich editor / QTextEdit; key handler, chain, input method, pipeline, layout)");
    reporter.printMedianRatio("type+draft", "rich editor key to layout and draft", "QTextEdit key to layout",
                              " (rich editor / QTextEdit; goal: under 8 ms a key and at most 1)");
    return 0;
}
