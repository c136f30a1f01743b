// Bytes read as a whole-vault archive: the restore plan, then the plan's files unpacked into a
// temporary folder the way the restore unpacks them into its staging folder. Nothing may land
// outside that folder, and what lands there is what the plan lists.
#include "services/backup/restore_archive.h"
#include "services/backup/safe_extract.h"
#include "utils/atomic_file.h"
#include "utils/zip/zip_reader.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

// Every path below `root` is a plain file or folder inside it.
void checkInside(const QString &root, const QString &staging) {
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        check(!info.isSymLink());
        const QString path = info.absoluteFilePath();
        check(path == staging || path.startsWith(staging + u'/'));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QTemporaryDir folder;
    check(folder.isValid());
    const QString root = QFileInfo(folder.path()).canonicalFilePath();
    const QString staging = root + QStringLiteral("/staging");
    check(QDir().mkpath(staging));
    zd::VaultArchiveLimits limits;
    limits.maxEntries = 500;
    limits.maxTotalBytes = 8 << 20;
    try {
        zd::ZipReader zip(&buffer);
        const zd::VaultArchivePlan plan = zd::planVaultArchive(zip, limits);
        check(!plan.topFolder.isEmpty());
        qint64 listed = 0;
        for (const zd::VaultArchiveEntry &entry : plan.files) {
            const std::optional<QString> path = zd::safeExtractPath(staging, entry.relativePath);
            check(path.has_value()); // the plan refuses every name that would leave the folder
            check(path->startsWith(staging + u'/'));
            listed += entry.size;
            if (!zd::makeOwnerOnlyPath(QFileInfo(*path).path()))
                continue; // a file already holds that folder's name: the restore fails its write
            try {
                const qint64 written = zip.copyTo(entry.index, *path, entry.size);
                check(written <= entry.size);
            } catch (const zd::ZdError &) {
                check(!QFileInfo::exists(*path) || QFileInfo(*path).isDir());
            }
        }
        check(listed == plan.totalBytes && listed <= limits.maxTotalBytes);
    } catch (const zd::ZdError &) {
        // Refused: not an archive, or one the restore turns down.
    }
    checkInside(root, staging);
    return 0;
}
