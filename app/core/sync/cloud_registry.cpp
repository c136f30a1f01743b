/*
 * Keeps the lists of vaults and devices as two JSON files in the .daveruz folder of a WebDAV
 * store. Each change is a round trip: read the whole list, edit it in memory, write the whole file
 * back. Records convert themselves to and from JSON. discoverAllVaults() falls back on a scan of
 * the folders when the vault list is empty, and registers what it finds. Bad entries in the vault
 * list are thrown to the caller, whereas an unreadable device list counts as empty.
 */
#include "core/sync/cloud_registry.h"

#include "utils/json_util.h"

#include <QSysInfo>

#include <nlohmann/json.hpp>

namespace zd::sync {
namespace {

const QString kRegistryFile = QStringLiteral(".daveruz/registry.json");
const QString kDevicesFile = QStringLiteral(".daveruz/devices.json");

Json parseObject(const QByteArray &text) {
    auto parsed = parseJson(text);
    if (!parsed || !parsed->is_object())
        throw FormatError(QStringLiteral("not a JSON object"));
    return std::move(*parsed);
}

// Absent and null give the fallback; an empty text is kept as it is, and another type throws
// FormatError. The contains() test has to come first, because operator[] on a const nlohmann
// object must not be given a missing key.
QString textField(const Json &obj, const char *key, const QString &fallback) {
    if (!obj.contains(key) || obj[key].is_null())
        return fallback;
    if (!obj[key].is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return fromStd(obj[key].get<std::string>());
}

std::optional<QString> optText(const Json &obj, const char *key) {
    if (!obj.contains(key) || obj[key].is_null())
        return std::nullopt;
    if (!obj[key].is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
    return fromStd(obj[key].get<std::string>());
}

// More lenient than optText(): a value of another type or a text that is no time counts as absent
// instead of throwing.
std::optional<QDateTime> optTime(const Json &obj, const char *key) {
    if (!obj.contains(key) || !obj[key].is_string())
        return std::nullopt;
    return parseRegistryTime(fromStd(obj[key].get<std::string>()));
}

Json timeJson(const QDateTime &t) { return toStd(registryTimeText(t)); }

} // namespace

QString sanitizeVaultDisplayName(const QString &name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        if (u < 32 || u == 127 || forbidden.contains(c))
            continue;
        out += c;
    }
    out = out.trimmed();
    // The second trim is needed because the cut at 100 UTF-16 units can fall just after a space.
    if (out.size() > 100)
        out = out.left(100).trimmed();
    return out.isEmpty() ? QStringLiteral("Untitled") : out;
}

// The time is converted first, since the "Z" is simply appended: 12:30 at UTC+2 is written as
// 10:30 with "Z".
QString registryTimeText(const QDateTime &time) {
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

// The first format that fits wins. An ISO text without an offset is read by Qt as local time
// before the conversion to UTC.
std::optional<QDateTime> parseRegistryTime(const QString &text) {
    for (const auto format : {Qt::ISODateWithMs, Qt::ISODate, Qt::RFC2822Date}) {
        QDateTime t = QDateTime::fromString(text.trimmed(), format);
        if (t.isValid())
            return t.toUTC();
    }
    return std::nullopt;
}

// ---- records ----

QByteArray VaultMetadata::toJson() const {
    // Optional fields that are unset are left out, not written as null. A new member needs a line
    // here and in fromJson(), or it is lost the next time the list is rewritten.
    Json j = Json::object();
    j["vaultId"] = toStd(vaultId);
    j["displayName"] = toStd(displayName);
    j["createdAt"] = timeJson(createdAt);
    if (lastSyncAt)
        j["lastSyncAt"] = timeJson(*lastSyncAt);
    if (lastSyncDeviceId)
        j["lastSyncDeviceId"] = toStd(*lastSyncDeviceId);
    if (lastSyncDeviceName)
        j["lastSyncDeviceName"] = toStd(*lastSyncDeviceName);
    if (description)
        j["description"] = toStd(*description);
    j["isEncrypted"] = isEncrypted;
    if (displayNameUpdatedAt)
        j["displayNameUpdatedAt"] = timeJson(*displayNameUpdatedAt);
    return dumpJson(j);
}

VaultMetadata VaultMetadata::fromJson(const QByteArray &objectText) {
    const Json j = parseObject(objectText);
    VaultMetadata m;
    // vaultId is read first because displayName falls back on it. An empty id is only logged, so
    // the rest of the list stays readable.
    m.vaultId = textField(j, "vaultId", QString());
    if (m.vaultId.isEmpty())
        qWarning().noquote() << "[VaultMetadata] WARNING: fromJson got empty vaultId";
    m.displayName = textField(j, "displayName", m.vaultId);
    m.createdAt = optTime(j, "createdAt").value_or(QDateTime::currentDateTimeUtc());
    m.lastSyncAt = optTime(j, "lastSyncAt");
    m.lastSyncDeviceId = optText(j, "lastSyncDeviceId");
    m.lastSyncDeviceName = optText(j, "lastSyncDeviceName");
    m.description = optText(j, "description");
    if (j.contains("isEncrypted") && !j["isEncrypted"].is_null()) {
        if (!j["isEncrypted"].is_boolean())
            throw FormatError(QStringLiteral("\"isEncrypted\" is not a boolean"));
        m.isEncrypted = j["isEncrypted"].get<bool>();
    }
    m.displayNameUpdatedAt = optTime(j, "displayNameUpdatedAt");
    return m;
}

QString VaultMetadata::toString() const {
    return QStringLiteral("VaultMetadata(id: %1, name: %2, lastSync: %3)")
        .arg(vaultId, displayName, lastSyncAt ? registryTimeText(*lastSyncAt) : QStringLiteral("null"));
}

QByteArray DeviceInfo::toJson() const {
    Json j = Json::object();
    j["deviceId"] = toStd(deviceId);
    j["deviceName"] = toStd(deviceName);
    j["platform"] = toStd(platform);
    j["registeredAt"] = timeJson(registeredAt);
    j["lastSeenAt"] = timeJson(lastSeenAt);
    if (appVersion)
        j["appVersion"] = toStd(*appVersion);
    return dumpJson(j);
}

// Missing texts get placeholder words and missing times the current time, but a text field of
// another type throws, which makes listDevices() give an empty list.
DeviceInfo DeviceInfo::fromJson(const QByteArray &objectText) {
    const Json j = parseObject(objectText);
    DeviceInfo d;
    d.deviceId = textField(j, "deviceId", QString());
    d.deviceName = textField(j, "deviceName", QStringLiteral("Unknown"));
    d.platform = textField(j, "platform", QStringLiteral("unknown"));
    d.registeredAt = optTime(j, "registeredAt").value_or(QDateTime::currentDateTimeUtc());
    d.lastSeenAt = optTime(j, "lastSeenAt").value_or(QDateTime::currentDateTimeUtc());
    d.appVersion = optText(j, "appVersion");
    return d;
}

QString DeviceInfo::toString() const {
    return QStringLiteral("DeviceInfo(id: %1, name: %2, platform: %3)").arg(deviceId, deviceName, platform);
}

DeviceInfo DeviceInfo::copyWith(const QDateTime &lastSeen) const {
    DeviceInfo d = *this;
    d.lastSeenAt = lastSeen;
    return d;
}

// On Linux productType() names the distribution, such as "ubuntu", so whatever is not recognised
// counts as "linux". "osx" is the word older Qt versions use for macOS.
QString DeviceInfo::platformWord() {
    const QString os = QSysInfo::productType();
    if (os == QLatin1String("macos") || os == QLatin1String("osx"))
        return QStringLiteral("macos");
    if (os == QLatin1String("windows") || os == QLatin1String("android") || os == QLatin1String("ios"))
        return os;
    return QStringLiteral("linux");
}

// Gives, for example, "Linux (desk)" for a machine called desk. registerDevice() calls it only for
// a new device, so a later change of host name does not reach the list.
QString DeviceInfo::generateDeviceName() {
    const QString word = platformWord();
    QString label = QStringLiteral("Device");
    if (word == QLatin1String("windows"))
        label = QStringLiteral("Windows");
    else if (word == QLatin1String("macos"))
        label = QStringLiteral("Mac");
    else if (word == QLatin1String("linux"))
        label = QStringLiteral("Linux");
    else if (word == QLatin1String("android"))
        label = QStringLiteral("Android");
    else if (word == QLatin1String("ios"))
        label = QStringLiteral("iOS");
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty()) {
        qWarning().noquote() << "[CloudRegistry] no host name for the device name";
        return QStringLiteral("Unknown Device");
    }
    return label + QStringLiteral(" (") + host + QLatin1Char(')');
}

// ---- registry ----

CloudRegistry::CloudRegistry(std::shared_ptr<WebDavClient> client) : m_client(std::move(client)) {}

// A missing, blank or non-object file reads as no vaults, and so does an absent or null "vaults".
// A "vaults" of another type, or an entry that is no object, throws, so registerVault() and
// updateVaultSyncInfo() stop before they save.
QCoro::Task<QList<VaultMetadata>> CloudRegistry::listVaults() {
    auto [text, etag] = co_await m_client->readTextWithEtag(kRegistryFile);
    Q_UNUSED(etag);
    QList<VaultMetadata> out;
    if (!text || text->trimmed().isEmpty())
        co_return out;
    const auto root = parseJson(*text);
    if (!root || !root->is_object()) {
        qWarning().noquote() << "[CloudRegistry] registry.json is not a JSON object; read as empty";
        co_return out;
    }
    if (!root->contains("vaults") || (*root)["vaults"].is_null())
        co_return out;
    if (!(*root)["vaults"].is_array())
        throw FormatError(QStringLiteral("registry.json: \"vaults\" is not a list"));
    for (const Json &item : (*root)["vaults"]) {
        if (!item.is_object())
            throw FormatError(QStringLiteral("registry.json: a vault entry is not an object"));
        out << VaultMetadata::fromJson(dumpJson(item));
    }
    co_return out;
}

QCoro::Task<std::optional<VaultMetadata>> CloudRegistry::getVault(QString vaultId) {
    const QList<VaultMetadata> vaults = co_await listVaults();
    for (const VaultMetadata &v : vaults)
        if (v.vaultId == vaultId)
            co_return v;
    co_return std::nullopt;
}

// A failure is only logged: the folder may exist already, and an error of the writeText() that
// follows still reaches the caller.
QCoro::Task<void> CloudRegistry::ensureDaveruzDir() {
    try {
        co_await m_client->ensureDir(QStringLiteral(".daveruz"));
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CloudRegistry] cannot make .daveruz (the write reports its own failure):"
                             << errorMessage(e);
    }
}

// The records already give finished JSON text, so the file is joined by hand around them. It is
// replaced as a whole: root entries other than "version", "vaults" and "updatedAt" are not kept.
QCoro::Task<void> CloudRegistry::saveVaults(QList<VaultMetadata> vaults) {
    co_await ensureDaveruzDir();
    QByteArray text = "{\"version\":1,\"vaults\":[";
    for (qsizetype i = 0; i < vaults.size(); ++i) {
        if (i)
            text += ',';
        text += vaults[i].toJson();
    }
    text += "],\"updatedAt\":\"" + registryTimeText(QDateTime::currentDateTimeUtc()).toUtf8() + "\"}";
    co_await m_client->writeText(kRegistryFile, QString::fromUtf8(text));
}

QCoro::Task<void> CloudRegistry::saveDevices(QList<DeviceInfo> devices) {
    co_await ensureDaveruzDir();
    QByteArray text = "{\"version\":1,\"devices\":[";
    for (qsizetype i = 0; i < devices.size(); ++i) {
        if (i)
            text += ',';
        text += devices[i].toJson();
    }
    text += "],\"updatedAt\":\"" + registryTimeText(QDateTime::currentDateTimeUtc()).toUtf8() + "\"}";
    co_await m_client->writeText(kDevicesFile, QString::fromUtf8(text));
}

// Replaces the first entry with the same id in its place, or appends. The whole record is taken
// over, so a field unset in `record` is also gone from the list.
QCoro::Task<void> CloudRegistry::registerVault(VaultMetadata record) {
    QList<VaultMetadata> vaults = co_await listVaults();
    bool replaced = false;
    for (VaultMetadata &v : vaults) {
        if (v.vaultId == record.vaultId) {
            v = record;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        vaults << record;
    co_await saveVaults(vaults);
}

// Changes only an entry that exists; for an unknown id nothing is written.
QCoro::Task<void> CloudRegistry::updateVaultSyncInfo(QString vaultId, QString deviceId, QString deviceName,
                                                     QString displayName, std::optional<QDateTime> displayNameUpdatedAt) {
    QList<VaultMetadata> vaults = co_await listVaults();
    for (VaultMetadata &v : vaults) {
        if (v.vaultId != vaultId)
            continue;
        v.lastSyncAt = QDateTime::currentDateTimeUtc();
        v.lastSyncDeviceId = deviceId;
        v.lastSyncDeviceName = deviceName;
        // The newer name wins. With a stored time of 10:00, a name from 11:00 replaces it, while
        // one from 09:00 or exactly 10:00 does not. Without a stored time a dated name is taken;
        // an undated one never is.
        if (displayNameUpdatedAt && (!v.displayNameUpdatedAt || *displayNameUpdatedAt > *v.displayNameUpdatedAt)) {
            v.displayName = displayName;
            v.displayNameUpdatedAt = displayNameUpdatedAt;
        }
        co_await saveVaults(vaults);
        co_return;
    }
}

QCoro::Task<QList<DeviceInfo>> CloudRegistry::listDevices() {
    QList<DeviceInfo> out;
    try {
        auto [text, etag] = co_await m_client->readTextWithEtag(kDevicesFile);
        Q_UNUSED(etag);
        if (!text || text->trimmed().isEmpty())
            co_return out;
        const auto root = parseJson(*text);
        if (!root || !root->is_object() || !root->contains("devices") || !(*root)["devices"].is_array())
            throw FormatError(QStringLiteral("devices.json has no device list"));
        for (const Json &item : (*root)["devices"])
            out << DeviceInfo::fromJson(dumpJson(item));
    } catch (const AuthRequired &) {
        // Must come before the general handler, so that a refused login is not turned into an
        // empty list.
        throw;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[CloudRegistry] device list unreadable, read as empty:" << errorMessage(e);
        // Devices read before a faulty entry are dropped too, so the result is either the full
        // list or nothing.
        out.clear();
    }
    co_return out;
}

QCoro::Task<DeviceInfo> CloudRegistry::registerDevice(QString deviceId) {
    QList<DeviceInfo> devices = co_await listDevices();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<DeviceInfo> mine;
    // A known device keeps its name, platform and registration time; only lastSeenAt moves.
    for (DeviceInfo &d : devices) {
        if (d.deviceId == deviceId) {
            d = d.copyWith(now);
            mine = d;
            break;
        }
    }
    if (!mine) {
        DeviceInfo d;
        d.deviceId = deviceId;
        d.deviceName = DeviceInfo::generateDeviceName();
        d.platform = DeviceInfo::platformWord();
        d.registeredAt = now;
        d.lastSeenAt = now;
        devices << d;
        mine = d;
    }
    co_await saveDevices(devices);
    co_return *mine;
}

// A folder counts as a vault when it holds index.json, and as encrypted when it also holds
// mk.json. Its name serves as both id and display name. A failure of the listing itself is thrown,
// one for a single folder only skips it.
QCoro::Task<QList<VaultMetadata>> CloudRegistry::scanVaultDirectories() {
    const QStringList names = co_await m_client->listDirectory(QString());
    QList<VaultMetadata> out;
    for (const QString &name : names) {
        // Leaves out .daveruz itself, along with other names that start with a dot.
        if (name.startsWith(QLatin1Char('.')) || name.trimmed().isEmpty())
            continue;
        try {
            if (!co_await m_client->fileExists(name + QStringLiteral("/index.json")))
                continue;
            VaultMetadata m;
            m.vaultId = name;
            m.displayName = name;
            m.createdAt = QDateTime::currentDateTimeUtc();
            m.isEncrypted = co_await m_client->fileExists(name + QStringLiteral("/mk.json"));
            out << m;
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CloudRegistry] skipped" << name << "while scanning:" << errorMessage(e);
        }
    }
    co_return out;
}

// One registered vault is enough to skip the scan, so folders missing from a non-empty list are
// not found here.
QCoro::Task<QList<VaultMetadata>> CloudRegistry::discoverAllVaults() {
    const QList<VaultMetadata> listed = co_await listVaults();
    if (!listed.isEmpty())
        co_return listed;
    const QList<VaultMetadata> scanned = co_await scanVaultDirectories();
    for (const VaultMetadata &m : scanned) {
        try {
            // One at a time, because each call reads the list and writes it back; run side by side
            // they could overwrite one another's entries.
            co_await registerVault(m);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[CloudRegistry] cannot register" << m.vaultId << ":" << errorMessage(e);
        }
    }
    // Vaults that could not be registered are returned as well.
    co_return scanned;
}

} // namespace zd::sync
