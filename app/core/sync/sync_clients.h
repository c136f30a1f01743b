#pragma once
// The endpoint side of the sync controller: the device id's text form and the shared
// folder's sentinel file that marks it as a sync root and lists its vaults.
#include <QDateTime>
#include <QString>

namespace zd::sync {

inline const QString kSentinelFileName = QStringLiteral(".daveruz_sync_root.json");
inline const QString kWriteTestFileName = QStringLiteral(".daveruz_write_test");
inline const QString kDeviceIdPreference = QStringLiteral("sync_device_id_v1");
// The folder below the WebDAV base URL that holds every vault folder.
inline const QString kWebDavVaultsFolder = QStringLiteral("QuenVaults");
// The normalised base URL with the vaults folder below it ("…/QuenVaults/").
QString webDavVaultsBaseUrl(const QString &url);

// Milliseconds since the epoch in base 36 (digits and lower-case letters).
QString newDeviceIdAt(qint64 epochMs);

// Writes a fresh sentinel (empty "vaults") when the folder has none; an existing one stays.
// Raises IoError when it cannot be written.
void ensureSentinelFile(const QString &folder, const QString &deviceId, const QDateTime &now);
// Records the vault in the sentinel, keeping every other key and vault; an unreadable file
// is replaced by a fresh object. Written atomically; raises IoError.
void updateSentinelFile(const QString &folder, const QString &vaultId, const QString &label, bool encrypted,
                        const QString &deviceId, const QDateTime &now);
// Writes and removes the write test file; the error text when that fails, else empty.
QString folderWriteTest(const QString &folder);

} // namespace zd::sync
