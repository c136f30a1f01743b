#pragma once
// The vault's entries in the keychain: the fingerprint of each vault's master key file.
#include <QCoro/QCoroTask>
#include <QString>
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
};

} // namespace zd
