// Reading, keeping and unlocking the versions of a conflicted note for the conflict dialogs.
#include "core/history/note_history_service.h"
#include "models/note/shared_json.h"
#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "l10n/localization_scope.h"
#include "utils/errors.h"
#include "views/conflicts/conflict_vault_access.h"

#include <QDebug>

namespace zd::conflict_versions {

// The parameters are taken by value because the coroutine frame keeps its own copies; references
// could dangle once the task is suspended.
QCoro::Task<std::optional<Json>> decryptVersion(ConflictVaultAccess access, QString noteId, QString file) {
    // The guarded pointer reads null once the store is gone, so it is read here, and the raw
    // pointer is not used after the await below.
    EncryptedRepo *repo = access.repo.data();
    if (!repo || !repo->isUnlocked() || noteId.isEmpty())
        co_return std::nullopt;
    try {
        QCoro::Task<std::optional<Json>> reading = repo->notes().decryptPrimaryJsonFile(noteId, file);
        std::optional<Json> document = co_await std::move(reading);
        co_return document;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] cannot decrypt a version of ") + noteId +
                                    QStringLiteral(": ") + errorMessage(e);
    }
    // Reached only after the handler above has logged the failure, so a version that cannot be
    // decrypted looks the same to the caller as a locked store or an empty note id.
    co_return std::nullopt;
}

QCoro::Task<bool> saveVersionToHistory(ConflictVaultAccess access, QString noteId, Json document) {
    if (!access.history || noteId.isEmpty())
        co_return false;
    try {
        // The document is moved into the shared wrapper, so this coroutine's copy is spent whether
        // or not the save succeeds.
        QCoro::Task<bool> saving =
            access.history->saveHistorySnapshot(SharedJson(std::move(document)), noteId, access.vaultPath);
        const bool saved = co_await std::move(saving);
        co_return saved;
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Conflicts] history snapshot of ") + noteId +
                                    QStringLiteral(" failed: ") + errorMessage(e);
    }
    co_return false;
}

// Unlike the two functions above, this one catches nothing: an exception from the index query
// reaches whoever awaits the task.
QCoro::Task<bool> notePasswordMissing(ConflictVaultAccess access, QString noteId) {
    EncryptedRepo *repo = access.repo.data();
    if (!repo)
        co_return false;
    QCoro::Task<bool> asking = repo->index().hasNotePassword(noteId);
    const bool has = co_await std::move(asking);
    if (!has)
        co_return false;
    // The file service is looked up after the await, so one destroyed in the meantime reads as
    // null. For a note with its own password, that counts as missing.
    co_return !(access.files && access.files->getCachedNpPassword(noteId).has_value());
}

QCoro::Task<void> settleEdits(ConflictVaultAccess access) {
    if (!access.settleEdits)
        co_return;
    QCoro::Task<QStringList> settling = access.settleEdits();
    const QStringList errors = co_await std::move(settling);
    // One failed write is enough to raise. Errors "a" and "b" are joined as "a; b" in the message,
    // which surfaces where the task is awaited.
    if (!errors.isEmpty())
        throw IoError(S::current().conflicts_unsaved_edits_first(errors.join(QStringLiteral("; "))));
}

} // namespace zd::conflict_versions
