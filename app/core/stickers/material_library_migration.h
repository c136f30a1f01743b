#pragma once
// Copies a vault's older sticker library (the plain index ".my_library_index.json" and one
// vault blob "my_library/<id>" per image) into the machine's material library, once per
// vault; the marker file ".material_library_migrated_v1.marker" records that it ran. Images
// that could not be copied for a passing reason (a blob that could not be read, a full
// library) are named in the marker and tried again at later openings; the older index and
// blobs are never changed.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace zd {

class MaterialLibraryService;

struct MaterialLibraryMigrationResult {
    bool noLegacyData = false;
    bool alreadyMigrated = false;
    int copied = 0;
    int failed = 0;
    std::optional<QString> error;

    QString toString() const;
};

class MaterialLibraryMigration {
public:
    static const QString kIndexFile;
    static const QString kMarkerFile;
    // An index larger than this is not read.
    static constexpr qint64 kMaxIndexBytes = 8 * 1024 * 1024;

    using ReadLegacyBlob = std::function<QCoro::Task<std::optional<QByteArray>>(QString name)>;

    static QCoro::Task<MaterialLibraryMigrationResult> tryMigrateFromVault(MaterialLibraryService &service,
                                                                           QString vaultFolder,
                                                                           ReadLegacyBlob readLegacyBlob);
    // The id after "user-" when it has the library's own shape (a UUID), else none.
    static std::optional<QString> legacyBlobId(const QString &resourceId);
    // The ids the marker names for another try; none when the marker is missing or unreadable.
    static std::optional<QStringList> pendingIds(const QString &markerFile);
    static QCoro::Task<void> writeMarker(QString markerFile, int copied, int failed, QStringList retryIds);
};

} // namespace zd
