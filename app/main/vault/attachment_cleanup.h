#pragma once
// The attachment clean-up of the open vault: the keep list of a note (what its document and
// every one of its history snapshots refer to, with numbered families), alias files followed
// to what they stand for, and the sweep that hands every other attachment file of the note's
// folder to an orphan action. Nothing here deletes a file.
#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace zd {

struct OrphanSweepOutcome {
    int removedCount = 0;
    qint64 removedBytes = 0;
};

// A note's history snapshots could not all be read, so its keep list is unknown.
class HistoryRefsUnreadable : public ZdError {
public:
    HistoryRefsUnreadable(QString noteId, QString cause)
        : ZdError(QStringLiteral("HistoryRefsUnreadable(") + noteId + QStringLiteral("): ") + cause),
          m_noteId(std::move(noteId)) {}
    const QString &noteId() const { return m_noteId; }

private:
    QString m_noteId;
};

// The name of the attachment an alias stands for, or none; raises when the file is unreadable.
using AttachmentAliasLookup = std::function<QCoro::Task<std::optional<QString>>(QString name)>;
// Moves one orphan file (its path and file name with ".enc") away.
using OrphanMover = std::function<QCoro::Task<void>(QString path, QString fileName)>;

// What the note still needs: the names its document refers to and those any of its history
// snapshots refers to (read under the note's history lock). Raises HistoryRefsUnreadable
// when a snapshot cannot be read.
QCoro::Task<QSet<QString>> collectNoteKeepList(QString noteId, Json document, QString vaultFolder);

// Whether `name` is kept: listed, or the prefix of a family entry ("prefix#*") followed by one
// or more ASCII digits and nothing else.
bool attachmentKept(const QSet<QString> &keep, const QString &name);

// The keep list grown by every alias target reachable from it; only files of at most 8192
// bytes are looked into, each name once.
QCoro::Task<QSet<QString>> expandAliasClosure(QMap<QString, qint64> sizes, AttachmentAliasLookup lookup,
                                               QSet<QString> keep);

// Hands every ".enc" file of the folder that is not kept to `move`, one after another. An
// alias lookup that raises ends the sweep before anything moved.
QCoro::Task<OrphanSweepOutcome> sweepNoteAttachmentDir(QString folder, QSet<QString> keep, AttachmentAliasLookup lookup,
                                                       OrphanMover move);

} // namespace zd
