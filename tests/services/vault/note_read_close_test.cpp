// A note read still waiting on a worker when its store goes away.
#include "vault_fixture.h"

#include "services/vault/vault_crypto.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

namespace zd::test {

TEST_F(VaultTest, NoteReadInFlightWhenTheStoreClosesEndsWithAnError) {
    useFastKdf();
    QString id;
    {
        auto repo = open(QStringLiteral("pw"));
        id = wait(repo->create(QStringLiteral("note"), {}, QStringLiteral("Hello"))).id;
        // Large enough that its decryption runs on a worker.
        auto doc = wait(repo->readPrimaryJson(id));
        ASSERT_TRUE(doc);
        (*doc)["meta"]["summary"] = std::string(std::size_t(2 * kBackgroundCipherBytes), 'x');
        wait(repo->writePrimaryJson(id, *doc));
    }
    auto repo = open(QStringLiteral("pw"));
    auto read = repo->readPrimaryJson(id);
    ASSERT_FALSE(read.isReady());
    repo.reset();
    EXPECT_THROW(wait(std::move(read)), StateError);

    // The same read on an open store gives the note.
    repo = open(QStringLiteral("pw"));
    const auto doc = wait(repo->readPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["meta"]["title"], "Hello");
    EXPECT_EQ((*doc)["meta"]["summary"].get_ref<const std::string &>().size(), std::size_t(2 * kBackgroundCipherBytes));
}

} // namespace zd::test
