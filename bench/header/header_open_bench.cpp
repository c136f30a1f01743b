// Opening a note header with large fields against Qt's own text editors showing the same text:
// an academic header (title, subtitle, author line, abstract, each 100 KB) built and laid out
// at 800 px, against four plain QTextEdits given the same texts and laid out at that width.
// Two shapes: words, and one unbroken run of letters (the worst shape a user can paste); the
// baseline always shows the words. `--scale=N` multiplies the field size (10 gives 1 MB fields,
// which checks that the cost stays near linear).
#include "views/header/note_header_builder.h"
#include "views/header/note_header_state.h"

#include "support/screen_bench.h"
#include "support/ratio_reporter.h"

#include <QApplication>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>
#include <cstring>

using namespace zd;

namespace {

QString wordsOf(int size) {
    QString s;
    s.reserve(size + 16);
    while (s.size() < size)
        s += QStringLiteral("lorem ipsum dolor ");
    s.truncate(size);
    return s;
}

std::shared_ptr<NoteHeaderViewModel> academicModel(const QString &text) {
    NoteHeaderViewModel::Values v;
    v.title = text;
    v.subtitle = text;
    v.authorLine = text;
    v.abstractText = text;
    v.headerStyle = HeaderStyle::academic;
    v.topMargin = 40;
    return std::make_shared<NoteHeaderViewModel>(kNoteHeaderNodeId, std::move(v));
}

double openHeader(const QString &text) {
    NoteHeaderComponentState state(academicModel(text), nullptr, {}, true);
    return state.layoutAt(800);
}

double plainEditors(const QString &text) {
    double total = 0;
    for (int i = 0; i < 4; ++i) {
        QTextEdit edit;
        edit.setPlainText(text);
        edit.document()->setTextWidth(800);
        total += edit.document()->size().height();
    }
    return total;
}

} // namespace

int main(int argc, char **argv) {
    int scale = 1;
    int rounds = 5;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = std::max(1, std::atoi(argv[i] + 8));
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    zd::bench::prepareScreenBench();
    QApplication app(argc, argv);
    const int size = 100 * 1024 * scale;
    std::printf("scale %d: fields of %d characters, %d rounds\n", scale, size, rounds);
    const QString words = wordsOf(size);
    const QString unbroken(size, QLatin1Char('x'));
    volatile double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        zd::bench::timeRound("words", [&] { sink = sink + openHeader(words); }, [&] { sink = sink + plainEditors(words); });
        zd::bench::timeRound("unbroken", [&] { sink = sink + openHeader(unbroken); }, [&] { sink = sink + plainEditors(words); });
    }
    zd::bench::printMedianRatio(zd::bench::pairedSamples()["words"], "academic header, word fields", "four QTextEdits, same words");
    zd::bench::printMedianRatio(zd::bench::pairedSamples()["unbroken"], "academic header, unbroken runs",
                                "four QTextEdits, words of the same size");
    return 0;
}
