// One typed character in a 10,000-paragraph note, from the key event to the updated layout:
// the editor's key chain, input method, edit pipeline, presenter and layout, against a
// QTextEdit holding the same text taking the same key, both timed in alternation in one run
// (median ratio over the rounds). Also select all and delete in that note, keys to layout.

#include "editor_harness.h"

#include <QApplication>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextEdit>

#include "support/screen_bench.h"
#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace folivane;

namespace {

constexpr int paragraphCount = 10000;
constexpr int targetParagraph = paragraphCount / 2;
constexpr int targetOffset = 10;

QString paragraphText(int i) { return QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i); }

std::vector<DocumentNodePtr> paragraphNodes() {
    std::vector<DocumentNodePtr> nodes;
    nodes.reserve(paragraphCount);
    for (int i = 0; i < paragraphCount; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(paragraphText(i))));
    return nodes;
}

constexpr int keysPerRound = 3;

// Both sides are set up once; each round sends keysPerRound keys to each, the two batches back
// to back in alternating order, each key followed by the layout it causes.
void BM_TypeCharacter(benchmark::State &state) {
    QStringList lines;
    for (int i = 0; i < paragraphCount; ++i)
        lines << paragraphText(i);
    QTextEdit edit;
    edit.resize(600, 800);
    edit.setPlainText(lines.join(QLatin1Char('\n')));
    edit.show();
    QTextCursor cursor(edit.document()->findBlockByNumber(targetParagraph));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, targetOffset);
    edit.setTextCursor(cursor);
    edit.document()->documentLayout()->documentSize();
    // The editor window is shown last so it holds the focus and the input-method connection;
    // the QTextEdit takes its keys without focus.

    folivane::testing::EditorHarness h(paragraphNodes());
    h.focusEditor();
    const QString target = QStringLiteral("p%1").arg(targetParagraph);
    h.select(DocumentSelection::collapsed({target, TextNodePosition(targetOffset)}));
    if (!h.isAttachedToIme()) {
        state.SkipWithError("the editor holds no input-method connection");
        return;
    }
    const int before = nodeAs<TextNode>(h.document->getNodeById(target))->text().length();

    for (auto _ : state) {
        const double ns = zd::bench::timeRound(
            "type",
            [&] {
                for (int k = 0; k < keysPerRound; ++k) {
                    QTest::keyClick(h.target(), Qt::Key_X, Qt::NoModifier);
                    h.view->ensureLaidOut();
                    benchmark::DoNotOptimize(h.view->documentLayout().height());
                }
            },
            [&] {
                for (int k = 0; k < keysPerRound; ++k) {
                    QTest::keyClick(&edit, Qt::Key_X, Qt::NoModifier);
                    benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
                }
            });
        state.SetIterationTime(ns / 1e9 / keysPerRound);
    }
    const int typed = int(state.iterations()) * keysPerRound;
    const int after = nodeAs<TextNode>(h.document->getNodeById(target))->text().length();
    if (after - before != typed || h.view->documentLayout().needsLayout())
        state.SkipWithError("not every key reached the document and the layout");
    if (edit.document()->findBlockByNumber(targetParagraph).length() != paragraphText(targetParagraph).size() + 1 + typed)
        state.SkipWithError("not every key reached the text");
}

// Select all and delete in the same note, from the two key events to the updated layout; a
// fresh editor and QTextEdit for every round (built outside the timed part).
void BM_SelectAllDeleteKeys(benchmark::State &state) {
    QStringList lines;
    for (int i = 0; i < paragraphCount; ++i)
        lines << paragraphText(i);
    const QString plain = lines.join(QLatin1Char('\n'));
    for (auto _ : state) {
        QTextEdit edit;
        edit.resize(600, 800);
        edit.setPlainText(plain);
        edit.show();
        edit.document()->documentLayout()->documentSize();
        folivane::testing::EditorHarness h(paragraphNodes());
        h.focusEditor();
        h.select(DocumentSelection::collapsed({QStringLiteral("p0"), TextNodePosition(0)}));
        const double ns = zd::bench::timeRound(
            "select-all delete",
            [&] {
                QTest::keyClick(h.target(), Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(h.target(), Qt::Key_Backspace, Qt::NoModifier);
                h.view->ensureLaidOut();
                benchmark::DoNotOptimize(h.view->documentLayout().height());
            },
            [&] {
                QTest::keyClick(&edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(&edit, Qt::Key_Backspace, Qt::NoModifier);
                benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
            });
        state.SetIterationTime(ns / 1e9);
        if (h.document->nodeCount() != 1 || !edit.document()->isEmpty()) {
            state.SkipWithError("a side did not delete everything");
            return;
        }
    }
}

} // namespace

BENCHMARK(BM_TypeCharacter)->Iterations(100)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SelectAllDeleteKeys)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    reporter.printMedianRatio("type", "folivane key to layout (3 keys)", "QTextEdit key to layout (3 keys)",
                              " (folivane / QTextEdit; goal: under 8 ms a key and at most 1)");
    reporter.printMedianRatio("select-all delete", "folivane select all and delete, keys to layout",
                              "QTextEdit select all and delete", " (folivane / QTextEdit; no goal set yet)");
    return 0;
}
