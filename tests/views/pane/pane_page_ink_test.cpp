// The editor pane hosting page ink over a note of a real encrypted vault, driven with real
// mouse events: in pen mode a drag is ink stored with the note's page-ink metadata, out of it
// the editor gets the pointer; a note switch ends pen mode and writes the ink; a reopened note
// shows its ink on its block; room grows below the document for ink; handwriting turns into
// a paragraph after its block through a scripted recogniser.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_header.h"
#include "views/pane/pane_page_ink.h"
#include "views/pane/rich_body.h"
#include "views/pane/pane_status_row.h"
#include "services/vault/encrypted_repo.h"
#include "folivane/view/folivane_view.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/wys_controller.h"
#include "core/ink/page_ink_edit.h"
#include "core/ink/page_ink_layout.h"
#include "core/ink_text/ink_text_service.h"
#include "services/saving/ink_stroke_store.h"
#include "core/history/note_history_service.h"
#include "services/history/vault_history.h"
#include "services/saving/pane_save_road.h"
#include "views/editor/rich_doc_editor.h"
#include "views/ink_canvas/ink_stroke_collector.h"
#include "views/ink_canvas/ink_to_text_dialog.h"
#include "views/ink_canvas/page_ink_convert.h"
#include "views/ink_canvas/page_ink_layer.h"
#include "views/ink_canvas/page_ink_tool_strip.h"
#include "views/ink_canvas/scripted_ink_text_host.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/view/scroll_position.h"


#include "pane_window_test.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// The fixture puts one editor pane in a window over the base class's note, with an ink stroke
// store and a handwriting service of its own. A test opens the note through openOn or
// openWithLines, mostly switches the pen on, and sends drags to the native window so that Qt
// decides which widget gets them. It then compares three places: the strokes and anchors in the
// layer, the metadata of the entry in memory, and what can be read back from the vault. The pane
// borrows the store and the service, so TearDown has to take the window down before either of
// them.
class PanePageInk : public test::PaneWindowTest {
protected:
    PanePageInk() : PaneWindowTest(QStringLiteral("Ink page")) {}

    void SetUp() override {
        PaneWindowTest::SetUp();
        m_store = std::make_unique<InkStrokeStore>(InkVaultAccess::forStore(EncryptedRepo::to()));
        // Every recognition request gets the same reading, whatever was drawn. The tests can
        // therefore expect exactly these two words, and they check where the text goes, not how
        // well strokes are read.
        m_host.answer = [](int, const QVariantMap &a) { return test::ScriptedHost::reading(a, "written words"); };
        m_service = std::make_unique<InkTextService>(std::make_unique<InkTextBridge>(
            m_host.channel(), InkTextBridge::thisPlatform(), std::nullopt, QList<QLocale>{}, QLocale(QLocale::English)));
        InkTextOperations ops;
        // These callbacks keep the service away from the vault: a read finds nothing, a write is
        // dropped and no note reports a password. A reading can then only come from the scripted
        // host, which is what makes the checks on m_host.calls meaningful.
        ops.readVaultBlob = [](QString) -> QCoro::Task<std::optional<QByteArray>> { co_return std::nullopt; };
        ops.writeVaultBlob = [](QString, QByteArray) -> QCoro::Task<void> { co_return; };
        ops.hasNotePassword = [](QString) -> QCoro::Task<bool> { co_return false; };
        m_service->setOperations(ops);
        // Initialisation is waited for here so that the service is ready before any pane is handed
        // a pointer to it.
        test::wait(m_service->init(m_recognised.path(), true));
    }
    void TearDown() override {
        // The window goes first because its pane got raw pointers to the store and the service.
        // Deleting it is harmless when a test has already closed the window and set m_window to
        // null.
        delete m_window;
        m_window = nullptr;
        // A failed write becomes a test failure instead of an exception leaving TearDown, so the
        // service and the base class are still torn down after it.
        try {
            test::wait(m_store->flushAll());
        } catch (const std::exception &e) {
            ADD_FAILURE() << e.what();
        }
        // Events queued by the closing pane run while the store and the service still exist.
        QApplication::processEvents();
        m_store.reset();
        m_service->dispose();
        m_service.reset();
        PaneWindowTest::TearDown();
    }

    // The store and the service are lent, not given. Each call of onSettingsChanged appends a full
    // copy of the settings, so a test can count the saves as well as read the last one.
    EditorPaneInputs inputs() {
        EditorPaneInputs in;
        in.settings.previewMode = QStringLiteral("wysiwyg");
        in.settings.pageInkToolbarVertical = true; // a column at the right edge, clear of the text
        in.onChanged = [] {};
        in.inkStrokeStore = m_store.get();
        in.inkTextService = m_service.get();
        in.onSettingsChanged = [this](const AppSettings &s) { m_savedSettings.push_back(s); };
        return in;
    }
    // Returns true once the body exists, the note is loaded and the window is exposed; the
    // exposure matters because drag and click send their events to the native window. m_window is
    // simply overwritten, so a test that opens a second time deletes the first window beforehand.
    bool openOn(std::shared_ptr<NoteEntry> entry, EditorPaneInputs in) {
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        in.clock = &m_clock;
        in.vault = zd::test::openedPaneVault();
        m_pane = new EditorPane(std::move(entry), std::move(in), NoteService::instance(), NoteDrafts::instance(), m_window);
        layout->addWidget(m_pane);
        m_window->resize(800, 420);
        m_window->show();
        QApplication::setActiveWindow(m_window);
        return waitUntil([&] { return m_pane->body() && m_pane->loaded(); }, 10s) && QTest::qWaitForWindowExposed(m_window);
    }
    // Opens the note with three lines typed into it.
    void openWithLines() {
        // A failed ASSERT in this helper returns from the helper only, and the calling test
        // carries on with its next line.
        ASSERT_TRUE(openOn(m_note.entry, inputs()));
        m_pane->body()->focusAtEnd();
        QApplication::processEvents();
        QWidget *input = m_pane->body()->inputWidget();
        QTest::keyClicks(input, QStringLiteral("first"));
        // Return starts a new block, so the indices 0, 1 and 2 passed to blockRect and blockId
        // stand for first, second and third throughout the tests.
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClicks(input, QStringLiteral("second"));
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClicks(input, QStringLiteral("third"));
        ASSERT_TRUE(waitUntil([&] { return bodyTexts() == QStringList({"first", "second", "third"}); }));
        ASSERT_NE(m_pane->pageInkLayer(), nullptr);
        // The ink is loaded separately from the text, so a loaded note does not yet mean a ready
        // layer. Tests draw only after this point.
        ASSERT_TRUE(waitUntil([&] { return m_pane->pageInkLayer()->phase() == PageInkLoadPhase::ready; }));
    }

    WysController &controller() { return m_pane->header()->controller(); }
    RichDocEditor *editor() { return m_pane->body()->editor(); }
    PageInkLayer *layer() { return m_pane->pageInkLayer(); }
    // Gives the text nodes in document order without the virtual header and footer, which would
    // otherwise shift each index. Nodes of other kinds are skipped too, and a layout that has no
    // document yet gives an empty list.
    std::vector<std::shared_ptr<const folivane::TextNode>> bodyNodes() {
        std::vector<std::shared_ptr<const folivane::TextNode>> out;
        for (const auto &node : controller().geometry().getDocumentNodes().value_or(std::vector<folivane::DocumentNodePtr>{}))
            if (auto text = folivane::nodeAs<folivane::TextNode>(node); text && node->id() != kVirtualHeaderId && node->id() != kVirtualFooterId)
                out.push_back(text);
        return out;
    }
    QStringList bodyTexts() {
        QStringList out;
        for (const auto &n : bodyNodes())
            out << n->text().text();
        return out;
    }
    // An index past the last text node throws from at() instead of reading beyond the list.
    QString blockId(int index) { return bodyNodes().at(size_t(index))->id(); }
    // A null rectangle means that the layout has no place for the block at the moment, as can
    // happen while the page is laid out again; callers wait for it to become non-null. The
    // rectangle is in the editor's coordinates and moves when the page scrolls.
    QRectF blockRect(int index) { return controller().geometry().getBlockRect(blockId(index)).value_or(QRectF()); }
    // Reports the block holding the extent, the moving end of the selection. No selection gives
    // nullopt, which differs from every block id.
    std::optional<QString> caretBlock() {
        const auto selection = editor()->state().composer()->selection();
        return selection ? std::optional<QString>(selection->extent().nodeId()) : std::nullopt;
    }

    // A mouse drag over the page, in the editor's coordinates, as the window routes it.
    void drag(QPointF from, QPointF to) {
        // Both ends are mapped to the window because the events go to its QWindow. Whether the ink
        // layer or the editor receives them is then settled by what lies under the pointer, as
        // with a real mouse.
        const QPoint a = editor()->mapTo(m_window, from.toPoint());
        const QPoint b = editor()->mapTo(m_window, to.toPoint());
        QTest::mousePress(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, a);
        // The drag is split into six moves with a pause before each, so that it arrives as a path
        // and not as a single jump. Multiplying before dividing makes the last move land exactly
        // on b: a drag 130 wide has moves at 22, 43, 65, 87, 108 and 130.
        for (int i = 1; i <= 6; ++i) {
            QTest::qWait(12);
            QTest::mouseMove(m_window->windowHandle(), a + (b - a) * i / 6);
        }
        QTest::mouseRelease(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, b);
        QApplication::processEvents();
    }
    void click(QPointF at) {
        QTest::mouseClick(m_window->windowHandle(), Qt::LeftButton, Qt::NoModifier, editor()->mapTo(m_window, at.toPoint()));
        QApplication::processEvents();
    }

    // The stored document's metadata once everything pending has been written.
    Json storedMeta(const QString &noteId) {
        // The order matters: the pane first hands over its pending changes, the barrier then waits
        // for the queued writes, and only then is the cache dropped so that the read has to go to
        // storage. Clearing the cache earlier could let a late write fill it again.
        QCoro::waitFor(m_pane->flushAndWait());
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearAllPrimaryJsonCache();
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(noteId));
        // A missing document and a document without metadata both give a null Json, on which
        // contains() is false.
        return doc && (*doc)->contains("meta") ? (**doc)["meta"] : Json();
    }
    // The strokes of a blob as they reached the vault.
    std::optional<QList<InkStroke>> writtenStrokes(const QString &noteId, const QString &blob) {
        // A new store has no strokes in memory, so what it loads is what was written, whereas
        // m_store could answer with strokes still waiting to be saved.
        InkStrokeStore fresh(InkVaultAccess::forStore(EncryptedRepo::to()));
        InkLoadResult r = test::wait(fresh.load(noteId, blob));
        const auto *loaded = std::get_if<InkLoadResultLoaded>(&r);
        // Any outcome other than loaded strokes gives nullopt, which keeps a blob that cannot be
        // read apart from one that holds an empty list.
        return loaded ? std::optional<QList<InkStroke>>(loaded->strokes) : std::nullopt;
    }
    // Pen mode on, and the page laid out again with the room it adds.
    void penOn() {
        // This is a toggle, so penOn is for a pane whose pen is off; called twice it would switch
        // the pen off and fail on the next line.
        m_pane->togglePenMode();
        ASSERT_TRUE(m_pane->penMode().value());
        // The last of the three lines is the one waited for, so that the rectangles a test
        // measures next come from a finished layout.
        ASSERT_TRUE(waitUntil([&] { return !blockRect(2).isNull(); }));
    }
    folivane::ScrollPosition *scroll() { return m_pane->wysScrollController().position(); }

    std::unique_ptr<InkStrokeStore> m_store;
    test::ScriptedHost m_host;
    QTemporaryDir m_recognised;
    std::unique_ptr<InkTextService> m_service;
    // One entry for each time the pane asked for its settings to be saved, oldest first.
    std::vector<AppSettings> m_savedSettings;
};

// The caret is the witness for who received the pointer. A click first puts it in the second
// block, and the later drag runs over the first block, so a caret that moved there would show that
// the editor had seen the drag.
TEST_F(PanePageInk, InPenModeADragIsInkStoredWithTheNotesMetaAndOutOfItTheEditorGetsThePointer) {
    openWithLines();
    ASSERT_TRUE(m_pane->isPenAvailable());
    const QRectF second = blockRect(1);
    ASSERT_FALSE(second.isNull());

    // Out of pen mode the click reaches the editor.
    click({second.left() + 20, second.center().y()});
    ASSERT_TRUE(waitUntil([&] { return caretBlock() == blockId(1); })) << "the editor placed the caret";
    EXPECT_TRUE(layer()->strokes().isEmpty());

    // Control+Shift+I in the editor switches pen mode on.
    QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(m_pane->penMode().value());
    // Rectangles are measured again after the pen goes on, because pen mode lays the page out
    // anew.
    ASSERT_TRUE(waitUntil([&] { return !blockRect(0).isNull(); }));
    const QRectF first = blockRect(0);
    drag({first.left() + 30, first.center().y()}, {first.left() + 160, first.center().y() + 4});
    ASSERT_EQ(layer()->strokes().size(), 1) << "the drag drew";
    EXPECT_NE(caretBlock(), blockId(0)) << "the editor saw nothing of it";
    EXPECT_EQ(bodyTexts(), QStringList({"first", "second", "third"}));

    const NoteMeta &meta = m_note.entry->meta();
    // The metadata in memory follows the drawing with a delay, so it is waited for before being
    // compared with the stored document.
    ASSERT_TRUE(waitUntil([&] { return meta.pageInkBlobId && meta.pageInkAnchors && meta.pageInkAnchors->size() == 1; }));
    const Json stored = storedMeta(m_note.record.id);
    ASSERT_TRUE(stored.contains("page_ink_blob_id")) << stored.dump();
    EXPECT_EQ(QString::fromStdString(stored["page_ink_blob_id"].get<std::string>()), *meta.pageInkBlobId);
    ASSERT_TRUE(stored.contains("page_ink_anchors") && stored["page_ink_anchors"].is_array()) << stored.dump();
    ASSERT_EQ(stored["page_ink_anchors"].size(), 1u);
    const Json &anchor = stored["page_ink_anchors"][0];
    // The stored anchor is tied to its stroke by id and to its line by block id; dy is checked
    // only for being a number here, and its value is tested after a reopening in the next test.
    EXPECT_EQ(anchor["id"].get<qint64>(), layer()->strokes().first().id);
    EXPECT_EQ(QString::fromStdString(anchor["block"].get<std::string>()), blockId(0));
    EXPECT_TRUE(anchor["dy"].is_number());
}

// The ink is followed through three stages: drawn on the first note, written to the vault when the
// pane moves to another note, and read back through an entry that starts with blank metadata.
TEST_F(PanePageInk, ANoteSwitchEndsPenModeAndWritesTheInkAndTheReopenedNoteShowsItOnItsBlock) {
    openWithLines();
    penOn();
    const QRectF second = blockRect(1);
    drag({second.left() + 40, second.center().y()}, {second.left() + 200, second.center().y() + 3});
    ASSERT_EQ(layer()->strokes().size(), 1);
    ASSERT_EQ(layer()->anchors().size(), 1);
    const InkStroke drawn = layer()->strokes().first();
    ASSERT_TRUE(waitUntil([&] { return bool(m_note.entry->meta().pageInkBlobId); }));
    const QString blob = *m_note.entry->meta().pageInkBlobId;

    EncryptedRepo &repo = FileService::instance().repo();
    // Creating a note needs the key, which is derived from the test's password and the parameters
    // kept by the open repository.
    const QByteArray mk = deriveMkFromParamsNow(password(), *repo.mkParams());
    auto &creation = NoteCreationService::instance();
    NoteCreationResult other = QCoro::waitFor(creation.createInMemory(QStringLiteral("note"), mk, {}, QStringLiteral("Other"), repo.rootPath()));
    QCoro::waitFor(creation.persistToStorage(other, {}));
    m_pane->switchNote(other.entry);
    // Checked straight after the call, with no events processed in between, so pen mode has to end
    // within switchNote itself.
    EXPECT_FALSE(m_pane->penMode().value()) << "pen mode ends with the note";
    // Written now, not after the store's pause.
    std::optional<QList<InkStroke>> written;
    ASSERT_TRUE(waitUntil([&] {
        written = writtenStrokes(m_note.record.id, blob);
        return written && written->size() == 1;
    }));
    ASSERT_TRUE(waitUntil([&] { return m_pane->loaded(); }));
    // The note switched to has no ink and the pen is off, so none of the room made for the first
    // note may remain.
    EXPECT_EQ(m_pane->inkTailPad(), 0);

    // Closed, then opened from what is stored: a fresh entry knows nothing of the ink.
    delete m_window;
    m_window = nullptr;
    // The writes have to finish before the cache is emptied. Otherwise the reopened pane could
    // read a document from before the ink.
    QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
    NoteService::instance().clearAllPrimaryJsonCache();
    auto reopened = std::make_shared<NoteEntry>(m_note.entry->file(), std::make_shared<NoteMeta>(), m_note.entry->body());
    ASSERT_TRUE(openOn(reopened, inputs()));
    // The entry was built with an empty NoteMeta, so an equal blob id can only have come from the
    // stored document.
    ASSERT_EQ(reopened->meta().pageInkBlobId.value_or(QString()), blob);
    ASSERT_NE(layer(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return layer()->phase() == PageInkLoadPhase::ready && layer()->strokes().size() == 1; }));
    EXPECT_EQ(layer()->strokes().first().id, drawn.id);
    ASSERT_TRUE(reopened->meta().pageInkAnchors) << "the anchors came from the stored document";
    EXPECT_EQ(reopened->meta().pageInkAnchors->size(), 1);
    const std::optional<PageInkAnchor> anchor = pageInkAnchorOf(layer()->anchors(), drawn.id);
    ASSERT_TRUE(anchor);
    EXPECT_EQ(anchor->blockId, blockId(1)) << "anchored to the line it was written beside";
    // Shown at its distance below its block's top.
    const QList<InkStroke> shown = layer()->resolveDisplayStrokes();
    ASSERT_EQ(shown.size(), 1);
    // An anchor keeps a distance from its block and not a place on the page. With a block top at
    // 60 and a dy of 12 the stroke's reference line has to be at 72, give or take half a unit,
    // wherever the block lay when the ink was drawn.
    EXPECT_NEAR(pageInkStrokeRefY(shown.first()).value_or(-1), blockRect(1).top() + anchor->dy, 0.5);
}

// The room is followed through its whole life: none at first, whole viewports with the pen on, one
// more after scrolling to the end, only what the ink needs with the pen off, and none once the ink
// is cleared.
TEST_F(PanePageInk, RoomGrowsBelowTheDocumentForInkPastItsLastLine) {
    openWithLines();
    // Room below the three lines for a stroke well past the last one, under the toolbar row.
    m_window->resize(800, 480);
    QApplication::processEvents();
    EXPECT_EQ(m_pane->inkTailPad(), 0) << "no ink, no pen: no room added";
    ASSERT_NE(scroll(), nullptr);
    const double viewport = scroll()->viewportDimension();
    ASSERT_GT(viewport, 0);
    m_pane->togglePenMode();
    ASSERT_TRUE(waitUntil([&] { return m_pane->inkTailPad() > 0; }));
    // The pad can still change while the layout settles, and padAtTop is the base for the
    // comparison after scrolling, so it is read after a short pause.
    QTest::qWait(50);
    const double padAtTop = m_pane->inkTailPad();
    EXPECT_NEAR(std::fmod(padAtTop, viewport), 0, 1e-6) << "whole viewports of room in pen mode";
    // Scrolled to the end, a further viewport of room comes.
    m_pane->jumpScroll(scroll()->maxScrollExtent());
    ASSERT_TRUE(waitUntil([&] { return m_pane->inkTailPad() >= padAtTop + viewport; }));
    QTest::qWait(50);

    // Ink written down there, below the last line, keeps room for itself out of pen mode.
    const double lastLineBottom = blockRect(2).bottom() + scroll()->pixels();
    // Measured from the editor's lower edge, in the coordinates drag expects. As the page is
    // scrolled to its end, this spot lies far below the third line.
    const double y = editor()->height() - 40;
    drag({120, y}, {260, y + 10});
    ASSERT_EQ(layer()->strokes().size(), 1);
    ASSERT_GT(layer()->inkContentBottom(), lastLineBottom + 100);
    m_pane->togglePenMode();
    ASSERT_FALSE(m_pane->penMode().value());
    QTest::qWait(50);
    const double pad = m_pane->inkTailPad();
    EXPECT_GT(pad, 0);
    EXPECT_NEAR(std::fmod(pad, 128), 0, 1e-6) << "out of pen mode the room grows in steps of 128";
    // contentHeight includes the pad, so the pad is taken off to get the height of the document
    // itself. With a document of 1000 and ink down to 1100 the page must reach 1124; a pad of 128
    // gives 1128, which is enough, while one step less gives 1000, which is not.
    const double contentWithoutPad = controller().geometry().contentHeight() - pad;
    EXPECT_GE(contentWithoutPad + pad, m_pane->pageInkBottom() + 24) << "the ink and a margin fit";
    EXPECT_LT(contentWithoutPad + pad - 128, m_pane->pageInkBottom() + 24) << "no more than one step beyond it";

    // With the ink gone the room goes too.
    layer()->clearAll();
    ASSERT_TRUE(waitUntil([&] { return m_pane->inkTailPad() == 0; }));
}

// The stroke is drawn beside the second line, so its anchor names that block. The recognised words
// must therefore appear between the second and the third line; text added at the end of the note
// would fail.
TEST_F(PanePageInk, ConvertToTextPutsTheRecognisedLineAfterItsBlock) {
    openWithLines();
    penOn();
    const QRectF second = blockRect(1);
    drag({second.left() + 40, second.center().y()}, {second.left() + 200, second.center().y() + 3});
    ASSERT_EQ(layer()->strokes().size(), 1);
    ASSERT_EQ(layer()->anchors().size(), 1);
    ASSERT_NE(m_pane->pageInkConverter(), nullptr);
    ASSERT_TRUE(m_pane->pageInkConverter()->pageToTextAvailable());
    layer()->selectTool(InkTool::pen);
    QToolButton *toText = layer()->toolStrip()->button(QStringLiteral("pageInk_toTextBtn"));
    ASSERT_NE(toText, nullptr) << "offered while recognition is available";
    ASSERT_TRUE(toText->isEnabled());
    QTest::mouseClick(toText, Qt::LeftButton);
    InkToTextDialog *dialog = nullptr;
    // The dialog is looked up again on each poll because it appears some time after the click. The
    // assignment inside the condition leaves the pointer set for the lines below.
    ASSERT_TRUE(waitUntil([&] { return (dialog = m_window->findChild<InkToTextDialog *>()) && dialog->isVisible(); }));
    QTest::mouseClick(dialog->insertButton(), Qt::LeftButton, {}, dialog->insertButton()->rect().center());
    ASSERT_TRUE(waitUntil([&] { return bodyTexts() == QStringList({"first", "second", "written words", "third"}); }));
    EXPECT_EQ(m_host.calls, 1);
    // Called mainly for what it does on the way: it flushes the pane and waits for the queued
    // writes, without which the document read below could still lack the paragraph.
    const Json stored = storedMeta(m_note.record.id);
    EXPECT_TRUE(stored.is_object());
    NoteService::instance().clearAllPrimaryJsonCache();
    const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(m_note.record.id));
    ASSERT_TRUE(doc);
    EXPECT_NE((*doc)->dump().find("written words"), std::string::npos) << "the paragraph reached the stored note";
}

// The count starts at the three typed words and has to reach five when the two words of the
// scripted reading are added, with no text inserted in the note.
TEST_F(PanePageInk, RecognisedHandwritingCountsInTheNotesWords) {
    openWithLines();
    ASSERT_TRUE(waitUntil([&] { return m_pane->statusRow()->statusBar()->wordCount() == 3; }));
    penOn();
    const QRectF second = blockRect(1);
    drag({second.left() + 40, second.center().y()}, {second.left() + 200, second.center().y() + 3});
    ASSERT_TRUE(waitUntil([&] { return bool(m_note.entry->meta().pageInkBlobId); }));
    const QString blob = *m_note.entry->meta().pageInkBlobId;
    // The attachment is read straight from the repository below, so the strokes have to be written
    // first.
    test::wait(m_store->flushAll());
    const QByteArray bytes = QCoro::waitFor(EncryptedRepo::to().notes().readAttachment(m_note.record.id, blob));
    ASSERT_FALSE(bytes.isEmpty());
    // The recogniser reads the saved blob; the pane counts what it read.
    m_service->onInkBlobSaved(m_note.record.id, blob, QStringLiteral("sha-1"), bytes);
    ASSERT_TRUE(waitUntil([&] { return controller().chrome().inkCountText() == QStringLiteral("written words"); }));
    EXPECT_EQ(m_host.calls, 1);
    // Three typed words plus two recognised ones.
    EXPECT_TRUE(waitUntil([&] { return m_pane->statusRow()->statusBar()->wordCount() == 5; }))
        << m_pane->statusRow()->statusBar()->wordCount();
}

TEST_F(PanePageInk, InPenModeTheEditorsViewTakesNoPointerAndUndoIsTheInks) {
    openWithLines();
    const QRectF first = blockRect(0);
    // The events below go to the view's own viewport widget and not through the window, so the
    // layer lying above cannot be the reason why a click has no effect.
    QWidget *viewport = editor()->editorView()->viewport();
    const QPoint inFirst = viewport->mapFrom(editor(), QPoint(int(first.left() + 10), int(first.center().y())));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, inFirst);
    ASSERT_TRUE(waitUntil([&] { return caretBlock() == blockId(0); })) << "out of pen mode the view takes the click";
    penOn();
    const QRectF third = blockRect(2);
    // Even sent straight to the view, bypassing the layer on top, a click places no caret.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, viewport->mapFrom(editor(), QPoint(int(third.left() + 10), int(third.center().y()))));
    QApplication::processEvents();
    EXPECT_NE(caretBlock(), blockId(2));

    drag({first.left() + 40, first.center().y()}, {first.left() + 200, first.center().y() + 3});
    ASSERT_EQ(layer()->strokes().size(), 1);
    // This is the history that typing uses too, and the three typed lines are older than the
    // stroke. Undo has to take back the newest step, the stroke, and leave the lines as they are.
    controller().history().undo();
    EXPECT_TRUE(layer()->strokes().isEmpty()) << "the editor's undo took back the ink";
    EXPECT_EQ(bodyTexts(), QStringList({"first", "second", "third"})) << "and left the text alone";
    controller().history().redo();
    EXPECT_EQ(layer()->strokes().size(), 1);
}

// A note keeps its layout width for its ink or its decorations. The handler for empty ink is
// called directly, once with a decoration present and once without, and the width may be released
// only in the second case.
TEST_F(PanePageInk, InkThatLoadsEmptyReleasesTheLayoutLockOfAnUndecoratedNote) {
    ASSERT_TRUE(openOn(m_note.entry, inputs()));
    NoteMeta &meta = m_note.entry->meta();
    // A default decoration is enough, since the test needs only a list that is not empty.
    meta.decorations = QList<StoredDecoration>{StoredDecoration()};
    meta.pageInkLayoutWidth = 600;
    m_pane->onPageInkLoadedEmpty();
    EXPECT_TRUE(m_pane->pageInkKnownEmpty());
    EXPECT_EQ(meta.pageInkLayoutWidth, 600) << "decorations still hold the layout";
    meta.decorations = QList<StoredDecoration>{};
    m_pane->onPageInkLoadedEmpty();
    EXPECT_FALSE(meta.pageInkLayoutWidth);
    const Json stored = storedMeta(m_note.record.id);
    // The key has to be absent from the stored document, not merely null or zero.
    EXPECT_FALSE(stored.contains("page_ink_layout_width")) << stored.dump();
}

TEST_F(PanePageInk, AZoomedPageHidesTheInkAndOffersNoPenUntilItIsBackToActualSize) {
    openWithLines();
    penOn();
    const QRectF first = blockRect(0);
    drag({first.left() + 40, first.center().y()}, {first.left() + 200, first.center().y() + 3});
    ASSERT_EQ(layer()->strokes().size(), 1);
    m_pane->setPageZoom(1.5);
    EXPECT_FALSE(m_pane->penMode().value()) << "pen mode ends when the page is zoomed";
    EXPECT_FALSE(m_pane->isPenAvailable());
    EXPECT_FALSE(layer()->isVisible()) << "the ink is not shown off its words";
    // At a zoom of 1.5 the toggle has to be refused, so the pen stays off even when it is asked
    // for directly.
    m_pane->togglePenMode();
    EXPECT_FALSE(m_pane->penMode().value());
    m_pane->pageZoomReset();
    EXPECT_TRUE(layer()->isVisible());
    EXPECT_TRUE(m_pane->isPenAvailable());
    // Zooming only hides the layer; the stroke drawn before is still there when the page returns
    // to its actual size.
    EXPECT_EQ(layer()->strokes().size(), 1);
}

TEST_F(PanePageInk, WithoutPageInkThereIsNoPenAndNoLayer) {
    EditorPaneInputs in = inputs();
    // The stroke store and the recogniser are still passed in, so the setting alone accounts for
    // the missing pen and layer.
    in.settings.pageInkEnabled = false;
    ASSERT_TRUE(openOn(m_note.entry, std::move(in)));
    EXPECT_FALSE(m_pane->isPenAvailable());
    m_pane->togglePenMode();
    EXPECT_FALSE(m_pane->penMode().value());
    EXPECT_EQ(m_pane->pageInkLayer(), nullptr);
}

// The test counts saves. Values equal to the current settings must add none, and each real change
// must add exactly one.
TEST_F(PanePageInk, TheStripsPlaceAndTheHintAreSavedOnlyWhenTheyChange) {
    ASSERT_TRUE(openOn(m_note.entry, inputs()));
    // An offset of zero and a vertical strip are what the pane was opened with, the latter set in
    // inputs().
    m_pane->persistPageInkToolbarOffset(QPointF(0, 0));
    m_pane->persistPageInkToolbarVertical(true);
    EXPECT_TRUE(m_savedSettings.empty()) << "back at the saved place writes nothing";
    m_pane->persistPageInkToolbarOffset(QPointF(-30, 12));
    ASSERT_EQ(m_savedSettings.size(), 1u);
    EXPECT_EQ(m_savedSettings.back().pageInkToolbarDx, -30);
    EXPECT_EQ(m_savedSettings.back().pageInkToolbarDy, 12);
    // Repeating the offset saves nothing, while the change from vertical to horizontal does, which
    // brings the count from one to two.
    m_pane->persistPageInkToolbarOffset(QPointF(-30, 12));
    m_pane->persistPageInkToolbarVertical(false);
    ASSERT_EQ(m_savedSettings.size(), 2u);
    EXPECT_FALSE(m_savedSettings.back().pageInkToolbarVertical);
    m_pane->markPageInkGestureHintShown();
    // The second call finds the hint already marked, so the two calls together bring one save, the
    // third in all.
    m_pane->markPageInkGestureHintShown();
    ASSERT_EQ(m_savedSettings.size(), 3u);
    EXPECT_TRUE(m_savedSettings.back().pageInkGestureHintShown);
    EXPECT_TRUE(m_pane->settings().pageInkGestureHintShown);

    // Of the three values only scroll keeps a finger from drawing; auto and draw both allow it.
    for (const auto &[value, draws] : std::vector<std::pair<QString, bool>>{{"scroll", false}, {"auto", true}, {"draw", true}}) {
        AppSettings s = m_pane->settings();
        s.pageInkFingerInput = value;
        m_pane->setSettings(s);
        EXPECT_EQ(m_pane->allowFingerDraw(), draws) << value.toStdString();
    }
}

TEST(PanePageInkServices, TheTailPadFollowsTheInkAndThePen) {
    struct Case {
        const char *what;
        InkTailPadInput in;
        // The pad to change to, or nullopt when the present one stays. A result of 0 is different
        // from nullopt: it takes existing room away.
        std::optional<double> pad;
    };
    // The rows are filled in by position. In the first, ink down to 1100 plus a margin of 24
    // passes a page of 1000 by 124, which rounds up to one step of 128; ink down to 1104 needs
    // exactly 128 and must not take a second step. With the pen, a page of 1200 seen from 400
    // through a viewport of 800 is at its end, so a viewport of 800 is added; at the new end of
    // 2000 the pad becomes 1600.
    const std::vector<Case> cases = {
        {"ink 100 past the end, out of pen mode", {800, 1000, 0, 0, 1100, 0, false}, 128},
        {"pen mode at the end of a scrolled page", {800, 1200, 0, 0, 0, 400, true}, 800},
        {"pen mode scrolled to the new end", {800, 2000, 800, 0, 0, 1200, true}, 1600},
        {"pen mode needing less keeps the pad", {800, 2800, 1600, 0, 0, 0, true}, std::nullopt},
        {"no ink and no pen: back to 0", {800, 1128, 128, 0, 0, 0, false}, 0},
        {"an equal pad changes nothing", {800, 1128, 128, 0, 1100, 0, false}, std::nullopt},
        {"a need of a whole step is that step", {800, 1000, 0, 0, 1104, 0, false}, 128},
        {"no content yet", {800, 0, 0, 0, 1100, 0, false}, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(inkTailPadFor(c.in), c.pad) << c.what;
}

TEST(PanePageInkServices, InkColourAndPaperPageLook) {
    // Light papers get black ink and dark ones white, judged from the colour given as hex text.
    EXPECT_EQ(EditorPane::getInkColorFor(QStringLiteral("#FFFFFF")), QColor(Qt::black));
    EXPECT_EQ(EditorPane::getInkColorFor(QStringLiteral("#EFF3E8")), QColor(Qt::black));
    EXPECT_EQ(EditorPane::getInkColorFor(QStringLiteral("#1E1E1E")), QColor(Qt::white));
    const QColor paper(QStringLiteral("#FAF7F0"));
    const PaperBoxDecoration box = EditorPane::fixedPaperDecoration(paper, Qt::black);
    EXPECT_EQ(box.fill, paper);
    EXPECT_EQ(box.cornerRadius, 4);
    ASSERT_TRUE(box.border);
    EXPECT_EQ(box.border->width, 1);
    // The tolerance allows for an alpha rounded to eight bits: 0.08 kept as 20 of 255 reads back
    // as about 0.078.
    EXPECT_NEAR(box.border->color.alphaF(), 0.08, 0.005);
    ASSERT_EQ(box.shadows.size(), 2);
    EXPECT_NEAR(box.shadows[0].color.alphaF(), 0.06, 0.005);
    EXPECT_EQ(box.shadows[0].blur, 24);
    EXPECT_EQ(box.shadows[0].offset, QPointF(0, 0));
    EXPECT_NEAR(box.shadows[1].color.alphaF(), 0.04, 0.005);
    EXPECT_EQ(box.shadows[1].blur, 6);
    EXPECT_EQ(box.shadows[1].offset, QPointF(0, 2));
    // The last argument drops the border.
    EXPECT_FALSE(EditorPane::fixedPaperDecoration(paper, Qt::black, false).border);
}

// A restored version brings its page ink back onto the page: pen mode ends, the layer shows
// the version's strokes and the ink drawn since is a version of its own.
TEST_F(PanePageInk, RestoringAVersionPutsItsPageInkBackOnThePage) {
    openWithLines();
    penOn();
    const QRectF first = blockRect(0);
    drag({first.left() + 30, first.center().y()}, {first.left() + 160, first.center().y() + 4});
    ASSERT_EQ(layer()->strokes().size(), 1);
    ASSERT_TRUE(waitUntil([&] { return m_note.entry->meta().pageInkAnchors && m_note.entry->meta().pageInkAnchors->size() == 1; }));
    // The first stroke has to be stored before the snapshot is taken, so that the version holds
    // one stroke and the page two by the time of the restore.
    test::wait(m_pane->flushAndWait());
    ASSERT_TRUE(test::wait(m_pane->saveRoad().recordHistorySnapshot(QStringLiteral("manual"), true)).saved());
    const std::optional<SharedJson> version = m_pane->saveRoad().lastEmittedDraft;
    ASSERT_TRUE(version);
    const QString blob = *m_note.entry->meta().pageInkBlobId;

    const QRectF third = blockRect(2);
    drag({third.left() + 30, third.center().y()}, {third.left() + 160, third.center().y() + 4});
    ASSERT_EQ(layer()->strokes().size(), 2);
    ASSERT_TRUE(m_pane->penMode().value());

    const auto history = openVaultHistory(&EncryptedRepo::to());
    ASSERT_TRUE(history);
    // Snapshots come newest first, so first() is the version just recorded here, and in the list
    // read after the restore it is the entry that the restore itself added.
    const QList<SnapshotMeta> before = test::wait(history->getHistory(history->vaultFolder(), m_note.record.id)).snapshots;
    ASSERT_FALSE(before.isEmpty());
    const Json snapshot = test::wait(history->loadSnapshot(before.first().filename, m_note.record.id, history->vaultFolder()));
    // Checked before restoring, so that a version recorded without its ink fails here and not as a
    // missing stroke later on.
    ASSERT_TRUE(snapshot["meta"].contains("page_ink_blob_sha")) << snapshot["meta"].dump();
    test::wait(m_pane->saveRoad().restoreFromHistorySnapshot(SharedJson(Json(snapshot))), 20s);

    EXPECT_FALSE(m_pane->penMode().value());
    // The layer is asked for on every poll and may be null for a while, because the restore can
    // replace it.
    ASSERT_TRUE(waitUntil([&] { return layer() && layer()->phase() == PageInkLoadPhase::ready && layer()->strokes().size() == 1; }, 10s));
    // The blob keeps its id and only its content goes back to one stroke, which is why the strokes
    // are read again from the vault below.
    EXPECT_EQ(*m_note.entry->meta().pageInkBlobId, blob);
    std::optional<QList<InkStroke>> written = writtenStrokes(m_note.record.id, blob);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->size(), 1);
    const QList<SnapshotMeta> after = test::wait(history->getHistory(history->vaultFolder(), m_note.record.id)).snapshots;
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.first().trigger, QStringLiteral("beforeRestore"));
    EXPECT_NE(after.first().inkSha, before.first().inkSha) << "the two-stroke ink went into history first";
}

} // namespace
} // namespace zd
