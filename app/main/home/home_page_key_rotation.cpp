#include "main/home/home_page_key_rotation.h"

#include "core/crypto/crypto.h"
#include "l10n/localization_scope.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <nlohmann/json.hpp>

namespace zd {

namespace {
QString wrongPassword() {
    return S::current().home_password_incorrect_or_canceled();
}

// The local key file, kept before anything of the rotation changes it.
void keepPreRotationCopy(const QString &folder) {
    const QDir vault(folder);
    const QString guard = vault.filePath(QStringLiteral(".keyguard"));
    if (!makeOwnerOnlyPath(guard))
        throw IoError(QStringLiteral("cannot create %1").arg(guard));
    const QString local = vault.filePath(QStringLiteral("mk.json"));
    if (!QFile::exists(local))
        return;
    const QString copy = QDir(guard).filePath(QStringLiteral("mk.json.pre_rotation"));
    if (QFile::exists(copy) && !QFile::remove(copy))
        throw IoError(QStringLiteral("cannot replace %1").arg(copy));
    if (!QFile::copy(local, copy))
        throw IoError(QStringLiteral("cannot copy mk.json to %1").arg(copy));
}
} // namespace

QString localMkFingerprint(const std::optional<QString> &vaultFolder) {
    if (!vaultFolder || vaultFolder->isEmpty())
        return {};
    QFile f(QDir(*vaultFolder).filePath(QStringLiteral("mk.json")));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "[Keyguard] cannot read mk.json for its fingerprint: " + f.errorString();
        return {};
    }
    return crypto::sha256Hex(f.readAll());
}

QCoro::Task<bool> adoptRemoteKeyFile(QString mkText, RemoteKeyRotationHooks hooks) {
    const auto shown = [&hooks] { return !hooks.pageShown || hooks.pageShown(); };
    const auto snack = [&](const QString &message) {
        if (shown() && hooks.snack)
            hooks.snack(message);
    };
    if (!shown())
        co_return false;
    EncryptedRepo *store = hooks.store ? hooks.store() : nullptr;
    if (!store)
        throw StateError(QStringLiteral("FileService not initialized"));
    const std::optional<QString> folder = hooks.vaultFolder ? hooks.vaultFolder() : std::nullopt;
    if (!store->isUnlocked() || !folder || folder->isEmpty())
        co_return false;

    enum class Failure { none, unsupported, wrongKey, other };
    Failure failure = Failure::none;
    QString detail;
    try {
        keepPreRotationCopy(*folder);
        const std::optional<Json> file = parseJson(mkText.toUtf8());
        if (!file || !file->is_object())
            throw FormatError(QStringLiteral("the received mk.json is not a JSON object"));
        const std::shared_ptr<const MkParams> params = MkParams::fromJson(*file);
        if (!shown())
            co_return false;
        std::optional<QString> password;
        if (hooks.askPassword)
            password = co_await hooks.askPassword(S::current().home_password_changed_on_other_device());
        if (!password || password->isEmpty())
            co_return false;
        QByteArray key = co_await deriveMkFromParams(*password, params);
        std::optional<QString> meta;
        if (hooks.fetchCloudVaultMeta)
            meta = co_await hooks.fetchCloudVaultMeta();
        const bool wasArgon2id = dynamic_cast<const Argon2idMkParams *>(store->mkParams().get()) != nullptr;
        const bool nowPbkdf2 = dynamic_cast<const Argon2idMkParams *>(params.get()) == nullptr;
        const bool accepted = co_await store->acceptRemoteRotation(mkText, meta, key, params);
        crypto::wipe(key);
        if (accepted) {
            if (wasArgon2id && nowPbkdf2 && hooks.markKdfDowngradeDetected)
                hooks.markKdfDowngradeDetected();
            qInfo("[Keyguard] adopted the password changed on another device");
            co_return true;
        }
        if (!meta || meta->trimmed().isEmpty())
            snack(S::current().home_server_unreachable_verify_password());
        else
            snack(wrongPassword());
        co_return false;
    } catch (const UnsupportedKdfException &e) {
        failure = Failure::unsupported;
        detail = QString::fromUtf8(e.what());
    } catch (const crypto::AuthenticationError &e) {
        failure = Failure::wrongKey;
        detail = e.message();
    } catch (const std::exception &e) {
        failure = Failure::other;
        detail = errorMessage(e);
    }
    switch (failure) {
    case Failure::unsupported:
        qWarning().noquote() << "[Keyguard] onMkJsonChanged: unsupported kdf (" + detail + ")";
        snack(S::current().home_vault_from_newer_version());
        break;
    case Failure::wrongKey:
        qWarning().noquote() << "[Keyguard] onMkJsonChanged: " + detail;
        snack(wrongPassword());
        break;
    case Failure::other:
    case Failure::none:
        qWarning().noquote() << "[Keyguard] onMkJsonChanged handler failed: " + detail;
        break;
    }
    co_return false;
}

} // namespace zd
