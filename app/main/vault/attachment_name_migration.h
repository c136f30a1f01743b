#pragma once
// Gives attachments stored under the file names they were added with (older versions kept
// them; the vault folder, its backups and every sync copy show those names) new random
// names, and rewrites every note that refers to them. It plans first (changing nothing),
// then migrates note by note. For each note a copy of every legacy file is written under
// its new name first, then the note's document is written with its references rewritten and
// the renames recorded, and only then do the old files go: an interruption at any point
// leaves every reference resolvable, and a later run finishes the note.
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

namespace zd {

class EncryptedRepo;

struct LegacyAttachmentNotePlan {
    QString noteId;
    QList<QPair<QString, QString>> renames; // legacy name → new name, legacy names sorted
    qint64 bytes = 0;
};

struct LegacyAttachmentNamePlan {
    QList<LegacyAttachmentNotePlan> notes;
    int lockedNotes = 0;
    int trashedNotes = 0;
    int missingNotes = 0;
    int unreadableNotes = 0;
    int fileCount() const;
    qint64 byteCount() const;
    bool isEmpty() const { return notes.isEmpty(); }
};

struct LegacyAttachmentNameResult {
    int renamedFiles = 0;
    int rewrittenNotes = 0;
    QSet<QString> touchedNoteIds;
    QSet<QString> failedNoteIds;
};

class LegacyAttachmentNameMigration {
public:
    // Writes a note's document as its current version (after its pending saves).
    using PrimaryWriter = std::function<QCoro::Task<void>(QString noteId, Json document)>;
    LegacyAttachmentNameMigration(EncryptedRepo &repo, PrimaryWriter writePrimary);

    // Raises when the index cannot be listed. Notes with their own password are left out
    // (counted as locked): their documents are written only by their editor.
    QCoro::Task<LegacyAttachmentNamePlan> plan();
    // One note's failure does not stop the others.
    QCoro::Task<LegacyAttachmentNameResult> run(LegacyAttachmentNamePlan plan);
    // Files renamed and whether the document was written; raises on failure.
    QCoro::Task<QPair<int, bool>> migrateNote(LegacyAttachmentNotePlan plan);
    QCoro::Task<QStringList> legacyNamesOf(QString noteId);

private:
    EncryptedRepo &m_repo;
    PrimaryWriter m_writePrimary;
};

} // namespace zd
