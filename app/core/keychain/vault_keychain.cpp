#include "core/keychain/vault_keychain.h"

#include "core/keychain/keychain.h"

#include <QDebug>

namespace zd {

VaultKeychain &VaultKeychain::instance() {
    static VaultKeychain inst;
    return inst;
}

QCoro::Task<std::optional<QString>> VaultKeychain::readMkFingerprint(QString vaultId) {
    try {
        co_return co_await keychain().read(mkFpKeyFor(vaultId));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[Keychain] read failed:" << e.what();
        co_return std::nullopt;
    }
}

QCoro::Task<void> VaultKeychain::saveMkFingerprint(QString vaultId, QString fingerprint) {
    co_await keychain().write(mkFpKeyFor(vaultId), fingerprint);
}

QCoro::Task<void> VaultKeychain::deleteMkFingerprint(QString vaultId) {
    try {
        co_await keychain().remove(mkFpKeyFor(vaultId));
    } catch (const std::exception &) {
    }
}

} // namespace zd
