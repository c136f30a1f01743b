/*
 * Imports a bundle: a zip holding a manifest and numbered vault archives, which are zips
 * themselves and unpack to one vault folder each. importVaultBundle first has readAndValidate
 * check the names, the manifest, the checksums and the inner directories while it copies the
 * archives to a temporary folder, and only then writes under the vaults root. Faults found in the
 * bundle surface as VaultBundleException with a code, while a lack of disk space stays an IoError.
 * A failure midway takes back the vaults already put in place. The background variant runs the
 * same path on a worker thread.
 */
#include "services/vault_bundle/vault_bundle.h"

#include "utils/atomic_file.h"
#include "utils/json_util.h"
#include "utils/zip/zip_reader.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cerrno>
#include <exception>

namespace zd {

namespace {

const QString kManifestName = QStringLiteral("manifest.json");
const QString kFormat = QStringLiteral("daveruz.vault_bundle");
constexpr qint64 kSupportedVersion = 1;

// Being noreturn, it lets callers go on after a catch block as if the guarded step had succeeded,
// with no return of their own.
[[noreturn]] void fail(VaultBundleError code, std::optional<QString> detail = std::nullopt) {
    throw VaultBundleException(code, std::move(detail));
}

// Zip names may carry backslashes. Mapping them to slashes makes `vaults\001.nbk` and
// `vaults/001.nbk` the same name, so the duplicate check catches the pair.
QString normalisedName(const QString &name) {
    QString out = name;
    out.replace(u'\\', u'/');
    return out;
}

// Something exists at the path: a file, a folder or a link, which is not followed.
bool existsNoFollow(const QString &path) {
    struct stat st {};
    // An error other than ENOENT counts as taken: a name is free only when the system says that
    // nothing is there.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 || errno != ENOENT;
}

// The value of a manifest item's "entry" as text, for the error's detail.
QString entryText(const Json &item) {
    // A missing entry reads as "null" and a non-string one as its JSON text, so the error can show
    // what the manifest held.
    const auto it = item.find("entry");
    if (it == item.end())
        return QStringLiteral("null");
    if (it->is_string())
        return fromStd(it->get<std::string>());
    return dumpJsonString(*it);
}

struct ListedVault {
    QString entry;
    QString sha256;
    std::optional<QString> label;
    // Index into the bundle's member list, used later to extract the archive without another
    // lookup by name.
    int member = -1;
};

// The checked directory of one vault archive: its top folder and what it inflates to.
VaultArchivePlan planNbk(const QString &nbkFile, const VaultArchiveLimits &limits) {
    // Optional so that the opening can fail in its own try block while the reader lives on for the
    // planning below.
    std::optional<ZipReader> zip;
    try {
        zip.emplace(nbkFile);
    } catch (const IoError &e) {
        fail(VaultBundleError::badVaultPackage, e.message());
    }
    try {
        VaultArchivePlan plan = planVaultArchive(*zip, limits);
        zip->close();
        return plan;
    } catch (const RestoreRefusedError &e) {
        zip->close();
        fail(VaultBundleError::badVaultPackage, e.message());
    }
}

void checkFreeSpace(const VaultArchiveLimits &limits, const QString &folder, qint64 needed, const char *what) {
    // limits.freeBytes, when set, replaces the real query. An unknown amount is logged and lets
    // the work go on; needing exactly what is free passes as well.
    const std::optional<qint64> free = limits.freeBytes ? limits.freeBytes(folder) : freeBytesAt(folder);
    if (!free) {
        qWarning("[VaultBundle] free space unknown at %s: writing %lld bytes unchecked", qPrintable(folder),
                 static_cast<long long>(needed));
        return;
    }
    if (needed > *free)
        throw IoError(QStringLiteral("Not enough free space for %1 in %2: %3 bytes needed, %4 free")
                          .arg(QString::fromLatin1(what), folder)
                          .arg(needed)
                          .arg(*free));
}

} // namespace

QString vaultBundleErrorName(VaultBundleError code) {
    switch (code) {
    case VaultBundleError::notZip:
        return QStringLiteral("notZip");
    case VaultBundleError::unexpectedEntry:
        return QStringLiteral("unexpectedEntry");
    case VaultBundleError::missingManifest:
        return QStringLiteral("missingManifest");
    case VaultBundleError::badManifest:
        return QStringLiteral("badManifest");
    case VaultBundleError::versionTooNew:
        return QStringLiteral("versionTooNew");
    case VaultBundleError::noVaults:
        return QStringLiteral("noVaults");
    case VaultBundleError::checksumMismatch:
        return QStringLiteral("checksumMismatch");
    case VaultBundleError::badVaultPackage:
        return QStringLiteral("badVaultPackage");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new code is left out.
    return QStringLiteral("unknown");
}

namespace {

// With a detail the text reads `VaultBundleException(versionTooNew: 2)`, without one
// `VaultBundleException(notZip)`.
QString exceptionText(VaultBundleError code, const std::optional<QString> &detail) {
    QString text = QStringLiteral("VaultBundleException(") + vaultBundleErrorName(code);
    if (detail)
        text += QStringLiteral(": ") + *detail;
    return text + u')';
}

} // namespace

// The base class is initialised first, so exceptionText still reads the detail before it is moved
// into m_detail.
VaultBundleException::VaultBundleException(VaultBundleError code, std::optional<QString> detail)
    : ZdError(exceptionText(code, detail)), m_code(code), m_detail(std::move(detail)) {}

bool isBundleVaultEntryName(const QString &name) {
    static const QRegularExpression pattern(QStringLiteral("^vaults/\\d{3}\\.nbk$"));
    // \d matches every Unicode digit; only 0-9 are meant.
    if (!pattern.match(name).hasMatch())
        return false;
    // "vaults/" takes up indexes 0 to 6, which puts the three digits at 7, 8 and 9. The match
    // above guarantees that these indexes exist.
    for (int i = 7; i < 10; ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return false;
    return true;
}

bool looksZip(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = in.read(4);
    // This is the signature of a local file header. A zip without entries starts with a different
    // one and is therefore turned away here too.
    return head.size() == 4 && head == QByteArrayLiteral("PK\x03\x04");
}

QString sha256OfFile(const QString &file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads through the device in pieces, so a large archive is not loaded into memory whole. The
    // result is lower-case hex, the form readAndValidate brings the manifest's checksum to.
    if (!hash.addData(&in))
        throw IoError(QStringLiteral("cannot read %1: %2").arg(file, in.errorString()));
    return QString::fromLatin1(hash.result().toHex());
}

// Tries the wanted name, then "Notes (2)", "Notes (3)" and so on. `chosen` holds lower-case names,
// so "Notes" and "notes" from one bundle get different folders even where the file system tells
// them apart.
QString uniqueVaultFolderName(const QString &wanted, const QString &vaultsRoot, QSet<QString> &chosen) {
    for (int n = 1;; ++n) {
        const QString candidate = n == 1 ? wanted : QStringLiteral("%1 (%2)").arg(wanted).arg(n);
        const QString lower = candidate.toLower();
        if (chosen.contains(lower) || existsNoFollow(QDir(vaultsRoot).filePath(candidate)))
            continue;
        chosen.insert(lower);
        return candidate;
    }
}

QString validateNbk(const QString &nbkFile, const VaultArchiveLimits &limits) {
    return planNbk(nbkFile, limits).topFolder;
}

std::vector<ValidatedVault> readAndValidate(const QString &bundleFile, const QString &tempFolder,
                                            const VaultBundleLimits &limits) {
    if (!looksZip(bundleFile))
        fail(VaultBundleError::notZip);
    if (!makeOwnerOnlyPath(tempFolder))
        throw IoError(QStringLiteral("cannot create the folder %1").arg(tempFolder));
    std::optional<ZipReader> zip;
    try {
        zip.emplace(bundleFile);
    } catch (const IoError &e) {
        fail(VaultBundleError::notZip, e.message());
    }

    // The bundle's own entries: the manifest and the vault archives, each once.
    const std::vector<ZipMember> &members = zip->members();
    // Maps the normalised name to the member's index. Folders are left out, so finding a name here
    // means that it is a regular entry.
    QHash<QString, int> files;
    QSet<QString> seen;
    for (size_t i = 0; i < members.size(); ++i) {
        const ZipMember &member = members[i];
        const QString name = normalisedName(member.name);
        if (seen.contains(name) || isLinkOrSpecialEntry(member))
            fail(VaultBundleError::unexpectedEntry, name);
        seen.insert(name);
        // The only folder entry let through is "vaults" itself, with or without the slash; it
        // carries no data and needs no further handling.
        if (!member.isFile) {
            if (name == u"vaults/" || name == u"vaults")
                continue;
            fail(VaultBundleError::unexpectedEntry, name);
        }
        if (name != kManifestName && !isBundleVaultEntryName(name))
            fail(VaultBundleError::unexpectedEntry, name);
        files.insert(name, int(i));
    }
    if (!files.contains(kManifestName))
        fail(VaultBundleError::missingManifest);

    ZipMemberRead read;
    try {
        // The read is capped, so an oversized manifest comes back marked as truncated and is
        // refused before it is parsed.
        read = zip->read(files.value(kManifestName), limits.maxManifestBytes);
    } catch (const IoError &e) {
        fail(VaultBundleError::badManifest, e.message());
    }
    if (read.truncated)
        fail(VaultBundleError::badManifest,
             QStringLiteral("manifest.json is larger than %1 bytes").arg(limits.maxManifestBytes));
    // The decoded text is thrown away. The conversion to QString is what runs the decoder, and
    // hasError means something only after that.
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(read.bytes));
    if (utf8.hasError())
        fail(VaultBundleError::badManifest, QStringLiteral("manifest.json is not UTF-8 text"));
    Json manifest;
    try {
        manifest = Json::parse(read.bytes.constBegin(), read.bytes.constEnd());
    } catch (const Json::exception &e) {
        fail(VaultBundleError::badManifest, QString::fromUtf8(e.what()));
    }

    if (!manifest.is_object() || !manifest.contains("format") || !manifest["format"].is_string() ||
        fromStd(manifest["format"].get<std::string>()) != kFormat)
        fail(VaultBundleError::badManifest, QStringLiteral("format"));
    // A missing version becomes a null value, which the reference keeps alive, and ends in the
    // last branch as badManifest.
    const Json &version = manifest.contains("version") ? manifest["version"] : Json();
    // The parser stores non-negative integers as unsigned, and is_number_integer is true for those
    // too, so this test must come first. 0 gives badManifest, 2 gives versionTooNew, and a number
    // beyond the signed range is still compared correctly. A value such as 1.0 is no integer and
    // fails as badManifest.
    if (version.is_number_unsigned()) {
        const quint64 v = version.get<quint64>();
        if (v < 1)
            fail(VaultBundleError::badManifest, QStringLiteral("version"));
        if (v > quint64(kSupportedVersion))
            fail(VaultBundleError::versionTooNew, QString::number(v));
    } else if (version.is_number_integer()) {
        const qint64 v = version.get<qint64>();
        if (v < 1)
            fail(VaultBundleError::badManifest, QStringLiteral("version"));
        if (v > kSupportedVersion)
            fail(VaultBundleError::versionTooNew, QString::number(v));
    } else {
        fail(VaultBundleError::badManifest, QStringLiteral("version"));
    }
    if (!manifest.contains("vaults") || !manifest["vaults"].is_array())
        fail(VaultBundleError::badManifest, QStringLiteral("vaults"));
    const Json &items = manifest["vaults"];
    if (items.empty())
        fail(VaultBundleError::noVaults);

    // Every item is checked, and every archive of the bundle must be listed, before any
    // archive is extracted.
    std::vector<ListedVault> listed;
    QSet<QString> listedNames;
    for (const Json &item : items) {
        if (!item.is_object())
            fail(VaultBundleError::badManifest, QStringLiteral("item"));
        const QString entry = entryText(item);
        const auto entryIt = item.find("entry");
        const auto shaIt = item.find("sha256");
        // The manifest's name is not normalised, so it has to be written with a forward slash. An
        // entry listed twice is refused as well, which keeps one archive from being imported two
        // times.
        if (entryIt == item.end() || !entryIt->is_string() || !isBundleVaultEntryName(entry) || shaIt == item.end() ||
            !shaIt->is_string() || listedNames.contains(entry))
            fail(VaultBundleError::badManifest, entry);
        if (!files.contains(entry))
            fail(VaultBundleError::badManifest, QStringLiteral("missing ") + entry);
        listedNames.insert(entry);
        ListedVault vault;
        vault.entry = entry;
        // Lower-cased because it is compared as text with the output of sha256OfFile; upper-case
        // hex in a manifest is thus accepted.
        vault.sha256 = fromStd(shaIt->get<std::string>()).toLower();
        vault.member = files.value(entry);
        const auto labelIt = item.find("label");
        // The label is optional: one that is blank or not a string is ignored and does not fail
        // the import.
        if (labelIt != item.end() && labelIt->is_string()) {
            const QString label = fromStd(labelIt->get<std::string>()).trimmed();
            if (!label.isEmpty())
                vault.label = label;
        }
        listed.push_back(std::move(vault));
    }
    // The reverse check: an archive in the zip that the manifest does not list is an error. The
    // same pass adds up the listed sizes, counting a negative one as 0.
    qint64 listedBytes = 0;
    for (const ZipMember &member : members) {
        const QString name = normalisedName(member.name);
        if (!member.isFile || name == kManifestName)
            continue;
        if (!listedNames.contains(name))
            fail(VaultBundleError::badManifest, QStringLiteral("unlisted ") + name);
        listedBytes += std::max<qint64>(member.listedSize, 0);
    }
    checkFreeSpace(limits.archive, tempFolder, listedBytes, "the vault archives");

    std::vector<ValidatedVault> out;
    for (const ListedVault &vault : listed) {
        // Numbered by the vaults accepted so far, giving v0.nbk, v1.nbk and so on in manifest
        // order, with no name from the bundle in the path.
        const QString nbk = QDir(tempFolder).filePath(QStringLiteral("v%1.nbk").arg(out.size()));
        try {
            zip->copyTo(vault.member, nbk, limits.maxVaultArchiveBytes);
        } catch (const EntryTooLargeError &e) {
            fail(VaultBundleError::badVaultPackage, vault.entry + QStringLiteral(": ") + e.message());
        } catch (const IoError &e) {
            // A write that did not reach the disk is the disk's; anything else is damage.
            if (e.message().startsWith(u"cannot write"))
                throw;
            // Which case applies is told by the message text alone. Rewording the reader's "cannot
            // write" errors would make a full disk look like a damaged package.
            fail(VaultBundleError::badVaultPackage, vault.entry + QStringLiteral(": ") + e.message());
        }
        // Compared before the archive is opened, so altered bytes are reported as checksumMismatch
        // and not as whatever the directory check would trip over.
        if (sha256OfFile(nbk) != vault.sha256)
            fail(VaultBundleError::checksumMismatch, vault.entry);
        const VaultArchivePlan plan = planNbk(nbk, limits.archive);
        // The result points at files in tempFolder, so the caller has to keep that folder until
        // the vaults are restored.
        out.push_back({nbk, plan.topFolder, vault.label, plan.totalBytes});
    }
    zip->close();
    return out;
}

std::vector<ImportedVault> importVaultBundle(const QString &bundleFile, const QString &vaultsRoot,
                                             const VaultBundleLimits &limits) {
    // Removed with everything in it when this function ends, also by an exception. It has to
    // outlive the restore loop, which reads the extracted archives from it.
    QTemporaryDir temp(QDir(QDir::tempPath()).filePath(QStringLiteral("quen_vault_bundle_in_XXXXXX")));
    if (!temp.isValid())
        throw IoError(QStringLiteral("cannot create a temporary folder: ") + temp.errorString());
    const std::vector<ValidatedVault> vaults = readAndValidate(bundleFile, temp.path(), limits);

    // Made absolute so that the returned paths do not depend on the current directory.
    const QString root = QDir::cleanPath(QFileInfo(vaultsRoot).absoluteFilePath());
    if (!makeOwnerOnlyPath(root))
        throw IoError(QStringLiteral("cannot create the folder %1").arg(root));
    qint64 needed = 0;
    for (const ValidatedVault &vault : vaults)
        needed += vault.inflatedBytes;
    // A second check, because the root may lie on another file system than the temporary folder
    // and the inflated vaults need their own amount of space.
    checkFreeSpace(limits.archive, root, needed, "the imported vaults");

    // Each vault unpacks into a hidden staging folder beside its target and is renamed into
    // place only once it unpacked completely (restoreVaultArchive), so no half-written
    // folder ever carries a vault's name.
    std::vector<ImportedVault> imported;
    QSet<QString> chosen;
    try {
        for (const ValidatedVault &vault : vaults) {
            const QString name = uniqueVaultFolderName(vault.folderName, root, chosen);
            const QString target = QDir(root).filePath(name);
            try {
                restoreVaultArchive(vault.nbkFile, target, std::nullopt, limits.archive);
            } catch (const RestoreRefusedError &e) {
                fail(VaultBundleError::badVaultPackage, e.message());
            }
            // Added only after the restore succeeded, so the clean-up below touches just folders
            // that this import created. If the third vault fails, the first two are removed.
            imported.push_back({target, name, vault.folderName});
        }
    } catch (...) {
        for (const ImportedVault &vault : imported) {
            if (!QDir(vault.path).removeRecursively())
                qWarning("[VaultBundle] could not remove %s after the import failed", qPrintable(vault.path));
        }
        // Passes on the original error; a folder that could not be removed is only logged and does
        // not replace it.
        throw;
    }
    return imported;
}

// The parameters are taken by value because the coroutine can outlive the caller's arguments while
// it waits.
QCoro::Task<std::vector<ImportedVault>> importVaultBundleInBackground(QString bundleFile, QString vaultsRoot,
                                                                      VaultBundleLimits limits) {
    struct Outcome {
        std::vector<ImportedVault> vaults;
        // Carries an exception across the thread as plain data, so the awaiting caller gets it
        // rethrown with its original type.
        std::exception_ptr failure;
    };
    auto job = [bundleFile, vaultsRoot, limits] {
        Outcome outcome;
        try {
            outcome.vaults = importVaultBundle(bundleFile, vaultsRoot, limits);
        } catch (...) {
            outcome.failure = std::current_exception();
        }
        return outcome;
    };
    QFuture<Outcome> work = QtConcurrent::run(job);
    // Suspends the coroutine until the worker is done, leaving the calling thread free meanwhile.
    Outcome outcome = co_await work;
    if (outcome.failure)
        std::rethrow_exception(outcome.failure);
    // The explicit move is needed: a member of a local variable is not moved implicitly on return.
    co_return std::move(outcome.vaults);
}

} // namespace zd
