// The local side of a round: the scan of the vault folder, the base catalogue of the last
// completed round and the base copies of notes, all kept in ".sync" through the atomic writer.
#include "core/sync/vault_sync_service.h"

#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTimer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <unistd.h>
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace zd::sync {
namespace {

constexpr int kYieldEvery = 1024;

QCoro::Task<void> yieldToLoop() {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
}

QString scanErrnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

struct ScannedFile {
    QString rel;
    qint64 ts;
    qint64 size;
};

// Every regular file below `dir`, links neither followed nor taken, in the folders `enter`
// accepts; raises IoError when a folder cannot be listed or a file cannot be examined.
template <typename Enter>
void walk(const QString &root, const QString &relDir, std::vector<ScannedFile> &out, const Enter &enter) {
    const QString dir = relDir.isEmpty() ? root : root + QLatin1Char('/') + relDir;
    DIR *handle = ::opendir(QFile::encodeName(dir).constData());
    if (!handle)
        throw IoError(QStringLiteral("Cannot list %1: %2").arg(dir, scanErrnoText()));
    std::vector<QString> subdirs;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(handle);
        if (!entry) {
            if (errno != 0) {
                const QString why = scanErrnoText();
                ::closedir(handle);
                throw IoError(QStringLiteral("Cannot list %1: %2").arg(dir, why));
            }
            break;
        }
        const QString name = QFile::decodeName(entry->d_name);
        if (name == QLatin1StringView(".") || name == QLatin1StringView(".."))
            continue;
        const QString rel = relDir.isEmpty() ? name : relDir + QLatin1Char('/') + name;
        struct stat st {};
        if (::fstatat(::dirfd(handle), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue; // removed while listing
            const QString why = scanErrnoText();
            ::closedir(handle);
            throw IoError(QStringLiteral("Cannot examine %1: %2").arg(rel, why));
        }
        if (S_ISDIR(st.st_mode)) {
            if (enter(rel))
                subdirs.push_back(rel);
        } else if (S_ISREG(st.st_mode)) {
            const qint64 ms = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000;
            out.push_back(ScannedFile{rel, ms, static_cast<qint64>(st.st_size)});
        }
    }
    ::closedir(handle);
    for (const QString &sub : subdirs)
        walk(root, sub, out, enter);
}

qint64 nsOf(const timespec &t) {
    return static_cast<qint64>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

qint64 wallClockNs() {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nsOf(now);
}

// How long after a folder's last change its times can still stay put through a further
// change: none for file systems whose times come from another machine or another program
// (network shares, user-space file systems); two seconds where a change time without
// nanoseconds shows whole-second (or two-second) steps; a tenth of a second otherwise,
// above the clock tick the kernel stamps changes with.
std::optional<qint64> settleNsFor(const QByteArray &folder, const VaultSyncService::FolderStamp &stamp) {
#ifdef __linux__
    struct statfs fs {};
    if (::statfs(folder.constData(), &fs) != 0)
        return std::nullopt;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
    case 0x5346414FUL: // AFS
        return std::nullopt;
    default:
        break;
    }
    const bool wholeSeconds = stamp.modifiedNs % 1'000'000'000 == 0 || stamp.changedNs % 1'000'000'000 == 0;
    return wholeSeconds ? 2'100'000'000LL : 100'000'000LL;
#else
    Q_UNUSED(folder);
    Q_UNUSED(stamp);
    return std::nullopt;
#endif
}

} // namespace

std::optional<VaultSyncService::FolderStamp> VaultSyncService::folderStampOf(const QByteArray &folder) {
    struct stat st {};
    if (::stat(folder.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::nullopt;
    return FolderStamp{static_cast<quint64>(st.st_dev), static_cast<quint64>(st.st_ino), nsOf(st.st_mtim),
                       nsOf(st.st_ctim)};
}

// A listing begun when the folder's last change lies far enough back: a later change moves
// the folder's times on, so an unchanged stamp means the listing still holds.
bool VaultSyncService::listingOutlastsChanges(const QByteArray &folder, const FolderStamp &stamp, qint64 listedAtNs) {
    const std::optional<qint64> settle = settleNsFor(folder, stamp);
    return settle && listedAtNs - std::max(stamp.modifiedNs, stamp.changedNs) > *settle;
}

QString VaultSyncService::sha256Of(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    crypto::Sha256 digest;
    while (true) {
        const QByteArray piece = f.read(1 << 20);
        if (piece.isEmpty())
            break;
        digest.add(piece);
    }
    if (f.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(path, f.errorString()));
    return QString::fromLatin1(digest.finish().toHex());
}

QCoro::Task<Catalogue> VaultSyncService::scanLocalAsIndex(std::optional<Catalogue> previousIndex) {
    std::vector<ScannedFile> found;
    // Folders whose every file the filters below would skip (the state folder, the base note
    // copies in it, backups, history, ...) are not walked at all.
    walk(m_vaultDir, QString(), found,
         [this](const QString &relDir) { return !paths::skipsEveryFileBelow(relDir, m_options); });
    Catalogue local;
    local.reserve(static_cast<qsizetype>(found.size()));
    QString inner; // "/" + rel for the skip test, one buffer for the whole scan
    int seen = 0;
    for (const ScannedFile &file : found) {
        if (++seen % kYieldEvery == 0)
            co_await yieldToLoop();
        // The walk gives plain relative paths: no "." or ".." segments to clean away.
        const QString &rel = file.rel;
        inner.resize(0);
        inner.append(QLatin1Char('/'));
        inner.append(rel);
        if (paths::skipInner(inner, m_options))
            continue;
        if (isLocalScanExcluded(rel))
            continue;
        Idx row{file.ts, file.size, std::nullopt, false};
        // The base mostly lists the files in the order this listing gives them.
        const Idx *before = previousIndex ? previousIndex->findNear(rel, local.size()) : nullptr;
        if (before && before->hash && before->ts == row.ts && before->size == row.size)
            row.hash = before->hash;
        else
            row.hash = sha256Of(m_vaultDir + QLatin1Char('/') + rel);
        local.insert(rel, std::move(row));
    }
    co_return local;
}

QCoro::Task<Catalogue> VaultSyncService::readBaseIndex() {
    const QString file = baseIndexFile();
    if (!QFileInfo::exists(file))
        co_return Catalogue{};
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
        const QByteArray text = f.readAll();
        if (f.error() != QFileDevice::NoError)
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
        // The same bytes as last time (no round stored a new base since): the same rows.
        if (m_lastBaseIndex && m_lastBaseIndex->bytes == text) {
            // Through a local copy: a member named in co_return would be moved out.
            Catalogue same = m_lastBaseIndex->rows;
            co_return same;
        }
        m_lastBaseIndex.reset();
        Catalogue rows;
        // The form this system writes is read without building the JSON document.
        if (std::optional<Catalogue> compact = indexdoc::readCompactFiles(text)) {
            bool allKept = true;
            for (const auto &[path, row] : *compact) {
                if (!keepsRow(path)) {
                    allKept = false;
                    break;
                }
            }
            if (allKept) {
                rows = std::move(*compact);
            } else {
                for (const auto &[path, row] : *compact) {
                    if (keepsRow(path))
                        rows.insert(path, row);
                }
            }
        } else {
            const auto doc = parseJson(text);
            if (!doc || !doc->is_object())
                throw FormatError(QStringLiteral("the base index is not a JSON object"));
            const auto files = doc->find("files");
            if (files == doc->end() || !files->is_object())
                throw FormatError(QStringLiteral("the base index has no \"files\" object"));
            rows = indexdoc::catalogueOf(*doc, [this](const QString &p) { return keepsRow(p); }).files.value_or(Catalogue{});
        }
        m_lastBaseIndex = ReadBaseIndex{text, rows};
        co_return rows;
    } catch (const ZdError &e) {
        qWarning("[Sync] base index unreadable, starting from an empty base: %s", qPrintable(e.message()));
    }
    co_return Catalogue{};
}

Catalogue VaultSyncService::injectLocalDeletionsAsTombstones(const Catalogue &base, const Catalogue &local) const {
    Catalogue out = local;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (const auto &[path, row] : base) {
        if (!row.alive() || path.startsWith(QLatin1StringView(".sync/")) || path == QLatin1StringView("vault.meta.json") ||
            path == QLatin1StringView("mk.json") || out.contains(path))
            continue;
        out.insert(path, Idx::tombstone(now));
    }
    return out;
}

Catalogue VaultSyncService::baseIndexFrom(const MergeResult &merge, const Catalogue &oldBase) const {
    Catalogue next;
    next.reserve(merge.size());
    for (const auto &[path, entry] : merge) {
        if (entry.action == MergeAction::defer) {
            if (const Idx *old = oldBase.find(path))
                next.insert(path, *old);
            continue;
        }
        if (entry.action == MergeAction::download && entry.idx.alive() &&
            !QFileInfo(m_vaultDir + QLatin1Char('/') + path).isFile())
            continue; // did not arrive: seen as new on the remote next time
        next.insert(path, entry.idx);
    }
    return next;
}

QCoro::Task<void> VaultSyncService::writeBaseIndex(Catalogue files) {
    writeFileAtomic(baseIndexFile(), indexdoc::baseDocument(files));
    co_return;
}

QCoro::Task<void> VaultSyncService::persistEtag(std::optional<QString> token) {
    if (!token || token->isEmpty())
        co_return;
    const QByteArray bytes = token->toUtf8();
    {
        // The same token again (a round that changed nothing): the stored one stands.
        QFile current(etagFile());
        if (current.open(QIODevice::ReadOnly) && current.size() == bytes.size() && current.readAll() == bytes)
            co_return;
    }
    try {
        writeFileAtomic(etagFile(), bytes);
    } catch (const ZdError &e) {
        qWarning("[Sync] version token not stored: %s", qPrintable(e.message()));
    }
}

QCoro::Task<void> VaultSyncService::saveBaseNotes(MergeResult merge) {
    const QString folder = baseNotesDir();
    if (!makeOwnerOnlyPath(folder)) {
        qWarning("[Sync] cannot create the base note folder");
        co_return;
    }
    // One listing of the copies instead of a look-up per note, and none at all while the
    // folder is as it was at the last listing.
    const QByteArray folderName = QFile::encodeName(folder);
    const std::optional<FolderStamp> stamp = folderStampOf(folderName);
    QSet<QString> present;
    if (stamp && m_baseNotesListing && m_baseNotesListing->stamp == *stamp) {
        present = m_baseNotesListing->names;
    } else {
        m_baseNotesListing.reset();
        const qint64 listedAtNs = wallClockNs();
        if (DIR *handle = ::opendir(folderName.constData())) {
            while (const dirent *entry = ::readdir(handle))
                present.insert(QFile::decodeName(entry->d_name));
            ::closedir(handle);
        } else {
            qWarning("[Sync] cannot list the base note folder: %s", qPrintable(scanErrnoText()));
            co_return;
        }
        if (stamp && listingOutlastsChanges(folderName, *stamp, listedAtNs))
            m_baseNotesListing = BaseNotesListing{*stamp, present};
    }
    // Any copy written or removed here changes the folder: the next round lists it again.
    const auto touched = [this] { m_baseNotesListing.reset(); };
    int seen = 0;
    for (const auto &[path, entry] : merge) {
        if (++seen % kYieldEvery == 0)
            co_await yieldToLoop();
        if (!path.startsWith(QLatin1StringView("notes/")) || !path.endsWith(QLatin1StringView(".json.enc")) ||
            m_capturedBaseNotes.contains(path))
            continue;
        const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
        // A kept note whose copy is already there needs nothing (the usual row of a round).
        if (entry.action == MergeAction::noop && present.contains(name))
            continue;
        if (entry.action != MergeAction::noop && entry.action != MergeAction::deleteFile)
            continue;
        const QString copy = folder + QLatin1Char('/') + name;
        const QString source = m_vaultDir + QLatin1Char('/') + path;
        try {
            if (entry.action == MergeAction::deleteFile) {
                if (present.contains(name)) {
                    touched();
                    if (!QFile::remove(copy))
                        throw IoError(QStringLiteral("Cannot remove %1").arg(copy));
                }
            } else if (entry.action == MergeAction::noop && !present.contains(name) && QFileInfo(source).isFile()) {
                touched();
                QFile in(source);
                if (!in.open(QIODevice::ReadOnly))
                    throw IoError(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
                writeFileAtomic(copy, in.readAll());
            }
        } catch (const ZdError &e) {
            qWarning("[Sync] base copy of a note not refreshed: %s", qPrintable(e.message()));
        }
    }
}

} // namespace zd::sync

namespace zd::sync {

QString VaultSyncService::pendingVersionsFile() const {
    return QFileInfo(baseIndexFile()).absolutePath() + QStringLiteral("/pending_versions.log");
}

void VaultSyncService::notePendingVersion(bool uploaded, const QString &rel, const Idx &row,
                                          const std::optional<QString> &over) const {
    if (!row.hash || !row.alive())
        return;
    Json line = Json::object();
    line[uploaded ? "up" : "down"] = rel.toStdString();
    line["row"] = row.toJson();
    if (uploaded && over)
        line["over"] = over->toStdString();
    const QByteArray bytes = QByteArray::fromStdString(line.dump()) + '\n';
    // One appended line: a crash loses at most the line being written, which reads as absent.
    const QString file = pendingVersionsFile();
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        qWarning("[Sync] pending version of %s not noted: %s", qPrintable(rel), std::strerror(errno));
        return;
    }
    const ssize_t written = ::write(fd, bytes.constData(), size_t(bytes.size()));
    if (written != ssize_t(bytes.size()))
        qWarning("[Sync] pending version of %s not noted: %s", qPrintable(rel), std::strerror(errno));
    ::close(fd);
}

namespace {

struct PendingOfPath {
    std::optional<Idx> downloaded;
    QSet<QString> uploaded;
    QSet<QString> replaced; // the remote versions the uploads went over
};

QHash<QString, PendingOfPath> readPendingLines(const QString &file) {
    QHash<QString, PendingOfPath> out;
    QFile f(file);
    if (!f.exists())
        return out;
    if (!f.open(QIODevice::ReadOnly)) {
        qWarning("[Sync] pending versions unreadable: %s", qPrintable(f.errorString()));
        return out;
    }
    for (const QByteArray &text : f.readAll().split('\n')) {
        if (text.trimmed().isEmpty())
            continue;
        const auto line = parseJson(text);
        if (!line || !line->is_object() || !line->contains("row"))
            continue; // the torn last line of a crash
        try {
            const Idx row = Idx::fromDyn((*line)["row"]);
            if (!row.hash)
                continue;
            if (line->contains("down") && (*line)["down"].is_string()) {
                PendingOfPath &p = out[QString::fromStdString((*line)["down"].get<std::string>())];
                p.downloaded = row;
                p.uploaded.clear(); // the remote version placed here supersedes earlier uploads
                p.replaced.clear();
            } else if (line->contains("up") && (*line)["up"].is_string()) {
                PendingOfPath &p = out[QString::fromStdString((*line)["up"].get<std::string>())];
                p.uploaded.insert(*row.hash);
                if (line->contains("over") && (*line)["over"].is_string())
                    p.replaced.insert(QString::fromStdString((*line)["over"].get<std::string>()));
            }
        } catch (const ZdError &e) {
            qWarning("[Sync] a pending version line is unreadable: %s", qPrintable(e.message()));
        }
    }
    return out;
}

} // namespace

QSet<QString> VaultSyncService::pendingUploadsOf(const QString &rel) const {
    return readPendingLines(pendingVersionsFile()).value(rel).uploaded;
}

Catalogue VaultSyncService::withPendingVersions(Catalogue base, const Catalogue &remote) const {
    const QHash<QString, PendingOfPath> pending = readPendingLines(pendingVersionsFile());
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        if (!keepsRow(it.key()))
            continue;
        const Idx *r = remote.find(it.key());
        if (r && r->alive() && r->hash && it.value().uploaded.contains(*r->hash))
            base.insert(it.key(), *r); // its own upload, published before the crash
        else if (r && r->alive() && r->hash && it.value().replaced.contains(*r->hash))
            base.insert(it.key(), *r); // an upload over this version, not published yet
        else if (it.value().downloaded)
            base.insert(it.key(), *it.value().downloaded);
    }
    return base;
}

void VaultSyncService::clearPendingVersions() const {
    const QString file = pendingVersionsFile();
    if (QFileInfo::exists(file) && !QFile::remove(file))
        qWarning("[Sync] pending versions not cleared");
}

} // namespace zd::sync
