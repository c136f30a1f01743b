#include "views/dialogs/recovery_key_flow.h"

#include "services/files/file_service.h"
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
#include <QLocale>
#include <QPointer>
#include <QPushButton>

namespace zd {

namespace {

struct ReplaceTexts {
    QString title, body, cancel, create;
};

ReplaceTexts replaceTexts() {
    const QString lang = QLocale().name().left(2).toLower();
    if (lang == QLatin1String("zh"))
        return {QString::fromUtf8("生成一把新的恢复密钥？"), QString::fromUtf8("会生成一把新的，旧的那把作废。"),
                QString::fromUtf8("取消"), QString::fromUtf8("生成新密钥")};
    if (lang == QLatin1String("de"))
        return {QString::fromUtf8("Neuen Wiederherstellungsschlüssel erstellen?"),
                QString::fromUtf8("Es wird ein neuer Schlüssel erzeugt, und der alte funktioniert dann nicht mehr."),
                QStringLiteral("Abbrechen"), QStringLiteral("Neu erstellen")};
    return {QStringLiteral("Create a new recovery key?"),
            QStringLiteral("A new key will be generated and the old one will stop working."), QStringLiteral("Cancel"),
            QStringLiteral("Create new key")};
}

QString localized(const char *en, const char *zh, const char *de) {
    const QString lang = QLocale().name().left(2).toLower();
    if (lang == QLatin1String("zh"))
        return QString::fromUtf8(zh);
    if (lang == QLatin1String("de"))
        return QString::fromUtf8(de);
    return QString::fromUtf8(en);
}

} // namespace

QCoro::Task<bool> confirmReplaceRecoveryKey(QWidget *context) {
    const ReplaceTexts texts = replaceTexts();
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
    QObject::connect(cancel, &QPushButton::clicked, dialog.data(), &QDialog::reject);
    QObject::connect(create, &QPushButton::clicked, dialog.data(), &QDialog::accept);
    dialog->open();
    const int result = co_await qCoro(dialog.data(), &QDialog::finished);
    if (!dialog)
        co_return false;
    dialog->deleteLater();
    co_return result == QDialog::Accepted;
}

QCoro::Task<void> setupRecoveryKeyFlow(RecoveryKeyFlowHost host) {
    FileService &files = FileService::instance();
    if (!files.hasRepo())
        throw StateError(QStringLiteral("FileService not initialized"));
    QPointer<EncryptedRepo> repo(&files.repo());
    const auto shown = [&host] { return !host.pageShown || host.pageShown(); };

    if (repo->hasRecovery()) {
        bool replace = false;
        if (host.confirmReplace) {
            replace = co_await host.confirmReplace();
        } else {
            replace = co_await confirmReplaceRecoveryKey(host.context);
        }
        if (!replace || !shown())
            co_return;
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
        CurrentPasswordCheck check = [repo](QString password) -> QCoro::Task<std::optional<QString>> {
            if (!repo)
                throw StateError(QObject::tr("Vault not unlocked"));
            const bool right = co_await repo->verifyVaultPassword(password);
            if (right)
                co_return std::nullopt;
            co_return localized("Incorrect password. Please try again.", "密码不正确，请重试。",
                                "Falsches Passwort. Versuch es noch einmal.");
        };
        QCoro::Task<std::optional<QString>> asking = host.askCurrentPassword(std::move(check));
        const std::optional<QString> password = co_await asking;
        if (!password || password->isEmpty())
            co_return;
    }

    std::optional<QString> failure;
    try {
        if (!repo)
            throw StateError(QObject::tr("Vault not unlocked"));
        const QString key = co_await repo->setupRecoveryKey();
        const std::optional<QString> markerId = repo ? recoveryKeyMarkerId(repo->recoveryWrappedMk()) : std::nullopt;
        std::optional<QString> vaultName;
        if (host.vaultFolder) {
            if (const std::optional<QString> folder = host.vaultFolder()) {
                vaultName = readVaultLabelSync(*folder);
            }
        }
        std::function<QCoro::Task<void>(bool)> mark = [host, markerId](bool confirmed) -> QCoro::Task<void> {
            if (host.markRecoveryKey) {
                co_await host.markRecoveryKey(markerId, confirmed);
            } else {
                co_await recordRecoveryLaterMark(markerId, confirmed);
            }
        };
        std::function<QCoro::Task<bool>()> show = [host, key, vaultName]() -> QCoro::Task<bool> {
            bool confirmed = false;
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
    if (failure && shown() && host.showSnack)
        host.showSnack(localized("Recovery key setup failed: ", "恢复密钥设置失败：",
                                 "Wiederherstellungsschlüssel konnte nicht eingerichtet werden: ") +
                       *failure);
}

} // namespace zd
