// Styled text against plain text of the same words, each pair timed in turns in one run:
// - reading a paragraph of 20,000 words with a span on every word (bold, italic, inline code,
//   a Markdown link and a wiki link in turn) from block JSON and from Markdown, against
//   reading the same words without spans;
// - one typed character inside that paragraph through the edit pipeline, against one typed
//   inside the same words without spans;
// - stray and unbalanced Markdown markers repeated 10,000 times, against plain text of the
//   same length.
// `--scale=N` multiplies every size (10 checks that the cost stays near linear).
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/styled_display.h"

#include "folivane/editor/composer.h"
#include "folivane/editor/default_editor.h"
#include "folivane/editor/requests.h"
#include "folivane/model/mutable_document.h"

#include "support/ratio_reporter.h"

#include <nlohmann/json.hpp>

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

using namespace zd;
using namespace folivane;

namespace {

// Multiplies the word count and the marker repetitions, but not the rounds or the keystrokes per
// round. main keeps it at 1 or more.
int g_scale = 1;
QString g_only; // --only=PART: runs the parts whose name starts so (block, markdown, keystroke, markers)

// Matches by prefix and case, so one value can pick several parts: `--only=b` runs the block read
// and also the marker inputs bold_then_closers, backtick_runs and brackets.
bool runs(const char *part) { return g_only.isEmpty() || QString::fromLatin1(part).startsWith(g_only); }

QString word(int i) { return QStringLiteral("w%1").arg(i); }

// The visible words and their span records for block JSON.
struct StyledParagraph {
    QString plain;
    // Offsets in these records index into `plain`, so the two must grow together. It starts as an
    // array because a default JSON value is null.
    nlohmann::ordered_json spans = nlohmann::ordered_json::array();
    QString markdown;
};

// Builds the three forms in one pass so that they hold the same words in the same order: the bare
// text, the records over it, and the text with Markdown markers.
StyledParagraph styledParagraph(int words) {
    StyledParagraph p;
    QStringList md;
    for (int i = 0; i < words; ++i) {
        const QString w = word(i);
        const int start = int(p.plain.size());
        if (i)
            p.plain += QLatin1Char(' ');
        // Taken after the separating space is added, so that space stays outside the span and
        // neighbouring spans never touch.
        const int s = int(p.plain.size());
        p.plain += w;
        // The end is inclusive: word 0 covers 0 to 1, the space sits at 2, and word 1 ("w1")
        // covers 3 to 4.
        const int e = int(p.plain.size()) - 1;
        (void)start;
        nlohmann::ordered_json r = nlohmann::ordered_json::object();
        // The style follows the word's index: word 7 gives 7 % 5 = 2, a code span. Each case has
        // to give the record and the Markdown the same style, or the two reads would no longer do
        // comparable work.
        switch (i % 5) {
        case 0:
            r["kind"] = "bold";
            md << QStringLiteral("**") + w + QStringLiteral("**");
            break;
        case 1:
            r["kind"] = "italic";
            md << QLatin1Char('*') + w + QLatin1Char('*');
            break;
        case 2:
            r["kind"] = "code";
            md << QLatin1Char('`') + w + QLatin1Char('`');
            break;
        case 3:
            r["kind"] = "link";
            r["data"] = {{"url", QStringLiteral("https://example.org/%1").arg(i).toStdString()}};
            md << QLatin1Char('[') + w + QStringLiteral("](https://example.org/%1)").arg(i);
            break;
        default:
            r["kind"] = "wiki";
            r["data"] = {{"target", w.toStdString()}};
            md << QStringLiteral("[[") + w + QStringLiteral("]]");
        }
        r["start"] = s;
        r["end"] = e;
        p.spans.push_back(r);
    }
    // Joined by one space, as `plain` is, so the words are separated alike in both forms.
    p.markdown = md.join(QLatin1Char(' '));
    return p;
}

// The block's id "p" appears in the block itself, in the root list and as the key in `blocks`;
// change all three together. The inner braces of `{"p"}` make the root an array of one string.
QString blockPayload(const QString &text, const nlohmann::ordered_json &spans) {
    nlohmann::ordered_json block = {{"id", "p"}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", spans}}}};
    nlohmann::ordered_json doc = {{"format", "qxnote.draft"},
                                  {"schema_version", 1},
                                  {"payload_kind", "blocks_v1_sub"},
                                  {"updated_at", 1},
                                  {"doc", {{"root", {"p"}}, {"blocks", {{"p", block}}}}}};
    return QString::fromStdString(doc.dump());
}

// Builds a fresh reader on each call, so no state carries over between rounds; that setup is part
// of the time on both sides of the ratio. The result depends on the spans and text read, and 0
// means no paragraph came back.
size_t readBlocks(const QString &payload) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    auto nodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(payload);
    if (!nodes || nodes->empty())
        return 0;
    auto p = nodeAs<ParagraphNode>(nodes->front());
    return p ? p->text().spans().size() + size_t(p->text().length()) : 0;
}

size_t readMarkdown(const QString &markdown) {
    ManualClock clock;
    RichDocEditorState reader(clock);
    const NodeList nodes = reader.markdownReader().markdownToParagraphNodes(markdown);
    // Sums over every paragraph, since the Markdown may be split into several nodes; nodes of
    // other types add nothing.
    size_t n = 0;
    for (const auto &node : nodes)
        if (auto p = nodeAs<ParagraphNode>(node))
            n += p->text().spans().size() + size_t(p->text().length());
    return n;
}

// One paragraph in an editor, a caret in the middle of a word of it.
struct TypingEditor {
    std::shared_ptr<MutableDocument> document;
    std::shared_ptr<MutableDocumentComposer> composer;
    std::shared_ptr<Editor> editor;
    // One request serves every keystroke, so building it is not part of the timed work.
    std::shared_ptr<InsertPlainTextAtCaretRequest> request = std::make_shared<InsertPlainTextAtCaretRequest>(QStringLiteral("x"));

    // The caret depends only on the text, so a styled and a plain editor over the same words type
    // at the same place. The text needs a space in its second half: without one indexOf gives -1
    // and the caret lands at 2.
    explicit TypingEditor(const AttributedText &text) {
        document = std::make_shared<MutableDocument>(std::vector<DocumentNodePtr>{std::make_shared<ParagraphNode>(QStringLiteral("p"), text)});
        // Inside the middle word ("w<k>": after its first two characters).
        const int middle = int(text.text().indexOf(QLatin1Char(' '), text.length() / 2)) + 3;
        // The selection names the node by the same id the paragraph was given above.
        composer = std::make_shared<MutableDocumentComposer>(DocumentSelection::collapsed({QStringLiteral("p"), TextNodePosition(middle)}));
        editor = createDefaultDocumentEditor(composer, document, [](const QUrl &, std::function<void(bool)>) {});
    }
    // Runs one insertion through the editor's request pipeline. The node count is returned only to
    // give the timing a value.
    size_t type() {
        editor->execute(request);
        return size_t(document->nodeCount());
    }
};

struct Pathology {
    const char *name;
    // A plain function pointer, so the lambdas in the list cannot capture anything.
    QString (*make)(int repetitions);
};

QString repeat(const QString &piece, int n) { return piece.repeated(n); }

const std::vector<Pathology> &pathologies() {
    static const std::vector<Pathology> list = {
        {"unmatched_star", [](int n) { return repeat(QStringLiteral("*a "), n); }},
        {"nested_stars",
         [](int n) { return repeat(QStringLiteral("*a **a "), n) + QStringLiteral("b") + repeat(QStringLiteral(" a** a*"), n); }},
        {"star_underscore", [](int n) { return repeat(QStringLiteral("*a_ "), n); }},
        {"bold_then_closers", [](int n) { return QStringLiteral("a**b") + repeat(QStringLiteral("c* "), n); }},
        {"backtick_runs",
         [](int n) {
             QString s;
             // Bounded by characters, not by runs: 3 * n matches the length of a three-character
             // piece repeated n times. Run lengths go 2, 3, ... 64, 1, 2, ..., so a run meets its
             // next equal only 64 runs later, and the "a " after each keeps neighbours from
             // merging.
             for (int i = 1; s.size() < 3 * n; ++i)
                 s += QString(i % 64 + 1, QLatin1Char('`')) + QStringLiteral("a ");
             return s;
         }},
        {"unclosed_strike", [](int n) { return repeat(QStringLiteral("~~a "), n); }},
        {"brackets", [](int n) { return repeat(QStringLiteral("[a]("), n) + repeat(QStringLiteral("[[b "), n); }},
    };
    return list;
}

} // namespace

int main(int argc, char **argv) {
    // Set before the application object is built, because Qt picks its platform there. A platform
    // already chosen in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "editor*=false");
    int rounds = 9;
    for (int i = 1; i < argc; ++i) {
        // atoi gives 0 for text that is no number, and the clamp turns that into 1.
        if (std::strncmp(argv[i], "--scale=", 8) == 0)
            g_scale = std::max(1, std::atoi(argv[i] + 8));
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        if (std::strncmp(argv[i], "--only=", 7) == 0)
            g_only = QString::fromLatin1(argv[i] + 7);
    }
    QGuiApplication app(argc, argv);
    zd::bench::RatioReporter reporter;
    const int words = 20000 * g_scale;
    std::printf("scale %d: %d words, %d marker repetitions, %d rounds\n", g_scale, words, 10000 * g_scale, rounds);

    const StyledParagraph p = styledParagraph(words);
    const QString styledJson = blockPayload(p.plain, p.spans);
    // The same text with an empty span list, so the two payloads differ only in their spans.
    const QString plainJson = blockPayload(p.plain, nlohmann::ordered_json::array());
    if (runs("block"))
        zd::bench::interleave(
        reporter, "styled_block_read", [&] { return readBlocks(styledJson); }, "plain_block_read", [&] { return readBlocks(plainJson); },
        rounds);
    reporter.printRatio("styled_block_read", "block JSON, a span on every word", "plain_block_read", "same words without spans",
                        " (goal <= 3)");
    if (runs("markdown"))
        zd::bench::interleave(
        reporter, "styled_markdown_read", [&] { return readMarkdown(p.markdown); }, "plain_markdown_read",
        [&] { return readMarkdown(p.plain); }, rounds);
    reporter.printRatio("styled_markdown_read", "Markdown, a span on every word", "plain_markdown_read", "same words without spans",
                        " (goal <= 3)");

    if (runs("keystroke")) {
        ManualClock clock;
        RichDocEditorState reader(clock);
        auto styledNodes = reader.blockReader().tryBuildParagraphNodesFromBlocksV1Sub(styledJson);
        const AttributedText styled = nodeAs<ParagraphNode>(styledNodes->front())->text();
        // The plain editor takes its text from the styled paragraph as read back, so both hold
        // identical characters.
        TypingEditor styledEditor(styled), plainEditor{AttributedText(styled.text())};
        // Many keystrokes per round: each is short next to the timer's resolution.
        zd::bench::interleave(
            reporter, "styled_keystroke",
            [&] {
                size_t n = 0;
                // Keep this count equal to the one in the plain loop and to the 20 in the message
                // printed below; the ratio compares whole batches.
                for (int k = 0; k < 20; ++k)
                    n += styledEditor.type();
                return n;
            },
            "plain_keystroke",
            [&] {
                size_t n = 0;
                for (int k = 0; k < 20; ++k)
                    n += plainEditor.type();
                return n;
            },
            rounds * 3);
        std::printf("(%zu spans in the styled paragraph; times are for 20 keystrokes)\n", styled.spans().size());
        reporter.printRatio("styled_keystroke", "keystroke in the styled paragraph", "plain_keystroke",
                            "keystroke in the same words without spans", " (goal <= 2)");
    }

    for (const Pathology &path : pathologies()) {
        // "markers" selects the whole list, while an input's own name selects just that one.
        if (!runs("markers") && !runs(path.name))
            continue;
        const QString input = path.make(10000 * g_scale);
        // Sized from the input itself because the shapes differ in length: at n = 10,000
        // unmatched_star has 30,000 characters and nested_stars 14 * n + 1 = 140,001.
        const QString plain(input.size(), QLatin1Char('a'));
        const std::string name = path.name;
        zd::bench::interleave(
            reporter, name, [&] { return readMarkdown(input); }, name + "_plain", [&] { return readMarkdown(plain); }, rounds);
        reporter.printRatio(name, (name + " markers").c_str(), name + "_plain", "plain text of the same length", " (goal <= 3)");
    }
    return 0;
}
