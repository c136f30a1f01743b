#pragma once
// The nearby part of the settings dialog: the name this device shows to nearby devices and
// the devices it is paired with, where a pairing can be removed or a new device paired.
// The block edits nothing itself: a changed name goes out as a new settings record through
// the change callback, the way every setting of the dialog is applied.
#include "core/nearby/nearby_transfer_service.h"
#include "core/settings/app_settings.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QWidget>

#include <functional>

class QLineEdit;
class QVBoxLayout;

namespace zd {

class NearbySettingsBlock : public QWidget {
    Q_OBJECT
public:
    using ChangeCallback = std::function<void(const AppSettings &)>;

    NearbySettingsBlock(AppSettings settings, ChangeCallback onChange, QWidget *parent = nullptr,
                        NearbyTransferService &service = NearbyTransferService::instance());
    ~NearbySettingsBlock() override;

    // The settings record the dialog holds now; the name field keeps what it shows.
    void setSettings(const AppSettings &settings) { m_settings = settings; }

    // Reads the default name and the paired devices again; a failure keeps what is shown.
    QCoro::Task<void> load();

    const QString &defaultName() const { return m_defaultName; }
    const QList<TrustedDevice> &paired() const { return m_paired; }
    QLineEdit *nameField() const { return m_name; }
    // Loads that have finished, whether they changed anything or not.
    int loadsFinished() const { return m_loadsFinished; }

signals:
    void loaded();

private:
    QCoro::Task<void> removePairing(QString fingerprint);
    QCoro::Task<void> pairNewDevice();
    void rebuildList();

    AppSettings m_settings;
    ChangeCallback m_onChange;
    NearbyTransferService &m_service;
    QString m_defaultName;
    QList<TrustedDevice> m_paired;
    int m_loadsFinished = 0;

    QLineEdit *m_name = nullptr;
    QVBoxLayout *m_listSlot = nullptr;
    QWidget *m_list = nullptr;
};

} // namespace zd
