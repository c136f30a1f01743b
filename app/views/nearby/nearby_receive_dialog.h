#pragma once
// The panel that makes this device receivable: while it is open the transfer service listens
// under a fresh six-digit PIN. It shows this device's name (renamed in place), the PIN a new
// sender types, the prompt for an incoming offer, the progress of the transfer and the import,
// and the result. It follows the service's receive status and owns no transfer logic. While
// notes are being received or imported it keeps the display awake.
#include "core/nearby/nearby_transfer_service.h"
#include "core/platform/display_keep_awake.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QVBoxLayout;

namespace zd {

enum class NearbyReceivePresentation { dialog, page };

using NearbyOpenNote = std::function<void(const QString &noteId)>;
using NearbyDeviceNameChanged = std::function<QCoro::Task<void>(QString name)>;

// The PIN as the card shows it: "123 456"; three spaced dashes while there is none.
QString nearbyPinDisplay(const QString &pin);
// The offer's heading and title line ("wants to send you 3 notes", "A、B、C and 5 more").
QString nearbyOfferHeading(const NearbyOffer &offer);
QString nearbyOfferTitles(const QStringList &titles);
// The done callout's text for a summary (none: "Receive complete").
QString nearbyReceiveDoneText(const std::optional<NearbyImportSummary> &summary);
// The error screen's message for an error code.
QString nearbyReceiveErrorText(const std::optional<QString> &code);

class NearbyReceiveDialog : public QWidget {
    Q_OBJECT
public:
    NearbyReceiveDialog(NearbyTransferService &service, NearbyOpenNote onOpenNote,
                        NearbyDeviceNameChanged onDeviceNameChanged, QWidget *parent = nullptr,
                        std::unique_ptr<DisplayKeepAwake> keepAwake = makeDisplayKeepAwake());
    ~NearbyReceiveDialog() override;
    using QWidget::show;

    // Opens the panel over `context` as a movable dialog that neither a tap outside nor Escape
    // closes; completes when it has closed (receiving has then stopped).
    static QCoro::Task<void> show(QWidget *context, NearbyOpenNote onOpenNote, NearbyDeviceNameChanged onDeviceNameChanged,
                                  NearbyTransferService &service = NearbyTransferService::instance());

    const std::optional<QString> &startError() const { return m_startError; }
    const std::optional<QString> &deviceName() const { return m_deviceName; }
    bool renaming() const { return m_renaming; }
    const std::optional<QString> &renameError() const { return m_renameError; }

signals:
    void closeRequested();
    void changed();

private:
    QCoro::Task<void> start();
    QCoro::Task<void> loadMyDeviceName();
    QCoro::Task<void> submitRename();
    QCoro::Task<void> pairNewDevice();
    QCoro::Task<void> close();
    QCoro::Task<std::optional<bool>> confirmInterrupt();
    void beginRename();
    void cancelRename();
    void closeNow();
    // Holds the display on in `receiving` and `importing`, releases it in every other state
    // and once the panel is closing.
    void syncWakelock(NearbyReceiveState state);
    void rebuild();
    QWidget *buildHeader();
    QWidget *stateBody(const NearbyReceiveStatus &status);
    QWidget *buildStartError();
    QWidget *buildListening(const NearbyReceiveStatus &status);
    QWidget *identityCard();
    QWidget *pinCard(const NearbyReceiveStatus &status);
    QWidget *buildOfferPending(const NearbyReceiveStatus &status);
    QWidget *buildProgress(const NearbyReceiveStatus &status);
    QWidget *buildDone(const NearbyReceiveStatus &status);
    QWidget *buildError(const NearbyReceiveStatus &status);

    NearbyTransferService &m_service;
    NearbyOpenNote m_onOpenNote;
    NearbyDeviceNameChanged m_onDeviceNameChanged;
    std::optional<QString> m_startError;
    std::optional<QString> m_deviceName;
    bool m_renaming = false;
    bool m_renameSaving = false;
    std::optional<QString> m_renameError;
    QString m_renameText;
    bool m_closed = false;
    NearbyObservable<NearbyReceiveStatus>::ObserverId m_subscription = 0;
    std::unique_ptr<DisplayKeepAwake> m_keepAwake;

    QVBoxLayout *m_layout = nullptr;
    QPointer<QWidget> m_body;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
