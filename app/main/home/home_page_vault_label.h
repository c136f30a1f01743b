#pragma once
// The vault's display name on the home page: the rename dialog and what a rename stores and
// tells the sync server, and the name another device gave the vault arriving through sync.
// The page owns this part and hands it out (`state.vaultLabel()`).
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <optional>

namespace zd {

class HomePageState;

namespace sync {
struct VaultLabel;
}

class HomePageVaultLabel {
public:
    explicit HomePageVaultLabel(HomePageState &state);

    // The rename dialog, prefilled with the label; a non-blank answer is stored with the time
    // of the change, registered at the WebDAV server when the folder has a vault id, and
    // confirmed by a toast.
    QCoro::Task<void> promptRenameVaultLabel(QString vaultPath);
    // A newer name of the open vault that sync brought from another device: stored as its
    // label (with the time, when given) and shown.
    QCoro::Task<void> adoptPulledVaultLabel(QString name, std::optional<QDateTime> time);
    // The open vault's label and its change time; empty without an open vault.
    sync::VaultLabel openVaultLabelWithTime() const;
    // After a WebDAV round, at most once a minute: the server registry's name of the open
    // vault replaces its label when it changed later (another device renamed the vault
    // while this one synced).
    void pullCloudVaultLabelAfterRound();
    QCoro::Task<void> pullNewerCloudVaultLabel();

private:
    HomePageState &m_state;
    std::optional<qint64> m_lastCloudLabelPullMs;
};

} // namespace zd
