/*
 * Makes a recovery key for the open vault and presents it, first guarding the replacement of an
 * existing one. setupRecoveryKeyFlow runs in order: confirmation, password check, creation, then
 * presentation through two closures, one showing the key and one recording whether it was saved.
 * Callbacks of the host take the place of the built-in dialogs where they are set. The vault and
 * the page can both go away during a wait, so the code tests them again after waiting.
 */
#include "views/dialogs/recovery_key_flow.h"

#include "services/files/file_service.h"
#include "l10n/localization_scope.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/recovery_key.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/errors.h"
#include "views/dialogs/master_password_dialog.h"
#include "views/dialogs/recovery_key_setup_dialog.h"

#include <QBoxLayout>
#include <QCoro/QCoroSignal>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace zd {

namespace {

struct ReplaceTexts {
    QString title, body, cancel, create;
};

ReplaceTexts replaceTexts() {
    return {S::current().dialog_replace_recovery_key_title(), S::current().dialog_replace_recovery_key_body(),
            S::current().dialog_cancel(), S::current().dialog_create_new_recovery_key()};
}

} // namespace

QCoro::Task<bool> confirmReplaceRecoveryKey(QWidget *context) {
    const ReplaceTexts texts = replaceTexts();
    // A parent that is destroyed takes the dialog with it; the guarded pointer then turns null
    // instead of dangling.
    QPointer<QDialog> dialog(new QDialog(context));
    dialog->setObjectName(QStringLiteral("confirmReplaceRecoveryKey"));
    dialog->setModal(true);
    dialog->setWindowTitle(texts.title);
    auto *column = new QVBoxLayout(dialog);
    auto *title = new QLabel(texts.title, dialog);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont bold = title->font();
    bold.setWeight(QFont::DemiBold);
    title->setFont(bold);
    column->addWidget(title);
    auto *body = new QLabel(texts.body, dialog);
    body->setObjectName(QStringLiteral("dialogText"));
    body->setWordWrap(true);
    column->addWidget(body);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(texts.cancel, dialog);
    cancel->setObjectName(QStringLiteral("replace_cancel"));
    auto *create = new QPushButton(texts.create, dialog);
    create->setObjectName(QStringLiteral("replace_create"));
    row->addWidget(cancel);
    row->addWidget(create);
    column->addLayout(row);
    // Both buttons, like Escape, end in `finished`, the one signal awaited below; only accept()
    // gives a true answer.
    QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(create, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    // A dialog destroyed during the wait counts as a refusal, and there is nothing left to delete.
    if (!dialog)
        co_return false;
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

// `host` is taken by value so that its callbacks live in the coroutine across every wait.
QCoro::Task<void> setupRecoveryKeyFlow(RecoveryKeyFlowHost host) {
    FileService &files = FileService::instance();
    // Raised outside the try block below, so it reaches the caller and not the snack.
    if (!files.hasRepo())
        throw StateError(QStringLiteral("FileService not initialized"));
    // Locking or closing the vault during a wait may destroy the repo, so this pointer is tested
    // again before later use.
    QPointer<EncryptedRepo> repo(&files.repo());
    // A host without `pageShown` counts as shown.
    const auto shown = [&host] { return !host.pageShown || host.pageShown(); };

    // A vault without a key has nothing to lose, so it skips straight to creation with no question
    // asked.
    if (repo->hasRecovery()) {
        bool replace = false;
        if (host.confirmReplace) {
            replace = co_await host.confirmReplace();
        } else {
            replace = co_await confirmReplaceRecoveryKey(host.context);
        }
        if (!replace || !shown())
            co_return;
        // The default goes into the coroutine's own copy of the host; the caller's struct is not
        // changed.
        if (!host.askCurrentPassword) {
            QPointer<QWidget> context(host.context);
            host.askCurrentPassword = [context](CurrentPasswordCheck check) -> QCoro::Task<std::optional<QString>> {
                MasterPasswordOptions options;
                options.onValidate = std::move(check);
                QCoro::Task<MasterPasswordResult> asking =
                    showMasterPasswordDialog(context.data(), MasterPasswordMode::enterOldMaster, std::move(options));
                const MasterPasswordResult result = co_await asking;
                co_return result.password;
            };
        }
        // Follows the PasswordCheck convention: no value accepts, a text is the refusal to show. A
        // vault that has gone is an error, not a wrong password.
        CurrentPasswordCheck check = [repo](QString password) -> QCoro::Task<std::optional<QString>> {
            if (!repo)
                throw StateError(S::current().dialog_vault_not_unlocked());
            const bool right = co_await repo->verifyVaultPassword(password);
            if (right)
                co_return std::nullopt;
            co_return S::current().dialog_incorrect_password_please_try_again();
        };
        QCoro::Task<std::optional<QString>> asking = host.askCurrentPassword(std::move(check));
        const std::optional<QString> password = co_await asking;
        // The password serves only as a gate, since `check` has already tested it; creating the
        // key below does not use it.
        if (!password || password->isEmpty())
            co_return;
    }

    // Collected in the handler and shown after it, so creating and presenting the key share one
    // place for reporting errors.
    std::optional<QString> failure;
    try {
        if (!repo)
            throw StateError(S::current().dialog_vault_not_unlocked());
        const QString key = co_await repo->setupRecoveryKey();
        // Read after setupRecoveryKey so that the marker belongs to the new wrapped key, not to
        // the replaced one.
        const std::optional<QString> markerId = repo ? recoveryKeyMarkerId(repo->recoveryWrappedMk()) : std::nullopt;
        std::optional<QString> vaultName;
        if (host.vaultFolder) {
            if (const std::optional<QString> folder = host.vaultFolder()) {
                vaultName = readVaultLabelSync(*folder);
            }
        }
        // `host` is captured by copy, so the closure does not depend on this function's locals.
        std::function<QCoro::Task<void>(bool)> mark = [host, markerId](bool confirmed) -> QCoro::Task<void> {
            if (host.markRecoveryKey) {
                co_await host.markRecoveryKey(markerId, confirmed);
            } else {
                co_await recordRecoveryLaterMark(markerId, confirmed);
            }
        };
        std::function<QCoro::Task<bool>()> show = [host, key, vaultName]() -> QCoro::Task<bool> {
            bool confirmed = false;
            // The page may have been left while the key was being made. The key is then not shown
            // and the answer is false, so it counts as unconfirmed.
            if (host.pageShown && !host.pageShown()) {
                confirmed = false;
            } else if (host.showKey) {
                confirmed = co_await host.showKey(key, vaultName);
            } else {
                confirmed = co_await showRecoveryKeySetupDialog(host.context, key, false, vaultName);
            }
            co_return confirmed;
        };
        QCoro::Task<bool> presenting = presentRecoveryKey(std::move(mark), std::move(show));
        (void)co_await presenting;
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    // No message is given once the page has gone, as nobody is there to read it.
    if (failure && shown() && host.showSnack)
        host.showSnack(S::current().dialog_recovery_key_setup_failed() +
                       *failure);
}

} // namespace zd
