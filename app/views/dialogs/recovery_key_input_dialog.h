#pragma once
// The way back into a vault whose password is lost: the user types or pastes the recovery
// key (its checksum is checked while typing), the key opens the vault's master key, a new
// vault password re-keys the vault, and a replacement recovery key is made and shown in
// the mandatory set-up dialog. Failed attempts are counted durably per vault, apart from
// password attempts, and slow the user down after five. With `verifyOnly` the caller only
// checks the key and nothing is reset.
#include "utils/clock.h"

#include <QCoro/QCoroTask>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;

namespace zd {

class EncryptedRepo;

// Failed attempts recorded under one key and the wait before the next attempt.
struct RecoveryAttemptState {
    qint64 failures = 0;
    qint64 remainingMs = 0;
};

// The durable counter of failed recovery attempts; the application's unlock throttle
// serves it, keyed by `RecoveryKeyInputDialog::throttleKey`.
struct RecoveryAttemptCounter {
    std::function<QCoro::Task<RecoveryAttemptState>(QString key)> getState;
    std::function<QCoro::Task<RecoveryAttemptState>(QString key)> recordFail;
    std::function<QCoro::Task<void>(QString key)> recordSuccess;
    bool isComplete() const { return getState && recordFail && recordSuccess; }
};

// The new vault password the user chose (none or empty when cancelled) and its hint.
struct NewVaultPassword {
    std::optional<QString> password;
    std::optional<QString> hint;
};
// Asks for a new vault password over `parent` (the master password dialog in its
// new-password mode).
using AskNewVaultPassword = std::function<QCoro::Task<NewVaultPassword>(QWidget *parent)>;

// The counter over the application's unlock throttle ("unlock_throttle.json").
RecoveryAttemptCounter unlockThrottleAttemptCounter();
// The master password dialog in its new vault password mode.
AskNewVaultPassword masterPasswordDialogForNewPassword();

struct RecoveryKeyInputOptions {
    std::optional<QString> description;
    // Told about the replacement key: unconfirmed before its set-up dialog, confirmed after.
    std::function<QCoro::Task<void>(std::optional<QString> markerId, bool confirmed)> onRecoveryKeyMark;
    // When given, decides whether the key is right; a right key then closes the dialog.
    std::function<QCoro::Task<bool>(QString key)> verifyOnly;
    // The application's unlock throttle when incomplete.
    RecoveryAttemptCounter attempts;
    // The master password dialog for a new vault password when none.
    AskNewVaultPassword askNewPassword;
    // Told the new password once the vault is re-keyed under it (an open waiting for a
    // password goes on with it).
    std::function<void(QString newPassword)> onPasswordReset;
    // Shows the replacement key; the mandatory set-up dialog when none.
    std::function<QCoro::Task<bool>(QWidget *parent, QString key)> showReplacementKey;
    // The clock of the countdown (the system clock when null).
    Clock *clock = nullptr;
};

// The key field: a paste or drop far longer than any key is refused with a message instead
// of being laid out.
class RecoveryKeyEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr qsizetype kMaxLength = 1000;
    explicit RecoveryKeyEdit(QWidget *parent = nullptr);

signals:
    void refusedTooLong();

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
};

class RecoveryKeyInputDialog : public QDialog {
    Q_OBJECT
public:
    RecoveryKeyInputDialog(EncryptedRepo *repo, QString vaultPath, RecoveryKeyInputOptions options,
                           QWidget *parent = nullptr);
    ~RecoveryKeyInputDialog() override;

    // The lower-case hex SHA-256 of "recovery:" + the vault path, each UTF-16 unit fed as
    // its low byte: the record of recovery attempts, apart from the vault's password record.
    static QString throttleKey(const QString &vaultPath);

    bool keyValid() const { return m_keyValid; }
    bool verifying() const { return m_verifying; }
    qint64 failCount() const { return m_failCount; }
    qint64 cooldownSeconds() const { return m_cooldownSeconds; }
    QString errorText() const { return m_errorText.value_or(QString()); }
    // Whether the stored count has been read.
    bool throttleLoaded() const { return m_throttleLoaded; }
    // The plain full-window form of a window narrower than 600.
    bool compactForm() const { return m_compact; }

    QCoro::Task<void> verify();

public slots:
    // Cancels unless a check is running.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void place();
    enum class Attempt { wrongKey, accepted, stayOpen, gone };
    QCoro::Task<Attempt> attempt(QString key);
    QCoro::Task<void> loadThrottleState();
    void onKeyChanged();
    void startCooldown(qint64 seconds);
    void tick();
    void refresh();
    Clock &clock() const;

    QPointer<EncryptedRepo> m_repo;
    QString m_vaultPath;
    RecoveryKeyInputOptions m_options;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_keyValid = false;
    bool m_verifying = false;
    bool m_throttleLoaded = false;
    bool m_compact = false;
    std::optional<QString> m_errorText;
    qint64 m_failCount = 0;
    qint64 m_cooldownSeconds = 0;
    Clock::TimerId m_cooldownTimer = 0;

    RecoveryKeyEdit *m_edit = nullptr;
    QLabel *m_checksum = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_tips = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_verify = nullptr;
    QWidget *m_ring = nullptr;
};

// Shows the dialog (modal, not closed from outside); true when a key was accepted (and,
// without `verifyOnly`, the password reset), false when the user cancelled.
QCoro::Task<bool> showRecoveryKeyInputDialog(QWidget *parent, EncryptedRepo *repo, QString vaultPath,
                                             RecoveryKeyInputOptions options);

// "Enter Recovery Key" while an open of `repo` waits for its password (the start-up unlock
// screen): the key resets the password and a replacement key is shown; answers the new
// password for the waiting open, none when the user cancelled. Without a mark action the
// replacement key's mark goes to the settings.
QCoro::Task<std::optional<QString>> recoverVaultPasswordWithKey(QWidget *parent, EncryptedRepo *repo,
                                                                QString vaultPath, RecoveryKeyInputOptions options);

} // namespace zd
