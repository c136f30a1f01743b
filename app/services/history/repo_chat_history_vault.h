#pragma once
// The chat history over the open vault's encrypted store: conversations are sealed under
// the vault's master key, like the vault's other files.
#include "core/ai/chat_history/chat_history_vault.h"
#include "services/vault/store_slot.h"

#include <QPointer>

#include <functional>

namespace zd {

class EncryptedRepo;

class RepoChatHistoryVault : public ChatHistoryVault {
public:
    explicit RepoChatHistoryVault(EncryptedRepo &store);

    QString rootPath() const override;
    QString vaultId() const override;
    QCoro::Task<QString> encryptWithMk(QString text) override;
    QCoro::Task<std::optional<QString>> decryptWithMk(QString box) override;

private:
    QPointer<EncryptedRepo> m_store;
    QString m_root;
};

// Points the chat history at the vault store `store` gives at each call (none: no vault).
void installChatHistoryVault(std::function<EncryptedRepo *()> store);

// The store the process's chat history is sealed in: the open vault binds it.
StoreSlot &chatHistoryStore();

} // namespace zd
