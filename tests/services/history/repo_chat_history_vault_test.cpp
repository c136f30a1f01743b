/*
 * Saves one AI chat conversation through an opened vault, reads it back, and searches the files of
 * the vault folder to see that none holds its text in the clear. The history service finds the
 * store through a callback that looks up the current one, so making a store current opens the
 * history and clearing it shuts it again.
 */
#include "services/history/repo_chat_history_vault.h"

#include "core/ai/chat_history/chat_history_service.h"
#include "services/vault/vault_fixture.h"

#include <nlohmann/json.hpp>

namespace zd {
namespace {

using test::wait;

class RepoChatHistoryTest : public test::VaultTest {};

TEST_F(RepoChatHistoryTest, ConversationsAreSealedUnderTheVaultKey) {
    useFastKdf();
    std::unique_ptr<EncryptedRepo> repo = open(QStringLiteral("correct horse battery"));
    // The current store is registered as a raw pointer while the test keeps ownership, so it is
    // cleared below before the unique_ptr destroys it.
    EncryptedRepo::setCurrent(repo.get());
    installChatHistoryVault([] { return EncryptedRepo::currentOrNull(); });
    AiChatHistoryService &history = AiChatHistoryService::instance();
    history.setSettingsSource([]() -> QCoro::Task<AiChatHistoryService::Settings> { co_return AiChatHistoryService::Settings{}; });

    const std::string question = "Where did I hide the spare key to the boathouse?";
    const std::string now = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toStdString();
    // The question serves as title and as message text, so the search below covers the index entry
    // as well as the session.
    const Json session{{"schema", 1}, {"id", "sess_1_0"}, {"title", question}, {"createdAt", now}, {"updatedAt", now},
                       {"messages", Json::array({Json{{"role", "user"}, {"content", question}}})}};
    const Json entry{{"id", "sess_1_0"}, {"title", question}, {"createdAt", now}, {"updatedAt", now}, {"messageCount", 1}};
    ASSERT_TRUE(wait(history.saveSession(entry, "sess_1_0", session, vault)));

    const std::optional<Json> back = wait(history.loadSession(vault, "sess_1_0"));
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["messages"][0]["content"], question);
    for (const auto &[rel, bytes] : test::folderBytes(vault)) {
        SCOPED_TRACE(rel.toStdString());
        EXPECT_FALSE(bytes.contains("boathouse"));
    }
    EXPECT_TRUE(QFileInfo::exists(AiChatHistoryService::indexPath(vault)));
    // Stored conversations name the vault they belong to.
    EXPECT_FALSE(repo->keys().vaultId().isEmpty());
    EXPECT_EQ(history.vaultId(), repo->keys().vaultId());

    // Without a store nothing is read or written.
    EncryptedRepo::setCurrent(nullptr);
    EXPECT_FALSE(wait(history.loadSession(vault, "sess_1_0")));
    EXPECT_FALSE(wait(history.saveSession(entry, "sess_1_0", session, vault)));
    // Loading and saving report a missing store through their result, whereas asking for the
    // vault's id throws.
    EXPECT_THROW(history.vaultId(), StateError);
    // The service is a singleton that outlives this test, so its settings source is reset.
    history.setSettingsSource({});
}

} // namespace
} // namespace zd
