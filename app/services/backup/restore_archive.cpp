/*
 * Unpacks a vault archive so that the target folder appears only once its contents are complete.
 * restoreVaultArchive checks the target, lets planVaultArchive judge the archive from its listing,
 * and only then writes, into a hidden staging folder beside the target that is flushed and renamed
 * into place. Archives and targets that break a rule are refused with RestoreRefusedError, while
 * system failures during the writing raise IoError. A failure while unpacking removes the staging
 * folder and the parent folders made for it.
 */
#include "services/backup/restore_archive.h"

#include "services/backup/safe_extract.h"
#include "utils/atomic_file.h"
#include "utils/zip/zip_reader.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

namespace zd {

namespace {

// The file type bits of a Unix mode, which ZIP writers on Unix store in the upper half of an
// entry's external attributes.
constexpr quint32 kUnixTypeMask = 0170000;
constexpr quint32 kUnixRegular = 0100000;
constexpr quint32 kUnixFolder = 0040000;
constexpr quint32 kUnixLink = 0120000;
// The Windows file attribute carried by junctions and symbolic links.
constexpr quint32 kDosReparsePoint = 0x400;

[[noreturn]] void refuse(const QString &why) { throw RestoreRefusedError(why); }

// Reads errno, so it has to be called before anything else that may change it.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Turns away control characters and those Windows forbids in names. The top folder's name is only
// reported, as the result's sourceName; files are unpacked by their path below it.
bool validTopFolder(const QString &name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.size() > 255)
        return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || QStringView(u"/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

// Components below the top folder: none empty, "." or "..".
bool safeRest(const QStringList &parts) {
    // An empty list passes: it is the entry of the top folder itself. Empty parts come from
    // doubled slashes, and a NUL would cut the path short in system calls.
    for (const QString &part : parts) {
        if (part.isEmpty() || part == u"." || part == u".." || part.contains(QChar(0)))
            return false;
    }
    return true;
}

QString canonicalOrClean(const QString &path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// `inner` is `outer` or lies below it, by whole components.
bool isWithin(const QString &inner, const QString &outer) {
    if (inner == outer)
        return true;
    // The slash keeps "/a/Notes2" from counting as below "/a/Notes"; the root already ends in one.
    const QString prefix = outer.endsWith(u'/') ? outer : outer + u'/';
    return inner.startsWith(prefix);
}

// The target's path with its existing part resolved through links, so that two spellings of
// one folder compare equal.
QString resolvedTarget(const QString &target) {
    QString path = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    QStringList tail;
    // Climbs to the nearest existing ancestor and remembers the missing names in order. If "/link"
    // leads to "/data" and nothing exists below it, "/link/new/v" leaves the tail [new, v] and
    // becomes "/data/new/v".
    while (!QFileInfo::exists(path) && path != u"/") {
        tail.prepend(QFileInfo(path).fileName());
        path = QFileInfo(path).path();
    }
    QString base = canonicalOrClean(path);
    for (const QString &part : tail)
        base = QDir::cleanPath(base + u'/' + part);
    return base;
}

void syncPath(const QString &path, bool wholeFileSystem) {
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw IoError(QStringLiteral("cannot open %1 to flush it: %2").arg(path, errnoText()));
    // fsync on a folder makes its own entries durable, such as a rename within it; syncfs writes
    // out the whole file system, covering all restored files with one call.
    const int rc = wholeFileSystem ? ::syncfs(fd) : ::fsync(fd);
    // The text is taken before close, which may change errno.
    const QString why = rc != 0 ? errnoText() : QString();
    ::close(fd);
    if (rc != 0)
        throw IoError(QStringLiteral("cannot flush %1 to disk: %2").arg(path, why));
}

void setModifiedTime(const QString &path, quint32 dosDateTime) {
    // An entry with an impossible DOS time keeps the time at which it was unpacked.
    const std::optional<qint64> ms = dosLocalTimeMs(dosDateTime);
    if (!ms)
        return;
    timespec times[2];
    times[0].tv_sec = 0;
    // Leaves the access time as it is.
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(*ms / 1000);
    // DOS dates begin in 1980, so the count is positive and the remainder cannot be negative.
    times[1].tv_nsec = long((*ms % 1000) * 1'000'000);
    if (::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) != 0)
        qWarning("[VaultRestore] cannot set the time of %s: %s", qPrintable(path), qPrintable(errnoText()));
}

void removeTree(const QString &path) {
    if (!QFileInfo::exists(path))
        return;
    // Runs while an exception is under way, so a failure is logged and not thrown, which would
    // hide the first error.
    if (!QDir(path).removeRecursively())
        qWarning("[VaultRestore] could not remove the staging folder %s", qPrintable(path));
}

} // namespace

bool isLinkOrSpecialEntry(const ZipMember &member) {
    // The type bits of a link with mode 0120777 are 0120000, so it is caught, as are devices,
    // pipes and sockets. Type 0 means that the writer recorded none and passes.
    const quint32 unixType = (member.externalAttributes >> 16) & kUnixTypeMask;
    if (unixType != 0 && unixType != kUnixRegular && unixType != kUnixFolder)
        return true;
    // Writers on every system keep the DOS attributes in the low bits.
    return (member.externalAttributes & kDosReparsePoint) != 0;
}

std::optional<qint64> dosLocalTimeMs(quint32 dosDateTime) {
    // The high half packs 7 bits of years since 1980, 4 of month and 5 of day: 0x5A64 gives 1980 +
    // 45, month 3, day 4. The low half packs 5 bits of hours, 6 of minutes and 5 of two-second
    // steps: 0x28C4 gives 5:06:08.
    const quint32 date = dosDateTime >> 16;
    const quint32 time = dosDateTime & 0xFFFF;
    const QDate d(int(1980 + (date >> 9)), int((date >> 5) & 0x0F), int(date & 0x1F));
    const QTime t(int(time >> 11), int((time >> 5) & 0x3F), int((time & 0x1F) * 2));
    // The fields can hold values no calendar has, such as month 0 or a step of 30, which would be
    // second 60.
    if (!d.isValid() || !t.isValid())
        return std::nullopt;
    // DOS times carry no zone and are read in this machine's: a restore elsewhere keeps the clock
    // reading, not the instant.
    return QDateTime(d, t, QTimeZone::systemTimeZone()).toMSecsSinceEpoch();
}

// Works from the archive's listing and writes nothing. The first offending entry throws, so a
// returned plan means that all entries passed.
VaultArchivePlan planVaultArchive(const ZipReader &zip, const VaultArchiveLimits &limits) {
    const std::vector<ZipMember> &members = zip.members();
    if (qint64(members.size()) > limits.maxEntries)
        refuse(QStringLiteral("the archive holds more than %1 entries").arg(limits.maxEntries));
    VaultArchivePlan plan;
    // Paths after normalisation, compared with case: "Notes\a" and "Notes/a" are one path, and a
    // folder collides with a file of the same name. Unpacking both would write one over the other.
    std::unordered_set<std::u16string> seen;
    bool topSet = false;
    bool hasKey = false;
    for (size_t i = 0; i < members.size(); ++i) {
        const ZipMember &member = members[i];
        QString name = member.name;
        // Done before any test of the path, so that "Notes\..\x" is caught like its slash form.
        name.replace(u'\\', u'/');
        if (name.isEmpty())
            refuse(QStringLiteral("the archive holds an entry without a name"));
        if (name.startsWith(u'/') || (name.size() >= 2 && name[1] == u':' && name[0].unicode() < 128 && name[0].isLetter()))
            refuse(QStringLiteral("the archive holds an absolute entry: %1").arg(name));
        if (isLinkOrSpecialEntry(member))
            refuse(QStringLiteral("the archive holds a link or special file: %1").arg(name));
        const bool isFile = member.isFile;
        QString path = name;
        // "Notes/sub/" would otherwise split into an empty last part, which safeRest rejects.
        if (!isFile)
            while (path.endsWith(u'/'))
                path.chop(1);
        QStringList parts = path.split(u'/');
        if (parts.contains(QStringLiteral("..")))
            refuse(QStringLiteral("the archive holds an entry that climbs out of its folder: %1").arg(name));
        // A file needs a folder and a name, so "mk.json" at the archive's root is refused, while
        // the folder entry "Notes/" may stand alone.
        if (isFile && parts.size() < 2)
            refuse(QStringLiteral("the archive holds an entry outside its vault folder: %1").arg(name));
        const QString top = parts.takeFirst();
        if (!validTopFolder(top))
            refuse(QStringLiteral("the archive's top folder is not a valid folder name: %1").arg(top));
        if (!topSet) {
            plan.topFolder = top;
            topSet = true;
        } else if (top != plan.topFolder) {
            refuse(QStringLiteral("the archive holds more than one top folder"));
        }
        if (!safeRest(parts))
            refuse(QStringLiteral("the archive holds an unsafe entry: %1").arg(name));
        if (!seen.insert(path.toStdU16String()).second)
            refuse(QStringLiteral("the archive holds an entry twice: %1").arg(name));
        // Folder entries are checked but not planned: folders are made as files need them, so an
        // empty folder is not restored.
        if (!isFile)
            continue;
        if (member.listedSize < 0 || member.compressedSize < 0)
            refuse(QStringLiteral("the archive lists a negative size for %1").arg(name));
        // Entries up to the floor are exempt from the ratio. Above it, with a maxRatio of 1000,
        // 50,000,000 bytes listed for 10,000 stored give 5,000 and are refused. A stored size of 0
        // counts as 1 to avoid dividing by zero.
        if (member.listedSize > limits.ratioFloorBytes &&
            member.listedSize / std::max<qint64>(member.compressedSize, 1) > limits.maxRatio)
            refuse(QStringLiteral("the archive's entry %1 inflates far beyond its stored size").arg(name));
        // Negative sizes were refused above, so no entry can bring the total back down.
        plan.totalBytes += member.listedSize;
        if (plan.totalBytes > limits.maxTotalBytes)
            refuse(QStringLiteral("the archive inflates to more than %1 bytes").arg(limits.maxTotalBytes));
        const QString rest = parts.join(u'/');
        // What the unpacking will refuse is refused here, before anything is written: a name
        // below the top folder that reads as a drive ("c:...") among them.
        if (!safeExtractPath(QStringLiteral("/staging"), rest))
            refuse(QStringLiteral("the archive holds an unsafe entry: %1").arg(name));
        // Only the key file directly in the top folder counts; "sub/mk.json" does not make a
        // vault.
        if (rest == u"mk.json")
            hasKey = true;
        plan.files.push_back({int(i), rest, member.dosDateTime, member.listedSize});
    }
    if (!hasKey)
        refuse(QStringLiteral("the archive holds no vault: \"mk.json\" is missing from its top folder"));
    return plan;
}

void checkRestoreTarget(const QString &target, const std::optional<QString> &openVaultFolder) {
    if (target.trimmed().isEmpty())
        refuse(QStringLiteral("no target folder was given"));
    const QString absolute = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    if (openVaultFolder && !openVaultFolder->isEmpty()) {
        const QString vault = canonicalOrClean(*openVaultFolder);
        const QString resolved = resolvedTarget(absolute);
        // Refused both ways round: a target inside the open vault and a target that holds it.
        if (isWithin(resolved, vault) || isWithin(vault, resolved))
            refuse(QStringLiteral("the target %1 is the open vault's folder or shares it").arg(absolute));
    }
    struct stat st {};
    // lstat looks at the target itself, so a link is refused even when it leads to an empty
    // folder. Of the errors only ENOENT means that the place is free; after any other the target's
    // state is unknown.
    if (::lstat(QFile::encodeName(absolute).constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            refuse(QStringLiteral("the target %1 is a link").arg(absolute));
        if (!S_ISDIR(st.st_mode))
            refuse(QStringLiteral("the target %1 is not a folder").arg(absolute));
        // Hidden and system entries are asked for too, so a folder holding nothing but dot files
        // is not empty. An empty folder is allowed because the final rename can replace it.
        if (!QDir(absolute).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            refuse(QStringLiteral("the target folder %1 is not empty").arg(absolute));
    } else if (errno != ENOENT) {
        throw IoError(QStringLiteral("cannot look at %1: %2").arg(absolute, errnoText()));
    }
}

RestoredVault restoreVaultArchive(const QString &archivePath, const QString &target,
                                  const std::optional<QString> &openVaultFolder, const VaultArchiveLimits &limits,
                                  const std::atomic<bool> *stop) {
    checkRestoreTarget(target, openVaultFolder);
    const QString absolute = QDir::cleanPath(QFileInfo(target).absoluteFilePath());
    const QString parent = QFileInfo(absolute).path();

    // Optional because the reader is built inside the try block but has to live on after it.
    std::optional<ZipReader> zip;
    try {
        zip.emplace(archivePath);
    } catch (const IoError &e) {
        refuse(QStringLiteral("not a readable vault archive (%1)").arg(e.message()));
    }
    // A refusal up to this point leaves the disk untouched, so the clean-up below need not cover
    // it.
    const VaultArchivePlan plan = planVaultArchive(*zip, limits);

    // Read at the parent, or at its nearest folder that exists.
    const std::optional<qint64> free = limits.freeBytes ? limits.freeBytes(parent) : freeBytesAt(parent);
    if (!free)
        qWarning("[VaultRestore] free space unknown at %s: restoring %lld bytes unchecked", qPrintable(parent),
                 static_cast<long long>(plan.totalBytes));
    else if (plan.totalBytes > *free)
        refuse(QStringLiteral("the archive needs %1 bytes, the disk has %2 free").arg(plan.totalBytes).arg(*free));

    // Folders made for the target's parent are removed again when the restore fails.
    QStringList madeParents;
    // Noted before the folders are made, since afterwards they could not be told from older ones.
    // With only "/d" existing, the parent "/d/a/b" gives [/d/a/b, /d/a]: deepest first, as rmdir
    // needs them.
    for (QString p = parent; !QFileInfo::exists(p) && p != u"/"; p = QFileInfo(p).path())
        madeParents.append(p);
    if (!madeParents.isEmpty() && !makeOwnerOnlyPath(parent))
        throw IoError(QStringLiteral("cannot create the folder %1").arg(parent));

    // Placed beside the target so that the rename normally stays on one file system and happens in
    // one step.
    const QString staging = QStringLiteral("%1/.%2.restoring-%3")
                                .arg(parent, QFileInfo(absolute).fileName())
                                .arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    RestoredVault result;
    result.folder = absolute;
    result.sourceName = plan.topFolder;
    try {
        // mkdir fails on a name already taken and never reuses the folder; mode 0700 keeps others
        // out from the start.
        if (::mkdir(QFile::encodeName(staging).constData(), 0700) != 0)
            throw IoError(QStringLiteral("cannot create the staging folder %1: %2").arg(staging, errnoText()));
        QString lastFolder;
        for (const VaultArchiveEntry &entry : plan.files) {
            // The plan tried this path below "/staging"; here it is resolved against the folder
            // really written to.
            const std::optional<QString> path = safeExtractPath(staging, entry.relativePath);
            if (!path)
                refuse(QStringLiteral("the archive holds an unsafe entry: %1").arg(entry.relativePath));
            const QString folder = QFileInfo(*path).path();
            if (folder != lastFolder) {
                if (!makeOwnerOnlyPath(folder))
                    throw IoError(QStringLiteral("cannot create the folder %1").arg(folder));
                lastFolder = folder;
            }
            qint64 written = 0;
            try {
                // Capped at the listed size, so the total that passed the limits and the free
                // space check also bounds what is written.
                written = zip->copyTo(entry.index, *path, entry.size, stop);
            } catch (const EntryTooLargeError &) {
                refuse(QStringLiteral("the archive's entry %1 inflates beyond the size it lists").arg(entry.relativePath));
            } catch (const IoError &e) {
                // copyTo raises IoError for damaged data as well as for failed writes, and only
                // the start of the message tells them apart. That wording and this test have to
                // change together.
                if (e.message().startsWith(u"cannot write"))
                    throw;
                refuse(QStringLiteral("the archive is damaged (%1)").arg(e.message()));
            }
            if (written != entry.size)
                refuse(QStringLiteral("the archive is damaged: %1 holds %2 of the %3 bytes it lists")
                           .arg(entry.relativePath).arg(written).arg(entry.size));
            // Set after the contents, as writing would move the time again.
            setModifiedTime(*path, entry.dosDateTime);
            result.files += 1;
            result.bytes += written;
        }
        zip->close();
        // The contents have to be on disk before the rename shows them under the target's name;
        // otherwise a crash could leave a vault with missing data.
        syncPath(staging, true);
        // rename replaces an empty folder but fails on one that was filled since
        // checkRestoreTarget looked, so files put there meanwhile are not overwritten.
        if (::rename(QFile::encodeName(staging).constData(), QFile::encodeName(absolute).constData()) != 0) {
            if (errno == ENOTEMPTY || errno == EEXIST)
                refuse(QStringLiteral("the target folder %1 is not empty").arg(absolute));
            throw IoError(QStringLiteral("cannot move the restored vault to %1: %2").arg(absolute, errnoText()));
        }
        // The rename is a change to the parent folder and needs its own flush.
        syncPath(parent, false);
    } catch (...) {
        zip->close();
        removeTree(staging);
        // Each folder is empty once the deeper one is gone. rmdir removes nothing that still has
        // contents, so files others put there survive.
        for (const QString &made : madeParents) {
            if (!QDir().rmdir(made))
                qWarning("[VaultRestore] could not remove the folder %s made for the restore", qPrintable(made));
        }
        throw;
    }
    return result;
}

} // namespace zd
