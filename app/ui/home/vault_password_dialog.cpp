/*
 * Asks for a password in a window-modal dialog and returns the accepted text through a coroutine.
 * A submitted text is either taken as it is or handed to the validator, whose answer decides
 * between closing and showing an error for another try. The dialog may be destroyed while a
 * coroutine waits, so both coroutines hold it through a guarded pointer and check that after
 * resuming.
 */
#include "ui/home/vault_password_dialog.h"

#include "utils/errors.h"

#include <QCoro/QCoroSignal>
#include <QDebug>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zd {

VaultPasswordDialog::VaultPasswordDialog(QString vaultName, QString sourceLabel, Validate validate, QWidget *parent)
    : QDialog(parent), m_validate(std::move(validate)), m_field(new QLineEdit(this)), m_error(new QLabel(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("vaultPasswordDialog"));
    setWindowTitle(vaultName);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(vaultName, this);
    name->setObjectName(QStringLiteral("vaultName"));
    auto *label = new QLabel(sourceLabel, this);
    label->setObjectName(QStringLiteral("sourceLabel"));
    m_field->setObjectName(QStringLiteral("passwordField"));
    m_field->setEchoMode(QLineEdit::Password);
    m_error->setObjectName(QStringLiteral("passwordError"));
    m_error->setVisible(false);
    m_buttons->setObjectName(QStringLiteral("passwordButtons"));
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    m_buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(name);
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addWidget(m_error);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &VaultPasswordDialog::submit);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_field->setFocus();
}

// A label counts as visible only while the dialog itself is shown, so the text is empty for a
// hidden dialog too.
QString VaultPasswordDialog::errorText() const { return m_error->isVisible() ? m_error->text() : QString(); }

void VaultPasswordDialog::submit() {
    const QString typed = m_field->text();
    if (typed.isEmpty())
        return;
    if (!m_validate) {
        m_password = typed;
        accept();
        return;
    }
    validateAndAccept(typed);
}

QCoro::Task<void> VaultPasswordDialog::validateAndAccept(QString typed) {
    QPointer<VaultPasswordDialog> self(this);
    // Disabling the buttons and the field prevents a second submission while this check is
    // pending.
    m_buttons->setEnabled(false);
    m_field->setEnabled(false);
    const Validate validate = m_validate; // kept alive here should the dialog go away
    std::optional<QString> accepted;
    std::optional<QString> failure; // the vault could not be read: no verdict on the password
    try {
        accepted = co_await validate(typed);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    } catch (...) {
        failure = tr("unknown error");
    }
    // Logged before the check on self, so the failure is recorded even if the dialog is gone.
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultPasswordDialog] checking the password failed: ") + *failure;
    if (!self)
        co_return;
    m_buttons->setEnabled(true);
    m_field->setEnabled(true);
    if (accepted) {
        // Keeps the validator's form of the password, which may differ from what was typed.
        m_password = accepted;
        accept();
        co_return;
    }
    m_error->setText(failure ? tr("The vault could not be read: %1").arg(*failure)
                            : tr("Incorrect password. Please try again."));
    m_error->setVisible(true);
    // The refused text is selected, so typing replaces it.
    m_field->selectAll();
    m_field->setFocus();
}

QCoro::Task<std::optional<QString>> VaultPasswordDialog::ask(QWidget *parent, QString vaultName, QString sourceLabel,
                                                             Validate validate) {
    QPointer<VaultPasswordDialog> dialog(new VaultPasswordDialog(vaultName, sourceLabel, std::move(validate), parent));
    dialog->open();
    // open() returns at once and the event loop doesn't run before the wait begins, so the closing
    // signal can't be missed.
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    co_await closed;
    if (!dialog)
        co_return std::nullopt;
    const std::optional<QString> answer = dialog->result() == QDialog::Accepted ? dialog->password() : std::nullopt;
    // The answer is copied above, before the dialog is scheduled for deletion.
    dialog->deleteLater();
    co_return answer;
}

} // namespace zd
