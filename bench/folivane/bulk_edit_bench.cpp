// Edits that touch many nodes, through the whole edit pipeline (operations, request, command,
// reactions, listeners), against one QTextDocument doing the same to the same text, both timed
// in alternation in one run:
// - select all and delete in a note of 10,000 paragraphs;
// - pasting 20,000 lines into the middle of a paragraph of a 100-paragraph note.
// Each also runs ten times larger, a few rounds, to show the cost stays near-linear, and the
// paste once more with lines made only of addresses, each of which the paste turns into a link.
// Then select all and delete by keys (Control+A, Delete) in the editor view with desktop
// input, from the first key to the view laid out again, against the same keys in a QTextEdit
// laid out again, in notes of 10,000 and 100,000 paragraphs.

#include "folivane/editor/common_editor_operations.h"
#include "folivane/editor/composer.h"
#include "folivane/editor/composer_commands.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/editor.h"
#include "folivane/editor/requests.h"
#include "folivane/input/desktop_input.h"
#include "folivane/layout/paragraph_component.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "support/ratio_reporter.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

using namespace folivane;

namespace {

QString paragraphText(int i) { return QStringLiteral("Paragraph %1 of the benchmark note, with some words.").arg(i); }

// Prose, or the worst shape for the paste: every word a web or mail address to be linked.
QString pastedText(int lines, bool addresses) {
    QStringList out;
    out.reserve(lines);
    for (int i = 0; i < lines; ++i)
        out << (addresses ? QStringLiteral("https://example.org/item/%1 www.site%1.com/a me%1@example.net").arg(i)
                          : QStringLiteral("Line %1 of the pasted text, with a few more words.").arg(i));
    return out.join(QLatin1Char('\n'));
}

// A note of `count` paragraphs under a default editor, with a listener counting what it hears.
struct FolivaneNote {
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::unique_ptr<Editor> editor;
    std::unique_ptr<CommonEditorOperations> ops;
    QString clipboard;
    size_t heardChanges = 0;

    explicit FolivaneNote(int count) {
        std::vector<DocumentNodePtr> nodes;
        nodes.reserve(size_t(count));
        for (int i = 0; i < count; ++i)
            nodes.push_back(std::make_shared<ParagraphNode>(QStringLiteral("p%1").arg(i), AttributedText(paragraphText(i))));
        document = std::make_shared<MutableDocument>(std::move(nodes));
        composer = std::make_shared<MutableDocumentComposer>();
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
        ClipboardAccess access;
        access.setText = [this](const QString &text) { clipboard = text; };
        access.text = [this] { return clipboard; };
        ops = std::make_unique<CommonEditorOperations>(*editor, *document, *composer, DocumentLayoutResolver{},
                                                       std::move(access));
        document->addListener([this](const DocumentChangeLog &log) { heardChanges += log.changes().size(); });
    }
};

std::unique_ptr<QTextDocument> qtNote(int count) {
    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i)
        lines << paragraphText(i);
    auto document = std::make_unique<QTextDocument>();
    document->setUndoRedoEnabled(false);
    document->setPlainText(lines.join(QLatin1Char('\n')));
    return document;
}

void BM_SelectAllDelete(benchmark::State &state) {
    const int count = int(state.range(0));
    const std::string name = "select-all delete " + std::to_string(count);
    for (auto _ : state) {
        FolivaneNote note(count);
        auto qt = qtNote(count);
        const double ns = zd::bench::timeRound(
            name,
            [&] {
                note.ops->selectAll();
                note.ops->deleteUpstream();
            },
            [&] {
                QTextCursor cursor(qt.get());
                cursor.select(QTextCursor::Document);
                cursor.removeSelectedText();
            });
        state.SetIterationTime(ns / 1e9);
        if (note.document->nodeCount() != 1 || note.heardChanges < size_t(count - 1) || qt->blockCount() != 1 ||
            !qt->isEmpty()) {
            state.SkipWithError("a side did not delete everything");
            return;
        }
    }
}

void BM_PasteLines(benchmark::State &state) {
    constexpr int noteParagraphs = 100;
    constexpr int target = noteParagraphs / 2;
    constexpr int targetOffset = 10;
    const int lines = int(state.range(0));
    const bool addresses = state.range(1) != 0;
    const std::string name = (addresses ? "paste addresses " : "paste ") + std::to_string(lines);
    const QString text = pastedText(lines, addresses);
    for (auto _ : state) {
        FolivaneNote note(noteParagraphs);
        note.clipboard = text;
        note.editor->execute(std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed({QStringLiteral("p%1").arg(target), TextNodePosition(targetOffset)}),
            SelectionChangeType::placeCaret));
        auto qt = qtNote(noteParagraphs);
        QTextCursor cursor(qt->findBlockByNumber(target));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, targetOffset);
        const double ns = zd::bench::timeRound(name, [&] { note.ops->paste(); }, [&] { cursor.insertText(text); });
        state.SetIterationTime(ns / 1e9);
        // The paste splits its paragraph and adds one paragraph per further line.
        if (note.document->nodeCount() != noteParagraphs + lines || note.heardChanges < size_t(lines) ||
            qt->blockCount() != noteParagraphs + lines - 1) {
            state.SkipWithError("a side did not paste every line");
            return;
        }
    }
}

// The note in the editor view with desktop input, the caret in its middle paragraph.
struct NoteView {
    FolivaneNote note;
    std::unique_ptr<FolivaneView> view;
    explicit NoteView(int count) : note(count) {
        Folivane config;
        config.editor = note.editor.get();
        config.inputName = QStringLiteral("bench");
        config.componentBuilders = {std::make_shared<ParagraphComponentBuilder>()};
        config.lazyEstimator = LazyBlockEstimator{};
        useDesktopInput(config, FolivaneDesktopInputOptions{});
        view = std::make_unique<FolivaneView>(std::move(config));
        view->resize(800, 800);
        view->show();
        QApplication::setActiveWindow(view.get());
        view->activateWindow();
        view->viewport()->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        note.editor->execute(std::make_shared<ChangeSelectionRequest>(
            DocumentSelection::collapsed({QStringLiteral("p%1").arg(count / 2), TextNodePosition(3)}),
            SelectionChangeType::placeCaret));
        QApplication::processEvents();
        view->ensureLaidOut();
    }
    void selectAllDelete() {
        QTest::keyClick(view->viewport(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(view->viewport(), Qt::Key_Delete);
        view->ensureLaidOut();
    }
};

struct PlainEdit {
    QTextEdit edit;
    explicit PlainEdit(int count) {
        QStringList lines;
        for (int i = 0; i < count; ++i)
            lines << paragraphText(i);
        edit.setPlainText(lines.join(QLatin1Char('\n')));
        edit.resize(800, 800);
        edit.show();
        QTextCursor cursor(edit.document()->findBlockByNumber(count / 2));
        edit.setTextCursor(cursor);
        edit.document()->documentLayout()->documentSize();
    }
    void selectAllDelete() {
        QTest::keyClick(edit.viewport(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit.viewport(), Qt::Key_Delete);
        benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
    }
};

double secondsOf(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

// Each round builds both notes afresh (untimed) and times the two keys and the layout.
void compareKeys(int count, int rounds) {
    zd::bench::InterleavedRatio ratio("select all and delete by keys to layout, " + std::to_string(count) + " paragraphs",
                                      "QTextEdit");
    auto folivaneSide = [count] {
        NoteView v(count);
        const double s = secondsOf([&] { v.selectAllDelete(); });
        if (v.note.document->nodeCount() != 1) {
            std::fprintf(stderr, "the keys did not delete the note\n");
            std::exit(1);
        }
        return s;
    };
    auto qtSide = [count] {
        PlainEdit e(count);
        const double s = secondsOf([&] { e.selectAllDelete(); });
        if (!e.edit.document()->isEmpty()) {
            std::fprintf(stderr, "the keys did not empty the QTextEdit\n");
            std::exit(1);
        }
        return s;
    };
    ratio.run(folivaneSide, qtSide, 1, rounds);
    ratio.print(3.0);
}

} // namespace

BENCHMARK(BM_SelectAllDelete)->Arg(10000)->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SelectAllDelete)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteLines)->Args({20000, 0})->Iterations(31)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteLines)->Args({200000, 0})->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasteLines)->Args({20000, 1})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QApplication app(argc, argv);
    // "--keys" runs the key comparison alone.
    const bool keysOnly = argc > 1 && QByteArray(argv[1]) == "--keys";
    if (keysOnly) {
        compareKeys(10000, 9);
        compareKeys(100000, 3);
        return 0;
    }
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    const char *goal = " (folivane / QTextDocument; goal: at most 1)";
    reporter.printMedianRatio("select-all delete 10000", "folivane select-all delete of 10,000 paragraphs",
                              "QTextDocument", goal);
    reporter.printMedianRatio("paste 20000", "folivane paste of 20,000 lines", "QTextDocument", goal);
    reporter.printMedianRatio("select-all delete 100000", "folivane select-all delete of 100,000 paragraphs",
                              "QTextDocument", " (ten times larger: near-linear when close to the ratio above)");
    reporter.printMedianRatio("paste 200000", "folivane paste of 200,000 lines", "QTextDocument",
                              " (ten times larger: near-linear when close to the ratio above)");
    reporter.printMedianRatio("paste addresses 20000", "folivane paste of 20,000 lines of addresses",
                              "QTextDocument", " (worst shape: every word is linked, which QTextDocument does not do)");
    compareKeys(10000, 9);
    compareKeys(100000, 3);
    return 0;
}
