// Opening, unlocking and locking a vault, and what an open leaves on disk.
#include "vault_fixture.h"

#include "services/vault/vault_crypto.h"

using namespace zd;
using namespace zd::test;

TEST_F(VaultTest, EmptyFolderBecomesNewVaultThatReopensWithItsPassword) {
    {
        auto repo = open(QStringLiteral("correct horse"));
        EXPECT_TRUE(repo->isUnlocked());
        EXPECT_EQ(prompts->last(), QStringLiteral("Set vault password for new vault"));
        for (const char *d : {"notes", ".trash", "notes/attachments", ".keyguard", ".keyguard/index_snapshots"})
            EXPECT_TRUE(QFileInfo(path(d)).isDir()) << d;
        const auto mk = parseJson(readBytes(path("mk.json")));
        ASSERT_TRUE(mk);
        EXPECT_EQ((*mk)["iter"].get<qint64>(), 600000);
        EXPECT_EQ((*mk)["kdf"], "pbkdf2-hmac-sha256");
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*mk)["salt"].get<std::string>())).size(), 16);
        EXPECT_TRUE(crypto::looksLikeBox(readBytes(path("index.json.enc"))));
        const auto dek = parseJson(readBytes(path(".keyguard/vault.dek.sealed")));
        ASSERT_TRUE(dek);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["ct"].get<std::string>())).size(), 32);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["nonce"].get<std::string>())).size(), 12);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["mac"].get<std::string>())).size(), 16);
        EXPECT_TRUE(repo->hasVaultDek());
        // Locking is discarding the store.
    }
    auto again = open(QStringLiteral("correct horse"));
    EXPECT_TRUE(again->isUnlocked());
    EXPECT_EQ(prompts->last(), QStringLiteral("Enter vault password to unlock"));
    EXPECT_TRUE(again->items().isEmpty());
}

TEST_F(VaultTest, WrongOrCancelledPasswordFailsClearlyAndChangesNothingOnDisk) {
    useFastKdf();
    {
        auto repo = open(QStringLiteral("right"));
        (void)wait(repo->create(QStringLiteral("note"), {}, QStringLiteral("First")));
    }
    struct Attempt {
        QStringList answers;
        bool keychainService;
    };
    const QList<Attempt> attempts{{{QStringLiteral("wrong")}, true}, {{QString()}, true}, {{}, true},
                                  {{QStringLiteral("wrong")}, false}};
    for (const auto &[answers, keychainService] : attempts) {
        keychain->failing = !keychainService;
        const auto before = folderBytes(vault);
        auto repo = makeRepo(answers);
        try {
            wait(repo->init(vault));
            FAIL() << "init should fail";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Password incorrect or canceled"));
        }
        EXPECT_FALSE(repo->isUnlocked());
        EXPECT_TRUE(repo->items().isEmpty());
        EXPECT_EQ(folderBytes(vault), before);
    }
    keychain->failing = false;
    auto repo = open(QStringLiteral("right"));
    ASSERT_EQ(repo->items().size(), 1);
    EXPECT_EQ(repo->items().first().title, QStringLiteral("First"));
}

TEST_F(VaultTest, RegistrationAsCurrentStoreFollowsTheFlag) {
    useFastKdf();
    auto trial = makeRepo({QStringLiteral("pw")}, false);
    wait(trial->init(vault));
    EXPECT_EQ(EncryptedRepo::currentOrNull(), nullptr);
    EXPECT_THROW(EncryptedRepo::to(), StateError);
    auto global = makeRepo({QStringLiteral("pw")}, true);
    EXPECT_EQ(&EncryptedRepo::to(), global.get()); // current before it opened
    global.reset();
    EXPECT_EQ(EncryptedRepo::currentOrNull(), nullptr);
}

TEST_F(VaultTest, NotesRoundTripThroughTheirOwnKeys) {
    useFastKdf();
    QString id;
    {
        auto repo = open(QStringLiteral("pw"));
        const IndexRecord rec = wait(repo->create(QStringLiteral("note"), {QStringLiteral("t1")}, QStringLiteral("Hello")));
        id = rec.id;
        EXPECT_EQ(repo->items().first().id, id);
        EXPECT_EQ(repo->items().first().tags.size(), 1);
        EXPECT_EQ(rec.tags.size(), 1);
        auto doc = wait(repo->readPrimaryJson(id));
        ASSERT_TRUE(doc);
        EXPECT_EQ((*doc)["meta"]["title"], "Hello");
        EXPECT_EQ((*doc)["meta"]["status"], "active");
        EXPECT_EQ((*doc)["meta"]["created_at"], (*doc)["meta"]["updated_at"]);
        EXPECT_EQ((*doc)["meta"]["created_at"].get<qint64>(), rec.created);
        (*doc)["meta"]["title"] = "Changed";
        wait(repo->writePrimaryJson(id, *doc));
    }
    auto repo = open(QStringLiteral("pw"));
    auto doc = wait(repo->readPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["meta"]["title"], "Changed");
    EXPECT_EQ(repo->items().first().tags, QStringList{QStringLiteral("t1")});
}


