#pragma once
// Note history over the open vault's encrypted store: history files are sealed under each
// note's own key through the store, read with the note password the file service caches.
#include "core/history/history_vault.h"

#include <QPointer>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;

class RepoHistoryVault : public HistoryVault {
public:
    using PasswordCache = std::function<std::optional<QString>(const QString &noteId)>;

    // `passwords` gives the note password cached for a note; by default the file service's.
    explicit RepoHistoryVault(EncryptedRepo &store, PasswordCache passwords = {});

    QString rootPath() const override;
    QCoro::Task<void> writeSealedForNote(QString noteId, QString path, QByteArray utf8) override;
    QCoro::Task<QString> decryptForNote(QString noteId, QString box) override;
    QCoro::Task<bool> noteExists(QString noteId) override;

private:
    // Raises StateError once the store is gone: nothing of a closed vault is read or written.
    EncryptedRepo &store() const;

    QPointer<EncryptedRepo> m_store;
    QString m_root;
    PasswordCache m_passwords;
};

} // namespace zd
