// How the Markdown codec grows with one long paragraph: for each shape a user can write or
// paste (wiki links, aliased wiki links, Markdown links, a span on every word, ...) the
// paragraph is written as Markdown (as an open and as the source mode leave it) and read from
// Markdown and from block JSON at N and at 10 N items, the two sizes timed in turns in one
// run, and the growth (time at 10 N / time at N) printed as a ratio (goal <= 12). Then the
// settle of a note holding such a paragraph after it opens (the document
// built and the Markdown written once the open's first tick runs) at N and 10 N.
// `--n=N` sets N (default 10,000), `--rounds=R` the rounds, `--only=NAME` the shapes whose
// name starts so, `--timing=TEXT` the timings whose label holds TEXT ("write", "Markdown read",
// "block JSON read"), `--settle` adds the settle timings, with and
// without the init snapshot.
#include "core/editor/rich_doc_editor_state.h"

#include "core/editor/inline_codec.h"

#include "support/ratio_reporter.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <functional>

using namespace zd;
using namespace folivane;

namespace {

struct Shape {
    const char *name;
    QString (*item)(int i); // the Markdown of the i-th item; items are joined by one space
};

QString w(int i) { return QStringLiteral("w%1").arg(i); }

const std::vector<Shape> &shapes() {
    static const std::vector<Shape> list = {
        {"wiki_links", [](int i) { return QStringLiteral("[[") + w(i) + QStringLiteral("]]"); }},
        {"adjacent_wiki_links", [](int i) { return QStringLiteral("[[") + w(i) + QStringLiteral("]]x"); }},
        {"aliased_wiki_links", [](int i) { return QStringLiteral("[[t%1|").arg(i) + w(i) + QStringLiteral("]]"); }},
        {"markdown_links", [](int i) { return QLatin1Char('[') + w(i) + QStringLiteral("](https://example.org/%1)").arg(i); }},
        {"span_every_word",
         [](int i) {
             switch (i % 5) {
             case 0: return QStringLiteral("**") + w(i) + QStringLiteral("**");
             case 1: return QLatin1Char('*') + w(i) + QLatin1Char('*');
             case 2: return QLatin1Char('`') + w(i) + QLatin1Char('`');
             case 3: return QLatin1Char('[') + w(i) + QStringLiteral("](https://example.org/%1)").arg(i);
             default: return QStringLiteral("[[") + w(i) + QStringLiteral("]]");
             }
         }},
        {"colored_words",
         [](int i) { return QStringLiteral("<mark style=\"background:#ff0\">") + w(i) + QStringLiteral("</mark>"); }},
        {"nested_spans", [](int i) { return QStringLiteral("***[[") + w(i) + QStringLiteral("]]***"); }},
        {"escaped_brackets", [](int i) { return QStringLiteral("\\[\\[") + w(i) + QStringLiteral("\\]\\] [[") + w(i) + QStringLiteral("]]"); }},
        {"unclosed_wiki_opens", [](int i) { return QStringLiteral("[[") + w(i); }},
        // A line that starts and ends as an attachment link does, and is none.
        {"open_brackets_then_links", [](int i) { return QLatin1Char('[') + w(i) + QStringLiteral(" [") + w(i) + QStringLiteral("](u)"); }},
        {"unclosed_image_opens", [](int i) { return QStringLiteral("![") + w(i) + QStringLiteral("](u"); }},
    };
    return list;
}

QString paragraphMarkdown(const Shape &shape, int items) {
    QString md;
    for (int i = 0; i < items; ++i) {
        if (i)
            md += QLatin1Char(' ');
        md += shape.item(i);
    }
    return md;
}

NodeList readNodes(const QString &markdown) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    return reader.markdownReader().markdownToParagraphNodes(markdown);
}

// The draft payload of one paragraph: its visible text and span records, as a note stores it.
QString blockPayload(const Json &content) {
    const Json block = {{"id", "p"}, {"type", "paragraph"}, {"content", content}};
    const Json doc = {{"format", "qxnote.draft"},
                      {"schema_version", 1},
                      {"payload_kind", "blocks_v1_sub"},
                      {"updated_at", 1},
                      {"doc", {{"root", {"p"}}, {"blocks", {{"p", block}}}}}};
    return QString::fromStdString(doc.dump());
}

NodeList readBlocks(const QString &payload) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payload);
    return nodes ? *nodes : NodeList();
}

// The shape's paragraph in both stored forms.
struct Note {
    QString markdown;
    QString payload;
};

Note note(const Shape &shape, int items) {
    Note n;
    n.markdown = paragraphMarkdown(shape, items);
    const NodeList read = readNodes(n.markdown);
    auto p = read.empty() ? nullptr : nodeAs<ParagraphNode>(read.front());
    n.payload = blockPayload(p ? paragraphToVisibleTextAndSpans(p->text()) : Json::object());
    return n;
}

size_t spanCount(const NodeList &nodes) {
    size_t n = 0;
    for (const auto &node : nodes)
        if (auto p = nodeAs<ParagraphNode>(node))
            n += p->text().spans().size();
    return n;
}

using Prepare = std::function<std::function<size_t()>(int)>;

// The Markdown write of the paragraph as the editor holds it after reading the note's block
// payload (an open) or its Markdown (the source mode handing the text back).
Prepare writing(const Shape &shape, bool fromMarkdown) {
    return [&shape, fromMarkdown](int items) -> std::function<size_t()> {
        const Note n = note(shape, items);
        auto nodes = std::make_shared<NodeList>(fromMarkdown ? readNodes(n.markdown) : readBlocks(n.payload));
        auto clock = std::make_shared<ManualClock>();
        auto state = std::make_shared<RichDocEditorState>(*clock);
        return [nodes, clock, state] {
            QString out;
            for (const auto &node : *nodes)
                state->markdownWriter().writeNodeMarkdown(node, out);
            return size_t(out.size());
        };
    };
}

Prepare reading(const Shape &shape, bool markdown) {
    return [&shape, markdown](int items) -> std::function<size_t()> {
        const Note n = note(shape, items);
        if (markdown)
            return [md = n.markdown] { return spanCount(readNodes(md)) + 1; };
        return [payload = n.payload] { return spanCount(readBlocks(payload)) + 1; };
    };
}

// Seconds from handing the editor the note's blocks until the open's first tick has written
// the Markdown baseline. Without the init snapshot that tick writes the draft wrapping the
// Markdown instead of the snapshot's assembly.
double settleSeconds(const NodeList &nodes, bool initSnapshot) {
    ManualClock clock;
    RichDocEditorState state(clock);
    DocumentOpen::OpenOptions o;
    o.skipMathNormalize = true;
    o.skipInitSnapshot = !initSnapshot;
    const double ns = zd::bench::nanosecondsOf([&] {
        state.open().initEditorWithNodes(nodes, o);
        clock.advance(0);
    });
    if (state.markdownWriter().lastExported().isEmpty())
        std::printf("settle: no Markdown was written\n");
    return ns / 1e9;
}

void printSettle(const Shape &shape, int n, int rounds) {
    const NodeList small = readBlocks(note(shape, n).payload);
    const NodeList large = readBlocks(note(shape, 10 * n).payload);
    for (const bool initSnapshot : {true, false}) {
        zd::bench::InterleavedRatio ratio(std::string("settle at 10N"), std::string("settle at N"));
        ratio.run([&] { return settleSeconds(large, initSnapshot); }, [&] { return settleSeconds(small, initSnapshot); }, 1, rounds);
        std::printf("%s settle after open%s, N = %d\n", shape.name, initSnapshot ? "" : " without the init snapshot", n);
        ratio.print(12);
    }
}

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;editor*=false");
    int n = 10000;
    bool settle = false;
    QString only, timing;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--n=", 4) == 0)
            n = std::max(1, std::atoi(argv[i] + 4));
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = QString::fromLatin1(argv[i] + 7);
        else if (std::strncmp(argv[i], "--timing=", 9) == 0)
            timing = QString::fromLatin1(argv[i] + 9);
        else if (std::strcmp(argv[i], "--settle") == 0)
            settle = true;
    }
    const int rounds = zd::bench::roundsArgument(argc, argv, 5);
    QGuiApplication app(argc, argv);
    for (const Shape &shape : shapes()) {
        if (!QString::fromLatin1(shape.name).startsWith(only))
            continue;
        const std::string name = shape.name;
        const Note sample = note(shape, n);
        std::printf("%s: %d items, %zu spans read from Markdown, %zu from block JSON, %lld characters\n", shape.name, n,
                    spanCount(readNodes(sample.markdown)), spanCount(readBlocks(sample.payload)),
                    static_cast<long long>(sample.markdown.size()));
        const auto growth = [&](const std::string &label, const Prepare &prepare) {
            if (QString::fromStdString(label).contains(timing))
                zd::bench::printGrowthRatio<size_t>(label, prepare, n, rounds, 12);
        };
        growth(name + " Markdown write after open", writing(shape, false));
        growth(name + " Markdown write after source mode", writing(shape, true));
        growth(name + " Markdown read", reading(shape, true));
        growth(name + " block JSON read", reading(shape, false));
        if (settle)
            printSettle(shape, n, rounds);
    }
    return 0;
}
