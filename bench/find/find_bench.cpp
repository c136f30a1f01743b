// Finding every match of a query in a note: the editor's search over its blocks against Qt's
// own text document search (QTextDocument::find from match to match) over the same text, for a
// 0.5 MB and a 5 MB note (the cost must grow with the size and no faster) and for the worst
// shape a user can paste, the whole 5 MB in one block.
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include "support/ratio_reporter.h"

#include <QGuiApplication>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdio>
#include <cstring>

namespace {

using namespace zd;

const QString kLine = QStringLiteral("lorem ipsum needle dolor sit amet, consectetur adipiscing elit sed do eiusmod tempor inci");

struct Note {
    std::vector<QString> blocks;
    QString plain; // the blocks joined by line breaks
};

// `bytes` of text in blocks of `perBlock` lines (one block holding everything for 0).
Note makeNote(int bytes, int perBlock) {
    Note n;
    const int lines = bytes / int(kLine.size() + 1);
    QString block;
    for (int i = 0; i < lines; ++i) {
        block += kLine;
        if (perBlock > 0 && (i + 1) % perBlock == 0) {
            n.blocks.push_back(block);
            block.clear();
        } else {
            block += QLatin1Char('\n');
        }
    }
    if (!block.isEmpty())
        n.blocks.push_back(block);
    for (const QString &b : n.blocks)
        n.plain += b + QLatin1Char('\n');
    return n;
}

int countWithTextDocument(const QTextDocument &document, const QString &query) {
    int count = 0;
    QTextCursor at(const_cast<QTextDocument *>(&document));
    for (;;) {
        at = document.find(query, at);
        if (at.isNull())
            return count;
        ++count;
    }
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    zd::bench::RatioReporter reporter;
    struct Shape {
        const char *name;
        int bytes;
        int perBlock;
    };
    const Shape shapes[] = {{"0.5 MB in blocks of 10 lines", 512 * 1024, 10},
                            {"5 MB in blocks of 10 lines", 5 * 1024 * 1024, 10},
                            {"5 MB in one block", 5 * 1024 * 1024, 0}};
    for (const Shape &shape : shapes) {
        const Note note = makeNote(shape.bytes, shape.perBlock);
        ManualClock clock;
        RichDocEditorState state(clock);
        NodeList nodes;
        for (size_t i = 0; i < note.blocks.size(); ++i)
            nodes.push_back(std::make_shared<folivane::ParagraphNode>(QStringLiteral("b%1").arg(i), folivane::AttributedText(note.blocks[i])));
        state.open().initEditorWithNodes(nodes);
        clock.advance(0);
        QTextDocument document;
        document.setPlainText(note.plain);
        const QString query = QStringLiteral("needle");
        const int found = state.find().findAll(query, false);
        const int expected = countWithTextDocument(document, query);
        if (found != expected) {
            std::fprintf(stderr, "%s: the editor found %d matches, the text document %d\n", shape.name, found, expected);
            return 1;
        }
        std::printf("%s: %d matches\n", shape.name, found);
        const std::string name = std::string("find ") + shape.name;
        zd::bench::interleave(
            reporter, name, [&] { return state.find().findAll(query, false); }, name + " (QTextDocument)",
            [&] { return countWithTextDocument(document, query); }, rounds);
        reporter.printRatio(name, "editor findAll", name + " (QTextDocument)", "QTextDocument::find");
    }
    return 0;
}
