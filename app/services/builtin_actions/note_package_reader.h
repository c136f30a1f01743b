#pragma once
// Reads one note of the open vault as a transfer package: its stored document, its index
// record, every attachment's bytes and the decoration images its decorations point to.
#include "services/builtin_actions/note_transfer_package.h"
#include "utils/json_util.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

#include <QStringList>

#include <functional>
#include <stdexcept>

namespace zd {

class EncryptedRepo;

// Attachments the note refers to could not be decrypted: nothing was read out.
class CrossVaultAttachmentReadException : public std::runtime_error {
public:
    CrossVaultAttachmentReadException(QString noteId, QStringList failed);
    QString noteId;
    // Sorted names of the unreadable referenced attachments.
    QStringList failed;
    QString toString() const;
};

// Of the names of unreadable attachments, those that block the read (the document refers to them).
using BlockingAttachments = std::function<QStringList(const QString &noteId, const Json &document, const QStringList &unreadable)>;

// Reads the note from `store`. Raises "Primary JSON not found for note " + id, "Index record not found for " + id, and "Attachment " + name + " of note " +
// id + " cannot be read" for an unreadable attachment the document refers to (one it does
// not refer to is skipped and logged). A decoration image missing from the vault, or one
// that does not read, is skipped and logged.
// With `blocking`, every attachment is tried first and the unreadable ones that `blocking`
// names raise CrossVaultAttachmentReadException together.
QCoro::Task<NoteTransferPackage> readNotePackage(EncryptedRepo &store, QString noteId,
                                                 std::optional<QString> npPassword = std::nullopt,
                                                 BlockingAttachments blocking = {});

} // namespace zd
