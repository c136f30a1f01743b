#pragma once
// What the conflict dialogs reach of the open vault: its sync service and folder, the
// encrypted store and the file service (for note passwords), the note history that takes
// a version before it leaves a note, and the titles of notes by id. The home page fills it
// from its session when it opens a dialog.
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd {

class EncryptedRepo;
class FileService;
class NoteHistoryService;

namespace sync {
class VaultSyncService;
}

struct ConflictVaultAccess {
    std::shared_ptr<sync::VaultSyncService> sync;
    QString vaultPath;
    // None: no encrypted store is open (the files are shown as they are stored).
    QPointer<EncryptedRepo> repo;
    QPointer<FileService> files;
    // None: no version is saved into the history.
    std::shared_ptr<NoteHistoryService> history;
    // The display title of a note id; the id itself or an empty text when unknown.
    std::function<QString(const QString &)> titleResolver;
    // Writes what the open editors still hold, before a version replaces a note's file;
    // answers the errors of what could not be written. None: nothing is held anywhere.
    std::function<QCoro::Task<QStringList>()> settleEdits;
};

namespace conflict_versions {
// The stored document a version file of a note holds, decrypted with the note's key; none
// without an unlocked store or when it does not decrypt. Never raises (failures logged).
QCoro::Task<std::optional<Json>> decryptVersion(ConflictVaultAccess access, QString noteId, QString file);
// Saves `document` into the note's history; false when it was not saved. Never raises.
QCoro::Task<bool> saveVersionToHistory(ConflictVaultAccess access, QString noteId, Json document);
// Whether the note has a password of its own that the file service does not hold; false
// without a store.
QCoro::Task<bool> notePasswordMissing(ConflictVaultAccess access, QString noteId);
// Settles the editors' unsaved words before a note's file is replaced; raises when some
// could not be written, so that the replacement is not made over them.
QCoro::Task<void> settleEdits(ConflictVaultAccess access);
} // namespace conflict_versions

} // namespace zd
