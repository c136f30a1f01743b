// One key in a short block of a long note, through the rich editor as the notes pane uses it:
// from the key event through the key handler, chain, input method, edit pipeline and layout of
// the view, then the incremental draft assembly the edit causes (the save timer itself
// excluded). The same key in a note of 1,000 blocks of the same shape is the baseline, timed in
// alternation, so the ratios say how the cost of a key grows with the note:
//   ratio at 10N / N and at 100N / N (goal: the 100,000-block note within 2x of the 1,000-block one).
// A third row goes on to what the notes pane takes from each draft as it arrives on the editor's
// thread: the outline and the ink canvases, read again from the payload's blocks where they
// changed, and the draft's text and UTF-8 bytes for the draft file where a short draft has them
// made there. The payload's map, the stored document's text and a long draft's text and bytes
// are made off that thread, by the save; until the next draft the pane holds the map and the
// text, so the next assembly cannot write over them. So the whole cost of a typing pause there
// shows.
// Shapes: task items, and mixed Markdown (headings, paragraphs, lists, tasks, quotes).
// Arguments: [rounds] [tasks|mixed] [blocks: one note only, for profiling] [nodraft|pane].
#include "core/editor/rich_doc_editor_state.h"
#include "core/ink_text/ink_text_service.h"
#include "services/saving/pane_save_road.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/input/focus_node.h"
#include "folivane/view/folivane_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QTest>

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

using namespace folivane;

namespace {

QString taskMarkdown(int blocks) {
    QStringList lines;
    lines.reserve(blocks);
    for (int i = 0; i < blocks; ++i)
        lines << (i % 3 == 0 ? QStringLiteral("- [x] Task item %1 with a few words to do")
                             : QStringLiteral("- [ ] Task item %1 with a few words to do"))
                     .arg(i);
    return lines.join(QLatin1Char('\n'));
}

// Six blocks a round: a heading, a paragraph with inline styles, two bullets, a task and a quote.
QString mixedMarkdown(int blocks) {
    QStringList parts;
    parts.reserve(blocks / 6 + 1);
    for (int i = 0; parts.size() * 6 < blocks; ++i)
        parts << QStringLiteral("## Section %1\n\n"
                                "A short paragraph %1 with **bold**, *italic* and `code` words.\n\n"
                                "- first point of %1\n- second point of %1\n\n"
                                "- [ ] a task of section %1\n\n"
                                "> a quoted line of section %1")
                     .arg(i);
    return parts.join(QStringLiteral("\n\n"));
}

QString draftOf(const QString &markdown) {
    zd::RichDocEditorState writer;
    writer.open().buildFromMarkdown(markdown, true);
    return writer.history().captureDraftJsonForSnapshot();
}

// A rich editor with the note open from its draft, as the pane opens a note it wrote before,
// and the caret in a short block near the middle.
struct OpenNote {
    std::unique_ptr<zd::RichDocEditor> editor;
    QString target;
    // The outline the pane shows, as the last draft gave it, what it was read from, and the
    // ink canvases' blobs with the blocks they were read from.
    zd::Outline outline;
    zd::OutlineReading outlineReading;
    std::shared_ptr<const zd::DraftBlocks> inkBlocks;
    QStringList inkBlobs;
    // What the pane holds of the last draft until the next one: its map still to be made
    // (which holds the draft's blocks) and its text (for the stored write).
    std::optional<zd::SharedJson> heldMap;
    zd::DraftText heldText;

    // Both notes of a comparison sit side by side in one window, as two panes do.
    OpenNote(const QString &markdown, QWidget *window) : OpenNote(markdown, draftOf(markdown), window) {}
    OpenNote(const QString &markdown, const QString &draft, QWidget *window) {
        zd::RichDocEditorParams params;
        params.markdown = markdown;
        params.draftJson = draft;
        editor = std::make_unique<zd::RichDocEditor>(std::move(params));
        window->layout()->addWidget(editor.get());
        editor->setFixedSize(800, 800);
        editor->show();
        QElapsedTimer waited;
        waited.start();
        while (editor->loading() && waited.elapsed() < 120000)
            QTest::qWait(1);
        if (editor->loading()) {
            std::fprintf(stderr, "the note never loaded\n");
            std::exit(1);
        }
        while (editor->state().open().warmupJob() && waited.elapsed() < 240000)
            QTest::qWait(5);
        editor->editorView()->ensureLaidOut();
        const auto &nodes = editor->state().tryGetDocumentOrNull()->nodes();
        for (size_t i = nodes.size() / 2; i < nodes.size(); ++i)
            if (auto text = nodeAs<TextNode>(nodes[i]); text && !nodeAs<ListItemNode>(nodes[i]) &&
                                                        text->text().length() > 10 && text->text().length() < 80) {
                target = nodes[i]->id();
                break;
            }
        if (target.isEmpty()) {
            std::fprintf(stderr, "no short block in the note\n");
            std::exit(1);
        }
        QApplication::setActiveWindow(window);
        editor->inputWidget()->setFocus();
        QApplication::processEvents();
        placeCaret();
    }
    // The caret is moved (not set where it is) so the editor takes the text input back.
    void placeCaret() {
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(4))));
        QApplication::processEvents();
        editor->state().composer()->setSelectionWithReason(
            DocumentSelection::collapsed(DocumentPosition(target, TextNodePosition(5))));
        editor->editorView()->ensureLaidOut();
    }
    int length() const { return nodeAs<TextNode>(editor->state().tryGetNodeById(target))->text().length(); }

    enum class Upto { key, draft, pane };
    // The key, the layout it causes, then up to the draft assembly or up to what the pane
    // takes from the draft; seconds.
    double key(Upto upto) {
        switchTo();
        QElapsedTimer t;
        t.start();
        QTest::keyClick(editor->inputWidget(), Qt::Key_X, Qt::NoModifier);
        editor->editorView()->ensureLaidOut();
        if (upto != Upto::key) {
            auto payload = editor->state().drafts().assembleIncrementalDraftJson(false);
            if (!payload) {
                std::fprintf(stderr, "the key made no draft\n");
                std::exit(1);
            }
            if (upto == Upto::pane) {
                const std::shared_ptr<const zd::DraftBlocks> blocks = payload->blocks();
                inkBlobs = zd::InkTextService::canvasBlobNames(*blocks, inkBlocks.get(), inkBlobs);
                inkBlocks = blocks;
                benchmark::DoNotOptimize(zd::EditorPaneSaveRoad::updateOutlineFromBlocks(outline, outlineReading, blocks));
                if (!zd::EditorPaneSaveRoad::draftBytesOffThread(payload->text))
                    benchmark::DoNotOptimize(payload->text.toUtf8());
                heldMap = payload->deferredMap();
                heldText = payload->text;
            }
        }
        return double(t.nsecsElapsed()) / 1e9;
    }
    double key(bool draft) { return key(draft ? Upto::draft : Upto::key); }
    void switchTo() {
        // Two editors take turns: each key goes to the one holding the focus then.
        if (QApplication::focusWidget() != editor->inputWidget() || !editor->focusNode()->hasPrimaryFocus()) {
            editor->inputWidget()->setFocus();
            editor->focusNode()->requestFocus();
            QApplication::processEvents();
            placeCaret();
        }
    }
};

void compare(const char *shape, QString (*markdownOf)(int), int rounds) {
    QWidget window;
    new QHBoxLayout(&window);
    window.show();
    OpenNote base(markdownOf(1000), &window);
    for (const int blocks : {10000, 100000}) {
        OpenNote note(markdownOf(blocks), &window);
        for (const auto upto : {OpenNote::Upto::key, OpenNote::Upto::draft, OpenNote::Upto::pane}) {
            const int before = note.length();
            const int baseBefore = base.length();
            const char *what = upto == OpenNote::Upto::key     ? "key"
                               : upto == OpenNote::Upto::draft ? "key and draft"
                                                               : "key, draft and what the pane takes of it";
            const std::string label = std::string(what) + ", " + std::to_string(blocks) + " " + shape;
            zd::bench::InterleavedRatio ratio(label, std::string("the same, 1,000 ") + shape);
            // The first key after the focus moves to an editor costs more than the next, in any
            // note; the user types on in one editor, so each side's timed key is its second.
            auto second = [upto](OpenNote &n) {
                (void)n.key(upto);
                return n.key(upto);
            };
            ratio.run([&] { return second(note); }, [&] { return second(base); }, 3, rounds);
            ratio.print(2.0);
            if (note.length() - before != 2 * (rounds + 3) || base.length() - baseBefore != 2 * (rounds + 3)) {
                std::fprintf(stderr, "not every key reached the document: %d %d\n", note.length() - before, base.length() - baseBefore);
                std::exit(1);
            }
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "*.debug=false");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 25;
    const std::string only = argc > 2 ? argv[2] : std::string();
    // A third argument types `rounds` keys into one note of that many blocks, for profiling.
    if (argc > 3) {
        QWidget window;
        new QHBoxLayout(&window);
        window.show();
        OpenNote note(only == "mixed" ? mixedMarkdown(std::atoi(argv[3])) : taskMarkdown(std::atoi(argv[3])), &window);
        const QByteArray upto = argc > 4 ? QByteArray(argv[4]) : QByteArray("draft");
        const auto to = upto == "nodraft" ? OpenNote::Upto::key : upto == "pane" ? OpenNote::Upto::pane : OpenNote::Upto::draft;
        double total = 0;
        for (int i = 0; i < rounds; ++i)
            total += note.key(to);
        std::printf("%d keys and drafts: %.3f ms each (in a %s)\n", rounds, total * 1e3 / rounds,
                    note.editor->state().tryGetNodeById(note.target)->typeName().toUtf8().constData());
        return 0;
    }
    if (only.empty() || only == "tasks")
        compare("task items", taskMarkdown, rounds);
    if (only.empty() || only == "mixed")
        compare("blocks of mixed Markdown", mixedMarkdown, rounds);
    return 0;
}
