#pragma once
// Copying a note of the open vault into another vault folder on this machine without opening
// that vault. The note is read whole out of the open vault (its stored document, attachments,
// the decoration images it uses, its index data and the tag hierarchy its tags need) and
// written as a new note, with a new id and a new note key, into the target folder under the
// target's master key. The target's index is rewritten with the new record first, and the
// written note is read back and compared before the import counts as done: a move may only
// send its source to the trash once the copy is known to be readable in the target.
#include "import/note_copy_reid.h"
#include "services/builtin_actions/note_package_reader.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace zd {

class EncryptedRepo;
class TagService;

enum class VaultTransferMode { move, copy };

// The target vault cannot be written now: it is the vault open in this app, or another
// process holds its lock.
class TargetVaultBusyException : public StateError {
public:
    using StateError::StateError;
};

// The target's password cannot be checked: a vault whose key derivation accepts any password
// and that holds nothing sealed under its master key yet.
class TargetNeverOpenedException : public StateError {
public:
    using StateError::StateError;
};

// The package (NoteTransferPackage) and CrossVaultAttachmentReadException are those of the
// note package reader, which the agent's package action reads notes with too.

struct ImportToVaultResult {
    // The id the note has in the target vault.
    QString newNoteId;
};

// Reads the note out of `store` (the open vault) with the note password cached for it, if
// any. `tags` is the open vault's tag service (null: no tag hierarchy travels). Raises
// StateError when the document or the index record is missing, and
// CrossVaultAttachmentReadException when a referenced attachment does not decrypt.
QCoro::Task<NoteTransferPackage> exportNoteFromCurrentVault(EncryptedRepo *store, QString noteId, const TagService *tags);

// Writes the package as a new note into the closed vault at `targetVaultPath`, sealed under
// `targetMk`, then reads it back. The files go into a staging folder inside the target first;
// under the target's lock they are moved into place and the index record is added last (the
// index's other keys kept); on failure what was written is removed again. Raises
// TargetVaultBusyException when the target is the vault open in this app or another process
// holds its lock, "Cannot read target vault index: ..." when the target's index does not
// open, and StateError when the read-back differs.
QCoro::Task<ImportToVaultResult> importNoteToVault(NoteTransferPackage package, bool preserveCreationDate,
                                                   QByteArray targetMk, QString targetVaultPath,
                                                   std::optional<ReIdRefContext> batchRefs = std::nullopt);

// Reads a note written into the closed vault back as a later open of that vault would (its
// record from the index, its key from the record, its document and attachments with that
// key) and compares it with what was meant to be written. Raises StateError "The copy in the
// target vault could not be read back: ..." on any difference or failure.
QCoro::Task<void> verifyWrittenNote(QString targetVaultPath, QByteArray targetMk, QString newNoteId, Json expectedDocument,
                                    QMap<QString, QByteArray> attachments);

// New ids for notes that travel together, so that their links to each other follow.
QCoro::Task<ReIdRefContext> planCrossVaultBatch(EncryptedRepo *store, QStringList noteIds);

// The target's master key when the password opens it. Raises StateError "mk.json not found
// in target vault", StateError "wrong_password", UnsupportedKdfException or
// KdfParamsOutOfRange. A PBKDF2 target without an index is checked against any other box
// sealed under its master key; with none, TargetNeverOpenedException.
QCoro::Task<QByteArray> verifyTargetVaultPassword(QString targetVaultPath, QString password);

// Whether the folder holds "mk.json". (The label a target is shown under is
// readVaultLabelSync of the vault registry.)
bool isEncryptedVault(const QString &folder);


} // namespace zd
