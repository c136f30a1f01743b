#pragma once
// The Vault Center's security section: changing the vault password, the recovery key,
// the upgrade of the password protection to Argon2id, and how the vault unlocks on this
// computer. Like the rest of the centre it changes nothing itself: every change goes out
// through its inputs, which the home page fills.
#include "services/vault/recovery_key.h"
#include "views/maintenance/maintenance_center.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace zd {

struct ColorScheme;

struct SecuritySectionInputs {
    std::function<void()> onChangePassword;
    // Asked afresh on every build of the section.
    std::function<RecoveryKeyState()> getRecoveryKeyState;
    std::function<QCoro::Task<void>()> onSetupRecoveryKey;
    // Whether the vault password is already protected with Argon2id; asked on every build.
    std::function<bool()> usesArgon2id;
    // Empty: no upgrade is offered.
    std::function<void()> onUpgradeEncryption;
    // Applies an unlock mode ("password", "biometric", "trust_device"); true when it stands.
    std::function<QCoro::Task<bool>(QString mode)> onUnlockModeChanged;
    // Whether the device can verify the user locally; `LocalAuthService::isSupported` when empty.
    std::function<QCoro::Task<bool>()> localAuthSupported;
};

// One line about the recovery key: its state, what that means, and the button for it.
class VaultRecoveryKeyRow : public QWidget {
    Q_OBJECT
public:
    // Below this width the button stands under the texts.
    static constexpr int kWideFrom = 480;

    VaultRecoveryKeyRow(RecoveryKeyState state, std::function<QCoro::Task<void>()> onAction, const ColorScheme &scheme,
                        QWidget *parent = nullptr);

    RecoveryKeyState state() const { return m_state; }
    QLabel *title() const { return m_title; }
    QPushButton *button() const { return m_button; }
    bool buttonBeside() const { return m_beside; }

    static QString titleFor(RecoveryKeyState state);
    static QString descriptionFor(RecoveryKeyState state);
    static QString actionFor(RecoveryKeyState state);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place(int width);

    RecoveryKeyState m_state;
    std::function<QCoro::Task<void>()> m_onAction;
    QLabel *m_title = nullptr;
    QWidget *m_texts = nullptr;
    QPushButton *m_button = nullptr;
    bool m_beside = false;
    bool m_running = false;
};

class SecuritySection : public QObject {
    Q_OBJECT
public:
    SecuritySection(MaintenanceCenterPanelState &state, SecuritySectionInputs inputs);

    // Registers the section's builder on the panel; the section becomes a child of its state.
    static SecuritySection *install(MaintenanceCenterPanel &panel, SecuritySectionInputs inputs);

    QWidget *buildSecurityContent(const ColorScheme &scheme, QWidget *parent);
    QWidget *buildUnlockModeRadio(char32_t icon, const ColorScheme &scheme, const QString &description,
                                  const QString &title, const QString &mode, bool enabled = true,
                                  const std::optional<QString> &warning = std::nullopt, QWidget *parent = nullptr);
    VaultRecoveryKeyRow *buildRecoveryKeyRow(RecoveryKeyState state, const ColorScheme &scheme, QWidget *parent);

    // A tap on an enabled mode row: shown at once, applied, and moved back when refused.
    QCoro::Task<void> chooseUnlockMode(QString mode);
    // The last answer of the local-authentication check; none while it is pending.
    std::optional<bool> localAuthSupported() const { return m_localAuth; }

private:
    void askLocalAuth();

    MaintenanceCenterPanelState &m_state;
    SecuritySectionInputs m_inputs;
    std::optional<bool> m_localAuth;
    bool m_askingLocalAuth = false;
};

} // namespace zd
