#pragma once
// What exists while one vault is open: its store, its folder and the tag service that holds
// its tags. The home page makes one when a vault opens and drops it when the vault closes;
// the page's code reaches the open vault through it rather than through process-wide lookups.
#include "main/vault/vault_tag_bindings.h"

#include <QPointer>
#include <QString>

namespace zd {

class EncryptedRepo;
class NoteTagResolver;
class TagService;

class VaultSession {
public:
    VaultSession(EncryptedRepo &store, QString folder, TagService &tags);
    VaultSession(const VaultSession &) = delete;
    VaultSession &operator=(const VaultSession &) = delete;

    // The vault's store; raises StateError once it is gone.
    EncryptedRepo &store() const;
    // False once the store was deleted under the session (a test's store, a failed open).
    bool storeAlive() const { return !m_store.isNull(); }
    // The vault's folder, as the page was given it.
    const QString &folder() const { return m_folder; }
    TagService &tags() const { return m_tags; }

private:
    QPointer<EncryptedRepo> m_store;
    QString m_folder;
    TagService &m_tags;
    VaultTagBindings m_tagBindings;
};

// The session's store; none without a session.
EncryptedRepo *storeOf(const VaultSession *session);
// What a note asks of the session's tags; without a session, the tags of no open vault.
NoteTagResolver &tagsOf(VaultSession *session);
// The session; raises StateError "No vault is open" without one.
VaultSession &requireSession(VaultSession *session);

} // namespace zd
