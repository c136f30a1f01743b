#pragma once
// One run of the application inside this process, started the way the host program starts it:
// the host's main window and channels, then App's exported entry point, then the event loop.
// A script runs inside that loop with real key and mouse events, prints what it saw on
// standard output as tab-separated lines, and ends by closing the window (the application
// then flushes and quits) or by waiting to be killed.
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <functional>
#include <chrono>

class QWidget;

namespace zd {
class HomePage;
class RichBody;
} // namespace zd

namespace zd::acceptance {

// The password of the vault the tests create.
inline const QString kVaultPassword = QStringLiteral("acceptance horse battery");
// The application's name as the real program's executable gives it; settings and drafts live
// under it.
inline const QString kApplicationName = QStringLiteral("zodozad-erire");

// Escapes tabs, new lines and backslashes so a text fits on one report line.
QString escapeLine(const QString &text);
QString unescapeLine(const QString &text);

class AppSession {
public:
    explicit AppSession(QWidget &window, QString screenshotDir);

    // Waits for the password dialog of the launch, types the password and presses Return,
    // then waits for the vault to be open. False (with a FAIL line) when it did not happen.
    bool unlock();
    // Makes the note stored in `file` current through the page state and waits until its
    // body is loaded and has the keyboard.
    bool switchToNote(const QString &file, const QString &title);
    // Opens the note stored in `file` as the library lists it (with its whole metadata) and
    // waits until its body shows, its editor is built and done loading, and the window has
    // the keyboard.
    bool openListedNote(const QString &file);
    // The visible top-level window named `objectName`; null without one.
    static QWidget *dialog(const QString &objectName);
    // Makes `window` the one that takes the keyboard, as the window manager does.
    bool giveKeyboardTo(QWidget &window);
    // Waits for the dialog named `objectName` and answers it with `answer`.
    bool answerDialog(const QString &objectName, Qt::Key answer);
    // The time between two keys, as a person types.
    void setKeyDelay(int ms) { m_keyDelayMs = ms; }
    // Lets the application run for `ms` milliseconds.
    static void pause(int ms);
    // Key events through the window system: to the window that has the focus, as typing does.
    void type(const QString &text);
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    // What the current note's body shows; "<no body>" without one.
    QString shownText() const;
    // The kind and text of every block the body shows, one per line, as the stored blocks are
    // summed up: "heading 2:Title", "list_item unordered:Item", "todo_item unchecked:Task".
    QString shownBlocks() const;
    // Types any text, code point by code point, as key events carrying that text (for
    // characters no key of the test's keyboard map gives).
    void typeText(const QString &text);
    // Milliseconds since the last key was pressed (taken just before it was sent, so a timer
    // the key restarted cannot have run for longer than this).
    qint64 msSinceLastKey() const { return m_lastKey.isValid() ? m_lastKey.elapsed() : -1; }
    // A left click in the middle of `widget` through the window system, after its window was
    // given the keyboard. False (with a FAIL line) when the widget is not shown.
    bool click(QWidget *widget, const QString &what);
    // The shown widget of type T named `objectName` anywhere in the application's windows,
    // waited for up to `timeout`; null (with a FAIL line) when none showed.
    template <typename T = QWidget>
    T *waitForShown(const QString &objectName, std::chrono::milliseconds timeout);
    // Saves what the screen shows of the window as <dir>/<name>.png and reports it.
    void screenshot(const QString &name);
    // Saves the whole screen (the window with the dialogs over it) as <dir>/<name>.png.
    void screenshotScreen(const QString &name);
    // A report line: "<tag>\t<escaped text>".
    static void report(const QString &tag, const QString &text);
    // Reports a failure; the run then ends with exit code 1.
    bool fail(const QString &what);
    bool failed() const { return m_failed; }

    HomePage *page() const;
    RichBody *body() const;

private:
    QWidget &m_window;
    QString m_shotDir;
    bool m_failed = false;
    int m_keyDelayMs = 0;
    QElapsedTimer m_lastKey;
};

// A phase script: runs inside the application's event loop once App has started.
using PhaseScript = std::function<void(AppSession &session, QWidget &window, const QStringList &args)>;
// Phases defined beside their tests register here before main runs.
bool registerPhase(const QString &name, PhaseScript script);
// The value of "name=value" among a phase's arguments; empty without one.
QString phaseArg(const QStringList &args, const QString &name);
// Closes the main window as the user does and confirms the quit dialog when it shows.
void closeMainWindow(AppSession &session, QWidget &window);

// Runs `phase` of the application in this process and answers the exit code of its event
// loop. `args` are the phase's own arguments (key=value).
int runPhase(int argc, char **argv, const QString &phase, const QStringList &args);

QWidget *findShown(const QString &objectName, const char *className);

template <typename T>
T *AppSession::waitForShown(const QString &objectName, std::chrono::milliseconds timeout) {
    QWidget *found = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!(found = findShown(objectName, T::staticMetaObject.className())) && std::chrono::steady_clock::now() < deadline)
        pause(20);
    if (!found) {
        fail(objectName + QStringLiteral(" did not show"));
        return nullptr;
    }
    return static_cast<T *>(found);
}

} // namespace zd::acceptance
