#pragma once
// The home page's side of joining a vault that another device syncs: the cloud sync wizard
// and the join flow over its answer. The page owns this part and hands it out
// (`state.cloudSync()`).
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <memory>

namespace zd {

class CloudSyncJoin;
class HomePageState;
struct CloudSyncWizardResult;

namespace sync {
class SyncClient;
}

class HomePageCloudSync {
public:
    explicit HomePageCloudSync(HomePageState &state);
    ~HomePageCloudSync();

    // Shows the cloud sync wizard (the credential step skipped when asked and a password is
    // stored) and joins what it returns.
    QCoro::Task<void> openCloudSyncWizard(QString parentFolder, bool skipCredentials = false);
    // The join of one result, with a client a join dialog already connected, or none.
    QCoro::Task<void> handleCloudSyncResult(CloudSyncWizardResult result,
                                            std::shared_ptr<sync::SyncClient> joinClient = nullptr);
    CloudSyncJoin &cloudSyncJoin();
    // The wizard and the join without the failure report of openCloudSyncWizard.
    QCoro::Task<void> runCloudSyncWizard(QString parentFolder, bool skipCredentials);
    // Where a joined, opened vault's sync is started (the sync controller connects here).
    std::function<void(QString folder)> onJoinedVaultReady;

private:
    HomePageState &m_state;
    std::unique_ptr<CloudSyncJoin> m_cloudSyncJoin;
};

} // namespace zd
