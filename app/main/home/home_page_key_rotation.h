#pragma once
// A password changed on another device reaches this one as a new "mk.json" on the sync
// endpoint. The round stops until the user types the new password and the vault's keys are
// moved under it; a key that cannot be confirmed changes nothing.
#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;

struct RemoteKeyRotationHooks {
    std::function<bool()> pageShown;
    std::function<EncryptedRepo *()> store;
    std::function<std::optional<QString>()> vaultFolder;
    // The master password dialog, not checked against the local key file; none when cancelled.
    std::function<QCoro::Task<std::optional<QString>>(QString prompt)> askPassword;
    // The sync endpoint's vault metadata; none when it could not be read.
    std::function<QCoro::Task<std::optional<QString>>()> fetchCloudVaultMeta;
    std::function<void()> markKdfDowngradeDetected;
    std::function<void(QString message)> snack;
};

// True only when the vault now uses the key of the received "mk.json" text.
QCoro::Task<bool> adoptRemoteKeyFile(QString mkText, RemoteKeyRotationHooks hooks);

// The lower-case hexadecimal SHA-256 of the vault's "mk.json"; empty without a folder or file.
QString localMkFingerprint(const std::optional<QString> &vaultFolder);

} // namespace zd
