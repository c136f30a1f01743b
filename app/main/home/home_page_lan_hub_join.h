#pragma once
// The home page's joins of a vault kept by a LAN hub: over the network from the paired hub
// the settings name, or from this computer's own hub folder. The join dialog lists the
// vaults; the chosen one is joined like a vault of the cloud sync wizard.
#include <QCoro/QCoroTask>
#include <QPointer>

#include <functional>

namespace zd {

class HomePageState;

// Joins a vault from the hub of `lanHubFingerprint`, `lanHubHost` and `lanHubPort`.
QCoro::Task<void> openLanHubJoinDialog(QPointer<HomePageState> state);
// Lets the user pick a paired hub found nearby, stores it as the hub to sync with and goes on
// to join a vault from it.
QCoro::Task<void> pickHubThenJoin(QPointer<HomePageState> state);
// Opens a vault that other devices synced into this computer's hub folder.
QCoro::Task<void> openHubRepoJoinDialog(QPointer<HomePageState> state);
// The action of the "open a vault from a hub" entries, chosen from the settings as they are
// now: the configured hub's join, else this computer's hub folder, else picking a hub.
std::function<void()> hubJoinEntryAction(QPointer<HomePageState> state);

} // namespace zd
