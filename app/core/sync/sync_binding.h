#pragma once
// Where a vault syncs and how: endpoint descriptions, the per-vault sync switch and
// interval kept inside the vault, the fingerprint that names one endpoint for one vault,
// the marker recording which endpoint the local sync state belongs to, and the resets that
// clear that state when the endpoint changes.
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zd::sync {

struct SyncBinding {
    QString provider; // "webdav", "local_folder" or "lan_hub"
    std::optional<QString> connectionProfileId;
    std::optional<QString> localFolderPath;
    std::optional<QString> lanHubFingerprint;

    nlohmann::ordered_json toJson() const;
    // No binding for anything but an object or for a blank provider; throws
    // std::invalid_argument when a known key holds something other than text.
    static std::optional<SyncBinding> fromJson(const nlohmann::ordered_json &value);
    bool isComplete() const;
    QString toString() const;
    bool operator==(const SyncBinding &) const = default;
};

struct VaultSyncConfig {
    bool enabled = false;
    int intervalSeconds = 900;
    std::optional<QString> remotePath;
    QString conflictPolicy = QStringLiteral("keep_both");
    bool syncReminders = true;

    static QString configPath(const QString &vaultDir);
    // The defaults for a missing, unreadable or malformed file; never throws.
    static VaultSyncConfig loadSync(const QString &vaultDir);
    // Throws std::invalid_argument on a value of the wrong type.
    static VaultSyncConfig fromJson(const nlohmann::ordered_json &object);
    nlohmann::ordered_json toJson() const;
    // Replaces the file atomically; throws zd::IoError when it cannot be written.
    QCoro::Task<void> save(QString vaultDir) const;
    VaultSyncConfig copyWith(std::optional<bool> enabled, std::optional<int> intervalSeconds,
                             std::optional<bool> syncReminders) const;
    QString toString() const;
    bool operator==(const VaultSyncConfig &) const = default;
};

QString normalizeSyncBaseUrl(const QString &url);
QString canonLocalPath(const QString &path);
QString endpointFingerprintFor(const QString &provider, const QString &vaultId, const QString &webdavUrl,
                               const QString &webdavUser, const QString &localFolderPath,
                               const QString &hubFingerprint);
bool isEndpointFingerprint(const QString &text);

// The change keys of a configuration pass.
QString bindingsKeyOf(const QList<SyncBinding> &bindings);
QString vaultConfigKeyOf(const VaultSyncConfig &config);

inline const QString kCorruptEndpointMarker = QStringLiteral("__corrupt__");
QString endpointMarkerFile(const QString &vaultDir);
// Replaces the marker atomically; a failure is logged, not raised.
QCoro::Task<void> writeEndpointFingerprint(QString vaultDir, QString fingerprint);
// None without a marker, the fingerprint when well formed, kCorruptEndpointMarker otherwise.
QCoro::Task<std::optional<QString>> readEndpointFingerprint(QString vaultDir);

struct SyncStateResetResult {
    QStringList removed;
    QStringList failed;
    // The conflict list stayed because it still lists unresolved conflicts (or could not be
    // read); not a failure.
    bool keptConflictRecords = false;
    bool clean() const { return failed.isEmpty(); }
};
// Deletes the named entries of `folder` without following links; one failure never stops
// the rest. `folders` deletes them recursively as folders.
void removeFilesSafely(const QString &folder, const QStringList &names, bool folders, SyncStateResetResult &result);
// Removes the base index and remote ETag kept directly in ".sync" (the one-base layout).
QCoro::Task<SyncStateResetResult> resetEndpointBinding(QString vaultDir);
// Removes every piece of merge history, so the next round starts as a first contact;
// the vault's own settings, marker, vault id and activity log stay. The conflict list stays
// too while it lists unresolved conflicts or cannot be read (conflictListAtReset).
QCoro::Task<SyncStateResetResult> resetSyncState(QString vaultDir);
// Runs resetEndpointBinding when the one-base layout is still present; never fails.
QCoro::Task<void> cleanupLegacyFlatBinding(QString vaultDir);

} // namespace zd::sync
