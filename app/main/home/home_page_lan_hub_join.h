#pragma once
// The home page's joins of a vault kept by a LAN hub: over the network from the paired hub
// the settings name, or from this computer's own hub folder. The join dialog lists the
// vaults; the chosen one is joined like a vault of the cloud sync wizard.
#include <QCoro/QCoroTask>
#include <QPointer>

namespace zd {

class HomePageState;

// Joins a vault from the hub of `lanHubFingerprint`, `lanHubHost` and `lanHubPort`.
QCoro::Task<void> openLanHubJoinDialog(QPointer<HomePageState> state);
// Lets the user pick a paired hub found nearby, stores it as the hub to sync with and goes on
// to join a vault from it.
QCoro::Task<void> pickHubThenJoin(QPointer<HomePageState> state);
// Opens a vault that other devices synced into this computer's hub folder.
QCoro::Task<void> openHubRepoJoinDialog(QPointer<HomePageState> state);

} // namespace zd
