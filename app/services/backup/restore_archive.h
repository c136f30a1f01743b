#pragma once
// Restoring a whole-vault archive (".nbk" or ".zip") into a folder of its own. The archive is
// checked whole before anything reaches the target: every name (one top folder holding
// "mk.json", no absolute, parent-step, link or repeated entry), the sizes it lists against a
// ZIP-bomb limit and the free space, and every entry's CRC while it is unpacked into a hidden
// staging sibling of the target. Only a staging folder that unpacked completely is flushed to
// disk and renamed onto the target, which must be new or an empty folder and never the open
// vault's. A refused archive leaves the target as it was.
#include "utils/errors.h"
#include "utils/free_space.h"

#include <QString>

#include <atomic>
#include <optional>
#include <vector>

namespace zd {

class ZipReader;
struct ZipMember;

// An archive or a target that a restore refuses; the message says why, for the user.
class RestoreRefusedError : public StateError {
public:
    using StateError::StateError;
};

struct VaultArchiveLimits {
    qint64 maxEntries = 1'000'000;
    // The sum of the entries' inflated sizes.
    qint64 maxTotalBytes = 64LL * 1024 * 1024 * 1024;
    // Inflated over compressed size, for entries above `ratioFloorBytes`. The vault's files are
    // encrypted and barely compress, so a large ratio marks a bomb.
    qint64 maxRatio = 100;
    qint64 ratioFloorBytes = 1024 * 1024;
    // The free space at the target, which the inflated sizes must fit in. A reading that fails
    // refuses nothing: the restore goes on and a disk that fills up fails its write.
    FreeSpaceReader freeBytes = freeBytesAt;
};

struct VaultArchiveEntry {
    int index = -1;         // in the archive
    QString relativePath;   // below the top folder, "/" separated
    quint32 dosDateTime = 0;
    qint64 size = 0;        // as listed
};

struct VaultArchivePlan {
    QString topFolder;
    std::vector<VaultArchiveEntry> files;
    qint64 totalBytes = 0;
};

struct RestoredVault {
    QString folder; // the target, absolute
    QString sourceName; // the archive's top folder
    int files = 0;
    qint64 bytes = 0;
};

// Checks the archive's directory against the vault-archive rules; raises RestoreRefusedError
// with the first breach.
VaultArchivePlan planVaultArchive(const ZipReader &zip, const VaultArchiveLimits &limits = {});

// Raises RestoreRefusedError when `target` cannot receive a restore: it exists and is no
// folder, a link or a folder that holds anything, or it is, lies inside or holds
// `openVaultFolder`.
void checkRestoreTarget(const QString &target, const std::optional<QString> &openVaultFolder);

// The whole restore (blocking; run it on a worker). Raises RestoreRefusedError for a refused
// archive or target and IoError for a failed write; either way the target is untouched and the
// staging folder removed.
RestoredVault restoreVaultArchive(const QString &archivePath, const QString &target,
                                  const std::optional<QString> &openVaultFolder,
                                  const VaultArchiveLimits &limits = {},
                                  const std::atomic<bool> *stop = nullptr);

// Whether the entry is recorded as a link or another special file (by the attributes its
// writing system set), which no archive of a vault holds.
bool isLinkOrSpecialEntry(const ZipMember &member);

// An MS-DOS date and time read as local time, milliseconds since the epoch; nothing when the
// fields do not form a date.
std::optional<qint64> dosLocalTimeMs(quint32 dosDateTime);

} // namespace zd
