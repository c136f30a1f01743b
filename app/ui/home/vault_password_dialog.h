#pragma once
// The modal dialog that asks for a vault's password. A validation step may check the typed
// text before the dialog closes; a refused password keeps the dialog open with a message,
// and so does a check that could not read the vault, with a message of its own.
#include <QCoro/QCoroTask>
#include <QDialog>
#include <functional>
#include <optional>

class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace zd {

class VaultPasswordDialog : public QDialog {
    Q_OBJECT
public:
    // Answers the accepted form of the typed password, or none when it is wrong; raises when
    // the vault cannot be read to tell.
    using Validate = std::function<QCoro::Task<std::optional<QString>>(QString typed)>;

    VaultPasswordDialog(QString vaultName, QString sourceLabel, Validate validate = {}, QWidget *parent = nullptr);

    // The accepted password once the dialog was accepted; none otherwise.
    const std::optional<QString> &password() const { return m_password; }
    QString errorText() const;

    // Shows the dialog without a nested event loop and answers when it closes.
    static QCoro::Task<std::optional<QString>> ask(QWidget *parent, QString vaultName, QString sourceLabel,
                                                   Validate validate = {});

private:
    void submit();
    QCoro::Task<void> validateAndAccept(QString typed);

    Validate m_validate;
    QLineEdit *m_field;
    QLabel *m_error;
    QDialogButtonBox *m_buttons;
    std::optional<QString> m_password;
};

} // namespace zd
