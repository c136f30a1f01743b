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
    : QDialog(parent), validate_(std::move(validate)), field_(new QLineEdit(this)), error_(new QLabel(this)),
      buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this)) {
    setObjectName(QStringLiteral("vaultPasswordDialog"));
    setWindowTitle(vaultName);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(vaultName, this);
    name->setObjectName(QStringLiteral("vaultName"));
    auto *label = new QLabel(sourceLabel, this);
    label->setObjectName(QStringLiteral("sourceLabel"));
    field_->setObjectName(QStringLiteral("passwordField"));
    field_->setEchoMode(QLineEdit::Password);
    error_->setObjectName(QStringLiteral("passwordError"));
    error_->setVisible(false);
    buttons_->setObjectName(QStringLiteral("passwordButtons"));
    buttons_->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons_->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    layout->addWidget(name);
    layout->addWidget(label);
    layout->addWidget(field_);
    layout->addWidget(error_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &VaultPasswordDialog::submit);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    field_->setFocus();
}

QString VaultPasswordDialog::errorText() const { return error_->isVisible() ? error_->text() : QString(); }

void VaultPasswordDialog::submit() {
    const QString typed = field_->text();
    if (typed.isEmpty())
        return;
    if (!validate_) {
        password_ = typed;
        accept();
        return;
    }
    validateAndAccept(typed);
}

QCoro::Task<void> VaultPasswordDialog::validateAndAccept(QString typed) {
    QPointer<VaultPasswordDialog> self(this);
    buttons_->setEnabled(false);
    field_->setEnabled(false);
    const Validate validate = validate_; // kept alive here should the dialog go away
    std::optional<QString> accepted;
    std::optional<QString> failure; // the vault could not be read: no verdict on the password
    try {
        accepted = co_await validate(typed);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    } catch (...) {
        failure = tr("unknown error");
    }
    if (failure)
        qWarning().noquote() << QStringLiteral("[VaultPasswordDialog] checking the password failed: ") + *failure;
    if (!self)
        co_return;
    buttons_->setEnabled(true);
    field_->setEnabled(true);
    if (accepted) {
        password_ = accepted;
        accept();
        co_return;
    }
    error_->setText(failure ? tr("The vault could not be read: %1").arg(*failure)
                            : tr("Incorrect password. Please try again."));
    error_->setVisible(true);
    field_->selectAll();
    field_->setFocus();
}

QCoro::Task<std::optional<QString>> VaultPasswordDialog::ask(QWidget *parent, QString vaultName, QString sourceLabel,
                                                             Validate validate) {
    QPointer<VaultPasswordDialog> dialog(new VaultPasswordDialog(vaultName, sourceLabel, std::move(validate), parent));
    dialog->open();
    auto closed = qCoro(dialog.data(), &QDialog::finished);
    co_await closed;
    if (!dialog)
        co_return std::nullopt;
    const std::optional<QString> answer = dialog->result() == QDialog::Accepted ? dialog->password() : std::nullopt;
    dialog->deleteLater();
    co_return answer;
}

} // namespace zd
