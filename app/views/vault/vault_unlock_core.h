#pragma once
// The password form of the start-up unlock screen. It is not a dialog: its host places it,
// checks the password through `onValidate` (which also records the outcome in the unlock
// throttle) and gets the accepted password through `onSubmit`. The form shows the error
// line with a shake on every refusal, the caps-lock notice, the hint after three failures
// and blocks new attempts for 5 s from the fifth failure and 30 s from the tenth.
#include "core/settings/caps_lock_tracker.h"
#include "services/vault/unlock_throttle.h"
#include "views/vault/password_form_parts.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace zd {

struct VaultUnlockCoreOptions {
    QString vaultName;
    std::optional<QString> sourceLabel;
    std::optional<QString> passwordHint;
    bool hasRecoveryKey = false;
    std::function<void()> onUseRecoveryKey;
    std::function<void()> onBiometric;
    // None: every non-empty password goes straight to onSubmit.
    PasswordCheck onValidate;
    std::optional<ThrottleState> initialThrottleState;
    std::function<void(const QString &password)> onSubmit;
    std::function<void()> onCancel;
    QColor surfaceColor = Qt::white;
    QColor accentColor = QColor::fromRgba(0xFF5B7553);
    // The clock of the countdown and of the pause after acceptance (the system clock when none).
    Clock *clock = nullptr;
    // How the caps-lock tracker asks the system (the host channel when none).
    CapsLockTracker::Query capsLockQuery;
};

class VaultUnlockCore : public QWidget {
    Q_OBJECT
public:
    explicit VaultUnlockCore(VaultUnlockCoreOptions options, QWidget *parent = nullptr);
    ~VaultUnlockCore() override;

    // The Unlock button and Enter in the field.
    void submit();

    qint64 failCount() const { return m_failCount; }
    qint64 cooldownSeconds() const { return m_countdown.seconds(); }
    bool validating() const { return m_validating; }
    bool succeeded() const { return m_succeeded; }
    bool locked() const { return m_validating || m_succeeded || cooldownSeconds() > 0; }
    bool showHint() const;
    std::optional<QString> errorText() const { return m_errorText; }
    // What the Unlock button shows: "Unlock", the countdown, or "" for the ring and the tick.
    QString unlockLabel() const;
    ShakeBox *shakeBox() const { return m_shake; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<void> check(QString password);
    void startCooldown(qint64 seconds);
    void refresh();
    QColor readableWarning(double ratio) const;

    VaultUnlockCoreOptions m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    CapsLockTracker m_capsLock;
    ApplicationKeyTap *m_keyTap;
    SecondsCountdown m_countdown;
    Clock::TimerId m_submitTimer = 0;
    std::optional<QString> m_errorText;
    bool m_validating = false;
    bool m_succeeded = false;
    bool m_focusedOnce = false;
    qint64 m_failCount = 0;

    PasswordLineEdit *m_field;
    ShakeBox *m_shake;
    StatusRow *m_capsRow;
    StatusRow *m_errorRow;
    StatusRow *m_hintRow;
    QPushButton *m_unlock;
    QStackedWidget *m_unlockContent;
    QLabel *m_unlockText;
    QPushButton *m_biometric = nullptr;
    QPushButton *m_recovery = nullptr;
    QPushButton *m_cancel;
    QString m_cooldownInk;
};

} // namespace zd
