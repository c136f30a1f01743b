#pragma once
// The LAN hub part of the sync settings. "Connect to a Hub" (shown while the sync provider is
// the LAN hub): the paired hubs found nearby, the hub device, its address and port, and the
// way to join a vault from it. "Use this computer as the sync hub": the switch, the
// repository folder (never one that overlaps the open vault), letting this computer's own
// notes sync through that folder, opening vaults other devices put there, and the running
// hub's address and identifier. The block changes nothing itself: every change goes out as
// a new settings record, and the hub is reconfigured through the hub service.
#include "core/lan_hub_client/lan_hub_scanner.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_trust_store.h"
#include "core/settings/app_settings.h"
#include "core/sync/lan_hub_status.h"
#include "core/sync/sync_status.h"
#include "services/lan_hub/lan_hub_repo_paths.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zd {

class LanHubService;

// What the block works with; each empty member takes the application's own.
struct LanHubBlockEnv {
    LanHubService *service = nullptr;
    NearbyTrustStore *trustStore = nullptr;
    std::function<QCoro::Task<NearbyDeviceIdentity>()> identity;
    std::function<std::unique_ptr<sync::LanHubScanner>(QString ownFingerprintPrefix)> makeScanner;
    // The folder of the vault open in this window, or none.
    std::function<std::optional<QString>()> openVaultFolder;
    // The folder picker: the chosen folder, or none.
    std::function<QCoro::Task<std::optional<QString>>(QWidget *context, QString start)> pickFolder;
    // The question before this computer's notes join the hub folder; true to go on.
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context)> confirmSelfJoin;
    // The message of a hub that failed to start.
    std::function<QString(LanHubStartFailure)> failureText;
    // The suggested repository folder when the hub is switched on with none.
    std::function<std::optional<QString>()> suggestedRepoPath;
    // The open vault's sync status, whose hub states the connecting section shows; none
    // without an open vault.
    sync::SyncStatusService *syncStatus = nullptr;
};

class LanHubSettingsBlock : public QWidget {
    Q_OBJECT
public:
    LanHubSettingsBlock(AppSettings settings, std::function<void(const AppSettings &)> onApply,
                        std::function<void()> onJoinFromHub, std::function<void()> onOpenHubVault, LanHubBlockEnv env,
                        QWidget *parent = nullptr);
    // Stops the scan and hands a typed repository path to the hub.
    ~LanHubSettingsBlock() override;

    // The dialog's settings after a change; the repository field keeps the user's typing.
    void setSettings(const AppSettings &settings);

    const QList<TrustedDevice> &paired() const { return m_paired; }
    bool scanFailed() const { return m_scanFailed; }
    sync::LanHubScanner *scanner() const { return m_scanner.get(); }
    LanHubRepoPathIssue repoIssue() const { return m_repoIssue; }
    bool repoHasVaults() const { return m_repoHasVaults; }
    bool repoTypingPending() const { return m_repoTypingPending; }
    // Hub applications started by the block (each logged on failure).
    int hubApplications() const { return m_hubApplications; }

signals:
    // After any asynchronous step changed what the block shows.
    void changed();

private:
    QCoro::Task<void> loadPaired();
    QCoro::Task<void> startScan();
    QCoro::Task<void> probeRepoVaults();
    QCoro::Task<void> chooseFolder();
    QCoro::Task<void> confirmSelfJoin();
    void apply(const AppSettings &settings, bool restartHub = true);
    void applyHub(const AppSettings &settings);
    void commitRepoTyping();
    bool rejectConflictingRepo(const QString &path);
    void onRepoTyped(const QString &text);
    void onServeToggled(bool on);
    void useDiscovered(const sync::LanHubCandidate &hub);

    void buildConnectSection(QVBoxLayout *col);
    void buildServeSection(QVBoxLayout *col);
    void refresh();
    void rebuildHubList();
    void rebuildPairedChoice();
    void rebuildHostPort();
    void rebuildStatus();
    void rebuildHubConnection();
    QWidget *callout(const QString &icon, const QColor &tint, const QString &message, const QString &name,
                     QWidget *parent);

    AppSettings m_settings;
    std::function<void(const AppSettings &)> m_onApply;
    std::function<void()> m_onJoinFromHub;
    std::function<void()> m_onOpenHubVault;
    LanHubBlockEnv m_env;

    QList<TrustedDevice> m_paired;
    std::shared_ptr<sync::LanHubScanner> m_scanner;
    std::optional<NearbyObservable<QList<sync::LanHubCandidate>>::ObserverId> m_hubsSub;
    std::optional<NearbyObservable<int>::ObserverId> m_unpairedSub;
    std::optional<NearbyObservable<LanHubStatus>::ObserverId> m_statusSub;
    std::optional<int> m_syncStatusSub;
    bool m_scanFailed = false;
    bool m_copied = false;
    LanHubRepoPathIssue m_repoIssue = LanHubRepoPathIssue::none;
    bool m_repoHasVaults = false;
    QString m_probedRepoPath;
    bool m_repoTypingPending = false;
    int m_hubApplications = 0;
    QString m_hostPortBuiltFor;
    // The repository path of the settings the dialog last handed in.
    QString m_dialogRepoPath;

    QWidget *m_connect = nullptr;
    QVBoxLayout *m_connectionSlot = nullptr;
    QPointer<QWidget> m_connection;
    QVBoxLayout *m_hubListSlot = nullptr;
    QPointer<QWidget> m_hubList;
    QVBoxLayout *m_pairedSlot = nullptr;
    QPointer<QWidget> m_pairedChoice;
    QVBoxLayout *m_hostPortSlot = nullptr;
    QPointer<QWidget> m_hostPort;
    QPushButton *m_joinFromHub = nullptr;
    QCheckBox *m_serve = nullptr;
    QWidget *m_serveBox = nullptr;
    QLineEdit *m_repo = nullptr;
    QVBoxLayout *m_repoIssueSlot = nullptr;
    QPointer<QWidget> m_repoIssueCallout;
    QWidget *m_selfBox = nullptr;
    QLabel *m_selfIncluded = nullptr;
    QWidget *m_selfNotIncluded = nullptr;
    QWidget *m_openVaultBox = nullptr;
    QVBoxLayout *m_statusSlot = nullptr;
    QPointer<QWidget> m_status;
};

} // namespace zd
