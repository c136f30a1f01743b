/*
 * Keeps one history service per store by hanging a named child object on the store, finding it
 * again by that name on later calls.
 */
#include "services/history/vault_history.h"

#include "services/history/repo_history_vault.h"
#include "services/vault/encrypted_repo.h"

#include <QObject>

namespace zd {

namespace {

// Rides on the store as its child, so the history dies with the store.
class HistoryHolder : public QObject {
public:
    HistoryHolder(EncryptedRepo &store, std::shared_ptr<NoteHistoryService> history)
        : QObject(&store), history(std::move(history)) {
        setObjectName(QStringLiteral("zd_note_history"));
    }
    std::shared_ptr<NoteHistoryService> history;
};

} // namespace

std::shared_ptr<NoteHistoryService> historyForStore(EncryptedRepo &store) {
    for (QObject *child : store.children()) {
        // The cast is unchecked and rests on the name alone, so no other child of the store may
        // use it.
        if (child->objectName() == QLatin1String("zd_note_history"))
            return static_cast<HistoryHolder *>(child)->history;
    }
    auto history = std::make_shared<NoteHistoryService>(std::make_shared<RepoHistoryVault>(store));
    // The store owns the holder as its parent, so nothing here deletes it.
    new HistoryHolder(store, history);
    return history;
}

std::shared_ptr<NoteHistoryService> openVaultHistory(EncryptedRepo *store) {
    return store ? historyForStore(*store) : nullptr;
}

} // namespace zd
