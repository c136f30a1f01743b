#pragma once
// Reads one note of the open vault as a transfer package: its stored document, its index
// record, every attachment's bytes and the decoration images its decorations point to.
#include "services/builtin_actions/export_actions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd {

class EncryptedRepo;

// Reads the note from `store`. Raises "Primary JSON not found for note " + id, "Index record not found for " + id, and "Attachment " + name + " of note " +
// id + " cannot be read" for an unreadable attachment the document refers to (one it does
// not refer to is skipped and logged). A decoration image missing from the vault is skipped
// and logged.
QCoro::Task<NoteTransferPackage> readNotePackage(EncryptedRepo &store, QString noteId,
                                                 std::optional<QString> npPassword = std::nullopt);

} // namespace zd
