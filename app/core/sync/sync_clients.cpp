// The endpoint-facing operations of the sync controller: building the client of the
// provider, the shared folder's sentinel, the WebDAV registry, the key file upload and
// the device id.
#include "core/sync/sync_clients.h"

#include "core/diagnostics/diagnostic_log.h"
#include "core/lan_hub_client/lan_hub_sync_adapter.h"
#include "core/nearby/nearby_client.h"
#include "core/nearby/nearby_device_identity.h"
#include "core/sync/cloud_registry.h"
#include "core/sync/connection_profiles.h"
#include "core/sync/local_folder_sync_adapter.h"
#include "core/sync/sync_binding.h"
#include "core/sync/sync_controller.h"
#include "core/sync/webdav_client.h"
#include "core/sync/webdav_sync_adapter.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>

namespace zd::sync {

namespace {

QString isoNow(const QDateTime &now) { return now.toUTC().toString(Qt::ISODateWithMs); }

QString trimmed(const std::optional<QString> &text) { return text ? text->trimmed() : QString(); }

} // namespace

QString webDavVaultsBaseUrl(const QString &url) {
    QString base = normalizeSyncBaseUrl(url);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    return base + kWebDavVaultsFolder + QLatin1Char('/');
}

QString newDeviceIdAt(qint64 epochMs) { return QString::number(epochMs, 36).toLower(); }

void ensureSentinelFile(const QString &folder, const QString &deviceId, const QDateTime &now) {
    const QString path = folder + QLatin1Char('/') + kSentinelFileName;
    if (QFileInfo::exists(path))
        return;
    Json doc = Json::object();
    doc["formatVersion"] = 1;
    doc["app"] = "DaveruzNotes";
    doc["createdAt"] = isoNow(now).toStdString();
    doc["lastAccessDeviceId"] = deviceId.toStdString();
    doc["lastAccessAt"] = isoNow(now).toStdString();
    doc["vaults"] = Json::object();
    writeFileAtomic(path, dumpJson(doc));
}

void updateSentinelFile(const QString &folder, const QString &vaultId, const QString &label, bool encrypted,
                        const QString &deviceId, const QDateTime &now) {
    const QString path = folder + QLatin1Char('/') + kSentinelFileName;
    Json doc = Json::object();
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) {
        if (auto parsed = parseJson(f.readAll()); parsed && parsed->is_object())
            doc = std::move(*parsed);
        else
            qWarning("[SyncCtrl] sentinel file unreadable, starting afresh");
    }
    Json vaults = doc.contains("vaults") && doc["vaults"].is_object() ? doc["vaults"] : Json::object();
    Json entry = Json::object();
    entry["displayName"] = label.toStdString();
    entry["isEncrypted"] = encrypted;
    entry["lastSyncAt"] = isoNow(now).toStdString();
    vaults[vaultId.toStdString()] = entry;
    doc["vaults"] = vaults;
    doc["formatVersion"] = 1;
    doc["app"] = "DaveruzNotes";
    doc["lastAccessDeviceId"] = deviceId.toStdString();
    doc["lastAccessAt"] = isoNow(now).toStdString();
    writeFileAtomic(path, dumpJson(doc));
}

QString folderWriteTest(const QString &folder) {
    const QString path = folder + QLatin1Char('/') + kWriteTestFileName;
    QFile f(path);
    if (!openOwnerOnly(f, QIODevice::WriteOnly | QIODevice::Truncate))
        return f.errorString();
    if (f.write("test") != 4 || !f.flush()) {
        const QString why = f.errorString();
        f.close();
        QFile::remove(path);
        return why;
    }
    f.close();
    if (!QFile::remove(path))
        return QStringLiteral("cannot remove %1").arg(kWriteTestFileName);
    return {};
}

// ---- controller: clients ----

QCoro::Task<std::shared_ptr<SyncClient>> SyncController::buildSyncClientFromSettings() {
    const AppSettings settings = m_config.getSettings();
    const QString provider = settings.syncProvider;
    if (provider == QStringLiteral("webdav"))
        co_return co_await buildWebDavSyncClient(settings);
    if (provider == QStringLiteral("local_folder"))
        co_return buildLocalFolderSyncClient(settings);
    if (provider == QStringLiteral("lan_hub")) {
        QCoro::Task<std::shared_ptr<SyncClient>> building = buildLanHubSyncClient(settings);
        co_return co_await std::move(building);
    }
    log(QStringLiteral("[SyncCtrl] buildClient: unknown provider ") + provider);
    co_return std::shared_ptr<SyncClient>();
}

QCoro::Task<std::shared_ptr<SyncClient>> SyncController::buildWebDavSyncClient(AppSettings settings) {
    const QString url = trimmed(settings.webdavUrl);
    const QString user = trimmed(settings.webdavUser);
    const QString key = url + QLatin1Char('|') + user;
    std::optional<QString> password;
    QString readFailure;
    try {
        if (m_config.readPassword)
            password = co_await m_config.readPassword(key);
        else
            password = co_await SyncKeychain::readPassword(key);
    } catch (const std::exception &e) {
        readFailure = errorMessage(e);
    }
    if (!readFailure.isNull())
        log(QStringLiteral("[SyncCtrl] buildClient(webdav): keychain read failed: ") + readFailure);
    const bool found = password && !password->isEmpty();
    log(QStringLiteral("[SyncCtrl] buildClient(webdav): url=%1, user=%2, key=%3, pwdFound=%4")
            .arg(redactUrl(url), redactId(user), redactId(key), found ? QStringLiteral("true") : QStringLiteral("false")));
    if (url.isEmpty() || user.isEmpty() || !found)
        co_return std::shared_ptr<SyncClient>();

    // The vaults folder must exist below the base; a failure here shows in the first round.
    {
        auto probe = std::make_shared<WebDavClient>(normalizeSyncBaseUrl(url), *password, user,
                                                    settings.webdavSkipCertVerification);
        QString failure;
        try {
            co_await probe->ensureDir(kWebDavVaultsFolder);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull())
            log(QStringLiteral("[SyncCtrl] buildClient(webdav): ensure vaults folder: ") + failure);
        probe->close();
    }
    auto client =
        std::make_shared<WebDavClient>(webDavVaultsBaseUrl(url), *password, user, settings.webdavSkipCertVerification);
    if (m_webDavClient) {
        m_webDavClient->close();
        carryOverAndDisposeService();
    }
    m_webDavClient = client;
    co_return std::make_shared<WebDavSyncAdapter>(client);
}

QCoro::Task<std::shared_ptr<SyncClient>> SyncController::buildLanHubSyncClient(AppSettings settings) {
    static const QRegularExpression fingerprintPattern(QStringLiteral("^[0-9a-f]{64}$"));
    const QString fingerprint = trimmed(settings.lanHubFingerprint).toLower();
    const QString host = trimmed(settings.lanHubHost);
    const int port = settings.lanHubPort.value_or(0);
    if (!fingerprintPattern.match(fingerprint).hasMatch()) {
        log(QStringLiteral("[SyncCtrl] buildClient(lan_hub): fingerprint missing or malformed"));
        co_return std::shared_ptr<SyncClient>();
    }
    if (host.isEmpty() || port < 1 || port > 65535) {
        log(QStringLiteral("[SyncCtrl] buildClient(lan_hub): host/port not configured"));
        co_return std::shared_ptr<SyncClient>();
    }
    if (!NearbyTransferClient::isAllowedTarget(host)) {
        log(QStringLiteral("[SyncCtrl] buildClient(lan_hub): host is not a private LAN IP"));
        co_return std::shared_ptr<SyncClient>();
    }
    std::optional<NearbyDeviceIdentity> identity;
    QString failure;
    try {
        QCoro::Task<NearbyDeviceIdentity> loading = NearbyIdentityStore::loadOrCreate();
        identity = co_await std::move(loading);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!identity) {
        log(QStringLiteral("[SyncCtrl] buildClient(lan_hub): device identity failed: ") + failure);
        co_return std::shared_ptr<SyncClient>();
    }
    closeHubAdapter();
    std::shared_ptr<LanHubSyncAdapter> adapter;
    try {
        adapter = std::make_shared<LanHubSyncAdapter>(host, fingerprint, *identity, quint16(port));
    } catch (const std::exception &e) {
        log(QStringLiteral("[SyncCtrl] buildClient(lan_hub): ") + errorMessage(e));
        co_return std::shared_ptr<SyncClient>();
    }
    m_hubAdapter = adapter;
    co_return adapter;
}

void SyncController::closeHubAdapter() {
    if (m_hubAdapter)
        m_hubAdapter->close();
    m_hubAdapter.reset();
}

QCoro::Task<std::shared_ptr<WebDavClient>> SyncController::buildWebDavClient() {
    const AppSettings settings = m_config.getSettings();
    if (settings.syncProvider != QStringLiteral("webdav"))
        co_return std::shared_ptr<WebDavClient>();
    const QString url = trimmed(settings.webdavUrl);
    const QString user = trimmed(settings.webdavUser);
    const QString key = url + QLatin1Char('|') + user;
    std::optional<QString> password;
    if (m_config.readPassword)
        password = co_await m_config.readPassword(key);
    else
        password = co_await SyncKeychain::readPassword(key);
    if (url.isEmpty() || user.isEmpty() || !password || password->isEmpty())
        co_return std::shared_ptr<WebDavClient>();
    co_return std::make_shared<WebDavClient>(webDavVaultsBaseUrl(url), *password, user, settings.webdavSkipCertVerification);
}

std::shared_ptr<SyncClient> SyncController::buildLocalFolderSyncClient(const AppSettings &settings) {
    const QString path = trimmed(settings.localFolderPath);
    if (path.isEmpty()) {
        log(QStringLiteral("[SyncCtrl] buildClient(local_folder): path is empty"));
        return nullptr;
    }
    if (!QFileInfo(path).isDir()) {
        log(QStringLiteral("[SyncCtrl] buildClient(local_folder): directory does not exist: ") + path);
        return nullptr;
    }
    if (const QString why = folderWriteTest(path); !why.isEmpty()) {
        log(QStringLiteral("[SyncCtrl] buildClient(local_folder): directory not writable: ") + why);
        return nullptr;
    }
    try {
        ensureSentinelFile(path, getOrCreateDeviceId(), QDateTime::currentDateTimeUtc());
    } catch (const std::exception &e) {
        log(QStringLiteral("[SyncCtrl] buildClient(local_folder): sentinel file: ") + errorMessage(e));
        return nullptr;
    }
    // No LAN hub runs in this build, so no hub of this device serves the folder.
    auto adapter = std::make_shared<LocalFolderSyncAdapter>(path, [] { return false; });
    m_activeClient = adapter;
    return adapter;
}

// ---- controller: registries and key file ----

QCoro::Task<void> SyncController::registerVaultInCloud(QString displayName, std::optional<QDateTime> nameTime,
                                                       QString vaultId, bool isEncrypted) {
    std::shared_ptr<WebDavClient> client = co_await buildWebDavClient();
    if (!client)
        co_return;
    std::exception_ptr failure;
    try {
        CloudRegistry registry(client);
        const QString deviceId = getOrCreateDeviceId();
        const QString deviceName = DeviceInfo::generateDeviceName();
        const std::optional<VaultMetadata> existing = co_await registry.getVault(vaultId);
        if (!existing) {
            VaultMetadata record;
            record.vaultId = vaultId;
            record.displayName = displayName;
            record.createdAt = QDateTime::currentDateTimeUtc();
            record.lastSyncAt = record.createdAt;
            record.lastSyncDeviceId = deviceId;
            record.lastSyncDeviceName = deviceName;
            record.isEncrypted = isEncrypted;
            record.displayNameUpdatedAt = nameTime;
            co_await registry.registerVault(record);
        } else {
            co_await registry.updateVaultSyncInfo(vaultId, deviceId, deviceName, displayName, nameTime);
        }
        (void)co_await registry.registerDevice(deviceId);
    } catch (...) {
        failure = std::current_exception();
    }
    client->close();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<std::optional<std::pair<QString, std::optional<QDateTime>>>>
SyncController::pullCloudDisplayName(QString vaultId) {
    std::shared_ptr<WebDavClient> client;
    std::optional<std::pair<QString, std::optional<QDateTime>>> out;
    QString failure;
    try {
        client = co_await buildWebDavClient();
        if (client) {
            CloudRegistry registry(client);
            if (const auto found = co_await registry.getVault(vaultId))
                out = std::make_pair(found->displayName, found->displayNameUpdatedAt);
        }
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull())
        log(QStringLiteral("[SyncCtrl] pullCloudDisplayName failed: ") + failure);
    if (client)
        client->close();
    co_return out;
}

QCoro::Task<void> SyncController::updateSentinelRegistry(QString folder, QString vaultId, QString label,
                                                         bool encrypted) {
    updateSentinelFile(folder, vaultId, label, encrypted, getOrCreateDeviceId(), QDateTime::currentDateTimeUtc());
    co_return;
}

QCoro::Task<void> SyncController::pushMkJson(QString vaultDir) {
    if (m_vaultId.isEmpty()) {
        log(QStringLiteral("[SyncCtrl] pushMkJson: no active vaultId"));
        co_return;
    }
    const QString file = vaultDir + QStringLiteral("/mk.json");
    if (!QFileInfo::exists(file))
        co_return;
    if (m_activeClient) {
        QString failure;
        try {
            co_await m_activeClient->uploadFile(m_vaultId, QStringLiteral("mk.json"), file);
        } catch (const std::exception &e) {
            failure = errorMessage(e);
        }
        if (!failure.isNull()) {
            log(QStringLiteral("[SyncCtrl] pushMkJson via SyncClient failed: ") + failure);
            throw IoError(failure);
        }
        log(QStringLiteral("[SyncCtrl] ✅ Pushed mk.json via SyncClient (%1)").arg(m_vaultId));
        co_return;
    }
    log(QStringLiteral("[SyncCtrl] pushMkJson: no active sync client/vaultId"));
}

QCoro::Task<std::optional<QString>> SyncController::fetchCloudVaultMeta() {
    if (!m_activeClient || m_vaultId.isEmpty())
        co_return std::nullopt;
    std::optional<QString> out;
    QString failure;
    try {
        out = co_await m_activeClient->readVaultMeta(m_vaultId);
    } catch (const std::exception &e) {
        failure = errorMessage(e);
    }
    if (!failure.isNull()) {
        log(QStringLiteral("[SyncCtrl] fetchCloudVaultMeta failed: ") + failure);
        co_return std::nullopt;
    }
    co_return out;
}

QString SyncController::getOrCreateDeviceId() {
    if (m_deviceId)
        return *m_deviceId;
    std::optional<QString> stored;
    if (m_config.readPreference) {
        stored = m_config.readPreference(kDeviceIdPreference);
    } else {
        QSettings prefs;
        if (prefs.contains(kDeviceIdPreference))
            stored = prefs.value(kDeviceIdPreference).toString();
    }
    if (!stored || stored->trimmed().isEmpty()) {
        stored = newDeviceIdAt(QDateTime::currentMSecsSinceEpoch());
        if (m_config.writePreference) {
            m_config.writePreference(kDeviceIdPreference, *stored);
        } else {
            QSettings prefs;
            prefs.setValue(kDeviceIdPreference, *stored);
            prefs.sync();
            if (prefs.status() != QSettings::NoError)
                qWarning("[SyncCtrl] the device id could not be stored");
        }
    }
    m_deviceId = stored;
    return *m_deviceId;
}

} // namespace zd::sync
