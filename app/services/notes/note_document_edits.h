#pragma once
// Small changes to a note's stored document made without its editor, and what is derived from
// it: the wiki links that follow a renamed note, a changed created date, the "meta" that
// history snapshots keep, and reading an attachment from the main window or a child window
// alike. Every change reads the document, edits it and writes it back whole through the open
// vault's store with "updated_at" set to now; the changes never raise (a failure is logged and
// answered with false).
#include "models/note/note_entry.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <optional>

namespace zd {

class EncryptedRepo;
class NoteService;

class NoteDocumentEdits {
public:
    // Reads through `notes` (its cache) and writes through `store`, the open vault's store.
    NoteDocumentEdits(NoteService &notes, EncryptedRepo &store);

    // True when the note's document linked to the old title (case ignored, "#heading" kept)
    // and was rewritten to link to the new one.
    QCoro::Task<bool> renameWikiTargetsInPrimaryJson(QString newTitle, QString noteId, std::optional<QString> npPassword,
                                                     QString oldTitle);
    // Sets "meta" "created_at" (and "updated_at" to now), and the record's created time; for a
    // note that is not open in an editor. False, writing nothing, without a document or meta.
    QCoro::Task<bool> updateCreatedAtInPrimaryJson(qint64 createdMs, QString noteId, std::optional<QString> npPassword);

    // The "meta" a stored document built for the entry has now (its "updated_at" is now).
    static Json historyMetaFor(NoteService &notes, const NoteEntry &entry);
    // The attachment's bytes: from the vault in the main window (with the note's cached
    // password), from the main window in a child window; none on any failure.
    static QCoro::Task<std::optional<QByteArray>> readAttachmentSmart(QString noteId, QString resourceId);

private:
    NoteService &m_notes;
    QPointer<EncryptedRepo> m_store;
};

// A stored document's wiki spans to `oldTitle` (case ignored, "#heading" kept) now name
// `newTitle`; true when any changed. Throws FormatError on a malformed document.
bool renameWikiTargetsInDocument(Json &document, const QString &oldTitle, const QString &newTitle);

} // namespace zd
