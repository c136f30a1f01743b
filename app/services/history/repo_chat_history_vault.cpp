/*
 * Seals and opens chat history text through the vault's store, which it watches but does not own.
 * The history service asks the installed source for a vault, and each request wraps whichever
 * store is current at that moment. The root path is copied at construction, so it stays readable
 * after the store is gone.
 */
#include "services/history/repo_chat_history_vault.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "services/vault/encrypted_repo.h"
#include "utils/errors.h"

namespace zd {

RepoChatHistoryVault::RepoChatHistoryVault(EncryptedRepo &store) : m_store(&store), m_root(store.rootPath()) {}

QString RepoChatHistoryVault::rootPath() const { return m_root; }

QString RepoChatHistoryVault::vaultId() const { return m_store ? m_store->keys().vaultId() : QString(); }

QCoro::Task<QString> RepoChatHistoryVault::encryptWithMk(QString text) {
    // Writing without a store must fail loudly, whereas decryptWithMk answers with an empty
    // optional.
    if (!m_store)
        throw StateError(QStringLiteral("Vault not unlocked"));
    co_return co_await m_store->encryptWithMk(std::move(text));
}

QCoro::Task<std::optional<QString>> RepoChatHistoryVault::decryptWithMk(QString box) {
    if (!m_store)
        co_return std::nullopt;
    co_return co_await m_store->decryptWithMk(std::move(box));
}

StoreSlot &chatHistoryStore() {
    static StoreSlot slot;
    return slot;
}

void installChatHistoryVault(std::function<EncryptedRepo *()> storeOf) {
    AiChatHistoryService::instance().setVaultSource([storeOf = std::move(storeOf)]() -> std::shared_ptr<ChatHistoryVault> {
        // Both an empty function and a null store mean that no vault is open.
        EncryptedRepo *store = storeOf ? storeOf() : nullptr;
        if (!store)
            return nullptr;
        return std::make_shared<RepoChatHistoryVault>(*store);
    });
}

} // namespace zd
