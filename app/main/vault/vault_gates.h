#pragma once
// What the home page shows in place of its workspace while no usable vault is open: the
// start-up splash, the start-up unlock screen, the vault-loading splash, the panel of a
// vault locked for inactivity and the full-window vault gate; and the compact gate of the
// library explorer. The views are built by `HomePageGates`, the page's part that chooses them
// from the page's state alone.
#include "main/home/home_page_state.h"
#include "services/vault/unlock_throttle.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
struct CreateVaultRequest;
struct UnlockDialogRequest;
enum class VaultEnteredKind;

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

// The home page's part that chooses its body from the vault state and builds the views shown
// in place of the workspace: the start-up splash and unlock screen, the vault-loading
// splash, the auto-lock panel and the vault gates. It keeps the start-up unlock request and
// the body-switch timing; the page owns it and hands it out (`state.gates()`).
class HomePageGates {
public:
    explicit HomePageGates(HomePageState &state);
    ~HomePageGates();

    // The home page's body, chosen from the vault state alone: the first that applies of a
    // start-up unlock request, the start-up without a vault, a vault switch whose target's
    // label is known, the auto-lock, no vault, and else the workspace.
    HomePageState::BodyKind bodyKind() const;
    // Whether the body change being made now is instant (the arriving body drawn at once, no
    // cross-fade): bodies shown during start-up, and every change within
    // kBodySwitchInstantMs after start-up has ended, switch without a fade; later changes
    // (lock, vault switch, gate) cross-fade. The first change asked about after start-up
    // starts that period.
    bool takeBodySwitchInstant();
    bool bodySwitchInstantArmed() const { return m_bodySwitchInstantArmed; }
    bool bodySwitchInstantTimerStarted() const { return m_bodySwitchInstantTimerStarted; }
    static constexpr qint64 kBodySwitchInstantMs = 450;
    // Builders of the views shown in place of the workspace; each returns a new view.
    QWidget *buildBootstrapUnlockScreen();
    QWidget *buildBootstrapSplash();
    QWidget *buildVaultSwitchingSplash();
    QWidget *buildAutoLockedPanel();
    QWidget *buildFullScreenVaultGate();
    // The compact gate the library explorer shows without an open vault; an empty box with one.
    QWidget *buildExplorerVaultGate();
    // The row above the library list: the focus stack (not part of this build) with a vault
    // open in the library activity; an empty box otherwise.
    QWidget *buildVaultAndFocusRow();
    // The first-run screen's create action: none when the vault was made and opened (its
    // welcome note follows once its recovery key was presented), else the form's message.
    QCoro::Task<std::optional<QString>> createFirstVault(CreateVaultRequest request);
    // The start-up open waiting for a password typed on the start-up unlock screen.
    const std::shared_ptr<StartupUnlockRequest> &startupUnlockRequest() const { return m_startupUnlock; }
    // While the start-up runs, asks through the start-up unlock screen: publishes the request,
    // waits for its result and clears it. The accepted password, or none.
    QCoro::Task<std::optional<QString>> askOnStartupUnlockScreen(UnlockDialogRequest request);
    // Whether the start-up unlock screen runs its recovery-key path.
    bool recoveryRunning() const { return m_recoveryRunning; }
    // The vault being opened by a switch or open: its label and how it is entered.
    std::optional<QString> loadingLabel() const;
    std::optional<VaultEnteredKind> loadingEntryKind() const;
    void setVaultLoading(const QString &label, VaultEnteredKind kind);
    void clearVaultLoading();
    // Whether the build ships an example vault that can be installed.
    bool exampleVaultAvailable() const { return m_exampleVaultAvailable; }
    // The page is gone: the body-switch timer stops.
    void dispose();

private:
    QCoro::Task<void> runStartupRecovery(std::shared_ptr<StartupUnlockRequest> request,
                                         std::shared_ptr<EncryptedRepo> store);

    HomePageState &m_state;
    std::optional<Clock::TimerId> m_bodySwitchInstantTimer;
    bool m_bodySwitchInstantArmed = true;
    bool m_bodySwitchInstantTimerStarted = false;
    std::shared_ptr<StartupUnlockRequest> m_startupUnlock;
    bool m_recoveryRunning = false;
    std::function<void()> m_startupRecovery;
    bool m_exampleVaultAvailable = false;
};

// The identity key of a body: "bootstrap-unlock", "bootstrap-splash", "vault-switching",
// "vault-auto-locked", "vault-gate" and "main-content".
QString bodyKey(HomePageState::BodyKind kind);
// The 20 x 20 ring of the splashes, in the brand green at 40 % opacity.
QWidget *buildBrandSpinner();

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
