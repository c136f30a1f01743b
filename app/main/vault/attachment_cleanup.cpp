/*
 * Finds the attachments a note still needs and moves the other encrypted files out of its folder.
 * collectNoteKeepList gathers the ids used by the document and its history snapshots;
 * sweepNoteAttachmentDir takes such a set, widens it through expandAliasClosure and tests each
 * file with attachmentKept. Doubt counts in favour of keeping: an unreadable snapshot raises an
 * exception instead of giving a shorter list.
 */
#include "main/vault/attachment_cleanup.h"

#include "core/history/async_mutex.h"
#include "core/history/history_meta.h"
#include "core/history/note_history_service.h"
#include "export/renderers/notes_package_renderer.h"
#include "services/files/file_service.h"
#include "services/history/vault_history.h"
#include "services/vault/encrypted_repo.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Larger files are not looked up as aliases; one of exactly 8192 bytes still is.
constexpr qint64 kAliasProbeMaxBytes = 8192;

} // namespace

QCoro::Task<QSet<QString>> collectNoteKeepList(QString noteId, Json document, QString vaultFolder) {
    QSet<QString> keep = collectReferencedAttachmentIds(document);
    EncryptedRepo &repo = FileService::instance().repo();
    const std::shared_ptr<NoteHistoryService> history = historyForStore(repo);
    const QString dir = NoteHistoryService::getHistoryDir(vaultFolder, noteId);
    if (!QFileInfo(dir).isDir())
        co_return keep;
    QString failure;
    {
        // The note's lock is held while the snapshots are listed and read, and is released at the
        // end of this block, before a failure is thrown.
        auto guard = co_await history->getLock(noteId).lock();
        // Every snapshot file counts, listed or not: a meta that misses one must not free
        // what that snapshot shows.
        const QStringList files = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString &name : files) {
            if (!isSnapshotFileName(name))
                continue;
            try {
                const Json snapshot = co_await history->loadSnapshot(name, noteId, vaultFolder);
                keep.unite(collectReferencedAttachmentIds(snapshot));
            } catch (const std::exception &e) {
                failure = name + QStringLiteral(": ") + errorMessage(e);
            }
            if (!failure.isNull())
                break;
        }
    }
    // A partial set would make attachments of the unread snapshot look unused, so the caller gets
    // no set at all.
    if (!failure.isNull())
        throw HistoryRefsUnreadable(noteId, failure);
    co_return keep;
}

// An entry ending in "#*" stands for its prefix followed by one or more ASCII digits: "scan#*"
// keeps "scan12", but not "scan" or "scan12b".
bool attachmentKept(const QSet<QString> &keep, const QString &name) {
    if (keep.contains(name))
        return true;
    for (const QString &entry : keep) {
        if (!entry.endsWith(QStringLiteral("#*")))
            continue;
        const QString prefix = entry.chopped(2);
        if (!name.startsWith(prefix) || name.size() == prefix.size())
            continue;
        bool digits = true;
        for (qsizetype i = prefix.size(); i < name.size() && digits; ++i)
            digits = name.at(i) >= QLatin1Char('0') && name.at(i) <= QLatin1Char('9');
        if (digits)
            return true;
    }
    return false;
}

// Follows aliases breadth-first: if a points to b and b to c, keeping a keeps all three. A target
// already kept is not queued again, so a cycle ends.
QCoro::Task<QSet<QString>> expandAliasClosure(QMap<QString, qint64> sizes, AttachmentAliasLookup lookup,
                                               QSet<QString> keep) {
    QStringList pending(keep.begin(), keep.end());
    QSet<QString> examined;
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (examined.contains(name))
            continue;
        examined.insert(name);
        const auto size = sizes.constFind(name);
        if (size == sizes.constEnd() || *size > kAliasProbeMaxBytes)
            continue;
        const std::optional<QString> target = co_await lookup(name);
        if (target && !target->isEmpty() && !keep.contains(*target)) {
            keep.insert(*target);
            pending.append(*target);
        }
    }
    co_return keep;
}

QCoro::Task<OrphanSweepOutcome> sweepNoteAttachmentDir(QString folder, QSet<QString> keep, AttachmentAliasLookup lookup,
                                                       OrphanMover move) {
    QMap<QString, qint64> sizes;
    QList<QFileInfo> files;
    for (const QFileInfo &fi : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden, QDir::NoSort)) {
        if (!fi.fileName().endsWith(QStringLiteral(".enc")))
            continue;
        files.append(fi);
        // Chopping four characters removes ".enc", giving the name form used in the keep set.
        sizes.insert(fi.fileName().chopped(4), fi.size());
    }
    // The closure is complete before the first move, so a lookup that throws leaves the folder as
    // it was.
    const QSet<QString> kept = co_await expandAliasClosure(sizes, lookup, std::move(keep));
    OrphanSweepOutcome outcome;
    for (const QFileInfo &fi : files) {
        const QString name = fi.fileName().chopped(4);
        if (attachmentKept(kept, name))
            continue;
        co_await move(fi.filePath(), fi.fileName());
        // Counted after the move has returned; an exception from `move` ends the sweep, with
        // earlier files already moved.
        ++outcome.removedCount;
        outcome.removedBytes += fi.size();
    }
    co_return outcome;
}

} // namespace zd
