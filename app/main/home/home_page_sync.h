#pragma once
// The home page's side of sync: one controller for the whole run, pointed at the open
// vault; local saves ask it for a push round; a round that changed the vault reloads the
// index and the library. The page owns this part and hands it out (`state.vaultSync()`).
#include <QCoro/QCoroTask>
#include <QHash>
#include <QSet>
#include <QString>

#include <memory>

namespace zd {

class HomePageState;

namespace sync {
class SyncController;
class SyncStatusService;
struct SyncLocalChanges;
} // namespace sync

class HomePageSync {
public:
    explicit HomePageSync(HomePageState &state);
    ~HomePageSync();

    // Stopping waits up to 10 s for a running round, stops every round and defers the next
    // configuration; an aborted switch configures the open vault again.
    QCoro::Task<void> stopAllSyncsImmediate();
    QCoro::Task<void> restoreSyncAfterAbortedSwitch();
    QCoro::Task<void> configureSyncForCurrentVault();
    void ensureSyncController();
    sync::SyncController *syncController() const { return m_syncController.get(); }
    sync::SyncStatusService &syncStatus();
    // The page is gone: the controller stops and local saves no longer ask it for rounds.
    void dispose();

private:
    void wireStalePendingReconcile();
    QCoro::Task<void> refreshAfterSyncRound(sync::SyncLocalChanges changes);

    HomePageState &m_state;
    std::unique_ptr<sync::SyncStatusService> m_syncStatus;
    std::unique_ptr<sync::SyncController> m_syncController;
    // Filled during a sync round, taken at its end: notes whose files it replaced, the
    // conflict copies that now hold the local versions (by note id), blocks merged.
    QSet<QString> m_replacedNoteIds;
    QHash<QString, QString> m_displacedNotices;
    int m_autoMergedChanges = 0;
};

} // namespace zd
