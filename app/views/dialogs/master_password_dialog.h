#pragma once
// The one modal dialog that asks for a password: a vault password to open a vault, the
// current one before a sensitive change, a new one, a note's own password to lock or open
// a note, and an earlier vault password to recover items still locked under it. With a
// check (`onValidate`) the dialog stays open until the check accepts; it counts refusals,
// offers tips and the stored hint after three and blocks new attempts for a while after
// five. Without one it closes as soon as its own checks pass.
#include "core/settings/caps_lock_tracker.h"
#include "services/vault/unlock_throttle.h"
#include "views/vault/password_form_parts.h"

#include <QCoro/QCoroTask>
#include <QDialog>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zd {

class PasswordCommonNotice;
class PasswordHintField;
class PasswordMatchIndicator;
class PasswordStrengthIndicator;
class ProgressRing;

enum class MasterPasswordMode { unlock, setNotePassword, unlockNote, enterOldMaster, setNewMaster, recoverOldMaster };

// The two set modes ask for a confirmation and a hint and rate the strength.
bool needConfirm(MasterPasswordMode mode);
// Only a new vault password loses surrounding white space.
bool normalizesVaultPassword(MasterPasswordMode mode);
bool isNotePasswordMode(MasterPasswordMode mode);
bool isUnlockNoteMode(MasterPasswordMode mode);

struct MasterPasswordResult {
    std::optional<QString> password;
    std::optional<QString> hint;
    bool skipped = false;
    bool isSuccess() const { return password && !password->isEmpty(); }
};

struct MasterPasswordOptions {
    std::optional<QString> vaultName;
    std::optional<QString> sourceLabel;
    PasswordCheck onValidate;
    std::optional<ThrottleState> initialThrottleState;
    std::optional<QString> passwordHint;
    std::optional<QString> existingHint;
    bool hasRecoveryKey = false;
    std::function<void()> onUseRecoveryKey;
    std::optional<QString> paperColorHex;
    bool skipAnimation = false;
    // The clock of the countdown (the system clock when none).
    Clock *clock = nullptr;
    // How the caps-lock tracker asks the system (the host channel when none).
    CapsLockTracker::Query capsLockQuery;
};

class MasterPasswordDialog : public QDialog {
    Q_OBJECT
public:
    MasterPasswordDialog(MasterPasswordMode mode, MasterPasswordOptions options, QWidget *parent = nullptr);
    ~MasterPasswordDialog() override;

    MasterPasswordMode mode() const { return m_mode; }
    const MasterPasswordOptions &options() const { return m_options; }
    // What the dialog closed with; the empty result until then.
    const MasterPasswordResult &outcome() const { return m_outcome; }
    // The recovery-key action was chosen; the entry function runs it after the close.
    bool recoveryKeyChosen() const { return m_recoveryChosen; }

    // A password field's text after the mode's normalisation.
    QString typedPassword(const QString &text) const;
    // The local message for the typed password, or none.
    std::optional<QString> validate() const;
    void submit();

    bool busy() const { return m_busy; }
    qint64 failCount() const { return m_failCount; }
    qint64 cooldownSeconds() const { return m_countdown.seconds(); }
    bool showInputTips() const { return m_failCount >= 3; }
    bool tooManyFailures() const { return m_failCount >= 10; }
    bool hintWarningShown() const { return m_hintWarningShown; }
    bool hintRevealed() const { return m_hintRevealed; }
    // The message of the error box; empty when none is shown.
    QString errorText() const { return m_errorText.value_or(QString()); }
    QString title() const;
    QString subtitle() const;
    QString passwordLabel() const;
    QString confirmButtonText() const;
    ShakeBox *shakeBox() const { return m_shake; }

public slots:
    // Closes with the empty result unless a check is running.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> check(QString password, std::optional<QString> hint);
    QCoro::Task<void> loadCommonPasswords();
    void closeWith(MasterPasswordResult result);
    void startCooldown(qint64 seconds);
    void refresh();
    std::optional<QString> trimmedHint() const;

    MasterPasswordMode m_mode;
    MasterPasswordOptions m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CapsLockTracker m_capsLock;
    SecondsCountdown m_countdown;
    MasterPasswordResult m_outcome;
    bool m_recoveryChosen = false;
    bool m_closed = false;
    bool m_busy = false;
    bool m_focusedOnce = false;
    bool m_hintWarningShown = false;
    bool m_hintRevealed = false;
    qint64 m_failCount = 0;
    std::optional<QString> m_errorText;

    QLabel *m_titleLabel = nullptr;
    PasswordLineEdit *m_password;
    ShakeBox *m_shake;
    QScrollArea *m_scroll = nullptr;
    PasswordLineEdit *m_confirm = nullptr;
    PasswordHintField *m_hint = nullptr;
    StatusRow *m_capsRow = nullptr;
    PasswordStrengthIndicator *m_strength = nullptr;
    PasswordCommonNotice *m_common = nullptr;
    PasswordMatchIndicator *m_match = nullptr;
    StatusRow *m_errorBox = nullptr;
    QWidget *m_inputTips = nullptr;
    QPushButton *m_viewHint = nullptr;
    QWidget *m_hintBox = nullptr;
    QWidget *m_tooMany = nullptr;
    QPushButton *m_recovery = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_confirmButton = nullptr;
    ProgressRing *m_ring = nullptr;
};

// Shows the dialog (modal, not closed by a click outside) and completes with its result
// when it closes, never with none; the recovery-key action runs right after the close.
QCoro::Task<MasterPasswordResult> showMasterPasswordDialog(QWidget *parent, MasterPasswordMode mode,
                                                           MasterPasswordOptions options);

} // namespace zd
