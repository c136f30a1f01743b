/*
 * Packs the material library's images into an in-memory ZIP with a JSON manifest and feeds such an
 * archive back image by image. Both directions go through the library service: export takes what
 * readBytes answers, import hands images to addPng and counts its verdicts. Encoding and inflating
 * run on worker threads while the coroutines wait. Images are found by their place under "blobs/",
 * so import needs the manifest only for display names and works without it.
 */
#include "services/backup/material_library_backup.h"


#include "core/stickers/material_library_service.h"
#include "utils/errors.h"
#include "utils/json_util.h"
#include "utils/zip/zip_reader.h"
#include "utils/zip/zip_writer.h"

#include <QBuffer>
#include <QCoroFuture>
#include <QDateTime>
#include <QHash>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

namespace zd {

namespace {

// Bounds the memory an inflated manifest can take, 8,388,608 bytes. A larger one is ignored and
// the images are imported without names.
constexpr qint64 kManifestCap = 8LL * 1024 * 1024;

// What a worker brings back for one entry. A read error travels as text in `damage`, so no
// exception has to cross the future; the other two fields then keep their defaults.
struct EntryBytes {
    QByteArray bytes;
    bool overLimit = false;
    std::optional<QString> damage;
};

} // namespace

QString MaterialLibraryBackupReport::toString() const {
    return QStringLiteral("BackupReport(imported=%1, skipped=%2, failed=%3, error=%4)")
        .arg(imported)
        .arg(skipped)
        .arg(failed)
        .arg(error.value_or(QStringLiteral("null")));
}

QString MaterialLibraryBackup::suggestedFileName(qint64 nowMs) {
    return QStringLiteral("material_library_backup_%1.zip").arg(nowMs);
}

QCoro::Task<std::optional<QByteArray>> MaterialLibraryBackup::exportZip() {
    // nullopt means disabled and nothing else: an enabled but empty library yields an archive
    // holding just the manifest.
    if (!m_service.enabled())
        co_return std::nullopt;
    const QList<MaterialLibraryItem> items = co_await m_service.listItems();
    // Holds the bytes of all exported images until the archive is encoded, so memory grows with
    // the library.
    std::vector<ZipMemberBytes> entries;
    Json manifestItems = Json::array();
    for (const MaterialLibraryItem &item : items) {
        const std::optional<QByteArray> bytes = co_await m_service.readBytes(item.resourceId);
        // An item without bytes is left out of the entries and the manifest alike, so each
        // manifest item has its image in the archive.
        if (!bytes) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryBackup] skipping ") + item.resourceId +
                                        QStringLiteral(" — no blob");
            continue;
        }
        // FF D8 FF opens a JPEG; anything else is named ".png" without a closer look. The size is
        // tested first because at() must not read past the end.
        const bool jpeg = bytes->size() >= 3 && quint8(bytes->at(0)) == 255 && quint8(bytes->at(1)) == 216 &&
                          quint8(bytes->at(2)) == 255;
        const QString name = QStringLiteral("blobs/") + item.resourceId + (jpeg ? QStringLiteral(".jpg") : QStringLiteral(".png"));
        entries.push_back({name, *bytes});
        Json object = Json::object();
        object["resourceId"] = toStd(item.resourceId);
        object["displayName"] = toStd(item.displayName);
        object["addedAtMs"] = item.addedAtMs;
        object["sha256"] = toStd(item.sha256);
        // importZip looks an image's item up by this string, so it has to equal the entry's name
        // exactly.
        object["filename"] = toStd(name);
        manifestItems.push_back(std::move(object));
    }
    Json manifest = Json::object();
    manifest["version"] = 1;
    manifest["exportedAtMs"] = QDateTime::currentMSecsSinceEpoch();
    manifest["items"] = std::move(manifestItems);
    // Added last, since the manifest is complete only once each image has been tried. Import finds
    // it by name, so its position does not matter.
    entries.push_back({QStringLiteral("manifest.json"), dumpJson(manifest)});
    // The entries move into the job, so the worker owns them and holds no reference into this
    // coroutine.
    auto job = [entries = std::move(entries)] { return zipInMemory(entries); };
    QFuture<QByteArray> encoding = QtConcurrent::run(std::move(job));
    const QByteArray archive = co_await encoding;
    co_return archive;
}

QCoro::Task<MaterialLibraryBackupReport> MaterialLibraryBackup::importZip(QByteArray archive) {
    MaterialLibraryBackupReport report;
    if (!m_service.enabled()) {
        // A failure of the whole import is told through `error`, with the counts at zero; failures
        // of single images are only counted.
        report.error = QStringLiteral("not_available");
        co_return report;
    }
    // The archive stays in memory (the caller read it); each entry is inflated on a worker,
    // one at a time, and never beyond the image limit.
    auto bytes = std::make_shared<QByteArray>(std::move(archive));
    // The reader works on the buffer and the buffer on the array, which QBuffer does not own. The
    // lambda below holds all three by shared pointer, so none is destroyed while a worker reads.
    auto buffer = std::make_shared<QBuffer>(bytes.get());
    buffer->open(QIODevice::ReadOnly);
    std::shared_ptr<ZipReader> zip;
    try {
        zip = std::make_shared<ZipReader>(buffer.get());
    } catch (const std::exception &e) {
        report.error = QStringLiteral("invalid_zip: ") + errorMessage(e);
        co_return report;
    }
    // Runs on a worker. Calls share one reader and one buffer position, so each has to be awaited
    // before the next is started.
    const auto readEntry = [zip, buffer, bytes](int index, qint64 cap) {
        EntryBytes out;
        try {
            ZipMemberRead read = zip->read(index, cap);
            out.bytes = std::move(read.bytes);
            out.overLimit = read.truncated;
        } catch (const std::exception &e) {
            out.damage = errorMessage(e);
        }
        return out;
    };

    // Manifest items by entry name; when a name is listed twice, the later item replaces the
    // earlier.
    QHash<QString, Json> named;
    const int manifestIndex = zip->indexOf(QStringLiteral("manifest.json"));
    if (manifestIndex >= 0) {
        QFuture<EntryBytes> reading = QtConcurrent::run(readEntry, manifestIndex, kManifestCap);
        const EntryBytes manifest = co_await reading;
        try {
            // Damage and excess size are raised here to share the handler of parse errors: a bad
            // manifest costs the display names, not the import.
            if (manifest.damage)
                throw FormatError(*manifest.damage);
            if (manifest.overLimit)
                throw FormatError(QStringLiteral("larger than %1 bytes").arg(kManifestCap));
            const Json parsed = Json::parse(manifest.bytes.constBegin(), manifest.bytes.constEnd());
            // Valid JSON of another shape is passed over without a warning and leaves `named`
            // empty.
            if (parsed.is_object() && parsed.contains("items") && parsed["items"].is_array()) {
                for (const Json &item : parsed["items"]) {
                    if (!item.is_object() || !item.contains("filename") || !item["filename"].is_string())
                        continue;
                    const QString filename = fromStd(item["filename"].get<std::string>());
                    if (filename.startsWith(u"blobs/"))
                        named.insert(filename, item);
                }
            }
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryBackup] manifest parse failed: ") + errorMessage(e);
            // Names gathered before the failure go too, so a manifest counts either whole or not
            // at all.
            named.clear();
        }
    }

    const std::vector<ZipMember> members = zip->members();
    for (int i = 0; i < int(members.size()); ++i) {
        const ZipMember &member = members[size_t(i)];
        if (!member.isFile || !member.name.startsWith(u"blobs/"))
            continue;
        // One byte past the limit tells an image that is too large without inflating the rest.
        QFuture<EntryBytes> reading = QtConcurrent::run(readEntry, i, MaterialLibraryService::kMaxBytes + 1);
        const EntryBytes entry = co_await reading;
        if (entry.damage) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryBackup] cannot read ") + member.name +
                                        QStringLiteral(": ") + *entry.damage;
            ++report.failed;
            continue;
        }
        if (entry.overLimit) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryBackup] addPng rejected ") + member.name +
                                        QStringLiteral(": too_large");
            ++report.failed;
            continue;
        }
        if (entry.bytes.isEmpty()) {
            ++report.failed;
            continue;
        }
        std::optional<QString> displayName;
        const auto found = named.constFind(member.name);
        // With the name missing or null, addPng gets none. Another type ends the whole import, and
        // images added before it stay in the library, as nothing here takes them out.
        if (found != named.constEnd() && found->contains("displayName")) {
            const Json &value = (*found)["displayName"];
            if (value.is_string())
                displayName = fromStd(value.get<std::string>());
            else if (!value.is_null())
                throw FormatError(QStringLiteral("the manifest's display name of %1 is not text").arg(member.name));
        }
        const auto added = co_await m_service.addPng(entry.bytes, displayName);
        const std::optional<QString> &error = added.first;
        const std::optional<MaterialLibraryItem> &item = added.second;
        if (item) {
            ++report.imported;
        } else if (error && *error == u"full") {
            // A full library does not end the loop: the remaining images are still offered, and
            // each one turned away as "full" counts as skipped.
            ++report.skipped;
        } else {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryBackup] addPng rejected ") + member.name +
                                        QStringLiteral(": ") + error.value_or(QStringLiteral("unknown"));
            ++report.failed;
        }
    }
    // Each file under "blobs/" has been counted exactly once, so the three counts add up to the
    // number of such files.
    co_return report;
}

} // namespace zd
