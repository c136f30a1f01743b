/*
 * Moves notes between the main window's tabs and child windows, and carries out those window
 * operations through host processes. ChildWindows decides what happens: it asks the page for tabs
 * and library notes, the platform for windows, and the registry for which note is in which window.
 * ProcessChildWindowPlatform does the platform's part through WindowIpc. Opening runs in a fixed
 * order: reserve an id, set frame and title, show, then register the note under the id that show
 * returned. Much of this is coroutines that may outlive the object, so they hold a QPointer to it
 * and test it after waiting.
 */
#include "main/child_windows/child_windows.h"

#include "core/diagnostics/diagnostic_log.h"
#include "l10n/localization_scope.h"
#include "main/child_windows/child_window_args.h"
#include "services/windows/window_ipc.h"
#include "models/note/note_entry.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace zd {

namespace {

// The string member `key` of the message data; none when it is missing or null, a failure
// for this message when it has another type.
std::optional<QString> stringMember(const SharedJson &data, const char *key) {
    const Json &json = data.get();
    if (!json.is_object())
        return std::nullopt;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw std::runtime_error(std::string("the message's \"") + key + "\" is not a text");
    return QString::fromStdString(it->get<std::string>());
}

void logFailure(const QString &what, const std::exception &e) {
    qWarning().noquote() << QStringLiteral("[ChildWindows] %1: %2").arg(what, errorMessage(e));
}

} // namespace

QString ChildWindows::alreadyOpenText() {
    return S::current().child_windows_note_is_already_open_in();
}
// Callers append the error's own message directly to this text, as they do with mergeFailedText
// and reloadFailedText, so a translation has to read well as a prefix.
QString ChildWindows::createFailedText() {
    return S::current().child_windows_failed_to_create_window();
}
QString ChildWindows::noOtherWindowsText() { return S::current().child_windows_no_other_windows(); }
QString ChildWindows::mergedText(int count) {
    return S::current().child_windows_merged(count);
}
QString ChildWindows::mergeFailedText() {
    return S::current().child_windows_failed_to_merge_windows();
}
QString ChildWindows::reloadPromptText(const QString &title) {
    return S::current().child_windows_reload_prompt(title);
}
QString ChildWindows::reloadActionText() { return S::current().child_windows_reload(); }
QString ChildWindows::reloadedText() { return S::current().child_windows_note_reloaded(); }
QString ChildWindows::reloadFailedText() {
    return S::current().child_windows_reload_failed();
}
QString ChildWindows::saveFailedText() { return S::current().child_windows_save_failed(); }

// Only references are kept, so the page, the platform and the registry must outlive this object.
ChildWindows::ChildWindows(ChildWindowsPage &page, ChildWindowPlatform &platform, NoteWindowRegistry &registry,
                           QObject *parent)
    : QObject(parent), m_page(page), m_platform(platform), m_registry(registry) {}

// Frame and title have to be set before showWindow, which uses up the reserved id. The id it
// returns may differ from the reserved one, so callers must register the returned id. Failures
// pass through to the caller, which shows them.
QCoro::Task<qint64> ChildWindows::createEditorWindow(std::shared_ptr<NoteEntry> entry) {
    const qint64 id = m_platform.createWindow(editorWindowArgs(entry->id(), entry->file()));
    m_platform.setWindowFrame(id, editorWindowFrame(m_platform.mainWindowPosition()));
    m_platform.setWindowTitle(id, entry->title());
    const qint64 shown = co_await m_platform.showWindow(id);
    co_return shown;
}

// Tries three ways in turn: focus the child window that already has the note, pop out the tab that
// shows it, or start a new window from the entry. A null entry does nothing.
QCoro::Task<void> ChildWindows::openNoteInNewWindow(std::shared_ptr<NoteEntry> entry) {
    if (!entry)
        co_return;
    // The object may be destroyed during any of the waits below, so self is tested before members
    // are used again.
    QPointer<ChildWindows> self(this);
    const QString noteId = entry->id();
    try {
        const std::optional<qint64> existing = co_await m_registry.windowOf(noteId);
        if (!self)
            co_return;
        // An entry of 0 does not count as a child window, here as in isNoteOpenInChildWindow.
        if (existing && *existing != 0) {
            bool focused = true;
            try {
                co_await m_platform.requestChild(*existing, QStringLiteral("focus"), SharedJson());
            } catch (const std::exception &e) {
                // A window that does not answer is taken as gone: its registry entry is removed
                // below and the note is opened as if it had none.
                focused = false;
                logFailure(QStringLiteral("window %1 did not take the focus; its entry goes").arg(*existing), e);
            }
            if (!self)
                co_return;
            if (focused) {
                if (m_page.mounted())
                    emit information(alreadyOpenText());
                co_return;
            }
            co_await m_registry.unregisterNote(noteId);
            if (!self)
                co_return;
        }
        const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
        for (int i = 0; i < tabs.size(); ++i) {
            if (tabs[i] && tabs[i]->id() == noteId) {
                // popoutTab registers the note and reports its own failures, so nothing is left to
                // do here.
                co_await popoutTab(i);
                co_return;
            }
        }
        const qint64 id = co_await createEditorWindow(entry);
        if (!self)
            co_return;
        co_await m_registry.registerNote(noteId, id);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("opening a note in a new window failed"), e);
        if (self && m_page.mounted())
            m_page.toast(createFailedText() + errorMessage(e));
    }
}

// Writes the tab's edits, starts the child window, and only then closes the tab and registers the
// note. If writing or starting fails, the tab is still there.
QCoro::Task<void> ChildWindows::popoutTab(int index) {
    const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
    if (index < 0 || index >= tabs.size() || !tabs[index])
        co_return;
    QPointer<ChildWindows> self(this);
    const std::shared_ptr<NoteEntry> entry = tabs[index];
    const QString noteId = NoteEntry::idFromFile(entry->file());
    try {
        // A tab whose edits could not be written stays where it is, with the error shown:
        // the child window would open without them.
        co_await m_page.flushTab(index);
        if (!self)
            co_return;
        const qint64 id = co_await createEditorWindow(entry);
        if (!self)
            co_return;
        // The tab may have moved while the window started.
        int at = -1;
        // Searched again by file, since the old index may now name another tab: if the tab was at
        // 2 and tab 0 was closed meanwhile, it is now at 1. When it is gone altogether, at stays
        // -1 and no tab is closed.
        const QList<std::shared_ptr<NoteEntry>> now = m_page.openTabs();
        for (int i = 0; i < now.size(); ++i)
            if (now[i] && now[i]->file() == entry->file())
                at = i;
        if (at >= 0)
            m_page.closeTabWithoutSaving(at);
        co_await m_registry.registerNote(noteId, id);
        if (!self)
            co_return;
        const QList<std::shared_ptr<NoteEntry>> library = m_page.libraryNotes();
        // When the last tab has left, another note is opened so that the main window is not empty.
        // The first choice is a note that is neither the popped-out one, nor hidden, nor marked
        // hasNp; failing that, the library's first note is used, unless it is the popped-out one
        // itself.
        if (m_page.openTabs().isEmpty() && !library.isEmpty()) {
            std::shared_ptr<NoteEntry> next;
            for (const auto &candidate : library) {
                if (candidate && candidate->file() != entry->file() && !candidate->meta().hidden &&
                    !candidate->meta().hasNp) {
                    next = candidate;
                    break;
                }
            }
            if (!next)
                next = library.first();
            if (next && next->file() != entry->file())
                co_await m_page.openInTab(next);
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("popping a tab out failed"), e);
        if (self && m_page.mounted())
            m_page.toast(createFailedText() + errorMessage(e));
    }
}

// Collects the notes of the child windows, asks each window to close, then opens the notes as
// tabs. A failure that is not caught inside the loops ends the merge with an error toast.
QCoro::Task<void> ChildWindows::mergeAllWindows() {
    QPointer<ChildWindows> self(this);
    try {
        const QList<qint64> windows = co_await m_platform.childWindowIds();
        if (!self)
            co_return;
        if (windows.isEmpty()) {
            m_page.toast(noOtherWindowsText());
            co_return;
        }
        // The note ids are gathered before any window is asked to close, so the list does not
        // depend on what closing does to the registry.
        QStringList noteIds;
        for (qint64 window : windows) {
            const QStringList inWindow = co_await m_registry.notesInWindow(window);
            noteIds += inWindow;
        }
        if (!self)
            co_return;
        for (qint64 window : windows) {
            try {
                co_await m_platform.requestChild(window, QStringLiteral("close"), SharedJson());
            } catch (const std::exception &e) {
                // A window that refuses is only logged: the others are still asked, and its notes
                // are opened as tabs all the same.
                logFailure(QStringLiteral("window %1 did not take \"close\"").arg(window), e);
            }
            if (!self)
                co_return;
        }
        for (const QString &noteId : noteIds) {
            // Read afresh for each note, because the library may change while a tab is opening.
            const QList<std::shared_ptr<NoteEntry>> library = m_page.libraryNotes();
            std::shared_ptr<NoteEntry> entry;
            for (const auto &candidate : library)
                if (candidate && candidate->id() == noteId) {
                    entry = candidate;
                    break;
                }
            // The registered id may also be a file path, so that is tried second. An id that
            // matches neither way falls back to the library's first note, and only an empty
            // library skips it.
            if (!entry)
                for (const auto &candidate : library)
                    if (candidate && candidate->file() == noteId) {
                        entry = candidate;
                        break;
                    }
            if (!entry && !library.isEmpty())
                entry = library.first();
            if (!entry)
                continue;
            // Compared by id against the current tabs, so two ids that lead to the same entry open
            // it just once.
            bool shown = false;
            for (const auto &tab : m_page.openTabs())
                if (tab && tab->id() == entry->id())
                    shown = true;
            if (!shown) {
                co_await m_page.openInTab(entry);
                if (!self)
                    co_return;
            }
        }
        // Counts the ids found in the registry, not the tabs opened: three ids, one of them
        // already in a tab, still report 3.
        m_page.toast(mergedText(int(noteIds.size())));
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("merging the windows failed"), e);
        if (self && m_page.mounted())
            m_page.toast(mergeFailedText() + errorMessage(e));
    }
}

// Messages with sender id 0 are dropped, and unknown types do nothing. A member of the wrong type
// makes stringMember throw, and that failure reaches whoever awaits this task. The message is
// taken by value so that it stays valid across the waits.
QCoro::Task<void> ChildWindows::onWindowMessage(ChildWindowMessage message) {
    if (message.fromWindowId == 0)
        co_return;
    const QString &type = message.type;
    if (type == QLatin1String("user_activity")) {
        m_page.recordUserActivity();
    } else if (type == QLatin1String("signal_saving")) {
        m_page.emitSaving();
    } else if (type == QLatin1String("signal_saved")) {
        m_page.emitSaved();
    } else if (type == QLatin1String("signal_error")) {
        const std::optional<QString> text = stringMember(message.data, "message");
        // Only a missing or null message gets the default text; an empty string is passed on as it
        // is.
        m_page.emitSaveError(text.value_or(saveFailedText()));
    } else if (type == QLatin1String("note_updated")) {
        const std::optional<QString> noteId = stringMember(message.data, "note_id");
        if (!noteId)
            co_return;
        const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
        for (int i = 0; i < tabs.size(); ++i) {
            if (tabs[i] && tabs[i]->id() == *noteId) {
                // The tab is not reloaded at once: the user is asked first, and reloadNote runs
                // when the toast's action is chosen.
                showReloadPrompt(i);
                break;
            }
        }
    } else if (type == QLatin1String("open_note")) {
        co_await handBack(std::move(message));
    }
}

// Takes a note back from a child window: selects its tab or opens it from the library, brings the
// main window forward, and after a short delay asks the sender to close. Notes are matched by file
// path here, not by id.
QCoro::Task<void> ChildWindows::handBack(ChildWindowMessage message) {
    const std::optional<QString> path = stringMember(message.data, "note_path");
    if (!path)
        co_return;
    QPointer<ChildWindows> self(this);
    const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
    int found = -1;
    for (int i = 0; i < tabs.size(); ++i)
        if (tabs[i] && tabs[i]->file() == *path) {
            found = i;
            break;
        }
    if (found >= 0) {
        m_page.activateTab(found);
    } else {
        for (const auto &entry : m_page.libraryNotes()) {
            if (entry && entry->file() == *path) {
                // Not waited for: the main window comes to the front meanwhile.
                [](ChildWindowsPage &page, std::shared_ptr<NoteEntry> e) -> QCoro::Task<void> {
                    // Nobody awaits this task, so a failure has to be caught and logged here. The
                    // page and the entry are parameters, not captures, because parameters live in
                    // the coroutine frame while the lambda object itself is gone after the call.
                    try {
                        co_await page.openInTab(std::move(e));
                    } catch (const std::exception &error) {
                        logFailure(QStringLiteral("opening a note handed back failed"), error);
                    }
                }(m_page, entry);
                break;
            }
        }
    }
    try {
        // Failing to come forward is only logged, so the sender is still asked to close.
        m_platform.showAndFocusMainWindow();
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("the main window did not come to the front"), e);
    }
    // The timer lives in the coroutine frame and so stays valid while the task is suspended. The
    // event loop keeps running during the delay, which is why self is tested afterwards.
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(kCloseSenderDelayMs);
    co_await timer;
    if (!self)
        co_return;
    try {
        co_await m_platform.requestChild(message.fromWindowId, QStringLiteral("close"), SharedJson());
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("window %1 did not take \"close\"").arg(message.fromWindowId), e);
    }
}

void ChildWindows::showReloadPrompt(int index) {
    if (!m_page.mounted())
        return;
    const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
    if (index < 0 || index >= tabs.size() || !tabs[index])
        return;
    ToastOptions options;
    options.actionLabel = reloadActionText();
    options.durationMs = kReloadPromptMs;
    QPointer<ChildWindows> self(this);
    // The toast may outlast this object, hence the guarded pointer. The task is not awaited;
    // reloadNote reports its failures with a toast of its own.
    options.onAction = [self, index] {
        if (self)
            self->reloadNote(index);
    };
    m_page.toast(reloadPromptText(tabs[index]->title()), std::move(options));
}

// Reads the note's file again and puts a newly parsed entry in the tab's place. The index is
// checked again on entry because time has passed since the prompt appeared. On failure the tab
// keeps its old entry.
QCoro::Task<void> ChildWindows::reloadNote(int index) {
    const QList<std::shared_ptr<NoteEntry>> tabs = m_page.openTabs();
    if (index < 0 || index >= tabs.size() || !tabs[index])
        co_return;
    QPointer<ChildWindows> self(this);
    const QString file = tabs[index]->file();
    try {
        QString text;
        // Encrypted notes are decrypted by the page, which is asked by note id; other files are
        // read from disk as UTF-8.
        if (file.endsWith(QLatin1String(".md.enc"))) {
            text = co_await m_page.decryptNote(NoteEntry::idFromFile(file));
        } else {
            QFile f(file);
            if (!f.exists())
                throw std::runtime_error("Note file not found");
            if (!f.open(QIODevice::ReadOnly))
                throw std::runtime_error(f.errorString().toStdString());
            text = QString::fromUtf8(f.readAll());
        }
        if (!self)
            co_return;
        std::shared_ptr<NoteEntry> entry = m_page.parseNote(file, text);
        // A null result is turned into an exception, so that it takes the same path as a read
        // error and never replaces the tab's entry.
        if (!entry)
            throw std::runtime_error("the note could not be read");
        m_page.replaceTabEntry(index, std::move(entry));
        if (m_page.mounted()) {
            ToastOptions options;
            options.durationMs = kReloadedToastMs;
            m_page.toast(reloadedText(), std::move(options));
        }
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("reloading a note failed"), e);
        if (self && m_page.mounted())
            m_page.toast(reloadFailedText() + errorMessage(e));
    }
}

// A registry entry alone is not proof, since its window may have ended. It is checked against the
// windows that are running, and a stale one is removed on the way, so this query can change the
// registry.
QCoro::Task<bool> ChildWindows::isNoteOpenInChildWindow(QString noteId) {
    const std::optional<qint64> window = co_await m_registry.windowOf(noteId);
    if (!window || *window == 0)
        co_return false;
    QList<qint64> live;
    try {
        live = co_await m_platform.childWindowIds();
    } catch (const std::exception &e) {
        // When in doubt the note counts as open, so that callers leave it alone.
        logFailure(QStringLiteral("the child windows could not be listed"), e);
        co_return true;
    }
    if (live.contains(*window))
        co_return true;
    // The window id is passed along because the note may have been registered for another window
    // during the wait above.
    co_await m_registry.unregisterNoteIfWindow(noteId, *window);
    co_return false;
}

// True for the page's current note, or, with several tabs, for a note whose file is open in a tab
// editor. The editors are known by file, so the id is first mapped to a file through the library;
// an id missing there gives false unless it is the current note.
bool ChildWindows::isNoteEditing(const QString &noteId) const {
    if (m_page.currentNoteId() == noteId && !noteId.isEmpty())
        return true;
    if (!m_page.multiTab())
        return false;
    const QStringList files = m_page.tabEditorFiles();
    for (const auto &entry : m_page.libraryNotes())
        if (entry && entry->id() == noteId && files.contains(entry->file()))
            return true;
    return false;
}

// If the windows cannot be listed, the registry is left untouched: the exception skips the
// cleanup, so no failed listing is mistaken for an empty one.
QCoro::Task<void> ChildWindows::cleanupStaleWindowRegistry() {
    try {
        const QList<qint64> live = co_await m_platform.childWindowIds();
        co_await m_registry.cleanupStaleEntries(live);
    } catch (const std::exception &e) {
        logFailure(QStringLiteral("cleaning the window registry failed"), e);
    }
}

// ---- the platform as host processes

ProcessChildWindowPlatform::ProcessChildWindowPlatform(std::function<QWidget *()> mainWindow)
    : m_mainWindow(std::move(mainWindow)) {}

// Only stores a pending record under a provisional id. No process starts, and the channel is not
// touched, before showWindow.
qint64 ProcessChildWindowPlatform::createWindow(const QString &argsJson) {
    const qint64 id = m_nextId++;
    m_pending.insert(id, Pending{argsJson, std::nullopt, QString()});
    return id;
}

void ProcessChildWindowPlatform::setWindowFrame(qint64 windowId, QRect frame) {
    if (auto it = m_pending.find(windowId); it != m_pending.end())
        it->frame = frame;
}

void ProcessChildWindowPlatform::setWindowTitle(qint64 windowId, const QString &title) {
    if (auto it = m_pending.find(windowId); it != m_pending.end())
        it->title = title;
}

// Starts the window channel if needed, then the child, with its placement in this process's
// environment for the duration of the call. Returns the channel's id, which replaces the
// provisional one.
QCoro::Task<qint64> ProcessChildWindowPlatform::showWindow(qint64 windowId) {
    const auto it = m_pending.constFind(windowId);
    if (it == m_pending.constEnd())
        throw std::runtime_error("no window " + std::to_string(windowId) + " to show");
    // Copied because removing the record invalidates the iterator. The record is used up even when
    // the start fails, so showing the same id again throws.
    const Pending pending = *it;
    m_pending.remove(windowId);
    WindowIpc &ipc = WindowIpc::instance();
    if (!ipc.isStarted()) {
        QString error;
        if (!ipc.startAsMain(&error))
            throw StateError(QStringLiteral("the window channel did not start: ") + error);
    }
    // The new process takes this process's environment as it is now: the frame and title go
    // in for its start only.
    QProcessEnvironment placed;
    // An empty scratch environment lets putPlacement do the formatting, so the child reads exactly
    // the form placementFromEnvironment expects.
    putPlacement(placed, ChildWindowPlacement{pending.frame, pending.title});
    const QStringList names{QString::fromLatin1(kChildFrameVariable), QString::fromLatin1(kChildTitleVariable)};
    for (const QString &name : names) {
        // A window without a frame has the variable unset, so that it does not pick up a value
        // already in the environment.
        if (placed.contains(name))
            qputenv(name.toLatin1().constData(), placed.value(name).toUtf8());
        else
            qunsetenv(name.toLatin1().constData());
    }
    qint64 id = 0;
    try {
        id = ipc.createWindow(pending.argsJson);
    } catch (...) {
        // Cleared on failure as well as on success, or processes started later would inherit this
        // window's frame and title.
        for (const QString &name : names)
            qunsetenv(name.toLatin1().constData());
        throw;
    }
    for (const QString &name : names)
        qunsetenv(name.toLatin1().constData());
    // Keeps later provisional ids above those the channel has given out: with m_nextId at 2 and a
    // returned id of 4, the next one is 5. A smaller returned id changes nothing.
    if (id >= m_nextId)
        m_nextId = id + 1;
    co_return id;
}

// A channel that has not started means no children, and asking does not start it.
QCoro::Task<QList<qint64>> ProcessChildWindowPlatform::childWindowIds() {
    WindowIpc &ipc = WindowIpc::instance();
    if (!ipc.isStarted())
        co_return QList<qint64>();
    co_return ipc.childWindowIds();
}

// The arguments go through JSON text to get from nlohmann's type to Qt's map. Anything but an
// object, such as a default SharedJson that holds none, is sent as an empty map.
QCoro::Task<void> ProcessChildWindowPlatform::requestChild(qint64 windowId, QString method, SharedJson args) {
    const QByteArray text = QByteArray::fromStdString(args.get().is_object() ? args.get().dump() : std::string("{}"));
    const QVariantMap arguments = QJsonDocument::fromJson(text).object().toVariantMap();
    co_await WindowIpc::instance().invoke(windowId, std::move(method), arguments, std::chrono::milliseconds(kRequestTimeoutMs));
}

// Returns the position of the top-level window, even if the callback gives a widget inside it.
// Without a window there is no position, and editorWindowFrame then uses its fixed place.
std::optional<QPoint> ProcessChildWindowPlatform::mainWindowPosition() {
    QWidget *window = m_mainWindow ? m_mainWindow() : nullptr;
    if (!window)
        return std::nullopt;
    return window->window()->pos();
}

void ProcessChildWindowPlatform::showAndFocusMainWindow() {
    QWidget *window = m_mainWindow ? m_mainWindow() : nullptr;
    if (!window)
        throw std::runtime_error("no main window");
    QWidget *top = window->window();
    // A plain show leaves a minimised window minimised, so that case needs showNormal.
    if (top->isMinimized())
        top->showNormal();
    else
        top->show();
    top->raise();
    top->activateWindow();
}

// Each display is identified by its screen name, the same value primaryDisplayId returns, so the
// two can be compared. The origin is that of the available area, which leaves out space reserved
// by panels or a taskbar.
QCoro::Task<QList<ChildWindowPlatform::Display>> ProcessChildWindowPlatform::displays() {
    QList<Display> out;
    for (QScreen *screen : QGuiApplication::screens())
        out.append(Display{screen->name(), screen->availableGeometry().topLeft()});
    co_return out;
}

// Throws when there is no screen, so callers get either a real screen's name or an exception.
QCoro::Task<QString> ProcessChildWindowPlatform::primaryDisplayId() {
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary)
        throw std::runtime_error("no primary display");
    co_return primary->name();
}

} // namespace zd
