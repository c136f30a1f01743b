// The home page's locks: notes with a password of their own are masked until their password
// is given, re-locked on command or after an idle time, and the idle watchdog locks the open
// vault. Both idle checks read the process-wide activity record, which user input feeds.
#include "main/home/home_page_locks.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_sync.h"

#include "main/home/home_page_state.h"

#include "core/onboarding/welcome_note.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/notes/note_creation_service.h"
#include "services/notes/note_service.h"
#include "services/notes/signal_service.h"
#include "services/vault/auto_lock_activity.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"

#include <QKeyEvent>
#include <QApplication>
#include <QDebug>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace zd {

namespace {

QString incorrectNotePassword() { return S::current().home_incorrect_note_password(); }

QString noteIdOf(const QString &path) { return NoteEntry::idFromFile(path); }

void logLine(const QString &line) { qInfo().noquote() << line; }

} // namespace

// Prefers the top-level window of the widget that owns the state. Without a widget parent the
// application's active window stands in, and that is null while no window of the application is
// active, so callers must expect null.
QWidget *HomePageState::dialogParent() const {
    if (auto *widget = qobject_cast<QWidget *>(parent()))
        return widget->window();
    return QApplication::activeWindow();
}

HomePageLocks::HomePageLocks(HomePageState &state) : m_state(state) {}

// Stops the two timers only. A coroutine that is already suspended is not cancelled here; it ends
// itself when it next tests its own copy of the alive flag.
void HomePageLocks::dispose() {
    m_state.cancel(m_autoLockTimer);
    m_state.cancel(m_npIdleTimer);
}

// ---------------------------------------------------------------- masked notes

QCoro::Task<std::optional<QString>> HomePageLocks::unlockMaskedNote(std::shared_ptr<NoteEntry> entry) {
    if (!entry)
        co_return std::nullopt;
    // The copy lives in the coroutine frame, so after an await the flag can be tested without
    // going through m_state, which may be gone by then.
    const auto alive = m_state.m_alive;
    const QString id = noteIdOf(entry->file());
    if (!NoteService::instance().primaryJsonExists(id)) {
        const std::optional<QString> text = co_await readPlainWithMkOrNp(entry->file());
        if (!*alive || !text)
            co_return std::nullopt;
        // The mask is lifted only once the text has been read and the page is still there; a
        // cancelled prompt or a failed read leaves the entry masked.
        entry->setMasked(false);
        co_return text;
    }
    // The entry's metadata is only a shortcut. True skips the storage query; false makes
    // unlockNoteDocument ask the file service, so outdated metadata cannot by itself skip the
    // password prompt.
    QCoro::Task<bool> unlocking = unlockNoteDocument(id, entry->meta().hasNp);
    const bool unlocked = co_await std::move(unlocking);
    if (!unlocked || !*alive)
        co_return std::nullopt;
    entry->setMasked(false);
    co_return QString();
}

QCoro::Task<bool> HomePageLocks::unlockNoteDocument(QString id, bool knownProtected) {
    const auto alive = m_state.m_alive;
    FileService &files = FileService::instance();
    bool protectedNote = knownProtected;
    if (!protectedNote) {
        // A check that throws counts as "protected". The worst result is a prompt too many,
        // whereas the opposite choice would report the note as unlocked without knowing.
        try {
            protectedNote = co_await files.hasNotePassword(id);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("Check hasNp failed: ") + errorMessage(e));
            protectedNote = true;
        }
        if (!*alive)
            co_return false;
    }
    // A cached password is accepted without being verified again; it got into the cache through an
    // earlier successful validation or read.
    if (!protectedNote || files.getCachedNpPassword(id))
        co_return true;
    MasterPasswordOptions options;
    options.clock = m_state.m_clock;
    // The hint is kept in the index of the open vault, so it can be looked up only while there is
    // a repository. Without one the dialog simply gets no hint.
    if (files.hasRepo())
        options.passwordHint = files.repo().index().getNpHint(id);
    // The answer of the validator steers the dialog: no value accepts the password, a text is the
    // message for a rejected one. It captures only the note id and fetches the services afresh, so
    // it does not depend on the page while the dialog is up.
    options.onValidate = [id](QString typed) -> QCoro::Task<std::optional<QString>> {
        // The note's own password wrap answers, not its document: a document that does not
        // read for another reason would otherwise call a right password wrong.
        bool opens = false;
        try {
            FileService &files = FileService::instance();
            // Thrown inside the try on purpose: the handler below turns it into an "operation
            // failed" message, so a closed vault is not reported as a wrong password.
            if (!files.hasRepo())
                throw StateError(QStringLiteral("no vault is open"));
            QCoro::Task<bool> checking = files.repo().verifyNotePassword(id, typed);
            opens = co_await std::move(checking);
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[NoteLock] checking the typed note password failed: ") + errorMessage(e));
            co_return S::current().msg_operation_failed(errorMessage(e));
        }
        if (opens) {
            // Cached before the dialog closes, so whoever reads the document next finds the
            // password, and a second unlockNoteDocument for the same id returns before any prompt.
            FileService::instance().cacheNpPassword(id, typed);
            co_return std::nullopt;
        }
        FileService::instance().clearSessionCache(id);
        co_return incorrectNotePassword();
    };
    const MasterPasswordResult result =
        co_await showMasterPasswordDialog(m_state.dialogParent(), MasterPasswordMode::unlockNote, std::move(options));
    // Success needs both: the dialog accepted a password and the page outlived the dialog. The
    // alive flag comes first because a page that is gone has no use for the result.
    co_return *alive && result.isSuccess();
}

QCoro::Task<std::optional<QString>> HomePageLocks::readPlainWithMkOrNp(QString path) {
    // Tries three ways in turn: a direct read when the note has no password, a read with the
    // cached password, and last the dialog. Here the typed password is tested by reading the text
    // itself, not by the password check that unlockNoteDocument uses.
    const auto alive = m_state.m_alive;
    const QString id = noteIdOf(path);
    FileService &files = FileService::instance();
    // Starts as true, so when the check below throws, the note takes the password path instead of
    // the direct read.
    bool protectedNote = true;
    try {
        protectedNote = co_await files.hasNotePassword(id);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("Check hasNp failed: ") + errorMessage(e));
    }
    if (!*alive)
        co_return std::nullopt;
    if (!protectedNote) {
        try {
            co_return co_await files.readPlainDirect(id);
        } catch (const std::exception &e) {
            // A failed direct read ends in no value, the same answer as a cancelled prompt; only
            // the log tells the two apart.
            logLine(QStringLiteral("Direct read failed: ") + errorMessage(e));
            co_return std::nullopt;
        }
    }
    // The condition tests whether there is a value, not whether the text is non-empty: a note that
    // reads as empty text is a success and raises no prompt.
    if (const std::optional<QString> cached = co_await files.readWithCacheOrNull(id))
        co_return cached;
    if (!*alive)
        co_return std::nullopt;
    // The validator runs inside the dialog and leaves the text in this slot, which is picked up
    // after the dialog closes. Shared ownership keeps it valid for both the closure and this
    // frame, whichever ends first.
    auto readText = std::make_shared<std::optional<QString>>();
    MasterPasswordOptions options;
    options.clock = m_state.m_clock;
    if (files.hasRepo())
        options.passwordHint = files.repo().index().getNpHint(id);
    options.onValidate = [id, readText](QString typed) -> QCoro::Task<std::optional<QString>> {
        try {
            *readText = co_await FileService::instance().readWithPasswordAndCache(id, typed);
            co_return std::nullopt;
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[NoteLock] reading with the typed note password failed: ") + errorMessage(e));
        }
        FileService::instance().clearSessionCache(id);
        co_return incorrectNotePassword();
    };
    const MasterPasswordResult result =
        co_await showMasterPasswordDialog(m_state.dialogParent(), MasterPasswordMode::unlockNote, std::move(options));
    if (!*alive || !result.isSuccess())
        co_return std::nullopt;
    // The slot is normally filled by the accepted password, which saves a second read. Should it
    // be empty after a success, the read through the cache below answers instead.
    if (*readText)
        co_return *readText;
    co_return co_await files.readWithCacheOrNull(id);
}

// Looks the password up by the note's file path, whereas the file service's cache is asked by note
// id. The two keys must not be mixed.
std::optional<QString> HomePageLocks::pwdOfCurrent() const {
    if (!m_state.m_currentNote)
        return std::nullopt;
    const auto it = m_notePasswords.constFind(m_state.m_currentNote->file());
    if (it == m_notePasswords.constEnd())
        return std::nullopt;
    return it.value();
}

// The match is case-sensitive and at the start only. Once the snapshot has been cleared, as
// lockAllNotes does when it drops the open note, the answer is false.
bool HomePageLocks::isLockedBySnapshot() const {
    return m_state.m_lastSavedSnapshot.startsWith(QLatin1String("LOCKED:"));
}

// ---------------------------------------------------------------- re-locking

void HomePageLocks::lockAllNotes() {
    if (!*m_state.m_alive)
        return;
    // 1. What the open editor holds of a protected note is written first.
    if (m_state.m_currentNote && m_state.m_currentNote->meta().hasNp) {
        // The order matters: after step 2 the flush would have to do without the cached note
        // password, and after step 4 without the current note. A failure is logged and the locking
        // goes on.
        try {
            m_state.flushCurrentEditorIfDirty();
        } catch (const std::exception &e) {
            logLine(QStringLiteral("[NoteLock] flushing the editor failed: ") + errorMessage(e));
        }
    }
    // 2. Every cached note password (and the decrypted images) is forgotten.
    FileService::instance().clearAllNpCache();
    // 3. Protected library entries are masked and their cached documents dropped.
    NoteService &service = NoteService::instance();
    // A copy, so appending the open note below does not change the page's own list. The lookup
    // compares pointers: another entry object for the same file counts as absent and is masked
    // too.
    NoteList entries = m_state.notes();
    if (m_state.m_currentNote && !entries.contains(m_state.m_currentNote))
        entries.append(m_state.m_currentNote);
    for (const std::shared_ptr<NoteEntry> &entry : std::as_const(entries)) {
        if (!entry || !entry->meta().hasNp)
            continue;
        entry->setMasked(true);
        service.clearPrimaryJsonCache(entry->id());
    }
    // 4. The page holds one open note: it goes when it is protected.
    const bool dropCurrent = m_state.m_currentNote && m_state.m_currentNote->meta().hasNp;
    // 6. One redraw.
    m_state.rebuild([&] {
        if (dropCurrent) {
            // A debounced save still waiting would otherwise fire after the note and its password
            // are gone.
            m_state.cancel(m_state.m_saveDebounceTimer);
            m_state.m_currentNote.reset();
            m_state.m_currentNoteDirty = false;
            m_state.m_lastSavedSnapshot.clear();
        }
    });
    // Sent after the rebuild, so that listeners already find the page without a note.
    if (dropCurrent)
        emit m_state.currentNoteChanged();
    // 7.
    SignalService::instance().emitSignal(SignalType::Saved, S::current().home_all_notes_relocked());
    emit m_state.allNotesLocked();
}

void HomePageLocks::startNpIdleTimer() {
    // Cancelling first keeps a restart from leaving two timers running. A limit of zero or less
    // then leaves the check switched off.
    m_state.cancel(m_npIdleTimer);
    const int minutes = m_state.m_settings.npIdleTimeoutMinutes;
    if (minutes <= 0)
        return;
    // The limit is captured by value, so a changed setting takes effect only through a restart,
    // which setSettings triggers. The callback returns true to keep the timer and false to end it.
    m_state.armRepeating(m_npIdleTimer, HomePageState::kAutoLockTickMs, [this, minutes] {
        if (!*m_state.m_alive)
            return false;
        AutoLockActivity &activity = AutoLockActivity::instance();
        // Whole minutes, rounded down, with a negative idle time taken as zero. With a limit of 5,
        // an idle time of 299,999 ms gives 4 and does nothing; 300,000 ms gives 5 and locks.
        const qint64 idleMinutes = std::max<qint64>(0, activity.idleMs()) / 60'000;
        if (!activity.isHeld() && idleMinutes >= minutes) {
            // With no note password cached there is nothing to take back, so the redraw and the
            // "re-locked" message of lockAllNotes are spared.
            if (FileService::instance().hasAnyNpCached())
                lockAllNotes();
            activity.feed();
        }
        return true;
    });
}

// ---------------------------------------------------------------- the vault watchdog

void HomePageLocks::setAutoLocked(bool locked) {
    // Redraws only on a real change; setting the same value twice costs nothing.
    if (m_autoLocked != locked)
        m_state.rebuild([&] { m_autoLocked = locked; });
}

void HomePageState::setSettings(const AppSettings &settings) {
    // Both comparisons must come before the assignment below, which overwrites the old values. The
    // watchdog restarts only when one of the two limits changed, since a restart can reset the
    // idle count and an unrelated setting should not do that.
    const bool idleChanged = settings.autoLockMinutes != m_settings.autoLockMinutes ||
                             settings.npIdleTimeoutMinutes != m_settings.npIdleTimeoutMinutes;
    const bool changed = !(settings == m_settings);
    m_settings = settings;
    if (idleChanged && *m_alive)
        m_locks->startAutoLockWatchdog();
    if (changed)
        emit settingsChanged();
}

void HomePageLocks::startAutoLockWatchdog() {
    m_state.cancel(m_autoLockTimer);
    // Comes before the early return below, as does the event filter: the note check has its own
    // limit and must work, and be fed by user input, even when the vault lock is off.
    startNpIdleTimer();
    // The flag outlives restarts, so the filter is installed once. It sits on the application
    // object and therefore sees the events of all its windows, dialogs included.
    if (!m_state.m_activityFilterInstalled && qApp) {
        qApp->installEventFilter(&m_state);
        m_state.m_activityFilterInstalled = true;
    }
    if (m_state.m_settings.autoLockMinutes <= 0)
        return;
    // Idle time from before the start must not count; otherwise the first tick after a vault
    // opened could lock it at once.
    AutoLockActivity::instance().feed();
    m_autoLockHoldLogged = false;
    m_state.armRepeating(m_autoLockTimer, HomePageState::kAutoLockTickMs, [this] { return onAutoLockTick(); });
}

bool HomePageLocks::onAutoLockTick() {
    if (!*m_state.m_alive)
        return false;
    AutoLockActivity &activity = AutoLockActivity::instance();
    const qint64 idleMs = activity.idleMs();
    const int minutes = m_state.m_settings.autoLockMinutes;
    const QStringList holds = activity.holdTags();
    const bool syncActive = m_state.m_host->syncRoundActive();
    const bool aiStreaming = m_state.m_host->aiStreaming();
    // Any one of the three postpones the lock: a named hold on the activity record, a running sync
    // round or a streaming AI answer.
    const bool held = !holds.isEmpty() || syncActive || aiStreaming;
    const bool fire = autoLockShouldFire(held, m_state.m_vaultFolder.has_value(), idleMs, minutes);
    const qint64 idleMinutes = std::max<qint64>(0, idleMs) / 60'000;
    // Logs once per suppressed stretch instead of on every tick. The flag drops as soon as the
    // hold ends or the idle time falls below the limit, so the next stretch is logged again. An
    // idle time of 600,000 ms is printed as "idle=600s".
    if (held && idleMinutes >= minutes) {
        if (!m_autoLockHoldLogged) {
            m_autoLockHoldLogged = true;
            logLine(QStringLiteral("[AutoLock] suppressed by hold: holds=") + holds.join(QLatin1Char(',')) +
                    QStringLiteral(" sync=") + (syncActive ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral(" aiStream=") + (aiStreaming ? QStringLiteral("true") : QStringLiteral("false")) +
                    QStringLiteral(" idle=") + QString::number(idleMs / 1000) + QStringLiteral("s"));
        }
    } else {
        m_autoLockHoldLogged = false;
    }
    if (!fire)
        return true;
    // The timer stays off from here until the next vault open or settings change arms it.
    [](HomePageLocks *self, qint64 idle) -> QCoro::Task<void> { co_await self->fireAutoLock(idle); }(this, idleMs);
    // QCoro starts a task at once, so fireAutoLock has already run up to its first suspension, and
    // dropping the task does not stop it. The lambda takes its values as parameters, which are
    // copied into the coroutine frame; captures would die with the temporary closure.
    return false;
}

QCoro::Task<void> HomePageLocks::fireAutoLock(qint64 idleMs) {
    const auto alive = m_state.m_alive;
    logLine(QStringLiteral("[AutoLock] fired: idle=") + QString::number(idleMs / 1000) + QStringLiteral("s (threshold=") +
            QString::number(m_state.m_settings.autoLockMinutes) + QStringLiteral("m)"));
    // Each step ignores the failure of the one before, so that the lock completes.
    try {
        // What the open editor holds goes to the note service first: typing just before
        // the lock is written with everything else.
        m_state.flushCurrentEditorIfDirty();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoLock] flushing the editor failed: ") + errorMessage(e));
    }
    try {
        // Pending saves are written while the note passwords and cached documents are still there;
        // lockAllNotes further down drops them.
        co_await NoteService::instance().flushAllPrimaryJson();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoLock] flushing pending saves failed: ") + errorMessage(e));
    }
    // Tested outside the try, so it also covers an await that ended with an exception. From here
    // on m_state may only be used if the page still exists.
    if (!*alive)
        co_return;
    // A locked vault does not sync: running rounds stop, none starts until it is open again.
    try {
        co_await m_state.vaultSync().stopAllSyncsImmediate();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoLock] stopping sync failed: ") + errorMessage(e));
    }
    if (!*alive)
        co_return;
    try {
        lockAllNotes();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoLock] re-locking notes failed: ") + errorMessage(e));
    }
    try {
        m_state.m_host->closeAllRoutes();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AutoLock] closing dialogs failed: ") + errorMessage(e));
    }
    // There was no await since the last test, but closing the routes runs the host's code, which
    // may take the page down with it.
    if (!*alive)
        co_return;
    // Read after lockAllNotes. A protected open note was already dropped and signalled there, so
    // this is true only for a note still open, and currentNoteChanged is not sent twice for the
    // same loss.
    const bool hadNote = m_state.m_currentNote != nullptr;
    // Everything that belongs to the vault goes in a single redraw, so the page is not drawn half
    // emptied. Cancelling the debounce timer keeps a late save from running against the locked
    // vault.
    m_state.rebuild([this] {
        m_autoLocked = true;
        m_state.cancel(m_state.m_saveDebounceTimer);
        m_state.m_currentNote.reset();
        m_state.m_currentNoteDirty = false;
        m_state.m_lastSavedSnapshot.clear();
        m_state.setNotes({});
        m_state.resetMainViewForVaultBoundary();
    });
    // The tick that led here ended its timer, but a settings change during the awaits above may
    // have armed a new one.
    m_state.cancel(m_autoLockTimer);
    if (hadNote)
        emit m_state.currentNoteChanged();
    emit m_state.vaultAutoLocked();
}

// Resets the view state only. The notes and the open note are the caller's to clear, as
// fireAutoLock does within the same rebuild.
void HomePageState::resetMainViewForVaultBoundary() {
    m_mainView = MainView::editor;
    m_graphViewBuilt = false;
    m_dizudaPaneBuilt = false;
    m_topicsPaneBuilt = false;
    m_topicsSidePanelOpen = false;
}

// Only watches: the base class returns false, so the event goes on to its receiver. As an
// application-wide filter it can see one key press several times while the event travels up the
// parents, so what it does must bear repetition.
bool HomePageState::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        // A copy or cut anywhere in the window (the key itself goes on as usual).
        const auto *key = static_cast<QKeyEvent *>(event);
        const Qt::KeyboardModifiers mods = key->modifiers();
        // Ctrl+C and Ctrl+X count, Ctrl+Shift+C does not. Auto-repeat is left out so that a held
        // key does not restart the timer over and over.
        if (!key->isAutoRepeat() && (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::ShiftModifier) &&
            (key->key() == Qt::Key_C || key->key() == Qt::Key_X))
            armClipClearTimer();
    }
    switch (event->type()) {
    // Mouse movement is not in the list, so moving the pointer alone does not count as activity.
    // Auto-repeated key presses do, unlike in the copy check above.
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        AutoLockActivity::instance().feed();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- the welcome note

QCoro::Task<void> HomePageState::openWelcomeNoteAfterFirstVault() {
    const auto alive = m_alive;
    FileService &files = FileService::instance();
    // Needs a live page and an unlocked vault, since the new note is encrypted; otherwise it
    // quietly does nothing.
    if (!*alive || !m_vaultFolder || !files.hasRepo() || !files.repo().isUnlocked())
        co_return;
    try {
        EncryptedRepo &repo = files.repo();
        const WelcomeNoteTemplate note = buildWelcomeNote();
        NoteCreationService &creation = NoteCreationService::instance();
        // The store wraps the new note's key under its own master key.
        auto creating = creation.createInMemory(QStringLiteral("note"), QByteArray(), {}, note.title, repo.rootPath());
        const NoteCreationResult created = co_await creating;
        NotePersistOptions persist;
        persist.initialDoc = InitialDoc{note.blocks, note.root};
        persist.metaOverrides = note.metaOverrides;
        co_await creation.persistToStorage(created, std::move(persist));
        // The note is stored by now. A page that went away meanwhile only misses the opening of
        // it.
        if (!*alive)
            co_return;
        std::shared_ptr<NoteEntry> open = created.entry;
        co_await m_host->rescanLibrary();
        if (!*alive)
            co_return;
        // The rescan's entry of the note, or the created one when it is not listed yet.
        for (const std::shared_ptr<NoteEntry> &entry : notes())
            if (entry && entry->file() == open->file()) {
                open = entry;
                break;
            }
        co_await switchToNote(open);
    } catch (const std::exception &e) {
        // A failure ends here in the log, so whatever awaits this after creating the vault carries
        // on.
        logLine(QStringLiteral("[Onboarding] welcome note failed: ") + errorMessage(e));
    }
}

} // namespace zd
