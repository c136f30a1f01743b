#pragma once
// The material library as a portable ZIP archive of plain images with a manifest, and the
// import of such an archive into a library on this or another machine. The library itself is
// sealed with a key of this machine, so its files cannot travel as they are.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd {

class MaterialLibraryService;

struct MaterialLibraryBackupReport {
    int imported = 0;
    int skipped = 0;
    int failed = 0;
    std::optional<QString> error;

    QString toString() const;
    bool operator==(const MaterialLibraryBackupReport &) const = default;
};

class MaterialLibraryBackup {
public:
    explicit MaterialLibraryBackup(MaterialLibraryService &service) : m_service(service) {}

    // "blobs/<id>.png|.jpg" per readable item, then "manifest.json"; nothing when the library
    // is disabled. Raises IoError when the archive cannot be encoded.
    QCoro::Task<std::optional<QByteArray>> exportZip();
    // Adds every image under "blobs/" through the library's own checks. An entry is inflated
    // only up to the library's image limit: a larger one counts as failed without being read
    // further. Raises FormatError for a manifest "displayName" that is neither text nor null.
    QCoro::Task<MaterialLibraryBackupReport> importZip(QByteArray archive);

    static QString suggestedFileName(qint64 nowMs);

private:
    MaterialLibraryService &m_service;
};

} // namespace zd
