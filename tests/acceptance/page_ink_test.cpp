// Handwriting over the page of a note in the real application on a real display (Xvfb): a
// click puts the caret in the text, Control+Shift+I enters pen mode, a mouse drag beside the
// second line writes ink and Escape leaves pen mode; the closed application has stored the
// ink as an encrypted attachment named in the note's metadata with the stroke anchored to
// that line, and a second start shows the stroke again on its line.
#include "app_session.h"
#include "stored_vault.h"

#include "core/editor/wys_controller.h"
#include "core/ink/page_ink_edit.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QTest>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// The search goes through the whole widget tree and gives null when the window holds no pane.
// readyLayer accepts that null; lineRect does not, so the phases call lineRect only after
// readyLayer has returned a layer.
EditorPane *paneOf(QWidget &window) { return window.findChild<EditorPane *>(); }

PageInkLayer *readyLayer(EditorPane *pane) {
    // The layer is fetched anew on each poll, so one that appears late is still found. Any phase
    // other than loading ends the wait. After 10 s the last result is returned as it stands: null
    // if there was no layer, or a layer that is still loading.
    PageInkLayer *layer = nullptr;
    (void)waitUntil(
        [&] {
            layer = pane ? pane->pageInkLayer() : nullptr;
            return layer && layer->phase() != PageInkLoadPhase::loading;
        },
        10s);
    return layer;
}

// The rectangle is in the editor's coordinates. An id without geometry gives a null rectangle,
// which the pen phase polls for before it aims the drag.
QRectF lineRect(EditorPane *pane, const QString &id) {
    return pane->header()->controller().geometry().getBlockRect(id).value_or(QRectF());
}

// "page-ink": pen mode from the keyboard, a drag writes, Escape leaves pen mode.
void pageInkPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = paneOf(window);
    PageInkLayer *layer = readyLayer(pane);
    // This also covers a window without a pane, as readyLayer then returns null.
    if (!layer) {
        s.fail(QStringLiteral("no page ink over the page"));
        return;
    }
    RichDocEditor *editor = s.body()->editor();
    QWindow *handle = window.windowHandle();
    // The mouse events below go to the native window, so points of the editor have to be turned
    // into window coordinates first.
    const auto at = [&](QPointF p) { return editor->mapTo(&window, p.toPoint()); };
    const QRectF third = lineRect(pane, QStringLiteral("p2"));
    // The caret goes into the third line while the ink goes beside the second. An anchor on p1
    // therefore comes from where the stroke lies and not from where the caret was.
    QTest::mouseClick(handle, Qt::LeftButton, {}, at({third.left() + 10, third.center().y()}));
    AppSession::pause(200);
    s.key(Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    (void)waitUntil([&] { return pane->penMode().value(); }, 3s);
    // A wait that ran out is not a failure here: the state is reported either way and the test
    // compares it, so a missing pen mode shows up as "off".
    AppSession::report(QStringLiteral("PEN"), pane->penMode().value() ? QStringLiteral("on") : QStringLiteral("off"));
    (void)waitUntil([&] { return !lineRect(pane, QStringLiteral("p1")).isNull(); }, 3s);
    // Measured only now that pen mode has been asked for, so a layout that moved in between cannot
    // send the drag to an old position.
    const QRectF second = lineRect(pane, QStringLiteral("p1"));
    const QPointF from(second.left() + 60, second.center().y());
    QTest::mousePress(handle, Qt::LeftButton, {}, at(from), 10);
    // Ten steps of 22 px across and 2 px down: the last one, i = 10, lands at (220, 20) from the
    // start, the same point at which the button is released. The slight slope keeps the stroke
    // close to its line.
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(handle, at(from + QPointF(22 * i, 2 * i)), 12);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, at(from + QPointF(220, 20)), 12);
    // Handles what the release has queued before the strokes are counted.
    QApplication::processEvents();
    AppSession::report(QStringLiteral("STROKES"), QString::number(layer->strokes().size()));
    AppSession::report(QStringLiteral("TEXT"), s.shownText());
    s.screenshot(QStringLiteral("1-written"));
    AppSession::pause(1500);
    s.key(Qt::Key_Escape);
    (void)waitUntil([&] { return !pane->penMode().value(); }, 3s);
    AppSession::report(QStringLiteral("PEN_AFTER"), pane->penMode().value() ? QStringLiteral("on") : QStringLiteral("off"));
    // The test reads the vault from disk after this run has ended, so the ink has to be stored by
    // the time the application is gone.
    closeMainWindow(s, window);
}

// "page-ink-reopen": the stroke shows again on its line.
void pageInkReopenPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    EditorPane *pane = paneOf(window);
    PageInkLayer *layer = readyLayer(pane);
    if (!layer) {
        s.fail(QStringLiteral("no page ink over the page"));
        return;
    }
    (void)waitUntil([&] { return !layer->strokes().isEmpty(); }, 5s);
    // Reports 0 when no stroke came within the 5 s; the test then fails on the value.
    AppSession::report(QStringLiteral("REOPENED"), QString::number(layer->strokes().size()));
    // first() must not be called on an empty list.
    if (!layer->strokes().isEmpty()) {
        const std::optional<PageInkAnchor> anchor = pageInkAnchorOf(layer->anchors(), layer->strokes().first().id);
        AppSession::report(QStringLiteral("ANCHOR"), anchor ? anchor->blockId : QStringLiteral("<none>"));
    }
    AppSession::pause(300);
    s.screenshot(QStringLiteral("2-reopened"));
    closeMainWindow(s, window);
}

// Registered during static initialisation, so that a run can find the phases by name. The && stops
// at the first refusal, and the test asserts the combined result before it starts anything.
const bool kPageInkPhases = registerPhase(QStringLiteral("page-ink"), pageInkPhase) &&
                            registerPhase(QStringLiteral("page-ink-reopen"), pageInkReopenPhase);

// The nested braces become a JSON object because each inner list is a pair that starts with a
// string. The empty spans need Json::array(), since empty braces would not make an array.
Json paragraph(const char *id, const char *text) {
    return {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
}

} // namespace

// Builds a vault with three known lines, lets one run of the application write the ink, checks
// what is on disk, and then lets a second run load it. The block ids p0 to p2 are what the phases
// use to find the lines.
TEST(PageInk, HandwritingOverThePageIsStoredWithTheNoteAndShowsAgainOnItsLine) {
    ASSERT_TRUE(kPageInkPhases);
    const QString shots = freshScreenshotFolder();
    const QString vault = freshVaultFolder(QStringLiteral("PageInk"), currentTestName());
    Json blocks = Json::object();
    blocks["p0"] = paragraph("p0", "The first line of the page");
    blocks["p1"] = paragraph("p1", "Beside this line goes the handwriting");
    blocks["p2"] = paragraph("p2", "The last line");
    openVaultService(vault);
    const StoredNote note = createStoredNote(QStringLiteral("Page ink"), Json{"p0", "p1", "p2"}, blocks, Json::object());
    // This process closes the vault before the application opens it, and opens it again only after
    // that run has ended.
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(vault));

    const PhaseRun r = runApplicationPhase(QStringLiteral("page-ink"), {QStringLiteral("note=") + note.file}, shots);
    // Failures are checked first: a phase that returned early leaves its later values unreported,
    // and comparing those would hide the real reason.
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("PEN"), QStringLiteral("on")) << r.all();
    EXPECT_EQ(r.value("STROKES"), QStringLiteral("1")) << r.all();
    EXPECT_EQ(r.value("PEN_AFTER"), QStringLiteral("off")) << r.all();

    // The note's metadata names the blob and pins the stroke to the second line.
    const Json stored = readStoredDocument(vault, note.id);
    // These have to be ASSERTs: reading a missing key from a const JSON object is undefined, so
    // the test must stop before the next line does so.
    ASSERT_TRUE(stored.contains("meta")) << stored.dump();
    const Json &meta = stored["meta"];
    ASSERT_TRUE(meta.contains("page_ink_blob_id")) << meta.dump();
    const QString blob = QString::fromStdString(meta["page_ink_blob_id"].get<std::string>());
    EXPECT_TRUE(blob.startsWith(QStringLiteral("res_ink_"))) << meta.dump();
    ASSERT_TRUE(meta.contains("page_ink_anchors") && meta["page_ink_anchors"].size() == 1) << meta.dump();
    EXPECT_EQ(meta["page_ink_anchors"][0]["block"], "p1") << meta.dump();
    // The typed text is untouched by the drag.
    EXPECT_EQ(documentOf(stored)["blocks"]["p1"]["content"]["text"], "Beside this line goes the handwriting");
    openVaultService(vault);
    // Blocks until the coroutine has delivered the list, as the test itself is not a coroutine.
    const QStringList names = QCoro::waitFor(EncryptedRepo::to().notes().listAttachmentNames(note.id));
    closeVaultService();
    EXPECT_TRUE(names.contains(blob)) << names.join(',').toStdString();

    // A new run on the same vault, so the stroke it shows can only have come from storage.
    const PhaseRun again = runApplicationPhase(QStringLiteral("page-ink-reopen"), {QStringLiteral("note=") + note.file}, shots);
    ASSERT_EQ(again.failures(), QString()) << again.all();
    EXPECT_EQ(again.value("REOPENED"), QStringLiteral("1")) << again.all();
    EXPECT_EQ(again.value("ANCHOR"), QStringLiteral("p1")) << again.all();
}
