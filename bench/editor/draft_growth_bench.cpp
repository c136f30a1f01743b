// How writing a note's draft payload and reading it back grow with the note: the whole draft
// written from the document (every block record written anew) and read back into nodes, at N
// and at 10N, the smaller size being the baseline timed in alternation in the same run. The
// printed ratio is time at 10N / time at N (goal: at most 12). Shapes: task items (10,000
// against 100,000), and one pasted line of 2 M characters against one of 20 M.
#include "core/editor/rich_doc_editor_state.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace zd;
using namespace folivane;

namespace {

NodeList taskItems(int count) {
    NodeList nodes;
    nodes.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        nodes.push_back(std::make_shared<TaskNode>(QStringLiteral("t%1").arg(i),
                                                   AttributedText(QStringLiteral("Task item %1 with a few words to do").arg(i)),
                                                   i % 3 == 0, QVariantMap{}, i % 2));
    return nodes;
}

NodeList oneLine(int characters) {
    const QString word = QStringLiteral("pasted words ");
    QString text = word.repeated(characters / int(word.size()) + 1);
    text.truncate(characters);
    return {std::make_shared<ParagraphNode>(QStringLiteral("p0"), AttributedText(text))};
}

struct Note {
    ManualClock clock;
    RichDocEditorState writer{clock};
    size_t expectedNodes = 0;
    explicit Note(const NodeList &nodes) : expectedNodes(nodes.size()) {
        DocumentOpen::OpenOptions o;
        o.skipMathNormalize = true;
        writer.open().initEditorWithNodes(nodes, o);
    }
    QString write() {
        auto payload = writer.drafts().assembleIncrementalDraftJson(true);
        if (!payload) {
            std::fprintf(stderr, "no draft was written\n");
            std::exit(1);
        }
        return payload->text;
    }
    void read(const QString &draft) {
        RichDocEditorState reader(clock);
        const auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(draft);
        if (!nodes || nodes->size() < expectedNodes) {
            std::fprintf(stderr, "the draft did not read back\n");
            std::exit(1);
        }
    }
};

double seconds(const std::function<void()> &work) {
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e9;
}

void compare(const char *shape, const NodeList &small, const NodeList &large, int rounds) {
    Note n(small), n10(large);
    const QString draft = n.write(), draft10 = n10.write();
    std::printf("== %s: drafts of %lld and %lld characters\n", shape, (long long)draft.size(), (long long)draft10.size());
    zd::bench::InterleavedRatio write(std::string("draft writing, 10N ") + shape, std::string("N ") + shape);
    write.run([&] { return seconds([&] { benchmark::DoNotOptimize(n10.write().size()); }); },
              [&] { return seconds([&] { benchmark::DoNotOptimize(n.write().size()); }); }, 1, rounds);
    write.print(12);
    zd::bench::InterleavedRatio read(std::string("draft reading back, 10N ") + shape, std::string("N ") + shape);
    read.run([&] { return seconds([&] { n10.read(draft10); }); }, [&] { return seconds([&] { n.read(draft); }); }, 1,
             rounds);
    read.print(12);
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    const std::string only = argc > 2 ? argv[2] : std::string();
    if (only.empty() || only == "tasks")
        compare("task items (10,000 and 100,000)", taskItems(10000), taskItems(100000), rounds);
    if (only.empty() || only == "line")
        compare("one pasted line (2 M and 20 M characters)", oneLine(2'000'000), oneLine(20'000'000), rounds);
    return 0;
}
