// Long notes, column sections, the note header and math blocks in the real application on a
// real display (Xvfb). Each note is written into the vault as stored block JSON before the
// application starts; a phase opens it as the library lists it and drives it with real key,
// mouse and wheel events, reporting what the screen shows; the test then reads what the closed
// application left in the vault.
#include "app_session.h"
#include "stored_vault.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/header/note_header_node.h"
#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "support/wait_until.h"
#include "utils/json_util.h"
#include "views/editor/rich_doc_editor.h"
#include "views/header/header_text_field.h"
#include "views/header/note_header_state.h"
#include "views/math/math_edit_dialog.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/model/document_node.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <nlohmann/json.hpp>

#include <cmath>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

using HeaderField = NoteHeaderComponentState::Field;

// ---------------------------------------------------------------- inside the application

RichDocEditor *shownEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

folivane::FolivaneView *shownView(AppSession &s) {
    RichDocEditor *e = shownEditor(s);
    return e ? e->editorView() : nullptr;
}

// Where a document offset of the shown view lies in the main window.
QPoint windowPointOf(folivane::FolivaneView &view, QWidget &window, QPointF documentOffset) {
    return view.viewport()->mapTo(&window, view.documentToViewport(documentOffset).toPoint());
}

void clickAt(QWidget &window, QPoint at, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, modifiers, at);
    QApplication::processEvents();
}

QString rectText(const QRectF &r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

std::optional<folivane::DocumentSelection> shownSelection(AppSession &s) {
    RichDocEditor *e = shownEditor(s);
    return e ? e->state().composer()->selection() : std::nullopt;
}

// The first node laid out at the top of the view and how far below the view's top it starts.
std::pair<QString, double> lineAtTop(folivane::FolivaneView &view) {
    folivane::SingleColumnDocumentLayout &layout = view.documentLayout();
    const double top = view.documentScrollPosition().pixels();
    const auto at = layout.getDocumentPositionNearestToOffset(QPointF(layout.width() / 2, top + 40));
    if (!at)
        return {QString(), 0};
    const auto rect = layout.componentRect(at->nodeId());
    return {at->nodeId(), rect ? rect->top() - top : 0};
}

// Waits until the view has done the layout its last change asked for and no scroll animation
// runs: the state a person sees in the next frame. On a busy machine that frame comes late,
// and what the layout reports before it is the half-done state of the change.
bool waitForLaidOut(folivane::FolivaneView &view, std::chrono::milliseconds timeout = 30s) {
    return waitUntil([&] { return !view.documentLayout().needsLayout() && !view.documentScrollPosition().isAnimating(); }, timeout);
}

// Clicks at `at` and waits until the caret has left where it was before the click (the
// editor places it on the press), and until the view has laid out what the new caret asked
// for. False when the caret stayed.
bool clickAndWaitForCaret(AppSession &s, QWidget &window, folivane::FolivaneView &view, QPoint at) {
    const auto before = shownSelection(s);
    clickAt(window, at);
    return waitUntil([&] { return shownSelection(s) != before; }, 10s) && waitForLaidOut(view);
}

// Closes the main window as the user does and confirms the quit.
void closeQuietly(AppSession &s, QWidget &window) {
    window.close();
    QWidget *quit = nullptr;
    (void)waitUntil([&] { return (quit = AppSession::dialog(QStringLiteral("quitDialog"))) != nullptr || !window.isVisible(); }, 10s);
    if (quit && s.giveKeyboardTo(*quit))
        s.key(Qt::Key_Return);
}

// "long-note": a 10,000-block note opens with lazy slots; a click far down lands in the block
// under the pointer; wheel steps up through blocks that take their real heights keep the line
// in view where the wheel puts it.
void longNotePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    folivane::FolivaneView &view = *shownView(s);
    folivane::SingleColumnDocumentLayout &layout = view.documentLayout();
    // The opened note as its next frame lays it out: when the body reports it loaded, its
    // blocks may still wait for that layout, with none of them sized by estimate yet.
    if (!waitForLaidOut(view)) {
        s.fail(QStringLiteral("the opened note was not laid out"));
        return;
    }
    AppSession::report(QStringLiteral("COMPONENTS"), QString::number(layout.componentCount()));
    AppSession::report(QStringLiteral("LAZY"), layout.lazyActive() ? QStringLiteral("yes") : QStringLiteral("no"));
    AppSession::report(QStringLiteral("ESTIMATED_AT_OPEN"), QString::number(layout.estimatedCount()));
    s.screenshot(QStringLiteral("1-opened"));

    // Far down, as a drag of the scroll bar's thumb puts the view.
    view.documentScrollPosition().jumpTo(layout.height() * 0.6);
    QApplication::processEvents();
    view.ensureLaidOut();
    if (!waitForLaidOut(view)) {
        s.fail(QStringLiteral("the view did not come to rest after the jump"));
        return;
    }
    const QPoint pointer(view.viewport()->width() / 2, view.viewport()->height() / 2);
    const auto expected = layout.getDocumentPositionAtOffset(view.viewportToDocument(pointer));
    AppSession::report(QStringLiteral("UNDER_POINTER"), expected ? expected->nodeId() : QStringLiteral("<none>"));
    const bool caretMoved = clickAndWaitForCaret(s, window, view, view.viewport()->mapTo(&window, pointer));
    view.ensureLaidOut();
    const auto caret = caretMoved ? shownSelection(s) : std::nullopt;
    AppSession::report(QStringLiteral("CLICKED"), caret ? caret->extent().nodeId() : QStringLiteral("<none>"));
    if (caret) {
        // Where the pointer is in the document now that the blocks around it are laid out.
        const QPointF target = view.viewportToDocument(pointer);
        const auto caretRect = layout.getRectForPosition(caret->extent());
        AppSession::report(QStringLiteral("CARET_OFF_POINTER"),
                           caretRect ? QString::number(std::abs(caretRect->center().y() - target.y())) : QStringLiteral("<none>"));
        const auto box = layout.componentRect(caret->extent().nodeId());
        AppSession::report(QStringLiteral("CLICKED_BLOCK_HOLDS_POINTER"),
                           box && box->top() <= target.y() && target.y() < box->bottom() ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    s.screenshot(QStringLiteral("2-clicked-far-down"));

    // Wheel steps up: blocks above the view take their real heights; the line in view moves by
    // the wheel's step alone, whatever the scroll offset does to keep it there.
    const double wheelStep = 50 / view.contentScale();
    if (!waitForLaidOut(view)) {
        s.fail(QStringLiteral("the view did not come to rest before the wheel"));
        return;
    }
    double worst = 0;
    int realised = 0;
    for (int step = 0; step < 60; ++step) {
        view.ensureLaidOut();
        const auto [id, before] = lineAtTop(view);
        const int estimated = layout.estimatedCount();
        const QPointF at(view.viewport()->width() / 2.0, view.viewport()->height() / 2.0);
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        QApplication::processEvents();
        view.ensureLaidOut();
        QApplication::processEvents();
        const auto rect = layout.componentRect(id);
        realised += estimated - layout.estimatedCount();
        if (rect)
            worst = std::max(worst, std::abs((rect->top() - view.documentScrollPosition().pixels()) - (before + wheelStep)));
    }
    AppSession::report(QStringLiteral("REALISED_WHILE_SCROLLING_UP"), QString::number(realised));
    AppSession::report(QStringLiteral("WORST_JUMP"), QString::number(worst, 'f', 2));
    s.screenshot(QStringLiteral("3-scrolled-up"));

    // A reveal of a block far below (as a heading list or a find asks for it): the blocks on the
    // way take their real heights while the view scrolls, and the view still ends on the block.
    const QString farId = QStringLiteral("p9500");
    shownEditor(s)->state().liveText().scrollToBlockById(farId);
    auto revealedTop = [&]() -> std::optional<double> {
        view.ensureLaidOut();
        const auto box = layout.componentRect(farId);
        if (!box)
            return std::nullopt;
        return view.documentToViewport(*box).top();
    };
    // Settled: the scroll has ended, nothing is left to lay out, and the block stands where
    // the last look saw it.
    std::optional<double> lastTop;
    const bool settled = waitUntil(
        [&] {
            const auto top = revealedTop();
            const bool still = top && lastTop && *top == *lastTop;
            lastTop = top;
            return still && !view.documentScrollPosition().isAnimating() && !layout.needsLayout() && *top >= 0 &&
                   *top < view.viewport()->height() / 2;
        },
        30s);
    const auto top = revealedTop();
    AppSession::report(QStringLiteral("REVEALED"), settled && top ? QStringLiteral("yes") : QStringLiteral("no"));
    // How far below the view's top the block starts, in document units.
    const auto farBox = layout.componentRect(farId);
    AppSession::report(QStringLiteral("REVEALED_TOP"),
                       farBox ? QString::number(farBox->top() - view.documentScrollPosition().pixels(), 'f', 1) : QStringLiteral("<none>"));
    if (top) {
        const QPoint onBlock(view.viewport()->width() / 2, int(*top) + 8);
        // The reveal put the caret at the block's start; the click moves it into the line.
        const bool moved = clickAndWaitForCaret(s, window, view, view.viewport()->mapTo(&window, onBlock));
        const auto caret = moved ? shownSelection(s) : std::nullopt;
        AppSession::report(QStringLiteral("CLICKED_REVEALED"), caret ? caret->extent().nodeId() : QStringLiteral("<none>"));
    }
    s.screenshot(QStringLiteral("4-revealed-far-below"));
    closeQuietly(s, window);
}

// "columns": a stored two-column section shows side by side; a click in each column lands in
// the block under it; a drag from the left column into the right one selects across them.
void columnsPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    folivane::FolivaneView &view = *shownView(s);
    folivane::SingleColumnDocumentLayout &layout = view.documentLayout();
    view.ensureLaidOut();
    for (const char *id : {"a", "b", "c", "p0", "p9"}) {
        const auto r = layout.componentRect(QString::fromLatin1(id));
        AppSession::report(QStringLiteral("RECT_") + QString::fromLatin1(id), r ? rectText(*r) : QStringLiteral("<none>"));
    }
    s.screenshot(QStringLiteral("1-columns"));
    QStringList clicks;
    for (const char *id : {"b", "a", "c"}) {
        const auto r = layout.componentRect(QString::fromLatin1(id));
        if (!r)
            continue;
        clickAt(window, windowPointOf(view, window, QPointF(r->left() + r->width() * 0.3, r->center().y())));
        AppSession::pause(450);
        const auto caret = shownSelection(s);
        clicks << QString::fromLatin1(id) + QLatin1Char('>') + (caret ? caret->extent().nodeId() : QStringLiteral("<none>"));
    }
    AppSession::report(QStringLiteral("CLICKS"), clicks.join(QLatin1Char(' ')));

    // A drag from the start of the left column into the right column's second block.
    const auto a = layout.componentRect(QStringLiteral("a"));
    const auto c = layout.componentRect(QStringLiteral("c"));
    if (a && c) {
        QWindow *handle = window.windowHandle();
        const QPoint from = windowPointOf(view, window, QPointF(a->left() + 2, a->top() + 4));
        const QPoint to = windowPointOf(view, window, QPointF(c->left() + c->width() * 0.5, c->center().y()));
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 10; ++i) {
            QTest::mouseMove(handle, from + (to - from) * i / 10, 15);
            QApplication::processEvents();
        }
        QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, to);
        QApplication::processEvents();
        const auto selection = shownSelection(s);
        AppSession::report(QStringLiteral("DRAGGED"), selection ? selection->base().nodeId() + QLatin1Char('>') + selection->extent().nodeId()
                                                                : QStringLiteral("<none>"));
        const auto box = selection ? layout.getRectForSelection(selection->base(), selection->extent()) : std::nullopt;
        AppSession::report(QStringLiteral("SELECTION_BOX"), box ? rectText(*box) : QStringLiteral("<none>"));
    }
    s.screenshot(QStringLiteral("2-dragged"));

    // An edit below the sections: the note is stored again.
    if (const auto last = layout.componentRect(QStringLiteral("p9"))) {
        clickAt(window, windowPointOf(view, window, QPointF(last->right() - 2, last->center().y())));
        AppSession::pause(450);
        s.key(Qt::Key_End);
        s.type(QStringLiteral("!"));
        AppSession::report(QStringLiteral("TYPED_INTO"), shownSelection(s) ? shownSelection(s)->extent().nodeId() : QStringLiteral("<none>"));
    }
    closeQuietly(s, window);
}

NoteHeaderComponentState *shownHeader(AppSession &s) {
    RichDocEditor *e = shownEditor(s);
    return e ? e->findChild<NoteHeaderComponentState *>() : nullptr;
}

bool bodyHasKeyboard(AppSession &s) { return s.body() && QApplication::focusWidget() == s.body()->inputWidget(); }

QString firstBodyText(AppSession &s) {
    const auto node = folivane::nodeAs<folivane::TextNode>(shownEditor(s)->state().caretGuards().firstBodyNode());
    return node ? node->text().text() : QStringLiteral("<not text>");
}

// "header": the header comes first; Enter in the title splits it into the body and renames the
// note; Up and Down cross the title and the body.
void headerPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    NoteHeaderComponentState *header = nullptr;
    if (!waitUntil([&] { return (header = shownHeader(s)) && header->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the note header did not show"));
        return;
    }
    folivane::MutableDocument &doc = *shownEditor(s)->state().tryGetDocumentOrNull();
    AppSession::report(QStringLiteral("FIRST_NODE"), doc.getNodeAt(0)->id());
    folivane::FolivaneView &view = *shownView(s);
    const auto bodyRect = view.documentLayout().componentRect(shownEditor(s)->state().caretGuards().firstBodyNode()->id());
    const QRect headerInWindow(header->mapTo(&window, QPoint(0, 0)), header->size());
    AppSession::report(QStringLiteral("HEADER_ABOVE_BODY"),
                       bodyRect && headerInWindow.bottom() <= windowPointOf(view, window, bodyRect->topLeft()).y() + 1 ? QStringLiteral("yes")
                                                                                                                : QStringLiteral("no"));
    HeaderTextField *title = header->field(HeaderField::title);
    AppSession::report(QStringLiteral("TITLE_SHOWN"), title->toPlainText());
    s.screenshot(QStringLiteral("1-header"));

    // Into the title at its start, five keys right, Enter.
    if (!s.click(title->viewport(), QStringLiteral("the title field")) || !waitUntil([&] { return title->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("the title did not take the keyboard"));
        return;
    }
    s.key(Qt::Key_Home);
    for (int i = 0; i < 5; ++i)
        s.key(Qt::Key_Right);
    s.key(Qt::Key_Return);
    (void)waitUntil([&] { return firstBodyText(s) == QStringLiteral("world") && bodyHasKeyboard(s); }, 10s);
    AppSession::report(QStringLiteral("BODY_AFTER_ENTER"), firstBodyText(s));
    AppSession::report(QStringLiteral("KEYBOARD_AFTER_ENTER"), bodyHasKeyboard(s) ? QStringLiteral("body") : QStringLiteral("elsewhere"));
    (void)waitUntil([&] { return s.page()->state().currentNote() && s.page()->state().currentNote()->title() == QStringLiteral("Hello"); }, 10s);
    AppSession::report(QStringLiteral("NOTE_TITLE"), s.page()->state().currentNote() ? s.page()->state().currentNote()->title() : QString());

    // Up from the body's first line goes into the title, Down comes back.
    s.key(Qt::Key_Up);
    (void)waitUntil([&] { return header->field(HeaderField::title)->hasFocus(); }, 5s);
    AppSession::report(QStringLiteral("UP_FROM_BODY"), header->field(HeaderField::title)->hasFocus() ? QStringLiteral("title") : QStringLiteral("elsewhere"));
    s.key(Qt::Key_Down);
    (void)waitUntil([&] { return bodyHasKeyboard(s); }, 5s);
    AppSession::report(QStringLiteral("DOWN_FROM_TITLE"), bodyHasKeyboard(s) ? QStringLiteral("body") : QStringLiteral("elsewhere"));
    s.type(QStringLiteral("Body "));
    s.screenshot(QStringLiteral("2-split"));
    closeMainWindow(s, window);
}

// "academic": the academic header shows its three fields under the title; Down walks them
// into the body.
void academicPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    NoteHeaderComponentState *header = nullptr;
    if (!waitUntil([&] { return (header = shownHeader(s)) && header->isVisible(); }, 10s)) {
        s.fail(QStringLiteral("the note header did not show"));
        return;
    }
    QStringList shown;
    for (const auto &[field, name] : {std::pair{HeaderField::subtitle, "subtitle"}, {HeaderField::authorLine, "author"},
                                      {HeaderField::abstractText, "abstract"}})
        if (header->field(field)->isVisible())
            shown << QString::fromLatin1(name) + QLatin1Char('=') + header->field(field)->toPlainText();
    AppSession::report(QStringLiteral("FIELDS"), shown.join(QLatin1Char(';')));
    HeaderTextField *title = header->field(HeaderField::title);
    QStringList walk;
    if (s.click(title->viewport(), QStringLiteral("the title field")) && waitUntil([&] { return title->hasFocus(); }, 5s)) {
        for (int i = 0; i < 4; ++i) {
            s.key(Qt::Key_Down);
            AppSession::pause(150);
            QString at = QStringLiteral("?");
            for (const auto &[field, name] : {std::pair{HeaderField::title, "title"}, {HeaderField::subtitle, "subtitle"},
                                              {HeaderField::authorLine, "author"}, {HeaderField::abstractText, "abstract"}})
                if (header->field(field)->hasFocus())
                    at = QString::fromLatin1(name);
            if (bodyHasKeyboard(s))
                at = QStringLiteral("body");
            walk << at;
        }
    }
    AppSession::report(QStringLiteral("DOWN_WALK"), walk.join(QLatin1Char(' ')));
    const auto rect = shownView(s)->documentLayout().componentRect(kNoteHeaderNodeId);
    AppSession::report(QStringLiteral("HEADER_HEIGHT"), rect ? QString::number(rect->height(), 'f', 3) : QStringLiteral("<none>"));
    s.screenshot(QStringLiteral("1-academic"));
    closeMainWindow(s, window);
}

MathEditDialogState *shownMathDialog() {
    for (QWidget *top : QApplication::topLevelWidgets())
        for (auto *d : top->findChildren<MathEditDialogState *>())
            if (d->isVisible())
                return d;
    return nullptr;
}

// Double-clicks the middle of block `id`, waits for the formula dialog and gives its input the
// keyboard.
MathEditDialogState *openMathDialog(AppSession &s, QWidget &window, const QString &id) {
    folivane::FolivaneView &view = *shownView(s);
    const auto rect = view.documentLayout().componentRect(id);
    if (!rect) {
        s.fail(QStringLiteral("no block ") + id);
        return nullptr;
    }
    const QPoint at = windowPointOf(view, window, rect->center());
    // Two presses in quick succession, as a double click makes them.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, at, 60);
    QApplication::processEvents();
    MathEditDialogState *dialog = nullptr;
    if (!waitUntil([&] { return (dialog = shownMathDialog()) != nullptr; }, 10s)) {
        s.fail(QStringLiteral("a double click on the math block did not open the formula dialog"));
        return nullptr;
    }
    if (!s.giveKeyboardTo(*dialog->window()) || !waitUntil([&] { return dialog->input()->hasFocus(); }, 5s)) {
        s.fail(QStringLiteral("the formula input did not take the keyboard"));
        return nullptr;
    }
    return dialog;
}

QString selectionOf(QPlainTextEdit *input) {
    const QTextCursor c = input->textCursor();
    return QStringLiteral("%1-%2").arg(c.selectionStart()).arg(c.selectionEnd());
}

// Counts the pixels of the block's box that differ clearly from the paper under it.
int inkPixels(AppSession &s, QWidget &window, const QString &id) {
    folivane::FolivaneView &view = *shownView(s);
    const auto rect = view.documentLayout().componentRect(id);
    if (!rect)
        return -1;
    const QRect box(windowPointOf(view, window, rect->topLeft()), windowPointOf(view, window, rect->bottomRight()));
    QApplication::processEvents();
    const QImage shot = window.screen()->grabWindow(window.winId(), box.x(), box.y(), box.width(), box.height()).toImage();
    if (shot.isNull())
        return -1;
    const QColor paper = shot.pixelColor(0, 0);
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - paper.red()) + std::abs(c.green() - paper.green()) + std::abs(c.blue() - paper.blue()) > 96)
                ++ink;
        }
    return ink;
}

// "math": a double click opens the formula dialog; "\fr" and Enter give a fraction with two
// slots, Tab walks them, OK is refused while one is empty; the filled formula replaces the
// block's source under the same id and is drawn; bad LaTeX shows the humanised message.
void mathPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))))
        return;
    const QString id = QStringLiteral("m");
    MathEditDialogState *dialog = openMathDialog(s, window, id);
    if (!dialog)
        return;
    QPlainTextEdit *input = dialog->input();
    AppSession::report(QStringLiteral("DIALOG_OPENED_WITH"), input->toPlainText());
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(QStringLiteral("\\fr"));
    AppSession::pause(150);
    s.key(Qt::Key_Return);
    AppSession::report(QStringLiteral("AFTER_FR_ENTER"), input->toPlainText());
    AppSession::report(QStringLiteral("FIRST_SLOT"), selectionOf(input));
    s.key(Qt::Key_Tab);
    AppSession::report(QStringLiteral("AFTER_TAB"), selectionOf(input));
    s.key(Qt::Key_Tab);
    AppSession::report(QStringLiteral("AFTER_SECOND_TAB"), selectionOf(input));
    s.click(dialog->okButton(), QStringLiteral("OK"));
    AppSession::pause(200);
    AppSession::report(QStringLiteral("OK_WITH_SLOTS"), shownMathDialog() == dialog ? QStringLiteral("refused") : QStringLiteral("accepted"));
    AppSession::report(QStringLiteral("SLOT_WARNING"), dialog->slotStatusLabel()->text());
    if (shownMathDialog() != dialog)
        return;
    if (!s.giveKeyboardTo(*dialog->window()))
        return;
    input->setFocus();
    s.type(QStringLiteral("1"));
    s.key(Qt::Key_Tab);
    s.type(QStringLiteral("2"));
    AppSession::report(QStringLiteral("FILLED"), input->toPlainText());
    s.click(dialog->okButton(), QStringLiteral("OK"));
    (void)waitUntil([&] { return shownMathDialog() == nullptr; }, 10s);
    folivane::MutableDocument &doc = *shownEditor(s)->state().tryGetDocumentOrNull();
    const auto node = folivane::nodeAs<folivane::TextNode>(doc.getNodeById(id));
    AppSession::report(QStringLiteral("BLOCK_SOURCE"), node ? node->text().text() : QStringLiteral("<gone>"));
    // The typesetter draws it: wait for ink in the block's box.
    int ink = 0;
    (void)waitUntil([&] { return (ink = inkPixels(s, window, id)) > 40; }, 20s);
    AppSession::report(QStringLiteral("INK_PIXELS"), QString::number(ink));
    s.screenshot(QStringLiteral("1-typeset"));

    // Bad LaTeX in the dialog: the humanised message.
    dialog = openMathDialog(s, window, id);
    if (!dialog)
        return;
    const QPointer<MathEditDialogState> again(dialog);
    s.key(Qt::Key_A, Qt::ControlModifier);
    s.key(Qt::Key_Backspace);
    s.type(QStringLiteral("a + \\frc + b"));
    (void)waitUntil([&] { return !again || (!again->preview()->isPending() && !again->preview()->errorMessage().isEmpty()); }, 20s);
    if (!again) {
        s.fail(QStringLiteral("the formula dialog closed while bad LaTeX was typed"));
        return;
    }
    AppSession::report(QStringLiteral("BAD_LATEX"), again->preview()->errorMessage());
    s.screenshotScreen(QStringLiteral("2-bad-latex"));
    s.key(Qt::Key_Escape);
    (void)waitUntil([&] { return shownMathDialog() == nullptr; }, 10s);
    closeMainWindow(s, window);
}

const bool kBlockPhases = registerPhase(QStringLiteral("long-note"), longNotePhase) && registerPhase(QStringLiteral("columns"), columnsPhase) &&
                          registerPhase(QStringLiteral("header"), headerPhase) && registerPhase(QStringLiteral("academic"), academicPhase) &&
                          registerPhase(QStringLiteral("math"), mathPhase);

// ---------------------------------------------------------------- the test's side

using BlocksRun = PhaseRun;

class RichBlocks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kBlockPhases);
        const QString name = currentTestName();
        m_shots = QStringLiteral(ZD_ACCEPT_SCREENSHOTS) + QStringLiteral("/RichBlocks/") + name;
        QDir(m_shots).removeRecursively();
        m_vault = freshVaultFolder(QStringLiteral("Blocks"), name); // a fresh vault on every run of the case
    }

    // Writes a note holding `blocks` (id -> block) in the order of `root`, with `meta` merged
    // into its metadata, and remembers the vault for the next start.
    StoredNote writeNote(const QString &title, const Json &root, const Json &blocks, const Json &meta = Json::object()) {
        openVaultService(m_vault);
        const StoredNote note = createStoredNote(title, root, blocks, meta);
        closeVaultService();
        EXPECT_TRUE(rememberVaultAtLaunch(m_vault));
        return note;
    }

    Json stored(const StoredNote &note) { return readStoredDocument(m_vault, note.id); }

    BlocksRun run(const QString &phase, const StoredNote &note) {
        return runApplicationPhase(phase, {QStringLiteral("note=") + note.file}, m_shots);
    }

    static const Json &docOf(const Json &document) { return documentOf(document); }

    QString m_vault;
    QString m_shots;
};

QRectF rectFrom(const QString &text) {
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 4)
        return {};
    return QRectF(parts[0].toDouble(), parts[1].toDouble(), parts[2].toDouble(), parts[3].toDouble());
}

Json paragraphBlock(const std::string &id, const std::string &text, const Json &attrs = Json()) {
    Json b = {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}};
    if (!attrs.is_null())
        b["attrs"] = attrs;
    return b;
}

} // namespace

TEST_F(RichBlocks, ATenThousandBlockNoteOpensLazilyAndStaysStillWhileBlocksAboveTakeTheirHeights) {
    Json root = Json::array();
    Json blocks = Json::object();
    for (int i = 0; i < 10000; ++i) {
        const std::string id = "p" + std::to_string(i);
        root.push_back(id);
        // Paragraphs of one to six lines in letters far wider or narrower than the average one,
        // so the estimated heights of blocks not laid out yet differ from their real ones.
        static const char *const kWords[] = {" WMWMWMW", " iiliilil", " word"};
        std::string text = "Block " + std::to_string(i) + ":";
        for (int w = 0; w < 12 + (i * 37) % 70; ++w)
            text += kWords[i % 3] + std::to_string(w);
        blocks[id] = paragraphBlock(id, text);
    }
    const StoredNote note = writeNote(QStringLiteral("Long note"), root, blocks);
    const BlocksRun r = run(QStringLiteral("long-note"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_GE(r.number("COMPONENTS"), 10000) << r.all();
    EXPECT_EQ(r.value("LAZY"), QStringLiteral("yes"));
    EXPECT_GT(r.number("ESTIMATED_AT_OPEN"), 9000) << "only the blocks near the view are laid out at open";
    EXPECT_NE(r.value("UNDER_POINTER"), QStringLiteral("<none>"));
    EXPECT_EQ(r.value("CLICKED"), r.value("UNDER_POINTER")) << r.all();
    EXPECT_EQ(r.value("CLICKED_BLOCK_HOLDS_POINTER"), QStringLiteral("yes"));
    EXPECT_LT(r.number("CARET_OFF_POINTER"), 30) << "the caret sits on the clicked line";
    EXPECT_GT(r.number("REALISED_WHILE_SCROLLING_UP"), 0) << "the wheel brought estimated blocks into view";
    EXPECT_LE(r.number("WORST_JUMP"), 1.0) << "the line in view moved only by the wheel's steps";
    EXPECT_EQ(r.value("REVEALED"), QStringLiteral("yes")) << r.all();
    EXPECT_NEAR(r.number("REVEALED_TOP"), 60, 2) << "the revealed block's top ends a small gap below the view's top";
    EXPECT_EQ(r.value("CLICKED_REVEALED"), QStringLiteral("p9500")) << "a click on the revealed block lands in it";
    // Nothing was edited: the note is stored as it was written.
    const Json after = docOf(stored(note));
    EXPECT_EQ(after["root"], root);
    EXPECT_EQ(after["blocks"]["p1234"], blocks["p1234"]);
}

TEST_F(RichBlocks, AColumnSectionShowsSideBySideAndTakesClicksAndDragsAcrossColumns) {
    Json root = {"p0", "s", "a", "b", "c", "p9"};
    Json blocks = Json::object();
    blocks["p0"] = paragraphBlock("p0", "Before the section");
    blocks["s"] = {{"id", "s"}, {"type", "spatial_section"}, {"content", Json::object()},
                   {"attrs", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b", "c"}}, {"kept_unknown", {{"k", 1}}}}}};
    blocks["a"] = paragraphBlock("a",
                                 "Left column text long enough to wrap over several lines in a half-width column, whatever face the "
                                 "body text is set in: it goes on with more words, and more, until this column is clearly the taller one",
                                 {{"spatial", {{"column", 0}}}});
    blocks["b"] = paragraphBlock("b", "Right top", {{"spatial", {{"column", 1}}}});
    blocks["c"] = paragraphBlock("c", "Right bottom", {{"spatial", {{"column", 1}}}});
    blocks["p9"] = paragraphBlock("p9", "After the section");
    // A hostile section after them: a missing, a repeated, a foreign, a non-text and its own id
    // as children, a column count that is no number.
    blocks["s2"] = {{"id", "s2"}, {"type", "spatial_section"}, {"content", Json::object()},
                    {"attrs", {{"layout", "columns"}, {"column_count", "two"}, {"children", {"missing", "a", "a", 7, "s2"}}}}};
    root.push_back("s2");
    const StoredNote note = writeNote(QStringLiteral("Columns"), root, blocks);
    const BlocksRun r = run(QStringLiteral("columns"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const QRectF a = rectFrom(r.value("RECT_a")), b = rectFrom(r.value("RECT_b")), c = rectFrom(r.value("RECT_c"));
    const QRectF p0 = rectFrom(r.value("RECT_p0")), p9 = rectFrom(r.value("RECT_p9"));
    ASSERT_FALSE(a.isEmpty() || b.isEmpty() || c.isEmpty()) << r.all();
    EXPECT_DOUBLE_EQ(a.top(), b.top()) << "both columns start at the row's top";
    EXPECT_GT(b.left(), a.right()) << "side by side";
    EXPECT_NEAR(a.width(), b.width(), 1);
    EXPECT_NEAR(c.left(), b.left(), 0.5);
    EXPECT_GE(c.top(), b.bottom());
    EXPECT_GT(a.top(), p0.bottom());
    EXPECT_GE(p9.top(), std::max(a.bottom(), c.bottom()));
    EXPECT_EQ(r.value("CLICKS"), QStringLiteral("b>b a>a c>c"));
    EXPECT_EQ(r.value("DRAGGED"), QStringLiteral("a>c")) << "the drag from the left column ends in the right one";
    const QRectF box = rectFrom(r.value("SELECTION_BOX"));
    EXPECT_LE(box.left(), a.left() + 1) << "the selection covers every block between, in both columns";
    EXPECT_GE(box.right(), b.right() - 1);
    // Only the typed block changed: both sections and the members are stored as written.
    EXPECT_EQ(r.value("TYPED_INTO"), QStringLiteral("p9"));
    const Json after = docOf(stored(note));
    EXPECT_EQ(after["root"], root);
    EXPECT_EQ(after["blocks"]["p9"]["content"]["text"], "After the section!") << "the edit was stored";
    for (const char *id : {"p0", "s", "a", "b", "c", "s2"})
        EXPECT_EQ(after["blocks"][id], blocks[id]) << id;
}

TEST_F(RichBlocks, TheHeaderComesFirstSplitsIntoTheBodyAndRenamesTheNote) {
    const StoredNote note = writeNote(QStringLiteral("Hello world"), {"p0"}, {{"p0", paragraphBlock("p0", "First body line")}});
    // Another note, written last, is the one the application opens at launch: the note under
    // test is opened from the library's list, as a click there opens it.
    writeNote(QStringLiteral("Opened at launch"), {"q0"}, {{"q0", paragraphBlock("q0", "Another note")}});
    const BlocksRun r = run(QStringLiteral("header"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("FIRST_NODE"), kNoteHeaderNodeId);
    EXPECT_EQ(r.value("HEADER_ABOVE_BODY"), QStringLiteral("yes"));
    EXPECT_EQ(r.value("TITLE_SHOWN"), QStringLiteral("Hello world"));
    EXPECT_EQ(r.value("BODY_AFTER_ENTER"), QStringLiteral("world"));
    EXPECT_EQ(r.value("KEYBOARD_AFTER_ENTER"), QStringLiteral("body"));
    EXPECT_EQ(r.value("NOTE_TITLE"), QStringLiteral("Hello"));
    EXPECT_EQ(r.value("UP_FROM_BODY"), QStringLiteral("title"));
    EXPECT_EQ(r.value("DOWN_FROM_TITLE"), QStringLiteral("body"));
    const Json document = stored(note);
    const std::string text = document.dump();
    EXPECT_EQ(text.find("__qx_virtual_header__"), std::string::npos) << "the stored blocks never hold the header's id";
    EXPECT_EQ(text.find("__qx_virtual_footer__"), std::string::npos);
    const Json &doc = docOf(document);
    ASSERT_GE(doc["root"].size(), 2u) << text.substr(0, 2000);
    EXPECT_EQ(doc["blocks"][doc["root"][0].get<std::string>()]["content"]["text"], "Body world");
    EXPECT_EQ(doc["blocks"]["p0"], paragraphBlock("p0", "First body line"));
    EXPECT_EQ(document.value("meta", Json::object()).value("title", std::string()), "Hello");
}

TEST_F(RichBlocks, TheAcademicHeaderShowsThreeFieldsAndDownWalksThemIntoTheBody) {
    const Json meta = {{"header_preset_id", "academic"}, {"subtitle", "A subtitle"}, {"author_line", "An Author"}};
    const StoredNote note = writeNote(QStringLiteral("Academic"), {"p0"}, {{"p0", paragraphBlock("p0", "Body")}}, meta);
    const BlocksRun r = run(QStringLiteral("academic"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("FIELDS"), QStringLiteral("subtitle=A subtitle;author=An Author;abstract="));
    EXPECT_EQ(r.value("DOWN_WALK"), QStringLiteral("subtitle author abstract body"));
    EXPECT_GT(r.number("HEADER_HEIGHT"), 0);
}

TEST_F(RichBlocks, AMathBlockIsEditedInTheFormulaDialogAndTypeset) {
    const Json root = {"p0", "m", "p1"};
    Json blocks = Json::object();
    blocks["p0"] = paragraphBlock("p0", "Before the formula");
    blocks["m"] = {{"id", "m"}, {"type", "math_block"}, {"content", {{"text", "x^2"}, {"spans", Json::array()}}}};
    blocks["p1"] = paragraphBlock("p1", "After the formula");
    const StoredNote note = writeNote(QStringLiteral("Formula"), root, blocks);
    const BlocksRun r = run(QStringLiteral("math"), note);
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("DIALOG_OPENED_WITH"), QStringLiteral("x^2"));
    EXPECT_EQ(r.value("AFTER_FR_ENTER"), QString::fromUtf16(u"\\frac{⬚}{⬚}"));
    EXPECT_EQ(r.value("FIRST_SLOT"), QStringLiteral("6-7"));
    EXPECT_EQ(r.value("AFTER_TAB"), QStringLiteral("9-10"));
    EXPECT_EQ(r.value("AFTER_SECOND_TAB"), QStringLiteral("6-7")) << "Tab wraps to the first slot";
    EXPECT_EQ(r.value("OK_WITH_SLOTS"), QStringLiteral("refused"));
    EXPECT_EQ(r.value("SLOT_WARNING"), QStringLiteral("Fill the remaining 2 slot(s) first"));
    EXPECT_EQ(r.value("FILLED"), QStringLiteral("\\frac{1}{2}"));
    EXPECT_EQ(r.value("BLOCK_SOURCE"), QStringLiteral("\\frac{1}{2}"));
    EXPECT_GT(r.number("INK_PIXELS"), 40) << "the typesetter drew the formula";
    EXPECT_EQ(r.value("BAD_LATEX"), QStringLiteral("A command is misspelled or unsupported"));
    const Json after = docOf(stored(note));
    EXPECT_EQ(after["root"], root) << "the formula keeps its place and id";
    EXPECT_EQ(after["blocks"]["m"]["type"], "math_block");
    EXPECT_EQ(after["blocks"]["m"]["content"]["text"], "\\frac{1}{2}");
    EXPECT_EQ(after["blocks"]["p0"], blocks["p0"]);
}
