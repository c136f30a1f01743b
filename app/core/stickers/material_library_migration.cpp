/*
 * Copies the images listed in a vault's legacy index into the material library. A marker file in
 * the vault steers each run: without one the whole index is taken, with ids to retry only those
 * entries, and otherwise nothing is done. Each entry's id is checked, its blob read through the
 * caller's callback and the bytes handed to the service. The marker is written after the loop, so
 * a run cut short leaves the previous state and the next run takes the same entries again. The
 * legacy index and blobs are not removed here.
 */
#include "core/stickers/material_library_migration.h"

#include "core/stickers/material_library_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QString kLegacyUserPrefix = QStringLiteral("user-");

// Clears the library's migrating flag however the run ends.
struct MigratingFlag {
    explicit MigratingFlag(MaterialLibraryService &s) : service(s) { service.setMigrating(true); }
    ~MigratingFlag() { service.setMigrating(false); }
    MaterialLibraryService &service;
};

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

} // namespace

const QString MaterialLibraryMigration::kIndexFile = QStringLiteral(".my_library_index.json");
const QString MaterialLibraryMigration::kMarkerFile = QStringLiteral(".material_library_migrated_v1.marker");

QString MaterialLibraryMigrationResult::toString() const {
    return QStringLiteral("MigrationResult(alreadyMigrated=") + boolText(alreadyMigrated) +
           QStringLiteral(", noLegacyData=") + boolText(noLegacyData) + QStringLiteral(", copied=") +
           QString::number(copied) + QStringLiteral(", failed=") + QString::number(failed) + QStringLiteral(", error=") +
           error.value_or(QStringLiteral("null")) + u')';
}

// Strips the prefix and returns the UUID, which the caller appends to "my_library/" to name the
// blob. The pattern is anchored with \A and \z because "$" would also match before a trailing line
// break.
std::optional<QString> MaterialLibraryMigration::legacyBlobId(const QString &resourceId) {
    // Library images are "user-" + a UUID; anything else (a path, a name of another shape)
    // never names one of its blobs.
    static const QRegularExpression uuid(
        QStringLiteral("\\A[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\\z"));
    if (!resourceId.startsWith(kLegacyUserPrefix))
        return std::nullopt;
    const QString id = resourceId.mid(kLegacyUserPrefix.size());
    if (!uuid.match(id).hasMatch())
        return std::nullopt;
    return id;
}

// None means the marker could not be opened; an empty list means it is malformed or has nothing to
// retry. tryMigrateFromVault() treats both as already migrated, so a damaged marker does not start
// a full run again. Entries of the list that are not strings are skipped.
std::optional<QStringList> MaterialLibraryMigration::pendingIds(const QString &markerFile) {
    QFile f(markerFile);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Json> marker = parseJson(f.read(kMaxIndexBytes));
    if (!marker || !marker->is_object())
        return QStringList();
    QStringList ids;
    if (const auto retry = marker->find("retryIds"); retry != marker->end() && retry->is_array())
        for (const Json &id : *retry)
            if (id.is_string())
                ids << fromStd(id.get<std::string>());
    return ids;
}

// A failed write is logged and not raised, so the caller still gets its result. The next run then
// goes by whatever marker was there before, or starts in full if there was none.
QCoro::Task<void> MaterialLibraryMigration::writeMarker(QString markerFile, int copied, int failed, QStringList retryIds) {
    try {
        Json marker = Json::object();
        marker["version"] = 1;
        marker["migratedAtMs"] = QDateTime::currentMSecsSinceEpoch();
        marker["copied"] = copied;
        marker["failed"] = failed;
        Json retry = Json::array();
        for (const QString &id : retryIds)
            retry.push_back(toStd(id));
        marker["retryIds"] = retry;
        writeFileAtomic(markerFile, dumpJson(marker));
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[MaterialLibraryMigration] failed to write marker: ") + errorMessage(e);
    }
    co_return;
}

QCoro::Task<MaterialLibraryMigrationResult>
MaterialLibraryMigration::tryMigrateFromVault(MaterialLibraryService &service, QString vaultFolder,
                                              ReadLegacyBlob readLegacyBlob) {
    MaterialLibraryMigrationResult result;
    // No marker is written here, so the vault is still migrated once the service is enabled.
    if (!service.enabled()) {
        result.error = QStringLiteral("not_available");
        co_return result;
    }
    const QDir vault(vaultFolder);
    const QString markerFile = vault.filePath(kMarkerFile);
    const QString indexFile = vault.filePath(kIndexFile);
    // A marker naming images to try again makes this run a retry of those alone.
    std::optional<QSet<QString>> retryOnly;
    if (QFileInfo::exists(markerFile)) {
        const std::optional<QStringList> pending = pendingIds(markerFile);
        // A retry needs the index as well, because the marker holds only ids while the display
        // names are in the index.
        if (!pending || pending->isEmpty() || !QFileInfo::exists(indexFile)) {
            result.alreadyMigrated = true;
            co_return result;
        }
        retryOnly = QSet<QString>(pending->begin(), pending->end());
    }
    if (!QFileInfo::exists(indexFile)) {
        // The marker makes later runs stop at the check above, even if an index appears in the
        // vault afterwards.
        co_await writeMarker(markerFile, 0, 0, {});
        result.noLegacyData = true;
        co_return result;
    }
    // Set only after the early returns, so a vault with nothing to do never switches the service
    // to migrating. The flag holds a reference, so the service must outlive this coroutine.
    const MigratingFlag flag(service);
    std::optional<Json> parsed;
    {
        // The inner block closes the index file before the loop starts to wait on blob reads. The
        // size is checked before readAll(), so an oversized index is never loaded into memory.
        QFile f(indexFile);
        QString failure;
        if (!f.open(QIODevice::ReadOnly))
            failure = f.errorString();
        else if (f.size() > kMaxIndexBytes)
            failure = QStringLiteral("index of %1 bytes exceeds %2").arg(f.size()).arg(kMaxIndexBytes);
        else {
            try {
                parsed = Json::parse(f.readAll().toStdString());
            } catch (const std::exception &e) {
                failure = QString::fromUtf8(e.what());
            }
        }
        if (!failure.isEmpty()) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryMigration] failed to parse legacy index: ") + failure;
            // Returns without touching the marker, unlike the case of valid JSON that is not an
            // array: an index that could not be opened or parsed is tried again on the next run,
            // with any earlier retry list intact.
            result.error = QStringLiteral("parse_failed: ") + failure;
            co_return result;
        }
    }
    if (!parsed->is_array()) {
        qWarning().noquote() << QStringLiteral("[MaterialLibraryMigration] legacy index is not a JSON array — skipping");
        co_await writeMarker(markerFile, 0, 0, {});
        result.noLegacyData = true;
        co_return result;
    }
    QStringList retryIds;
    for (const Json &element : *parsed) {
        std::optional<QString> resourceId;
        if (element.is_object())
            if (const auto id = element.find("resourceId"); id != element.end() && id->is_string())
                resourceId = fromStd(id->get<std::string>());
        // Skipped entries are not counted, so the figures of a retry run cover only the retried
        // images.
        if (retryOnly && (!resourceId || !retryOnly->contains(*resourceId)))
            continue;
        const std::optional<QString> blobId = resourceId ? legacyBlobId(*resourceId) : std::nullopt;
        if (!blobId) {
            // Not of the library's shape: never read, never tried again.
            ++result.failed;
            continue;
        }
        std::optional<QByteArray> bytes;
        try {
            bytes = co_await readLegacyBlob(QStringLiteral("my_library/") + *blobId);
        } catch (const std::exception &e) {
            qWarning().noquote() << QStringLiteral("[MaterialLibraryMigration] readLegacyBlob threw for ") + *resourceId +
                                        QStringLiteral(": ") + errorMessage(e);
            bytes.reset();
        }
        // A blob that is absent and a read that threw end up the same: counted as failed and kept
        // for a retry, since the id itself was well formed.
        if (!bytes) {
            ++result.failed;
            retryIds << *resourceId;
            continue;
        }
        std::optional<QString> displayName;
        // The element is known to be an object here, as only an object can have given a blob id. A
        // missing or non-string name is passed on as none.
        if (const auto name = element.find("displayName"); name != element.end() && name->is_string())
            displayName = fromStd(name->get<std::string>());
        const auto added = co_await service.addPng(*bytes, displayName);
        if (added.second) {
            ++result.copied;
        } else {
            // When the image was not added, the first half of the pair carries the reason token,
            // which decides below whether a retry is worthwhile.
            const QString token = added.first.value_or(QStringLiteral("unknown"));
            qWarning().noquote() << QStringLiteral("[MaterialLibraryMigration] addPng rejected ") + *resourceId +
                                        QStringLiteral(": ") + token;
            ++result.failed;
            // A full library or a failed write may pass; an image the library refuses does not.
            if (token == QLatin1String("full") || token == QLatin1String("write_failed") ||
                token == QLatin1String("not_initialized"))
                retryIds << *resourceId;
        }
    }
    // An id listed twice in the index can fail twice; it counts as two failures but is stored
    // once.
    retryIds.removeDuplicates();
    // Replaces the earlier marker with this run's figures alone. Say ten entries gave 8 copied and
    // 2 failed, one of them to retry: the next run takes that one entry, and if it succeeds writes
    // copied 1, failed 0 and no ids, after which the vault counts as migrated. An id that has left
    // the index also leaves the retry list.
    co_await writeMarker(markerFile, result.copied, result.failed, retryIds);
    qInfo().noquote() << QStringLiteral("[MaterialLibraryMigration] vault=%1 copied=%2 failed=%3")
                             .arg(vaultFolder)
                             .arg(result.copied)
                             .arg(result.failed);
    co_return result;
}

} // namespace zd
