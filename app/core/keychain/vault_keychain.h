#pragma once
// The vault's entries in the keychain: remembered vault passwords, keyed by the canonical
// vault path, and the fingerprint of each vault's master key file.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

class VaultKeychain {
public:
    static VaultKeychain &instance();

    static QString mkFpKeyFor(const QString &vaultId) { return QStringLiteral("mk_fp_") + vaultId; }

    // The stored fingerprint; nothing when there is none or the keychain fails.
    QCoro::Task<std::optional<QString>> readMkFingerprint(QString vaultId);
    // Failures propagate.
    QCoro::Task<void> saveMkFingerprint(QString vaultId, QString fingerprint);
    // Every failure is ignored.
    QCoro::Task<void> deleteMkFingerprint(QString vaultId);

    // "vault_pwd_" + SHA-256 (hex) of the canonical vault path.
    static QString keyFor(const QString &vaultPath);
    // Keys under which older versions stored the entry (other spellings of the path).
    static QStringList legacyKeysFor(const QString &vaultPath);

    // The item's JSON object; nothing when missing, empty, not an object, or unreadable.
    QCoro::Task<std::optional<Json>> readJson(QString key);
    QCoro::Task<void> writeJson(QString key, Json object);
    // The entry under the current key, else under a legacy key (then moved to the current key).
    QCoro::Task<std::optional<Json>> locate(QString vaultPath);

    // The remembered password ("pwd", else the older "value"); nothing when none or the keychain fails.
    QCoro::Task<std::optional<QString>> readPassword(QString vaultPath);
    QCoro::Task<std::optional<QString>> readPasswordIfFingerprintMatches(QString vaultPath, QString fingerprint);
    // Failures of the current key propagate (no keychain: nothing is remembered); the
    // entries under legacy keys are then dropped, their failures ignored.
    QCoro::Task<void> savePassword(QString vaultPath, QString password);
    // The password with the vault's fingerprint: read back only while the fingerprint matches.
    QCoro::Task<void> savePasswordWithFingerprint(QString vaultPath, QString fingerprint, QString password);
    QCoro::Task<void> deletePassword(QString vaultPath);
    // Deletes the entries under every legacy key of the path; failures are ignored.
    QCoro::Task<void> dropLegacy(QString vaultPath);
};

} // namespace zd
