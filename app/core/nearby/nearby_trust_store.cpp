/*
 * Keeps the table of paired devices in memory and mirrors it in a JSON file. Finding, listing,
 * adding, touching and removing all go through ensureLoaded first, which reads the file on first
 * use, and the operations that change the table then rewrite the whole file through persist. The
 * fingerprint identifies a device, and the table holds at most one entry for each. Callers receive
 * copies, so a change reaches the store only through its own methods.
 */
#include "core/nearby/nearby_trust_store.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

namespace {

// A string member, none when absent or null; FormatError for any other type.
std::optional<QString> optionalString(const Json &object, const char *key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a string").arg(QLatin1String(key)));
    return fromStd(it->get<std::string>());
}

// An unreadable time becomes none, so the caller can choose its own substitute instead of storing
// an invalid QDateTime.
std::optional<QDateTime> parseTime(const QString &text) {
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return t;
}

} // namespace

// Only an absent name or platform gets the placeholder; an empty string is kept. The last-seen
// time stays unset until touch() sets it.
TrustedDevice TrustedDevice::paired(QString fingerprint, QString certificatePem, const std::optional<QString> &name,
                                    const std::optional<QString> &platform, QDateTime now) {
    TrustedDevice d;
    d.fingerprint = std::move(fingerprint);
    d.certificatePem = std::move(certificatePem);
    d.name = name ? *name : QStringLiteral("Unknown Device");
    d.platform = platform ? *platform : QStringLiteral("unknown");
    d.pairedAt = std::move(now);
    return d;
}

TrustedDevice TrustedDevice::copyWith(QDateTime lastSeen) const {
    TrustedDevice d = *this;
    d.lastSeenAt = std::move(lastSeen);
    return d;
}

// The text is local time without an offset, which parseTime reads back as local time.
QString trustStoreTimeText(const QDateTime &time) {
    // QDateTime keeps milliseconds only, so the microsecond digits are always zero and left out.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// An entry without a non-empty fingerprint and certificate gives none, and the loader skips it. A
// name, platform or time of a non-string type throws instead, which ends the whole load.
std::optional<TrustedDevice> TrustedDevice::fromJson(const Json &object, const QDateTime &loadedAt) {
    const auto fp = object.find("fingerprint");
    const auto cert = object.find("certificate_pem");
    if (fp == object.end() || !fp->is_string() || fp->get_ref<const std::string &>().empty() || cert == object.end() ||
        !cert->is_string() || cert->get_ref<const std::string &>().empty())
        return std::nullopt;
    TrustedDevice d = paired(fromStd(fp->get<std::string>()), fromStd(cert->get<std::string>()), optionalString(object, "name"),
                             optionalString(object, "platform"), loadedAt);
    // paired() has already set the pairing time to `loadedAt`, so a missing or unreadable
    // "paired_at" keeps that value. A bad "last_seen_at" simply leaves the device without one.
    const std::optional<QString> pairedText = optionalString(object, "paired_at");
    const std::optional<QString> seenText = optionalString(object, "last_seen_at");
    if (pairedText)
        if (const auto t = parseTime(*pairedText))
            d.pairedAt = *t;
    if (seenText)
        d.lastSeenAt = parseTime(*seenText);
    return d;
}

Json TrustedDevice::toJson() const {
    Json j = Json::object();
    j["fingerprint"] = toStd(fingerprint);
    j["certificate_pem"] = toStd(certificatePem);
    j["name"] = toStd(name);
    j["platform"] = toStd(platform);
    j["paired_at"] = toStd(trustStoreTimeText(pairedAt));
    // Left out rather than written as null; fromJson reads an absent member as none, so the state
    // survives a round trip.
    if (lastSeenAt)
        j["last_seen_at"] = toStd(trustStoreTimeText(*lastSeenAt));
    return j;
}

NearbyTrustStore::NearbyTrustStore(QString filePath) : m_filePath(std::move(filePath)) {}

// Built on the first call. The path depends on the application's name as Qt knows it, so that must
// be set before then.
NearbyTrustStore &NearbyTrustStore::instance() {
    static NearbyTrustStore store(defaultFilePath());
    return store;
}

QString NearbyTrustStore::defaultFilePath() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (!makeOwnerOnlyPath(folder))
        qWarning().noquote() << QStringLiteral("[NearbyTrust] the application support folder could not be made: ") + folder;
    return QDir(folder).filePath(QStringLiteral("nearby_trust.json"));
}

// The iterator holds only until the table next changes, and the table must be loaded before the
// call.
std::vector<TrustedDevice>::iterator NearbyTrustStore::locate(const QString &fingerprint) {
    return std::find_if(m_devices.begin(), m_devices.end(), [&](const TrustedDevice &d) { return d.fingerprint == fingerprint; });
}

void NearbyTrustStore::ensureLoaded() {
    if (m_loaded)
        return;
    m_loaded = true; // also after a failure: the file is read once per run
    QFile file(m_filePath);
    // No file is the normal state before the first pairing: the table stays empty and nothing is
    // set aside.
    if (!file.exists())
        return;
    // A file that cannot be used would be replaced by the next write, and every pairing in it
    // lost: a copy of it is kept beside it first.
    auto keepAside = [this](const QString &why) {
        // QFile::copy never overwrites, so the milliseconds in the name keep copies from separate
        // failures apart. The original stays in place until the next write.
        const QString aside = m_filePath + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
        if (QFile::copy(m_filePath, aside))
            qWarning().noquote() << QStringLiteral("[NearbyTrust] load failed, starting fresh: ") + why +
                                        QStringLiteral(" (the file is kept as ") + QFileInfo(aside).fileName() + QLatin1Char(')');
        else
            qWarning().noquote() << QStringLiteral("[NearbyTrust] load failed, starting fresh: ") + why +
                                        QStringLiteral(" (and no copy of the file could be kept)");
    };
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw IoError(file.errorString());
        const QByteArray text = file.readAll();
        file.close();
        const std::optional<Json> doc = parseJson(text);
        if (!doc)
            throw FormatError(QStringLiteral("the file is not JSON"));
        // Valid JSON of the wrong shape, such as a "devices" member that is an object, ends here
        // with an empty table.
        if (!doc->is_object() || !doc->contains("devices") || !(*doc)["devices"].is_array()) {
            keepAside(QStringLiteral("the file holds no list of devices"));
            return;
        }
        const QDateTime loadedAt = QDateTime::currentDateTime();
        // Filled apart from m_devices and moved in only at the end, so an error halfway leaves no
        // partial table.
        std::vector<TrustedDevice> table;
        for (const Json &element : (*doc)["devices"]) {
            if (!element.is_object())
                continue;
            std::optional<TrustedDevice> device = TrustedDevice::fromJson(element, loadedAt);
            if (!device)
                continue;
            const auto same = std::find_if(table.begin(), table.end(),
                                           [&](const TrustedDevice &d) { return d.fingerprint == device->fingerprint; });
            // A later duplicate replaces the earlier one in its place: A, B, A2 with A and A2
            // sharing a fingerprint loads as A2, B.
            if (same != table.end())
                *same = std::move(*device);
            else
                table.push_back(std::move(*device));
        }
        m_devices = std::move(table);
    } catch (const std::exception &e) {
        m_devices.clear();
        keepAside(errorMessage(e));
    }
}

// Writes the complete table each time, so callers change m_devices first and call this last.
void NearbyTrustStore::persist() {
    Json devices = Json::array();
    for (const TrustedDevice &d : m_devices)
        devices.push_back(d.toJson());
    Json doc = Json::object();
    doc["version"] = 1;
    doc["devices"] = std::move(devices);
    // Flushed to a temporary sibling and renamed over the file: a crash leaves the old or the new table.
    writeFileAtomic(m_filePath, dumpJson(doc));
}

// Like the other operations here it awaits nothing, so it runs to its end without another one on
// the same thread coming in between.
QCoro::Task<std::optional<TrustedDevice>> NearbyTrustStore::find(QString fingerprint) {
    ensureLoaded();
    std::optional<TrustedDevice> found;
    if (const auto it = locate(fingerprint); it != m_devices.end())
        found = *it;
    co_return found;
}

QCoro::Task<QList<TrustedDevice>> NearbyTrustStore::list() {
    ensureLoaded();
    QList<TrustedDevice> out(m_devices.begin(), m_devices.end());
    // Newest pairing first. The sort is stable, so devices with equal times, such as those that
    // all fell back to the load time, keep their table order.
    std::stable_sort(out.begin(), out.end(), [](const TrustedDevice &a, const TrustedDevice &b) { return a.pairedAt > b.pairedAt; });
    co_return out;
}

// Pairing a known device again replaces its whole record, including the pairing and last-seen
// times, but keeps its position.
QCoro::Task<void> NearbyTrustStore::add(TrustedDevice device) {
    ensureLoaded();
    if (const auto it = locate(device.fingerprint); it != m_devices.end())
        *it = std::move(device);
    else
        m_devices.push_back(std::move(device));
    persist();
    co_return;
}

QCoro::Task<void> NearbyTrustStore::touch(QString fingerprint) {
    ensureLoaded();
    const auto it = locate(fingerprint);
    // An unknown fingerprint is ignored without a write, so a device removed in the meantime is
    // not brought back.
    if (it == m_devices.end())
        co_return;
    *it = it->copyWith(QDateTime::currentDateTime());
    persist();
}

QCoro::Task<void> NearbyTrustStore::remove(QString fingerprint) {
    ensureLoaded();
    const auto it = locate(fingerprint);
    if (it == m_devices.end())
        co_return;
    // Erasing invalidates `it`, so nothing may use it afterwards.
    m_devices.erase(it);
    persist();
}

} // namespace zd
