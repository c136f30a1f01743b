// The hand-off after a typing pause in source mode: the whole Markdown of a 1 MB note, with one
// character changed, given back to the rich document (read into blocks, the draft of the new
// document built and handed to the save chain), against reading the same Markdown once into
// blocks with the editor's own Markdown reader. `--scale=N` multiplies the note's size (10
// checks that the cost stays near linear).
#include "core/editor/rich_doc_editor_state.h"
#include "utils/clock.h"

#include <nlohmann/json.hpp>

#include "support/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstring>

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
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            scale = std::max(1, std::atoi(argv[i] + 8));
        else if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    const QString original = noteOf(1024 * 1024 * scale);
    ManualClock clock;
    RichDocEditorState state(clock);
    state.replaceAllMarkdownFromOutside(original);
    // What the save chain takes of each hand-off: the payload's text and its map.
    size_t handed = 0;
    state.onDraftPayloadChanged = [&handed](const DraftPayload &payload) {
        handed += size_t(payload.text.size()) + payload.map().size();
    };
    // One character typed in the middle of the note, then taken back, by turns.
    QString edited = original;
    edited.insert(edited.size() / 2, QLatin1Char('x'));
    int turn = 0;
    RichDocEditorState reader(clock);
    zd::bench::RatioReporter reporter;
    zd::bench::interleave(
        reporter, "handoff",
        [&] {
            state.replaceAllMarkdownFromOutside(turn++ % 2 ? original : edited);
            return handed;
        },
        "reader", [&] { return reader.markdownToParagraphNodes(edited).size(); }, rounds);
    if (handed == 0) {
        std::fprintf(stderr, "the hand-off delivered no draft\n");
        return 1;
    }
    std::printf("note: %lld bytes\n", static_cast<long long>(original.size()) * 2);
    reporter.printRatio("handoff", "pause hand-off", "reader", "Markdown read once", " (goal <= 2)");
    return 0;
}
