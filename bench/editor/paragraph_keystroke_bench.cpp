// One key typed in the middle of one large paragraph of the notes editor, from the key event to
// the laid-out view, against the same key in a QTextEdit holding the same Markdown; and opening
// each paragraph (to a laid-out view) against QTextEdit::setMarkdown. Every shape runs at N and
// 10 N and prints the growth of both (time at 10 N / time at N).
// Shapes: Markdown links, uniform Markdown links (the ninth key pushes a word down every later
// line; its worst key is timed too), wiki links, a span on every word, one plain line, CJK
// text, a list of task items (the key goes into the middle item) and inline code spans.
// `--only=NAME` runs the shapes whose name starts so; `--rounds=N` keys per measurement (5);
// `--small` runs N only; `--editor-only-10n` times 10 N keys without QTextEdit; `--open=10` times only opening the shape at 10 N (for a profile).
#include "views/editor/rich_doc_editor.h"

#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace folivane;

namespace {

struct Shape {
    const char *name;
    int n;
    // The Markdown of the note for n items.
    std::function<QString(int)> markdown;
    // Its words are all as wide, so every ninth key pushes a word down every later line of the
    // paragraph: the worst key is timed too.
    bool cascades = false;
};

QString joined(int n, const std::function<QString(int)> &item, const QString &separator = QStringLiteral(" ")) {
    QStringList parts;
    parts.reserve(n);
    for (int i = 0; i < n; ++i) parts << item(i);
    return parts.join(separator);
}

const std::vector<Shape> &shapes() {
    static const std::vector<Shape> all = {
        {"links", 5000,
         [](int n) { return joined(n, [](int i) { return QStringLiteral("[word%1](https://example.com/p/%1)").arg(i); }); }},
        {"uniform links", 5000,
         [](int n) { return joined(n, [](int i) { return QStringLiteral("[word%1](https://example.com/p/%1)").arg(1000 + i % 9000); }); },
         true},
        {"wiki links", 5000, [](int n) { return joined(n, [](int i) { return QStringLiteral("[[Note %1]]").arg(i); }); }},
        {"spans", 2000,
         [](int n) {
             return joined(n, [](int i) {
                 switch (i % 3) {
                 case 0: return QStringLiteral("**w%1**").arg(i);
                 case 1: return QStringLiteral("*w%1*").arg(i);
                 default: return QStringLiteral("~~w%1~~").arg(i);
                 }
             });
         }},
        // n characters of ordinary words on one line.
        {"plain", 100000,
         [](int n) {
             QString s = QStringLiteral("plain words on one single line of the note ").repeated(n / 43 + 1);
             s.truncate(n);
             return s;
         }},
        {"cjk", 100000,
         [](int n) {
             QString s = QStringLiteral("长篇笔记中的一段普通文字和句子，").repeated(n / 16 + 1);
             s.truncate(n);
             return s;
         }},
        {"tasks", 10000,
         [](int n) { return joined(n, [](int i) { return QStringLiteral("- [ ] task item %1").arg(i); }, QStringLiteral("\n")); }},
        {"code", 20000, [](int n) { return joined(n, [](int i) { return QStringLiteral("`c%1`").arg(i); }); }},
    };
    return all;
}

double seconds(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

std::unique_ptr<zd::RichDocEditor> openEditor(const QString &markdown) {
    zd::RichDocEditorParams params;
    params.markdown = markdown;
    auto editor = std::make_unique<zd::RichDocEditor>(std::move(params));
    editor->resize(1000, 800);
    editor->show();
    QElapsedTimer guard;
    guard.start();
    while (editor->loading() && guard.elapsed() < 600000) QTest::qWait(1);
    editor->editorView()->ensureLaidOut();
    return editor;
}

void openPlain(QTextEdit &edit, const QString &markdown) {
    edit.setMarkdown(markdown);
    benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
}

// The text node holding the most characters and the offset where keys go: the first space from
// its middle on (between two links, not inside one), else its middle.
std::pair<QString, int> largestTextNode(zd::RichDocEditor &editor) {
    const MutableDocument *document = editor.state().tryGetDocumentOrNull();
    QString id;
    int best = -1;
    int index = 0;
    const int middle = document ? document->nodeCount() / 2 : 0;
    for (const auto &node : document ? document->nodes() : std::vector<DocumentNodePtr>{}) {
        const auto *text = dynamic_cast<const TextNode *>(node.get());
        const int i = index++;
        if (!text) continue;
        // Among equals (the task items) the one in the middle.
        if (text->text().length() > best || (text->text().length() == best && i <= middle)) {
            best = text->text().length();
            id = node->id();
        }
    }
    if (best <= 0) return {id, 0};
    // A space no span covers: a link's label holds spaces too, and a key there edits the link.
    const AttributedText &chosen = nodeAs<TextNode>(document->getNodeById(id))->text();
    std::vector<bool> covered(size_t(best), false);
    for (const auto &span : chosen.spans())
        for (int i = std::max(0, span.start); i <= span.end && i < best; ++i)
            covered[size_t(i)] = true;
    for (int i = best / 2; i < best; ++i)
        if (chosen.text().at(i) == QLatin1Char(' ') && !covered[size_t(i)])
            return {id, i};
    return {id, best / 2};
}

struct KeyResult {
    double ratio = 0;
    double measured = 0;
    // The slowest key of each.
    double worst = 0;
    double baselineWorst = 0;
};

// Median seconds of one key in the editor and in QTextEdit, keys in turns.
// Without `againstQTextEdit` the editor's keys alone (QTextEdit opens some larger shapes in minutes).
KeyResult timeKeys(const QString &markdown, const std::string &label, int rounds, bool againstQTextEdit = true) {
    auto editor = openEditor(markdown);
    QApplication::setActiveWindow(editor.get());
    editor->inputWidget()->setFocus();
    QApplication::processEvents();
    QElapsedTimer guard;
    guard.start();
    while (editor->state().open().warmupJob() && guard.elapsed() < 600000) QTest::qWait(5);
    const auto [target, caret] = largestTextNode(*editor);
    editor->state().composer()->setSelectionWithReason(
        DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(caret))));
    editor->editorView()->ensureLaidOut();

    auto nodeLength = [&, id = target] {
        const auto node = editor->state().tryGetNodeById(id);
        const auto *text = dynamic_cast<const TextNode *>(node.get());
        return text ? text->text().length() : -1;
    };
    const int before = nodeLength();
    std::vector<double> keys;
    if (!againstQTextEdit) {
        for (int i = 0; i <= rounds; ++i) {
            keys.push_back(seconds([&] {
                QTest::keyClick(editor->inputWidget(), Qt::Key_X, Qt::NoModifier);
                editor->editorView()->ensureLaidOut();
            }));
        }
        keys.erase(keys.begin()); // the warm-up key
        if (nodeLength() - before != rounds + 1)
            std::printf("warning: %d of %d keys reached the paragraph\n", nodeLength() - before, rounds + 1);
        std::printf("editor key to layout, %s: %.3f ms (median of %d)\n", label.c_str(), zd::bench::median(keys) * 1e3, rounds);
        return {0, zd::bench::median(keys)};
    }
    // QTextEdit opens the text only to be timed against (at 10 N it takes minutes).
    QTextEdit edit;
    edit.resize(1000, 800);
    openPlain(edit, markdown);
    edit.show();
    QTextBlock longest = edit.document()->firstBlock();
    const QTextBlock middleBlock = edit.document()->findBlockByNumber(edit.document()->blockCount() / 2);
    for (QTextBlock b = edit.document()->firstBlock(); b.isValid(); b = b.next())
        if (b.length() > longest.length()) longest = b;
    if (edit.document()->blockCount() > 2 && longest.length() < 100) longest = middleBlock;
    QTextCursor cursor(longest);
    cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, longest.length() / 2);
    edit.setTextCursor(cursor);
    edit.setFocus();
    benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());

    std::vector<double> plainKeys;
    zd::bench::InterleavedRatio ratio("editor key to layout, " + label, "QTextEdit key to layout, " + label);
    ratio.run(
        [&] {
            const double s = seconds([&] {
                QTest::keyClick(editor->inputWidget(), Qt::Key_X, Qt::NoModifier);
                editor->editorView()->ensureLaidOut();
            });
            keys.push_back(s);
            return s;
        },
        [&] {
            const double s = seconds([&] {
                QTest::keyClick(&edit, Qt::Key_X, Qt::NoModifier);
                benchmark::DoNotOptimize(edit.document()->documentLayout()->documentSize());
            });
            plainKeys.push_back(s);
            return s;
        },
        1, rounds);
    if (nodeLength() - before != rounds + 1)
        std::printf("warning: %d of %d keys reached the paragraph\n", nodeLength() - before, rounds + 1);
    ratio.print(1.0);
    keys.erase(keys.begin()); // the warm-up key
    plainKeys.erase(plainKeys.begin());
    return {ratio.medianRatio(), zd::bench::median(keys), *std::max_element(keys.begin(), keys.end()),
            *std::max_element(plainKeys.begin(), plainKeys.end())};
}

// Median seconds of opening the note in the editor, in turns with QTextEdit::setMarkdown when
// `againstQTextEdit` (whose own opening of the larger shapes takes minutes).
double timeOpen(const QString &markdown, const std::string &label, int rounds, bool againstQTextEdit) {
    std::vector<double> mine;
    auto openMine = [&] {
        std::unique_ptr<zd::RichDocEditor> editor;
        const double s = seconds([&] { editor = openEditor(markdown); });
        mine.push_back(s);
        return s;
    };
    if (!againstQTextEdit) {
        for (int i = 0; i < rounds; ++i) openMine();
        std::printf("editor open, %s: %.3f ms (median of %d)\n", label.c_str(), zd::bench::median(mine) * 1e3, rounds);
        return zd::bench::median(mine);
    }
    zd::bench::InterleavedRatio ratio("editor open, " + label, "QTextEdit open, " + label);
    ratio.run(openMine,
              [&] {
                  QTextEdit edit;
                  edit.resize(1000, 800);
                  return seconds([&] { openPlain(edit, markdown); });
              },
              0, rounds);
    // QTextEdit reads the links as plain text; opening is held to its growth, printed below.
    ratio.print(" (for scale: no goal)");
    return zd::bench::median(mine);
}

void runShape(const Shape &shape, int rounds, bool small, bool baseline10N) {
    std::printf("== %s, N = %d\n", shape.name, shape.n);
    std::fflush(stdout);
    const QString atN = shape.markdown(shape.n);
    const std::string labelN = std::string(shape.name) + " N";
    // Two rounds of nine keys at least for a shape whose ninth key is the slow one.
    const KeyResult keysN = timeKeys(atN, labelN, shape.cascades ? std::max(rounds, 18) : rounds);
    const double keyN = keysN.measured;
    std::printf("%s: one key %.2f ms (budget 16 ms)\nratio: %.3f (key / 16 ms budget, %s; goal <= 1)\n",
                labelN.c_str(), keyN * 1e3, keyN / 0.016, labelN.c_str());
    if (shape.cascades)
        std::printf("%s: worst key %.2f ms, QTextEdit's worst %.2f ms\nratio: %.3f (worst key / QTextEdit's worst key, "
                    "%s; goal <= 1)\nratio: %.3f (worst key / 16 ms budget, %s; goal <= 1)\n",
                    labelN.c_str(), keysN.worst * 1e3, keysN.baselineWorst * 1e3, keysN.worst / keysN.baselineWorst,
                    labelN.c_str(), keysN.worst / 0.016, labelN.c_str());
    const double openN = timeOpen(atN, labelN, 3, true);
    if (small) return;
    const QString at10N = shape.markdown(10 * shape.n);
    const std::string label10N = std::string(shape.name) + " 10N";
    const double key10N = timeKeys(at10N, label10N, rounds, baseline10N).measured;
    std::printf("%s: one key %.2f ms\n", label10N.c_str(), key10N * 1e3);
    const double open10N = timeOpen(at10N, label10N, 3, false);
    std::printf("ratio: %.2f (key growth, %s, 10N / N; goal <= 12)\n", key10N / keyN, shape.name);
    std::printf("ratio: %.2f (open growth, %s, 10N / N: %.1f ms -> %.1f ms; goal <= 12)\n", open10N / openN, shape.name,
                openN * 1e3, open10N * 1e3);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    QString only;
    bool small = false;
    bool openOnly = false;
    bool baseline10N = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--editor-only-10n") == 0) baseline10N = false;
        if (std::strcmp(argv[i], "--open=10") == 0) openOnly = true;
        if (std::strncmp(argv[i], "--only=", 7) == 0) only = QString::fromUtf8(argv[i] + 7);
        if (std::strcmp(argv[i], "--small") == 0) small = true;
    }
    const int rounds = zd::bench::roundsArgument(argc, argv, 5);
    for (const Shape &shape : shapes()) {
        if (!only.isEmpty() && !QString::fromLatin1(shape.name).startsWith(only)) continue;
        if (openOnly)
            timeOpen(shape.markdown(10 * shape.n), std::string(shape.name) + " 10N", rounds, false);
        else
            runShape(shape, rounds, small, baseline10N);
    }
    return 0;
}
