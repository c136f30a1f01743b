#pragma once
// The application's sync status: one state with its details, and listeners told of each change.
#include <QDateTime>
#include <QString>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace zd::sync {

// `hubOffline`: the LAN hub of this network does not answer; `hubOffNetwork`: this device is
// not on the LAN hub's network.
enum class SyncState { notConfigured, disconnected, connecting, syncing, synced, conflict, error, offline, hubOffline, hubOffNetwork };

struct SyncStatus {
    SyncState state = SyncState::notConfigured;
    std::optional<QDateTime> lastSyncAt;
    int pendingUploads = 0;
    int pendingDownloads = 0;
    int conflictCount = 0;
    QString errorText;
    bool remoteProbeUnsupported = false;
    // When the vault's key file was first replaced by one with a weaker key derivation.
    std::optional<QDateTime> kdfDowngradeDetectedAt;
};

class SyncStatusService {
public:
    const SyncStatus &status() const { return m_status; }
    // Called after every change with the new status; the id removes it again.
    int addListener(std::function<void(const SyncStatus &)> listener) {
        m_listeners.emplace_back(++m_lastListenerId, std::move(listener));
        return m_lastListenerId;
    }
    void removeListener(int id) {
        std::erase_if(m_listeners, [id](const auto &entry) { return entry.first == id; });
    }

    void setNotConfigured() { set(SyncState::notConfigured); }
    void setDisconnected() { set(SyncState::disconnected); }
    void setConnecting() { set(SyncState::connecting); }
    void setSyncing(int pendingUploads = 0, int pendingDownloads = 0) {
        m_status.pendingUploads = pendingUploads;
        m_status.pendingDownloads = pendingDownloads;
        set(SyncState::syncing);
    }
    void setSynced() {
        m_status.lastSyncAt = QDateTime::currentDateTimeUtc();
        m_status.pendingUploads = m_status.pendingDownloads = 0;
        m_status.conflictCount = 0;
        set(SyncState::synced);
    }
    void setConflict(int count) {
        m_status.lastSyncAt = QDateTime::currentDateTimeUtc();
        m_status.conflictCount = count;
        set(SyncState::conflict);
    }
    // Conflicts settled between rounds: the count follows, and the conflict state with it;
    // the time of the last round stays.
    void setConflictCountBetweenRounds(int count) {
        m_status.conflictCount = std::max(0, count);
        if (m_status.state == SyncState::syncing)
            notify(); // the round in progress publishes its own end
        else if (m_status.conflictCount > 0)
            set(SyncState::conflict);
        else if (m_status.state == SyncState::conflict)
            set(SyncState::synced);
        else
            notify();
    }
    void setError(const QString &text) {
        m_status.errorText = text;
        set(SyncState::error);
    }
    void setOffline() { set(SyncState::offline); }
    // The LAN hub cannot be reached; the last sync time stays as given.
    void setHubOffline(std::optional<QDateTime> lastSyncAt) {
        m_status.lastSyncAt = lastSyncAt;
        set(SyncState::hubOffline);
    }
    void setHubOffNetwork(std::optional<QDateTime> lastSyncAt) {
        m_status.lastSyncAt = lastSyncAt;
        set(SyncState::hubOffNetwork);
    }
    void markRemoteProbeUnsupported() {
        m_status.remoteProbeUnsupported = true;
        notify();
    }
    void markKdfDowngradeDetected() {
        if (m_status.kdfDowngradeDetectedAt)
            return;
        m_status.kdfDowngradeDetectedAt = QDateTime::currentDateTimeUtc();
        notify();
    }
    void clearRemoteProbeUnsupported() {
        m_status.remoteProbeUnsupported = false;
        notify();
    }

private:
    void set(SyncState state) {
        if (state != SyncState::error)
            m_status.errorText.clear();
        m_status.state = state;
        notify();
    }
    void notify() {
        // A listener may remove itself (or another) while it is told.
        const auto listeners = m_listeners;
        for (const auto &[id, listener] : listeners)
            listener(m_status);
    }
    SyncStatus m_status;
    std::vector<std::pair<int, std::function<void(const SyncStatus &)>>> m_listeners;
    int m_lastListenerId = 0;
};

} // namespace zd::sync
