#pragma once
// Vault bundles: one ZIP file that carries several whole vaults from another installation.
// Each vault travels as a vault archive ("vaults/000.nbk", "vaults/001.nbk", ...) in the
// layout of the backup archives, and "manifest.json" lists them with their SHA-256 digests.
// A bundle is read and checked whole in a temporary folder before anything is written next
// to the user's vaults; each vault then becomes a new folder under the vaults root through
// the checked restore of services/backup/restore_archive.h (a hidden staging sibling renamed
// into place once it unpacked completely), and a later failure removes every folder this
// import added. This system reads bundles; it writes none.
#include "services/backup/restore_archive.h"
#include "utils/errors.h"

#include <QCoro/QCoroTask>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace zd {

enum class VaultBundleError {
    notZip,
    unexpectedEntry,
    missingManifest,
    badManifest,
    versionTooNew,
    noVaults,
    checksumMismatch,
    badVaultPackage,
};

// "notZip", "badManifest", ...
QString vaultBundleErrorName(VaultBundleError code);

// A defect of the bundle or of a vault archive in it. Its text is
// "VaultBundleException(<code>)" or "VaultBundleException(<code>: <detail>)".
class VaultBundleException : public ZdError {
public:
    VaultBundleException(VaultBundleError code, std::optional<QString> detail = std::nullopt);
    VaultBundleError code() const { return m_code; }
    const std::optional<QString> &detail() const { return m_detail; }

private:
    VaultBundleError m_code;
    std::optional<QString> m_detail;
};

// A vault archive of the bundle, extracted to a temporary file and checked.
struct ValidatedVault {
    QString nbkFile;
    QString folderName; // the archive's top folder
    std::optional<QString> label;
    qint64 inflatedBytes = 0; // the sum of its files' sizes
};

// A vault that the import brought in as a new folder.
struct ImportedVault {
    QString path;       // the new vault folder, absolute
    QString folderName; // the folder name used
    QString sourceName; // the archive's top folder; differs from folderName when that was taken
};

struct VaultBundleLimits {
    // "manifest.json" is read whole; a larger one is refused.
    qint64 maxManifestBytes = 4LL * 1024 * 1024;
    // What one vault archive of the bundle may inflate to on extraction.
    qint64 maxVaultArchiveBytes = 64LL * 1024 * 1024 * 1024;
    // Entry count, inflated size, compression ratio and free space of each vault archive.
    VaultArchiveLimits archive;
};

// The entry names a bundle may hold for its vault archives: "vaults/" + three digits + ".nbk".
bool isBundleVaultEntryName(const QString &name);

// True only when the file's first four bytes could be read and are "PK\x03\x04".
bool looksZip(const QString &file);

// The SHA-256 of the file's bytes as 64 lowercase hexadecimal digits, read as a stream.
// Raises IoError when the file cannot be read.
QString sha256OfFile(const QString &file);

// A name that is not yet used: not among `chosen` (compared in lowercase) and nothing at it
// inside `vaultsRoot` (links not followed). The wanted name, then "name (2)", "name (3)", ...
// The name taken is added to `chosen` in lowercase.
QString uniqueVaultFolderName(const QString &wanted, const QString &vaultsRoot, QSet<QString> &chosen);

// Checks one vault archive; answers its top folder name. Raises VaultBundleException with
// badVaultPackage.
QString validateNbk(const QString &nbkFile, const VaultArchiveLimits &limits = {});

// The whole validation of a bundle, extracting each listed vault archive into `tempFolder`
// (made when missing). Raises VaultBundleException for a defect and IoError for a failed
// write (a full disk, for one).
std::vector<ValidatedVault> readAndValidate(const QString &bundleFile, const QString &tempFolder,
                                            const VaultBundleLimits &limits = {});

// Reads and checks the bundle, then brings every vault in as a new folder under
// `vaultsRoot` (made when missing), in manifest order. Nothing appears under the vaults root
// before the whole bundle has been checked; a failure afterwards removes the folders this
// import made and raises the first error again. Blocking: run it on a worker.
std::vector<ImportedVault> importVaultBundle(const QString &bundleFile, const QString &vaultsRoot,
                                             const VaultBundleLimits &limits = {});

// importVaultBundle on a worker thread; the event loop keeps running meanwhile. Raises what
// the import raised.
QCoro::Task<std::vector<ImportedVault>> importVaultBundleInBackground(QString bundleFile, QString vaultsRoot,
                                                                      VaultBundleLimits limits = {});

} // namespace zd
