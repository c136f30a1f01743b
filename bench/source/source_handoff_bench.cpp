// The hand-off after a typing pause in source mode: the whole Markdown of a 1 MB note, with one
// character changed, given back to the rich document (the changed lines read into blocks, the
// draft of the new document built and handed to the save chain), against reading the same
// Markdown once into blocks with the editor's own Markdown reader: for a paragraph edited and
// for a fence marker broken (half the note changes meaning). `--scale=N` multiplies the note's
// size (10 checks that the cost stays near linear).
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include <nlohmann/json.hpp>

#include "support/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace zd;

const QString kSection = QStringLiteral(
    "# Heading one %1\n"
    "## Heading two\n"
    "> A quoted line with **bold** inside\n"
    "- A bullet with `code` and *italic*\n"
    "  - A nested bullet with a [link](https://example.org/page)\n"
    "- [ ] An open task with **bold** words\n"
    "- [x] A finished task\n"
    "1. A numbered item with $x^2 + y^2$ math\n"
    "| Column | Other |\n"
    "| --- | --- |\n"
    "| cell one | cell two |\n"
    "```cpp\n"
    "int answer = 42;\n"
    "```\n"
    "A paragraph of ordinary words with `inline code`, **strong words**, *slanted words*, "
    "~~struck words~~ and a [link to somewhere](https://example.org/x).\n"
    "\n");

QString noteOf(int bytes) {
    QString text;
    text.reserve(bytes + kSection.size() * 2);
    for (int i = 0; text.size() * 2 < bytes; ++i)
        text += kSection.arg(i);
    return text;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int scale = 1;
    int rounds = 9;
    // `--only=paragraph` or `--only=fence` runs one shape, for profiling.
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    const QString original = noteOf(1024 * 1024 * scale);
    ManualClock clock;
    RichDocEditorState state(clock);
    state.sourceHandoff().replaceMarkdownFromSource(original);
    // What the save chain takes of each hand-off: the payload's text and its map.
    size_t handed = 0;
    state.onDraftPayloadChanged = [&handed](const DraftPayload &payload) {
        handed += size_t(payload.text.size()) + payload.map().size();
    };
    RichDocEditorState reader(clock);
    zd::bench::RatioReporter reporter;
    int rebuilt = 0;
    // One character typed at `at`, then taken back, by turns.
    auto compare = [&](const char *name, const char *label, qsizetype at) {
        if (!only.empty() && only != name)
            return;
        QString edited = original;
        edited.insert(at, QLatin1Char('x'));
        int turn = 0;
        zd::bench::interleave(
            reporter, name,
            [&] {
                state.sourceHandoff().replaceMarkdownFromSource(turn++ % 2 ? original : edited);
                if (!state.sourceHandoff().lastSourceHandoffInPlace())
                    ++rebuilt;
                return handed;
            },
            std::string(name) + "-reader", [&] { return reader.markdownReader().markdownToParagraphNodes(edited).size(); }, rounds);
        reporter.printRatio(name, label, std::string(name) + "-reader", "Markdown read once", " (goal <= 2)");
    };
    // The usual pause: a word typed into a paragraph in the middle of the note.
    compare("paragraph", "pause hand-off, a paragraph edited", original.indexOf(QStringLiteral("ordinary words"), original.size() / 2));
    // The worst shape: a fence marker in the middle broken, so that every fence after it opens
    // where it closed before and half of the note reads anew.
    compare("fence", "pause hand-off, a fence marker broken", original.indexOf(QStringLiteral("```cpp"), original.size() / 2));
    if (handed == 0) {
        std::fprintf(stderr, "the hand-off delivered no draft\n");
        return 1;
    }
    std::printf("note: %lld bytes; hand-offs that read the whole text: %d\n", static_cast<long long>(original.size()) * 2,
                rebuilt);
    return 0;
}
