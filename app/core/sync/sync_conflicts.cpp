// Conflict copies and their records in ".sync/conflicts.json". The record file is replaced
// atomically under a lock; a damaged one is set aside rather than overwritten, so no record
// is lost to a torn write or a bad edit.
#include "core/sync/sync_conflicts.h"

#include "core/crypto/crypto.h"
#include "core/sync/sync_texts.h"
#include "core/sync/vault_sync_service.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace zd::sync {
namespace {

// Callers test is_string() first: get<std::string>() throws a type error for a value of another
// type.
QString recordText(const Json &value) {
    return QString::fromStdString(value.get<std::string>());
}

// Accepts direct children of the folder only. cleanPath folds ".." as text and does not follow
// links: with the folder "/v/conflicts", "/v/conflicts/a.enc" passes, while
// "/v/conflicts/../notes/a.enc" becomes "/v/notes/a.enc" and fails, as does
// "/v/conflicts/sub/a.enc". The folder itself is compared as given, so with a trailing slash
// nothing would match.
bool insideConflictFolder(const QString &path, const QString &folder) {
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return clean.startsWith(folder + QLatin1Char('/')) && !clean.mid(folder.size() + 1).contains(QLatin1Char('/'));
}

} // namespace

// ---- the record ------------------------------------------------------------------------------

Json ConflictRecord::toJson() const {
    Json j = Json::object();
    j["originalPath"] = originalPath.toStdString();
    j["conflictPath"] = conflictPath.toStdString();
    j["timestamp"] = timestamp;
    j["resolved"] = resolved;
    // Optional fields are written only when set, so that a missing key reads back as "none" in
    // fromJson.
    if (endpointFp)
        j["endpointFp"] = endpointFp->toStdString();
    if (backendLabel)
        j["backendLabel"] = backendLabel->toStdString();
    if (mergeDeclineReason)
        j["mergeDeclineReason"] = mergeDeclineReason->toStdString();
    if (resolvedAt)
        j["resolvedAt"] = *resolvedAt;
    if (resolution)
        j["resolution"] = resolution->toStdString();
    return j;
}

// Strict about both paths and the time, lenient about the rest: an optional field of the wrong
// type is dropped and the record stays. The strict part weighs more than one record, because a
// throw here makes readConflictRecords give up the whole list.
ConflictRecord ConflictRecord::fromJson(const Json &value) {
    if (!value.is_object())
        throw FormatError(QStringLiteral("a conflict record is not an object"));
    const auto field = [&value](const char *key) -> const Json * {
        const auto it = value.find(key);
        return it == value.end() ? nullptr : &*it;
    };
    const Json *original = field("originalPath");
    const Json *copy = field("conflictPath");
    const Json *time = field("timestamp");
    if (!original || !original->is_string() || !copy || !copy->is_string() || !time || !time->is_number())
        throw FormatError(QStringLiteral("a conflict record lacks its paths or time"));
    ConflictRecord r;
    r.originalPath = recordText(*original);
    r.conflictPath = recordText(*copy);
    // A time written as a floating number, such as 1.7e12, is accepted and cut to whole
    // milliseconds.
    r.timestamp = time->is_number_float() ? static_cast<qint64>(time->get<double>()) : time->get<qint64>();
    if (const Json *v = field("resolved"); v && v->is_boolean())
        r.resolved = v->get<bool>();
    // The fingerprint must also have the right form; otherwise the field stays unset and the
    // record is kept.
    if (const Json *v = field("endpointFp"); v && v->is_string() && isEndpointFingerprint(recordText(*v)))
        r.endpointFp = recordText(*v);
    if (const Json *v = field("backendLabel"); v && v->is_string())
        r.backendLabel = recordText(*v);
    if (const Json *v = field("mergeDeclineReason"); v && v->is_string())
        r.mergeDeclineReason = recordText(*v);
    if (const Json *v = field("resolvedAt"); v && v->is_number())
        r.resolvedAt = v->is_number_float() ? static_cast<qint64>(v->get<double>()) : v->get<qint64>();
    if (const Json *v = field("resolution"); v && v->is_string())
        r.resolution = recordText(*v);
    return r;
}

// Works on a copy and overwrites an earlier time and resolution without asking; resolveConflict
// therefore tests `resolved` before it calls this.
ConflictRecord ConflictRecord::resolvedWith(qint64 at, const QString &how) const {
    ConflictRecord r = *this;
    r.resolved = true;
    r.resolvedAt = at;
    r.resolution = how;
    return r;
}

QString ConflictRecord::toString() const {
    return QStringLiteral("ConflictRecord(original: %1, conflict: %2, resolved: %3)")
        .arg(originalPath, conflictPath, resolved ? QStringLiteral("true") : QStringLiteral("false"));
}

// The attachment test has to come before the one for "notes/", which would match those paths too.
// Notes and reminders count only directly in their folder: "notes/abc.json.enc" is a note,
// "notes/x/abc.json.enc" and "notes/abc.txt" are other. Backslashes are turned first, so both
// separator styles classify alike.
ConflictKind conflictKindOf(QString path) {
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (path.startsWith(QLatin1StringView("notes/attachments/")))
        return ConflictKind::attachment;
    if (path.startsWith(QLatin1StringView("notes/"))) {
        const QString rest = path.mid(6);
        if (!rest.contains(QLatin1Char('/')) && rest.endsWith(QLatin1StringView(".json.enc")))
            return ConflictKind::note;
        return ConflictKind::other;
    }
    if (path.startsWith(QLatin1StringView("reminders/")) && !path.mid(10).contains(QLatin1Char('/')))
        return ConflictKind::reminder;
    return ConflictKind::other;
}

// Cuts the last extension, then a remaining ".json": "abc.json.enc" becomes "abc.json", then
// "abc", while "r1.json" is done after the first cut. A dot at position 0 is no extension, so
// ".hidden" stays whole.
QString conflictEntityId(const QString &path) {
    QString name = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    if (name.endsWith(QLatin1StringView(".json")))
        name.chop(5);
    return name;
}

// "used_copy" is what useConflictVersion stores. A text not known here falls back to the general
// label, so records with other resolutions can still be shown.
QString conflictResolutionLabel(const QString &resolution) {
    if (resolution == QLatin1StringView("used_copy"))
        return texts()->core_sync_used_this_version();
    if (resolution == QLatin1StringView("discarded_copy"))
        return texts()->core_sync_discarded_the_copy();
    return texts()->core_sync_resolved();
}

// Being a set, it holds a path once however many open copies it has; its size can thus be lower
// than unresolvedConflictCount.
void ConflictPathSet::refresh(const std::optional<QList<ConflictRecord>> &records) {
    m_paths.clear();
    if (!records)
        return;
    for (const ConflictRecord &r : *records) {
        if (!r.resolved)
            m_paths.insert(r.originalPath);
    }
}

// The empty-path test matters: every string contains the empty string, so one record without a
// path would mark every note.
bool ConflictPathSet::hasConflict(const QString &path) const {
    for (const QString &open : m_paths) {
        if (!open.isEmpty() && (path.endsWith(open) || path.contains(open)))
            return true;
    }
    return false;
}

// Records are appended as conflicts happen, so with several open copies of one note this gives the
// one recorded first. The matching rule is the same as in hasConflict.
std::optional<ConflictRecord> ConflictPathSet::findForNote(const QList<ConflictRecord> &records, const QString &path) {
    for (const ConflictRecord &r : records) {
        if (!r.resolved && !r.originalPath.isEmpty() && (path.endsWith(r.originalPath) || path.contains(r.originalPath)))
            return r;
    }
    return std::nullopt;
}

// ---- the service's conflict operations ----------------------------------------------------------

QString VaultSyncService::conflictCopyName(const QString &endpointFp, const QString &rel, qint64 timeMs) {
    // Example: "notes/abc.json.enc" at 1700000000000 with a fingerprint starting "01234567" splits
    // into the folder "notes", the stem "abc.json" and the extension ".enc", and gives
    // "notes_abc.json.1700000000000.01234567.enc". Without a valid fingerprint that part is left
    // out.
    const qsizetype slash = rel.lastIndexOf(QLatin1Char('/'));
    const QString base = slash >= 0 ? rel.mid(slash + 1) : rel;
    const QString dir = slash >= 0 ? rel.left(slash) : QStringLiteral(".");
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot > 0 ? base.mid(dot) : QString();
    QString stem = dot > 0 ? base.left(dot) : base;
    // The conflicts folder is flat, so the folder goes into the name. This cannot be undone from
    // the name alone, since "_" may also stand in the path; the record holds the real path.
    if (dir != QLatin1StringView("."))
        stem = QString(dir).replace(QLatin1Char('/'), QLatin1Char('_')) + QLatin1Char('_') + stem;
    const QString fpPart = isEndpointFingerprint(endpointFp) ? QLatin1Char('.') + endpointFp.left(8) : QString();
    const QString tail = QLatin1Char('.') + QString::number(timeMs) + fpPart + ext;
    // A deep path can make a name no file system takes: then the stem keeps its end, led by
    // a short digest of the whole so that copies of different paths stay apart.
    constexpr qsizetype kMaxNameBytes = 200; // leaves room for the writer's temporary suffix
    // The limit is measured in UTF-8 bytes, not characters: an umlaut counts two.
    if ((stem + tail).toUtf8().size() > kMaxNameBytes) {
        // The digest is taken from the uncut stem and fills 13 bytes with its "_". With a tail of
        // 27 bytes, as in ".1700000000000.01234567.enc", 160 bytes of the stem's end remain. The
        // loop drops one UTF-16 unit at a time and stops at an empty stem at the latest.
        const QString digest = crypto::sha256Hex(stem.toUtf8()).left(12) + QLatin1Char('_');
        QString kept = stem;
        while (!kept.isEmpty() && (digest + kept + tail).toUtf8().size() > kMaxNameBytes)
            kept.remove(0, 1);
        stem = digest + kept;
    }
    return stem + tail;
}

// A file of its own carries the lock because conflicts.json is replaced by a rename on each save:
// a lock on the old file would not hold back someone who opens the new one.
QString VaultSyncService::conflictsLockFile() const {
    return stateDir() + QStringLiteral("/conflicts.lock");
}

QString conflictsFileOf(const QString &vaultDir) {
    return vaultDir + QStringLiteral("/.sync/conflicts.json");
}

// Writers must keep the two outcomes apart: an empty list may be extended and saved, "none" means
// there is a file whose contents a save would destroy.
std::optional<QList<ConflictRecord>> readConflictRecords(const QString &file) {
    if (!QFileInfo::exists(file))
        return QList<ConflictRecord>{};
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(file, f.errorString()));
        const auto doc = parseJson(f.readAll());
        if (!doc || !doc->is_array())
            throw FormatError(QStringLiteral("conflicts.json is not a JSON array"));
        QList<ConflictRecord> records;
        // One bad element fails the whole read. Skipping it would hand out a shortened list, and
        // the next save would drop that record for good.
        for (const Json &element : *doc)
            records.append(ConflictRecord::fromJson(element));
        return records;
    } catch (const std::exception &e) {
        qWarning("[Sync] conflicts.json unreadable: %s", qPrintable(errorMessage(e)));
    }
    return std::nullopt;
}

int unresolvedConflictCount(const QList<ConflictRecord> &records) {
    int n = 0;
    for (const ConflictRecord &r : records)
        n += r.resolved ? 0 : 1;
    return n;
}

// With an unreadable list `unresolved` stays 0, which says nothing about open conflicts; callers
// go by mustKeep(), which looks at both fields.
ConflictListAtReset conflictListAtReset(const QString &vaultDir) {
    ConflictListAtReset at;
    const std::optional<QList<ConflictRecord>> records = readConflictRecords(conflictsFileOf(vaultDir));
    if (!records)
        at.readable = false;
    else
        at.unresolved = unresolvedConflictCount(*records);
    return at;
}

std::optional<QList<ConflictRecord>> VaultSyncService::readConflictsFile() const {
    return readConflictRecords(conflictsFile());
}

// For display only: a damaged file looks like an empty list here, and getUnresolvedConflictCount
// then gives 0. Code that saves the list afterwards has to start from readConflictsFile.
QList<ConflictRecord> VaultSyncService::loadConflicts() const {
    return readConflictsFile().value_or(QList<ConflictRecord>{});
}

int VaultSyncService::getUnresolvedConflictCount() const {
    return unresolvedConflictCount(loadConflicts());
}

// Replaces the whole list, so the caller must have read it under the same hold of
// withConflictsJsonLock; otherwise records added in between are lost.
void VaultSyncService::saveConflicts(const QList<ConflictRecord> &records) const {
    Json array = Json::array();
    for (const ConflictRecord &r : records)
        array.push_back(r.toJson());
    writeFileAtomic(conflictsFile(), dumpJson(array));
}

// Runs the action while holding an exclusive lock that works between processes and between
// threads. It blocks the calling thread until the lock is free. The action must not call this
// method again: each call opens the file anew, and flock treats that as another holder, so the
// inner call would wait forever.
void VaultSyncService::withConflictsJsonLock(const std::function<void()> &action) const {
    if (!makeOwnerOnlyPath(stateDir()))
        throw IoError(QStringLiteral("Cannot create the folder %1").arg(stateDir()));
    // O_CLOEXEC keeps a started child program from inheriting the descriptor, which would hold the
    // lock past the close here.
    const int fd = ::open(QFile::encodeName(conflictsLockFile()).constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        throw IoError(QStringLiteral("Cannot open the conflicts lock: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
    while (::flock(fd, LOCK_EX) != 0) {
        // A signal can interrupt the wait; only then is it tried again.
        if (errno != EINTR) {
            // The text is taken before the close, which may change errno.
            const QString why = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            throw IoError(QStringLiteral("Cannot lock conflicts.json: %1").arg(why));
        }
    }
    try {
        // The descriptor is closed on a throw as well; left open, it would keep the lock and stall
        // the next caller.
        action();
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd); // closing releases the lock
}

// Compares file names only, so records still match their copies after the vault folder has moved.
// When the list cannot be read, no copy counts as named and all of them are returned.
QStringList VaultSyncService::conflictCopiesWithoutRecord() const {
    QSet<QString> named;
    for (const ConflictRecord &r : loadConflicts())
        named.insert(QFileInfo(r.conflictPath).fileName());
    QStringList out;
    const QStringList present = QDir(conflictsDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : present) {
        if (!named.contains(name))
            out.append(name);
    }
    return out;
}

// Reads, extends and saves the list under one lock. The copy has to be on disk before the call,
// because a failure to save the record is reported through error() and not thrown.
void VaultSyncService::recordConflict(const QString &originalPath, const QString &copyPath, qint64 timeMs,
                                      std::optional<QString> declineReason) {
    try {
        withConflictsJsonLock([&] {
            std::optional<QList<ConflictRecord>> records = readConflictsFile();
            if (!records) {
                // Kept aside, never overwritten: its records may still be read by hand.
                const QString aside = conflictsFile() + QStringLiteral(".damaged.") +
                                      QString::number(QDateTime::currentMSecsSinceEpoch());
                // If the rename fails, the throw skips the save below, so the damaged file stays
                // where it is.
                if (!QFile::rename(conflictsFile(), aside))
                    throw IoError(QStringLiteral("Cannot set the damaged conflicts.json aside"));
                // conflicts.json is gone from its place by now, so this lists every copy in the
                // folder. The copy being recorded is taken out, as it gets its record in a moment.
                QStringList orphans = conflictCopiesWithoutRecord();
                orphans.removeAll(QFileInfo(copyPath).fileName());
                error(texts()->core_sync_conflicts_json_was_damaged_and() +
                      QStringLiteral(".sync/") + QFileInfo(aside).fileName() +
                      (orphans.isEmpty() ? QString()
                                         : texts()->core_sync_conflict_copies_without_a_record() +
                                               orphans.join(QStringLiteral(", "))));
                records.emplace();
            }
            ConflictRecord r;
            r.originalPath = originalPath;
            r.conflictPath = copyPath;
            r.timestamp = timeMs;
            if (isEndpointFingerprint(m_config.endpointFingerprint))
                r.endpointFp = m_config.endpointFingerprint;
            if (!m_config.backendLabel.isEmpty())
                r.backendLabel = m_config.backendLabel;
            r.mergeDeclineReason = declineReason;
            records->append(r);
            saveConflicts(*records);
        });
    } catch (const std::exception &e) {
        // The copy itself is on disk; it shows among the copies without a record.
        error(QStringLiteral("🔴 ") + originalPath +
              texts()->core_sync_conflict_record_not_saved() +
              redactForLog(e));
    }
}

// Keeps unsaved edits of a note as a conflict copy. True means the copy is on disk, even when its
// record could not be saved; false means nothing was kept for certain, because the id was refused
// or the write failed.
bool VaultSyncService::saveStalePendingConflict(const QByteArray &content, const QString &noteId) {
    const QString rel = QStringLiteral("notes/") + noteId + QStringLiteral(".json.enc");
    try {
        // The id becomes part of a path, so an empty one or one with a separator, such as "a/b",
        // is refused before any file is touched.
        if (noteId.isEmpty() || noteId.contains(QLatin1Char('/')) || noteId.contains(QLatin1Char('\\')) ||
            !isSafeRelPath(rel))
            throw StateError(QStringLiteral("not a note id: %1").arg(noteId));
        const qint64 t = QDateTime::currentMSecsSinceEpoch();
        const QString name = conflictCopyName(m_config.endpointFingerprint, rel, t);
        const QString copy = conflictsDir() + QLatin1Char('/') + name;
        // The copy comes before its record: a break in between leaves a file that
        // conflictCopiesWithoutRecord can find, not a record that points to nothing. Name and
        // record share the same time.
        writeFileAtomic(copy, content);
        recordConflict(rel, copy, t, QStringLiteral("stale_pending"));
        log(texts()->core_sync_unsaved_edits_kept_as_a() +
            name);
        return true;
    } catch (const std::exception &e) {
        error(QStringLiteral("🔴 ") + rel +
              texts()->core_sync_reconciling_unsaved_edits_failed() +
              redactForLog(e));
    }
    return false;
}

// Marks the record with exactly this copy path as resolved, then removes the copy and reports the
// new count. A repeated call keeps the first time and resolution but tries the removal again,
// which helps when the copy could not be deleted before.
void VaultSyncService::resolveConflict(const QString &copyPath, const QString &resolution) {
    QList<ConflictRecord> records;
    bool found = false;
    withConflictsJsonLock([&] {
        std::optional<QList<ConflictRecord>> read = readConflictsFile();
        if (!read)
            return; // a damaged file is not overwritten here; the next record sets it aside
        records = std::move(*read);
        for (ConflictRecord &r : records) {
            if (r.conflictPath != copyPath)
                continue;
            found = true;
            if (!r.resolved)
                r = r.resolvedWith(QDateTime::currentMSecsSinceEpoch(), resolution);
            break;
        }
        // Saved before the copy is deleted: if the save throws, the copy is still there and the
        // conflict still open.
        if (found)
            saveConflicts(records);
    });
    // An unknown copy path and an unreadable list both end here, with no removal and no count
    // reported.
    if (!found)
        return;
    // Only a copy inside the vault's conflicts folder is ever removed.
    if (QFileInfo::exists(copyPath)) {
        if (!insideConflictFolder(copyPath, conflictsDir()))
            qWarning("[Sync] a conflict record names a copy outside the conflicts folder; it was left alone");
        else if (!QFile::remove(copyPath))
            qWarning("[Sync] the resolved conflict copy %s could not be removed", qPrintable(QFileInfo(copyPath).fileName()));
    }
    int open = 0;
    // Counts in the list just saved, without reading the file again.
    for (const ConflictRecord &r : records)
        open += r.resolved ? 0 : 1;
    if (m_config.apply.onConflictCountChanged)
        m_config.apply.onConflictCountChanged(open);
}

// Puts the kept copy in place of the vault's current file. The order is check, back up, replace,
// notify, resolve; resolving comes last because it deletes the copy, so a failure in an earlier
// step leaves the conflict open and the copy available.
QCoro::Task<void> VaultSyncService::useConflictVersion(QString copyPath) {
    std::optional<ConflictRecord> record;
    for (const ConflictRecord &r : loadConflicts()) {
        if (r.conflictPath == copyPath) {
            record = r;
            break;
        }
    }
    if (!record)
        throw StateError(QStringLiteral("Conflict not found"));
    // Without the copy there is nothing to put in place: the call ends quietly and the record
    // stays as it was.
    if (!QFileInfo(copyPath).isFile())
        co_return;
    // Both paths come from a JSON file that can be edited by hand, so they are checked before
    // anything is read or written through them.
    if (!isSafeRelPath(record->originalPath) || !insideConflictFolder(copyPath, conflictsDir()))
        throw StateError(QStringLiteral("The conflict record names a path outside the vault"));
    const QString target = localFile(record->originalPath);

    // Stays "none" when the vault has no such file, which differs from an existing but empty one;
    // the swap notification below receives it.
    std::optional<QByteArray> before;
    if (QFileInfo(target).isFile()) {
        QFile current(target);
        if (!current.open(QIODevice::ReadOnly))
            throw IoError(QStringLiteral("Cannot read %1: %2").arg(target, current.errorString()));
        before = current.readAll();
        // There is one backup per file: the next resolution of the same file replaces it.
        writeFileAtomic(target + QStringLiteral(".before_conflict_resolve"), *before);
    }

    QFile copy(copyPath);
    if (!copy.open(QIODevice::ReadOnly))
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(copyPath, copy.errorString()));
    const QByteArray bytes = copy.readAll();
    // readAll returns what it got even when the read breaks off. Without this test a partial copy
    // could replace the note.
    if (copy.error() != QFileDevice::NoError)
        throw IoError(QStringLiteral("Cannot read %1: %2").arg(copyPath, copy.errorString()));
    // Through a flushed temporary sibling and a rename: a break leaves the current file whole.
    try {
        writeFileAtomic(target, bytes);
    } catch (...) {
        // A failed write may leave its temporary sibling in the notes' folder; it is removed
        // before the error goes on to the caller.
        const QString temp = atomicTempSibling(target);
        if (QFileInfo::exists(temp) && !QFile::remove(temp))
            qWarning("[Sync] cannot remove the temporary file %s", qPrintable(QFileInfo(temp).fileName()));
        throw;
    }

    notifyLocalNoteReplaced(record->originalPath, false);
    co_await notifyNoteFileSwapped(record->originalPath, before);
    resolveConflict(copyPath, QStringLiteral("used_copy"));
}

QString VaultSyncService::redactForLog(const std::exception &e) const {
    return redactForLog(errorMessage(e));
}

// Paths are replaced before the text is cut to 300 characters: cutting first could split the vault
// path, and the remaining piece would no longer match.
QString VaultSyncService::redactForLog(const QString &message) const {
    QString out = message;
    for (const QString &dir : {m_config.vaultDir, m_vaultDir}) {
        if (!dir.isEmpty())
            out.replace(dir, QStringLiteral("<vault>"));
    }
    if (out.size() > 300)
        out = out.left(300) + QStringLiteral("…");
    return out;
}

} // namespace zd::sync
