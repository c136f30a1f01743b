#include "main/wiring/lan_hub_wiring.h"

#include "main/home/home_page_state.h"
#include "services/lan_hub/lan_hub_service.h"
#include "utils/detached_task.h"

#include <QPointer>

namespace zd {

PerVaultService lanHubVaultService(HomePageState &page, LanHubService &service) {
    QPointer<HomePageState> state(&page);
    service.setVaultPathProvider([state]() -> std::optional<QString> {
        return state ? state->vaultFolder() : std::nullopt;
    });
    // Saved settings are followed at once; unchanged LAN hub settings leave the hub alone.
    QObject::connect(&page, &HomePageState::settingsChanged, &page, [state, &service] {
        if (state)
            runDetachedTask(service.applySettings(state->settings()), QStringLiteral("[LanHub] apply settings"));
    });
    PerVaultService s;
    s.name = QStringLiteral("LAN hub");
    s.start = [state, &service](QString) -> QCoro::Task<void> {
        if (!state)
            co_return;
        // Not awaited: loading the device identity may wait on the keychain, and nothing of
        // the vault opening needs the hub.
        runDetachedTask(service.applySettings(state->settings()), QStringLiteral("[LanHub] apply settings"));
    };
    return s;
}

} // namespace zd
