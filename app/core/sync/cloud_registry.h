#pragma once
// The list of vaults and the list of devices kept in ".daveruz" at a WebDAV sync root
// ("registry.json", "devices.json"), and the safe form of a vault's display name that is
// registered and used as a local folder name. Every change reads the whole file, changes it
// in memory and writes it whole, without a precondition: the later writer wins.
#include "core/sync/webdav_client.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace zd::sync {

// Control characters and \ / : * ? " < > | removed, trimmed, at most 100 characters;
// "Untitled" when nothing is left.
QString sanitizeVaultDisplayName(const QString &name);

// UTC ISO-8601 with milliseconds (and microseconds when not zero) and "Z".
QString registryTimeText(const QDateTime &time);
std::optional<QDateTime> parseRegistryTime(const QString &text);

struct VaultMetadata {
    QString vaultId;
    QString displayName;
    QDateTime createdAt;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastSyncDeviceId;
    std::optional<QString> lastSyncDeviceName;
    std::optional<QString> description;
    bool isEncrypted = true;
    std::optional<QDateTime> displayNameUpdatedAt;

    // The compact JSON object text of the record; fromJson takes the text of one object and
    // raises FormatError for a field of the wrong type.
    QByteArray toJson() const;
    static VaultMetadata fromJson(const QByteArray &objectText);
    QString toString() const;
};

struct DeviceInfo {
    QString deviceId;
    QString deviceName;
    QString platform;
    QDateTime registeredAt;
    QDateTime lastSeenAt;
    std::optional<QString> appVersion;

    QByteArray toJson() const;
    static DeviceInfo fromJson(const QByteArray &objectText);
    QString toString() const;
    DeviceInfo copyWith(const QDateTime &lastSeen) const;
    // "Linux (<host name>)" and the like; "Unknown Device" when the host name cannot be had.
    static QString generateDeviceName();
    // The running system's word: "linux", "macos", "windows", "android", "ios".
    static QString platformWord();
};

class CloudRegistry {
public:
    // `client` is rooted at the sync root; the caller closes it.
    explicit CloudRegistry(std::shared_ptr<WebDavClient> client);

    QCoro::Task<QList<VaultMetadata>> listVaults();
    QCoro::Task<std::optional<VaultMetadata>> getVault(QString vaultId);
    QCoro::Task<void> registerVault(VaultMetadata record);
    QCoro::Task<void> updateVaultSyncInfo(QString vaultId, QString deviceId, QString deviceName, QString displayName,
                                          std::optional<QDateTime> displayNameUpdatedAt);
    QCoro::Task<QList<DeviceInfo>> listDevices();
    QCoro::Task<DeviceInfo> registerDevice(QString deviceId);
    QCoro::Task<QList<VaultMetadata>> discoverAllVaults();
    QCoro::Task<QList<VaultMetadata>> scanVaultDirectories();

private:
    QCoro::Task<void> saveVaults(QList<VaultMetadata> vaults);
    QCoro::Task<void> saveDevices(QList<DeviceInfo> devices);
    QCoro::Task<void> ensureDaveruzDir();

    std::shared_ptr<WebDavClient> m_client;
};

} // namespace zd::sync
