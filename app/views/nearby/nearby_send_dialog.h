#pragma once
// The dialog that sends the notes selected in the library to another of the user's devices
// nearby: it lists the devices that offer themselves as receivers, asks once for the
// receiver's pairing code when a device is not paired yet, follows the send through its
// phases and shows how many notes arrived or why the send failed. The service renders and
// carries the notes; the dialog never reads them.
#include "core/nearby/nearby_transfer_service.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zd {

enum class NearbySendPresentation { dialog, sheet };
enum class SendStage { deviceList, pinEntry, sending, done, error };

using NearbyShareAsFile = std::function<QCoro::Task<void>()>;

class NearbySendDialog : public QWidget {
    Q_OBJECT
public:
    NearbySendDialog(NearbyTransferService &service, QStringList noteIds, QStringList noteTitles,
                     NearbyShareAsFile shareAsFile, NearbySendPresentation presentation = NearbySendPresentation::dialog,
                     QWidget *parent = nullptr);
    ~NearbySendDialog() override;
    using QWidget::show;

    // Opens the dialog over `context` as a movable dialog that neither a tap outside nor
    // Escape closes; completes when it has closed.
    static QCoro::Task<void> show(QWidget *context, QStringList noteIds, QStringList noteTitles,
                                  NearbyShareAsFile shareAsFile,
                                  NearbyTransferService &service = NearbyTransferService::instance());

    // A peer is paired when some paired fingerprint starts with the one it advertises.
    static bool isPaired(const QSet<QString> &pairedFingerprints, const NearbyPeer &peer);
    // Paired before unpaired, then by display name in character-code order.
    static QList<NearbyPeer> orderPeers(QList<NearbyPeer> peers, const QSet<QString> &pairedFingerprints);

    SendStage stage() const { return m_stage; }
    // The peers the device list shows, in order.
    const QList<NearbyPeer> &listedPeers() const { return m_listed; }
    bool sendRunning() const { return m_cancel != nullptr; }

signals:
    void stageChanged();
    // The content asks to be closed (shown outside a dialog route).
    void closeRequested();

private:
    QCoro::Task<void> startScan();
    QCoro::Task<void> startSend(NearbyPeer peer, std::optional<QString> pin);
    QCoro::Task<void> reloadPaired();
    QCoro::Task<void> share();
    void submitPin();
    void cancelSending();
    void closeDialog();
    void setStage(SendStage stage);
    void rebuild();
    QWidget *buildHeader();
    QWidget *buildDeviceList();
    QWidget *buildPinEntry();
    QWidget *buildSending();
    QWidget *buildDone();
    QWidget *buildError();
    QWidget *shareAsFileFooter();
    QString errorMessageFor(const std::optional<QString> &code) const;

    NearbyTransferService &m_service;
    QStringList m_noteIds;
    QStringList m_noteTitles;
    NearbyShareAsFile m_shareAsFile;
    NearbySendPresentation m_presentation;

    std::unique_ptr<AggregatePeerScanner> m_scanner;
    bool m_scannerStored = false;
    QSet<QString> m_paired;
    std::optional<QString> m_discoveryError;
    SendStage m_stage = SendStage::deviceList;
    std::optional<NearbyPeer> m_target;
    NearbySendPhase m_phase = NearbySendPhase::rendering;
    std::int64_t m_bytesSent = 0;
    std::int64_t m_bytesTotal = 0;
    std::optional<NearbySendOutcome> m_outcome;
    std::optional<QString> m_errorCode;
    bool m_pinRefused = false;
    std::optional<std::int64_t> m_attemptsLeft;
    bool m_sharing = false;
    std::shared_ptr<NearbySendCancelToken> m_cancel;
    bool m_fellBack = false;
    std::optional<std::pair<int, int>> m_connectAttempt;
    QString m_pinText;
    QList<NearbyPeer> m_listed;

    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_body;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
