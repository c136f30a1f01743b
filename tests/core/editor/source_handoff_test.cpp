// The source text handed back to the rich document after a typing pause: whatever the edit,
// the document and the draft handed on are exactly those a read of the whole text gives (ids
// aside), and blocks the edit did not touch keep their nodes.
#include "editor_state_fixture.h"

#include "core/editor/source_handoff.h"
#include "core/editor/draft_payload.h"
#include "core/editor/task_registries.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QRandomGenerator>

#include <algorithm>
#include <functional>
#include <map>

using namespace zd;
using namespace zd::test;
using namespace folivane;

namespace {

// A note with every construct the reader knows, some of them side by side.
const QString kNote = QStringLiteral(
    "# Title line\n"
    "Opening paragraph with **bold** and a [link](https://example.org).\n"
    "\n"
    "## Second heading\n"
    "> A quote\n"
    "> that goes on\n"
    "- first item\n"
    "- second item\n"
    "  - nested item\n"
    "1. numbered\n"
    "2. numbered again\n"
    "- [ ] open task\n"
    "- [x] done task <!-- due:2030-01-02T03:04:05 remind:15 -->\n"
    "| Name | Value |\n"
    "| --- | --- |\n"
    "| a | 1 |\n"
    "| b | 2 |\n"
    "After the table.\n"
    "```cpp\n"
    "int x = 1;\n"
    "\n"
    "int y = 2;\n"
    "```\n"
    "Between fences.\n"
    "$$\n"
    "x^2\n"
    "$$\n"
    "![photo](att://photo.png)\n"
    "\n"
    "*a caption*\n"
    "Text after the caption.\n"
    "<details open>\n"
    "<summary>More</summary>\n"
    "Hidden words\n"
    "</details>\n"
    "Closing words.\n"
    "\n"
    "\n"
    "\n"
    "---\n"
    "Last line of the note.");

// The payload's JSON with "updated_at" dropped and every block id replaced by its place in
// the root list, wherever it appears (keys, references between blocks).
std::string canonical(const QString &payloadText) {
    Json payload = Json::parse(payloadText.toStdString());
    std::map<std::string, std::string> ids;
    int i = 0;
    for (const Json &id : payload["doc"]["root"])
        ids[id.get<std::string>()] = "#" + std::to_string(i++);
    std::function<Json(const Json &)> rename = [&](const Json &v) -> Json {
        if (v.is_string()) {
            auto it = ids.find(v.get<std::string>());
            return it == ids.end() ? v : Json(it->second);
        }
        if (v.is_array()) {
            Json out = Json::array();
            for (const Json &e : v)
                out.push_back(rename(e));
            return out;
        }
        if (v.is_object()) {
            Json out = Json::object();
            for (auto it = v.begin(); it != v.end(); ++it) {
                auto found = ids.find(it.key());
                out[found == ids.end() ? it.key() : found->second] = rename(it.value());
            }
            return out;
        }
        return v;
    };
    payload.erase("updated_at");
    return rename(payload).dump(1);
}

struct Edit {
    const char *name;
    std::function<QString(const QString &)> apply;
    // Whether the unchanged blocks are kept (false: the whole text may be read again).
    bool bounded;
};

QString replaceOnce(const QString &text, const QString &from, const QString &to) {
    const qsizetype at = text.indexOf(from);
    EXPECT_GE(at, 0) << from.toStdString();
    QString out = text;
    out.replace(at, from.size(), to);
    return out;
}

std::function<QString(const QString &)> replacing(const char *from, const char *to) {
    return [from = QString::fromUtf8(from), to = QString::fromUtf8(to)](const QString &t) { return replaceOnce(t, from, to); };
}

const std::vector<Edit> &edits() {
    static const std::vector<Edit> cases{
        {"a word typed inside a paragraph", replacing("Between fences.", "Between the fences."), true},
        {"a fence opened in the middle splits what follows", replacing("After the table.\n", "After the table.\n```\n"), false},
        {"a fence closed early", replacing("int x = 1;\n", "int x = 1;\n```\n"), false},
        {"two list items joined", replacing("first item\n- second", "first item second"), true},
        {"a table row edited", replacing("| a | 1 |", "| a | 100 |"), true},
        {"a table row added", replacing("| b | 2 |\n", "| b | 2 |\n| c | 3 |\n"), true},
        {"a table's separator broken", replacing("| --- | --- |", "| --- |"), true},
        {"deleted across headings", replacing("Title line\nOpening paragraph with **bold** and a [link](https://example.org).\n\n## Second",
                                              "Title"),
         true},
        {"the first line edited", [](const QString &t) { return QStringLiteral("#") + t; }, true},
        {"the last line edited", [](const QString &t) { return t + QStringLiteral(" More."); }, true},
        {"a line break added at the end", [](const QString &t) { return t + QStringLiteral("\n"); }, true},
        {"the last block becomes a rule", [](const QString &t) { return t + QStringLiteral("\n***"); }, true},
        {"a line joins the quote above", replacing("- first item", "> first item"), true},
        {"a line becomes a table's header", replacing("Between fences.\n", "Between | fences.\n| --- | --- |\n"), true},
        {"a caption loses its image", replacing("![photo](att://photo.png)", "photo"), true},
        {"a paragraph becomes an image's caption", replacing("Text after the caption.", "*Text after*"), true},
        {"details opened mid-note", replacing("Closing words.", "<details>\nClosing words."), false},
        {"blank lines added between blocks", replacing("Closing words.\n", "Closing words.\n\n\n\n"), true},
        {"blank lines removed", replacing("\n\n\n---", "\n---"), true},
        {"a math block opened", replacing("Between fences.\n", "Between fences.\n$$\n"), false},
        {"a line of many changes at once", replacing("1. numbered\n2. numbered again", "1) numbered\n- [ ] now a task"), true},
        {"everything removed", [](const QString &) { return QString(); }, false},
        {"a zero-width line typed", replacing("After the table.\n", "After the table.\n\u200B\n"), true},
        {"nothing changed", [](const QString &t) { return t; }, true},
    };
    return cases;
}

class SourceHandoff : public EditorStateFixture, public ::testing::WithParamInterface<bool> {
public:
    // With the pane's virtual header and footer around the body, or without.
    void start(RichDocEditorState &s, std::vector<QString> &sink) {
        DocumentOpen::OpenInput in;
        if (GetParam()) {
            in.header = std::make_shared<ParagraphNode>(kVirtualHeaderId, AttributedText("h"));
            in.footer = std::make_shared<ParagraphNode>(kVirtualFooterId, AttributedText("f"));
        }
        in.markdown = QStringLiteral("start");
        s.onDraftPayloadChanged = [&sink](const DraftPayload &p) {
            sink.push_back(p.text);
            // The map handed on is the text's.
            EXPECT_EQ(p.map().dump(), Json::parse(p.text.toStdString()).dump());
        };
        s.open().startUp(in);
        clock.advance(0);
    }

    // What a read of the whole text gives, through the path every outside text takes.
    std::string wholeRead(const QString &markdown) {
        RichDocEditorState full(clock);
        std::vector<QString> sink;
        start(full, sink);
        full.outside().replaceAllMarkdownFromOutside(markdown);
        EXPECT_FALSE(sink.empty());
        return sink.empty() ? std::string() : canonical(sink.back());
    }

    // Hands `markdown` over and checks the result against a whole read; returns the body ids.
    QStringList handOver(const QString &markdown) {
        emitted.clear();
        state.sourceHandoff().replaceMarkdownFromSource(markdown);
        EXPECT_FALSE(emitted.empty());
        if (emitted.empty())
            return {};
        const QString delivered = emitted.back();
        // The draft handed on is the one the document gives when written whole.
        EXPECT_EQ(delivered, state.drafts().blocksV1SubDraftPayload(markdown).text);
        const std::string incremental = canonical(delivered);
        const std::string whole = wholeRead(markdown);
        EXPECT_EQ(incremental, whole);
        return bodyIds();
    }
};

TEST_P(SourceHandoff, EachEditGivesWhatAWholeReadGives) {
    for (const Edit &edit : edits()) {
        SCOPED_TRACE(edit.name);
        start(state, emitted);
        handOver(kNote);
        const QStringList before = bodyIds();
        const QString edited = edit.apply(kNote);
        const QStringList after = handOver(edited);
        if (edit.bounded) {
            EXPECT_TRUE(state.sourceHandoff().lastSourceHandoffInPlace());
            EXPECT_LT(state.sourceHandoff().lastSourceHandoffLinesRead(), int(edited.count(QLatin1Char('\n'))) + 1);
            // The blocks away from the edit are the same nodes.
            int kept = 0;
            for (const QString &id : after)
                kept += before.contains(id) ? 1 : 0;
            EXPECT_GE(kept, int(before.size()) - 10);
        }
        // And back again.
        handOver(kNote);
    }
}

TEST_P(SourceHandoff, ChainsOfRandomEditsStayEqualToWholeReads) {
    // Pieces that open, close, join and split the reader's multi-line constructs.
    const QStringList pieces{QStringLiteral("```"), QStringLiteral("$$"), QStringLiteral("\n"), QStringLiteral("\n\n"),
                             QStringLiteral("> "), QStringLiteral("| x | y |\n| --- | --- |\n"), QStringLiteral("- "),
                             QStringLiteral("- [ ] "), QStringLiteral("![p](att://p.png)\n"), QStringLiteral("*cap*"),
                             QStringLiteral("<details>\n"), QStringLiteral("</details>\n"), QStringLiteral("# "),
                             QStringLiteral("word"), QStringLiteral("|"), QStringLiteral("\u200B"), QStringLiteral("---\n"),
                             QStringLiteral("1. ")};
    QRandomGenerator random(20261218);
    start(state, emitted);
    QString text = kNote + QStringLiteral("\n") + kNote;
    handOver(text);
    int kept = 0;
    for (int step = 0; step < 150; ++step) {
        SCOPED_TRACE(step);
        const int at = int(random.bounded(int(text.size()) + 1));
        if (random.bounded(3) == 0 && !text.isEmpty()) {
            text.remove(at, int(random.bounded(12)));
        } else {
            text.insert(at, pieces[int(random.bounded(int(pieces.size())))]);
        }
        handOver(text);
        kept += state.sourceHandoff().lastSourceHandoffInPlace() ? 1 : 0;
        if (HasFailure())
            FAIL() << "after the text:\n" << text.toStdString();
    }
    // Most edits are bounded.
    EXPECT_GT(kept, 100);
}

TEST_P(SourceHandoff, AnEditInTheRichDocumentMeanwhileMakesTheNextHandOffReadTheWholeText) {
    start(state, emitted);
    handOver(kNote);
    const QString first = bodyIds().first();
    typeAt(first, 0, QStringLiteral("typed "));
    const QString edited = replaceOnce(kNote, QStringLiteral("Between fences."), QStringLiteral("Between the fences."));
    handOver(edited);
    EXPECT_FALSE(state.sourceHandoff().lastSourceHandoffInPlace());
    handOver(kNote);
    EXPECT_TRUE(state.sourceHandoff().lastSourceHandoffInPlace());
}

TEST_P(SourceHandoff, OneUndoTakesTheHandOffBack) {
    // Handed over directly: no whole read in between touches the shared reminder registry.
    const QString edited = replaceOnce(kNote, QStringLiteral("Between fences."), QStringLiteral("Between the fences."));
    start(state, emitted);
    state.sourceHandoff().replaceMarkdownFromSource(kNote);
    clock.advance(10'000);
    const QString before = state.markdownWriter().exportMarkdown();
    state.sourceHandoff().replaceMarkdownFromSource(edited);
    ASSERT_TRUE(state.sourceHandoff().lastSourceHandoffInPlace());
    EXPECT_NE(state.markdownWriter().exportMarkdown(), before);
    state.history().undo();
    clock.advance(10'000);
    EXPECT_EQ(state.markdownWriter().exportMarkdown().toStdString(), before.toStdString());
}

// Each hand-off's undo entry is the draft a whole assembly of the document before it writes,
// and undoing step by step gives back every text handed over before, newest first.
TEST_P(SourceHandoff, UndoStepsBackThroughAChainOfHandOffs) {
    const std::vector<std::pair<QString, QString>> changes{
        {QStringLiteral("Between fences."), QStringLiteral("Between the fences.")},
        {QStringLiteral("Opening paragraph"), QStringLiteral("Opening **new** paragraph")},
        {QStringLiteral("- second item\n"), QStringLiteral("- second item\n- third item\n")},
        {QStringLiteral("Text after the caption."), QStringLiteral("Text after the caption.\n\n")},
        {QStringLiteral("```cpp\n"), QStringLiteral("``cpp\n")}};
    start(state, emitted);
    state.sourceHandoff().replaceMarkdownFromSource(kNote);
    clock.advance(10'000);
    std::vector<QString> shown{state.markdownWriter().exportMarkdown()};
    QString text = kNote;
    for (const auto &[from, to] : changes) {
        SCOPED_TRACE(to.toStdString());
        text = replaceOnce(text, from, to);
        // What the undo entry of this hand-off must hold: the document as it is now, written whole.
        std::optional<DraftPayload> whole = state.drafts().assembleIncrementalDraftJson(true);
        ASSERT_TRUE(whole);
        QString expected = whole->text;
        expected.replace(EditorSnapshotHistory::kSnapshotUpdatedAtRe(), QStringLiteral("\"updated_at\":0"));
        state.sourceHandoff().replaceMarkdownFromSource(text);
        EXPECT_TRUE(state.sourceHandoff().lastSourceHandoffInPlace());
        ASSERT_FALSE(state.history().undoStack().empty());
        EXPECT_EQ(state.history().undoStack().back().draftJson.toStdString(), expected.toStdString());
        clock.advance(10'000);
        shown.push_back(state.markdownWriter().exportMarkdown());
    }
    for (size_t back = shown.size() - 1; back > 0; --back) {
        state.history().undo();
        clock.advance(10'000);
        EXPECT_EQ(state.markdownWriter().exportMarkdown().toStdString(), shown[back - 1].toStdString()) << "undo to step " << back - 1;
    }
}

// Typed in the rich document between two hand-offs: the second one's undo entry holds the typing.
TEST_P(SourceHandoff, UndoEntryAfterTypingInTheRichDocumentHoldsTheTyping) {
    start(state, emitted);
    state.sourceHandoff().replaceMarkdownFromSource(kNote);
    clock.advance(10'000);
    QString text = replaceOnce(kNote, QStringLiteral("Between fences."), QStringLiteral("Between the fences."));
    state.sourceHandoff().replaceMarkdownFromSource(text);
    ASSERT_TRUE(state.sourceHandoff().lastSourceHandoffInPlace());
    clock.advance(10'000);
    // Typed in the rich document meanwhile: the next hand-off's entry holds the typing.
    typeAt(bodyIds().first(), 0, QStringLiteral("typed "));
    text = replaceOnce(text, QStringLiteral("Opening paragraph"), QStringLiteral("Opening **new** paragraph"));
    std::optional<DraftPayload> typed = state.drafts().assembleIncrementalDraftJson(true);
    ASSERT_TRUE(typed);
    EXPECT_TRUE(typed->text.contains(QStringLiteral("typed ")));
    QString expected = typed->text;
    expected.replace(EditorSnapshotHistory::kSnapshotUpdatedAtRe(), QStringLiteral("\"updated_at\":0"));
    state.sourceHandoff().replaceMarkdownFromSource(text);
    ASSERT_FALSE(state.history().undoStack().empty());
    EXPECT_EQ(state.history().undoStack().back().draftJson.toStdString(), expected.toStdString());
    state.history().undo();
    clock.advance(10'000);
    EXPECT_TRUE(state.markdownWriter().exportMarkdown().contains(QStringLiteral("typed "))) << state.markdownWriter().exportMarkdown().toStdString();
}

// The draft a Markdown text is wrapped in: each block's full record under its id, in document
// order, and the text itself as the last block.
TEST_P(SourceHandoff, TheWrappedDraftHoldsEveryBlocksRecordAndTheMarkdown) {
    std::vector<QString> sink;
    start(state, sink);
    state.outside().replaceAllMarkdownFromOutside(kNote);
    Json root = Json::array();
    Json blocks = Json::object();
    for (const auto &node : state.tryGetDocumentOrNull()->nodes())
        if (auto record = state.blockWriter().serializeNodeToBlock(node)) {
            const std::string id = (*record)["id"].get<std::string>();
            root.push_back(id);
            blocks[id] = *record;
        }
    ASSERT_GT(root.size(), 10u);
    root.push_back("_raw_md");
    blocks["_raw_md"] = draft::rawMarkdownBlock(QStringLiteral("_raw_md"), kNote);
    Json envelope = Json::object();
    envelope["format"] = draft::kFormat;
    envelope["schema_version"] = draft::kSchemaVersion;
    envelope["payload_kind"] = draft::kPayloadKind;
    envelope["updated_at"] = clock.nowMs();
    envelope["doc"]["root"] = root;
    envelope["doc"]["blocks"] = blocks;

    const DraftPayload payload = state.drafts().blocksV1SubDraftPayload(kNote);
    EXPECT_EQ(payload.text, dumpJsonString(envelope));
    EXPECT_EQ(payload.map().dump(), envelope.dump());
}

INSTANTIATE_TEST_SUITE_P(HeaderAndFooter, SourceHandoff, ::testing::Bool());

TEST(MarkdownCuts, ReadingFromACutAloneGivesTheRestOfTheWholeRead) {
    ManualClock clock{1'700'000'000'000};
    RichDocEditorState state(clock);
    std::vector<MarkdownReader::MarkdownCut> cuts;
    const NodeList whole = state.markdownReader().markdownToParagraphNodes(kNote, &cuts);
    ASSERT_GT(cuts.size(), 5u);
    const QStringList lines = kNote.split(QLatin1Char('\n'));
    for (const auto &cut : cuts) {
        SCOPED_TRACE(cut.line);
        const NodeList rest = state.markdownReader().markdownToParagraphNodes(lines.mid(cut.line).join(QLatin1Char('\n')));
        ASSERT_EQ(rest.size(), whole.size() - size_t(cut.nodes));
        // Ids (also where a caption names its image) by place.
        auto dumpByPlace = [](const NodeList &nodes, size_t from) {
            QString out = dumpNodes(NodeList(nodes.begin() + qsizetype(from), nodes.end()));
            std::vector<size_t> order;
            for (size_t i = from; i < nodes.size(); ++i)
                order.push_back(i);
            // Longer ids first: one id may begin another.
            std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return nodes[a]->id().size() > nodes[b]->id().size(); });
            for (size_t i : order)
                out.replace(nodes[i]->id(), QStringLiteral("#%1").arg(i - from));
            return out.toStdString();
        };
        EXPECT_EQ(dumpByPlace(whole, size_t(cut.nodes)), dumpByPlace(rest, 0));
    }
    // No cut inside the quote, the table, the fences, the details, or after the image.
    for (const auto &cut : cuts)
        for (int inside : {5, 14, 15, 16, 19, 20, 21, 22, 25, 26, 28, 29, 31, 32, 33})
            EXPECT_NE(cut.line, inside) << lines[inside].toStdString();
}

} // namespace
