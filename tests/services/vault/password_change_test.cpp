// Master password changes, the move to Argon2id, note passwords and the password check of
// a closed vault folder, on real vault folders; interrupted changes at every file write.
#include "services/vault/recovery_key.h"
#include "services/vault/unlock_password_match.h"
#include "vault_fixture.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// The decoration blob's file is named by this hash, so the text hashed here must stay the one
// makeWorld seals. The first 24 hex digits also supply the 12 bytes that makeWorld passes to the
// deterministic encryption.
const QString kBlobSha = crypto::sha256Hex("decoration image");

// What a vault holds under its keys, read through a store and with the master key the
// password derives: equal worlds mean nothing was lost.
struct World {
    QString noteId, plainId;
    std::string document;
    QString plain;
    std::optional<QByteArray> vaultBlob, olderBlob, decoration;
    QByteArray reminder;
    QByteArray tagGraph, tagBase;
    bool operator==(const World &) const = default;
};

// Lets a failed comparison print both sides. The document is shown by its size alone and the ids
// not at all, so two worlds can print alike and still be unequal.
std::ostream &operator<<(std::ostream &os, const World &w) {
    return os << "doc=" << w.document.size() << " plain=" << w.plain.toStdString()
              << " blob=" << (w.vaultBlob ? w.vaultBlob->toStdString() : "none")
              << " older blob=" << (w.olderBlob ? w.olderBlob->toStdString() : "none")
              << " decoration=" << (w.decoration ? w.decoration->toStdString() : "none")
              << " reminder=" << w.reminder.toStdString() << " tag graph=" << w.tagGraph.toStdString()
              << " tag base=" << w.tagBase.toStdString();
}

// Fixture whose makeWorld fills the vault folder and keeps its contents in expected; after a
// change, a test reads the folder again through world and compares. A test may point vault at
// another folder before makeWorld, which then creates it and works there.
class PasswordChange : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        EncryptedRepo::setNewMkIterationsForTesting(1000);
    }
    // The iteration count is a static setting, so it would otherwise carry over into later tests
    // in the same process.
    void TearDown() override {
        EncryptedRepo::setNewMkIterationsForTesting(0);
        VaultTest::TearDown();
    }

    // A vault under "old" holding a note, a plain note, a vault blob, one of the older form
    // (sealed under the master key itself), a decoration blob and a record sealed directly
    // under the master key.
    std::unique_ptr<EncryptedRepo> makeWorld() {
        QDir().mkpath(vault);
        useFastKdf();
        auto repo = open("old");
        ids.first = wait(repo->notes().create("note", {}, "Structured")).id;
        ids.second = wait(repo->notes().create("note", {}, "Plain", QStringLiteral("plain body"))).id;
        wait(repo->writeVaultBlob("derived/probe", "vault blob bytes"));
        // The files below are written to disk directly with this key, past the store: they are
        // bound to the master key itself and must be sealed again when it changes.
        const QByteArray mk = masterKeyFor("old");
        writeBytes(path("derived/older.enc.json"), wait(encryptWithDek(mk, "older blob bytes")).toUtf8());
        writeBytes(path("decoration_blobs/" + kBlobSha + ".png.enc.json"),
                   encryptBytesWithDekDeterministic(mk, "decoration image", QByteArray::fromHex(kBlobSha.left(24).toLatin1()))
                       .toUtf8());
        writeBytes(path(".reminder_history.json"), wait(encryptWithDek(mk, "reminder history")).toUtf8());
        // Tag files are sealed under the master key, the sync base copy too.
        writeBytes(path("tag_graph_v2.json.enc"), crypto::sealBox(mk, "tag graph"));
        QDir().mkpath(path(".sync/base_tags"));
        writeBytes(path(".sync/base_tags/tag_graph_v2.json.enc"), crypto::sealBox(mk, "tag base"));
        // Taken last, once the files are in place and the ids are set, because world looks the
        // notes up by those ids. It uses the same reads as the later checks, so both sides are
        // built alike.
        expected = world(*repo, "old");
        return repo;
    }

    // Reads the vault in two ways: notes and blobs through the given store with the key it holds,
    // the reminder record and the tag files straight from disk with the key derived from password.
    // A store left on the wrong key and a file left under the wrong key therefore both show as a
    // difference.
    World world(EncryptedRepo &repo, const QString &password) {
        World w;
        w.noteId = ids.first;
        w.plainId = ids.second;
        if (auto doc = wait(repo.notes().readPrimaryJson(ids.first)))
            w.document = dumpJson(*doc).toStdString();
        // The failure is kept as text in place of the body, so the comparison prints the reason
        // and the remaining fields are still read.
        try {
            w.plain = wait(repo.notes().readPlain(ids.second));
        } catch (const std::exception &e) {
            w.plain = "unreadable: " + errorMessage(e);
        }
        w.vaultBlob = wait(repo.readVaultBlob("derived/probe"));
        w.olderBlob = wait(repo.readVaultBlob("derived/older"));
        w.decoration = wait(repo.readVaultBlob("decoration_blobs/" + kBlobSha + ".png"));
        try {
            w.reminder = wait(decryptBytesWithDek(masterKeyFor(password), QString::fromUtf8(readBytes(path(".reminder_history.json")))));
        } catch (const std::exception &) {
            w.reminder = "unreadable";
        }
        for (auto [file, out] : {std::pair{"tag_graph_v2.json.enc", &w.tagGraph},
                                 std::pair{".sync/base_tags/tag_graph_v2.json.enc", &w.tagBase}}) {
            try {
                *out = crypto::openBox(masterKeyFor(password), readBytes(path(file)));
            } catch (const std::exception &) {
                *out = "unreadable";
            }
        }
        return w;
    }

    // Opens the folder and drops the store at once. Only a StateError counts as a refusal; an
    // exception of another type passes through and fails the test.
    bool opens(const QString &password) {
        try {
            (void)open(password);
            return true;
        } catch (const StateError &) {
            return false;
        }
    }

    // First the structured note, second the plain one. makeWorld sets them, so it has to run
    // before world.
    std::pair<QString, QString> ids;
    World expected;
};

} // namespace

TEST_F(PasswordChange, NewPasswordOpensEverythingAndTheOldOneNothing) {
    auto repo = makeWorld();
    (void)wait(repo->setupRecoveryKey());
    // A record without a vault-key wrap is left as it is.
    IndexRecord bare = IndexRecord::make("no-mk-wrap", "note", "Bare", {}, false, false, false, 1, 2, std::nullopt);
    repo->index().insertIndexRecord(bare);
    wait(repo->index().saveIndex());
    const Json mkBefore = *parseJson(readBytes(path("mk.json")));

    wait(repo->changeMasterPassword("old", "new"));
    EXPECT_EQ(world(*repo, "new"), expected);
    EXPECT_FALSE(repo->keys().rotationActive());
    const Json mk = *parseJson(readBytes(path("mk.json")));
    EXPECT_EQ(mk["kdf"], "pbkdf2-hmac-sha256");
    EXPECT_NE(mk["salt"], mkBefore["salt"]);
    // The recovery entry set up above belongs to the old master key, so the changed key file must
    // not carry it on.
    EXPECT_FALSE(mk.contains("recovery"));
    EXPECT_FALSE(mk.contains("wrapsVersion"));
    EXPECT_FALSE(QFileInfo::exists(path(".keyguard/decoration_heal_pending")));
    for (const char *f : {".keyguard/rotation.journal", ".keyguard/rotation.mk.old", ".keyguard/rotation.tags.old"})
        EXPECT_FALSE(QFileInfo::exists(path(f))) << f;
    repo.reset();

    EXPECT_FALSE(opens("old"));
    auto reopened = open("new");
    EXPECT_EQ(world(*reopened, "new"), expected);
    const auto it = std::find_if(reopened->index().items().begin(), reopened->index().items().end(),
                                 [](const IndexRecord &r) { return r.id == "no-mk-wrap"; });
    ASSERT_NE(it, reopened->index().items().end());
    EXPECT_EQ(dumpJson(it->toJson()), dumpJson(bare.toJson()));
}

// A PBKDF2 vault keeps its kind unless the upgrade is asked for, and an Argon2id vault stays
// Argon2id even with upgrade false, so a change does not step back to PBKDF2. Each case gets a
// folder of its own.
TEST_F(PasswordChange, KeyDerivationKindFollowsTheVaultAndTheAsk) {
    struct Case {
        bool startArgon2;
        bool upgrade;
        const char *expectedKdf;
    };
    for (const Case &c : {Case{false, false, "pbkdf2-hmac-sha256"}, Case{false, true, "argon2id"}, Case{true, false, "argon2id"}}) {
        vault = dir.filePath(QStringLiteral("kind-%1-%2").arg(c.startArgon2).arg(c.upgrade));
        QDir().mkpath(vault);
        // The key file has to be in place before the open. The Argon2id one is made for the
        // password "old" around a random key of 32 bytes.
        if (c.startArgon2)
            writeBytes(path("mk.json"), dumpJson(wait(createArgon2idMkParams("old", randBytes(32)))->toJson()));
        else
            useFastKdf();
        auto repo = open("old");
        const QString id = wait(repo->notes().create("note", {}, "Kind")).id;
        const std::string doc = dumpJson(*wait(repo->notes().readPrimaryJson(id))).toStdString();
        wait(repo->changeMasterPassword("old", "new", c.upgrade));
        repo.reset();
        EXPECT_EQ(fromStd((*parseJson(readBytes(path("mk.json"))))["kdf"].get<std::string>()), c.expectedKdf);
        EXPECT_FALSE(opens("old"));
        auto reopened = open("new");
        EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(id))).toStdString(), doc);
    }
}

// A refusal has to come before the first write, so the whole folder is compared with a dump taken
// beforehand. Try and ADD_FAILURE stand in for EXPECT_THROW because the message is checked as well
// as the type.
TEST_F(PasswordChange, RefusedChangesWriteNothing) {
    auto repo = makeWorld();
    const std::string before = folderDump(vault);
    try {
        wait(repo->changeMasterPassword("wrong", "new"));
        ADD_FAILURE() << "a wrong old password was taken";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Password incorrect or canceled");
    }
    try {
        (void)wait(repo->upgradeKdfToArgon2id("wrong"));
        ADD_FAILURE() << "a wrong password upgraded the vault";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Password incorrect or canceled");
    }
    EXPECT_EQ(folderDump(vault), before);
    EXPECT_EQ(world(*repo, "old"), expected);

    auto locked = makeRepo({});
    // Both calls are brought to one task type, so the wrapper drops the upgrade's bool result. The
    // wrapper is a coroutine that reads its captures while it runs, so op has to outlive the task;
    // it does, because wait finishes within the loop body.
    for (auto op : {std::function<QCoro::Task<void>()>([&] { return locked->changeMasterPassword("old", "new"); }),
                    std::function<QCoro::Task<void>()>([&]() -> QCoro::Task<void> {
                        (void)co_await locked->upgradeKdfToArgon2id("old");
                    })}) {
        try {
            wait(op());
            ADD_FAILURE() << "a locked store changed its password";
        } catch (const StateError &e) {
            EXPECT_EQ(e.message(), "Vault not unlocked");
        }
    }
}

// An upgrade leaves the master key as it is and changes only the way the password leads to it.
// That is why the recovery entry survives here, while a password change, which brings a new master
// key, drops it.
TEST_F(PasswordChange, UpgradeKeepsTheKeyThePasswordAndTheRecoveryKey) {
    auto repo = makeWorld();
    const QString recovery = wait(repo->setupRecoveryKey());
    const QByteArray mkBefore = masterKeyFor("old");
    EXPECT_TRUE(wait(repo->upgradeKdfToArgon2id("old")));
    const Json mk = *parseJson(readBytes(path("mk.json")));
    EXPECT_EQ(mk["kdf"], "argon2id");
    EXPECT_TRUE(mk.contains("recovery"));
    EXPECT_EQ(mk["wrapsVersion"], 2);
    EXPECT_EQ(masterKeyFor("old"), mkBefore);
    const std::string upgraded = folderDump(vault);
    EXPECT_FALSE(wait(repo->upgradeKdfToArgon2id("old"))); // already Argon2id: nothing written
    EXPECT_EQ(folderDump(vault), upgraded);
    repo.reset();
    auto reopened = open("old");
    EXPECT_EQ(world(*reopened, "old"), expected);
    const auto key = wait(reopened->unwrapMkWithRecoveryKey(recovery));
    ASSERT_TRUE(key);
    EXPECT_EQ(key->bytes(), mkBefore);
}

struct Interruption {
    const char *name;
    bool diskStaysGone; // every later write fails too, the in-process roll-back included
};

class InterruptedChange : public PasswordChange, public ::testing::WithParamInterface<Interruption> {};

// The change is stopped at each of its file writes in turn. Whatever was rewritten by then,
// the vault comes back whole: under the old password when the change failed, under the new
// one when the failed write was one the change may do without.
TEST_P(InterruptedChange, VaultIsWholeUnderExactlyOnePassword) {
    // A first run without faults counts the writes of one change; the loop then repeats the change
    // on a new vault for each of them. This relies on equal vaults making the same number of
    // writes.
    int writes = 0;
    {
        vault = dir.filePath("count");
        auto repo = makeWorld();
        // Counting the TempOpened step alone counts each atomic write once, and returning true
        // lets the step go on. The hook is set after makeWorld, so the writes that build the vault
        // are left out.
        setAtomicWriteFaultHookForTesting([&writes](AtomicWriteStep s, const QString &) {
            writes += s == AtomicWriteStep::TempOpened;
            return true;
        });
        wait(repo->changeMasterPassword("old", "new"));
        setAtomicWriteFaultHookForTesting({});
    }
    ASSERT_GT(writes, 5);
    int failedChanges = 0;
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        vault = dir.filePath(QStringLiteral("v%1").arg(n));
        auto repo = makeWorld();
        int seen = 0;
        const bool gone = GetParam().diskStaysGone;
        setAtomicWriteFaultHookForTesting([&seen, n, gone](AtomicWriteStep s, const QString &) {
            if (s != AtomicWriteStep::TempOpened)
                return true;
            ++seen;
            // With n = 3, a disk that is gone lets writes 1 and 2 through and fails 3 and all
            // later ones; a single fault fails write 3 alone, so the roll-back after it can write
            // again.
            return gone ? seen < n : seen != n;
        });
        // A failed write need not fail the whole change, so the outcome is recorded and decides
        // which password has to work from here on.
        bool failed = false;
        try {
            wait(repo->changeMasterPassword("old", "new"));
        } catch (const IoError &) {
            failed = true;
        }
        // Removed before the folder is opened again, so that the reopening can write, and before
        // seen, which the hook holds by reference, goes out of scope.
        setAtomicWriteFaultHookForTesting({});
        failedChanges += failed;
        const QString good = failed ? "old" : "new";
        if (failed && !gone) { // rolled back at once: the live store goes on under the old key
            EXPECT_EQ(world(*repo, "old"), expected);
        }
        repo.reset();
        // The password to be refused is tried first, while the folder is still as the interruption
        // left it and the good password has not been used.
        EXPECT_FALSE(opens(failed ? "new" : "old"));
        auto reopened = open(good);
        EXPECT_EQ(world(*reopened, good), expected);
        EXPECT_FALSE(reopened->keys().rotationActive());
        EXPECT_FALSE(QFileInfo::exists(path(".keyguard/rotation.journal")));
    }
    // Writes the change may do without let it succeed, so not every round has to fail, but more
    // than half must: with 11 writes, 11 / 2 is 5 and at least 6 rounds have to fail.
    EXPECT_GT(failedChanges, writes / 2);
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedChange,
                         ::testing::Values(Interruption{"oneWriteFails", false}, Interruption{"diskGone", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- note passwords

TEST_F(PasswordChange, NotePasswordWrapsBesideTheVaultKeyAndSurvivesAChange) {
    useFastKdf();
    auto repo = open("old");
    const QString id = wait(repo->notes().create("note", {}, "Locked")).id;
    const std::string doc = dumpJson(*wait(repo->notes().readPrimaryJson(id))).toStdString();
    // Copied before the note password is set, because the record changes below and this wrap must
    // not. The vault holds one note, so the first record is the right one.
    const Wrapped mkWrap = *repo->index().items().first().mkWrap;

    wait(repo->setNotePassword(id, "note pw", QStringLiteral("   ")));
    IndexRecord r = wait(repo->index().getRecord(id));
    Json j = r.toJson();
    EXPECT_TRUE(j["has_np"].get<bool>());
    EXPECT_FALSE(j.contains("np_hint"));
    // Collected in stored order, since the comparison below checks the order of the fields as well
    // as their names.
    std::vector<std::string> keys;
    for (auto it = j["wraps"]["np"].begin(); it != j["wraps"]["np"].end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"ct", "nonce", "mac", "salt", "iter"}));
    EXPECT_EQ(j["wraps"]["np"]["iter"], 200000);
    EXPECT_EQ(*r.mkWrap, mkWrap);
    EXPECT_THROW((void)wait(repo->notes().readPrimaryJson(id)), StateError);
    EXPECT_EQ(dumpJson(*wait(repo->notes().readPrimaryJson(id, QStringLiteral("note pw")))).toStdString(), doc);
    (void)unwrapDekNow(masterKeyFor("old"), *r.mkWrap); // the vault key still opens it

    const QString firstSalt = *r.np->salt;
    wait(repo->setNotePassword(id, "second pw", QStringLiteral(" a hint ")));
    r = wait(repo->index().getRecord(id));
    EXPECT_NE(*r.np->salt, firstSalt);
    EXPECT_EQ(r.npHint, "a hint");
    EXPECT_EQ(*r.mkWrap, mkWrap);

    // The note-password wrap does not depend on the master key: after the change the note still
    // asks for its own password, and the one set last opens it.
    wait(repo->changeMasterPassword("old", "new"));
    repo.reset();
    auto reopened = open("new");
    EXPECT_THROW((void)wait(reopened->notes().readPrimaryJson(id)), StateError);
    EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(id, QStringLiteral("second pw")))).toStdString(), doc);

    // Clearing takes no note password. The vault-key wrap was kept all along, so the note can be
    // read through it again afterwards.
    wait(reopened->index().clearNotePassword(id));
    j = wait(reopened->index().getRecord(id)).toJson();
    EXPECT_FALSE(j["has_np"].get<bool>());
    EXPECT_FALSE(j["wraps"].contains("np"));
    EXPECT_TRUE(j["wraps"].contains("mk"));
    EXPECT_EQ(dumpJson(*wait(reopened->notes().readPrimaryJson(id))).toStdString(), doc);
}

TEST_F(PasswordChange, NoteUnderItsPasswordStillSavesAndKeepsItsHint) {
    useFastKdf();
    auto repo = open("old");
    const QString id = wait(repo->notes().create("note", {}, "Locked")).id;
    wait(repo->setNotePassword(id, "note pw", QStringLiteral(" the usual ")));
    EXPECT_EQ(repo->index().getNpHint(id), std::optional<QString>(QStringLiteral("the usual")));
    EXPECT_EQ(repo->index().getNpHint(QStringLiteral("unknown")), std::nullopt);

    // The note open under its password goes on saving: document, draft and attachment are
    // written with the vault key's wrap and read back with the note password.
    Json doc = *wait(repo->notes().readPrimaryJson(id, QStringLiteral("note pw")));
    doc["meta"]["title"] = "Edited while open";
    wait(repo->notes().writePrimaryJson(id, SharedJson(doc)));
    EXPECT_EQ((*wait(repo->notes().readPrimaryJson(id, QStringLiteral("note pw"))))["meta"]["title"], "Edited while open");
    // Saving works without the note password but must not lift it: a read without it is still
    // refused.
    EXPECT_THROW((void)wait(repo->notes().readPrimaryJson(id)), StateError);
    const QString box = wait(repo->notes().encryptDraftPayloadWithNoteDek(QStringLiteral("draft text"), id));
    EXPECT_EQ(wait(repo->notes().decryptDraftPayloadWithNoteDek(id, box, QStringLiteral("note pw"))), QStringLiteral("draft text"));
    (void)wait(repo->saveAttachment(QByteArray("image bytes"), id, QStringLiteral("res_a.png")));
    EXPECT_EQ(wait(repo->notes().readAttachment(id, QStringLiteral("res_a.png"), QStringLiteral("note pw"))), QByteArray("image bytes"));

    wait(repo->index().clearNotePassword(id));
    EXPECT_EQ(repo->index().getNpHint(id), std::nullopt);
}

TEST_F(PasswordChange, NotePasswordRefusals) {
    useFastKdf();
    auto repo = open("old");
    // The last argument is the vault-key wrap, and this record has none. It is saved before the
    // dump is taken, so a later difference can only come from the refused calls.
    repo->index().insertIndexRecord(IndexRecord::make("bare", "note", "Bare", {}, false, false, false, 1, 2, std::nullopt));
    wait(repo->index().saveIndex());
    const std::string before = folderDump(vault);
    try {
        wait(repo->setNotePassword("bare", "pw"));
        ADD_FAILURE();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Record missing MK wrap, cannot set note password");
    }
    try {
        wait(repo->setNotePassword("unknown", "pw"));
        ADD_FAILURE();
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "Index missing record for id=unknown");
    }
    EXPECT_EQ(folderDump(vault), before);
}

// Only a failed authentication reads as a wrong note password: a note-password wrap that is
// damaged (its nonce cut short) is raised as the fault it is, whatever the password.
TEST_F(PasswordChange, DamagedNotePasswordWrapIsNoWrongPassword) {
    useFastKdf();
    auto repo = open("old");
    const QString id = wait(repo->notes().create("note", {}, "Locked")).id;
    wait(repo->setNotePassword(id, "note pw"));
    try {
        (void)wait(repo->notes().readPrimaryJson(id, QStringLiteral("other pw")));
        ADD_FAILURE() << "a wrong note password opened the note";
    } catch (const StateError &e) {
        EXPECT_EQ(e.message(), "NP_BAD_PASSWORD");
    }

    // Cutting the nonce leaves the ciphertext as it was, so the fault lies in the shape of the
    // wrap and shows from a length, with no password involved.
    wait(repo->updateIndexMeta(id, [](IndexRecord &r) { r.np->wrap.nonce = r.np->wrap.nonce.left(8); }));
    // The right password and a wrong one must meet the same FormatError; calling the second a bad
    // password would invite retries that cannot succeed.
    for (const QString password : {QStringLiteral("note pw"), QStringLiteral("other pw")}) {
        try {
            (void)wait(repo->notes().readPrimaryJson(id, password));
            ADD_FAILURE() << "the damaged wrap opened";
        } catch (const FormatError &e) {
            EXPECT_EQ(e.message(), "Cipher box has a nonce or tag of the wrong length");
        } catch (const StateError &e) {
            ADD_FAILURE() << "reported as " << e.message().toStdString();
        }
    }
}

// ---------------------------------------------------------------- password check of a folder

TEST_F(PasswordChange, FolderCheckDemandsWhatTheOpenDemands) {
    auto verify = [](const QString &folder, const QString &pw) {
        return wait(EncryptedRepo::verifyPasswordForVault(folder, pw));
    };
    EXPECT_FALSE(verify(vault, "anything")); // no mk.json

    useFastKdf();
    EXPECT_TRUE(verify(vault, "anything")); // a new vault: any password makes its key
    {
        auto repo = makeWorld();
        wait(repo->index().saveIndex()); // leaves a snapshot
    }
    EXPECT_FALSE(verify(vault, "wrong"));
    EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting());
    EXPECT_TRUE(verify(vault, "old"));
    EXPECT_TRUE(VaultOpenSession::hasVerifiedMkForTesting());
    // The remembered key is static and belongs to no store, so it is dropped here and the next
    // check starts without it.
    VaultOpenSession::clearVerifiedMk(vault);

    // The index is gone, the sealed data key and the snapshots remain: only the password
    // that opens them passes.
    const QByteArray index = readBytes(path("index.json.enc"));
    QFile::remove(path("index.json.enc"));
    EXPECT_FALSE(verify(vault, "wrong"));
    EXPECT_TRUE(verify(vault, "old"));
    VaultOpenSession::clearVerifiedMk(vault);

    // An older plain index without vault-key wraps in a vault whose index was encrypted.
    Json plain = Json::object();
    plain["items"] = Json::array({IndexRecord::make("x", "note", "X", {}, false, false, false, 1, 2, std::nullopt).toJson()});
    writeBytes(path("index.json.enc"), dumpJson(plain));
    // No record here has a vault-key wrap that could confirm a password, and a plain index in
    // place of the encrypted one confirms nothing either, so even the right password is refused.
    EXPECT_FALSE(verify(vault, "wrong"));
    EXPECT_FALSE(verify(vault, "old"));
    writeBytes(path("index.json.enc"), index);

    // Parameters no vault has are refused without deriving anything.
    writeBytes(path("mk.json"), R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":2147483648,"kdf":"pbkdf2-hmac-sha256"})");
    std::atomic<int> derivations{0};
    setMkDerivationCounterForTesting(&derivations);
    EXPECT_FALSE(verify(vault, "old"));
    // The hook was given a pointer to a local, so it is unset before the counter goes out of
    // scope.
    setMkDerivationCounterForTesting(nullptr);
    EXPECT_EQ(derivations.load(), 0);
}

// With no sealed index to open, a record's vault-key wrap has to tell the right password: it
// unwraps with the key derived from "pw" and not with the one from "other".
TEST_F(PasswordChange, FolderCheckOfANeverEncryptedPlainIndex) {
    useFastKdf();
    const QByteArray key = masterKeyFor("pw");
    Json withWrap = Json::object();
    withWrap["items"] = Json::array({IndexRecord::make("a", "note", "A", {}, false, false, false, 1, 2, wrapDekNow(key, randBytes(32))).toJson()});
    writeBytes(path("index.json.enc"), dumpJson(withWrap).toBase64());
    EXPECT_TRUE(wait(EncryptedRepo::verifyPasswordForVault(vault, "pw")));
    // This follows a success, so it also shows that the key remembered for "pw" lets no other
    // password through.
    EXPECT_FALSE(wait(EncryptedRepo::verifyPasswordForVault(vault, "other")));
    VaultOpenSession::clearVerifiedMk(vault);
}

// An exception from the check must come out of the match and not count as a refusal that leads to
// a further attempt. For " pw " the trimmed form is the single one tried.
TEST(UnlockPasswordMatchErrors, ACheckThatRaisesEndsTheTrial) {
    auto tried = std::make_shared<QStringList>();
    EXPECT_THROW((void)wait(matchVaultUnlockPassword(" pw ", [tried](QString p) -> QCoro::Task<bool> {
                     tried->append(p);
                     throw StateError(QStringLiteral("newer version"));
                     // Not reached, but it makes the lambda a coroutine; without it the exception
                     // would leave the call itself and not the awaited task.
                     co_return false;
                 })),
                 StateError);
    EXPECT_EQ(*tried, QStringList{"pw"});
}

namespace {
// Copies a folder with its subfolders. ASSERT_TRUE leaves the current call only, so after a failed
// copy the test is marked as failed while its callers go on.
void copyTree(const QString &from, const QString &to) {
    QDir().mkpath(to);
    const QDir src(from);
    // Hidden is needed for names with a leading dot, such as .keyguard and .sync; NoDotAndDotDot
    // keeps the recursion from entering the same folder or its parent.
    for (const QFileInfo &info : src.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(info.fileName());
        if (info.isDir())
            copyTree(info.filePath(), target);
        else
            ASSERT_TRUE(QFile::copy(info.filePath(), target)) << info.filePath().toStdString();
    }
}
} // namespace

// A second device of the same vault takes the password changed on the first: the received key
// file becomes its own byte for byte and everything opens under the new password alone. A key
// that cannot be confirmed (metadata that does not open with it, or no metadata while note
// keys are wrapped under the master key) or a locked store changes nothing.
TEST_F(PasswordChange, RemoteRotationIsAdoptedOnlyWithAConfirmedKey) {
    auto first = makeWorld();
    first.reset();
    const QString firstVault = vault;
    const QString secondVault = dir.filePath(QStringLiteral("second-device"));
    copyTree(firstVault, secondVault);

    first = open("old");
    wait(first->changeMasterPassword("old", "new"));
    (void)wait(first->setupRecoveryKey()); // its wrap of the new key travels in the key file
    first.reset();
    const QByteArray mkText = readBytes(path("mk.json"));
    const std::shared_ptr<const MkParams> params = MkParams::fromJson(*parseJson(mkText));
    const QByteArray newKey = deriveMkFromParamsNow("new", *params);
    // An empty item list is enough: what confirms the key is that this box opens with it, not what
    // it holds.
    const QString meta = QString::fromUtf8(crypto::sealBox(newKey, R"({"items":[]})"));

    // The second device has a keychain of its own.
    vault = secondVault;
    // Otherwise the second device would share the keychain in use while the first one changed its
    // key file.
    keychain = std::make_shared<MemoryKeychainBackend>();
    setKeychainBackendForTesting(keychain);
    {
        auto firstOpen = open("old"); // the device's keychain learns its key file
    }
    const std::string untouched = folderDump(vault);
    {
        auto second = open("old");
        const QString otherMeta = QString::fromUtf8(crypto::sealBox(randBytes(32), R"({"items":[]})"));
        EXPECT_FALSE(wait(second->acceptRemoteRotation(QString::fromUtf8(mkText), otherMeta, newKey, params)));
        EXPECT_FALSE(wait(second->acceptRemoteRotation(QString::fromUtf8(mkText), std::nullopt, newKey, params)))
            << "note keys are wrapped under the master key: nothing confirms the new key";
        EXPECT_FALSE(wait(second->acceptRemoteRotation(QString::fromUtf8(mkText), QStringLiteral("  "), newKey, params)));
        EXPECT_FALSE(wait(second->acceptRemoteRotation(QString::fromUtf8(mkText), QStringLiteral(R"({"items":[]})"),
                                                       newKey, params)))
            << "metadata in the clear confirms nothing";
    }
    {
        EncryptedRepo locked(PasswordPrompt{}, AtomicWriter{}, false);
        EXPECT_FALSE(wait(locked.acceptRemoteRotation(QString::fromUtf8(mkText), meta, newKey, params)));
    }
    EXPECT_EQ(folderDump(vault), untouched) << "a refused rotation writes nothing";

    auto second = open("old");
    // The arguments match those of the refused calls except for metadata the new key opens, so the
    // refusals above came from the missing confirmation.
    EXPECT_TRUE(wait(second->acceptRemoteRotation(QString::fromUtf8(mkText), meta, newKey, params)));
    EXPECT_EQ(readBytes(path("mk.json")), mkText) << "the other device's key file, byte for byte";
    EXPECT_EQ(world(*second, "new"), expected);
    EXPECT_FALSE(second->keys().rotationActive());
    second.reset();
    EXPECT_FALSE(opens("old"));
    auto reopened = open("new");
    EXPECT_EQ(world(*reopened, "new"), expected);
}
