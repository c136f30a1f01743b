#pragma once
// The dialog that picks a LAN hub for joining: the hubs found on the local network that run
// on devices paired with this one, live as they appear and vanish. Picking changes nothing;
// the caller stores the chosen hub and goes on to the join dialog.
#include "core/lan_hub_client/lan_hub_scanner.h"
#include "core/nearby/nearby_device_identity.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

namespace zd {

// Where the picker gets this device's identity and its hub scanner; the defaults are the
// process's identity and a scanner over the system's DNS-SD and the paired devices.
struct LanHubPickerSources {
    std::function<QCoro::Task<NearbyDeviceIdentity>()> identity;
    std::function<std::unique_ptr<sync::LanHubScanner>(QString ownFingerprintPrefix)> makeScanner;
};

class LanHubPickerDialog : public QWidget {
    Q_OBJECT
public:
    explicit LanHubPickerDialog(LanHubPickerSources sources, QWidget *parent = nullptr);
    ~LanHubPickerDialog() override;

    bool scanFailed() const { return m_scanFailed; }
    sync::LanHubScanner *scanner() const { return m_scanner.get(); }

signals:
    void chosen(const zd::sync::LanHubCandidate &hub);
    void cancelled();

private:
    QCoro::Task<void> startScan();
    void rebuildBody();

    LanHubPickerSources m_sources;
    // Shared with a start that is still running, so that the scanner outlives it.
    std::shared_ptr<sync::LanHubScanner> m_scanner;
    bool m_scanFailed = false;
    std::optional<NearbyObservable<QList<sync::LanHubCandidate>>::ObserverId> m_subscription;
    QVBoxLayout *m_bodySlot = nullptr;
    QPointer<QWidget> m_body;
};

// Shows the picker over `context` in a dialog only "Cancel" or a choice closes; the chosen
// hub, or none for "Cancel".
QCoro::Task<std::optional<sync::LanHubCandidate>> showLanHubPickerDialog(QWidget *context,
                                                                         LanHubPickerSources sources = {});

} // namespace zd
