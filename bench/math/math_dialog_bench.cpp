// The formula dialog on long pasted sources: opening it and typing a key into it, against a
// bare QPlainTextEdit holding the same text, at one size and ten times that size, on an
// ordinary formula and on the worst shape a user can paste (one unbroken run of braces).
#include "support/screen_bench.h"
#include "support/ratio_reporter.h"
#include "views/math/math_edit_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <memory>

namespace {

using zd::MathEditDialog;
using zd::MathEditDialogState;

// With braces the text is nested as deep as its length allows: 2,000 gives 1,000 "{" followed by
// 1,000 "}". Taking the second half as length minus the first keeps the total exact for an odd
// length too.
QString sourceOf(int length, bool braces) {
    if (braces) {
        return QString(length / 2, QLatin1Char('{')) + QString(length - length / 2, QLatin1Char('}'));
    }
    // The piece is 18 characters, so 2,000 / 18 + 1 makes 112 copies, or 2,016 characters, which
    // left() cuts to exactly 2,000. The cut ignores formula borders: here the text ends in a lone
    // "\f", so the source is long but not well formed at its end.
    const QString piece = QStringLiteral("\\frac{a_1}{b^2} + ");
    return piece.repeated(length / piece.size() + 1).left(length);
}

// The result is the key that ties a round's samples to the line printed for them, so the
// benchmarks and main() must both build it here.
std::string nameOf(const char *what, int length, bool braces) {
    return std::string(what) + (braces ? " braces " : " formula ") + std::to_string(length);
}

// Showing a widget or pressing a key leaves work in the event queue. Running the queue and then
// asking the layout for its size keeps that work inside the timed step that caused it.
void settle(QPlainTextEdit *edit) {
    QCoreApplication::processEvents();
    benchmark::DoNotOptimize(edit->document()->documentLayout()->documentSize());
}

// Wrapping anywhere lets the unbroken run of braces fold at the widget's width; wrapping at words
// would find no place to break it. The caller has to settle() the widget before its first layout
// and paint count as done.
std::unique_ptr<QPlainTextEdit> bareEdit(const QString &text) {
    auto edit = std::make_unique<QPlainTextEdit>();
    edit->setWordWrapMode(QTextOption::WrapAnywhere);
    edit->resize(612, 120);
    edit->setPlainText(text);
    edit->show();
    return edit;
}

std::unique_ptr<MathEditDialogState> openedDialog(const QString &text) {
    MathEditDialog config;
    config.latex = text;
    config.isBlock = true;
    auto dialog = std::make_unique<MathEditDialogState>(config);
    dialog->resize(640, 480);
    dialog->show();
    return dialog;
}

void BM_Open(benchmark::State &state) {
    const int length = static_cast<int>(state.range(0));
    const bool braces = state.range(1) != 0;
    const QString text = sourceOf(length, braces);
    for (auto _ : state) {
        // Both widgets live outside the timed lambdas, so their destruction at the end of the
        // iteration is not measured and the dialog is still there for the text check.
        std::unique_ptr<MathEditDialogState> dialog;
        std::unique_ptr<QPlainTextEdit> edit;
        const double ns = zd::bench::timeRound(
            nameOf("open", length, braces),
            [&] {
                dialog = openedDialog(text);
                settle(dialog->input());
            },
            [&] {
                edit = bareEdit(text);
                settle(edit.get());
            });
        state.SetIterationTime(ns / 1e9);
        // A dialog that shortened or rewrote the source would have less to lay out and the ratio
        // would mean nothing.
        if (dialog->input()->toPlainText() != text) {
            state.SkipWithError("the dialog does not hold the text");
        }
    }
}

// One dialog and one bare field serve all rounds, so opening them is not timed. The typed keys
// stay in the text, which therefore grows by the same amount on both sides.
void BM_TypeKey(benchmark::State &state) {
    const int length = static_cast<int>(state.range(0));
    const bool braces = state.range(1) != 0;
    const QString text = sourceOf(length, braces);
    std::unique_ptr<MathEditDialogState> dialog = openedDialog(text);
    std::unique_ptr<QPlainTextEdit> edit = bareEdit(text);
    settle(dialog->input());
    settle(edit.get());
    for (QPlainTextEdit *target : {dialog->input(), edit.get()}) {
        QTextCursor cursor = target->textCursor();
        // Typing in the middle is the hard case: with 2,000 braces, position 1,000 lies between
        // the last "{" and the first "}", inside the single long line.
        cursor.setPosition(length / 2);
        target->setTextCursor(cursor);
    }
    constexpr int keysPerRound = 5;
    for (auto _ : state) {
        const double ns = zd::bench::timeRound(
            nameOf("type", length, braces),
            [&] {
                for (int k = 0; k < keysPerRound; ++k) {
                    QTest::keyClick(dialog->input(), Qt::Key_X);
                    // Settling after each key makes every key pay for its own update; settling
                    // once after five would let their repaints merge.
                    settle(dialog->input());
                }
            },
            [&] {
                for (int k = 0; k < keysPerRound; ++k) {
                    QTest::keyClick(edit.get(), Qt::Key_X);
                    settle(edit.get());
                }
            });
        // A round covers five keys, so a round of 10 ms is reported as 2 ms per key.
        state.SetIterationTime(ns / 1e9 / keysPerRound);
    }
    if (dialog->input()->toPlainText().size() != edit->toPlainText().size()) {
        state.SkipWithError("the two sides did not take the same keys");
    }
}

} // namespace

BENCHMARK(BM_Open)->ArgsProduct({{2'000, 20'000}, {0, 1}})->Iterations(7)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeKey)->ArgsProduct({{2'000, 20'000}, {0, 1}})->Iterations(15)->UseManualTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    // Qt reads the logging rules when the application object is built, so they have to be in the
    // environment before it.
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    zd::bench::runBenchmarks(argc, argv, reporter);
    // These loops repeat the values given to ArgsProduct. A length changed in only one of the two
    // places would ask the reporter for a name that has no samples.
    for (const char *what : {"open", "type"}) {
        for (const bool braces : {false, true}) {
            for (const int length : {2'000, 20'000}) {
                const std::string name = nameOf(what, length, braces);
                const std::string measured = "formula dialog, " + name;
                const std::string baseline = "QPlainTextEdit, " + name;
                reporter.printMedianRatio(name, measured.c_str(), baseline.c_str(),
                                          " (dialog / bare text field; the 10x size should keep the ratio)");
            }
        }
    }
    return 0;
}
