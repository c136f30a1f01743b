#pragma once
// The dialogs around a change of the vault's password protection: the upgrade from PBKDF2
// to Argon2id (what it means, the confirmation that every device is up to date, and whether
// a new password is set with it), and the notices after it and after a password change.
// None of them touches the vault: the home page's flows do that between them.
#include <QCoro/QCoroTask>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;

namespace zd {

enum class KdfUpgradeMode { changePassword, keepPassword };

// The framing of these dialogs: the content at most `maxWidth` wide, scrolling when the
// window is too low; over the whole window on the surface colour when the window is
// narrower than 600, else in a frosted panel 40 from the window's sides and 24 from its top
// and bottom.
QWidget *wrapVaultDialog(QWidget *content, int maxWidth, QWidget *context, QWidget *parent);
inline constexpr int kVaultDialogNarrowBelow = 600;

// The upgrade dialog and its state: the chosen mode (a new password at first) and the
// confirmation that all devices are up to date, without which "Upgrade" stays disabled.
class KdfUpgradeDialogState : public QWidget {
    Q_OBJECT
public:
    explicit KdfUpgradeDialogState(QWidget *parent = nullptr);

    KdfUpgradeMode mode() const { return m_mode; }
    bool devicesConfirmed() const { return m_devicesConfirmed; }
    void setDevicesConfirmed(bool on);
    void setMode(KdfUpgradeMode mode);

    QCheckBox *confirmation() const { return m_confirm; }
    QWidget *confirmationLine() const { return m_confirmLine; }
    QRadioButton *modeButton(KdfUpgradeMode mode) const;
    QPushButton *upgradeButton() const { return m_upgrade; }
    QPushButton *cancelButton() const { return m_cancel; }

signals:
    void finished(std::optional<KdfUpgradeMode> mode);

private:
    QWidget *modeTile(KdfUpgradeMode mode, const QString &title, const QString &subtitle);
    void refresh();

    KdfUpgradeMode m_mode = KdfUpgradeMode::changePassword;
    bool m_devicesConfirmed = false;
    QCheckBox *m_confirm = nullptr;
    QWidget *m_confirmLine = nullptr;
    QRadioButton *m_change = nullptr;
    QRadioButton *m_keep = nullptr;
    QPushButton *m_upgrade = nullptr;
    QPushButton *m_cancel = nullptr;
};
using KdfUpgradeDialog = KdfUpgradeDialogState;

// A notice with a title, a text, an optional warning line in the error colour and "OK".
class VaultNoticeDialog : public QWidget {
    Q_OBJECT
public:
    VaultNoticeDialog(const QString &title, const QString &text, const std::optional<QString> &warning,
                      QWidget *parent = nullptr);
    QLabel *warningLabel() const { return m_warning; }
    QPushButton *okButton() const { return m_ok; }

private:
    QLabel *m_warning = nullptr;
    QPushButton *m_ok = nullptr;
};

// The notice after the upgrade; with the flag it says that the old recovery key is gone.
class KdfUpgradeDoneDialog : public VaultNoticeDialog {
    Q_OBJECT
public:
    explicit KdfUpgradeDoneDialog(bool recoveryKeyInvalidated, QWidget *parent = nullptr);
    bool recoveryKeyInvalidated() const { return m_recoveryKeyInvalidated; }

private:
    bool m_recoveryKeyInvalidated;
};

// The chosen mode after "Upgrade"; none after "Cancel". A click outside does nothing.
QCoro::Task<std::optional<KdfUpgradeMode>> showKdfUpgradeDialog(QWidget *context);
// Closes on "OK" or a click outside.
QCoro::Task<void> showKdfUpgradeDoneDialog(QWidget *context, bool recoveryKeyInvalidated);
// A notice at most 400 wide, closed on "OK" or a click outside.
QCoro::Task<void> showVaultNoticeDialog(QWidget *context, QString title, QString text,
                                        std::optional<QString> warning = std::nullopt);

} // namespace zd
