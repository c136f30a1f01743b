// The home page's side of sync conflicts: the note markers' set of paths, the compare dialog
// of one note and the conflict manager.
#include "main/home/home_page_conflicts.h"

#include "core/sync/sync_controller.h"
#include "core/sync/sync_status.h"
#include "core/sync/vault_sync_service.h"
#include "l10n/localization_scope.h"
#include "main/home/home_page_maintenance.h"
#include "main/home/home_page_state.h"
#include "main/home/home_page_sync.h"
#include "main/vault/vault_session.h"
#include "models/note/note_entry.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/vault/encrypted_repo.h"
#include "utils/detached_task.h"
#include "utils/errors.h"
#include "views/conflicts/conflict_compare_dialog.h"
#include "views/conflicts/conflict_manager_dialog.h"

#include <QDebug>

namespace zd {

HomePageConflicts::HomePageConflicts(HomePageState &state, QObject *parent) : QObject(parent), m_state(state) {
    m_state.maintenance().onOpenConflictManager = [this] { runOpenConflictManager(); };
    // A round that changed the number of open conflicts changes the set of marked notes.
    const std::shared_ptr<bool> alive = m_alive;
    // The listener holds its own copy of the alive flag and tests it before it touches a member.
    // Going from 2 open conflicts to 3 starts a reading, while a status that repeats 3 does not.
    m_statusListener = m_state.vaultSync().syncStatus().addListener([this, alive](const sync::SyncStatus &status) {
        if (!*alive || status.conflictCount == m_lastCount)
            return;
        // Stored before the reading starts, so that further reports of the same count do not start
        // another one.
        m_lastCount = status.conflictCount;
        runDetachedTask(refreshConflictPaths(), QStringLiteral("[Conflicts] reading the conflict paths"));
    });
}

HomePageConflicts::~HomePageConflicts() {
    *m_alive = false;
    // Needs the page's sync part to exist still, so this object must be destroyed before it. Tasks
    // that are still waiting keep their copy of the flag and find it false.
    m_state.vaultSync().syncStatus().removeListener(m_statusListener);
}

// A note's library entry names its file by another ending than the stored document that
// sync records, so notes are matched by id; other files by path.
bool HomePageConflicts::hasConflict(const NoteEntry &entry) const {
    // Without a sync controller no note is marked, even if the sets still hold entries from an
    // earlier reading.
    if (!m_state.vaultSync().syncController())
        return false;
    return m_noteIds.contains(entry.id()) || hasConflictForFile(entry.file());
}

bool HomePageConflicts::hasConflictForFile(const QString &file) const {
    if (!m_state.vaultSync().syncController() || file.isEmpty())
        return false;
    return m_paths.hasConflict(file);
}

// Takes the first unresolved note record with the entry's id. If there is none, the same list is
// searched by the entry's file, so one load serves both attempts.
std::optional<sync::ConflictRecord> HomePageConflicts::findConflictForNote(const NoteEntry &entry) const {
    sync::SyncController *controller = m_state.vaultSync().syncController();
    sync::VaultSyncService *service = controller ? controller->service() : nullptr;
    if (!service)
        return std::nullopt;
    const QList<sync::ConflictRecord> records = service->loadConflicts();
    for (const sync::ConflictRecord &r : records)
        if (!r.resolved && sync::conflictKindOf(r.originalPath) == sync::ConflictKind::note &&
            sync::conflictEntityId(r.originalPath) == entry.id())
            return r;
    return sync::ConflictPathSet::findForNote(records, entry.file());
}

std::optional<ConflictVaultAccess> HomePageConflicts::vaultAccess() const {
    sync::SyncController *controller = m_state.vaultSync().syncController();
    sync::VaultSyncService *service = controller ? controller->service() : nullptr;
    if (!service || !m_state.vaultFolder())
        return std::nullopt;
    ConflictVaultAccess access;
    // Shared ownership keeps the sync service alive while a dialog works with it, even if the
    // controller lets go of it.
    access.sync = service->shared_from_this();
    access.vaultPath = *m_state.vaultFolder();
    EncryptedRepo *repo = storeOf(m_state.session());
    access.repo = repo;
    access.files = &FileService::instance();
    // The session may have no store; repo is then null and the history stays unset.
    if (repo)
        access.history = historyForStore(*repo);
    const QPointer<HomePageState> page(&m_state);
    access.settleEdits = m_settleEdits;
    // Called later from the dialogs, so the page is tested each time. An unknown id or a page that
    // is gone gives an empty title.
    access.titleResolver = [page](const QString &id) -> QString {
        if (!page)
            return QString();
        for (const std::shared_ptr<NoteEntry> &note : page->notes())
            if (note->id() == id)
                return note->title();
        return QString();
    };
    return access;
}

QCoro::Task<void> HomePageConflicts::refreshConflictPaths() {
    const std::shared_ptr<bool> alive = m_alive;
    sync::SyncController *controller = m_state.vaultSync().syncController();
    sync::VaultSyncService *service = controller ? controller->service() : nullptr;
    if (service)
        m_paths.refresh(sync::readConflictRecords(service->conflictsFile()));
    else
        m_paths.refresh(std::nullopt);
    // The ids are derived from the paths just read, so both sets have to be refreshed together:
    // hasConflict looks in the ids first and then in the paths.
    m_noteIds.clear();
    for (const QString &path : m_paths.paths())
        if (sync::conflictKindOf(path) == sync::ConflictKind::note)
            m_noteIds.insert(sync::conflictEntityId(path));
    if (*alive)
        emit pathsChanged();
    co_return;
}

QCoro::Task<void> HomePageConflicts::showConflictForNote(std::shared_ptr<NoteEntry> entry) {
    // Copied into the coroutine, because the dialog may stay open longer than this object lives
    // and reading m_alive itself would then be invalid.
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<ConflictVaultAccess> access = vaultAccess();
    if (!entry || !access)
        co_return;
    const std::optional<sync::ConflictRecord> record = findConflictForNote(*entry);
    if (!record) {
        m_state.showToast(S::current().conflicts_none());
        co_return;
    }
    // The record and the access are locals of this coroutine, so they stay valid for the dialog
    // until it is answered.
    QCoro::Task<std::optional<bool>> comparing = showConflictCompareDialog(m_state.dialogParent(), *record, *access);
    const std::optional<bool> resolved = co_await std::move(comparing);
    // Both a dialog closed without an answer (an empty optional) and false differ from true and
    // end here. Only true refreshes the markers and shows the toast.
    if (!*alive || resolved != true)
        co_return;
    // The markers are brought up to date before the toast says that the conflict is resolved.
    QCoro::Task<void> refreshing = refreshConflictPaths();
    co_await std::move(refreshing);
    if (*alive)
        m_state.showToast(S::current().conflicts_resolved_toast());
}

QCoro::Task<void> HomePageConflicts::openConflictManager(std::optional<QString> focusCopyPath) {
    const std::shared_ptr<bool> alive = m_alive;
    const std::optional<ConflictVaultAccess> access = vaultAccess();
    if (!access) {
        m_state.showToast(S::current().conflicts_none());
        co_return;
    }
    // May be called while the manager is still open. The flag comes first in the test, since
    // m_state may be used only while this object lives.
    std::function<void()> onChanged = [this, alive] {
        if (*alive && m_state.shown())
            runDetachedTask(refreshConflictPaths(), QStringLiteral("[Conflicts] reading the conflict paths"));
    };
    QCoro::Task<void> showing = showConflictManagerDialog(m_state.dialogParent(), std::move(onChanged), *access,
                                                          std::move(focusCopyPath));
    co_await std::move(showing);
}

// For callers that cannot await, such as the maintenance callback set in the constructor, which
// passes no path. Errors are left to the detached task.
void HomePageConflicts::runOpenConflictManager(std::optional<QString> focusCopyPath) {
    runDetachedTask(openConflictManager(std::move(focusCopyPath)), QStringLiteral("[Conflicts] opening the conflict manager"));
}

} // namespace zd
