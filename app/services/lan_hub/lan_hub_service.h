#pragma once
// Turns the user's LAN hub settings into a running hub on this computer: checks the chosen
// repository folder, claims it with a lock file so that no second instance serves it,
// loads the device identity, picks the LAN address, starts the server behind the access
// guard, announces it on the local network and publishes a status for the settings view
// and the status dot. All of it runs on the event loop; settings applied while an earlier
// apply runs wait for it, so there is never more than one server or lock.
#include "core/history/async_mutex.h"
#include "core/lan_hub/lan_hub_sync_server.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/nearby/nearby_transport.h"
#include "core/settings/app_settings.h"
#include "core/sync/lan_hub_status.h"
#include "services/lan_hub/lan_hub_repo_paths.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QFile;

namespace zd {

class NearbyBroadcast;
class NearbyDnsSd;
class NearbyTrustStore;

class LanHubService {
public:
    // Test-only: the hub's port and bind address. The application never shows or stores them;
    // users always get port 47833 on the primary LAN address.
    static constexpr const char *kTestPortEnv = "ZD_LAN_HUB_TEST_PORT";
    static constexpr const char *kTestAddressEnv = "ZD_LAN_HUB_TEST_ADDRESS";

    struct Options {
        NearbyTrustStore *trustStore = nullptr; // the application's store when null
        NearbyDnsSd *dnsSd = nullptr;           // the system's DNS-SD when null
        quint16 port = lan_hub::kDefaultPort;
        // The address to bind; primaryLanAddress when empty.
        std::function<std::optional<QString>()> addressProvider;
        // The device identity; NearbyIdentityStore::loadPersistentIdentity when empty.
        std::function<QCoro::Task<NearbyDeviceIdentity>()> identityLoader;
        // This computer's host name, for the default advertised name.
        std::function<QString()> hostName;
        LanHubSyncServer::Options server;
    };

    // The application's hub, configured from the environment's test-only overrides.
    static LanHubService &instance();
    explicit LanHubService(Options options);
    LanHubService();
    ~LanHubService();
    LanHubService(const LanHubService &) = delete;
    LanHubService &operator=(const LanHubService &) = delete;

    // Brings the hub in line with the settings: stopped when serving is off; (re)started
    // when the folder, the device name or the open vault changed; else left alone.
    QCoro::Task<void> applySettings(AppSettings settings);
    // Neither raises: a failed start leaves the hub stopped with the failure in `status`.
    QCoro::Task<void> start(QString deviceName, QString repoPath);
    QCoro::Task<void> stop();

    bool isRunning() const;
    std::optional<QString> servingRepoPath() const;
    // Repository subfolders refused because they hold a live vault; empty when nothing is
    // served.
    QStringList scanBlockedLiveVaultDirs() const;
    NearbyObservable<LanHubStatus> &status() noexcept { return m_status; }

    // The folder of the vault open in this window; installed by the home page.
    void setVaultPathProvider(std::function<std::optional<QString>()> provider) {
        m_vaultPathProvider = std::move(provider);
    }

    // The documents folder + "/DaveruzHub", or none when there is no documents folder.
    static std::optional<QString> suggestedRepoPath();
    // The first private, non-loopback IPv4 address of the host's interfaces; a 169.254
    // address only when there is no other; none without any.
    static std::optional<QString> primaryLanAddress();
    // The same choice among the given addresses, in the order given.
    static std::optional<QString> choosePrimaryLanAddress(const QStringList &addresses);

private:
    QCoro::Task<void> startLocked(QString deviceName, QString repoPath);
    QCoro::Task<void> stopLocked();
    void fail(LanHubStartFailure failure);
    void releaseRepoLock();
    std::optional<QString> vaultPath() const;

    Options m_options;
    std::unique_ptr<LanHubSyncServer> m_server;
    std::unique_ptr<NearbyBroadcast> m_broadcast;
    std::optional<QString> m_servedRepoPath;
    std::optional<QString> m_deviceName;
    std::unique_ptr<QFile> m_repoLock;
    std::optional<QString> m_vaultPathAtStart;
    NearbyObservable<LanHubStatus> m_status;
    std::function<std::optional<QString>()> m_vaultPathProvider;
    AsyncMutex m_mutex;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
