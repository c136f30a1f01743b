// Sections in the real program on a real display (Xvfb), driven by keys and a real pointer
// (xdotool: presses, moves in steps and releases that the X server delivers as a person's
// would). Notes are written into the vault as stored block JSON before the program starts; a
// phase opens one as the library lists it, works on it and reports what the screen shows and
// what the store holds, read back decrypted through the open vault; the test then reads what
// the closed program left in the vault.
//
// - Two of four paragraphs put side by side from the context menu: the stored header and the
//   members' column records, the two columns on screen, and one undo back to plain blocks.
// - Alt+Up and Alt+Down move a block, and say so at either end.
// - A window made narrow stacks a column section and shows a free section as an overview;
//   made wide again both come back, and the stored note is not written.
// - Damaged section records: each note opened, edited and saved, with a logged reason.
// - Blocks dragged by the gutter strip: above the first, beside another, onto a free board;
//   a card pulled off its board; Escape and another window ending a drag.
// - A free board made from the pill's menu: its cards moved, narrowed and joined, saved as a
//   JSON Canvas file through the save dialog, and shown the same after a restart.
// - Alt+Up and Alt+Down inside a card, and a card made by a double click on its board.
#include "app_session.h"
#include "other_window.h"
#include "stored_vault.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/block_drag_controller.h"
#include "core/editor/rich_doc_editor_state.h"
#include "main/home/home_page.h"
#include "ui/common/frosted_menu.h"
#include "services/files/file_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "utils/detached_task.h"
#include "utils/json_util.h"
#include "views/context_menu/context_menu_widgets.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/block_drag_layout_provider.h"
#include "views/editor/editor_gutter_drag.h"
#include "views/editor/free_layout_board.h"
#include "views/editor/free_region_queries.h"
#include "views/editor/section_chrome.h"
#include "views/editor/section_empty_area.h"
#include "views/editor/section_header_bar.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QImage>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <set>

using namespace zd;
using namespace zd::acceptance;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// ---------------------------------------------------------------- inside the application

RichDocEditor *sectEditor(AppSession &s) { return s.body() ? s.body()->editor() : nullptr; }

// Runs xdotool while the application goes on answering the display; false when it failed.
bool sectXdotool(AppSession &s, const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    if (!p.waitForStarted(5'000))
        return s.fail(QStringLiteral("xdotool did not start"));
    if (!waitUntil([&] { return p.state() == QProcess::NotRunning; }, 20s)) {
        p.kill();
        p.waitForFinished(2'000);
        return s.fail(QStringLiteral("xdotool did not end: ") + args.join(QLatin1Char(' ')));
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return s.fail(QStringLiteral("xdotool failed: ") + args.join(QLatin1Char(' ')) + QLatin1Char(' ') +
                      QString::fromUtf8(p.readAllStandardError()));
    return true;
}

QStringList sectAt(QPoint screen) { return {QString::number(screen.x()), QString::number(screen.y())}; }

// The pointer moved to a point of the window.
bool sectPointTo(AppSession &s, QWidget &window, QPoint inWindow) {
    return sectXdotool(s, QStringList{QStringLiteral("mousemove")} + sectAt(window.mapToGlobal(inWindow)));
}

// A press of the left button and twelve moves, each step letting the application run, from
// `from` to `to` (points of the window); the button stays down.
bool sectRealPressAndMove(AppSession &s, QWidget &window, QPoint from, QPoint to) {
    if (!s.giveKeyboardTo(window) || !sectPointTo(s, window, from))
        return false;
    AppSession::pause(60);
    if (!sectXdotool(s, {QStringLiteral("mousedown"), QStringLiteral("1")}))
        return false;
    constexpr int kSteps = 12;
    for (int i = 1; i <= kSteps; ++i) {
        AppSession::pause(30);
        if (!sectPointTo(s, window, from + (to - from) * i / kSteps))
            return false;
    }
    AppSession::pause(60);
    return true;
}

// A press, twelve moves and a release of the left button, from `from` to `to`.
bool sectRealDrag(AppSession &s, QWidget &window, QPoint from, QPoint to) {
    if (!sectRealPressAndMove(s, window, from, to))
        return false;
    if (!sectXdotool(s, {QStringLiteral("mouseup"), QStringLiteral("1")}))
        return false;
    AppSession::pause(100);
    return true;
}

// A click of the real pointer (button 1 left, 3 right) at a point of the window.
bool sectRealClickAt(AppSession &s, QWidget &window, QPoint inWindow, int button = 1) {
    if (!s.giveKeyboardTo(window) || !sectPointTo(s, window, inWindow))
        return false;
    AppSession::pause(40);
    return sectXdotool(s, {QStringLiteral("click"), QString::number(button)});
}

// A click of the real pointer in the middle of a shown widget, once the widget is what lies
// under that point (scrolled into view when it sits in a scroll area).
bool sectRealClick(AppSession &s, QWidget *widget, const QString &what) {
    if (!widget || !widget->isVisible())
        return s.fail(what + QStringLiteral(" is not shown to be clicked"));
    QWidget *top = widget->window();
    for (QWidget *p = widget->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(widget);
    QPoint at;
    const bool reachable = waitUntil(
        [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            at = widget->mapTo(top, widget->rect().center());
            QWidget *hit = top->childAt(at);
            return hit == widget || (hit && widget->isAncestorOf(hit));
        },
        5s);
    if (!reachable)
        return s.fail(what + QStringLiteral(" is not under the pointer where it is drawn"));
    return sectRealClickAt(s, *top, at);
}

// Keys through the X server to the window that has the keyboard ("ctrl+z", "alt+Up").
bool sectRealKey(AppSession &s, QWidget &window, const QString &keys) {
    if (!s.giveKeyboardTo(window))
        return false;
    const bool sent = sectXdotool(s, {QStringLiteral("key"), keys});
    AppSession::pause(150);
    return sent;
}

folivane::SingleColumnDocumentLayout *sectLayout(AppSession &s) {
    RichDocEditor *e = sectEditor(s);
    return e && e->editorView() ? &e->editorView()->documentLayout() : nullptr;
}

bool sectLaidOut(AppSession &s) {
    RichDocEditor *e = sectEditor(s);
    return e && e->editorView() &&
           waitUntil([&] { return !e->editorView()->documentLayout().needsLayout(); }, 20s);
}

// The laid-out box of a block in the window; empty when it is not laid out.
QRect sectBlockInWindow(AppSession &s, QWidget &window, const QString &id) {
    RichDocEditor *e = sectEditor(s);
    if (!e || !e->editorView())
        return {};
    folivane::FolivaneView &view = *e->editorView();
    const auto box = view.documentLayout().componentRect(id);
    if (!box)
        return {};
    return QRect(view.viewport()->mapTo(&window, view.documentToViewport(box->topLeft()).toPoint()), box->size().toSize());
}

QString sectRectText(const QRectF &r) {
    return QStringLiteral("%1 %2 %3 %4").arg(r.left()).arg(r.top()).arg(r.width()).arg(r.height());
}

// The stored document of the open note, decrypted through the open vault once every edit
// made so far has been saved; none (with a FAIL line) when it could not be read in time.
std::optional<Json> sectStoredNow(AppSession &s) {
    HomePage *page = s.page();
    EditorPane *pane = page ? page->editorPane() : nullptr;
    if (!pane || !pane->entry())
        return s.fail(QStringLiteral("no note is open to be read back")), std::nullopt;
    struct Read {
        bool done = false;
        std::optional<Json> document;
    };
    auto read = std::make_shared<Read>();
    auto flushAndRead = [](QPointer<EditorPane> pane, QString noteId, std::shared_ptr<Read> out) -> QCoro::Task<void> {
        if (pane) {
            auto flushed = pane->saveRoad().flushSaveChainAsync();
            co_await std::move(flushed);
        }
        if (EncryptedRepo *repo = EncryptedRepo::currentOrNull()) {
            auto stored = repo->notes().readPrimaryJson(noteId);
            out->document = co_await std::move(stored);
        }
        out->done = true;
    };
    runDetachedTask(flushAndRead(QPointer<EditorPane>(pane), pane->entry()->id(), read), QStringLiteral("reading the note back"));
    if (!waitUntil([&] { return read->done; }, 30s))
        return s.fail(QStringLiteral("the note was not saved and read back in time")), std::nullopt;
    if (!read->document)
        return s.fail(QStringLiteral("the stored note could not be read")), std::nullopt;
    return read->document;
}

// The sealed bytes of the open note's stored document as they lie on disk, as a digest.
QString sectStoredDigest(AppSession &s) {
    HomePage *page = s.page();
    EditorPane *pane = page ? page->editorPane() : nullptr;
    EncryptedRepo *repo = EncryptedRepo::currentOrNull();
    if (!pane || !pane->entry() || !repo)
        return QStringLiteral("<no note>");
    QFile f(repo->notes().primaryJsonPath(pane->entry()->id()));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// The shown text of the editor's toast, waited for; empty when none showed.
QString sectToast(std::chrono::milliseconds timeout) {
    QString text;
    (void)waitUntil(
        [&] {
            // The toast lies over the editor in its window.
            for (QWidget *top : QApplication::topLevelWidgets())
                for (auto *label : top->findChildren<QLabel *>(QStringLiteral("editorToastMessage")))
                    if (label->isVisible())
                        text = label->text();
            return !text.isEmpty();
        },
        timeout);
    return text;
}

// Waits until no toast shows, so that the next one is told apart from the last.
void sectToastGone() { (void)waitUntil([&] { return sectToast(0ms).isEmpty(); }, 5s); }

// The body's block ids in document order (the virtual header and footer left out).
QString sectOrder(AppSession &s) {
    RichDocEditor *e = sectEditor(s);
    const folivane::MutableDocument *doc = e ? e->state().tryGetDocumentOrNull() : nullptr;
    QStringList ids;
    if (doc)
        for (const auto &n : doc->nodes())
            if (!n->id().startsWith(QStringLiteral("__qx_")))
                ids << n->id();
    return ids.join(QLatin1Char(' '));
}

// The labels of the selection toolbar's shown buttons.
QStringList sectToolbarLabels() {
    QStringList labels;
    for (QWidget *top : QApplication::topLevelWidgets())
        for (QWidget *rows : top->findChildren<QWidget *>(QStringLiteral("selToolbarRows")))
            if (rows->isVisible())
                for (QToolButton *b : rows->findChildren<QToolButton *>())
                    if (b->isVisible() && !b->accessibleName().isEmpty())
                        labels << b->accessibleName();
    return labels;
}

QToolButton *sectToolbarButton(const QString &label) {
    QToolButton *found = nullptr;
    (void)waitUntil(
        [&] {
            for (QWidget *top : QApplication::topLevelWidgets())
                for (QWidget *rows : top->findChildren<QWidget *>(QStringLiteral("selToolbarRows")))
                    if (rows->isVisible())
                        for (QToolButton *b : rows->findChildren<QToolButton *>())
                            if (b->isVisible() && b->accessibleName() == label)
                                found = b;
            return found != nullptr;
        },
        10s);
    return found;
}

ContextMenuCell *sectMenuRow(QWidget &window, const QString &label) {
    ContextMenuCell *found = nullptr;
    (void)waitUntil(
        [&] {
            for (auto *cell : window.findChildren<ContextMenuCell *>(QStringLiteral("editorContextMenuRow")))
                if (cell->isVisible() && cell->accessibleName() == label)
                    found = cell;
            return found != nullptr;
        },
        5s);
    return found;
}

// Selects from the start of block `first` to the end of block `last` with a real drag.
bool sectSelectBlocks(AppSession &s, QWidget &window, const QString &first, const QString &last) {
    const QRect a = sectBlockInWindow(s, window, first), b = sectBlockInWindow(s, window, last);
    if (a.isEmpty() || b.isEmpty())
        return s.fail(QStringLiteral("the blocks to select are not laid out"));
    if (!sectRealDrag(s, window, QPoint(a.left() + 1, a.top() + 8), QPoint(b.right() - 2, b.bottom() - 6)))
        return false;
    RichDocEditor *e = sectEditor(s);
    if (!waitUntil(
            [&] {
                const auto sel = e->state().composer()->selection();
                return sel && sel->base().nodeId() == first && sel->extent().nodeId() == last;
            },
            10s))
        return s.fail(QStringLiteral("the drag did not select ") + first + QStringLiteral(" to ") + last);
    AppSession::pause(450); // the toolbar follows the selection after a short wait
    return true;
}

// A context menu opened on a block by a right click, then its rows tapped in turn.
bool sectContextMenu(AppSession &s, QWidget &window, const QString &onBlock, const QStringList &rows) {
    RichDocEditor *e = sectEditor(s);
    auto *menu = e ? dynamic_cast<EditorContextMenu *>(e->contextMenu()) : nullptr;
    const QRect box = sectBlockInWindow(s, window, onBlock);
    if (!menu || box.isEmpty())
        return s.fail(QStringLiteral("no context menu to open on ") + onBlock);
    if (!sectRealClickAt(s, window, QPoint(box.left() + 12, box.top() + 8), 3))
        return false;
    if (!waitUntil([&] { return menu->menuPanel() != nullptr; }, 5s))
        return s.fail(QStringLiteral("the context menu did not open"));
    AppSession::pause(150);
    for (const QString &row : rows) {
        if (!sectRealClick(s, sectMenuRow(window, row), QStringLiteral("the menu row ") + row))
            return false;
        AppSession::pause(250);
    }
    return true;
}

// How the layout shows every section: "<header>: <columns of member ids>" for column
// sections, "<header>: free <cards> overview|full" for free ones.
QString sectShownGroups(AppSession &s) {
    folivane::SingleColumnDocumentLayout *layout = sectLayout(s);
    if (!layout)
        return QStringLiteral("<no layout>");
    QStringList out;
    for (const folivane::LayoutRowGroup &g : layout->rowGroups()) {
        if (g.freeRegion) {
            QStringList cards;
            for (const auto &card : g.freeRegion->cards)
                cards << card.id;
            out << g.id + QStringLiteral(": free ") + cards.join(QLatin1Char(',')) +
                       (g.freeRegion->overview ? QStringLiteral(" overview") : QStringLiteral(" full"));
            continue;
        }
        QStringList columns;
        for (const QStringList &c : g.columns)
            columns << c.join(QLatin1Char(','));
        out << g.id + QStringLiteral(": ") + columns.join(QLatin1Char('|'));
    }
    return out.join(QStringLiteral("; "));
}

// Dark pixels of what the screen shows inside a box of the window.
int sectInkIn(QWidget &window, const QRect &box) {
    QScreen *screen = window.screen();
    if (!screen)
        return -1;
    const QImage shot = screen->grabWindow(window.winId()).toImage();
    int ink = 0;
    for (int y = std::max(0, box.top()); y <= std::min(shot.height() - 1, box.bottom()); ++y)
        for (int x = std::max(0, box.left()); x <= std::min(shot.width() - 1, box.right()); ++x)
            ink += qGray(shot.pixel(x, y)) < 110 ? 1 : 0;
    return ink;
}

QString sectDump(const std::optional<Json> &document) { return document ? QString::fromStdString(document->dump()) : QString(); }

// The lines the diagnostics log holds about sections.
QStringList sectLoggedReasons() {
    QStringList out;
    for (const QString &line : DiagnosticLog::instance().entries())
        if (line.contains(QStringLiteral("[sections]")))
            out << line;
    return out;
}

// "side-by-side": p2 and p3 of p1..p4 selected by a drag, put side by side from the context
// menu, stored; one undo.
void sideBySidePhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    if (!sectSelectBlocks(s, window, QStringLiteral("p2"), QStringLiteral("p3")))
        return;
    AppSession::report(QStringLiteral("TOOLBAR"), sectToolbarLabels().join(QLatin1Char('|')));
    if (!sectContextMenu(s, window, QStringLiteral("p2"), {QStringLiteral("Paragraph"), QStringLiteral("Side by side · 2 columns")}))
        return;
    if (!waitUntil([&] { return !sectLayout(s)->rowGroups().empty(); }, 10s) || !sectLaidOut(s))
        return (void)s.fail(QStringLiteral("no section was laid out"));
    AppSession::pause(300);
    AppSession::report(QStringLiteral("GROUPS"), sectShownGroups(s));
    const QRect p2 = sectBlockInWindow(s, window, QStringLiteral("p2")), p3 = sectBlockInWindow(s, window, QStringLiteral("p3"));
    AppSession::report(QStringLiteral("RECT_p2"), sectRectText(p2));
    AppSession::report(QStringLiteral("RECT_p3"), sectRectText(p3));
    // Ink of each column's first line, on the screen.
    AppSession::report(QStringLiteral("INK_p2"), QString::number(sectInkIn(window, QRect(p2.left(), p2.top(), p2.width(), 20))));
    AppSession::report(QStringLiteral("INK_p3"), QString::number(sectInkIn(window, QRect(p3.left(), p3.top(), p3.width(), 20))));
    s.screenshot(QStringLiteral("1-side-by-side"));
    AppSession::report(QStringLiteral("STORED_SIDE_BY_SIDE"), sectDump(sectStoredNow(s)));
    if (!sectRealKey(s, window, QStringLiteral("ctrl+z")))
        return;
    (void)waitUntil([&] { return sectLayout(s)->rowGroups().empty(); }, 5s);
    AppSession::report(QStringLiteral("GROUPS_AFTER_UNDO"), sectShownGroups(s));
    AppSession::report(QStringLiteral("STORED_AFTER_UNDO"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("2-undone"));
    closeMainWindow(s, window);
}

// "moves": Alt+Up and Alt+Down on p2 of p1..p3, past either end.
void movesPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const QRect p2 = sectBlockInWindow(s, window, QStringLiteral("p2"));
    if (!sectRealClickAt(s, window, QPoint(p2.left() + 20, p2.center().y())))
        return;
    RichDocEditor *e = sectEditor(s);
    if (!waitUntil([&] { auto sel = e->state().composer()->selection(); return sel && sel->extent().nodeId() == QStringLiteral("p2"); }, 10s))
        return (void)s.fail(QStringLiteral("the click did not put the caret into p2"));
    QStringList steps;
    for (const QString &keys : {QStringLiteral("alt+Up"), QStringLiteral("alt+Up"), QStringLiteral("alt+Down"), QStringLiteral("alt+Down"),
                                QStringLiteral("alt+Down")}) {
        sectToastGone();
        const QString before = sectOrder(s);
        if (!sectRealKey(s, window, keys))
            return;
        // The block moves, or the toast (shown for 1.5 s) says why not.
        QString toast;
        (void)waitUntil([&] { return sectOrder(s) != before || !(toast = sectToast(0ms)).isEmpty(); }, 3s);
        steps << keys + QStringLiteral(">") + sectOrder(s) + (toast.isEmpty() ? QString() : QStringLiteral(" (") + toast + QLatin1Char(')'));
    }
    AppSession::report(QStringLiteral("STEPS"), steps.join(QStringLiteral("; ")));
    AppSession::report(QStringLiteral("STORED"), sectDump(sectStoredNow(s)));
    closeMainWindow(s, window);
}

// Resizes the real window through the X server and waits until the editor has laid out at
// the new width.
bool sectResize(AppSession &s, QWidget &window, int width, int height) {
    if (!sectXdotool(s, {QStringLiteral("windowsize"), QString::number(window.winId()), QString::number(width), QString::number(height)}))
        return false;
    if (!waitUntil([&] { return window.width() == width; }, 10s))
        return s.fail(QStringLiteral("the window did not take the width ") + QString::number(width));
    AppSession::pause(400);
    return sectLaidOut(s);
}

// "narrow": c and d put in a free section from the selection toolbar; the window at 680 and
// at 1200 wide.
void narrowPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    if (!sectResize(s, window, 1200, 800) || !sectSelectBlocks(s, window, QStringLiteral("c"), QStringLiteral("d")))
        return;
    if (!sectRealClick(s, sectToolbarButton(QStringLiteral("Put in Section")), QStringLiteral("Put in Section")))
        return;
    if (!waitUntil([&] { return sectLayout(s)->rowGroups().size() == 2; }, 10s) || !sectLaidOut(s))
        return (void)s.fail(QStringLiteral("the free section was not laid out"));
    // The caret leaves the free section (a narrow board holding the caret opens in detail): a
    // click at the end of the first paragraph.
    const QRect first = sectBlockInWindow(s, window, QStringLiteral("p0"));
    if (first.isEmpty() || !sectRealClickAt(s, window, QPoint(first.left() + 20, first.center().y())))
        return (void)s.fail(QStringLiteral("the first paragraph could not be clicked"));
    RichDocEditor *e = sectEditor(s);
    if (!waitUntil([&] { auto sel = e->state().composer()->selection(); return sel && sel->extent().nodeId() == QStringLiteral("p0"); }, 10s))
        return (void)s.fail(QStringLiteral("the caret did not go to the first paragraph"));
    // The pointer leaves the page, so that no chrome is hovered.
    if (!sectPointTo(s, window, QPoint(4, window.height() - 4)))
        return;
    AppSession::pause(300);
    const auto made = sectStoredNow(s);
    AppSession::report(QStringLiteral("STORED_MADE"), sectDump(made));
    const QString digest = sectStoredDigest(s);
    AppSession::report(QStringLiteral("WIDE_GROUPS"), sectShownGroups(s));
    s.screenshot(QStringLiteral("1-wide"));
    for (const int width : {680, 1200}) {
        if (!sectResize(s, window, width, 800))
            return;
        const QString w = QString::number(width);
        AppSession::report(QStringLiteral("LAYOUT_WIDTH_") + w, QString::number(sectLayout(s)->width()));
        AppSession::report(QStringLiteral("GROUPS_") + w, sectShownGroups(s));
        for (const char *id : {"a", "b"})
            AppSession::report(QStringLiteral("RECT_%1_%2").arg(QString::fromLatin1(id), w),
                               sectRectText(sectBlockInWindow(s, window, QString::fromLatin1(id))));
        s.screenshot(QStringLiteral("2-width-") + w);
    }
    AppSession::report(QStringLiteral("STORED_AFTER"), sectDump(sectStoredNow(s)));
    AppSession::report(QStringLiteral("REWRITTEN"), sectStoredDigest(s) == digest ? QStringLiteral("no") : QStringLiteral("yes"));
    closeMainWindow(s, window);
}

// "damaged": each listed note opened, a key typed at the end of its last block "p9", saved;
// what the layout shows and the reasons logged at its opening reported under its name.
void damagedPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock())
        return;
    for (const QString &pair : phaseArg(args, QStringLiteral("notes")).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = pair.section(QLatin1Char('='), 0, 0), file = pair.section(QLatin1Char('='), 1);
        const QStringList loggedBefore = sectLoggedReasons();
        QElapsedTimer opening;
        opening.start();
        if (!s.openListedNote(file) || !sectLaidOut(s))
            return;
        AppSession::report(QStringLiteral("OPEN_MS_") + name, QString::number(opening.elapsed()));
        QStringList logged, loggedAtOpen;
        for (const QString &line : sectLoggedReasons())
            if (!loggedBefore.contains(line)) {
                loggedAtOpen << line;
                logged << line.section(QStringLiteral("[sections] "), 1);
            }
        AppSession::report(QStringLiteral("LOGGED_") + name, logged.join(QStringLiteral(" | ")));
        AppSession::report(QStringLiteral("GROUPS_") + name, sectShownGroups(s));
        QStringList cards, edges;
        if (folivane::SingleColumnDocumentLayout *layout = sectLayout(s))
            for (const folivane::LayoutRowGroup &g : layout->rowGroups())
                if (auto *shown = dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get())) {
                    if (const auto geometry = layout->freeRegionGeometry(g.id))
                        for (const auto &card : shown->cards)
                            cards << card.id + QLatin1Char(' ') + sectRectText(geometry->cardRects.value(card.id)) + QLatin1Char(' ') +
                                         sectRectText(geometry->region);
                    for (const CanvasEdge &edge : shown->edges)
                        edges << edge.id;
                }
        AppSession::report(QStringLiteral("CARDS_") + name, cards.join(QStringLiteral("; ")));
        AppSession::report(QStringLiteral("EDGES_") + name, edges.join(QLatin1Char(' ')));
        RichDocEditor *e = sectEditor(s);
        const QRect shown = sectBlockInWindow(s, window, QStringLiteral("p9"));
        if (shown.isEmpty() || !window.rect().contains(shown.topLeft() + QPoint(20, 8)))
            return (void)s.fail(QStringLiteral("p9 is not on the screen in ") + name + QLatin1Char(' ') + sectRectText(shown));
        if (!sectRealClickAt(s, window, QPoint(shown.left() + 20, shown.top() + 8)) ||
            !waitUntil([&] { auto sel = e->state().composer()->selection(); return sel && sel->extent().nodeId() == QStringLiteral("p9"); }, 10s))
            return (void)s.fail(QStringLiteral("the caret did not go into p9 of ") + name);
        if (!sectRealKey(s, window, QStringLiteral("End")) || !sectRealKey(s, window, QStringLiteral("exclam")))
            return;
        if (!sectStoredNow(s))
            return;
        AppSession::report(QStringLiteral("SAVED_") + name, QStringLiteral("yes"));
        // The layouts of the edit told nothing again.
        int later = 0;
        for (const QString &line : sectLoggedReasons())
            later += !loggedBefore.contains(line) && !loggedAtOpen.contains(line) ? 1 : 0;
        AppSession::report(QStringLiteral("LOGGED_LATER_") + name, QString::number(later));
    }
    closeMainWindow(s, window);
}

// "move-card": types at the end of p9 and reads the note back, then moves the card named
// `card` of the board `board` by its grip with a real drag and reads the note back again.
void moveCardPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const QString board = phaseArg(args, QStringLiteral("board")), card = phaseArg(args, QStringLiteral("card"));
    const QRect last = sectBlockInWindow(s, window, QStringLiteral("p9"));
    if (!sectRealClickAt(s, window, QPoint(last.left() + 20, last.top() + 8)) || !sectRealKey(s, window, QStringLiteral("End")) ||
        !sectRealKey(s, window, QStringLiteral("exclam")))
        return;
    AppSession::report(QStringLiteral("STORED_TYPED"), sectDump(sectStoredNow(s)));
    folivane::FolivaneView &view = *sectEditor(s)->editorView();
    const auto geometry = view.documentLayout().freeRegionGeometry(board);
    if (!geometry || !geometry->cardRects.contains(card))
        return (void)s.fail(QStringLiteral("the card is not on the board"));
    const QRectF shown = geometry->cardRects.value(card);
    auto inWindow = [&](QPointF documentPoint) { return view.viewport()->mapTo(&window, view.documentToViewport(documentPoint).toPoint()); };
    // The grip is the band left of the card's top.
    const QPoint grip = inWindow(QPointF(shown.left() - 12, shown.top() + 8));
    if (!sectRealDrag(s, window, grip, grip + QPoint(80, 40)) || !sectLaidOut(s))
        return;
    AppSession::report(QStringLiteral("STORED_MOVED"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-moved"));
    closeMainWindow(s, window);
}

// ---------------------------------------------------------------- drags, pills and cards

// A point of the window in the document of the editor.
QPoint sectDocInWindow(AppSession &s, QWidget &window, QPointF documentPoint) {
    folivane::FolivaneView &view = *sectEditor(s)->editorView();
    return view.viewport()->mapTo(&window, view.documentToViewport(documentPoint).toPoint());
}

BlockDragGutterStrip *sectStrip(AppSession &s) {
    RichDocEditor *e = sectEditor(s);
    return e && e->gutterDrag() ? e->gutterDrag()->strip() : nullptr;
}

// The middle of the gutter strip at the height of a block (`dy` below its top, else its
// middle), as a point of the window; none when the strip or the block does not show.
std::optional<QPoint> sectStripAt(AppSession &s, QWidget &window, const QString &id, std::optional<double> dy = std::nullopt) {
    BlockDragGutterStrip *strip = sectStrip(s);
    if (!strip || !strip->isVisible() || !sectLaidOut(s))
        return s.fail(QStringLiteral("the gutter strip does not show")), std::nullopt;
    const auto r = sectEditor(s)->blockDragLayout().globalRectOf(id);
    if (!r)
        return s.fail(QStringLiteral("the block is not laid out: ") + id), std::nullopt;
    const double y = dy ? r->top() + *dy : r->center().y();
    const QPoint inStrip(strip->width() / 2, strip->mapFromGlobal(QPointF(0, y)).toPoint().y());
    return strip->mapTo(&window, inStrip);
}

// The pointer rests in the strip at a block's height until its handle shows there.
bool sectHoverHandle(AppSession &s, QWidget &window, QPoint at) {
    if (!s.giveKeyboardTo(window) || !sectPointTo(s, window, at))
        return false;
    if (!waitUntil([&] { return sectStrip(s) && sectStrip(s)->handleShown(); }, 5s))
        return s.fail(QStringLiteral("no handle shows in the strip"));
    return true;
}

// A block grabbed in the strip at its height, carried to `to` and, unless told not to, let go.
bool sectGutterDrag(AppSession &s, QWidget &window, const QString &id, QPoint to, bool release = true) {
    const auto from = sectStripAt(s, window, id);
    if (!from || !sectHoverHandle(s, window, *from))
        return false;
    if (!sectRealPressAndMove(s, window, *from, to))
        return false;
    if (!release)
        return true;
    if (!sectXdotool(s, {QStringLiteral("mouseup"), QStringLiteral("1")}))
        return false;
    AppSession::pause(150);
    return sectLaidOut(s);
}

size_t sectUndoSteps(AppSession &s) { return sectEditor(s)->state().history().undoStack().size(); }

bool sectDragging(AppSession &s) { return sectEditor(s)->blockDragController().isDragging(); }

// "gutter": p3 dragged above p1 by the strip and undone; then two drags ended by Escape and by
// another window taking the keyboard.
void gutterPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const size_t steps = sectUndoSteps(s);
    const auto top = sectStripAt(s, window, QStringLiteral("p1"), 2.0);
    if (!top || !sectGutterDrag(s, window, QStringLiteral("p3"), *top))
        return;
    (void)waitUntil([&] { return sectOrder(s) != QStringLiteral("p1 p2 p3 p4"); }, 5s);
    AppSession::report(QStringLiteral("ORDER_MOVED"), sectOrder(s));
    AppSession::report(QStringLiteral("STEPS_MOVED"), QString::number(sectUndoSteps(s) - steps));
    AppSession::report(QStringLiteral("STORED_MOVED"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-moved"));
    if (!sectRealKey(s, window, QStringLiteral("ctrl+z")))
        return;
    (void)waitUntil([&] { return sectOrder(s) == QStringLiteral("p1 p2 p3 p4"); }, 5s);
    AppSession::report(QStringLiteral("STORED_UNDONE"), sectDump(sectStoredNow(s)));

    // Ended while the button is still down: by Escape, then by another window.
    const size_t before = sectUndoSteps(s);
    for (const QString &end : {QStringLiteral("escape"), QStringLiteral("other-window")}) {
        const auto to = sectStripAt(s, window, QStringLiteral("p1"), 2.0);
        if (!to || !sectGutterDrag(s, window, QStringLiteral("p3"), *to, false))
            return;
        AppSession::report(QStringLiteral("DRAGGING_") + end, sectDragging(s) ? QStringLiteral("yes") : QStringLiteral("no"));
        QProcess other;
        if (end == QStringLiteral("escape")) {
            if (!sectXdotool(s, {QStringLiteral("key"), QStringLiteral("Escape")}))
                return;
        } else {
            const QString id = startOtherWindow(other);
            if (id.isEmpty() || !focusXWindow(id))
                return (void)s.fail(QStringLiteral("the other window did not take the keyboard"));
        }
        (void)waitUntil([&] { return !sectDragging(s); }, 5s);
        AppSession::report(QStringLiteral("ENDED_") + end, sectDragging(s) ? QStringLiteral("no") : QStringLiteral("yes"));
        if (!sectXdotool(s, {QStringLiteral("mouseup"), QStringLiteral("1")}))
            return;
        AppSession::pause(200);
        if (other.state() != QProcess::NotRunning) {
            other.kill();
            other.waitForFinished(5'000);
        }
        if (!s.giveKeyboardTo(window))
            return;
        AppSession::report(QStringLiteral("ORDER_") + end, sectOrder(s));
    }
    AppSession::report(QStringLiteral("STEPS_ENDED"), QString::number(sectUndoSteps(s) - before));
    AppSession::report(QStringLiteral("STORED_ENDED"), sectDump(sectStoredNow(s)));
    closeMainWindow(s, window);
}

// "side-drop": p2 dropped by the strip on the right side of p1.
void sideDropPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const QRect target = sectBlockInWindow(s, window, QStringLiteral("p1"));
    if (!sectGutterDrag(s, window, QStringLiteral("p2"), QPoint(target.right() - 20, target.center().y())))
        return;
    (void)waitUntil([&] { return !sectLayout(s)->rowGroups().empty(); }, 5s);
    AppSession::report(QStringLiteral("GROUPS"), sectShownGroups(s));
    AppSession::report(QStringLiteral("STORED_MADE"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-side-drop"));
    if (!sectRealKey(s, window, QStringLiteral("ctrl+z")))
        return;
    (void)waitUntil([&] { return sectLayout(s)->rowGroups().empty(); }, 5s);
    AppSession::report(QStringLiteral("STORED_UNDONE"), sectDump(sectStoredNow(s)));
    closeMainWindow(s, window);
}

// "board-drop": p1 and p2 selected by a drag and dropped by the strip on the free board "s".
void boardDropPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    if (!sectSelectBlocks(s, window, QStringLiteral("p1"), QStringLiteral("p2")))
        return;
    const auto geometry = sectLayout(s)->freeRegionGeometry(QStringLiteral("s"));
    if (!geometry)
        return (void)s.fail(QStringLiteral("the board is not laid out"));
    const QPointF onBoard(geometry->region.left() + geometry->region.width() * 0.3, geometry->region.center().y());
    const QPointF storage = FreeRegionView(*geometry).toStorage(onBoard);
    AppSession::report(QStringLiteral("DROP_AT"), QStringLiteral("%1 %2").arg(storage.x()).arg(storage.y()));
    if (!sectGutterDrag(s, window, QStringLiteral("p1"), sectDocInWindow(s, window, onBoard)))
        return;
    AppSession::report(QStringLiteral("STORED"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-board-drop"));
    closeMainWindow(s, window);
}

// "card-out": the card "img" of the board "s" dragged by its grip to the top of p9.
void cardOutPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const auto geometry = sectLayout(s)->freeRegionGeometry(QStringLiteral("s"));
    const auto p9 = sectLayout(s)->componentRect(QStringLiteral("p9"));
    if (!geometry || !geometry->cardRects.contains(QStringLiteral("img")) || !p9)
        return (void)s.fail(QStringLiteral("the board or p9 is not laid out"));
    const QRectF card = geometry->cardRects.value(QStringLiteral("img"));
    // Below the board by more than the slack a card may go and still count as on it.
    AppSession::report(QStringLiteral("BELOW_REGION"), QString::number((p9->top() - geometry->region.bottom()) / geometry->displayScale));
    const QPoint grip = sectDocInWindow(s, window, QPointF(card.left() - 12, card.top() + 14));
    if (!sectRealDrag(s, window, grip, sectDocInWindow(s, window, QPointF(p9->left() + 40, p9->top() + 2))) || !sectLaidOut(s))
        return;
    AppSession::report(QStringLiteral("STORED"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-card-out"));
    closeMainWindow(s, window);
}

// The board's cards as "id x y w" in storage units and its connectors as "from>to", as shown.
QString sectShownBoard(AppSession &s, const QString &board) {
    folivane::SingleColumnDocumentLayout *layout = sectLayout(s);
    QStringList cards, edges;
    if (layout)
        for (const folivane::LayoutRowGroup &g : layout->rowGroups())
            if (auto *shown = g.id == board ? dynamic_cast<const FreeLayoutSpec *>(g.freeRegion.get()) : nullptr) {
                if (const auto geometry = layout->freeRegionGeometry(g.id))
                    for (const auto &card : shown->cards) {
                        const QRectF r = geometry->cardRects.value(card.id);
                        const QPointF at = FreeRegionView(*geometry).toStorage(r.topLeft());
                        cards << QStringLiteral("%1 %2 %3 %4").arg(card.id).arg(std::lround(at.x())).arg(std::lround(at.y()))
                                     .arg(std::lround(r.width() / geometry->displayScale));
                    }
                for (const CanvasEdge &edge : shown->edges)
                    edges << edge.fromNode + QLatin1Char('>') + edge.toNode;
            }
    return cards.join(QStringLiteral("; ")) + QStringLiteral(" | ") + edges.join(QLatin1Char(' '));
}

// A row of the open frosted menu with the label, waited for.
QWidget *sectFrostedRow(const QString &label) {
    QWidget *found = nullptr;
    (void)waitUntil(
        [&] {
            if (QWidget *panel = openFrostedMenuPanel())
                for (QWidget *w : panel->window()->findChildren<QWidget *>())
                    if (w->isVisible() && w->accessibleName() == label)
                        found = w;
            return found != nullptr;
        },
        5s);
    return found;
}

// The window's width for the free board runs.
constexpr int kSectBoardWindowWidth = 1600;

// The caret put into the block `in` by a click, then the pill's menu button of the section
// clicked once the pill shows.
bool sectOpenPillMenu(AppSession &s, QWidget &window, const QString &section, const QString &in) {
    SectionHeaderBars &bars = sectEditor(s)->sectionChrome().bars();
    const QRect block = sectBlockInWindow(s, window, in);
    if (block.isEmpty() || !sectRealClickAt(s, window, QPoint(block.left() + 20, block.center().y())))
        return s.fail(QStringLiteral("the block to click is not laid out: ") + in);
    AppSession::pause(400); // past the double-click interval
    if (!waitUntil([&] { return bars.visible(section); }, 5s))
        return s.fail(QStringLiteral("the pill did not show with the caret in the section"));
    const auto parts = bars.partsOf(section);
    if (!parts)
        return s.fail(QStringLiteral("the pill is not laid out"));
    const QPoint menuButton = sectDocInWindow(s, window, parts->menu.center());
    if (!sectPointTo(s, window, menuButton))
        return false;
    AppSession::pause(200);
    if (!sectRealClickAt(s, window, menuButton))
        return false;
    if (!waitUntil([] { return openFrostedMenuPanel() != nullptr; }, 5s))
        return s.fail(QStringLiteral("the pill's menu did not open"));
    AppSession::pause(200);
    return true;
}

// "free-board": the column section "s" turned into a free board from its pill's menu; its card
// "b" narrowed by its width handle, moved by the grip and joined to "a" by a connector drawn
// from its left port.
void freeBoardPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    const QString board = QStringLiteral("s");
    // Wide enough for the board at full size: a narrower one shows it as an overview.
    if (!sectResize(s, window, kSectBoardWindowWidth, 900) || !sectOpenPillMenu(s, window, board, QStringLiteral("a")))
        return;
    for (const QString &row : {QStringLiteral("Layout"), QStringLiteral("Free layout")}) {
        if (!sectRealClick(s, sectFrostedRow(row), QStringLiteral("the menu row ") + row))
            return;
        AppSession::pause(300);
    }
    if (!waitUntil([&] { return sectLayout(s)->freeRegionGeometry(board).has_value(); }, 10s) || !sectLaidOut(s))
        return (void)s.fail(QStringLiteral("no free board was laid out"));
    AppSession::report(QStringLiteral("STORED_FREE"), sectDump(sectStoredNow(s)));
    AppSession::report(QStringLiteral("SCALE"), QString::number(sectLayout(s)->freeRegionGeometry(board)->displayScale));
    AppSession::report(QStringLiteral("OVERVIEW"), sectShownGroups(s).contains(QStringLiteral(" overview")) ? QStringLiteral("yes") : QStringLiteral("no"));
    s.screenshot(QStringLiteral("1-free"));

    auto cardRect = [&](const QString &card) {
        sectLaidOut(s);
        const auto geometry = sectLayout(s)->freeRegionGeometry(board);
        return geometry ? geometry->cardRects.value(card) : QRectF();
    };
    // By the width handle.
    QRectF b = cardRect(QStringLiteral("b"));
    // Near the top of the handle, out of reach of the port in the middle of the right side.
    const QPoint edge = sectDocInWindow(s, window, QPointF(b.right() - 2, b.top() + 3));
    if (!sectPointTo(s, window, edge))
        return;
    AppSession::pause(150);
    if (!sectRealDrag(s, window, edge, edge - QPoint(83, 0)) || !sectLaidOut(s))
        return;
    AppSession::report(QStringLiteral("STORED_NARROWED"), sectDump(sectStoredNow(s)));
    // By the grip.
    b = cardRect(QStringLiteral("b"));
    const QPoint grip = sectDocInWindow(s, window, QPointF(b.left() - 12, b.top() + 14));
    if (!sectRealDrag(s, window, grip, grip + QPoint(61, 45)) || !sectLaidOut(s))
        return;
    AppSession::report(QStringLiteral("STORED_MOVED"), sectDump(sectStoredNow(s)));
    // A connector from a's bottom port to b.
    b = cardRect(QStringLiteral("b"));
    const QRectF ra = cardRect(QStringLiteral("a"));
    if (!sectPointTo(s, window, sectDocInWindow(s, window, ra.center())))
        return;
    AppSession::pause(300);
    sectLaidOut(s);
    const QPoint port = sectDocInWindow(s, window, QPointF(ra.center().x(), ra.bottom()));
    if (!sectRealDrag(s, window, port, sectDocInWindow(s, window, b.center())) || !sectLaidOut(s))
        return;
    AppSession::report(QStringLiteral("STORED_JOINED"), sectDump(sectStoredNow(s)));
    AppSession::report(QStringLiteral("SHOWN"), sectShownBoard(s, board));
    s.screenshot(QStringLiteral("2-joined"));

    // Export JSON Canvas, the save dialog answered by keys.
    const QString path = phaseArg(args, QStringLiteral("canvas"));
    const bool menuOpened = sectOpenPillMenu(s, window, board, QStringLiteral("a"));
    AppSession::report(QStringLiteral("EXPORT_MENU"), menuOpened ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!menuOpened ||
        !sectRealClick(s, sectFrostedRow(QStringLiteral("Export JSON Canvas")), QStringLiteral("the menu row Export JSON Canvas")))
        return;
    // The dialog goes away with its answer: held by a guard.
    QPointer<QFileDialog> dialog;
    if (!waitUntil(
            [&] {
                for (QWidget *w : QApplication::topLevelWidgets())
                    if (auto *d = qobject_cast<QFileDialog *>(w); d && d->isVisible())
                        dialog = d;
                return dialog != nullptr;
            },
            10s))
        return (void)s.fail(QStringLiteral("no save dialog showed"));
    AppSession::report(QStringLiteral("DIALOG"), dialog->windowTitle());
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return (void)s.fail(QStringLiteral("the save dialog has no file name field"));
    AppSession::pause(300);
    if (!sectRealClick(s, name, QStringLiteral("the file name field")) || !sectRealKey(s, *dialog, QStringLiteral("ctrl+a")) ||
        !sectXdotool(s, {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path}) ||
        !sectRealKey(s, *dialog, QStringLiteral("Return")))
        return;
    if (!waitUntil([&] { return QFileInfo::exists(path) && (!dialog || !dialog->isVisible()); }, 10s))
        return (void)s.fail(QStringLiteral("the canvas file was not written"));
    AppSession::report(QStringLiteral("TOAST"), sectToast(3s));
    closeMainWindow(s, window);
}

// "board-again": the note opened again; what its board "s" shows.
void boardAgainPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s) ||
        !sectResize(s, window, kSectBoardWindowWidth, 900))
        return;
    (void)waitUntil([&] { return sectLayout(s)->freeRegionGeometry(QStringLiteral("s")).has_value(); }, 10s);
    AppSession::pause(300);
    sectLaidOut(s);
    AppSession::report(QStringLiteral("SHOWN"), sectShownBoard(s, QStringLiteral("s")));
    AppSession::report(QStringLiteral("STORED"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-again"));
    closeMainWindow(s, window);
}

// "card-keys": Alt+Up on the second line "b" of the card led by "a", then Alt+Down.
void cardKeysPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    RichDocEditor *e = sectEditor(s);
    const QRect b = sectBlockInWindow(s, window, QStringLiteral("b"));
    if (!sectRealClickAt(s, window, QPoint(b.left() + 20, b.center().y())) ||
        !waitUntil([&] { auto sel = e->state().composer()->selection(); return sel && sel->extent().nodeId() == QStringLiteral("b"); }, 10s))
        return (void)s.fail(QStringLiteral("the click did not put the caret into b"));
    for (const QString &keys : {QStringLiteral("alt+Up"), QStringLiteral("alt+Down")}) {
        const QString before = sectOrder(s);
        if (!sectRealKey(s, window, keys))
            return;
        (void)waitUntil([&] { return sectOrder(s) != before; }, 3s);
        AppSession::report(QStringLiteral("STORED_") + keys, sectDump(sectStoredNow(s)));
    }
    closeMainWindow(s, window);
}

// The pointer's presses, releases and double clicks on a widget, in order ("press",
// "release", "double").
class SectPressTrace final : public QObject {
public:
    QStringList seen;
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonPress)
            seen << QStringLiteral("press");
        else if (event->type() == QEvent::MouseButtonRelease)
            seen << QStringLiteral("release");
        else if (event->type() == QEvent::MouseButtonDblClick)
            seen << QStringLiteral("double");
        return false;
    }
};

// "new-card": a double click on an empty spot of the board "s" under its card "a", and a word
// typed there.
void newCardPhase(AppSession &s, QWidget &window, const QStringList &args) {
    if (!s.unlock() || !s.openListedNote(phaseArg(args, QStringLiteral("note"))) || !sectLaidOut(s))
        return;
    RichDocEditor *e = sectEditor(s);
    const auto geometry = sectLayout(s)->freeRegionGeometry(QStringLiteral("s"));
    if (!geometry)
        return (void)s.fail(QStringLiteral("the board is not laid out"));
    const QRectF a = geometry->cardRects.value(QStringLiteral("a"));
    const QPointF spot(a.left() + 60, geometry->region.bottom() - 14);
    if (!e->sectionChrome().emptyArea().freeSectionEmptyAt(spot))
        return (void)s.fail(QStringLiteral("the spot under the card is not empty"));
    const QPointF storage = FreeRegionView(*geometry).toStorage(spot);
    AppSession::report(QStringLiteral("SPOT"), QStringLiteral("%1 %2").arg(storage.x()).arg(storage.y()));
    const QString before = sectOrder(s);
    if (!s.giveKeyboardTo(window) || !sectPointTo(s, window, sectDocInWindow(s, window, spot)))
        return;
    AppSession::pause(100);
    SectPressTrace trace;
    e->editorView()->viewport()->installEventFilter(&trace);
    const bool clicked = sectXdotool(s, {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("--delay"),
                                         QStringLiteral("100"), QStringLiteral("1")});
    const bool made = clicked && waitUntil([&] { return sectOrder(s) != before; }, 5s);
    e->editorView()->viewport()->removeEventFilter(&trace);
    AppSession::report(QStringLiteral("EVENTS"), trace.seen.join(QLatin1Char(' ')));
    if (!clicked)
        return;
    if (!made)
        return (void)s.fail(QStringLiteral("the double click made no card"));
    const auto sel = e->state().composer()->selection();
    AppSession::report(QStringLiteral("CARET"), sel ? sel->extent().nodeId() : QString());
    if (!sectRealKey(s, window, QStringLiteral("N")) || !sectRealKey(s, window, QStringLiteral("e")) ||
        !sectRealKey(s, window, QStringLiteral("w")))
        return;
    AppSession::report(QStringLiteral("STORED_CARD"), sectDump(sectStoredNow(s)));
    s.screenshot(QStringLiteral("1-new-card"));
    closeMainWindow(s, window);
}

const bool kSectionPhases = registerPhase(QStringLiteral("move-card"), moveCardPhase) && registerPhase(QStringLiteral("side-by-side"), sideBySidePhase) &&
                            registerPhase(QStringLiteral("moves"), movesPhase) && registerPhase(QStringLiteral("narrow"), narrowPhase) &&
                            registerPhase(QStringLiteral("damaged"), damagedPhase) &&
                            registerPhase(QStringLiteral("gutter"), gutterPhase) && registerPhase(QStringLiteral("side-drop"), sideDropPhase) &&
                            registerPhase(QStringLiteral("board-drop"), boardDropPhase) && registerPhase(QStringLiteral("card-out"), cardOutPhase) &&
                            registerPhase(QStringLiteral("free-board"), freeBoardPhase) &&
                            registerPhase(QStringLiteral("board-again"), boardAgainPhase) && registerPhase(QStringLiteral("card-keys"), cardKeysPhase) &&
                            registerPhase(QStringLiteral("new-card"), newCardPhase);

// ---------------------------------------------------------------- the test's side

Json sectParagraph(const std::string &id, const std::string &text, const Json &spatial = Json()) {
    Json b = {{"id", id}, {"type", "paragraph"}, {"content", {{"text", text}, {"spans", Json::array()}}}, {"attrs", Json::object()}};
    if (!spatial.is_null())
        b["attrs"]["spatial"] = spatial;
    return b;
}

Json sectHeader(const std::string &id, const Json &attrs) {
    return {{"id", id}, {"type", "spatial_section"}, {"content", Json::object()}, {"attrs", attrs}};
}

Json sectParsed(const QString &text) { return text.isEmpty() ? Json() : Json::parse(text.toStdString(), nullptr, false); }

// The stored header among a document's blocks; null without one.
Json sectStoredHeader(const Json &doc) {
    for (const auto &id : doc["root"])
        if (doc["blocks"][id.get<std::string>()].value("type", std::string()) == "spatial_section")
            return doc["blocks"][id.get<std::string>()];
    return Json();
}

QRect sectRectFrom(const QString &text) {
    const QStringList p = text.split(QLatin1Char(' '));
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

class SectionsInTheApp : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kSectionPhases);
        if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("version")}) != 0)
            GTEST_SKIP() << "xdotool is needed";
        m_shots = freshScreenshotFolder();
        m_vault = freshVaultFolder(QStringLiteral("Sections"), currentTestName());
    }
    // Notes written into the vault, which the program then opens at launch.
    StoredNote writeNote(const QString &title, const Json &root, const Json &blocks) {
        openVaultService(m_vault);
        const StoredNote note = createStoredNote(title, root, blocks, Json::object());
        closeVaultService();
        EXPECT_TRUE(rememberVaultAtLaunch(m_vault));
        return note;
    }
    PhaseRun run(const QString &phase, const QStringList &args) {
        PhaseRunOptions options;
        options.timeout = 300s;
        return runApplicationPhase(phase, args, m_shots, options);
    }
    Json stored(const StoredNote &note) { return documentOf(readStoredDocument(m_vault, note.id)); }

    QString m_vault;
    QString m_shots;
};

} // namespace

TEST_F(SectionsInTheApp, TwoParagraphsGoSideBySideAreStoredAsColumnsAndOneUndoRestoresThem) {
    const Json root = {"p1", "p2", "p3", "p4"};
    Json blocks = Json::object();
    for (const char *id : {"p1", "p2", "p3", "p4"})
        blocks[id] = sectParagraph(id, std::string("Paragraph ") + id + " with words enough to show");
    const StoredNote note = writeNote(QStringLiteral("Side by side"), root, blocks);
    const PhaseRun r = run(QStringLiteral("side-by-side"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_TRUE(r.value("TOOLBAR").split(QLatin1Char('|')).contains(QStringLiteral("Put in Section"))) << r.all();

    // Laid out side by side, and drawn so.
    const QRect p2 = sectRectFrom(r.value("RECT_p2")), p3 = sectRectFrom(r.value("RECT_p3"));
    ASSERT_FALSE(p2.isEmpty() || p3.isEmpty()) << r.all();
    EXPECT_EQ(p2.top(), p3.top()) << r.all();
    EXPECT_GT(p3.left(), p2.right()) << r.all();
    EXPECT_NEAR(p2.width(), p3.width(), 2);
    EXPECT_GT(r.number("INK_p2"), 20) << "the left column's words are on the screen";
    EXPECT_GT(r.number("INK_p3"), 20) << "the right column's words are on the screen";

    // The store holds a header of both, and each member's column.
    Json made = documentOf(sectParsed(r.value("STORED_SIDE_BY_SIDE")));
    Json header = sectStoredHeader(made);
    ASSERT_TRUE(header.is_object()) << made.dump(1);
    EXPECT_EQ(header["attrs"].value("layout", std::string()), "columns");
    EXPECT_EQ(header["attrs"].value("column_count", 0), 2);
    EXPECT_EQ(header["attrs"]["children"], Json({"p2", "p3"}));
    EXPECT_EQ(r.value("GROUPS"), QString::fromStdString(header["id"].get<std::string>()) + QStringLiteral(": p2|p3"));
    EXPECT_EQ(made["blocks"]["p2"]["attrs"]["spatial"], Json({{"column", 0}}));
    EXPECT_EQ(made["blocks"]["p3"]["attrs"]["spatial"], Json({{"column", 1}}));
    EXPECT_EQ(made["root"], Json({"p1", header["id"], "p2", "p3", "p4"})) << "the header stands right before its members";

    // One undo: the plain blocks as they were.
    EXPECT_EQ(r.value("GROUPS_AFTER_UNDO"), QString());
    Json undone = documentOf(sectParsed(r.value("STORED_AFTER_UNDO")));
    EXPECT_EQ(undone["root"], root) << undone.dump(1);
    // The members' records are gone: no record, or the null that marks a removed one.
    for (const char *id : {"p1", "p2", "p3", "p4"}) {
        Json &block = undone["blocks"][id];
        EXPECT_EQ(block["content"], blocks[id]["content"]);
        EXPECT_TRUE(!block["attrs"].contains("spatial") || block["attrs"]["spatial"].is_null()) << block.dump();
    }
    EXPECT_EQ(stored(note)["root"], root) << "the closed program left the plain blocks";
}

TEST_F(SectionsInTheApp, AltUpAndAltDownMoveTheBlockAndSayWhenItIsAtAnEnd) {
    const Json root = {"p1", "p2", "p3"};
    Json blocks = Json::object();
    for (const char *id : {"p1", "p2", "p3"})
        blocks[id] = sectParagraph(id, std::string("Block ") + id);
    const StoredNote note = writeNote(QStringLiteral("Moves"), root, blocks);
    const PhaseRun r = run(QStringLiteral("moves"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("STEPS"), QStringLiteral("alt+Up>p2 p1 p3; alt+Up>p2 p1 p3 (Already at the top); alt+Down>p1 p2 p3; "
                                               "alt+Down>p1 p3 p2; alt+Down>p1 p3 p2 (Already at the bottom)"))
        << r.all();
    EXPECT_EQ(documentOf(sectParsed(r.value("STORED")))["root"], Json({"p1", "p3", "p2"}));
    EXPECT_EQ(stored(note)["root"], Json({"p1", "p3", "p2"}));
}

TEST_F(SectionsInTheApp, ANarrowWindowStacksColumnsAndShowsAFreeOverviewWithoutWritingTheNote) {
    const Json root = {"p0", "s", "a", "b", "c", "d", "p9"};
    Json blocks = Json::object();
    blocks["p0"] = sectParagraph("p0", "Before the sections");
    blocks["s"] = sectHeader("s", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b"}}});
    blocks["a"] = sectParagraph("a", "Left column", {{"column", 0}});
    blocks["b"] = sectParagraph("b", "Right column", {{"column", 1}});
    blocks["c"] = sectParagraph("c", "First card of the free section");
    blocks["d"] = sectParagraph("d", "Second card of the free section");
    blocks["p9"] = sectParagraph("p9", "After the sections");
    const StoredNote note = writeNote(QStringLiteral("Narrow"), root, blocks);
    const PhaseRun r = run(QStringLiteral("narrow"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    Json made = documentOf(sectParsed(r.value("STORED_MADE")));
    Json free;
    for (const auto &[id, block] : made["blocks"].items())
        if (block.value("type", std::string()) == "spatial_section" && id != "s")
            free = block;
    ASSERT_TRUE(free.is_object()) << made.dump(1);
    EXPECT_EQ(free["attrs"].value("layout", std::string()), "free");
    EXPECT_EQ(free["attrs"]["children"], Json({"c", "d"}));
    const QString f = QString::fromStdString(free["id"].get<std::string>());
    EXPECT_EQ(r.value("WIDE_GROUPS"), QStringLiteral("s: a|b; ") + f + QStringLiteral(": free c,d full"));

    // At 680 the column section stacks and the free one shows an overview.
    EXPECT_LT(r.number("LAYOUT_WIDTH_680"), 600) << r.all();
    EXPECT_EQ(r.value("GROUPS_680"), f + QStringLiteral(": free c,d overview")) << r.all();
    const QRect a680 = sectRectFrom(r.value("RECT_a_680")), b680 = sectRectFrom(r.value("RECT_b_680"));
    EXPECT_EQ(a680.left(), b680.left()) << r.all();
    EXPECT_GE(b680.top(), a680.bottom()) << "one under the other";
    // At 1200 both show again.
    EXPECT_EQ(r.value("GROUPS_1200"), r.value("WIDE_GROUPS"));
    const QRect a1200 = sectRectFrom(r.value("RECT_a_1200")), b1200 = sectRectFrom(r.value("RECT_b_1200"));
    EXPECT_EQ(a1200.top(), b1200.top()) << r.all();
    EXPECT_GT(b1200.left(), a1200.right());
    // Nothing was rewritten.
    EXPECT_EQ(r.value("REWRITTEN"), QStringLiteral("no")) << r.all();
    EXPECT_EQ(sectParsed(r.value("STORED_AFTER")), sectParsed(r.value("STORED_MADE")));
}

// Damaged section records in stored notes: each note is opened, typed into and saved without a
// hang (every wait of the run is timed, and the run itself), a reason is logged once at its
// opening, what shows is what the damaged value is read as, and the damaged value is stored
// again as it was.
TEST_F(SectionsInTheApp, DamagedSectionRecordsOpenEditAndSaveWithALoggedReason) {
    struct Note {
        const char *name;
        Json root;
        Json blocks;
    };
    std::vector<Note> notes;
    auto closing = [](Json &root, Json &blocks) {
        root.push_back("p9");
        blocks["p9"] = sectParagraph("p9", "The last block");
    };
    {
        // Column counts: too many, a text, below one, zero.
        Json root = Json::array(), blocks = Json::object();
        const Json counts[] = {2000000000, "3", -1, 0};
        for (int k = 0; k < 4; ++k) {
            const std::string n = std::to_string(k + 1);
            const std::string h = "k" + n, a = "a" + n, b = "b" + n, c = "c" + n;
            blocks[h] = sectHeader(h, {{"layout", "columns"}, {"column_count", counts[k]}, {"children", {a, b, c}}});
            blocks[a] = sectParagraph(a, "one", {{"column", 0}});
            blocks[b] = sectParagraph(b, "two", {{"column", 1}});
            blocks[c] = sectParagraph(c, "three", {{"column", 2}});
            for (const std::string &id : {h, a, b, c})
                root.push_back(id);
        }
        closing(root, blocks);
        notes.push_back({"counts", root, blocks});
    }
    {
        // Card boxes far out, far wide, far down and with a coordinate that is no number.
        Json root = {"f", "a", "b", "c", "d"}, blocks = Json::object();
        blocks["f"] = sectHeader("f", {{"layout", "free"}, {"children", {"a", "b", "c", "d"}}});
        blocks["a"] = sectParagraph("a", "far out", {{"x", 1e300}, {"y", 0}, {"w", 280}});
        blocks["b"] = sectParagraph("b", "far wide", {{"x", 0}, {"y", 120}, {"w", 1e9}});
        blocks["c"] = sectParagraph("c", "far down", {{"x", 0}, {"y", 1e12}, {"w", 280}});
        blocks["d"] = sectParagraph("d", "no number", {{"x", std::nan("")}, {"y", 240}, {"w", 280}});
        closing(root, blocks);
        notes.push_back({"boxes", root, blocks});
    }
    {
        // Children naming the header, a missing id, one id twice and 100,000 ids of no block.
        Json children = {"b", "s", "zz", "a", "b"};
        for (int i = 0; i < 100000; ++i)
            children.push_back("gone" + std::to_string(i));
        Json root = {"s", "a", "b"}, blocks = Json::object();
        blocks["s"] = sectHeader("s", {{"layout", "columns"}, {"column_count", 2}, {"children", children}});
        blocks["a"] = sectParagraph("a", "left", {{"column", 0}});
        blocks["b"] = sectParagraph("b", "right", {{"column", 1}});
        closing(root, blocks);
        notes.push_back({"children", root, blocks});
    }
    {
        // Two headers listing one block, and a header listed as a member.
        Json root = {"s1", "a", "b", "s2", "c"}, blocks = Json::object();
        blocks["s1"] = sectHeader("s1", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b", "s2"}}});
        blocks["s2"] = sectHeader("s2", {{"layout", "columns"}, {"column_count", 2}, {"children", {"b", "c"}}});
        blocks["a"] = sectParagraph("a", "first", {{"column", 0}});
        blocks["b"] = sectParagraph("b", "second", {{"column", 1}});
        blocks["c"] = sectParagraph("c", "third", {{"column", 0}});
        closing(root, blocks);
        notes.push_back({"owners", root, blocks});
    }
    {
        // Connectors: not a list; then entries that are no maps, both ends in one card, a pair
        // of cards joined both ways round, beside one sound connector.
        Json root = {"e1", "x1", "x2", "e2", "a", "b", "b2", "c"}, blocks = Json::object();
        blocks["e1"] = sectHeader("e1", {{"layout", "free"}, {"children", {"x1", "x2"}}, {"edges", "not a list"}});
        blocks["x1"] = sectParagraph("x1", "x one", {{"x", 0}, {"y", 0}, {"w", 200}});
        blocks["x2"] = sectParagraph("x2", "x two", {{"x", 260}, {"y", 0}, {"w", 200}});
        const Json edges = Json::array({5, "x", {{"id", "k1"}, {"from", "a"}, {"to", "c"}}, {{"id", "k2"}, {"from", "b"}, {"to", "b2"}},
                                        {{"id", "k3"}, {"from", "c"}, {"to", "a"}}});
        blocks["e2"] = sectHeader("e2", {{"layout", "free"}, {"children", {"a", "b", "b2", "c"}}, {"edges", edges}});
        blocks["a"] = sectParagraph("a", "card a", {{"x", 0}, {"y", 0}, {"w", 200}});
        blocks["b"] = sectParagraph("b", "card b", {{"x", 260}, {"y", 0}, {"w", 200}});
        blocks["b2"] = sectParagraph("b2", "card b, second block", {{"follow", true}});
        blocks["c"] = sectParagraph("c", "card c", {{"x", 0}, {"y", 200}, {"w", 200}});
        closing(root, blocks);
        notes.push_back({"edges", root, blocks});
    }
    {
        // Member records: a text, a list, and "follow" on every member of a board.
        Json root = {"f1", "a", "b", "f2", "c", "d"}, blocks = Json::object();
        blocks["f1"] = sectHeader("f1", {{"layout", "free"}, {"children", {"a", "b"}}});
        blocks["a"] = sectParagraph("a", "a text record", "sideways");
        blocks["b"] = sectParagraph("b", "a list record", Json::array({1, 2}));
        blocks["f2"] = sectHeader("f2", {{"layout", "free"}, {"children", {"c", "d"}}});
        blocks["c"] = sectParagraph("c", "follows, first", {{"follow", true}});
        blocks["d"] = sectParagraph("d", "follows, second", {{"follow", true}});
        closing(root, blocks);
        notes.push_back({"records", root, blocks});
    }

    openVaultService(m_vault);
    QStringList args;
    std::vector<StoredNote> written;
    for (const Note &n : notes) {
        written.push_back(createStoredNote(QString::fromLatin1(n.name), n.root, n.blocks, Json::object()));
        args << QString::fromLatin1(n.name) + QLatin1Char('=') + written.back().file;
    }
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));
    const PhaseRun r = run(QStringLiteral("damaged"), {QStringLiteral("notes=") + args.join(QLatin1Char(','))});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    // What each note shows.
    EXPECT_EQ(r.value("GROUPS_counts"), QStringLiteral("k1: a1|b1|c1; k2: a2|b2,c2; k3: a3|b3,c3; k4: a4|b4,c4")) << r.all();
    EXPECT_EQ(r.value("GROUPS_children"), QStringLiteral("s: a|b")) << "each existing member once, in document order";
    EXPECT_TRUE(r.value("GROUPS_owners").endsWith(QStringLiteral("; s2: c"))) << "the first header owns b";
    EXPECT_EQ(r.value("GROUPS_edges"), QStringLiteral("e1: free x1,x2 full; e2: free a,b,c full"));
    EXPECT_EQ(r.value("EDGES_edges"), QStringLiteral("k1")) << "only the sound connector is drawn";
    EXPECT_EQ(r.value("GROUPS_records"), QStringLiteral("f1: free a,b full; f2: free c full")) << "the first member leads its card";
    EXPECT_TRUE(r.value("GROUPS_boxes").startsWith(QStringLiteral("f: free a,b,c,d "))) << r.value("GROUPS_boxes").toStdString();
    // Every card of the damaged boxes is on the board, inside it, at a size a page can show.
    const QStringList cards = r.value("CARDS_boxes").split(QStringLiteral("; "));
    ASSERT_EQ(cards.size(), 4) << r.all();
    for (const QString &card : cards) {
        const QStringList v = card.split(QLatin1Char(' '));
        ASSERT_EQ(v.size(), 9) << card.toStdString();
        const QRectF box(v[1].toDouble(), v[2].toDouble(), v[3].toDouble(), v[4].toDouble());
        const QRectF region(v[5].toDouble(), v[6].toDouble(), v[7].toDouble(), v[8].toDouble());
        EXPECT_TRUE(std::isfinite(box.left() + box.top() + box.width() + box.height())) << card.toStdString();
        EXPECT_GT(box.width(), 0) << card.toStdString();
        EXPECT_LT(region.height(), 20000) << card.toStdString();
        EXPECT_TRUE(region.adjusted(-1, -1, 1, 1).contains(box)) << card.toStdString();
    }

    // A reason logged at each opening, read where the damaged value is.
    const std::pair<const char *, const char *> reasons[] = {
        {"counts", "section k2 has the column count \"3\""}, {"boxes", "free section f has 4 card boxes"},
        {"children", "section s lists names itself, 100001 ids of no block, 1 repeats"},
        {"owners", "section s1 lists 1 section headers"},   {"edges", "free section e1 keeps its connectors in a value"},
        {"records", "section f1 has 2 member records that are not maps"},
    };
    for (const auto &[name, reason] : reasons) {
        const QString logged = r.value((std::string("LOGGED_") + name).c_str());
        EXPECT_TRUE(logged.contains(QString::fromUtf8(reason))) << name << ": " << logged.toStdString();
        EXPECT_EQ(r.value((std::string("SAVED_") + name).c_str()), QStringLiteral("yes")) << name;
        EXPECT_EQ(r.value((std::string("LOGGED_LATER_") + name).c_str()), QStringLiteral("0")) << name << ": told once, at the opening";
    }
    EXPECT_TRUE(r.value("LOGGED_edges").contains(QStringLiteral(
        "free section e2 has connectors: 2 entries that are not connectors, 1 with both ends in one card, 1 joining cards joined before")))
        << r.value("LOGGED_edges").toStdString();
    EXPECT_TRUE(r.value("LOGGED_records").contains(QStringLiteral("free section f2 starts with a member marked to follow")))
        << r.value("LOGGED_records").toStdString();
    for (const char *id : {"k1", "k3", "k4"})
        EXPECT_TRUE(r.value("LOGGED_counts").contains(QStringLiteral("section ") + QString::fromLatin1(id) + QStringLiteral(" has the column count")))
            << id;

    // Saved with the key typed, each damaged value stored as it was (a coordinate that is no
    // number is stored as null, the only form JSON has for it).
    for (size_t i = 0; i < notes.size(); ++i) {
        SCOPED_TRACE(notes[i].name);
        Json after = stored(written[i]);
        EXPECT_EQ(after["blocks"]["p9"]["content"]["text"], "The last block!") << "the typed key was saved";
        EXPECT_EQ(after["root"], notes[i].root);
        for (const auto &[id, block] : notes[i].blocks.items()) {
            if (id == "p9")
                continue;
            EXPECT_EQ(after["blocks"][id], Json::parse(block.dump())) << id;
        }
    }
}

// A header listed as a member of an earlier section is not laid out inside it: the earlier
// section shows its own blocks only, the listed one shows by itself.
TEST_F(SectionsInTheApp, AHeaderListedAsAMemberIsNotLaidOutInsideTheSection) {
    Json root = {"s1", "a", "b", "s2", "c", "p9"}, blocks = Json::object();
    blocks["s1"] = sectHeader("s1", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b", "s2"}}});
    blocks["s2"] = sectHeader("s2", {{"layout", "columns"}, {"column_count", 2}, {"children", {"b", "c"}}});
    blocks["a"] = sectParagraph("a", "first", {{"column", 0}});
    blocks["b"] = sectParagraph("b", "second", {{"column", 1}});
    blocks["c"] = sectParagraph("c", "third", {{"column", 0}});
    blocks["p9"] = sectParagraph("p9", "The last block");
    const StoredNote note = writeNote(QStringLiteral("Owners"), root, blocks);
    const PhaseRun r = run(QStringLiteral("damaged"), {QStringLiteral("notes=owners=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("GROUPS_owners"), QStringLiteral("s1: a|b; s2: c")) << r.all();
}

// A card whose stored box lies far below the board shows stacked under the others and keeps
// its stored box through an edit elsewhere; moved by its grip, it is stored at the box it was
// dropped at, inside the board, and the other card keeps its own.
TEST_F(SectionsInTheApp, ACardWithADamagedBoxIsStoredAnewOnlyWhenItIsMoved) {
    Json root = {"f", "a", "c", "p9"}, blocks = Json::object();
    blocks["f"] = sectHeader("f", {{"layout", "free"}, {"children", {"a", "c"}}});
    blocks["a"] = sectParagraph("a", "a card where it belongs", {{"x", 0}, {"y", 0}, {"w", 280}});
    blocks["c"] = sectParagraph("c", "a card far down", {{"x", 0}, {"y", 1e12}, {"w", 280}});
    blocks["p9"] = sectParagraph("p9", "The last block");
    const StoredNote note = writeNote(QStringLiteral("Far down"), root, blocks);
    const PhaseRun r = run(QStringLiteral("move-card"), {QStringLiteral("note=") + note.file, QStringLiteral("board=f"), QStringLiteral("card=c")});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    Json typed = documentOf(sectParsed(r.value("STORED_TYPED")));
    EXPECT_EQ(typed["blocks"]["p9"]["content"]["text"], "The last block!");
    EXPECT_EQ(typed["blocks"]["c"], blocks["c"]) << "an edit elsewhere keeps the damaged box";
    Json moved = documentOf(sectParsed(r.value("STORED_MOVED")));
    const Json box = moved["blocks"]["c"]["attrs"]["spatial"];
    ASSERT_TRUE(box.is_object()) << moved["blocks"]["c"].dump();
    for (const char *k : {"x", "y", "w"})
        ASSERT_TRUE(box.contains(k) && box[k].is_number()) << box.dump();
    EXPECT_GT(box["x"].get<double>(), 0) << "dropped to the right of where it showed: " << box.dump();
    EXPECT_GT(box["y"].get<double>(), 0) << box.dump();
    EXPECT_LT(box["y"].get<double>(), 1000) << "stored where it was dropped, near the board's top: " << box.dump();
    EXPECT_EQ(moved["blocks"]["a"], blocks["a"]) << "the other card keeps its box";
    EXPECT_EQ(stored(note)["blocks"]["c"]["attrs"]["spatial"], box) << "the closed program left the moved box";
}

namespace {

// The ids of a stored document's root, as one text.
QString sectRootText(const Json &doc) {
    QStringList ids;
    for (const auto &id : doc.value("root", Json::array()))
        ids << QString::fromStdString(id.get<std::string>());
    return ids.join(QLatin1Char(' '));
}

// A stored block by id; null when there is none.
Json sectBlockOf(const Json &doc, const std::string &id) {
    if (!doc.is_object() || !doc.contains("blocks") || !doc["blocks"].is_object() || !doc["blocks"].contains(id))
        return Json();
    return doc["blocks"][id];
}

Json sectSpatialOf(const Json &doc, const char *id) {
    const Json block = sectBlockOf(doc, id);
    return block.is_object() && block.contains("attrs") && block["attrs"].is_object() && block["attrs"].contains("spatial")
               ? block["attrs"]["spatial"]
               : Json();
}

bool sectHasRecord(const Json &doc, const char *id) { return !sectSpatialOf(doc, id).is_null(); }

// The stored header of a section by id; null when there is none.
Json sectHeaderOf(const Json &doc, const std::string &id) {
    Json b = sectBlockOf(doc, id);
    if (!b.is_object() || b.value("type", std::string()) != "spatial_section")
        return Json();
    if (!b.contains("attrs") || !b["attrs"].is_object())
        b["attrs"] = Json::object();
    return b;
}

Json sectPlainFour() {
    Json blocks = Json::object();
    for (const char *id : {"p1", "p2", "p3", "p4"})
        blocks[id] = sectParagraph(id, std::string("Paragraph ") + id + " with words enough to show");
    return blocks;
}

} // namespace

// Gutter grip drags: a block carried above the first by the strip, one undo step back; drags
// ended by Escape and by another window taking the keyboard move nothing.
TEST_F(SectionsInTheApp, AGutterGripDragMovesABlockInOneUndoStepAndEscapeOrALostWindowMoveNothing) {
    const Json root = {"p1", "p2", "p3", "p4"};
    const StoredNote note = writeNote(QStringLiteral("Gutter"), root, sectPlainFour());
    const PhaseRun r = run(QStringLiteral("gutter"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_EQ(r.value("ORDER_MOVED"), QStringLiteral("p3 p1 p2 p4")) << r.all();
    EXPECT_EQ(r.value("STEPS_MOVED"), QStringLiteral("1")) << "one undo step for the move";
    EXPECT_EQ(documentOf(sectParsed(r.value("STORED_MOVED")))["root"], Json({"p3", "p1", "p2", "p4"}));
    EXPECT_EQ(documentOf(sectParsed(r.value("STORED_UNDONE")))["root"], root) << "one Ctrl+Z restores the order";
    for (const char *end : {"escape", "other-window"}) {
        SCOPED_TRACE(end);
        EXPECT_EQ(r.value((std::string("DRAGGING_") + end).c_str()), QStringLiteral("yes")) << "the drag ran";
        EXPECT_EQ(r.value((std::string("ENDED_") + end).c_str()), QStringLiteral("yes")) << r.all();
        EXPECT_EQ(r.value((std::string("ORDER_") + end).c_str()), QStringLiteral("p1 p2 p3 p4")) << "nothing moved";
    }
    EXPECT_EQ(r.value("STEPS_ENDED"), QStringLiteral("0")) << r.all();
    EXPECT_EQ(documentOf(sectParsed(r.value("STORED_ENDED")))["root"], root);
    EXPECT_EQ(stored(note)["root"], root) << "the closed program left the order as it was";
}

// A paragraph dropped by its grip on the right side of another: a two-column section of the
// two, in one undo step.
TEST_F(SectionsInTheApp, AParagraphDroppedOnTheRightSideOfAnotherMakesATwoColumnSection) {
    const Json root = {"p1", "p3", "p2", "p4"};
    const StoredNote note = writeNote(QStringLiteral("Side drop"), root, sectPlainFour());
    const PhaseRun r = run(QStringLiteral("side-drop"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    Json made = documentOf(sectParsed(r.value("STORED_MADE")));
    Json header = sectStoredHeader(made);
    ASSERT_TRUE(header.is_object()) << made.dump(1);
    const std::string h = header["id"].get<std::string>();
    EXPECT_EQ(header["attrs"].value("layout", std::string()), "columns");
    EXPECT_EQ(header["attrs"].value("column_count", 0), 2);
    EXPECT_EQ(header["attrs"]["children"], Json({"p1", "p2"}));
    EXPECT_EQ(made["root"], Json({h, "p1", "p2", "p3", "p4"})) << "the dropped block stands after its target";
    EXPECT_EQ(sectSpatialOf(made, "p1"), Json({{"column", 0}}));
    EXPECT_EQ(sectSpatialOf(made, "p2"), Json({{"column", 1}}));
    EXPECT_FALSE(sectHasRecord(made, "p3"));
    EXPECT_EQ(r.value("GROUPS"), QString::fromStdString(h) + QStringLiteral(": p1|p2")) << "shown side by side";
    Json undone = documentOf(sectParsed(r.value("STORED_UNDONE")));
    EXPECT_EQ(undone["root"], root) << "one Ctrl+Z takes the section away";
    EXPECT_FALSE(sectHasRecord(undone, "p1"));
    EXPECT_FALSE(sectHasRecord(undone, "p2"));
}

// Two selected paragraphs dropped by the grip on a free board: one card of the two at the
// drop point, the second following the first.
TEST_F(SectionsInTheApp, TwoParagraphsDroppedOnAFreeBoardMakeOneCardAtTheDropPoint) {
    const Json root = {"p1", "p2", "s", "c1", "p9"};
    Json blocks = Json::object();
    blocks["p1"] = sectParagraph("p1", "The first paragraph to drop");
    blocks["p2"] = sectParagraph("p2", "The second paragraph to drop");
    blocks["s"] = sectHeader("s", {{"layout", "free"}, {"children", {"c1"}}});
    blocks["c1"] = sectParagraph("c1", "A card on the board", {{"x", 0}, {"y", 0}, {"w", 320}});
    blocks["p9"] = sectParagraph("p9", "After the board");
    const StoredNote note = writeNote(QStringLiteral("Board drop"), root, blocks);
    const PhaseRun r = run(QStringLiteral("board-drop"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    Json after = documentOf(sectParsed(r.value("STORED")));
    EXPECT_EQ(after["root"], Json({"s", "c1", "p1", "p2", "p9"})) << after.dump(1);
    EXPECT_EQ(sectHeaderOf(after, "s")["attrs"]["children"], Json({"c1", "p1", "p2"}));
    const Json leader = sectSpatialOf(after, "p1");
    ASSERT_TRUE(leader.is_object()) << after.dump(1);
    const QStringList drop = r.value("DROP_AT").split(QLatin1Char(' '));
    ASSERT_EQ(drop.size(), 2) << r.all();
    // The card's corner lies where it was let go, short of the grab's offset and the grid.
    EXPECT_NEAR(leader.value("x", -1000.0), drop[0].toDouble(), 64) << leader.dump();
    EXPECT_NEAR(leader.value("y", -1000.0), drop[1].toDouble(), 64) << leader.dump();
    EXPECT_EQ(std::fmod(leader.value("x", 0.5), 8), 0) << leader.dump();
    EXPECT_EQ(std::fmod(leader.value("y", 0.5), 8), 0) << leader.dump();
    EXPECT_EQ(leader.value("w", -1.0), 320) << leader.dump();
    EXPECT_FALSE(leader.contains("follow"));
    EXPECT_EQ(sectSpatialOf(after, "p2"), Json({{"follow", true}})) << "one card of the two blocks";
    EXPECT_EQ(sectSpatialOf(after, "c1"), blocks["c1"]["attrs"]["spatial"]) << "the card there stays";
    EXPECT_EQ(stored(note)["root"], after["root"]);
}

// A card carried by its grip far below its board lands in the flow: the image with its
// caption, in no section and without member records.
TEST_F(SectionsInTheApp, ACardDraggedFarBelowItsBoardLandsInTheFlowWithItsCaption) {
    using folivane::ParagraphNode;
    const QString picture = QStringLiteral("res_cat.png");
    // The image and its caption as the editor stores them.
    RichDocEditorState writer;
    writer.open().initEditorWithNodes(
        {std::make_shared<folivane::ImageNode>("img", "att://" + picture),
         std::make_shared<ParagraphNode>("cap", folivane::AttributedText(QStringLiteral("A cat")),
                                         QVariantMap{{"qxBlockType", "image_caption"}, {"_captionFor", "img"}})});
    const std::optional<Json> draft = parseJson(writer.history().captureDraftJsonForSnapshot());
    ASSERT_TRUE(draft);
    Json blocks = Json::object();
    blocks["p0"] = sectParagraph("p0", "Before the board");
    blocks["s"] = sectHeader("s", {{"layout", "free"}, {"children", {"img", "cap", "c2"}}});
    blocks["img"] = (*draft)["doc"]["blocks"]["img"];
    blocks["img"]["attrs"]["spatial"] = {{"x", 0}, {"y", 0}, {"w", 320}};
    blocks["cap"] = (*draft)["doc"]["blocks"]["cap"];
    blocks["cap"]["attrs"]["spatial"] = {{"follow", true}};
    blocks["c2"] = sectParagraph("c2", "Another card", {{"x", 400}, {"y", 0}, {"w", 240}});
    Json root = {"p0", "s", "img", "cap", "c2"};
    for (const char *id : {"p5", "p6", "p7", "p8", "p9"}) {
        blocks[id] = sectParagraph(id, std::string("Flow paragraph ") + id);
        root.push_back(id);
    }
    openVaultService(m_vault);
    const StoredNote note = createStoredNote(QStringLiteral("Card out"), root, blocks, Json::object());
    QImage cat(120, 80, QImage::Format_ARGB32);
    cat.fill(0xFF336699);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    cat.save(&buffer, "PNG");
    QCoro::waitFor(FileService::instance().repo().saveAttachment(png, note.id, picture, false));
    closeVaultService();
    ASSERT_TRUE(rememberVaultAtLaunch(m_vault));

    const PhaseRun r = run(QStringLiteral("card-out"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    EXPECT_GT(r.number("BELOW_REGION"), 80) << "fixture: let go more than 80 storage units below the board";
    Json after = documentOf(sectParsed(r.value("STORED")));
    EXPECT_EQ(after["root"], Json({"p0", "s", "c2", "p5", "p6", "p7", "p8", "img", "cap", "p9"}))
        << "the image and its caption land together where the card was let go: " << sectRootText(after).toStdString();
    EXPECT_EQ(sectHeaderOf(after, "s")["attrs"]["children"], Json({"c2"}));
    EXPECT_FALSE(sectHasRecord(after, "img")) << after["blocks"]["img"].dump();
    EXPECT_FALSE(sectHasRecord(after, "cap")) << after["blocks"]["cap"].dump();
    EXPECT_EQ(after["blocks"]["cap"]["content"], blocks["cap"]["content"]) << "the caption keeps its text";
    EXPECT_EQ(after["blocks"]["img"]["content"], blocks["img"]["content"]) << "and the image its picture";
    EXPECT_EQ(stored(note)["root"], after["root"]);
}

// The pill's menu makes a column section a free board with stored boxes; a card moved by its
// grip, narrowed by its width handle and joined to another by a connector from its port is
// stored so and shows the same after a restart.
TEST_F(SectionsInTheApp, ThePillsMenuMakesAFreeBoardWhoseCardsMoveResizeAndJoinAndAreKeptOverARestart) {
    const Json root = {"p0", "s", "a", "b", "p9"};
    Json blocks = Json::object();
    blocks["p0"] = sectParagraph("p0", "Before the section");
    blocks["s"] = sectHeader("s", {{"layout", "columns"}, {"column_count", 2}, {"children", {"a", "b"}}});
    blocks["a"] = sectParagraph("a", "The left column becomes a card", {{"column", 0}});
    blocks["b"] = sectParagraph("b", "The right column becomes a card", {{"column", 1}});
    blocks["p9"] = sectParagraph("p9", "After the section");
    const StoredNote note = writeNote(QStringLiteral("Free board"), root, blocks);
    QTemporaryDir exports;
    ASSERT_TRUE(exports.isValid());
    const QString canvas = exports.filePath(QStringLiteral("board.canvas"));
    const PhaseRun r = run(QStringLiteral("free-board"), {QStringLiteral("note=") + note.file, QStringLiteral("canvas=") + canvas});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    const double scale = r.number("SCALE");
    ASSERT_GT(scale, 0) << r.all();
    ASSERT_EQ(r.value("OVERVIEW"), QStringLiteral("no")) << "fixture: the board shows at full size " << r.all();

    // Free layout: every card has a stored box.
    Json made = documentOf(sectParsed(r.value("STORED_FREE")));
    EXPECT_EQ(sectHeaderOf(made, "s")["attrs"].value("layout", std::string()), "free") << made.dump(1);
    EXPECT_EQ(sectHeaderOf(made, "s")["attrs"]["children"], Json({"a", "b"}));
    for (const char *id : {"a", "b"})
        for (const char *k : {"x", "y", "w"})
            EXPECT_TRUE(sectSpatialOf(made, id).contains(k) && sectSpatialOf(made, id)[k].is_number()) << id << " " << k;
    const Json was = sectSpatialOf(made, "b");
    ASSERT_TRUE(was.is_object());

    // By the width handle: a new w only.
    Json narrowed = documentOf(sectParsed(r.value("STORED_NARROWED")));
    const Json thin = sectSpatialOf(narrowed, "b");
    ASSERT_TRUE(thin.is_object()) << narrowed.dump(1);
    EXPECT_NEAR(thin.value("w", -1.0), was.value("w", 0.0) - 83 / scale, 8) << thin.dump() << " from " << was.dump() << r.all();
    EXPECT_NE(thin.value("w", -1.0), was.value("w", 0.0)) << thin.dump();
    EXPECT_EQ(thin.value("x", -1.0), was.value("x", 0.0));
    EXPECT_EQ(thin.value("y", -1.0), was.value("y", 0.0));

    // By the grip: on the grid, with room for the grip, where it was let go.
    Json moved = documentOf(sectParsed(r.value("STORED_MOVED")));
    const Json box = sectSpatialOf(moved, "b");
    ASSERT_TRUE(box.is_object()) << moved.dump(1);
    const double x = box.value("x", -1.0), y = box.value("y", -1.0);
    EXPECT_EQ(std::fmod(x, 8), 0) << box.dump();
    EXPECT_EQ(std::fmod(y, 8), 0) << box.dump();
    EXPECT_GE(x, 40) << box.dump();
    EXPECT_NEAR(x, thin.value("x", 0.0) + 61 / scale, 8) << box.dump() << " from " << thin.dump();
    EXPECT_NEAR(y, thin.value("y", 0.0) + 45 / scale, 8) << box.dump() << " from " << thin.dump();
    EXPECT_EQ(box.value("w", -1.0), thin.value("w", 0.0)) << "the width stays";
    EXPECT_EQ(sectSpatialOf(moved, "a"), sectSpatialOf(made, "a")) << "the other card stays";

    // A connector from a's port to b: one edges entry.
    Json joined = documentOf(sectParsed(r.value("STORED_JOINED")));
    const Json edges = sectHeaderOf(joined, "s")["attrs"].value("edges", Json());
    ASSERT_TRUE(edges.is_array()) << joined.dump(1);
    ASSERT_EQ(edges.size(), 1u) << edges.dump();
    EXPECT_EQ(edges[0].value("from", std::string()), "a");
    EXPECT_EQ(edges[0].value("to", std::string()), "b");
    EXPECT_FALSE(edges[0].value("id", std::string()).empty());
    EXPECT_TRUE(r.value("SHOWN").endsWith(QStringLiteral(" | a>b"))) << r.value("SHOWN").toStdString();

    // Export JSON Canvas: one text node per card, one edge.
    QFile file(canvas);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << r.all();
    const Json written = Json::parse(file.readAll().toStdString(), nullptr, false);
    ASSERT_TRUE(written.is_object()) << "the file parses";
    ASSERT_TRUE(written["nodes"].is_array()) << written.dump(1);
    std::set<std::string> texts;
    for (const Json &node : written["nodes"]) {
        EXPECT_EQ(node.value("type", std::string()), "text") << node.dump();
        texts.insert(node.value("text", std::string()));
    }
    EXPECT_EQ(written["nodes"].size(), 2u) << written.dump(1);
    EXPECT_EQ(texts, (std::set<std::string>{"The left column becomes a card", "The right column becomes a card"})) << written.dump(1);
    ASSERT_TRUE(written["edges"].is_array()) << written.dump(1);
    ASSERT_EQ(written["edges"].size(), 1u) << written.dump(1);
    std::map<std::string, std::string> textOf;
    for (const Json &node : written["nodes"])
        textOf[node.value("id", std::string())] = node.value("text", std::string());
    EXPECT_EQ(textOf[written["edges"][0].value("fromNode", std::string())], "The left column becomes a card");
    EXPECT_EQ(textOf[written["edges"][0].value("toNode", std::string())], "The right column becomes a card");
    EXPECT_TRUE(r.value("TOAST").contains(QStringLiteral("board.canvas"))) << r.value("TOAST").toStdString();

    // After a restart the store and the board read back the same.
    EXPECT_EQ(stored(note)["blocks"], joined["blocks"]) << "the closed program left what it showed";
    const PhaseRun again = run(QStringLiteral("board-again"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(again.failures(), QString()) << again.all();
    ASSERT_EQ(again.exitCode, 0) << again.all();
    EXPECT_EQ(documentOf(sectParsed(again.value("STORED")))["blocks"], joined["blocks"]);
    EXPECT_EQ(again.value("SHOWN"), r.value("SHOWN")) << again.all();
}

// Alt+Up on the second line of a card makes it the card's leader with the card's box; Alt+Down
// hands the box back.
TEST_F(SectionsInTheApp, InsideACardAltUpAndAltDownHandTheLeadersBoxOver) {
    const Json root = {"p0", "s", "a", "b", "c", "d", "p9"};
    Json blocks = Json::object();
    const Json lead = {{"x", 40}, {"y", 8}, {"w", 240}, {"color", "red"}};
    blocks["p0"] = sectParagraph("p0", "Before the board");
    blocks["s"] = sectHeader("s", {{"layout", "free"}, {"children", {"a", "b", "c", "d"}},
                                   {"edges", Json::array({{{"id", "e"}, {"from", "a"}, {"to", "d"}}})}});
    blocks["a"] = sectParagraph("a", "The first line of the card", lead);
    blocks["b"] = sectParagraph("b", "The second line of the card", {{"follow", true}});
    blocks["c"] = sectParagraph("c", "The third line of the card", {{"follow", true}});
    blocks["d"] = sectParagraph("d", "Another card", {{"x", 400}, {"y", 8}, {"w", 200}});
    blocks["p9"] = sectParagraph("p9", "After the board");
    const StoredNote note = writeNote(QStringLiteral("Card keys"), root, blocks);
    const PhaseRun r = run(QStringLiteral("card-keys"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();

    Json up = documentOf(sectParsed(r.value("STORED_alt+Up")));
    EXPECT_EQ(up["root"], Json({"p0", "s", "b", "a", "c", "d", "p9"})) << up.dump(1);
    EXPECT_EQ(sectSpatialOf(up, "b"), lead) << "the new leader takes the card's box";
    EXPECT_EQ(sectSpatialOf(up, "a"), Json({{"follow", true}}));
    EXPECT_EQ(sectHeaderOf(up, "s")["attrs"]["edges"][0].value("from", std::string()), "b") << "the connector follows the leader";
    Json down = documentOf(sectParsed(r.value("STORED_alt+Down")));
    EXPECT_EQ(down["root"], root) << down.dump(1);
    EXPECT_EQ(sectSpatialOf(down, "a"), lead) << "handed back";
    EXPECT_EQ(sectSpatialOf(down, "b"), Json({{"follow", true}}));
    EXPECT_EQ(stored(note)["root"], root);
}

// A double click on an empty spot of a free board makes a card there with the caret in it.
TEST_F(SectionsInTheApp, ADoubleClickOnAnEmptySpotOfAFreeBoardMakesACardThereWithTheCaretInIt) {
    const Json root = {"p0", "s", "a", "b", "c", "d", "p9"};
    Json blocks = Json::object();
    blocks["p0"] = sectParagraph("p0", "Before the board");
    blocks["s"] = sectHeader("s", {{"layout", "free"}, {"children", {"a", "b", "c", "d"}}});
    blocks["a"] = sectParagraph("a", "The first line of the card", {{"x", 40}, {"y", 8}, {"w", 240}});
    blocks["b"] = sectParagraph("b", "The second line of the card", {{"follow", true}});
    blocks["c"] = sectParagraph("c", "The third line of the card", {{"follow", true}});
    blocks["d"] = sectParagraph("d", "Another card", {{"x", 400}, {"y", 8}, {"w", 200}});
    blocks["p9"] = sectParagraph("p9", "After the board");
    const StoredNote note = writeNote(QStringLiteral("New card"), root, blocks);
    const PhaseRun r = run(QStringLiteral("new-card"), {QStringLiteral("note=") + note.file});
    ASSERT_EQ(r.failures(), QString()) << r.all();
    ASSERT_EQ(r.exitCode, 0) << r.all();
    Json card = documentOf(sectParsed(r.value("STORED_CARD")));
    const Json children = sectHeaderOf(card, "s")["attrs"]["children"];
    ASSERT_EQ(children.size(), 5u) << card.dump(1);
    const std::string made = children[4].get<std::string>();
    EXPECT_EQ(r.value("CARET"), QString::fromStdString(made)) << "the caret is in the new card";
    EXPECT_EQ(card["blocks"][made]["content"]["text"], "New") << "typing goes into it";
    const QStringList spot = r.value("SPOT").split(QLatin1Char(' '));
    ASSERT_EQ(spot.size(), 2) << r.all();
    const Json box = card["blocks"][made]["attrs"]["spatial"];
    ASSERT_TRUE(box.is_object()) << card.dump(1);
    EXPECT_NEAR(box.value("x", -1000.0), std::max(0.0, spot[0].toDouble() - 10), 0.5) << box.dump();
    EXPECT_NEAR(box.value("y", -1000.0), std::max(0.0, spot[1].toDouble() - 10), 0.5) << box.dump();
    EXPECT_EQ(stored(note)["blocks"][made]["content"]["text"], "New");
}
