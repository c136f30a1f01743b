// A keystroke in the Markdown source editor, up to the restyled layout of the changed line,
// against the same keystroke in a plain QPlainTextEdit without a highlighter holding the same
// text. Shapes: a 1 MB note made of every construct the styling knows, the same at 10 MB (the
// cost must not grow with the note), and the worst a user can paste: one 1 MB line full of
// stray asterisks (the changed line is the whole note).
#include "views/source/markdown_source_editor.h"
#include "views/source/markdown_source_highlighter.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextLayout>

#include <cstdio>
#include <cstring>

namespace {

using namespace zd;

// One screenful of every construct: headings, a rule, quotes, a callout, bullets at three
// levels, tasks open and done, numbered items, a table, a fence with code, and paragraphs with
// inline code, bold, italic, strike-through, links, images and math.
const QString kSection = QStringLiteral(
    "# Heading one %1\n"
    "## Heading two\n"
    "### Heading three\n"
    "#### Heading four\n"
    "\uFF03 Full-width heading\n"
    "---\n"
    "> A quoted line with **bold** inside\n"
    "> [!NOTE] A callout that stands out\n"
    "- A bullet with `code` and *italic*\n"
    "  - A nested bullet with a [link](https://example.org/page)\n"
    "    + A deeper bullet with ~~struck~~ text\n"
    "- [ ] An open task with **bold** words\n"
    "- [x] A finished task, struck through\n"
    "1. A numbered item with $x^2 + y^2$ math\n"
    "2. Another numbered item with ![an image](pics/photo.png)\n"
    "| Column | Other | Third |\n"
    "| --- | --- | --- |\n"
    "| cell one | cell two | cell three |\n"
    "```cpp\n"
    "// a comment line in code\n"
    "int answer = 42; return \"text\" + 'c';\n"
    "if (answer) { const double d = 3; }\n"
    "```\n"
    "A paragraph of ordinary words with `inline code`, **strong words**, *slanted words*, "
    "~~struck words~~, a [link to somewhere](https://example.org/x), ![a picture](p.png) and $a+b$.\n"
    "Plain prose follows here, long enough to wrap once or twice in a window of ordinary width, "
    "so that the layout of a changed line is real work and not a trivial single short run.\n"
    "\n");

QString everyConstructNote(int bytes) {
    QString text;
    text.reserve(bytes + kSection.size() * 2);
    for (int i = 0; text.size() * 2 < bytes; ++i)
        text += kSection.arg(i);
    return text;
}

// One line of words with asterisks strewn about: single ones, doubles, and runs.
QString strayAsteriskLine(int bytes) {
    QRandomGenerator rng(1218);
    static const char *const words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "*", "**", "*a", "b*", "***", "x*y"};
    QString line;
    line.reserve(bytes / 2 + 16);
    while (line.size() * 2 < bytes) {
        line += QLatin1String(words[rng.bounded(quint32(std::size(words)))]);
        line += QLatin1Char(' ');
    }
    return line;
}

// The offsets where successive keystrokes land: the end of each line from the note's middle
// on, one line after the other (every kind of line in turn), or only of the lines beginning
// with `only` when it is given; along the line when the note is one line.
std::vector<int> keystrokeOffsets(const QString &text, int count, const QString &only) {
    std::vector<int> out;
    int lineStart = int(text.lastIndexOf(QLatin1Char('\n'), text.size() / 2)) + 1;
    while (int(out.size()) < count) {
        int lineEnd = int(text.indexOf(QLatin1Char('\n'), lineStart));
        if (lineEnd < 0)
            lineEnd = int(text.size());
        if (lineEnd - lineStart > text.size() / 2) {
            out.push_back(int(text.size() / 2) + int(out.size()) * 7);
            continue;
        }
        if (lineEnd > lineStart && (only.isEmpty() || QStringView(text).mid(lineStart).startsWith(only)))
            out.push_back(lineEnd);
        lineStart = lineEnd + 1;
        if (lineStart >= text.size())
            std::abort(); // the note is too short for the rounds asked for
    }
    return out;
}

// Puts the caret at `offset` (its line is laid out then, as the line a user types in is).
void placeCaret(QPlainTextEdit &editor, int offset) {
    QTextCursor c = editor.textCursor();
    c.setPosition(offset);
    editor.setTextCursor(c);
}

void typeKey(QPlainTextEdit &editor) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QApplication::sendEvent(&editor, &press);
    QApplication::sendEvent(&editor, &release);
}

// The changed line is laid out (the layout does it as the change arrives; this makes sure).
int laidOutLines(QPlainTextEdit &editor) {
    const QTextBlock block = editor.textCursor().block();
    (void)editor.document()->documentLayout()->blockBoundingRect(block);
    return block.layout()->lineCount();
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    QApplication app(argc, argv);
    int rounds = 15;
    int only = -1; // --shape=N runs the N-th shape alone (0 to 3)
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--shape=", 8) == 0)
            only = std::atoi(argv[i] + 8);
    }
    constexpr int kKeysPerRound = 20;
    struct Shape {
        const char *name;
        QString text;
        int keys;
        QString only; // the kind of line typed in; every kind when empty
    };
    std::vector<Shape> shapes;
    if (only < 0 || only == 0)
        shapes.push_back({"1 MB of every construct, typing in each kind of line", everyConstructNote(1 << 20), kKeysPerRound, {}});
    if (only < 0 || only == 1)
        shapes.push_back({"10 MB of every construct, typing in each kind of line", everyConstructNote(10 << 20), kKeysPerRound, {}});
    if (only < 0 || only == 2)
        shapes.push_back({"1 MB of every construct, typing in the lines densest with inline forms", everyConstructNote(1 << 20),
                          kKeysPerRound / 2, QStringLiteral("A paragraph")});
    if (only < 0 || only == 3)
        shapes.push_back({"one 1 MB line of stray asterisks", strayAsteriskLine(1 << 20), 3, {}});
    int failures = 0;
    for (const Shape &shape : shapes) {
        MarkdownSourceEditor styled;
        QPlainTextEdit plain;
        for (QPlainTextEdit *e : {static_cast<QPlainTextEdit *>(&styled), &plain}) {
            e->resize(900, 700);
            e->setFont(styled.font());
            e->show();
        }
        styled.loadText(shape.text);
        plain.setPlainText(shape.text);
        QApplication::processEvents();
        const std::vector<int> offsets = keystrokeOffsets(shape.text, (rounds + 2) * shape.keys, shape.only);
        size_t nextStyled = 0, nextPlain = 0;
        // Each side types its next keys, timed from the key press to the laid-out line; the
        // offsets move on as the text grows by one per key.
        auto typeKeys = [&](QPlainTextEdit &editor, size_t &next) {
            double seconds = 0;
            for (int k = 0; k < shape.keys; ++k, ++next) {
                placeCaret(editor, offsets[next] + int(next));
                seconds += zd::bench::nanosecondsOf([&] {
                    typeKey(editor);
                    if (laidOutLines(editor) <= 0)
                        std::abort();
                }) / 1e9;
            }
            QApplication::processEvents();
            return seconds;
        };
        const qint64 linesBefore = styled.highlighter()->linesStyled();
        zd::bench::InterleavedRatio ratio(std::string("keystroke, ") + shape.name + ", styled source editor",
                                          "QPlainTextEdit without highlighter");
        ratio.run([&] { return typeKeys(styled, nextStyled); }, [&] { return typeKeys(plain, nextPlain); }, 2, rounds);
        // The check that the styling kept up: the same text on both sides, and only the typed
        // lines were restyled.
        if (styled.toPlainText() != plain.toPlainText()) {
            std::fprintf(stderr, "%s: the two editors hold different texts\n", shape.name);
            ++failures;
        }
        const qint64 restyled = styled.highlighter()->linesStyled() - linesBefore;
        std::printf("%s: %zu keystrokes restyled %lld lines\n", shape.name, nextStyled, static_cast<long long>(restyled));
        if (restyled > qint64(nextStyled) * 2) {
            std::fprintf(stderr, "%s: a keystroke restyled more than its line\n", shape.name);
            ++failures;
        }
        ratio.print(1.5);
    }
    return failures ? 1 : 0;
}
