#pragma once
// What the home page shows in place of its workspace while no usable vault is open: the
// start-up splash, the start-up unlock screen, the vault-loading splash, the panel of a
// vault locked for inactivity and the full-window vault gate; and the compact gate of the
// library explorer. The views are built by `HomePageState`'s builders from its state alone.
#include "services/vault/unlock_throttle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class HomePageState;

// The start-up open of the last vault waiting for a password typed on the start-up unlock
// screen. Its pending result is completed once: with the password, or with none.
class StartupUnlockRequest : public QObject {
    Q_OBJECT
public:
    QString displayName;
    QString folder;
    std::optional<QString> passwordHint;
    bool hasRecoveryKey = false;
    std::optional<QString> reason;
    std::optional<ThrottleState> throttle;
    // Present only after a refused biometric prompt of this start-up open.
    std::function<void()> retryBiometric;
    // Nothing when the typed password opens the vault, else the message to show; counts the
    // outcome in the vault's unlock throttle.
    std::function<QCoro::Task<std::optional<QString>>(QString typed)> validate;

    bool completed() const { return m_completed; }
    const std::optional<QString> &result() const { return m_result; }
    // The first call completes the request; later ones are ignored.
    void complete(std::optional<QString> password);

signals:
    void finished();

private:
    bool m_completed = false;
    std::optional<QString> m_result;
};

// The full-window vault gate: a brand spinner while the default vaults folder and the
// recent vaults are read, then the welcome screen (or, without recent vaults, the first-run
// screen inside it).
class VaultGateView : public QWidget {
    Q_OBJECT
public:
    VaultGateView(HomePageState &state, bool fullScreen, QWidget *parent = nullptr);

    bool loading() const { return m_loading; }

signals:
    void loaded();

private:
    void load();
    void show(QWidget *content);

    HomePageState &m_state;
    bool m_fullScreen;
    QWidget *m_content = nullptr;
    bool m_loading = true;
};

} // namespace zd
