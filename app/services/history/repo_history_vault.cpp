/*
 * Passes note history sealing and opening to the store's notes part, and answers whether a note
 * still exists. Each operation reaches the store through one checked accessor, so a vault object
 * that outlives its store raises an error instead of touching a dead pointer.
 */
#include "services/history/repo_history_vault.h"

#include "services/files/file_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

#include <QDir>
#include <QFileInfo>

namespace zd {

RepoHistoryVault::RepoHistoryVault(EncryptedRepo &store, PasswordCache passwords)
    : m_store(&store), m_root(store.rootPath()), m_passwords(std::move(passwords)) {}

EncryptedRepo &RepoHistoryVault::store() const {
    if (!m_store)
        throw StateError(QStringLiteral("The vault of this history is closed"));
    return *m_store;
}

QString RepoHistoryVault::rootPath() const { return m_root; }

QCoro::Task<void> RepoHistoryVault::writeSealedForNote(QString noteId, QString path, QByteArray utf8) {
    co_await store().notes().writeDraftPayloadSealedWithNoteDek(std::move(noteId), std::move(path), std::move(utf8));
}

QCoro::Task<QString> RepoHistoryVault::decryptForNote(QString noteId, QString box) {
    // Looked up before the call below, which moves noteId away. An empty password function falls
    // back to the file service's cache.
    std::optional<QString> password =
        m_passwords ? m_passwords(noteId) : FileService::instance().getCachedNpPassword(noteId);
    co_return co_await store().notes().decryptDraftPayloadWithNoteDek(std::move(noteId), std::move(box), std::move(password));
}

QCoro::Task<bool> RepoHistoryVault::noteExists(QString noteId) {
    EncryptedRepo &repo = store();
    // A note in the trash still counts as existing, so both folders are tried with each suffix,
    // such as "a.json.enc" for id "a". The index is asked only when no file is found.
    for (const QString &dir : {repo.notes().notesDir(), repo.notes().trashDir()}) {
        for (const char *suffix : {".json.enc", ".md.enc", ".md"}) {
            if (QFileInfo::exists(QDir(dir).filePath(noteId + QLatin1String(suffix))))
                co_return true;
        }
    }
    co_return co_await repo.index().hasIndexRecord(noteId);
}

} // namespace zd
