// Editing decorations in the editor pane with the pointer and the keyboard: each gesture on
// the layer over the body reaches the note's stored document, with one undo entry per change
// that undo and redo take back and forth.
#include "views/pane/editor_pane.h"
#include "views/pane/pane_decorations.h"
#include "views/pane/pane_header.h"
#include "views/pane/rich_body.h"

#include "core/decorations/decoration_clipboard.h"
#include "core/keychain/keychain.h"
#include "core/stickers/material_library_service.h"
#include "core/stickers/sticker_pack.h"
#include "views/decoration/decoration_anchor_resolver.h"
#include "views/decoration/decoration_handle_overlay.h"
#include "views/decoration/decoration_layer.h"
#include "views/decoration/sticky_note_inline_editor.h"
#include "views/editor/rich_doc_editor.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "pane_window_test.h"
#include "support/qcoro_wait.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QTemporaryDir>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTest>

namespace zd {
namespace {

using test::waitUntil;
using namespace std::chrono_literals;

// Builds one decoration in the JSON shape kept in the note's meta. The anchor is free, with no
// block id, so dx and dy place it on the page, and the neutral scale of 1.0 is what the scale test
// expects undo to restore.
Json record(const std::string &id, const std::string &kind, double dx, double dy, Json extras = nullptr) {
    Json r = Json::object({{"id", id},
                           {"kind", kind},
                           {"resource_id", kind == "sticky_note" ? "sticky-note-yellow" : "sticker-star"},
                           {"anchor", Json::object({{"block_id", nullptr}, {"rel", "free"}, {"dx", dx}, {"dy", dy}})},
                           {"transform", Json::object({{"scale", 1.0}, {"rotation", 0.0}, {"z_index", 0}, {"opacity", 1.0}})},
                           {"locked", false}});
    // The default nullptr becomes a JSON null. The key is then left out altogether, so a plain
    // sticker has no "extras" entry instead of a null one.
    if (!extras.is_null())
        r["extras"] = std::move(extras);
    return r;
}

// Drives a real pane through its window and checks the result in the stored note, so each test
// covers the gesture, the pane's list and the save together. Tests that use the pointer helpers
// must call openWith() first, because that sets the layer which rectOf() and at() go through.
class PaneDecorationEditing : public test::PaneWindowTest {
protected:
    PaneDecorationEditing() : PaneWindowTest(QStringLiteral("Edited")) {}
    QString id() const { return m_note.record.id; }
    // Reads the decorations back from the stored note, not from the pane. The order matters: the
    // pane's save chain is flushed first, then the service's pending writes, and the cache is
    // dropped last so that the read has to fetch the document again. An unreadable note gives a
    // null Json, and a note without decorations an empty array.
    Json stored() {
        QCoro::waitFor(m_pane->saveRoad().flushSaveChainAsync());
        QCoro::waitFor(NoteService::instance().flushAllPrimaryJsonBarrier());
        NoteService::instance().clearPrimaryJsonCache(id());
        const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id()));
        return doc ? doc->get()["meta"].value("decorations", Json::array()) : Json();
    }
    // Goes through stored(), so each call flushes and reads anew and sees the latest change. An
    // unknown id gives a null Json, and converting one of its fields with get<double>() throws,
    // which fails the test.
    Json storedRecord(const std::string &decoId) {
        for (const Json &d : stored())
            if (d.is_object() && d.value("id", std::string()) == decoId)
                return d;
        return Json();
    }
    // Puts the records into the note's meta before the pane opens, so the pane loads them as it
    // would from a saved note. The list must not be empty, because the last wait looks up
    // decorations[0]. The asserts only leave this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void openWith(const Json &decorations) {
        QList<StoredDecoration> list;
        for (const Json &d : decorations)
            list.append(StoredDecoration::keep(d));
        m_note.entry->meta().decorations = list;
        ASSERT_TRUE(openPane(EditorPaneInputs()));
        ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().layer() != nullptr; }, 10s));
        layer = m_pane->decorations().layer();
        // The key() helper sends to QApplication::focusWidget(), which is null while no window of
        // the application is active.
        QApplication::setActiveWindow(m_window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window));
        // The layer can exist before it is able to place anything. A rectangle that isn't empty
        // shows that points taken from rectOf() can be used for clicks.
        ASSERT_TRUE(waitUntil([&] { return !rectOf(decorations[0]["id"].get<std::string>()).isEmpty(); }, 10s));
    }
    // Gives the rectangle in layer coordinates, from the pane's current list. It is empty both for
    // an unknown id and for a decoration the layer can't place, so fetch it again after each move
    // instead of keeping an old one.
    QRectF rectOf(const std::string &decoId) const {
        for (const Decoration &d : m_pane->decorations().decorations())
            if (d.id == QString::fromStdString(decoId))
                return layer->decorationRect(d).value_or(QRectF());
        return QRectF();
    }
    // Layer point to window point, rounded to whole pixels first.
    QPoint at(QPointF p) const { return layer->mapTo(m_window, p.toPoint()); }
    // Presses whatever widget lies topmost at the point, as a real pointer would, so a handle or
    // an open inline editor above the layer gets the event. The widget is returned because the
    // moves and the release must go to the one that took the press.
    QWidget *press(QPointF p) {
        QWidget *w = m_window->childAt(at(p));
        if (!w) {
            ADD_FAILURE() << "nothing under the point";
            return nullptr;
        }
        QTest::mousePress(w, Qt::LeftButton, {}, w->mapFrom(m_window, at(p)));
        return w;
    }
    void release(QWidget *w, QPointF p) {
        QTest::mouseRelease(w, Qt::LeftButton, {}, w->mapFrom(m_window, at(p)));
        // Handles what the gesture posted, so that a check right after it sees the outcome.
        QApplication::processEvents();
    }
    void click(QPointF p) {
        if (QWidget *w = press(p))
            release(w, p);
    }
    // Sends all moves to the pressed widget, even when the pointer leaves it, as Qt does while a
    // button is held. The several moves also let the tests prove that a whole gesture makes one
    // undo entry and not one per move.
    void drag(QPointF from, QPointF to, int steps = 8) {
        QWidget *w = press(from);
        if (!w)
            return;
        // Counting from 1 puts the last move exactly on the target: a drag of (40, 12) in 8 steps
        // goes (5, 1.5), (10, 3) and so on up to (40, 12). The cast to double keeps i / steps from
        // being 0 until the last step.
        for (int i = 1; i <= steps; ++i)
            QTest::mouseMove(w, w->mapFrom(m_window, at(from + (to - from) * (double(i) / steps))));
        release(w, to);
    }
    // Sends the key to the widget that has the focus, so the same shortcut can reach the layer or
    // the text body. Tests must therefore settle the focus first. The assert leaves only this
    // helper, and the calling test runs on.
    void key(int k, Qt::KeyboardModifiers mods = {}) {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, Qt::Key(k), mods);
        QApplication::processEvents();
    }
    DecorationLayer *layer = nullptr;
};

TEST_F(PaneDecorationEditing, ADragMovesTheStoredDecorationWithOneUndoStep) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 120)})));
    const QRectF r = rectOf("s1");
    // The layer itself must be topmost over the sticker, or the drag would go to the text body
    // instead.
    ASSERT_EQ(m_window->childAt(at(r.center())), layer);
    drag(r.center(), r.center() + QPointF(40, 12));
    const Json moved = storedRecord("s1");
    ASSERT_TRUE(moved.is_object());
    // 300 + 40 = 340 and 120 + 12 = 132: at scale 1.0 a pixel of dragging is one unit of the
    // stored offset.
    EXPECT_NEAR(moved["anchor"]["dx"].get<double>(), 340, 1e-6);
    EXPECT_NEAR(moved["anchor"]["dy"].get<double>(), 132, 1e-6);
    EXPECT_EQ(m_pane->decorations().undoStack().undoCount(), 1);
    // The page layout is locked with the first saved change.
    EXPECT_TRUE(m_note.entry->meta().pageInkLayoutWidth.has_value());

    // The editor's undo keys take the decoration change back before any text.
    m_pane->body()->focusAtEnd();
    // The shortcuts go to the focused widget, so the body's input has to hold the focus before
    // undo is pressed.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    key(Qt::Key_Z, Qt::ControlModifier);
    EXPECT_NEAR(storedRecord("s1")["anchor"]["dx"].get<double>(), 300, 1e-6);
    key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NEAR(storedRecord("s1")["anchor"]["dx"].get<double>(), 340, 1e-6);
    // The redo above used up the only entry, so there is nothing left to route.
    EXPECT_FALSE(m_pane->decorations().routeInkOrDecorationRedo());

    // Dropped where it started: nothing to undo.
    const QRectF again = rectOf("s1");
    drag(again.center(), again.center() + QPointF(30, 0));
    // The first drag moved the sticker by 30, so this one starts from its fresh rectangle and ends
    // at the old centre: dx goes 340, 370, 340.
    drag(rectOf("s1").center(), again.center());
    EXPECT_NEAR(storedRecord("s1")["anchor"]["dx"].get<double>(), 340, 1e-6);
}

TEST_F(PaneDecorationEditing, DeleteCopyPasteAndDuplicateReachTheStoredNoteAndUndoTakesThemBack) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 120)})));
    click(rectOf("s1").center());
    ASSERT_EQ(layer->selectedId(), QStringLiteral("s1"));
    // Ctrl+D copies the selected decoration 24 units along, so dx is 300 + 24 = 324. The copy gets
    // an id of its own starting with "d-" and comes after the first in the list.
    key(Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 2; }, 5s));
    const Json copies = stored();
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_TRUE(QString::fromStdString(copies[1]["id"].get<std::string>()).startsWith(QStringLiteral("d-")));
    EXPECT_NEAR(copies[1]["anchor"]["dx"].get<double>(), 324, 1e-6);
    // The copy is selected: Delete removes the copy.
    ASSERT_TRUE(waitUntil([&] { return layer->selectedId() == QString::fromStdString(copies[1]["id"].get<std::string>()); }, 5s));
    // The first one's toolbar goes away without taking the keyboard from the layer.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Delete is sent to the focused widget, so it removes the copy only if the layer still has the
    // focus.
    ASSERT_EQ(QApplication::focusWidget(), layer);
    key(Qt::Key_Delete);
    EXPECT_EQ(stored().size(), 1u);
    // Undo runs backwards through the two changes: this one restores the deleted copy (1 to 2
    // records), and the next takes back the duplication (2 to 1).
    EXPECT_TRUE(m_pane->decorations().maybeHandleDecorationUndo());
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_TRUE(m_pane->decorations().maybeHandleDecorationUndo());
    EXPECT_EQ(stored().size(), 1u);

    // The selected copy is gone after the undo, so the first sticker has to be selected again
    // before it can be copied. Pasting shifts by the same 24 units as duplicating.
    click(rectOf("s1").center());
    key(Qt::Key_C, Qt::ControlModifier);
    key(Qt::Key_V, Qt::ControlModifier);
    const Json pasted = stored();
    ASSERT_EQ(pasted.size(), 2u);
    EXPECT_NE(pasted[1]["id"], "s1");
    EXPECT_NEAR(pasted[1]["anchor"]["dx"].get<double>(), 324, 1e-6);
}

TEST_F(PaneDecorationEditing, TheScaleHandleStoresTheNewScaleOnceAtTheEnd) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 120)})));
    const QRectF r = rectOf("s1");
    click(r.center());
    DecorationHandleOverlay *handles = layer->handleOverlay();
    ASSERT_NE(handles, nullptr);
    const QPointF corner = handles->handleCentre(SelectionHandle::scaleBottomRight);
    // Pulls the corner outwards by half the sticker's size. The check below asks only for more
    // than 1.2, so it doesn't depend on the exact point the scaling is measured from.
    drag(corner, corner + QPointF(r.width() / 2, r.height() / 2), 12);
    const double scale = storedRecord("s1")["transform"]["scale"].get<double>();
    EXPECT_GT(scale, 1.2);
    EXPECT_EQ(m_pane->decorations().undoStack().undoCount(), 1);
    EXPECT_TRUE(m_pane->decorations().maybeHandleDecorationUndo());
    // A single undo returns to exactly 1.0, so no scale from the middle of the drag was recorded.
    EXPECT_DOUBLE_EQ(storedRecord("s1")["transform"]["scale"].get<double>(), 1.0);
}

TEST_F(PaneDecorationEditing, AStickyNoteEditIsStoredOnCommitAndDroppedOnCancel) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array(
        {record("n1", "sticky_note", 260, 100, Json::object({{"bg_color", "#FFEB3B"}, {"text_color", "#212121"}, {"text", ""}}))})));
    // Cancel has to come first: it expects the text still empty and no undo entry, which would no
    // longer hold once the commit round has stored "kept".
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "commit" : "cancel");
        const QPointF c = rectOf("n1").center();
        // The closed editor of the round before is gone once the layer takes the point again.
        EXPECT_TRUE(waitUntil([&] { return m_window->childAt(at(c)) == layer; }, 5s));
        // The class names of the widgets hit are noted before each click, as the click may replace
        // them. They serve only the failure message of the wait for the inline editor.
        QPointer<QWidget> first = m_window->childAt(at(c));
        const std::string firstName = first ? first->metaObject()->className() : "none";
        click(c);
        QPointer<QWidget> second = m_window->childAt(at(c));
        const std::string secondName = second ? second->metaObject()->className() : "none";
        click(c);
        ASSERT_TRUE(waitUntil([&] { return layer->inlineEditor() != nullptr; }, 5s)) << firstName << " then " << secondName;
        ASSERT_TRUE(waitUntil([&] { return layer->inlineEditor() != nullptr; }, 5s));
        auto *inline_ = qobject_cast<StickyNoteInlineEditor *>(layer->inlineEditor());
        ASSERT_NE(inline_, nullptr);
        QPlainTextEdit *field = inline_->field();
        // Wait for the focus before typing, because the commit round ends the edit by moving the
        // focus from this field to the body.
        ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }, 5s));
        QTest::keyClicks(field, commit ? QStringLiteral("kept") : QStringLiteral("dropped"));
        if (commit) {
            // Leaving the note commits its text.
            m_pane->body()->focusAtEnd();
        } else {
            QTest::keyClick(field, Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return layer->inlineEditor() == nullptr; }, 5s));
        EXPECT_FALSE(layer->editingId().has_value());
        EXPECT_EQ(storedRecord("n1")["extras"]["text"], commit ? "kept" : "");
        EXPECT_EQ(m_pane->decorations().undoStack().undoCount(), commit ? 1 : 0);
    }
    // The same text again changes nothing.
    const Decoration current = m_pane->decorations().decorations().at(0);
    // The stored text is already "kept", so this commit must not add a second undo entry.
    m_pane->decorations().commitStickyNoteEdit(current, QStringLiteral("kept"));
    EXPECT_EQ(m_pane->decorations().undoStack().undoCount(), 1);
}

TEST_F(PaneDecorationEditing, FiftyDecorationsTakeNoMoreAndThePasteIsStillConsumed) {
    Json many = Json::array();
    // 49 stickers, one below the limit of 50. Their dx runs from 20 to 410 in steps of 10 and
    // starts over at i = 40, so neighbours overlap.
    for (int i = 0; i < 49; ++i)
        many.push_back(record("s" + std::to_string(i), "sticker", 20 + 10 * (i % 40), 150));
    ASSERT_NO_FATAL_FAILURE(openWith(many));
    // The editor's paste takes a decoration on the system clipboard: the 50th goes in.
    const Decoration copied = m_pane->decorations().decorations().at(0);
    DecorationClipboard::instance().copy(copied);
    // The hook returns true when it has consumed the paste, and false when the editor should paste
    // as usual.
    EXPECT_TRUE(test::wait(m_pane->decorations().decorationPasteHook()));
    EXPECT_EQ(stored().size(), 50u);
    // The next is refused, and the paste consumed all the same.
    EXPECT_TRUE(test::wait(m_pane->decorations().decorationPasteHook()));
    EXPECT_EQ(m_pane->decorations().decorations().size(), 50);
    click(rectOf("s0").center());
    // The stickers overlap, so the click may pick another than s0. Any selection will do for the
    // duplicate that must be refused.
    ASSERT_TRUE(layer->selectedId().has_value());
    key(Qt::Key_D, Qt::ControlModifier);
    // A refused duplicate gives no change to wait for, so a short pause lets a wrongly added one
    // show up.
    QTest::qWait(50);
    EXPECT_EQ(stored().size(), 50u);
    // Plain text on the clipboard is the editor's to paste.
    QApplication::clipboard()->setText(QStringLiteral("just text"));
    EXPECT_FALSE(test::wait(m_pane->decorations().decorationPasteHook()));
}

TEST_F(PaneDecorationEditing, PinningAndFreeingKeepTheDecorationWhereItShows) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 150), record("s2", "sticker", 300, 380)})));
    PaneDecorations &decorations = m_pane->decorations();
    // A free decoration asked to be freed changes nothing.
    const Decoration far = decorations.decorations().at(1);
    // The last argument is true to free the decoration and false to pin it to a block. This one is
    // already free, so neither the undo stack nor the stored anchor changes.
    decorations.onDecorationAnchorModeToggle(far, true);
    EXPECT_EQ(decorations.undoStack().undoCount(), 0);
    EXPECT_EQ(storedRecord("s2")["anchor"]["rel"], "free");

    // Over the first paragraph it pins, and frees again at the same place.
    const QRectF block = m_pane->header()->controller().geometry().getBlockRect(QString::fromStdString(
        [&] {
            NoteService::instance().clearPrimaryJsonCache(id());
            const auto doc = QCoro::waitFor(NoteService::instance().tryReadPrimaryJson(id()));
            return doc->get()["doc"]["root"].at(0).get<std::string>();
        }())).value_or(QRectF(-1, -1, 0, 0));
    ASSERT_GE(block.top(), 0);
    const double scroll = m_pane->scrollOffset().value_or(0);
    Decoration over = decorations.decorations().at(0);
    DecorationAnchor::Changes a;
    // A point just inside the block's top left corner, so that pinning finds this block under the
    // decoration.
    a.dx = block.left() + 4;
    a.dy = block.top() + 2;
    Decoration::Changes c;
    c.anchor = over.anchor.copyWith(a);
    // Places the sticker directly, without an undo entry: the count of 2 further down comes from
    // the pin and the freeing alone.
    decorations.setDecorations({over.copyWith(c), decorations.decorations().at(1)});
    // Decoration is held by value here, so it is read again to work on the anchor the pane now
    // has.
    over = decorations.decorations().at(0);
    const QPointF before = decorations.viewportPointFromAnchor(over.anchor).value();
    decorations.onDecorationAnchorModeToggle(over, false);
    const Json pinned = storedRecord("s1");
    EXPECT_EQ(pinned["anchor"]["rel"], "after");
    EXPECT_TRUE(pinned["anchor"]["block_id"].is_string());
    const Decoration now = decorations.decorations().at(0);
    // The anchor changes from page offsets to a place relative to the block, but its point in the
    // viewport must keep the same height.
    EXPECT_NEAR(decorations.viewportPointFromAnchor(now.anchor)->y(), before.y(), 1e-6);
    decorations.onDecorationAnchorModeToggle(now, true);
    EXPECT_EQ(storedRecord("s1")["anchor"]["rel"], "free");
    // A free anchor's dy counts from the top of the page, not of the viewport, so the scroll
    // offset is added to the viewport point.
    EXPECT_NEAR(storedRecord("s1")["anchor"]["dy"].get<double>(), before.y() + scroll, 1e-6);
    EXPECT_EQ(decorations.undoStack().undoCount(), 2);

    // A deleted decoration comes back at the end of the list, and goes again on redo.
    decorations.onDecorationDelete(decorations.decorations().at(0));
    EXPECT_TRUE(decorations.maybeHandleDecorationUndo());
    const Json back = stored();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1]["id"], "s1");
    EXPECT_TRUE(decorations.maybeHandleDecorationRedo());
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(PaneDecorationEditing, ControlVInTheTextPastesACopiedDecorationAndElseText) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 150)})));
    DecorationClipboard::instance().copy(m_pane->decorations().decorations().at(0));
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().decorations().size() == 2; }, 5s));
    EXPECT_EQ(stored().size(), 2u);
    // The decoration paste used up Ctrl+V, so nothing may have been typed into the text.
    EXPECT_TRUE(m_pane->body()->shownText().trimmed().isEmpty());

    // Replaces the copied decoration on the system clipboard, so the same shortcut now has only
    // text to paste and the decoration count stays at 2.
    QApplication::clipboard()->setText(QStringLiteral("pasted words"));
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    key(Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return m_pane->body()->shownText().contains(QStringLiteral("pasted words")); }, 5s));
    EXPECT_EQ(m_pane->decorations().decorations().size(), 2);
}

TEST_F(PaneDecorationEditing, StickersFromThePanelGetTheirColoursOpacityAndCascade) {
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    // Every sticker is placed against the laid-out page, as a user sees it before choosing
    // from the panel. The first sticker locks the note's page layout, and the page is laid out
    // again only at its next frame, which comes late on a busy machine: each sticker waits for
    // that layout, as the user's next choice comes after the page was drawn.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
    ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().layer() != nullptr; }, 10s));
    PaneDecorations &decorations = m_pane->decorations();
    // True once the document needs no layout and a sample point in the viewport resolves to a
    // block. The second part matters because a sticker added without a block under it would be
    // anchored differently, and the comparison of the first and the seventeenth would fail.
    const auto pageLaidOut = [&] {
        RichDocEditor *editor = m_pane->body() ? m_pane->body()->editor() : nullptr;
        folivane::FolivaneView *view = editor ? editor->editorView() : nullptr;
        return view && !view->documentLayout().needsLayout() &&
               decorations.decorationAnchorResolver().anchorFromViewportPoint(200, 200).blockId.has_value();
    };
    // The assert leaves only this lambda, so each call is wrapped in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    const auto addWhenLaidOut = [&](const StickerSpec &spec) {
        ASSERT_TRUE(waitUntil(pageLaidOut, 10s)) << "the page was not laid out before sticker " << decorations.decorations().size() + 1;
        test::wait(decorations.addDecorationFromSpec(spec));
    };
    // A null render means that the spec carries no extras, and a null bg that a plain sticker is
    // expected instead of a sticky note.
    struct Case {
        const char *id;
        const char *render;
        const char *bg;
        double opacity;
    };
    // The orange note is expected with #FFEB3B, not with an orange of its own, and only
    // sticker-star gets an opacity below 1.0.
    const Case cases[] = {{"sticky-note-pink", nullptr, "#F8BBD0", 1.0},
                          {"sticky-note-orange", nullptr, "#FFEB3B", 1.0},
                          {"sticker-star", nullptr, nullptr, 0.85},
                          {"tape-washi", "tape", nullptr, 1.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        StickerSpec spec;
        spec.resourceId = QString::fromLatin1(c.id);
        if (c.render)
            spec.defaultExtras = makeDecorationExtras(Json::object({{"render", c.render}}));
        ASSERT_NO_FATAL_FAILURE(addWhenLaidOut(spec));
        // New decorations are appended, so the last stored record is the one just added. Its id
        // starts with "deco-", unlike the "d-" of a duplicate.
        const Json added = stored().back();
        EXPECT_EQ(added["resource_id"], c.id);
        EXPECT_TRUE(QString::fromStdString(added["id"].get<std::string>()).startsWith(QStringLiteral("deco-")));
        EXPECT_DOUBLE_EQ(added["transform"]["opacity"].get<double>(), c.opacity);
        if (c.bg) {
            EXPECT_EQ(added["kind"], "sticky_note");
            EXPECT_EQ(added["extras"]["bg_color"], c.bg);
            EXPECT_EQ(added["extras"]["text_color"], "#212121");
            EXPECT_EQ(added["extras"]["text"], "");
        } else {
            EXPECT_EQ(added["kind"], "sticker");
        }
    }
    // The seventeenth added without a drop point goes where the first went.
    StickerSpec star;
    star.resourceId = QStringLiteral("sticker-star");
    // Four stickers are there from the cases above, so this adds twelve to reach sixteen. The next
    // one has index 16, where the cascade starts over at the place of index 0, while index 1 must
    // differ from it.
    while (decorations.decorations().size() < 16)
        ASSERT_NO_FATAL_FAILURE(addWhenLaidOut(star));
    ASSERT_NO_FATAL_FAILURE(addWhenLaidOut(star));
    const QList<Decoration> all = decorations.decorations();
    ASSERT_EQ(all.size(), 17);
    EXPECT_DOUBLE_EQ(all[16].anchor.dy, all[0].anchor.dy);
    EXPECT_EQ(all[16].anchor.blockId, all[0].anchor.blockId);
    EXPECT_NE(all[1].anchor.dy, all[0].anchor.dy);
    // One undo entry for each sticker added.
    EXPECT_EQ(decorations.undoStack().undoCount(), 17);
}

TEST_F(PaneDecorationEditing, AMinimalNoteTakesFiveStickers) {
    NoteStyleOverride style;
    style.decorationDensity = QStringLiteral("minimal");
    // The density is set before the pane opens, so it applies from the first sticker on.
    m_note.entry->meta().styleOverride = style;
    ASSERT_TRUE(openPane(EditorPaneInputs()));
    StickerSpec star;
    star.resourceId = QStringLiteral("sticker-star");
    // Six are offered and the sixth is refused. The pane's list and the stored note are both
    // checked, since a refusal must hold in each.
    for (int i = 0; i < 6; ++i)
        test::wait(m_pane->decorations().addDecorationFromSpec(star));
    EXPECT_EQ(m_pane->decorations().decorations().size(), 5);
    EXPECT_EQ(stored().size(), 5u);
}

TEST_F(PaneDecorationEditing, TheWheelOverADecorationScrollsTheEditor) {
    ASSERT_NO_FATAL_FAILURE(openWith(Json::array({record("s1", "sticker", 300, 150)})));
    // A long note to scroll.
    m_pane->body()->focusAtEnd();
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == m_pane->body()->inputWidget(); }, 10s));
    // Forty line breaks make the page higher than the viewport. Without room to scroll, the wheel
    // couldn't move anything and the test would prove nothing.
    for (int i = 0; i < 40; ++i)
        QTest::keyClick(m_pane->body()->inputWidget(), Qt::Key_Return);
    m_pane->jumpScroll(0);
    ASSERT_TRUE(waitUntil([&] { return m_pane->scrollMaxExtent().value_or(0) > 100; }, 5s));
    ASSERT_TRUE(waitUntil([&] { return !rectOf("s1").isEmpty(); }, 5s));
    QPointF c;
    // Typing left the view at the caret, and it may scroll there again later. Each try therefore
    // goes back to the top and takes the centre anew, because the sticker's place in the layer
    // depends on the scroll offset.
    ASSERT_TRUE(waitUntil([&] {
        m_pane->jumpScroll(0);
        c = rectOf("s1").center();
        return m_window->childAt(at(c)) == layer;
    }, 5s)) << [&] {
        // Runs only when the wait fails, and lists the widget found at the point with its parents,
        // to show what covers the layer.
        std::string chain;
        for (QWidget *w = m_window->childAt(at(c)); w; w = w->parentWidget())
            chain += std::string(w->metaObject()->className()) + "/" + w->objectName().toStdString() + " < ";
        return chain;
    }() << " layer mask " << layer->mask().boundingRect().width() << " visible " << layer->isVisible();
    // One wheel notch downwards (120 is a standard step), sent straight to the layer. The editor
    // can scroll only if the layer passes the event on.
    QWheelEvent wheel(c, layer->mapToGlobal(c), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(layer, &wheel);
    EXPECT_GT(m_pane->scrollOffset().value_or(0), 0);
}

// A user sticker's image lives in this machine's library only: with decoration sync on, placing
// it copies the image into the vault under the SHA-256 of its bytes and stores that hash with
// the sticker, so that another device shows it; with sync off nothing is copied.
TEST_F(PaneDecorationEditing, APlacedUserStickerIsCopiedIntoTheVaultWhenDecorationSyncIsOn) {
    QTemporaryDir support;
    // Declared before the library, which holds a pointer to it, so that it is destroyed after the
    // library.
    MemoryKeychainBackend keychain;
    MaterialLibraryService library(support.path(), &keychain);
    ASSERT_TRUE(test::wait(library.init()));
    QImage img(20, 20, QImage::Format_ARGB32);
    img.fill(qRgba(30, 160, 90, 255));
    QByteArray png;
    QBuffer buf(&png);
    buf.open(QIODevice::WriteOnly);
    ASSERT_TRUE(img.save(&buf, "PNG"));
    const auto added = test::wait(library.addPng(png));
    ASSERT_TRUE(added.second);
    const StickerSpec spec = specFromMaterialItem(*added.second);
    // The hash is worked out here from the PNG bytes themselves, so it checks the name chosen by
    // the pane independently.
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(png, QCryptographicHash::Sha256).toHex());
    const QString blob = QDir(FileService::instance().repo().rootPath())
                             .filePath(QStringLiteral("decoration_blobs/") + hash + QStringLiteral(".png.enc.json"));

    // Off comes first: the blob's name depends only on the bytes, so after a round with sync on
    // the file would exist and the check for its absence would fail.
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "sync on" : "sync off");
        EditorPaneInputs inputs;
        inputs.settings.enableDecorationSync = sync;
        // The setting goes in when the pane opens, so each round needs a new window. The pointer
        // is cleared so that it doesn't dangle if opening fails.
        delete m_window;
        m_window = nullptr;
        ASSERT_TRUE(openPane(std::move(inputs)));
        m_pane->decorations().materialLibrary = &library;
        ASSERT_TRUE(waitUntil([&] { return m_pane->decorations().layer() != nullptr; }, 10s));
        // Both rounds use the same note, so the count is compared with what was there before and
        // not with a fixed number.
        const qsizetype before = m_pane->decorations().decorations().size();
        test::wait(m_pane->decorations().addDecorationFromSpec(spec));
        ASSERT_EQ(m_pane->decorations().decorations().size(), before + 1);
        const std::string decoId = m_pane->decorations().decorations().last().id.toStdString();
        if (!sync) {
            // Nothing signals that no copy is made, so a pause gives a wrongly started one time to
            // show.
            QTest::qWait(200);
            EXPECT_FALSE(storedRecord(decoId).value("extras", Json::object()).is_object() &&
                         storedRecord(decoId)["extras"].contains("sha256"));
            EXPECT_FALSE(QFileInfo::exists(blob));
            continue;
        }
        // The hash may reach the note after the add has returned, so the stored record is read
        // again on each try.
        ASSERT_TRUE(waitUntil([&] {
            const Json r = storedRecord(decoId);
            return r.is_object() && r["extras"].is_object() && r["extras"].value("sha256", std::string()) == hash.toStdString();
        }, 10s)) << storedRecord(decoId).dump();
        EXPECT_TRUE(QFileInfo::exists(blob));
        // Read by its plain name, without the ".enc.json" that the file on disk carries, the blob
        // must give back the original PNG bytes.
        const auto bytes = test::wait(FileService::instance().repo().readVaultBlob(QStringLiteral("decoration_blobs/") + hash +
                                                                                 QStringLiteral(".png")));
        EXPECT_EQ(bytes, png);
    }
}

} // namespace
} // namespace zd
