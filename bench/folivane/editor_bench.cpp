// One typed character in a 10,000-paragraph note: through the whole edit pipeline (request,
// command, events, reactions, listeners) against the same insertion into one QTextDocument
// holding the same text, both timed in alternation in one run (median ratio over the rounds).

#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

using namespace folivane;

namespace {

// Paragraph 5000 is the target, and offset 10 falls right after "Paragraph " (nine letters and a
// space), so typing starts just before its number.
constexpr int paragraphCount = 10000;
constexpr int targetParagraph = paragraphCount / 2;
constexpr int targetOffset = 10;

QString paragraphText(int i) { return QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i); }

constexpr int keysPerRound = 10;

// Both sides are set up once; each round types keysPerRound characters into each, the two
// batches back to back in alternating order.
void BM_InsertCharacter(benchmark::State &state) {
    std::vector<DocumentNodePtr> nodes;
    nodes.reserve(paragraphCount);
    for (int i = 0; i < paragraphCount; ++i)
        nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(paragraphText(i))));
    auto document = std::make_shared<MutableDocument>(std::move(nodes));
    // The caret is set when the composer is built, because the request below carries only text and
    // names no position.
    auto composer = std::make_shared<MutableDocumentComposer>(
        DocumentSelection::collapsed({QStringLiteral("p%1").arg(targetParagraph), TextNodePosition(targetOffset)}));
    auto editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
    // Counts single changes, not notifications; the check at the end expects exactly one per typed
    // character.
    int heard = 0;
    document->addListener([&](const DocumentChangeLog &log) { heard += int(log.changes().size()); });
    const auto request = std::make_shared<InsertPlainTextAtCaretRequest>(QStringLiteral("x"));

    QStringList lines;
    for (int i = 0; i < paragraphCount; ++i)
        lines << paragraphText(i);
    QTextDocument qtDocument;
    // Each line break starts a new block, so block number i holds the same text as node "p" + i
    // and both sides type into the same paragraph.
    qtDocument.setPlainText(lines.join(QLatin1Char('\n')));
    QTextCursor cursor(qtDocument.findBlockByNumber(targetParagraph));
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, targetOffset);

    for (auto _ : state) {
        const double ns = zd::bench::timeRound(
            "insert",
            [&] {
                for (int k = 0; k < keysPerRound; ++k)
                    editor->execute(request);
            },
            [&] {
                for (int k = 0; k < keysPerRound; ++k)
                    cursor.insertText(QStringLiteral("x"));
            });
        // Manual timing takes seconds per iteration, so the batch's nanoseconds are divided by 1e9
        // and then by the ten keys to report one character.
        state.SetIterationTime(ns / 1e9 / keysPerRound);
    }
    const int typed = int(state.iterations()) * keysPerRound;
    // A block's length includes its separator, hence the + 1. Paragraph 5000 has 54 characters, so
    // after 200 rounds of ten keys the length must be 54 + 1 + 2000 = 2055.
    if (heard != typed || qtDocument.findBlockByNumber(targetParagraph).length() != paragraphText(targetParagraph).size() + 1 + typed)
        state.SkipWithError("a side did not take every insertion");
}

} // namespace

BENCHMARK(BM_InsertCharacter)->Iterations(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    // Must be set before the application object is built, which picks its platform then; a value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QGuiApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    // "insert" must match the name given to timeRound, under which the samples are kept.
    reporter.printMedianRatio("insert", "pipeline insert (10 characters)", "QTextDocument insert (10 characters)");
    return 0;
}
