/*
 * Asks before quitting and holds the exit back while writes are pending. Window closes come in
 * through onWindowClose and the host's quit requests through didRequestAppExit; both end at one
 * AppExitGuard, whose authorised flag lets later requests pass. The guard's flush is
 * flushBeforeExit, which repeats flushAllWrites until nothing fails or the user quits anyway.
 * flushAllWrites starts the write queues together and collects failures as "name: message"
 * strings. Going to the background uses the same flush but only logs failures. Coroutines that
 * outlast the controller notice it through the shared m_alive flag.
 */
#include "main/startup/app_exit.h"

#include "core/platform/host_channels.h"
#include "l10n/localization_scope.h"
#include "main/library/library_chrome.h"
#include "main/vault/vault_session.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/saving/ink_stroke_store.h"
#include "services/saving/note_drafts.h"
#include "services/saving/secure_temp_manager.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace zd {

namespace {

// Runs one flush and turns a failure into a line such as "ink: disk full" in the shared list.
// Everything is caught, because `done` has to complete in either case: flushAllWrites waits for it
// and would otherwise never return.
QCoro::Task<void> runFlush(PendingWriteFlush flush, std::shared_ptr<QStringList> errors, CompletionPtr done) {
    try {
        co_await flush.run();
    } catch (...) {
        errors->append(flush.name + QStringLiteral(": ") + errorMessage(std::current_exception()));
    }
    done->complete();
}

// A dialog that closing the last other window does not turn into a quit.
QDialog *newDialog(QWidget *parent, const QString &title) {
    // A missing or hidden window is not used as parent; the dialog is then a top-level window of
    // its own.
    auto *dialog = new QDialog(parent && parent->isVisible() ? parent : nullptr);
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    dialog->setMaximumWidth(400);
    return dialog;
}

// How a two-button question ended: the filled button, the flat one, or dismissed
// (Escape or the window closed).
enum class Answer { accept, reject, dismissed };
// Must differ from QDialog::Rejected (0) and QDialog::Accepted (1), so that a click on the flat
// button can be told from Escape or a closed window.
constexpr int kRejectButton = 2;

// Shows the question without a nested event loop and suspends until it is answered. The strings
// are taken by value, since the coroutine frame must own them across the wait.
QCoro::Task<Answer> askWithButtons(QWidget *parent, QString title, QString message, QString rejectText, QString acceptText,
                                   QString objectName) {
    QPointer<QDialog> dialog = newDialog(parent, title);
    dialog->setObjectName(objectName);
    auto *layout = new QVBoxLayout(dialog);
    auto *label = new QLabel(message, dialog);
    label->setObjectName(QStringLiteral("message"));
    label->setWordWrap(true);
    layout->addWidget(label);
    auto *row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    auto *reject = new QPushButton(rejectText, dialog);
    reject->setObjectName(QStringLiteral("rejectButton"));
    reject->setFlat(true);
    // Keeps this button from becoming the default one when it takes the focus.
    reject->setAutoDefault(false);
    auto *accept = new QPushButton(acceptText, dialog);
    accept->setObjectName(QStringLiteral("acceptButton"));
    accept->setDefault(true);
    row->addWidget(reject);
    row->addWidget(accept);
    layout->addLayout(row);
    QObject::connect(reject, &QPushButton::clicked, dialog, [d = dialog.data()] { d->done(kRejectButton); });
    QObject::connect(accept, &QPushButton::clicked, dialog, &QDialog::accept);
    // The answer is kept outside the dialog: a resumption queued on the dialog itself
    // would be dropped if the dialog went first.
    auto done = std::make_shared<Completion>();
    // Starts as Rejected, so a dialog that goes away without finishing counts as dismissed.
    auto result = std::make_shared<int>(QDialog::Rejected);
    QObject::connect(dialog, &QDialog::finished, [done, result](int r) {
        *result = r;
        done->complete();
    });
    // Covers a dialog deleted before it was answered, for instance together with its parent;
    // without it the wait below would not end. After a normal answer this completes `done` a
    // second time, when the dialog is deleted.
    QObject::connect(dialog, &QObject::destroyed, [done] { done->complete(); });
    dialog->open();
    accept->setFocus();
    co_await Completion::wait(done);
    // The pointer is null when the dialog was destroyed during the wait.
    if (dialog)
        dialog->deleteLater();
    // Result 1 is accept, 2 is reject and 0 is dismissed.
    co_return *result == QDialog::Accepted ? Answer::accept : *result == kRejectButton ? Answer::reject : Answer::dismissed;
}

} // namespace

namespace {

// The stored note documents, then the note index of the vault `session` answers once they
// are written.
QCoro::Task<void> flushNotesAndIndex(std::function<VaultSession *()> session) {
    // The session is asked for only after the note barrier, so the index settled is that of the
    // vault open at that point. A failed index save raises before the checks for pending notes are
    // reached, so one pass reports one reason.
    NoteService &notes = NoteService::instance();
    co_await notes.flushAllPrimaryJsonBarrier();
    // The index last: the note saves above may have asked for its write. A save
    // running now is waited for; one that failed earlier is tried again.
    if (EncryptedRepo *repo = storeOf(session ? session() : nullptr); repo && repo->isUnlocked()) {
        try {
            co_await repo->index().settleIndexSaves();
        } catch (const std::exception &e) {
            throw IoError(S::current().startup_note_list_not_saved(errorMessage(e)));
        }
    }
    // Whatever is still pending after the forced flush was not written, even when
    // a later save of another note succeeded and cleared the failure notice.
    const QStringList left = notes.pendingPrimaryJsonIds();
    if (!left.isEmpty())
        throw IoError(S::current().startup_note_changes_not_saved(left.size()));
    // Catches a failure that is still flagged although no note id is pending any more.
    if (notes.savesFailing())
        throw IoError(S::current().startup_some_note_changes_not_saved());
}

} // namespace

// The order is only the order of starting: flushAllWrites does not wait for one entry before it
// runs the next. The names become the prefixes of the error lines, and exitFailureText looks for
// "drafts", so that name has to match there.
QList<PendingWriteFlush> standardWriteFlushes(std::function<VaultSession *()> session) {
    return {
        {QStringLiteral("creations"), [] { return NoteCreationService::instance().awaitInflightPersists(); }},
        {QStringLiteral("drafts"), [] { return NoteDrafts::instance().flushAll(); }},
        {QStringLiteral("notes"), [session] { return flushNotesAndIndex(session); }},
        {QStringLiteral("ink"), [] { return InkStrokeStore::instance().flushAll(); }},
    };
}

// ---------------------------------------------------------------- the exit guard

AppExitGuard::AppExitGuard(std::function<QCoro::Task<bool>()> confirm, std::function<QCoro::Task<void>()> flush)
    : m_confirm(std::move(confirm)), m_flush(std::move(flush)) {}

// Asks nothing: the caller has to have confirmed the close already. The exit is authorised before
// `destroy` runs, so that an exit request caused by the window's closing passes at once. A flush
// that raises is logged and the window still goes.
QCoro::Task<void> AppExitGuard::closeWindow(std::function<void()> destroy) {
    try {
        co_await m_flush();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AppExit] flush failed: ") + errorMessage(e);
    }
    m_authorised = true;
    if (destroy)
        destroy();
}

QCoro::Task<ExitResponse> AppExitGuard::onExitRequested() {
    if (m_authorised)
        co_return ExitResponse::exit;
    // The flag stays set through the flush as well as the dialog, so a second request can start
    // neither another question nor another flush.
    if (m_asking)
        co_return ExitResponse::cancel;
    m_asking = true;
    bool confirmed = true;
    try {
        confirmed = co_await m_confirm();
    } catch (const std::exception &e) {
        // A dialog that fails must not keep the app from quitting.
        qWarning().noquote() << QStringLiteral("[AppExit] quit dialog failed: ") + errorMessage(e);
    }
    if (!confirmed) {
        // Reset so that the next exit request asks again.
        m_asking = false;
        co_return ExitResponse::cancel;
    }
    try {
        co_await m_flush();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AppExit] flush failed: ") + errorMessage(e);
    }
    // Set even when the flush raised, and not taken back afterwards: later requests get `exit`
    // without a question.
    m_authorised = true;
    m_asking = false;
    co_return ExitResponse::exit;
}

// Two overlapping flushes bring the depth to 2; the first end leaves 1 and stays quiet, the second
// reaches 0 and runs the callback. The depth does not go below 0, but an end without a begin still
// runs the callback.
QCoro::Task<void> BackgroundFlushCoordinator::end() {
    if (m_depth > 0)
        --m_depth;
    if (m_depth == 0 && m_onComplete)
        co_await m_onComplete();
}

// ---------------------------------------------------------------- the controller

AppExitController::AppExitController(Hooks hooks, Clock *clock, QObject *parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_clock(clock ? *clock : Clock::system()),
      m_coordinator(m_hooks.notifyBackgroundFlushComplete) {}

// The flag is cleared for the coroutines and timers that hold a copy of it and test it before
// touching members. The progress notice has no parent, so it is deleted here.
AppExitController::~AppExitController() {
    dispose();
    *m_alive = false;
    if (m_progressWidget)
        delete m_progressWidget.data();
}

// Creates the guard on first use and keeps it, so window close and host quit share one authorised
// state. Its callbacks capture `this`, which holds because the controller owns the guard.
AppExitGuard &AppExitController::appExitGuard() {
    if (!m_guard) {
        std::function<QCoro::Task<bool>()> confirm = m_hooks.confirmQuit;
        if (!confirm)
            confirm = [this] { return confirmQuitDialog(m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr); };
        m_guard = std::make_unique<AppExitGuard>(std::move(confirm), [this] { return flushBeforeExit(); });
    }
    return *m_guard;
}

// Does nothing when the page is not shown, when one of the two note hooks is missing or when the
// note has no changes. A missing `shown` hook counts as shown.
QCoro::Task<void> AppExitController::saveCurrentNoteIfDirty() {
    const auto alive = m_alive;
    const bool shown = !m_hooks.shown || m_hooks.shown();
    if (!shown || !m_hooks.currentNoteDirty || !m_hooks.saveCurrentNote || !m_hooks.currentNoteDirty())
        co_return;
    // Copied into this frame, because the hooks go with the controller and the save may still be
    // running then.
    const std::function<QCoro::Task<bool>()> save = m_hooks.saveCurrentNote;
    co_await save();
    // The save's own answer is not used; what decides is whether the note is still dirty
    // afterwards.
    if (*alive && m_hooks.currentNoteDirty())
        throw IoError(S::current().startup_open_note_not_saved());
}

QCoro::Task<QStringList> AppExitController::flushAllWrites() {
    auto errors = std::make_shared<QStringList>();
    QList<CompletionPtr> waits;
    // A copy, so that prepending the open note's save does not add an entry to the hooks on every
    // flush.
    QList<PendingWriteFlush> flushes = m_hooks.flushes;
    // The open note's own save (title, tags, times), when it has changes not saved yet.
    flushes.prepend({QStringLiteral("note"), [this] { return saveCurrentNoteIfDirty(); }});
    // A QCoro task starts running when it is called, so this loop gets all the writes going before
    // the first wait. The errors therefore stand in the order in which the flushes failed, not in
    // the order of the list.
    for (const PendingWriteFlush &flush : std::as_const(flushes)) {
        auto done = std::make_shared<Completion>();
        waits.append(done);
        runFlush(flush, errors, done);
    }
    for (const CompletionPtr &c : waits)
        co_await Completion::wait(c);
    co_return *errors;
}

// Repeated calls with the same value are dropped, which lets flushBeforeExit hide the notice
// without knowing whether it was ever shown. The hook replaces the built-in label entirely; the
// label is created once and then reused.
void AppExitController::setProgress(bool shown) {
    if (m_progressShown == shown)
        return;
    m_progressShown = shown;
    if (m_hooks.showProgress) {
        m_hooks.showProgress(shown);
        return;
    }
    if (shown) {
        if (!m_progressWidget) {
            auto *notice = new QLabel(S::current().startup_saving_your_changes());
            notice->setObjectName(QStringLiteral("exitProgress"));
            notice->setAttribute(Qt::WA_QuitOnClose, false);
            notice->setAlignment(Qt::AlignCenter);
            notice->setMinimumSize(280, 80);
            notice->setWindowTitle(S::current().startup_saving());
            m_progressWidget = notice;
        }
        m_progressWidget->show();
        m_progressWidget->raise();
    } else if (m_progressWidget) {
        m_progressWidget->hide();
    }
}

// The steps before the loop each log their failure and go on, so a hook that raises does not keep
// the queues from being flushed. The editors hand over their drafts before the loop, because the
// drafts flush can only write what it has been given.
QCoro::Task<void> AppExitController::flushBeforeExit() {
    const auto alive = m_alive;
    try {
        if (QWidget *window = m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr)
            window->hide();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AppExit] flush failed: ") + errorMessage(e);
    }
    try {
        if (m_hooks.broadcastMainWindowClosing)
            m_hooks.broadcastMainWindowClosing();
        if (m_hooks.flushAllActiveEditorDrafts)
            m_hooks.flushAllActiveEditorDrafts();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[AppExit] flush failed: ") + errorMessage(e);
    }
    while (true) {
        // Each round starts its own timer, so a retry shows the notice again only after another
        // 3000 ms. The callback tests `alive` because the controller may be gone when it fires.
        const Clock::TimerId progress = m_clock.startTimer(kProgressAfterMs, [this, alive] {
            if (*alive)
                setProgress(true);
        });
        const QStringList errors = co_await flushAllWrites();
        // Without the controller no member may be touched, not even to cancel the timer.
        if (!*alive)
            co_return;
        m_clock.cancelTimer(progress);
        setProgress(false);
        if (errors.isEmpty())
            co_return;
        qWarning().noquote() << QStringLiteral("[AppExit] flush failed: ") + errors.join(QStringLiteral("; "));
        // Stays false when the question itself raises, which leads to another round of writes
        // rather than to a quit.
        bool quitAnyway = false;
        try {
            // The window comes back with the question: the user sees what is not saved and
            // can make room or copy it out before choosing.
            QWidget *window = m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr;
            if (window && !window->isVisible())
                window->show();
            if (m_hooks.askQuitAfterFailure) {
                quitAnyway = co_await m_hooks.askQuitAfterFailure(errors);
            } else {
                // Only the button quits: Return, Escape and closing the notice try again.
                const Answer answer = co_await askWithButtons(
                    window, S::current().startup_changes_not_saved(), exitFailureText(errors), S::current().startup_quit_anyway(),
                    S::current().startup_try_again(),
                    QStringLiteral("exitFailureDialog"));
                // The roles are swapped against the quit dialog: the flat button quits, while the
                // filled one and a dismissal both try again.
                quitAnyway = answer == Answer::reject;
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[AppExit] failure notice failed: ") + errorMessage(e);
        }
        if (!*alive || quitAnyway)
            co_return;
    }
}

// With only "ink: disk full" the text says that the drafts were kept; with "drafts: disk full"
// among the errors it says that the changes are lost.
QString AppExitController::exitFailureText(const QStringList &errors) {
    const QString list = errors.join(QLatin1Char('\n'));
    // The drafts hold the text of every open note's last edit: when they were written, the
    // text is not lost with a quit but comes back when its note is opened again.
    const bool draftsWritten = std::none_of(errors.cbegin(), errors.cend(), [](const QString &e) {
        // The prefix is the name given in standardWriteFlushes plus the ": " added by runFlush. If
        // the two went apart, a failed drafts flush would be reported as drafts kept.
        return e.startsWith(QStringLiteral("drafts: "));
    });
    if (draftsWritten)
        return S::current().startup_changes_not_saved_drafts_kept(list);
    return S::current().startup_changes_not_saved_lost(list);
}

// The flush is counted before the first wait, so an overlapping one keeps the completion hook back
// until both are done. The hook runs after failed writes too, as there is no one to ask in the
// background.
QCoro::Task<void> AppExitController::flushOnBackgroundThenSignal() {
    m_coordinator.begin();
    const QStringList errors = co_await flushAllWrites();
    if (!errors.isEmpty())
        qWarning().noquote() << QStringLiteral("[lifecycle] background flush error: ") + errors.join(QStringLiteral("; "));
    try {
        co_await m_coordinator.end();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[lifecycle] background flush error: ") + errorMessage(e);
    }
}

void AppExitController::didChangeAppLifecycleState(AppLifecycleState state) {
    // Coming back (resumed) and hidden start no flush.
    if (state != AppLifecycleState::inactive && state != AppLifecycleState::paused && state != AppLifecycleState::detached)
        return;
    try {
        // The open note's own save runs with the other writes of the background flush.
        if (m_hooks.flushAllActiveEditorDrafts)
            m_hooks.flushAllActiveEditorDrafts();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[lifecycle] background flush error: ") + errorMessage(e);
    }
    // Not awaited: the navigation preferences are saved while the writes may still be running.
    // When inactive is followed quickly by paused, two flushes can overlap and the coordinator
    // signals once, after the last.
    flushOnBackgroundThenSignal();
    if (m_hooks.saveNavPrefs)
        m_hooks.saveNavPrefs();
}

// The question is asked here and not by the guard, whose closeWindow only flushes. A page that is
// not shown skips the question but is still flushed.
QCoro::Task<void> AppExitController::onWindowClose(std::function<void()> destroy) {
    if (!m_hooks.shown || m_hooks.shown()) {
        std::function<QCoro::Task<bool>()> confirm = m_hooks.confirmQuit;
        if (!confirm)
            confirm = [this] { return confirmQuitDialog(m_hooks.mainWindow ? m_hooks.mainWindow() : nullptr); };
        if (!co_await confirm())
            co_return;
    }
    co_await appExitGuard().closeWindow(std::move(destroy));
}

QCoro::Task<ExitResponse> AppExitController::didRequestAppExit() {
    // A missing `shown` hook counts as shown; when it answers false the exit is granted at once,
    // without going through the guard.
    if (m_hooks.shown && !m_hooks.shown())
        co_return ExitResponse::exit;
    co_return co_await appExitGuard().onExitRequested();
}

void AppExitController::installHostQuitHandler() {
    std::weak_ptr<bool> alive = m_alive;
    HostChannels::instance().setHandler(kLifecycleChannel, [this, alive](const channel::MethodCall &call) {
        if (call.method != QLatin1String("shouldTerminate") || !alive.lock())
            return channel::Reply::notImplemented();
        if (appExitGuard().authorised())
            return channel::Reply::success(true);
        // The host waits for no one: it hears "no" now and "terminate" once all is written.
        [](AppExitController *self, std::weak_ptr<bool> alive) -> QCoro::Task<void> {
            // The controller and the flag are parameters, not captures: the lambda object is gone
            // after the call, while parameters live on in the coroutine frame across the wait.
            const ExitResponse response = co_await self->didRequestAppExit();
            if (!alive.lock() || response != ExitResponse::exit)
                co_return;
            HostChannels::instance().invoke(kLifecycleChannel, QStringLiteral("terminate"));
            // The window was hidden while writes finished, so its closing is no "last
            // window closed": the event loop is ended here, after the host's close.
            QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
        }(this, alive);
        // Sent without waiting for the coroutine above. If the user cancels, no "terminate"
        // follows and the app simply keeps running.
        return channel::Reply::success(false);
    });
}

// Translates Qt's states for didChangeAppLifecycleState, with suspended becoming paused. Without a
// GUI application there is no such signal and nothing is connected.
void AppExitController::followApplicationState() {
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        switch (state) {
        case Qt::ApplicationActive:
            didChangeAppLifecycleState(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationInactive:
            didChangeAppLifecycleState(AppLifecycleState::inactive);
            break;
        case Qt::ApplicationHidden:
            didChangeAppLifecycleState(AppLifecycleState::hidden);
            break;
        case Qt::ApplicationSuspended:
            didChangeAppLifecycleState(AppLifecycleState::paused);
            break;
        }
    });
}

// Can be called early; the destructor calls it again and the flag makes that a no-op.
void AppExitController::dispose() {
    if (m_disposed)
        return;
    m_disposed = true;
    HostChannels::instance().setHandler(kLifecycleChannel, {});
    // The coroutine gets the note service and not `this`, since it is not awaited and may finish
    // after the controller is gone.
    [](NoteService *notes) -> QCoro::Task<void> {
        try {
            co_await notes->flushAllPrimaryJson();
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[AppExit] flush on dispose failed: ") + errorMessage(e);
        }
    }(&NoteService::instance());
    SecureTempManager::instance().cleanupAll();
    if (m_hooks.clearClipboardOnExitIfNeeded)
        m_hooks.clearClipboardOnExitIfNeeded();
}

// ---------------------------------------------------------------- the quit dialog

QStringList quitDialogTexts(const QLocale &locale) {
    // confirmQuitDialog reads this list by position, so the order title, question, cancel, quit
    // has to stay.
    const auto texts = library_chrome::textsFor(locale);
    return {texts->startup_quit_title(), texts->startup_quit_question(), texts->startup_quit_cancel(), texts->startup_quit()};
}

QCoro::Task<bool> confirmQuitDialog(QWidget *parent) {
    const QStringList t = quitDialogTexts(QLocale());
    // Quit is the filled button, so only it gives true; Cancel, Escape and closing the dialog all
    // give false.
    co_return co_await askWithButtons(parent, t[0], t[1], t[2], t[3], QStringLiteral("quitDialog")) == Answer::accept;
}

} // namespace zd
