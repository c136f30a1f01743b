#pragma once
// The ways out of the app and into the background, as the home page handles them: the
// quit confirmation, the exit guard that lets an exit through once it was confirmed and
// everything was written, the flush of every pending write (notes, drafts, ink) before
// quitting, locking or going to the background, and what is released on dispose.
//
// Quitting never drops a write: the flush waits as long as the writes take (a progress
// notice shows after 3 s); the app quits early only after the user saw a failure and
// chose to quit anyway.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace zd {

class VaultSession;

enum class ExitResponse { exit, cancel };
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

// A write queue that can be flushed; raises when something could not be written.
struct PendingWriteFlush {
    QString name;
    std::function<QCoro::Task<void>()> run;
};

// The flushes of every write queue of the process: note creations, note drafts, stored
// note documents (with the child windows) and the note index of the open vault `session`
// answers when the flush runs (none without it), ink stroke sets. The controller adds the
// save of the open note.
QList<PendingWriteFlush> standardWriteFlushes(std::function<VaultSession *()> session = {});

// Lets an exit through once it was confirmed and flushed; a second request while the
// dialog is open is cancelled.
class AppExitGuard {
public:
    AppExitGuard(std::function<QCoro::Task<bool>()> confirm, std::function<QCoro::Task<void>()> flush);
    QCoro::Task<void> closeWindow(std::function<void()> destroy);
    QCoro::Task<ExitResponse> onExitRequested();
    bool authorised() const { return m_authorised; }
    bool asking() const { return m_asking; }

private:
    std::function<QCoro::Task<bool>()> m_confirm;
    std::function<QCoro::Task<void>()> m_flush;
    bool m_authorised = false;
    bool m_asking = false;
};

// Counts background flushes in progress; the completion callback runs when the last ends.
class BackgroundFlushCoordinator {
public:
    explicit BackgroundFlushCoordinator(std::function<QCoro::Task<void>()> onComplete = {})
        : m_onComplete(std::move(onComplete)) {}
    void begin() { ++m_depth; }
    QCoro::Task<void> end();
    int depth() const { return m_depth; }

private:
    int m_depth = 0;
    std::function<QCoro::Task<void>()> m_onComplete;
};

class AppExitController : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kProgressAfterMs = 3'000;
    static inline const QString kLifecycleChannel = QStringLiteral("daveruz/app_lifecycle");

    struct Hooks {
        std::function<QWidget *()> mainWindow;
        // True only when the user chose Quit. Default: the quit confirmation dialog.
        std::function<QCoro::Task<bool>()> confirmQuit;
        // Makes every open editor hand over its draft and pending save.
        std::function<void()> flushAllActiveEditorDrafts;
        std::function<bool()> shown;
        std::function<bool()> currentNoteDirty;
        std::function<QCoro::Task<bool>()> saveCurrentNote;
        std::function<void()> saveNavPrefs;
        // Tells the child windows the main window closes.
        std::function<void()> broadcastMainWindowClosing;
        // The flush failed with these errors: true to quit anyway, false to try again.
        // Default: a dialog.
        std::function<QCoro::Task<bool>(QStringList errors)> askQuitAfterFailure;
        // Shows (true) or hides the notice that writes are still being finished.
        std::function<void(bool)> showProgress;
        std::function<QCoro::Task<void>()> notifyBackgroundFlushComplete;
        std::function<void()> clearClipboardOnExitIfNeeded;
        QList<PendingWriteFlush> flushes = standardWriteFlushes();
    };

    explicit AppExitController(Hooks hooks, Clock *clock = nullptr, QObject *parent = nullptr);
    ~AppExitController() override;

    // Runs every flush together and waits for all; the errors met (empty: all written).
    QCoro::Task<QStringList> flushAllWrites();
    // Before the window goes: hides it, tells child windows, flushes the editors' drafts and
    // every write queue, waiting as long as it takes. Never raises.
    QCoro::Task<void> flushBeforeExit();
    // The same writes before a vault is locked or switched; the errors met.
    QCoro::Task<QStringList> flushBeforeLock() { return flushAllWrites(); }
    QCoro::Task<void> flushOnBackgroundThenSignal();
    void didChangeAppLifecycleState(AppLifecycleState state);

    QCoro::Task<void> onWindowClose(std::function<void()> destroy);
    QCoro::Task<ExitResponse> didRequestAppExit();
    AppExitGuard &appExitGuard();
    BackgroundFlushCoordinator &bgFlushCoordinator() { return m_coordinator; }

    // Answers the host's quit requests ("shouldTerminate"): no at first, then "terminate"
    // once the exit was confirmed and everything was written.
    void installHostQuitHandler();
    // Follows the application's state (active, inactive, hidden, suspended).
    void followApplicationState();
    // Starts the flush of pending stored documents and deletes the private temporary files.
    void dispose();

    bool progressShown() const { return m_progressShown; }
    // The message of the question asked when writes failed before quitting.
    static QString exitFailureText(const QStringList &errors);

private:
    void setProgress(bool shown);
    // Saves the open note when it has unsaved changes; raises when they stay unsaved.
    QCoro::Task<void> saveCurrentNoteIfDirty();

    Hooks m_hooks;
    Clock &m_clock;
    std::unique_ptr<AppExitGuard> m_guard;
    BackgroundFlushCoordinator m_coordinator;
    bool m_progressShown = false;
    bool m_disposed = false;
    QPointer<QWidget> m_progressWidget;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The quit confirmation: true only for Quit.
QCoro::Task<bool> confirmQuitDialog(QWidget *parent);
// The texts of the quit confirmation in the app's language: title, message, cancel, quit.
QStringList quitDialogTexts(const QLocale &locale);

} // namespace zd
