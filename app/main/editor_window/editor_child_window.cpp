/*
 * Runs one note's editor in a window apart from the main one, reaching the main window through
 * m_link for decrypting, encrypting and the note service's requests. initState wires the channel,
 * callbacks and request handler, then starts loading settings and the note and registering the
 * window as detached tasks. Messages arrive in onMessage and requests in handleIPC. A close asked
 * for by a message, a request, the user or failed pings runs cleanupAndClose, which writes
 * everything first and keeps the window open when something could not be written. Tasks may resume
 * after the window is gone, so they hold a weak copy of m_alive, which expires in dispose.
 */
#include "main/editor_window/editor_child_window.h"

#include "core/overlay/app_toast.h"
#include "l10n/localization_scope.h"
#include "main/child_windows/child_window_look.h"
#include "core/settings/settings_service.h"
#include "services/notes/completion.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/saving/note_drafts.h"
#include "services/saving/save_manager.h"
#include "services/vault/auto_lock_activity.h"
#include "ui/common/app_toast_host.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/pane/editor_pane.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const char *const kTag = "[EditorWindow]";

QString tagged(const QString &line) { return QLatin1String(kTag) + QLatin1Char(' ') + line; }

// Runs `task` and completes `done` with its failure.
QCoro::Task<void> runInto(QCoro::Task<void> task, CompletionPtr done) {
    // Stays null when the task succeeds, and completing with null means success. If the time limit
    // in waitAtMost came first, done is already complete and the late result is dropped.
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (!done->isDone())
        done->complete(error);
}

// Waits for `task` at most `ms`; raises its failure, or a state error naming `what` when the
// time ran out (the task goes on by itself then).
QCoro::Task<void> waitAtMost(QCoro::Task<void> task, int ms, QString what) {
    // Shared by the timer, the running task and this coroutine, so a task that ends after the time
    // limit still finds a valid object. Whichever comes first completes it; both test isDone
    // before they do.
    auto done = std::make_shared<Completion>();
    auto *timer = new QTimer();
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [done, what, ms] {
        if (!done->isDone())
            done->complete(std::make_exception_ptr(StateError(QStringLiteral("%1 timed out after %2 ms").arg(what).arg(ms))));
    });
    timer->start(ms);
    // Started but not awaited: only done is waited for below, which lets this function return
    // while a slow task is still running.
    runInto(std::move(task), done);
    co_await Completion::wait(done);
    // The timer has no parent, so it is released here on success and failure alike, before a
    // stored error is raised.
    timer->deleteLater();
    if (done->error())
        std::rethrow_exception(done->error());
}

QString normalisedThemeMode(const QString &mode) {
    if (mode == QLatin1String("light") || mode == QLatin1String("dark") || mode == QLatin1String("editor"))
        return mode;
    // An empty or unknown mode, for example "blue", falls back to following the system.
    return QStringLiteral("system");
}

// The note service's way to the main window in this process.
class LinkChannel : public WindowChannel {
public:
    explicit LinkChannel(EditorWindowLink &link) : m_link(link) {}
    QCoro::Task<std::optional<SharedJson>> requestMain(QString method, SharedJson args) override {
        const SharedJson answer = co_await m_link.requestMain(std::move(method), std::move(args));
        // A JSON null from the main window becomes "no answer" for the note service, so callers
        // test the optional and not the JSON inside it.
        if (answer.get().is_null())
            co_return std::nullopt;
        co_return answer;
    }
    // An editor window has no child windows to report, so the note service finds none through this
    // channel.
    QCoro::Task<QList<qint64>> childWindowIds() override { co_return QList<qint64>(); }
    QCoro::Task<void> requestChild(qint64 windowId, QString method, SharedJson args) override {
        // The reply is dropped; the caller learns only that the call came back, or gets its
        // failure.
        co_await m_link.callWindow(windowId, std::move(method), std::move(args), NoteService::kChildFlushTimeoutMs);
    }

private:
    EditorWindowLink &m_link;
};

} // namespace

// Services must carry a link, since it is dereferenced here. The note service and the clock may be
// left out and then fall back to the shared instances. Nothing is loaded or connected to the
// outside until initState runs.
EditorWindow::EditorWindow(qint64 windowId, QString noteId, QString notePath, Services services, QWidget *parent)
    : QWidget(parent), m_windowId(windowId), m_noteId(std::move(noteId)), m_notePath(std::move(notePath)),
      m_services(std::move(services)), m_link(*m_services.link),
      m_notes(m_services.notes ? *m_services.notes : NoteService::instance()),
      m_clock(m_services.clock ? *m_services.clock : Clock::system()) {
    // The default close hides the window and ends the event loop from a zero timer. The exit
    // therefore comes after the code that called closeNative has returned to the loop, not in the
    // middle of the close sequence.
    if (!m_services.closeNative)
        m_services.closeNative = [this] {
            hide();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        };
    setAcceptDrops(true);
    build();
}

EditorWindow::~EditorWindow() {
    dispose();
    // The pane hands its last edits to the note service as it goes: before this window's
    // own widgets go.
    delete m_pane;
}

// ---------------------------------------------------------------- the life cycle

void EditorWindow::initState() {
    // The window's note reads and writes go through the main window.
    m_channel = std::make_unique<LinkChannel>(m_link);
    // The service keeps a bare pointer to the channel. m_channel owns it, and dispose takes the
    // pointer back before the channel can go.
    m_notes.setWindowChannel(m_channel.get());
    std::weak_ptr<bool> alive = m_alive;
    // The service reports written documents by id. Only a write of the note shown here is
    // announced, and nothing is before the note has loaded.
    m_notes.onPrimaryJsonWritten = [this, alive](const QString &id) {
        if (alive.expired() || !m_loadedNote || id != m_loadedNote->id())
            return;
        runDetachedTask(broadcastNoteUpdated(), tagged(QStringLiteral("note_updated after a stored-document write")));
    };
    // A failure is kept as bare text, and saveProblem adds the wording. Success clears the failed
    // close as well; otherwise the next close by the user would be taken as consent to drop edits
    // that may have been typed since.
    connect(&m_notes, &NoteService::saveFailureChanged, this, [this](bool failing, const QString &error) {
        m_saveFailure = failing ? error : QString();
        if (!failing) {
            // Written again: a close from now on writes first once more.
            m_closeFailed = false;
            m_closeFailure.clear();
        }
        setSaveProblem(saveProblem());
    });

    // Called by the save manager with the path of a file it wrote. The other windows are told
    // through note_updated, so that one showing the same note can offer a reload.
    m_saveMgr = std::make_unique<SaveManager>(kSaveDebounceMs, kSaveMinGapMs, [this, alive](const QString &path, const QString &) {
        qInfo().noquote() << tagged(QStringLiteral("wrote ") + path);
        if (!alive.expired())
            runDetachedTask(broadcastNoteUpdated(), tagged(QStringLiteral("note_updated after a write")));
    });

    // Set before registerWindow, so that a request sent as soon as the window is registered finds
    // its handler. After dispose, a request that still gets here is answered with null.
    m_link.setRequestHandler([this, alive](QString method, SharedJson args, qint64 from) -> QCoro::Task<SharedJson> {
        if (alive.expired())
            co_return SharedJson(Json());
        co_return co_await handleIPC(std::move(method), std::move(args), from);
    });

    // These three tasks run detached and may finish in any order. The code after each wait must
    // not assume that the others are done; loadSettings, for one, allows for there being no pane
    // yet.
    runDetachedTask(loadSettings(), tagged(QStringLiteral("loadSettings")));
    runDetachedTask(loadInitialNote(), tagged(QStringLiteral("loadInitialNote")));
    runDetachedTask(registerWindow(), tagged(QStringLiteral("registerWindow")));
    startListening();

    // Every key and pointer event of this process's windows counts as activity.
    qApp->installEventFilter(this);

    m_aliveTimer = new QTimer(this);
    m_aliveTimer->setInterval(kAlivePeriodMs);
    // One timer serves two purposes: it checks that the main window still answers, and it reports
    // activity while a long operation holds the auto-lock, when there may be no key or pointer
    // events to do so.
    connect(m_aliveTimer, &QTimer::timeout, this, [this] {
        runDetachedTask(checkMainWindowAlive(), tagged(QStringLiteral("checkMainWindowAlive")));
        // A long operation running here keeps the vault from locking.
        if (AutoLockActivity::instance().isHeld())
            pingUserActivity();
    });
    m_aliveTimer->start();
}

// Runs at start and again on each settings_changed message. A failure is logged and leaves the
// window with the settings it had.
QCoro::Task<void> EditorWindow::loadSettings() {
    const std::weak_ptr<bool> alive = m_alive;
    try {
        auto loading = loadChildWindowLook(m_services.loadSettings);
        ChildWindowLook look = co_await std::move(loading);
        if (alive.expired() || !mounted())
            co_return;
        const Json &ui = look.ui;
        m_settings = std::move(look.settings);
        // Without a seed in the loaded look, the present colour stays.
        if (look.seed)
            m_seedColor = *look.seed;
        const QString &mode = look.themeMode;
        m_themeModePref = normalisedThemeMode(mode);
        // Counts only when it is a real JSON boolean: a missing entry, or the string "true", gives
        // false.
        m_followEditorTint = ui.is_object() && ui.contains("followEditorTint") && ui["followEditorTint"].is_boolean()
                                 ? ui["followEditorTint"].get<bool>()
                                 : false;
        applyTheme();
        // When the settings come before the note there is no pane to hand them to, and m_settings
        // holds them for later.
        if (m_pane)
            m_pane->setSettings(m_settings);
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("Failed to load settings: ") + errorMessage(e));
    }
}

// Failing to register is logged only; the note can still be loaded and edited.
QCoro::Task<void> EditorWindow::registerWindow() {
    try {
        co_await m_link.registerNote(m_noteId, m_windowId);
        qInfo().noquote() << tagged(QStringLiteral("registered note %1 in window %2").arg(m_noteId).arg(m_windowId));
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("Failed to register: ") + errorMessage(e));
    }
}

// Shows the loading state, finds the file, gets its text, parses it and builds the view. Each
// failure inside the try, from a missing file to a parse error, ends in m_loadError and a rebuilt
// body.
QCoro::Task<void> EditorWindow::loadInitialNote() {
    const std::weak_ptr<bool> alive = m_alive;
    // The note service outlives the window.
    const NoteService &notes = m_notes;
    m_isLoading = true;
    m_loadError.reset();
    buildBody();
    QElapsedTimer whole;
    whole.start();
    try {
        QString path = m_notePath;
        if (!QFileInfo::exists(path) && path.endsWith(QLatin1String(".md.enc"))) {
            // An encrypted note may exist only as its stored document: when "trip.md.enc" is
            // missing, "trip.json.enc" is tried. Only the existence check and the choice of
            // reading use the new path; the note is still parsed under m_notePath.
            const QString json = path.left(path.size() - int(qstrlen(".md.enc"))) + QStringLiteral(".json.enc");
            if (QFileInfo::exists(json))
                path = json;
        }
        if (!QFileInfo::exists(path))
            throw IoError(QStringLiteral("Note file not found: ") + m_notePath);
        QElapsedTimer step;
        step.start();
        QString text;
        // A plain file is read here directly. For both encrypted endings the main window is asked
        // for the text by note id, so this window does no decrypting itself.
        if (!path.endsWith(QLatin1String(".md.enc")) && !path.endsWith(QLatin1String(".json.enc"))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
            text = QString::fromUtf8(file.readAll());
        } else {
            Json args = Json::object();
            args["note_id"] = toStd(m_noteId);
            args["np_password"] = nullptr;
            const SharedJson reply = co_await m_link.requestMain(QStringLiteral("decrypt_note"), SharedJson(std::move(args)));
            if (!reply.get().is_string())
                throw StateError(QStringLiteral("decrypt_note gave no text for ") + m_noteId);
            text = fromStd(reply.get().get<std::string>());
        }
        // restart returns the time so far and sets the clock back to zero, so each figure covers
        // one step, while whole keeps the total.
        const qint64 readMs = step.restart();
        std::shared_ptr<NoteEntry> note = notes.parseNote(m_notePath, text);
        const qint64 parseMs = step.restart();
        if (alive.expired() || !mounted())
            co_return;
        m_loadedNote = std::move(note);
        // Cleared before the body is built again, since the first buildBody ran with the loading
        // flag set.
        m_isLoading = false;
        buildBody();
        qInfo().noquote() << QStringLiteral("[Perf] editor window note load: read %1 ms, parse %2 ms, view %3 ms, total %4 ms")
                                 .arg(readMs)
                                 .arg(parseMs)
                                 .arg(step.elapsed())
                                 .arg(whole.elapsed());
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("loading the note failed: ") + errorMessage(e));
        if (!alive.expired() && mounted()) {
            m_loadError = errorMessage(e);
            m_isLoading = false;
            buildBody();
        }
    }
    // Sent after a failed load too, so a receiver must not take it to mean that a note is there.
    if (!alive.expired())
        emit loadFinished();
}

void EditorWindow::startListening() {
    // A second call is ignored. dispose clears the flag once it has stopped the listening.
    if (m_listening)
        return;
    m_listening = true;
    std::weak_ptr<bool> alive = m_alive;
    m_link.listen([this, alive](const WindowBusMessage &message) {
        if (!alive.expired())
            onMessage(message);
    });
}

QCoro::Task<void> EditorWindow::checkMainWindowAlive() {
    // The timer can fire again while a ping is still waiting. Without this test, pings would
    // overlap and one slow answer would count as several failures. Once closing has begun, the
    // result no longer matters.
    if (m_aliveCheckBusy || m_closing)
        co_return;
    m_aliveCheckBusy = true;
    const std::weak_ptr<bool> alive = m_alive;
    bool answered = false;
    try {
        // Window id 0 is the main window. The outcome is carried out of the try in answered, so
        // that success and failure are counted in one place below.
        co_await m_link.callWindow(0, QStringLiteral("ping"), SharedJson(Json::object()), kAlivePingTimeoutMs);
        answered = true;
    } catch (const std::exception &e) {
        if (!alive.expired())
            qDebug().noquote() << tagged(QStringLiteral("ping failed: ") + errorMessage(e));
    }
    if (alive.expired())
        co_return;
    if (answered) {
        // Only failures in a row count: two missed pings followed by an answer bring the count
        // back to 0.
        m_aliveFailures = 0;
    } else {
        ++m_aliveFailures;
        if (m_aliveFailures >= kAliveFailuresToClose) {
            qWarning().noquote() << tagged(QStringLiteral("Main window not responding (%1 failed pings), closing window %2")
                                               .arg(m_aliveFailures)
                                               .arg(m_windowId));
            // Goes through the usual sequence, so even with the main window gone, edits that
            // cannot be written keep this window open.
            closeSelf();
        }
    }
    m_aliveCheckBusy = false;
}

void EditorWindow::pingUserActivity() {
    const qint64 now = m_clock.nowMs();
    // Limits how often activity is sent, as pointer moves call this at a high rate.
    // m_activityPinged lets the first ping through whatever the clock reads.
    if (m_activityPinged && now - m_lastActivityPing < kActivityPingGapMs)
        return;
    m_activityPinged = true;
    // Set before sending, so a failed broadcast also waits out the gap and is not repeated on
    // every event.
    m_lastActivityPing = now;
    // The lambda captures nothing and takes the link as a parameter. The closure is destroyed at
    // the end of this statement, while the coroutine may still be waiting; captures would be gone
    // by then, but parameters live in the coroutine's own frame.
    [](EditorWindowLink &link) -> QCoro::Task<void> {
        try {
            co_await link.broadcast(QStringLiteral("user_activity"), SharedJson(Json::object()));
        } catch (const std::exception &e) {
            // Only the auto-lock timer of the main window misses it.
            qDebug().noquote() << tagged(QStringLiteral("user_activity not sent: ") + errorMessage(e));
        }
    }(m_link);
}

QString EditorWindow::saveProblem() const {
    // The message of a failed close is already a full sentence and goes before the plain save
    // failure. An empty result means there is no problem to show.
    if (!m_closeFailure.isEmpty())
        return m_closeFailure;
    return m_saveFailure.isEmpty() ? QString() : QStringLiteral("Could not save this note: ") + m_saveFailure;
}

// Empties the chain from its front: the pane hands its edits to the note service, the service
// writes its documents, and the save manager writes files. In another order, a later stage could
// be emptied before an earlier one feeds it. Errors are collected and not raised, so each stage is
// tried even if one before it failed. Returns true once closed, false when the window stays or
// another close is already running.
QCoro::Task<bool> EditorWindow::cleanupAndClose() {
    if (m_closed)
        co_return true;
    if (m_closing) {
        // A second close while one runs: it is answered by the one running.
        co_return false;
    }
    m_closing = true;
    const std::weak_ptr<bool> alive = m_alive;
    // Stopped so that no further ping is sent while the flushes wait.
    if (m_aliveTimer)
        m_aliveTimer->stop();
    QStringList failures;
    if (m_pane) {
        try {
            // Each of the three stages has its own limit of kCloseFlushTimeoutMs, so a close can
            // wait for up to three times that long.
            co_await waitAtMost(m_pane->flushAndWait(), kCloseFlushTimeoutMs, QStringLiteral("the editor's flush"));
        } catch (const std::exception &e) {
            qWarning().noquote() << tagged(QStringLiteral("Pre-close flush failed: ") + errorMessage(e));
            failures << errorMessage(e);
        }
    }
    if (alive.expired())
        co_return false;
    try {
        co_await waitAtMost(m_notes.flushAllPrimaryJson(), kCloseFlushTimeoutMs, QStringLiteral("writing the note"));
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("Pre-close inflight sweep failed: ") + errorMessage(e));
        failures << errorMessage(e);
    }
    if (alive.expired())
        co_return false;
    // The note service keeps a save it could not write pending, and says so.
    if (m_loadedNote && m_notes.hasPendingPrimaryJson(m_loadedNote->id())) {
        // The flush can return without an error and still leave the document pending, so this is
        // tested separately. The service's own reason is preferred; the general wording serves
        // when it gave none.
        const QString why = m_saveFailure.isEmpty() ? QStringLiteral("the main window did not take the note")
                                                    : m_saveFailure;
        qWarning().noquote() << tagged(QStringLiteral("edits still unwritten at close: ") + why);
        failures << why;
    }
    if (m_saveMgr) {
        try {
            co_await waitAtMost(m_saveMgr->flushAll(), kCloseFlushTimeoutMs, QStringLiteral("writing the note file"));
        } catch (const std::exception &e) {
            qWarning().noquote() << tagged(QStringLiteral("Pre-close file write failed: ") + errorMessage(e));
            failures << errorMessage(e);
        }
    }
    if (alive.expired())
        co_return false;
    if (!failures.isEmpty()) {
        // Nothing is closed over unwritten edits: the window comes back with its text.
        failures.removeDuplicates();
        // Clearing m_closing allows another attempt. m_closeFailed changes what the next close by
        // the user means: closeEvent then accepts it and leaves the edits unwritten.
        m_closing = false;
        m_closeFailed = true;
        // With "disk full" reported by two stages, the duplicate is gone by now and the text reads
        // "Could not save this note: disk full. Your text stays in this window."
        m_closeFailure = QStringLiteral("Could not save this note: ") + failures.join(QStringLiteral("; ")) +
                         QStringLiteral(". Your text stays in this window.");
        setSaveProblem(m_closeFailure);
        qWarning().noquote() << tagged(QStringLiteral("staying open: ") + m_closeFailure);
        // Messages such as main_window_closing hide the window before the sequence starts, so it
        // has to be brought back for the user to see the problem.
        show();
        raise();
        emit closeFinished(false);
        co_return false;
    }
    try {
        // Comes only after flushAll has succeeded, so no file write is still waiting in the save
        // manager.
        m_saveMgr->dispose();
        co_await unregisterWindow();
        if (alive.expired())
            co_return true;
        // Set before closeNative, so that a close event raised by it is accepted by closeEvent and
        // does not start the sequence again.
        m_closed = true;
        qInfo().noquote() << tagged(QStringLiteral("window %1 closed").arg(m_windowId));
        emit closeFinished(true);
        m_services.closeNative();
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("Cleanup failed: ") + errorMessage(e));
        try {
            // Nothing is left to write at this point, so the window is closed even though the
            // tidying failed. If that fails too, both flags go back and a later close can try
            // again.
            m_closed = true;
            m_services.closeNative();
        } catch (const std::exception &again) {
            qWarning().noquote() << tagged(QStringLiteral("Force close failed: ") + errorMessage(again));
            m_closed = false;
            m_closing = false;
        }
    }
    co_return m_closed;
}

// Handles its own errors, so a main window that no longer answers does not stop the close.
QCoro::Task<void> EditorWindow::unregisterWindow() {
    try {
        co_await m_link.unregisterNote(m_noteId);
        co_await m_link.cleanupWindow(m_windowId);
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("Failed to unregister: ") + errorMessage(e));
    }
}

// Asks the main window to open the note, and gives up this window's registration only after that
// broadcast went out; if it fails, the note stays registered here. The window itself is not closed
// by this.
QCoro::Task<void> EditorWindow::returnToMainWindow() {
    if (!m_loadedNote)
        co_return;
    const QString id = m_loadedNote->id();
    try {
        Json data = Json::object();
        data["note_id"] = toStd(id);
        data["note_path"] = toStd(m_loadedNote->file());
        co_await m_link.broadcast(QStringLiteral("open_note"), SharedJson(std::move(data)));
        qInfo().noquote() << tagged(QStringLiteral("handed note %1 back to the main window").arg(id));
        co_await m_link.unregisterNote(id);
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("returning the note to the main window failed: ") + errorMessage(e));
    }
}

void EditorWindow::dispose() {
    // The destructor calls this as well, so an earlier explicit call must make the second one do
    // nothing.
    if (m_disposed)
        return;
    m_disposed = true;
    qApp->removeEventFilter(this);
    disconnect(&m_notes, nullptr, this, nullptr);
    if (m_aliveTimer)
        m_aliveTimer->stop();
    if (m_listening) {
        m_link.stopListening();
        m_listening = false;
    }
    // m_channel is set in initState, so it also tells whether the hooks were ever installed. The
    // service and the link outlive this window and must not keep a pointer or callback into it.
    if (m_channel) {
        m_notes.setWindowChannel(nullptr);
        m_notes.onPrimaryJsonWritten = nullptr;
        m_link.setRequestHandler({});
    }
    if (m_saveMgr)
        m_saveMgr->dispose();
    // The close sequence unregisters before it sets m_closed; this is for a window destroyed
    // without having been closed.
    if (m_channel && !m_closed)
        runDetachedTask(unregisterWindow(), tagged(QStringLiteral("unregisterWindow")));
    *m_alive = false;
    // The waiting tasks test expired(), not the value, so setting false alone would not reach
    // them. Replacing the pointer drops the strong reference, and that makes their weak copies
    // expire.
    m_alive = std::make_shared<bool>(false);
}

void EditorWindow::closeSelf() {
    // The close request to this window's own id lands on its own handler.
    runDetachedTask(closeSelfTask(QPointer<EditorWindow>(this)), tagged(QStringLiteral("close")));
}

QCoro::Task<void> EditorWindow::closeSelfTask(QPointer<EditorWindow> self) {
    if (!self)
        co_return;
    co_await self->handleIPC(QStringLiteral("close"), SharedJson(Json::object()), self->m_windowId);
}

void EditorWindow::closeEvent(QCloseEvent *event) {
    // The first close by the user is refused below and starts the sequence instead; further closes
    // are refused while it runs. Only a finished sequence, or a close repeated after a failed one,
    // gets in here.
    if (m_closed || (m_closeFailed && !m_closing)) {
        // Closed by the sequence, or closed again by the user after a failed close: what
        // could not be written was shown and is left.
        if (!m_closed)
            qWarning().noquote() << tagged(QStringLiteral("closed by the user with unwritten edits"));
        event->accept();
        // In a repeated close no sequence is running to call closeNative, so it is called here.
        // After a finished sequence it has been called already and must not run twice.
        if (!m_closed) {
            m_closed = true;
            m_services.closeNative();
        }
        return;
    }
    event->ignore();
    if (!m_closing)
        closeSelf();
}

// Installed on the application, so it sees the events of all its objects, and one key press may
// pass through several times; the gap in pingUserActivity absorbs that. Events are only observed
// and go on to their receivers.
bool EditorWindow::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::HoverMove:
    case QEvent::Wheel:
    case QEvent::NativeGesture:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
        pingUserActivity();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- messages

void EditorWindow::onMessage(const WindowBusMessage &message) {
    const QString &type = message.type;
    if (type == QLatin1String("main_window_closing")) {
        qInfo().noquote() << tagged(QStringLiteral("main window closing, closing window"));
        // Hidden at once, while the writing goes on behind it; cleanupAndClose shows the window
        // again if something could not be written.
        hide();
        closeSelf();
        return;
    }
    // Starts the pane's save chain before the window is hidden. cleanupAndClose then waits for the
    // pane's edits to be handed over.
    const auto flushAndClose = [this] {
        if (m_pane)
            m_pane->saveRoad().flushSaveChain();
        hide();
        closeSelf();
    };
    if (type == QLatin1String("vault_auto_locked")) {
        qInfo().noquote() << tagged(QStringLiteral("Vault auto-locked, closing window"));
        flushAndClose();
        return;
    }
    if (type == QLatin1String("lock_all_notes")) {
        // A window whose note has no password of its own stays open, as does one whose note has
        // not loaded.
        if (m_loadedNote && m_loadedNote->meta().hasNp) {
            qInfo().noquote() << tagged(QStringLiteral("notes with their own password locked, closing window"));
            flushAndClose();
        }
        return;
    }
    if (type == QLatin1String("settings_changed")) {
        qInfo().noquote() << tagged(QStringLiteral("settings changed in window %1").arg(message.fromWindowId));
        runDetachedTask(loadSettings(), tagged(QStringLiteral("loadSettings")));
        return;
    }
    if (type == QLatin1String("focus")) {
        show();
        raise();
        activateWindow();
        return;
    }
    // The messages above are obeyed whichever window sent them. note_updated is different: this
    // window sends it after its own writes, and without this test it could offer to reload what it
    // has just saved.
    if (message.fromWindowId == m_windowId)
        return;
    if (type == QLatin1String("note_updated")) {
        const Json &d = message.data.get();
        // The type is checked before the id is read, so a malformed message is ignored. Updates of
        // other notes are passed over.
        if (m_loadedNote && d.is_object() && d.contains("note_id") && d["note_id"].is_string() &&
            fromStd(d["note_id"].get<std::string>()) == m_loadedNote->id())
            showReloadPrompt();
    }
}

// Answers requests from other windows and the close this window asks of itself. A successful
// answer is always null, so a caller learns of trouble only through an exception.
QCoro::Task<SharedJson> EditorWindow::handleIPC(QString method, SharedJson args, qint64 fromWindowId) {
    Q_UNUSED(args);
    qInfo().noquote() << tagged(QStringLiteral("request %1 from window %2").arg(method).arg(fromWindowId));
    const std::weak_ptr<bool> alive = m_alive;
    if (method == QLatin1String("close")) {
        // Awaited, so the answer comes after the sequence has ended. It does not tell whether the
        // window closed or stayed open.
        co_await cleanupAndClose();
    } else if (method == QLatin1String("focus")) {
        show();
        raise();
        activateWindow();
    } else if (method == QLatin1String("flush_primary_json")) {
        // What the editor still holds goes to the note service first, so that the flush the
        // main window waits for (before it locks or syncs) takes the latest typing too.
        if (m_pane) {
            try {
                co_await waitAtMost(m_pane->flushAndWait(), kCloseFlushTimeoutMs, QStringLiteral("the editor's flush"));
            } catch (const std::exception &e) {
                // Logged and passed over, because what the service already holds should still be
                // written below.
                qWarning().noquote() << tagged(QStringLiteral("flush request: the editor's flush failed: ") + errorMessage(e));
            }
            if (alive.expired())
                co_return SharedJson(Json());
        }
        co_await m_notes.flushAllPrimaryJson();
        // A document still pending after the flush is raised as an error, so that the requester
        // does not take the null answer to mean that everything was written.
        if (!alive.expired() && m_loadedNote && m_notes.hasPendingPrimaryJson(m_loadedNote->id()))
            throw StateError(QStringLiteral("edits of window %1 could not be written").arg(m_windowId));
    } else {
        qWarning().noquote() << tagged(QStringLiteral("Unknown IPC method: ") + method);
    }
    co_return SharedJson(Json());
}

void EditorWindow::showReloadPrompt() {
    if (!mounted() || !m_loadedNote)
        return;
    SnackBarDescription bar;
    bar.content = reloadPromptText(m_loadedNote->title());
    // The toast belongs to the whole application and can outlast this window, so its button checks
    // that the window still exists before reloading.
    std::weak_ptr<bool> alive = m_alive;
    bar.action = SnackBarDescription::Action{text("reload"), [this, alive] {
                                                 if (!alive.expired())
                                                     runDetachedTask(reloadNote(), tagged(QStringLiteral("reloadNote")));
                                             }};
    bar.durationMs = 5'000;
    // Kept on screen until the user acts or dismisses it.
    AppToast::instance().showLegacySnackBar(bar, std::numeric_limits<int>::max());
}

QCoro::Task<void> EditorWindow::reloadNote() {
    if (!m_loadedNote)
        co_return;
    const std::weak_ptr<bool> alive = m_alive;
    // The service, path and id are held locally because they are used after the wait for the main
    // window, before it is known whether this window still exists.
    const NoteService &notes = m_notes;
    const QString file = m_loadedNote->file();
    const QString id = m_loadedNote->id();
    try {
        QString textOfNote;
        if (file.endsWith(QLatin1String(".md.enc"))) {
            Json args = Json::object();
            args["note_id"] = toStd(id);
            args["np_password"] = nullptr;
            const SharedJson reply = co_await m_link.requestMain(QStringLiteral("decrypt_note"), SharedJson(std::move(args)));
            if (!reply.get().is_string())
                throw StateError(QStringLiteral("decrypt_note gave no text for ") + id);
            textOfNote = fromStd(reply.get().get<std::string>());
        } else {
            QFile f(file);
            if (!f.open(QIODevice::ReadOnly))
                throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
            textOfNote = QString::fromUtf8(f.readAll());
        }
        std::shared_ptr<NoteEntry> note = notes.parseNote(file, textOfNote);
        if (alive.expired() || !mounted())
            co_return;
        // Replaced only once reading and parsing have succeeded, so a failed reload leaves the old
        // note on screen.
        m_loadedNote = std::move(note);
        // The stored document is read again too, not served from this window's cache.
        m_notes.clearPrimaryJsonCache(id);
        // Comes after the cache is cleared, so the pane cannot be given the old stored document.
        // Without a pane, for instance after a failed first load, the whole body is built.
        if (m_pane)
            m_pane->switchNote(m_loadedNote);
        else
            buildBody();
        qInfo().noquote() << tagged(QStringLiteral("reloaded note ") + id);
        emit reloaded();
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("reload failed: ") + errorMessage(e));
        if (!alive.expired() && mounted())
            AppToast::instance().show(text("reloadFailed") + errorMessage(e));
    }
}

QCoro::Task<void> EditorWindow::broadcastNoteUpdated() {
    if (!m_loadedNote)
        co_return;
    Json data = Json::object();
    // Only the id is sent. A receiver compares it with its own note and reads the content again by
    // itself.
    data["note_id"] = toStd(m_loadedNote->id());
    try {
        co_await m_link.broadcast(QStringLiteral("note_updated"), SharedJson(std::move(data)));
        qInfo().noquote() << tagged(QStringLiteral("note_updated sent"));
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("note_updated not sent: ") + errorMessage(e));
    }
}

// ---------------------------------------------------------------- the pane's hooks

QCoro::Task<void> EditorWindow::sendBroadcast(QString type, SharedJson data) {
    // Failures go to the caller, unlike in broadcastNoteUpdated: saveNote has to know whether
    // signal_saving went out.
    co_await m_link.broadcast(std::move(type), std::move(data));
}

QCoro::Task<void> EditorWindow::saveEditedMarkdownBody() {
    // Holding the note here keeps it alive during the save, even if a reload puts another one in
    // m_loadedNote. Encrypted notes and unedited bodies are left alone.
    const std::shared_ptr<NoteEntry> note = m_loadedNote;
    if (!note || note->file().endsWith(QLatin1String(".md.enc")) || !note->bodyEdited())
        co_return;
    // Taken before the save, so that bodyWritten is told about the text that was sent, not about
    // typing that came in while the save was waiting.
    const QString body = note->body();
    QString text;
    try {
        QString onDisk;
        // A file that cannot be opened is treated as empty, and the text is then made from the
        // note alone.
        if (QFile in(note->file()); in.open(QIODevice::ReadOnly))
            onDisk = QString::fromUtf8(in.readAll());
        text = NoteService::instance().markdownFileText(*note, onDisk);
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("the note's text could not be made: ") + errorMessage(e));
        co_return;
    }
    const std::weak_ptr<bool> alive = m_alive;
    QCoro::Task<void> saving = saveNote(text);
    co_await std::move(saving);
    if (!alive.expired() && m_saveFailure.isEmpty())
        note->bodyWritten(body);
}

// Announces signal_saving, writes, then announces signal_saved, or signal_error with the reason.
// It raises nothing for a failed write: the failure is kept in m_saveFailure and shown.
QCoro::Task<void> EditorWindow::saveNote(QString textToSave) {
    if (!m_loadedNote)
        co_return;
    // The window may close while a step waits (a save started from an edit runs detached):
    // nothing of it is touched after that.
    const std::weak_ptr<bool> alive = m_alive;
    const QString file = m_loadedNote->file();
    const QString id = m_loadedNote->id();
    try {
        co_await sendBroadcast(QStringLiteral("signal_saving"), SharedJson(Json::object()));
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("save not started, signal_saving failed: ") + errorMessage(e));
        // Nothing has been written yet, and the note's text is still held by the editor.
        co_return;
    }
    if (alive.expired())
        co_return;
    // C++ does not allow co_await inside a catch block, so the reason is carried out in this
    // string and signal_error is sent further down. Empty means that the save went through.
    QString failure;
    try {
        // An encrypted note's text goes to the main window, which does the encrypting; a plain
        // file is written here through the save manager.
        if (file.endsWith(QLatin1String(".md.enc"))) {
            Json args = Json::object();
            args["note_id"] = toStd(id);
            args["content"] = toStd(textToSave);
            co_await m_link.requestMain(QStringLiteral("encrypt_note"), SharedJson(std::move(args)));
        } else {
            co_await m_saveMgr->save(file, textToSave);
        }
        if (alive.expired())
            co_return;
        co_await sendBroadcast(QStringLiteral("signal_saved"), SharedJson(Json::object()));
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // After the window has closed, a failure is only logged, since there is nobody left to show it
    // to.
    if (failure.isEmpty() || alive.expired()) {
        if (!failure.isEmpty())
            qWarning().noquote() << tagged(QStringLiteral("save failed after the window closed: ") + failure);
        co_return;
    }
    qWarning().noquote() << tagged(QStringLiteral("save failed: ") + failure);
    try {
        Json data = Json::object();
        data["message"] = toStd(failure);
        co_await sendBroadcast(QStringLiteral("signal_error"), SharedJson(std::move(data)));
    } catch (const std::exception &e) {
        qWarning().noquote() << tagged(QStringLiteral("signal_error not sent: ") + errorMessage(e));
    }
    if (!alive.expired() && mounted()) {
        SignalService::instance().emitSignal(SignalType::Error, S::current().editor_window_save_failed(failure));
        m_saveFailure = failure;
        // Goes through saveProblem, so the message of a failed close, if there is one, stays in
        // front of this one.
        setSaveProblem(saveProblem());
    }
}

} // namespace zd
