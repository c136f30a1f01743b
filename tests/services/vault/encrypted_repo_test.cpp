// Opening, unlocking and locking a vault, and what an open leaves on disk.
#include "vault_fixture.h"

#include "services/vault/vault_crypto.h"

#include <nlohmann/json.hpp>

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

TEST_F(VaultTest, CreateWritesDocumentOrLegacyTextAndPutsNewestFirst) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    EXPECT_THROW((void)wait(makeRepo({})->create("note", {}, "x")), StateError); // never opened: locked
    const IndexRecord empty = wait(repo->create("note", {}, "Empty plain", QString()));
    const IndexRecord text = wait(repo->create("note", {"a"}, "With text", QString("# Hello")));
    EXPECT_TRUE(repo->primaryJsonExists(empty.id));
    EXPECT_FALSE(repo->primaryJsonExists(text.id));
    EXPECT_TRUE(QFileInfo::exists(QDir(repo->notesDir()).filePath(text.id + ".md.enc")));
    EXPECT_EQ(wait(repo->readPlain(text.id)), QStringLiteral("# Hello"));
    EXPECT_EQ(repo->items().first().id, text.id);
    EXPECT_EQ(text.mkWrap.has_value(), true);
    EXPECT_FALSE(text.np.has_value());
    const auto doc = wait(repo->readPrimaryJson(empty.id));
    ASSERT_TRUE(doc);
    // The stored document's sections in their fixed order, one empty paragraph.
    QStringList keys;
    for (auto it = doc->begin(); it != doc->end(); ++it)
        keys.append(fromStd(it.key()));
    EXPECT_EQ(keys, (QStringList{"format", "schema_version", "note_id", "meta", "doc", "security", "resources", "refs", "tags"}));
    const Json &body = (*doc)["doc"];
    ASSERT_EQ(body["root"].size(), 1u);
    const Json &block = body["blocks"][body["root"][0].get<std::string>()];
    EXPECT_EQ(dumpJson(block["content"]), QByteArray(R"({"text":"","spans":[]})"));
    EXPECT_EQ(dumpJson((*doc)["tags"]),
              QByteArray(R"({"assignments":[],"policy":{"dynamic_enabled":true,"allow_multi_parent":false},"styles":{}})"));
    EXPECT_EQ((*doc)["meta"]["updated_at"].get<qint64>(), empty.updated);
    EXPECT_FALSE(doc->contains("min_writer_version"));
}

TEST_F(VaultTest, PasswordCheckHandsItsKeyToTheNextUnlock) {
    useFastKdf();
    (void)open(QStringLiteral("right"));
    auto repo = makeRepo({QStringLiteral("nope")});
    EXPECT_THROW(wait(repo->init(vault)), StateError);
    EXPECT_FALSE(wait(repo->verifyVaultPassword(QStringLiteral("wrong"))));
    EXPECT_TRUE(wait(repo->verifyVaultPassword(QStringLiteral("right"))));
    // A second store of the same folder takes the verified key for the same password.
    auto next = makeRepo({QStringLiteral("right")});
    wait(next->init(vault + QStringLiteral("/../vault")));
    EXPECT_TRUE(next->isUnlocked());
}
