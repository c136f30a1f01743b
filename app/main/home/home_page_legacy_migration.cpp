/*
 * Converts a vault's old notes in the background of the home page. A scan calls the schedule
 * method, which sets a mark and detaches the run; the run waits on the clock and then gives the
 * migration service a test for stopping and a test for open notes. The mark keeps later scans from
 * starting a second run for the same path. A shared flag outlives the object, so a run that wakes
 * after its destruction ends without touching a member.
 */
#include "main/home/home_page_legacy_migration.h"

#include "core/settings/vault_paths.h"
#include "import/markdown_importer.h"
#include "main/home/home_page_state.h"
#include "main/home/note_tabs.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/legacy_migration/migration_service.h"
#include "services/notes/note_service.h"
#include "services/vault/encrypted_repo.h"
#include "services/windows/window_registry.h"
#include "utils/detached_task.h"
#include "utils/errors.h"

#include <QDebug>

#include <coroutine>

namespace zd {

namespace legacy_migration_detail {

// Resumes the awaiting coroutine once the clock's timer fires.
struct ClockDelay {
    Clock &clock;
    qint64 delayMs;
    // A delay of zero or less goes on without suspending; kStartDelayMs, 3000, sets a timer whose
    // callback resumes the run.
    bool await_ready() const noexcept { return delayMs <= 0; }
    void await_suspend(std::coroutine_handle<> handle) const {
        clock.startTimer(delayMs, [handle] { handle.resume(); });
    }
    void await_resume() const noexcept {}
};

bool samePath(const std::optional<QString> &a, const QString &b) { return a && canonVaultPath(*a) == canonVaultPath(b); }

} // namespace legacy_migration_detail

using namespace legacy_migration_detail;

HomePageLegacyMigration::HomePageLegacyMigration(HomePageState &state, Clock &clock) : m_state(state), m_clock(clock) {
    // The default passes everything on to the migration service and drops its result, so a run
    // reports nothing to the page.
    silentRun = [](MigrationVault vault, std::function<bool()> abort,
                   std::function<QCoro::Task<bool>(QString)> isOpen) -> QCoro::Task<void> {
        QCoro::Task<LegacyMdAutoMigrationResult> run =
            MigrationService::instance().migratePendingSilently(std::move(vault), std::move(abort), std::move(isOpen));
        co_await std::move(run);
    };
}

// Detached runs hold their own pointer to this flag, so they still read it, now false, once the
// members are gone.
HomePageLegacyMigration::~HomePageLegacyMigration() { *m_alive = false; }

// An error while asking counts as locked: the scheduler then starts nothing, and a run in progress
// sees its abort test hold.
bool HomePageLegacyMigration::vaultUnlockedForAutoMigration() const {
    try {
        FileService &files = FileService::instance();
        return files.hasRepo() && files.repo().isUnlocked();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[G] vault state unknown for the legacy migration: ") + errorMessage(e);
        return false;
    }
}

void HomePageLegacyMigration::scheduleLegacyMdAutoMigration() {
    const std::optional<QString> folder = m_state.vaultFolder();
    if (!folder || folder->isEmpty())
        return;
    if (m_mark && *m_mark == *folder)
        return;
    // Tested before the mark is set, so a locked vault leaves no mark and a scan after the unlock
    // can start the run.
    if (!vaultUnlockedForAutoMigration())
        return;
    // Set before the run begins, because another scan during the 3 s wait would otherwise start a
    // second one.
    m_mark = *folder;
    runDetachedTask(runLegacyMdAutoMigration(*folder), QStringLiteral("[G] legacy md auto-migration"));
}

bool HomePageLegacyMigration::aborted(const QString &vaultPath) const {
    return !*m_alive || !m_state.shown() || !samePath(m_state.vaultFolder(), vaultPath) || !vaultUnlockedForAutoMigration();
}

// Looks at the page's own note and tabs first and asks the window registry only when neither
// matches, since that question may have to wait.
QCoro::Task<bool> HomePageLegacyMigration::noteIsOpen(QString noteId) {
    const std::shared_ptr<bool> alive = m_alive;
    if (!*alive)
        co_return false;
    if (const std::shared_ptr<NoteEntry> &current = m_state.currentNote();
        current && HomePageState::noteIdFromPath(current->file()) == noteId)
        co_return true;
    for (const std::shared_ptr<NoteEntry> &tab : m_state.tabs().tabs())
        if (tab && tab->id() == noteId)
            co_return true;
    try {
        QCoro::Task<bool> asking = WindowRegistry::instance().isNoteOpenedAnywhere(noteId);
        co_return co_await std::move(asking);
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[G] window registry unavailable for ") + noteId + QStringLiteral(": ") +
                                    errorMessage(e);
    }
    co_return false;
}

QCoro::Task<void> HomePageLegacyMigration::runLegacyMdAutoMigration(QString vaultPath) {
    const std::shared_ptr<bool> alive = m_alive;
    co_await ClockDelay{m_clock, kStartDelayMs};
    if (!*alive)
        co_return;
    // The captured flag is read first: aborted() uses members, which no longer exist once the flag
    // is false.
    std::function<bool()> abort = [this, alive, vaultPath] { return !*alive || aborted(vaultPath); };
    if (!abort()) {
        try {
            MigrationVault vault;
            // The pointer is borrowed from the file service and names the vault open now, so the
            // abort test has to end the run when the vault changes.
            vault.store = &FileService::instance().repo();
            vault.documents = &MarkdownImporter::instance();
            vault.cachedNotePassword = [](const QString &id) { return FileService::instance().getCachedNpPassword(id); };
            vault.notes = &NoteService::instance();
            std::function<QCoro::Task<bool>(QString)> isOpen = [this, alive](QString id) -> QCoro::Task<bool> {
                // With the page's part gone, a note is reported as open, the answer that leaves it
                // unconverted.
                if (!*alive)
                    co_return true;
                QCoro::Task<bool> asking = noteIsOpen(std::move(id));
                co_return co_await std::move(asking);
            };
            QCoro::Task<void> run = silentRun(std::move(vault), abort, std::move(isOpen));
            co_await std::move(run);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[G] legacy md auto-migration aborted: ") + errorMessage(e);
        }
    }
    // The conversion may have waited past the destruction of this object, so the flag is read
    // again before m_mark.
    if (!*alive)
        co_return;
    // A run that ends with its vault still open and unlocked keeps the mark. If the user went from
    // vault A to B and B's scan has set its own mark, the end of A's run leaves that mark alone.
    if (abort() && m_mark && *m_mark == vaultPath)
        m_mark.reset();
}

} // namespace zd
