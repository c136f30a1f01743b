#pragma once
// The dialog that pairs this device with another of the user's devices before anything is
// sent: pick a device found on the local network, type the six-digit code its receive panel
// shows, and the device is stored as paired.
#include "core/nearby/nearby_transfer_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zd {

// Whether "Pair" is enabled: a device selected, a code that is not blank, no pairing running.
bool canPairNow(bool hasSelection, bool pairing, const QString &code);

class NearbyPairDialog : public QWidget {
    Q_OBJECT
public:
    explicit NearbyPairDialog(NearbyTransferService &service, QWidget *parent = nullptr);
    ~NearbyPairDialog() override;

    bool pairing() const { return m_pairing; }
    const std::optional<NearbyPeer> &selected() const { return m_selected; }
    const QList<NearbyPeer> &listedPeers() const { return m_listed; }
    // The device paired by the last success (also handed to the dialog route's result).
    const std::optional<TrustedDevice> &result() const { return m_result; }

signals:
    void paired(const TrustedDevice &device);
    void cancelled();
    void changed();

private:
    QCoro::Task<void> startScan();
    QCoro::Task<void> pair();
    void select(const NearbyPeer &peer);
    void refresh();
    void rebuildDevices();
    void finish(std::optional<TrustedDevice> device);

    NearbyTransferService &m_service;
    std::unique_ptr<AggregatePeerScanner> m_scanner;
    bool m_scanFailed = false;
    std::optional<NearbyPeer> m_selected;
    bool m_pairing = false;
    std::optional<QString> m_error;
    std::optional<TrustedDevice> m_result;
    QList<NearbyPeer> m_listed;

    QVBoxLayout *m_deviceArea = nullptr;
    QPointer<QWidget> m_devices;
    QWidget *m_codeBox = nullptr;
    QLineEdit *m_code = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_pair = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Shows the pair dialog over `context` as a modal dialog a tap outside does not close; the
// paired device, or none when the user cancelled.
QCoro::Task<std::optional<TrustedDevice>> showNearbyPairDialog(QWidget *context,
                                                               NearbyTransferService &service = NearbyTransferService::instance());

} // namespace zd
