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
#include "app_session.h"
#include "stored_vault.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/editor/rich_doc_editor_state.h"
#include "main/home/home_page.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "support/wait_until.h"
#include "utils/detached_task.h"
#include "views/context_menu/context_menu_widgets.h"
#include "views/context_menu/editor_context_menu.h"
#include "views/editor/free_layout_board.h"
#include "views/editor/rich_doc_editor.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"

#include "folivane/editor/composer.h"
#include "folivane/model/mutable_document.h"
#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <memory>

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

// A press, twelve moves and a release of the left button, each step letting the application
// run, from `from` to `to` (points of the window).
bool sectRealDrag(AppSession &s, QWidget &window, QPoint from, QPoint to) {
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

const bool kSectionPhases = registerPhase(QStringLiteral("move-card"), moveCardPhase) && registerPhase(QStringLiteral("side-by-side"), sideBySidePhase) &&
                            registerPhase(QStringLiteral("moves"), movesPhase) && registerPhase(QStringLiteral("narrow"), narrowPhase) &&
                            registerPhase(QStringLiteral("damaged"), damagedPhase);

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
