// Reference and embed blocks in the real application on a real display (Xvfb), driven by the
// pointer through xdotool. A note holds a reference to a block far down note B, an embed
// "![[B]]" and an embed of a note locked with its own password: the reference card shows the
// block's text, the embed B's first 300 characters, the locked embed the encrypted notice.
// A click on the reference card opens B scrolled to that block.
#include "app_session.h"
#include "stored_vault.h"

#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/editor/embed_block_builder.h"
#include "views/editor/ref_block_builder.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/rich_body.h"

#include "folivane/view/folivane_view.h"

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QProcess>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using namespace std::chrono_literals;

// Named, not anonymous: the acceptance sources are compiled in unity batches.
namespace linked_notes_run {

// Written into note B and expected again in the reference card, so both sides use the same text.
const QString kBlockText = QStringLiteral("The block the reference names");

// 12 characters of heading and 400 digits make 412, more than the 300 an embed shows, so the card
// has to cut it.
QString lnStart() { return QStringLiteral("Start of B. ") + QStringLiteral("0123456789").repeated(40); }

// Runs one xdotool command and is true only for a normal exit with code 0. The wait polls so that
// the window in this process can go on handling the events the command causes.
bool lnXdotool(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5'000))
        return false;
    if (!test::waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20s)) {
        p.kill();
        p.waitForFinished(2'000);
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Moves first and clicks only if the move worked, since the click lands wherever the pointer is.
bool lnClickAt(QPoint global) {
    return lnXdotool({QStringLiteral("mousemove"), QString::number(global.x()), QString::number(global.y())}) &&
           lnXdotool({QStringLiteral("click"), QStringLiteral("1")});
}

// Null while no note body or rich editor is shown. It is asked for again after the click instead
// of being kept, because opening another note may bring another view.
folivane::FolivaneView *lnView(AppSession &s) {
    RichDocEditor *editor = s.body() ? s.body()->editor() : nullptr;
    return editor ? editor->editorView() : nullptr;
}

// Gives the component of a block if it has the wanted type. A block without a component yet and
// one of a different type both give null, so this can be polled while the note loads.
template <typename T> T *lnCard(AppSession &s, const QString &id) {
    folivane::FolivaneView *view = lnView(s);
    return view ? dynamic_cast<T *>(view->documentLayout().getViewComponentByNodeId(id)) : nullptr;
}

// The block's box in the viewport; empty when it is not laid out.
QRectF lnBox(AppSession &s, const QString &id) {
    folivane::FolivaneView *view = lnView(s);
    if (!view)
        return {};
    // Layout has to be current before the rectangle is read. The result is in viewport
    // coordinates, so the same block gets a different box after scrolling.
    view->ensureLaidOut();
    const auto rect = view->documentLayout().componentRect(id);
    return rect ? view->documentToViewport(*rect) : QRectF();
}

// Runs inside the application: waits for the three cards, reports their texts, clicks the
// reference and reports where B was opened. The test below judges the reported values.
void linkedNotesPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !s.giveKeyboardTo(window))
        return;
    RefBlockSimpleSurface *ref = nullptr;
    EmbedBlockComponent *embed = nullptr;
    EmbedBlockComponent *locked = nullptr;
    // All three cards are fetched anew on each poll, so the pointers used afterwards come from the
    // last successful look. The cards fill in after the note is shown, so finding them is not
    // enough: the reference needs its content and both embeds must have left the loading state.
    const bool loaded = test::waitUntil(
        [&] {
            ref = lnCard<RefBlockSimpleSurface>(s, QStringLiteral("r"));
            embed = lnCard<EmbedBlockComponent>(s, QStringLiteral("e"));
            locked = lnCard<EmbedBlockComponent>(s, QStringLiteral("l"));
            return ref && embed && locked && ref->content() && embed->body() != EmbedBlockComponent::Body::loading &&
                   locked->body() != EmbedBlockComponent::Body::loading;
        },
        20s);
    if (!loaded)
        return (void)s.fail(QStringLiteral("the cards did not load their notes"));
    AppSession::report(QStringLiteral("REF_PREVIEW"), ref->previewText());
    AppSession::report(QStringLiteral("REF_TITLE"), ref->card().targetTitle);
    AppSession::report(QStringLiteral("EMBED_TITLE"), embed->title());
    AppSession::report(QStringLiteral("EMBED_BODY"), embed->bodyText());
    // The state is reported apart from the text, so the test can tell the encrypted state itself
    // from a card that merely shows similar words.
    AppSession::report(QStringLiteral("LOCKED_KIND"),
                       locked->body() == EmbedBlockComponent::Body::encrypted ? QStringLiteral("encrypted") : QStringLiteral("other"));
    AppSession::report(QStringLiteral("LOCKED_BODY"), locked->bodyText());
    s.screenshot(QStringLiteral("cards"));

    // A click on the reference card opens B at the referenced block.
    folivane::FolivaneView *view = lnView(s);
    const QRectF box = lnBox(s, QStringLiteral("r"));
    // The click goes to a real point on the display, so the card's middle must lie inside the
    // visible part of the document.
    if (box.isEmpty() || !view->viewport()->rect().contains(box.center().toPoint()))
        return (void)s.fail(QStringLiteral("the reference card is not on screen"));
    if (!lnClickAt(view->viewport()->mapToGlobal(box.center().toPoint())))
        return (void)s.fail(QStringLiteral("xdotool did not click"));
    // The title alone could change before B is laid out. Block "blk" exists only in B, so a box
    // for it shows that B's content is in the view.
    const bool switched = test::waitUntil(
        [&] {
            const auto note = s.page() ? s.page()->state().currentNote() : nullptr;
            return note && note->title() == QStringLiteral("B") && s.body() && lnView(s) &&
                   !lnBox(s, QStringLiteral("blk")).isEmpty();
        },
        15s);
    if (!switched)
        return (void)s.fail(QStringLiteral("the reference card did not open B"));
    // The scroll to the block follows the note's load.
    test::waitUntil(
        [&] {
            // The result of this wait is not checked, as BLOCK_ON_SCREEN below reports whether the
            // block arrived.
            const QRectF target = lnBox(s, QStringLiteral("blk"));
            return lnView(s)->viewport()->rect().contains(target.center().toPoint());
        },
        10s);
    // Both boxes are read after the wait, because scrolling changes viewport coordinates.
    const QRectF target = lnBox(s, QStringLiteral("blk"));
    const QRectF first = lnBox(s, QStringLiteral("b0"));
    AppSession::report(QStringLiteral("OPENED"), s.page()->state().currentNote()->title());
    AppSession::report(QStringLiteral("BLOCK_ON_SCREEN"),
                       lnView(s)->viewport()->rect().contains(target.center().toPoint()) ? QStringLiteral("yes") : QStringLiteral("no"));
    // Any visible part of B's first paragraph counts here, while the referenced block is judged by
    // its middle.
    AppSession::report(QStringLiteral("START_ON_SCREEN"),
                       lnView(s)->viewport()->rect().intersects(first.toRect()) ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshot(QStringLiteral("opened"));
    closeMainWindow(s, window);
}

// Static initialization makes the phase known under the name that the test passes to
// runApplicationPhase.
const bool kLinkedNotesPhases = registerPhase(QStringLiteral("linked-notes"), linkedNotesPhase);

Json lnParagraph(const QString &text) {
    return Json{{"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}};
}

// Creates B and the locked note first, since the note with the cards needs B's id. The application
// then opens that note, and the last check looks at the vault's files after the run.
TEST(LinkedNotesInTheApp, ReferenceAndEmbedCardsShowNoteBAndTheReferenceOpensItAtItsBlock) {
    ASSERT_TRUE(kLinkedNotesPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("LinkedNotes"), currentTestName());
    openVaultService(vault);
    // B: its start, sixty paragraphs, then the referenced block far below the first screen.
    Json bRoot = Json::array({"b0"});
    Json bBlocks = Json::object();
    bBlocks["b0"] = lnParagraph(lnStart());
    // The blocks f1 to f60 stand between b0 and blk, so the start and the referenced block cannot
    // both be on screen and the final position shows whether B was scrolled.
    for (int i = 1; i <= 60; ++i) {
        const std::string id = "f" + std::to_string(i);
        bRoot.push_back(id);
        bBlocks[id] = lnParagraph(QStringLiteral("Filler paragraph %1").arg(i));
    }
    bRoot.push_back("blk");
    bBlocks["blk"] = lnParagraph(kBlockText);
    const StoredNote b = createStoredNote(QStringLiteral("B"), bRoot, bBlocks, Json::object());
    Json cBlocks = Json::object();
    cBlocks["c0"] = lnParagraph(QStringLiteral("kept behind its own password"));
    const StoredNote c = createStoredNote(QStringLiteral("Locked"), Json{"c0"}, cBlocks, Json::object());
    // Waits for the password to be set before going on. This uses the open vault, so it has to
    // come before closeVaultService().
    QCoro::waitFor(FileService::instance().repo().setNotePassword(c.id, QStringLiteral("note secret")));
    Json blocks = Json::object();
    blocks["p"] = lnParagraph(QStringLiteral("Cards of other notes"));
    // The reference names B by its id and the block by "blk". Its stored preview is "snippet",
    // unlike the block's text, so a card showing that text must have read it from B.
    blocks["r"] = Json{{"type", "ref_block"},
                       {"content", {{"text", "B"}}},
                       {"attrs",
                        {{"ref_id", "ref-1"}, {"ref_mode", "reference"}, {"target_note_id", b.id.toStdString()},
                         {"target_block_id", "blk"}, {"ref_preview", "snippet"}, {"target_title", "B"}}}};
    // Embeds name their note by title instead of by id, and their empty text means that what the
    // card shows has to come from the target.
    blocks["e"] = Json{{"type", "embed"}, {"content", {{"text", ""}}}, {"attrs", {{"target", "B"}}}};
    blocks["l"] = Json{{"type", "embed"}, {"content", {{"text", ""}}}, {"attrs", {{"target", "Locked"}}}};
    blocks["q"] = lnParagraph(QStringLiteral("The end"));
    const StoredNote a = createStoredNote(QStringLiteral("Alpha"), Json{"p", "r", "e", "l", "q"}, blocks, Json::object());
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    PhaseRunOptions options;
    options.timeout = 180s;
    const PhaseRun r = runApplicationPhase(QStringLiteral("linked-notes"), {QStringLiteral("note=") + a.file}, shots, options);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    EXPECT_EQ(r.value("REF_TITLE"), QStringLiteral("B")) << r.all();
    EXPECT_EQ(r.value("REF_PREVIEW"), kBlockText) << r.all();
    EXPECT_EQ(r.value("EMBED_TITLE"), QStringLiteral("B")) << r.all();
    // The 300 characters are the 12 of the heading and 288 digits; the dots are added after them.
    EXPECT_EQ(r.value("EMBED_BODY"), lnStart().left(300) + QStringLiteral("...")) << "B's first 300 characters";
    EXPECT_EQ(r.value("LOCKED_KIND"), QStringLiteral("encrypted")) << r.all();
    EXPECT_EQ(r.value("LOCKED_BODY"), QStringLiteral("Note is encrypted, click to view")) << r.all();
    EXPECT_EQ(r.value("OPENED"), QStringLiteral("B")) << r.all();
    EXPECT_EQ(r.value("BLOCK_ON_SCREEN"), QStringLiteral("yes")) << "B opened at the referenced block";
    // Without this check, a window tall enough to show all of B would pass as scrolled.
    EXPECT_EQ(r.value("START_ON_SCREEN"), QStringLiteral("no")) << "scrolled past B's start";
    // Searches the vault's files for the locked note's text, which must not be found in readable
    // form after the application has shown its card.
    EXPECT_TRUE(filesHolding(vault, QStringLiteral("kept behind its own password")).isEmpty()) << "the locked note stays sealed";
}

} // namespace linked_notes_run
