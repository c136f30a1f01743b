#pragma once
// Saved accounts for a WebDAV server or an AI provider, activated one per slot. Activating
// copies a profile's fields into the live settings and its secret into the store the slot's
// consumer reads; secrets live only in the keychain ("cp:<id>" per profile, "sync_pwd_…"
// for the live WebDAV password), never in a profile record or the settings file.
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace zd {
struct AppSettings;
}

namespace zd::sync {

enum class ConnectionKind { webdav, ai };
QString connectionKindWire(ConnectionKind kind);
std::optional<ConnectionKind> connectionKindFromWire(const std::optional<QString> &text);

struct ConnectionProfile {
    QString id;
    ConnectionKind kind = ConnectionKind::webdav;
    QString name;
    QString url;
    QString user;
    bool skipCertVerification = false;
    QString providerType;
    QString model;

    nlohmann::ordered_json toJson() const;
    // None for a non-object, a blank id or an unknown kind; throws std::invalid_argument
    // when a text member holds another JSON type.
    static std::optional<ConnectionProfile> fromJson(const nlohmann::ordered_json &value);
    ConnectionProfile copyWith(std::optional<QString> name, std::optional<QString> url, std::optional<QString> user,
                               std::optional<bool> skipCertVerification) const;
    QString toString() const;
    static QString newId();
    bool operator==(const ConnectionProfile &) const = default;
};

// The valid profiles of the settings' "connectionProfiles" (invalid entries dropped; a
// mistyped member drops the whole list, logged).
QList<ConnectionProfile> profilesOf(const AppSettings &settings);
AppSettings withProfiles(const AppSettings &settings, const QList<ConnectionProfile> &profiles);

enum class ConnectionSlot { webdav, aiPrimary, aiBackup, aiEmbedding };
QString connectionSlotName(ConnectionSlot slot);

namespace ConnectionSlots {
QCoro::Task<QString> currentSecretOf(AppSettings settings, ConnectionSlot slot);
AppSettings applyFields(const AppSettings &settings, ConnectionSlot slot, const ConnectionProfile &profile,
                        const QString &secret);
ConnectionProfile captureCurrent(const AppSettings &settings, ConnectionSlot slot, const QString &name);
} // namespace ConnectionSlots

QString legacyWebdavKeychainKey(const QString &url, const QString &user);

// The WebDAV sync password in the keychain, by account (url|user).
class SyncKeychain {
public:
    static QString keyFor(const QString &account);
    // Keychain failures reach the caller.
    static QCoro::Task<std::optional<QString>> readPassword(QString account);
    // Keychain failures are logged and read as none.
    static QCoro::Task<std::optional<QString>> tryReadPassword(QString account);
    static QCoro::Task<void> savePassword(QString account, QString password);
    static QCoro::Task<void> deletePassword(QString account);
};

// A profile's own secret; failures are logged (reads give none) or, for deletes, ignored.
class ConnectionSecretStorage {
public:
    static QString keyFor(const QString &id);
    static QCoro::Task<std::optional<QString>> read(QString id);
    static QCoro::Task<void> write(QString id, QString secret);
    static QCoro::Task<void> remove(QString id);
};

class ConnectionProfileApplier {
public:
    static QCoro::Task<AppSettings> applySlot(AppSettings settings, ConnectionProfile profile, ConnectionSlot slot);
    static QCoro::Task<AppSettings> reapplyAfterEdit(AppSettings settings, ConnectionProfile edited);
    static QCoro::Task<void> mirrorAiSecretsToProfiles(AppSettings settings);
    static QCoro::Task<AppSettings> syncProfileAfterExternalWebdavSave(AppSettings settings, QString password,
                                                                       QString url, QString user);
};

struct MigrationLabels {
    QString webdav = QStringLiteral("My WebDAV");
    QString ai = QStringLiteral("AI service");
    QString aiBackup = QStringLiteral("AI backup service");
    QString aiEmbedding = QStringLiteral("AI embedding service");
};

struct LegacyConnectionSnapshot {
    QString syncProvider, webdavUrl, webdavUser;
    bool webdavSkipCertVerification = false;
    QString aiProviderType, aiBaseUrl, aiModel;
    QString aiBackupProviderType, aiBackupBaseUrl, aiBackupModel;
    QString aiEmbeddingProviderType, aiEmbeddingBaseUrl, aiEmbeddingModel;
    bool hasAiSecret = false, hasAiBackupSecret = false, hasAiEmbeddingSecret = false;

    static LegacyConnectionSnapshot of(const AppSettings &settings);
};

struct SecretCopyJob {
    QString legacyKey;
    QString profileId;
    QString toString() const { return QStringLiteral("SecretCopyJob(%1 -> %2)").arg(legacyKey, profileId); }
};

struct ConnectionMigrationPlan {
    QList<ConnectionProfile> profiles;
    QList<SecretCopyJob> secretJobs;
    std::optional<QString> webdavProfileId, aiProfileId, aiBackupProfileId, aiEmbeddingProfileId;
};

ConnectionMigrationPlan planConnectionMigration(const QList<ConnectionProfile> &existing,
                                                const LegacyConnectionSnapshot &defaults,
                                                const MigrationLabels &labels,
                                                const LegacyConnectionSnapshot &current);

class ConnectionProfileService {
public:
    // The same settings when nothing was migrated; a keychain read failure is raised and the
    // caller keeps its old settings.
    static QCoro::Task<AppSettings> migrateIfNeeded(AppSettings settings, MigrationLabels labels, bool *changed = nullptr);
};

std::optional<QString> resolveEffectiveSyncPassword(const QString &typed, const std::optional<QString> &stored);
bool shouldSkipSyncCredentialStep(bool skipRequested, const std::optional<QString> &stored);
QStringList missingSyncCredentialFields(const QString &password, const QString &passwordLabel, const QString &url,
                                        const QString &urlLabel, const QString &user, const QString &userLabel);

} // namespace zd::sync
