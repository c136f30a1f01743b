/*
 * Starts the application inside a test program and drives its main window by a named script,
 * reporting on standard output. runPhase builds the host side, starts the application and queues
 * the script for the first turn of the event loop. The script works through AppSession, which
 * sends keys and clicks to the windows and waits for their effect before the next step. A step
 * that goes wrong prints a FAIL line and sets a flag, which runPhase turns into a screenshot and
 * exit code 1. Scripts from other files are found by name in a registry that registerPhase fills.
 */
#include "app_session.h"
#include "utils/json_util.h"
#include <nlohmann/json.hpp>
#include <QFile>
#include <QFileInfo>
#include "core/settings/settings_service.h"

#include "typing_script.h"

#include "abi/zd_host_abi.h"
#include "host/caps_lock_state_plugin.h"
#include "host/channel_hub.h"
#include "host/inbound_file_plugin.h"
#include "host/ink_canvas_plugin.h"
#ifdef ZD_HAVE_TESSERACT
#include "host/ink_text_plugin.h"
#endif
#include "host/main_host_window.h"
#include "main/home/home_page.h"
#include "models/note/note_entry.h"
#include "services/notes/note_service.h"
#include "support/wait_until.h"
#include "views/pane/editor_pane.h"
#include "views/pane/rich_body.h"
#include "views/editor/rich_doc_editor.h"
#include "core/editor/rich_doc_editor_state.h"

#include "folivane/model/document_node.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QScrollArea>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdio>

// App's exported entry point, compiled into this program from the library's own source.
extern "C" int zd_app_main(const ZdHostApi *host, int argc, const char *const *argv);

using namespace std::chrono_literals;

namespace zd::acceptance {

// Keeps a report on one line and its tab separator unambiguous. The backslash is escaped too, so
// that a line break and a typed backslash followed by "n" stay different: the first becomes \n,
// the second \\n.
QString escapeLine(const QString &text) {
    QString out;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else
            out += c;
    }
    return out;
}

// Undoes escapeLine from left to right, taking each backslash together with the character after
// it. That is why \\n gives a backslash and an "n" and not a line break. A backslash at the very
// end is kept, and before a character other than "n" or "t" it is dropped.
QString unescapeLine(const QString &text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const QChar next = text[++i];
        out += next == QLatin1Char('n') ? QChar(QLatin1Char('\n')) : next == QLatin1Char('t') ? QChar(QLatin1Char('\t')) : next;
    }
    return out;
}

// Keeps a reference to the window, which therefore has to outlive the session; runPhase declares
// the window first.
AppSession::AppSession(QWidget &window, QString screenshotDir) : m_window(window), m_shotDir(std::move(screenshotDir)) {}

// Prints tag, tab, text. Only the text is escaped, so a tag must hold no tab or line break. The
// flush matters for phases that end by being killed: lines still in the buffer would be lost with
// the process.
void AppSession::report(const QString &tag, const QString &text) {
    std::printf("%s\t%s\n", qPrintable(tag), qPrintable(escapeLine(text)));
    std::fflush(stdout);
}

// Returns false so that a step can write "return fail(...)". It stops nothing by itself: the
// script has to return, and runPhase looks at the flag afterwards.
bool AppSession::fail(const QString &what) {
    m_failed = true;
    report(QStringLiteral("FAIL"), what);
    return false;
}

// Searched for on each call rather than remembered, as the page appears only some time after the
// start. Null until then.
HomePage *AppSession::page() const { return m_window.findChild<HomePage *>(); }

RichBody *AppSession::body() const {
    HomePage *p = page();
    return p && p->editorPane() ? p->editorPane()->body() : nullptr;
}

// A missing body gets a text of its own, so that it cannot be mistaken for an empty note.
QString AppSession::shownText() const {
    RichBody *b = body();
    return b ? b->shownText() : QStringLiteral("<no body>");
}

// Has to come before the steps that open notes. It returns true only once start-up is over and the
// page shows the vault, so the caller can use the page's state at once.
bool AppSession::unlock() {
    // The launch goes for the remembered vault and asks for its password on the page's
    // start-up unlock screen.
    QWidget *shown = nullptr;
    if (!test::waitUntil(
            [&] {
                HomePage *p = page();
                shown = p ? p->findChild<QWidget *>(QStringLiteral("vaultUnlockCore")) : nullptr;
                return shown && shown->isVisible();
            },
            30s))
        return fail(QStringLiteral("the start-up unlock screen of the remembered vault did not show"));
    auto *field = shown->findChild<QLineEdit *>(QStringLiteral("passwordField"));
    if (!field)
        return fail(QStringLiteral("the start-up unlock screen has no password field"));
    // Typed keys go to the focused widget of the active window, so both the window and the field
    // are made sure of before the password is typed.
    if (!giveKeyboardTo(*shown->window()) || !test::waitUntil([&] { return field->hasFocus(); }, 10s))
        return fail(QStringLiteral("the password field did not take the keyboard"));
    type(kVaultPassword);
    key(Qt::Key_Return);
    if (!test::waitUntil([&] { return page() && !page()->state().bootstrapping() && page()->body() == HomePage::Body::Vault; }, 30s))
        return fail(QStringLiteral("the vault did not open after its password was typed"));
    return true;
}

// Hidden windows are passed over, because a dialog that was closed may still exist under the same
// name.
QWidget *AppSession::dialog(const QString &objectName) {
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == objectName && w->isVisible())
            return w;
    return nullptr;
}

bool AppSession::giveKeyboardTo(QWidget &window) {
    // Xvfb runs no window manager: nothing gives a new or remaining window the keyboard.
    // The test does what the window manager does.
    if (QGuiApplication::focusWindow() != window.windowHandle())
        window.windowHandle()->requestActivate();
    // False is returned without a FAIL line: callers add a message that says which window it was,
    // or try again as closeMainWindow does. The window must have been shown before, as it has no
    // handle until its native window exists.
    return test::waitUntil([&] { return QGuiApplication::focusWindow() == window.windowHandle(); }, 5s);
}

// Returns once the key has been sent and does not wait for the dialog to close.
bool AppSession::answerDialog(const QString &objectName, Qt::Key answer) {
    QWidget *shown = nullptr;
    if (!test::waitUntil([&] { return (shown = dialog(objectName)) != nullptr; }, 10s))
        return fail(objectName + QStringLiteral(" did not show"));
    if (!giveKeyboardTo(*shown))
        return fail(objectName + QStringLiteral(" could not be given the keyboard"));
    key(answer);
    return true;
}

// Opens a note through the entry the library itself lists, waiting up to 20 s for it to be listed.
// switchToNote, by contrast, makes an entry of its own from file and title and does not look at
// the list.
bool AppSession::openListedNote(const QString &file) {
    HomePage *page = this->page();
    std::shared_ptr<NoteEntry> entry;
    if (!page || !test::waitUntil(
                     [&] {
                         for (const auto &n : page->state().notes())
                             if (n->file() == file)
                                 entry = n;
                         return entry != nullptr;
                     },
                     20s))
        return fail(QStringLiteral("the library does not list ") + file + QStringLiteral(" (it lists: ") +
                      (page ? [&] {
                          // The files that are listed go into the message, so that a wrong name
                          // can be told from an empty library.
                          QStringList files;
                          for (const auto &n : page->state().notes())
                              files << n->file();
                          return files.join(QStringLiteral(", "));
                      }()
                            : QString()) +
                      QLatin1Char(')'));
    bool done = false;
    // The lambda takes everything as parameters because it is a coroutine: parameters are kept in
    // the coroutine's frame, while captures would vanish with the temporary lambda at its first
    // suspension. The flag tells the wait below that the switch has run to its end.
    [](HomePageState &state, std::shared_ptr<NoteEntry> n, bool &flag) -> QCoro::Task<void> {
        co_await state.switchToNote(std::move(n));
        flag = true;
    }(page->state(), entry, done);
    if (!test::waitUntil([&] { return done; }, 20s))
        return fail(QStringLiteral("switchToNote did not finish"));
    // The end of the switch does not mean that the text can be edited. The wait also asks for the
    // right file in the pane, a visible body, and an editor that has its view and is no longer
    // loading; keys sent earlier could be lost.
    if (!test::waitUntil(
            [&] {
                EditorPane *pane = page->editorPane();
                return pane && pane->entry() && pane->entry()->file() == file && pane->loaded() && body() && body()->isVisible() &&
                       body()->editor() && body()->editor()->editorView() && !body()->editor()->loading();
            },
            30s))
        return fail(QStringLiteral("the note's body did not load: ") + file);
    if (!giveKeyboardTo(m_window))
        return fail(QStringLiteral("the main window could not be given the keyboard"));
    pause(200);
    return true;
}

// Leaves the note ready for typing, with the focus in its body and the caret at the end of the
// text. Scripts call it again to move between notes and then go on typing.
bool AppSession::switchToNote(const QString &file, const QString &title) {
    HomePage *p = page();
    if (!p)
        return fail(QStringLiteral("no home page"));
    // Made here rather than taken from the library's list, so the note need not be listed yet.
    auto note = std::make_shared<NoteEntry>(file, std::make_shared<NoteMeta>(title), QString());
    bool done = false;
    [](HomePageState &state, std::shared_ptr<NoteEntry> n, bool &flag) -> QCoro::Task<void> {
        co_await state.switchToNote(std::move(n));
        flag = true;
    }(p->state(), note, done);
    if (!test::waitUntil([&] { return done; }, 10s))
        return fail(QStringLiteral("switchToNote did not finish"));
    if (!test::waitUntil(
            [&] {
                EditorPane *pane = p->editorPane();
                return pane && pane->entry() && pane->entry()->file() == file && pane->loaded() && body() && body()->isVisible();
            },
            20s))
        return fail(QStringLiteral("the note's body did not load: ") + title);
    if (!giveKeyboardTo(m_window))
        return fail(QStringLiteral("the main window could not be given the keyboard"));
    // The user clicks into the text and goes to its end.
    QWidget *input = body()->inputWidget();
    // Clicks only when the focus is elsewhere. The click goes to the window at the body's mapped
    // centre, so Qt itself picks the widget under that point, as it does for a real pointer.
    if (!input->hasFocus()) {
        QWindow *handle = m_window.windowHandle();
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, input->mapTo(&m_window, input->rect().center()));
        if (!test::waitUntil([&] { return input->hasFocus(); }, 5s))
            return fail(QStringLiteral("the note's body did not take the keyboard after a click (focus window %1, active window %2, focus widget %3)")
                            .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->objectName() : QStringLiteral("none"),
                                 QApplication::activeWindow() ? QApplication::activeWindow()->objectName() : QStringLiteral("none"),
                                 QApplication::focusWidget() ? QString::fromLatin1(QApplication::focusWidget()->metaObject()->className()) : QStringLiteral("none")));
    }
    // The click puts the caret wherever the centre of the body happens to be; this moves it to the
    // end, so that typed text is appended.
    key(Qt::Key_End, Qt::ControlModifier);
    return true;
}

namespace {

// Keys follow the focused window, so an open dialog receives them instead of the main window. The
// main window is the fallback for moments when no window has the focus.
QWindow *keyTarget(QWidget &window) {
    QWindow *focus = QGuiApplication::focusWindow();
    return focus ? focus : window.windowHandle();
}

} // namespace

// Waits without blocking the application, which runs on this same thread. The limit is only a
// ceiling above the wished time: pause(200) ends when 200 ms have passed and may take 1200 ms at
// most.
void AppSession::pause(int ms) {
    QElapsedTimer since;
    since.start();
    (void)test::waitUntil([&] { return since.elapsed() >= ms; }, std::chrono::milliseconds(ms + 1000));
}

// Sends each character as a Latin-1 key, so it suits plain text only; typeText takes any Unicode
// text. The target is looked up for each key because the focus may move while typing.
void AppSession::type(const QString &text) {
    for (const QChar c : text) {
        pause(m_keyDelayMs);
        m_lastKey.start();
        QTest::keyClick(keyTarget(m_window), c.toLatin1());
        QApplication::processEvents();
    }
}

void AppSession::key(Qt::Key k, Qt::KeyboardModifiers modifiers) {
    pause(m_keyDelayMs);
    // Restarted after the pause and just before the key goes out, so the timer measures from the
    // key itself.
    m_lastKey.start();
    QTest::keyClick(keyTarget(m_window), k, modifiers);
    QApplication::processEvents();
}

QString AppSession::shownBlocks() const {
    RichBody *b = body();
    auto *doc = b ? b->editor()->state().tryGetDocumentOrNull() : nullptr;
    if (!doc)
        return QStringLiteral("<no body>");
    QStringList lines;
    for (const auto &n : doc->nodes()) {
        auto text = folivane::nodeAs<folivane::TextNode>(n);
        if (!text || n->id() == kVirtualHeaderId || n->id() == kVirtualFooterId)
            continue;
        // "paragraph" stands unless one of the tests below matches; list items and tasks are
        // recognised by their node type, and headings are asked about last.
        QString kind = QStringLiteral("paragraph");
        if (auto item = folivane::nodeAs<folivane::ListItemNode>(n))
            kind = item->type() == folivane::ListItemType::ordered ? QStringLiteral("list_item ordered") : QStringLiteral("list_item unordered");
        else if (auto task = folivane::nodeAs<folivane::TaskNode>(n))
            kind = task->isComplete() ? QStringLiteral("todo_item checked") : QStringLiteral("todo_item unchecked");
        else if (const std::optional<int> level = InlineFormatting::headingLevelOf(n))
            kind = QStringLiteral("heading %1").arg(*level);
        lines << kind + QLatin1Char(':') + text->text().text();
    }
    // Empty paragraphs at the end are not part of the result, while those between other blocks
    // stay in it.
    while (!lines.isEmpty() && lines.last() == QLatin1String("paragraph:"))
        lines.removeLast();
    return lines.join(QLatin1Char('\n'));
}

// Goes by code point, not by QChar: an emoji takes two QChars, and sending these apart would type
// two broken halves. The character travels as the event's text, so no key code is needed for it.
void AppSession::typeText(const QString &text) {
    for (const char32_t cp : text.toUcs4()) {
        pause(m_keyDelayMs);
        const QString one = QString::fromUcs4(&cp, 1);
        m_lastKey.start();
        QTest::sendKeyEvent(QTest::Press, keyTarget(m_window), Qt::Key_unknown, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, keyTarget(m_window), Qt::Key_unknown, one, Qt::NoModifier);
        QApplication::processEvents();
    }
}

// Clicks the centre of the widget as a pointer would, and fails when something else covers that
// point. Success means that the click was delivered, not that it had an effect.
bool AppSession::click(QWidget *widget, const QString &what) {
    if (!widget || !widget->isVisible())
        return fail(what + QStringLiteral(" is not shown to be clicked"));
    QWidget *top = widget->window();
    if (!giveKeyboardTo(*top))
        return fail(what + QStringLiteral(": its window could not be given the keyboard"));
    // A window just shown may still be settling its layout (a dialog places and sizes itself
    // as it shows, a scroll area lays out its content later): the click waits until the widget
    // is what lies under its centre, scrolled into view when it sits in a scroll area.
    for (QWidget *p = widget->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto *area = qobject_cast<QScrollArea *>(p))
            area->ensureWidgetVisible(widget);
    QPoint at;
    const bool reachable = test::waitUntil(
        [&] {
            // Layout requests still in the queue are carried out first, so that the position is
            // not computed from an outdated layout.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            at = widget->mapTo(top, widget->rect().center());
            // childAt gives the innermost widget, which may be a label inside the button that is
            // meant, so a descendant counts as a hit too. A bare top-level window has no child at
            // that point, hence the separate case for it.
            QWidget *hit = top->childAt(at);
            return top->windowHandle()->isExposed() &&
                   (widget == top || hit == widget || (hit && widget->isAncestorOf(hit)));
        },
        5s);
    if (!reachable)
        return fail(what + QStringLiteral(" is not under the pointer where it is drawn"));
    // Uses the position from the last check, the one that was found reachable.
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, Qt::NoModifier, at);
    QApplication::processEvents();
    return true;
}

// Looks once and does not wait; null means that nothing fitting is visible right now. Subclasses
// of the named class match as well, and a top-level window is tested itself before its children.
QWidget *findShown(const QString &objectName, const char *className) {
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        if (top->objectName() == objectName && top->inherits(className))
            return top;
        for (QWidget *w : top->findChildren<QWidget *>(objectName))
            if (w->isVisible() && w->inherits(className))
                return w;
    }
    return nullptr;
}

// Takes the whole screen, so dialogs and menus in windows of their own are in the picture, which
// screenshot() does not aim for. A picture that cannot be taken or saved marks the phase as
// failed.
void AppSession::screenshotScreen(const QString &name) {
    QApplication::processEvents();
    QDir().mkpath(m_shotDir);
    const QString path = QDir(m_shotDir).filePath(name + QStringLiteral(".png"));
    QScreen *screen = m_window.screen();
    const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
    if (shot.isNull() || !shot.save(path, "PNG"))
        fail(QStringLiteral("screenshot not saved: ") + path);
    else
        report(QStringLiteral("SHOT"), path);
}

void AppSession::screenshot(const QString &name) {
    QApplication::processEvents();
    QDir().mkpath(m_shotDir);
    const QString path = QDir(m_shotDir).filePath(name + QStringLiteral(".png"));
    QPixmap shot;
    if (QScreen *screen = m_window.screen())
        shot = screen->grabWindow(m_window.winId());
    // When the screen yields no picture of the window, the widget is asked to paint itself into
    // one instead.
    if (shot.isNull())
        shot = m_window.grab();
    if (!shot.save(path, "PNG"))
        fail(QStringLiteral("screenshot not saved: ") + path);
    else
        report(QStringLiteral("SHOT"), path);
}

namespace {

QString argValue(const QStringList &args, const QString &name) { return phaseArg(args, name); }

// The map is created on first use. registerPhase runs from initialisers of globals in other files,
// and the order of those between files is not defined, so a plain global map might not exist yet.
QMap<QString, PhaseScript> &registeredPhases() {
    static QMap<QString, PhaseScript> phases;
    return phases;
}

// Closes the main window as the user does and confirms the quit with Return; the
// application then flushes and ends its loop.
void closeWindow(AppSession &session, QWidget &window) {
    // The text is reported before closing, while the body is still there. Unlike closeMainWindow,
    // this expects the question to come: the phase fails when the dialog does not show within 10
    // s.
    AppSession::report(QStringLiteral("CLOSING"), session.shownText());
    window.close();
    if (session.answerDialog(QStringLiteral("quitDialog"), Qt::Key_Return))
        AppSession::report(QStringLiteral("QUIT_CONFIRMED"), QString());
}

// "type": the script into the main note, a switch to the other note and typing there, back,
// then the window is closed.
void typePhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString main = argValue(args, QStringLiteral("main"));
    const QString other = argValue(args, QStringLiteral("other"));
    // Each step runs only when the one before succeeded, and the failing step has already printed
    // its message.
    if (!s.unlock() || !s.switchToNote(main, kMainTitle) || !typeScript(s))
        return;
    s.report(QStringLiteral("SHOWN_TYPED"), s.shownText());
    s.report(QStringLiteral("BLOCKS_TYPED"), s.shownBlocks());
    s.screenshot(QStringLiteral("1-typed"));
    if (!s.switchToNote(other, kOtherTitle))
        return;
    s.report(QStringLiteral("SHOWN_OTHER_BEFORE"), s.shownText());
    s.type(kOtherNoteText);
    s.report(QStringLiteral("SHOWN_OTHER"), s.shownText());
    s.screenshot(QStringLiteral("2-other"));
    // Back in the first note, the same two reports are made as after typing, so the starter of the
    // phase can compare what came back with what was typed.
    if (!s.switchToNote(main, kMainTitle))
        return;
    s.report(QStringLiteral("SHOWN_BACK"), s.shownText());
    s.report(QStringLiteral("BLOCKS_BACK"), s.shownBlocks());
    s.screenshot(QStringLiteral("3-back"));
    closeWindow(s, window);
}

// "show": opens the note, reports what it shows, and closes the window (with "end=wait": waits
// to be killed).
void showPhase(AppSession &s, QWidget &window, const QStringList &args) {
    const QString note = argValue(args, QStringLiteral("note"));
    if (!s.unlock() || !s.switchToNote(note, argValue(args, QStringLiteral("title"))))
        return;
    // What the note shows has reached the vault: a recovered draft is stored at once.
    const QString id = NoteEntry::idFromFile(note);
    // Waits up to 10 s for the pending save, so that a process killed after SETTLED has nothing of
    // this note left to store.
    if (!test::waitUntil([&] { return !NoteService::instance().hasPendingPrimaryJson(id); }, 10s)) {
        s.fail(QStringLiteral("the opened note still waits for its save"));
        return;
    }
    s.report(QStringLiteral("SHOWN"), s.shownText());
    s.report(QStringLiteral("BLOCKS"), s.shownBlocks());
    s.screenshot(argValue(args, QStringLiteral("shot")));
    // Returning ends the script but not the program: the event loop goes on until the process is
    // killed.
    if (argValue(args, QStringLiteral("end")) == QLatin1String("wait")) {
        AppSession::report(QStringLiteral("SETTLED"), QString());
        return;
    }
    closeWindow(s, window);
}

// "crash": the script into a note, then the process waits to be killed.
void crashPhase(AppSession &s, QWidget &, const QStringList &args) {
    if (!s.unlock() || !s.switchToNote(argValue(args, QStringLiteral("note")), kCrashTitle) || !typeScript(s))
        return;
    s.report(QStringLiteral("SHOWN_TYPED"), s.shownText());
    // Printed straight after the last key without waiting for a save, as showPhase would, so the
    // process can be killed while the typing is still fresh.
    s.report(QStringLiteral("LAST_KEY"), QString());
}

} // namespace

// The value is everything after the first "=", so "title=a=b" gives "a=b". The first match wins,
// and a missing argument cannot be told from an empty one.
QString phaseArg(const QStringList &args, const QString &name) {
    const QString prefix = name + QLatin1Char('=');
    for (const QString &a : args)
        if (a.startsWith(prefix))
            return a.mid(prefix.size());
    return QString();
}

// Returns true so that a global constant can be initialised with it, which is what runs it before
// main. A second script under the same name replaces the first. The names "type", "show" and
// "crash" are tested first in runPhase, so a script registered under one of them would not run.
bool registerPhase(const QString &name, PhaseScript script) {
    registeredPhases().insert(name, std::move(script));
    return true;
}

// The ending for registered phases: it copes with a window that closes without a question and with
// a dialog that cannot get the keyboard.
void closeMainWindow(AppSession &session, QWidget &window) {
    AppSession::report(QStringLiteral("CLOSING"), session.shownText());
    window.close();
    // Without an open vault the application may end without asking. On a loaded machine the
    // question can take a while: one left unanswered would keep the program running.
    QWidget *quit = nullptr;
    (void)test::waitUntil([&] { return (quit = AppSession::dialog(QStringLiteral("quitDialog"))) != nullptr || !window.isVisible(); }, 60s);
    // Two cases end here: the window has closed without asking, which is fine, or it is still open
    // with no question after 60 s, which is reported.
    if (!quit) {
        if (window.isVisible())
            AppSession::report(QStringLiteral("QUIT_DIALOG"), QStringLiteral("did not show"));
        return;
    }
    // Two programs on one display take the keyboard from each other: a question the other
    // program's window kept the keyboard from is answered with a click on its button, as a
    // user would; a program left asking would never end.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (session.giveKeyboardTo(*quit)) {
            // Each attempt to get the keyboard may wait 5 s, so it takes about 15 s of failure
            // before the button is clicked instead.
            session.key(Qt::Key_Return);
            AppSession::report(QStringLiteral("QUIT_CONFIRMED"), QString());
            return;
        }
    // The click is sent to the button directly and so does not depend on the focus.
    if (auto *accept = quit->findChild<QPushButton *>(QStringLiteral("acceptButton")); accept && accept->isVisible()) {
        QTest::mouseClick(accept, Qt::LeftButton, {}, accept->rect().center());
        AppSession::report(QStringLiteral("QUIT_CONFIRMED"), QStringLiteral("clicked"));
        return;
    }
    AppSession::report(QStringLiteral("QUIT_DIALOG"), QStringLiteral("could not be answered"));
}

namespace {

// The feature tour opens at the first start of the application. Every phase but the tour's
// own starts as a user who has seen it, so that its script meets the window it expects: the
// settings file (made when missing) records the tour as shown.
void markFeatureTourSeen() {
    // Has to run before the application starts, because the file is changed behind its back. Other
    // settings in it are kept.
    const QString path = SettingsService::defaultFilePath();
    Json root = Json::object();
    if (QFile file(path); file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            return;
        // Parsing without exceptions: broken JSON gives a value that is not an object, and the
        // function then leaves the file as it is.
        root = Json::parse(file.readAll().toStdString(), nullptr, false);
        if (!root.is_object())
            return; // a damaged file is the phase's own business
    }
    if (!root.contains("app") || !root["app"].is_object())
        root["app"] = Json::object();
    // A value that is already there stays, even if it is false.
    if (root["app"].contains("welcomeTourShown"))
        return;
    root["app"]["welcomeTourShown"] = true;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile out(path);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(QByteArray::fromStdString(root.dump()));
}

} // namespace

// Returns the program's exit code: the application's own code when it does not start, 1 after a
// failed script, otherwise what the event loop ends with. The hub is declared before the window
// that uses it and is therefore destroyed after it.
int runPhase(int argc, char **argv, const QString &phase, const QStringList &args) {
    // What the host program does before it hands the window to App.
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationName);
    if (!phase.startsWith(QStringLiteral("welcome-tour")))
        markFeatureTourSeen();
    QApplication::setQuitOnLastWindowClosed(true);
    host::ChannelHub hub;
    host::MainHostWindow window(hub);
    // Files the system opens with the application, as the real host program takes them.
    host::InboundFilePlugin inbound(hub);
    inbound.attachInboundChannel();
    inbound.watchFileOpenEvents();
    host::CapsLockStatePlugin::registerPlugin(hub);
    host::InkCanvasPlugin::registerPlugin();
#ifdef ZD_HAVE_TESSERACT
    // The host's handwriting recogniser, as the real host program registers it.
    host::InkTextPlugin::registerPlugin(hub, std::make_shared<host::TesseractLineReader>());
#endif
    // The launch arguments of a plain start: none.
    if (const int started = zd_app_main(hub.api(&window), 0, nullptr); started != 0) {
        std::fprintf(stderr, "App failed to start (%d)\n", started);
        return started;
    }

    AppSession session(window, argValue(args, QStringLiteral("shots")));
    // A missing delay reads as 0, which means that keys follow each other without a wished pause.
    session.setKeyDelay(argValue(args, QStringLiteral("keyDelay")).toInt());
    // Queued so that the script starts once exec() is running below. Capturing by reference is
    // sound because exec() does not return before the program ends, so the session and the window
    // are still there.
    QTimer::singleShot(0, &window, [&] {
        if (phase == QLatin1String("type"))
            typePhase(session, window, args);
        else if (phase == QLatin1String("show"))
            showPhase(session, window, args);
        else if (phase == QLatin1String("crash"))
            crashPhase(session, window, args);
        else if (registeredPhases().contains(phase))
            registeredPhases().value(phase)(session, window, args);
        else
            session.fail(QStringLiteral("unknown phase ") + phase);
        // Only a failure ends the program from here. A script that went well has closed the window
        // itself or wants the process to stay until it is killed. The screenshot comes first,
        // while the window still shows the state of the failure.
        if (session.failed()) {
            session.screenshot(phase + QStringLiteral("-failed"));
            QCoreApplication::exit(1);
        }
    });
    return QApplication::exec();
}

} // namespace zd::acceptance
