// A reply streaming into the chat: the reply bubble is handed the growing text once per
// notification (every 200 characters, the controller's 50 ms of a fast stream) and laid out
// at 480 px, against Qt's bare Markdown reader laying out the same growing text at that
// width. Shapes: prose with a code block every few paragraphs; one code block per short
// paragraph (the most views per text); and a single unbroken line (the worst shape a user
// can paste into a reply they ask about). `--scale=N` multiplies the reply size (10 checks
// that the cost per notification stays near linear in the text).
#include "views/ai/chat/assistant_message_bubble.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QApplication>
#include <QTextDocument>

#include <cstdio>
#include <cstring>

using namespace zd;

namespace {

QString proseWithCode(int size) {
    QString s;
    int n = 0;
    while (s.size() < size) {
        s += QStringLiteral("Some **bold** words, `inline code` and a [link](https://example.org) in a paragraph "
                            "that runs for a while so that it wraps.\n\n");
        if (++n % 4 == 0)
            s += QStringLiteral("```cpp\nint main() {\n    return 0;\n}\n```\n\n");
    }
    s.truncate(size);
    return s;
}

QString manyFences(int size) {
    QString s;
    while (s.size() < size)
        s += QStringLiteral("Step:\n```\nrun it\n```\n");
    s.truncate(size);
    return s;
}

QString unbroken(int size) { return QString(size, QLatin1Char('x')); }

constexpr int kChunk = 200;

double streamIntoBubble(const QString &text) {
    ChatMessage m(QStringLiteral("r"), ChatMessageRole::assistant, QString());
    m.isStreaming = true;
    AssistantBubbleInputs in;
    in.foreground = QColor(0x2A, 0x34, 0x20);
    in.background = QColor(0xEF, 0xF3, 0xE8);
    AssistantMessageBubble bubble(m, in);
    double total = 0;
    for (qsizetype at = kChunk; at < text.size() + kChunk; at += kChunk) {
        m.content = text.left(at);
        bubble.setMessage(m, in);
        total += bubble.heightForWidth(480);
        bubble.resize(480, 100);
    }
    m.isStreaming = false;
    bubble.setMessage(m, in);
    return total + bubble.heightForWidth(480);
}

double streamIntoDocument(const QString &text) {
    double total = 0;
    QTextDocument doc;
    for (qsizetype at = kChunk; at < text.size() + kChunk; at += kChunk) {
        doc.setMarkdown(text.left(at), QTextDocument::MarkdownDialectGitHub);
        doc.setTextWidth(480);
        total += doc.size().height();
    }
    doc.setMarkdown(text, QTextDocument::MarkdownDialectGitHub);
    doc.setTextWidth(480);
    return total + doc.size().height();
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
    const int size = 4 * 1024 * scale;
    std::printf("scale %d: replies of %d characters, a notification every %d, %d rounds\n", scale, size, kChunk, rounds);
    const QString prose = proseWithCode(size);
    const QString fences = manyFences(size);
    const QString line = unbroken(size);
    volatile double sink = 0;
    for (int r = 0; r < rounds; ++r) {
        zd::bench::timeRound("prose", [&] { sink = sink + streamIntoBubble(prose); },
                             [&] { sink = sink + streamIntoDocument(prose); });
        zd::bench::timeRound("fences", [&] { sink = sink + streamIntoBubble(fences); },
                             [&] { sink = sink + streamIntoDocument(fences); });
        zd::bench::timeRound("unbroken", [&] { sink = sink + streamIntoBubble(line); },
                             [&] { sink = sink + streamIntoDocument(line); });
    }
    zd::bench::printMedianRatio(zd::bench::pairedSamples()["prose"], "reply bubble, prose with code blocks",
                                "QTextDocument::setMarkdown, same text");
    zd::bench::printMedianRatio(zd::bench::pairedSamples()["fences"], "reply bubble, a code block per paragraph",
                                "QTextDocument::setMarkdown, same text");
    zd::bench::printMedianRatio(zd::bench::pairedSamples()["unbroken"], "reply bubble, one unbroken line",
                                "QTextDocument::setMarkdown, same text");
    return 0;
}
