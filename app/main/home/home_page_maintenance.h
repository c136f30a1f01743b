#pragma once
// The home page's side of the Vault Center: opening it over the open vault, filling every
// input it shows, and the actions behind its sync controls and the WebDAV quick set-up.
// The page owns this part and hands it out (`state.maintenance()`).
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <QList>

#include <functional>
#include <optional>

namespace zd {

class HomePageState;
class MaintenanceCenterPanel;
struct MaintenanceCenterInputs;

class HomePageMaintenance {
public:
    explicit HomePageMaintenance(HomePageState &state);

    // Opens the centre on the named section ("security", "data", "repair", "sync", "trash";
    // any other or none: its first); finishes when it closes. Without an open vault only a
    // hint says so. The panel is fed afresh on every sync status change and page rebuild.
    QCoro::Task<void> openMaintenanceCenter(std::optional<QString> initialSection = std::nullopt);
    // openMaintenanceCenter for buttons: its failure is logged.
    void runOpenMaintenanceCenter(std::optional<QString> initialSection = std::nullopt);
    // Everything the centre shows and does for the open vault, read now.
    MaintenanceCenterInputs maintenanceCenterInputs(std::optional<QString> initialSection);
    // The open centre, while one is open.
    MaintenanceCenterPanel *maintenanceCenter() const;
    // The centre's sync switches: the vault's sync configuration changes, then sync is
    // configured again; raise what the save raised.
    QCoro::Task<void> setVaultSyncEnabled(bool on);
    QCoro::Task<void> setVaultSyncInterval(int seconds);
    QCoro::Task<void> setVaultSyncReminders(bool on);
    // Sync now from the centre: a vault without a sync service is configured instead.
    QCoro::Task<void> syncNowFromCenter();
    // The WebDAV quick set-up: checks the server (the root folder "QuenVaults" exists
    // afterwards), then stores the account, switches sync on for the vault and starts it.
    // Nothing is stored when the check fails; raises the failure.
    QCoro::Task<void> testAndConnectWebdav(QString url, QString user, QString password);
    // Where the centre's "Manage Sync Account" and similar lead: the settings dialog at a
    // section (empty: the host's openSettingsCenter).
    std::function<void(QString section)> onOpenSettingsCenter;
    // Opens the settings dialog at a section through onOpenSettingsCenter or the host; a
    // failure is logged.
    void runOpenSettingsCenter(const QString &section);
    // Where "View Conflicts" leads; without one the centre offers no such button.
    std::function<void()> onOpenConflictManager;
    // Fills the data section's decorations block (empty: the library is not offered).
    std::function<void(MaintenanceCenterInputs &)> fillDecorationInputs;
    // The section builders for the centre, each installed on every opening.
    QList<std::function<void(MaintenanceCenterPanel &)>> sectionInstallers;

private:
    QCoro::Task<void> saveVaultSyncConfig(std::optional<bool> enabled, std::optional<int> interval,
                                          std::optional<bool> reminders);

    HomePageState &m_state;
    QPointer<MaintenanceCenterPanel> m_maintenanceCenter;
};

} // namespace zd
