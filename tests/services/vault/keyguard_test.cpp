// Key guard, rotation roll-back, key-derivation bounds and the refusal of passwords
// that open nothing the vault holds.
#include "vault_fixture.h"

#include "core/keychain/vault_keychain.h"
#include "services/vault/vault_crypto.h"

#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {
// A well-formed key file with usable fields, but with another salt than the test vault's. The same
// password then derives another key and does not open the index, so a failed restore shows in the
// unlock as well as in the bytes.
const QByteArray kOtherMk = R"({"salt":"b3RoZXJzYWx0b3RoZXJzYWx0","iter":1000,"kdf":"pbkdf2-hmac-sha256"})";
}

// The expected state after a first open, which the later tests damage piece by piece: a sealed
// copy of mk.json, its fingerprint on disk and its fingerprint in the keychain.
TEST_F(VaultTest, FirstOpenSealsMkJsonInAllThreePlaces) {
    useFastKdf();
    auto repo = open("pw");
    // The fingerprint is the SHA-256 of the file's bytes, not of the parameters in it. Writing the
    // same parameters in another key order therefore changes it.
    const QString fp = crypto::sha256Hex(readBytes(path("mk.json")));
    EXPECT_EQ(readBytes(path(".keyguard/vault_id")), fp.toLatin1());
    EXPECT_EQ(readBytes(path(".keyguard/mk.fingerprint")), fp.toLatin1());
    EXPECT_EQ(readBytes(path(".keyguard/mk.sealed")), readBytes(path("mk.json")));
    // The keychain entry is named after the vault id. At the first sealing that id equals the
    // fingerprint, so the same value is in the name and in the content.
    EXPECT_EQ(keychain->items.at("mk_fp_" + fp), fp);
    EXPECT_EQ(repo->keys().vaultId(), fp);
}

// A replaced mk.json comes back from the sealed copy, whether the keychain or only the
// sealed copy vouches for the original; the unlock then uses the restored parameters.
class TamperedMk : public VaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TamperedMk, IsRestoredFromSealedCopy) {
    useFastKdf();
    // useFastKdf has already put an mk.json in the vault, so it can be read before the first open.
    // That open must leave it unchanged for the last check to hold.
    const QByteArray original = readBytes(path("mk.json"));
    (void)open("pw");
    // Without the keychain entry, what is left to tell the original from the replacement is in
    // .keyguard: the fingerprint file and the sealed copy.
    if (!GetParam())
        keychain->items.clear(); // a machine whose keychain has no entry
    writeBytes(path("mk.json"), kOtherMk);
    auto repo = open("pw");
    // The unlock shows that the restore came before the key was derived: with the parameters of
    // kOtherMk the password pw does not open the index.
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_EQ(readBytes(path("mk.json")), original);
}
// True keeps the keychain entry and false clears it.
INSTANTIATE_TEST_SUITE_P(KeychainEntry, TamperedMk, ::testing::Bool());

// Two stages in one vault: first a changed mk.json beside a seal cut in half, then an intact
// mk.json beside a seal that parses but holds other parameters.
TEST_F(VaultTest, TruncatedOrForeignSealIsNeverRestoredOverMkJson) {
    useFastKdf();
    (void)open("pw");
    const QByteArray original = readBytes(path("mk.json"));
    // A torn seal: the keychain says mk.json changed, but the sealed copy does not parse.
    writeBytes(path(".keyguard/mk.sealed"), original.left(original.size() / 2));
    writeBytes(path("mk.json"), kOtherMk);
    auto repo = makeRepo({"pw"});
    // With nothing usable to restore from, the replaced file stays in force, and the open fails at
    // the index instead of at the key guard.
    EXPECT_THROW(wait(repo->init(vault)), StateError); // the other parameters don't open the index
    EXPECT_EQ(readBytes(path("mk.json")), kOtherMk);  // not overwritten by the torn copy

    // A seal that parses but is not the file the fingerprint names is not trusted either.
    writeBytes(path(".keyguard/mk.sealed"), kOtherMk);
    // The original is put back first, so this stage has a matching mk.json and a wrong seal. A
    // guard that preferred the seal would overwrite a good file and lock the user out.
    writeBytes(path("mk.json"), original);
    keychain->items.clear();
    auto again = open("pw");
    EXPECT_EQ(readBytes(path("mk.json")), original);
}

TEST_F(VaultTest, ReplacedMkWithNoTrustedCopyIsAcceptedOnFirstUseAndSealed) {
    useFastKdf();
    (void)open("pw");
    // The fingerprint file stays and still names the old mk.json, but with the seal gone there is
    // nothing to restore. The new file is then accepted because it opens the index.
    keychain->items.clear();
    QFile::remove(path(".keyguard/mk.sealed"));
    // The same parameters in another key order: another file that derives the same key.
    const QByteArray replaced = R"({"kdf":"pbkdf2-hmac-sha256","iter":1000,"salt":"c2FsdHNhbHRzYWx0c2FsdA=="})";
    writeBytes(path("mk.json"), replaced);
    auto repo = open("pw");
    const QString fp = crypto::sha256Hex(replaced);
    EXPECT_EQ(readBytes(path("mk.json")), replaced);
    EXPECT_EQ(readBytes(path(".keyguard/mk.sealed")), replaced);
    EXPECT_EQ(readBytes(path(".keyguard/mk.fingerprint")), fp.toLatin1());
    // The entry is looked up under the vault id and not under the new fingerprint. The id was
    // taken from the first mk.json, so the two need not be equal once the file has changed.
    EXPECT_EQ(keychain->items.at("mk_fp_" + repo->keys().vaultId()), fp);
}

// With no fingerprint anywhere (no keychain entry, no fingerprint file) the sealed copy is
// restored only when it parses as a master key file with usable fields.
class UnvouchedSeal : public VaultTest, public ::testing::WithParamInterface<std::pair<const char *, QByteArray>> {};

// The replacement derives the same key as the original, so the open succeeds and a wrong restore
// has to be caught by comparing bytes.
TEST_P(UnvouchedSeal, IsNeverRestoredOverMkJson) {
    useFastKdf();
    (void)open("pw");
    keychain->items.clear();
    QFile::remove(path(".keyguard/mk.fingerprint"));
    writeBytes(path(".keyguard/mk.sealed"), GetParam().second);
    const QByteArray replaced = R"({"kdf":"pbkdf2-hmac-sha256","iter":1000,"salt":"c2FsdHNhbHRzYWx0c2FsdA=="})";
    writeBytes(path("mk.json"), replaced);
    auto repo = open("pw");
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_EQ(readBytes(path("mk.json")), replaced);
}
// The rows fail at different depths: text that does not parse, JSON that is not an object, an
// iteration count of zero, and a hint of the wrong type. The last has the vault's own salt and
// count, so the hint alone makes it unusable.
INSTANTIATE_TEST_SUITE_P(
    Seals, UnvouchedSeal,
    ::testing::Values(std::pair<const char *, QByteArray>{"torn", R"({"salt":"c2FsdHNhbHRzYWx0c2F)"},
                      std::pair<const char *, QByteArray>{"notAnObject", R"(["salt",1000])"},
                      std::pair<const char *, QByteArray>{"iterZero", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":0})"},
                      std::pair<const char *, QByteArray>{
                          "hintNotText", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256","hint":7})"}),
    [](const auto &info) { return std::string(info.param.first); });

// rotation.mk.old is checked as the sealed copy is before it replaces mk.json: it must
// parse, hold usable fields and match the fingerprint the journal took of it. A copy that
// fails leaves mk.json, the index and the journal as they are.
struct OldCopyCase {
    const char *name;
    QByteArray copy;
    // Takes the fingerprint out of the journal, which leaves parsing and the field checks to
    // refuse the copy. The foreign copy has to keep it: that copy parses with usable fields, so
    // the fingerprint is what gives it away.
    bool dropJournalFingerprint;
};
// GoogleTest finds this overload by argument type and uses it to print the parameter in failure
// messages. Without it the struct would be shown as raw bytes.
void PrintTo(const OldCopyCase &c, std::ostream *os) {
    *os << c.name;
}
class RotationOldCopy : public VaultTest, public ::testing::WithParamInterface<OldCopyCase> {};

TEST_P(RotationOldCopy, FailingTheCheckRollsNothingBack) {
    useFastKdf();
    {
        // The store is destroyed with its journal begun and not ended, which leaves the folder as
        // an interrupted rotation would. The empty list means that no tag files are part of it.
        auto repo = open("pw");
        repo->keys().beginRotationJournal({});
    }
    const QByteArray mk = readBytes(path("mk.json"));
    if (GetParam().dropJournalFingerprint) {
        auto journal = *parseJson(readBytes(path(".keyguard/rotation.journal")));
        // If the key had another name, the erase would do nothing and the case would pass without
        // testing what it is for.
        ASSERT_TRUE(journal.contains("mk_old_fingerprint"));
        journal.erase("mk_old_fingerprint");
        writeBytes(path(".keyguard/rotation.journal"), dumpJson(journal));
    }
    // Read after the edit above, so the last check compares with the journal as this open finds
    // it.
    const QByteArray journal = readBytes(path(".keyguard/rotation.journal"));
    writeBytes(path(".keyguard/rotation.mk.old"), GetParam().copy);
    // No seal to restore mk.json from afterwards: the check is the only guard.
    keychain->items.clear();
    QFile::remove(path(".keyguard/mk.sealed"));
    QFile::remove(path(".keyguard/mk.fingerprint"));
    auto repo = open("pw");
    // mk.json and the index still belong together, so the vault opens with the rotation left
    // pending. Had the copy been put in place, pw would derive another key or none.
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_EQ(readBytes(path("mk.json")), mk);
    EXPECT_EQ(readBytes(path(".keyguard/rotation.journal")), journal); // tried again next time
}
INSTANTIATE_TEST_SUITE_P(
    Copies, RotationOldCopy,
    ::testing::Values(OldCopyCase{"foreign", kOtherMk, false}, OldCopyCase{"torn", R"({"salt":"c2Fsd)", false},
                      OldCopyCase{"tornNoFingerprint", R"({"salt":"c2Fsd)", true},
                      OldCopyCase{"iterZeroNoFingerprint", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":0})", true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(VaultTest, InterruptedRotationIsRolledBackOnOpen) {
    useFastKdf();
    QString id;
    {
        auto repo = open("pw");
        id = wait(repo->notes().create("note", {}, "Survives")).id;
        // The tag file has to exist before the journal begins, as its content at that moment is
        // what the roll-back brings back.
        writeBytes(path("tags/tag_index.json.enc"), "old tag file");
        // Three kinds of path: a file that exists and gets its old content back, one that does not
        // exist yet and is deleted if the rotation made it, and one that leads out of the vault
        // and must be ignored.
        repo->keys().beginRotationJournal({"tags/tag_index.json.enc", "tags/new_file.enc", "../outside.txt"});
        // The rotation gets as far as rewriting mk.json, the index and a tag file, then stops.
        writeBytes(path("mk.json"), kOtherMk);
        writeBytes(path("index.json.enc"), "garbage");
        writeBytes(path("tags/tag_index.json.enc"), "new tag file");
        writeBytes(path("tags/new_file.enc"), "created during rotation");
    }
    // The file did not exist when the journal began, so a roll-back that followed the path out of
    // the vault would delete it, as it does new_file.enc.
    writeBytes(dir.filePath("outside.txt"), "untouched");
    auto repo = open("pw");
    // Asserted because first() on an empty list is undefined.
    ASSERT_EQ(repo->index().items().size(), 1);
    EXPECT_EQ(repo->index().items().first().id, id);
    EXPECT_EQ(readBytes(path("tags/tag_index.json.enc")), QByteArray("old tag file"));
    EXPECT_FALSE(QFileInfo::exists(path("tags/new_file.enc")));
    EXPECT_EQ(readBytes(dir.filePath("outside.txt")), QByteArray("untouched"));
    // The journal and its copies must all go once the roll-back is done, or a later open would put
    // old files back over newer ones.
    for (const char *f : {".keyguard/rotation.journal", ".keyguard/rotation.mk.old", ".keyguard/rotation.index.old",
                          ".keyguard/rotation.tags.old"})
        EXPECT_FALSE(QFileInfo::exists(path(f))) << f;
    // The guard must agree with the restored mk.json in both places, or the next open would take
    // the restored file for a replaced one.
    const QString fp = crypto::sha256Hex(readBytes(path("mk.json")));
    EXPECT_EQ(readBytes(path(".keyguard/mk.fingerprint")), fp.toLatin1());
    EXPECT_EQ(keychain->items.at("mk_fp_" + repo->keys().vaultId()), fp);
    EXPECT_FALSE(repo->keys().rotationActive());
}

TEST_F(VaultTest, RotationCopiesWithoutJournalAreDeletedAndMkKept) {
    useFastKdf();
    (void)open("pw");
    const QByteArray mk = readBytes(path("mk.json"));
    // Without a journal there is no rotation to undo, so the copy is a leftover. Applying it would
    // replace the working parameters with ones that do not open the index.
    writeBytes(path(".keyguard/rotation.mk.old"), kOtherMk);
    (void)open("pw");
    EXPECT_FALSE(QFileInfo::exists(path(".keyguard/rotation.mk.old")));
    EXPECT_EQ(readBytes(path("mk.json")), mk);
}

TEST_F(VaultTest, ForeignSealedDataKeyIsLeftAndBlobsFallBackToMasterKey) {
    useFastKdf();
    (void)open("pw");
    // A correctly formed wrap made under a random key, so it parses but does not unwrap with this
    // vault's master key.
    const QByteArray foreign = dumpJson(wrapDekNow(randBytes(32), randBytes(32)).toJson());
    writeBytes(path(".keyguard/vault.dek.sealed"), foreign);
    auto repo = open("pw");
    EXPECT_FALSE(repo->keys().hasVaultDek());
    wait(repo->writeVaultBlob("derived/probe", "blob bytes"));
    // The file is kept even though it is of no use here, so writing a blob must not replace it
    // with a newly made data key.
    EXPECT_EQ(readBytes(path(".keyguard/vault.dek.sealed")), foreign);
    // The key is derived here from the password and the parameters, apart from the store's own
    // state. That the blob opens with it shows it was sealed directly under the master key.
    const QByteArray mkKey = deriveMkFromParamsNow("pw", *repo->mkParams());
    EXPECT_EQ(crypto::openBox(mkKey, readBytes(path("derived/probe.enc.json"))), QByteArray("blob bytes"));
}

struct BadParams {
    const char *name;
    const char *mkJson;
    bool newerVersion; // the newer-version message, else the out-of-range one
};
class KdfBounds : public VaultTest, public ::testing::WithParamInterface<BadParams> {};

// An iteration count taken from the file decides how long the derivation runs, so it has to be
// checked before use. The empty prompt list shows that the refusal comes before a password is even
// asked for.
TEST_P(KdfBounds, RefusedBeforeAnythingIsDerivedAndFileUntouched) {
    writeBytes(path("mk.json"), GetParam().mkJson);
    auto repo = makeRepo({"pw"});
    try {
        wait(repo->init(vault));
        FAIL();
    } catch (const StateError &e) {
        // The two messages tell the user different things: parameters that this version does not
        // support, or a number that makes no sense.
        if (GetParam().newerVersion)
            EXPECT_TRUE(e.message().startsWith("This vault was encrypted by a newer version")) << e.message().toStdString();
        else
            EXPECT_TRUE(e.message().contains("out of range")) << e.message().toStdString();
    }
    EXPECT_TRUE(prompts->isEmpty());
    EXPECT_EQ(readBytes(path("mk.json")), QByteArray(GetParam().mkJson));
    // A refused file must not be sealed or fingerprinted, so the guard folder is not created at
    // all.
    EXPECT_FALSE(QFileInfo::exists(path(".keyguard")));
}

// 1e15 is written with an exponent and still has to end in the range message. The Argon2 row is
// one KiB under the accepted minimum of 8192 and gets the newer-version message, unlike the
// iteration counts that are out of range.
INSTANTIATE_TEST_SUITE_P(
    Cases, KdfBounds,
    ::testing::Values(
        BadParams{"iterZero", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":0})", false},
        BadParams{"iterHuge", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1e15})", false},
        BadParams{"iterNegative", R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":-3})", false},
        BadParams{"unknownKdf", R"({"kdf":"scrypt","salt":"x"})", true},
        BadParams{"argonMemory", R"({"kdf":"argon2id","argon2":{"m_kib":8191,"t":1,"p":1,"salt":"c2FsdHNhbHQ="},"mk_wrap":{"ct":"","nonce":"","mac":""}})", true}),
    [](const auto &info) { return std::string(info.param.name); });

struct ArgonCase {
    const char *name;
    qint64 m, t, p;
    int saltBytes;
    // Both the expected detail text and the switch between the two outcomes: a null pointer means
    // that fromJson must accept the values.
    const char *detail; // nullptr: accepted
};
class Argon2Checks : public ::testing::TestWithParam<ArgonCase> {};

TEST_P(Argon2Checks, FollowTheStoredBounds) {
    const auto &c = GetParam();
    // The salt size is given in raw bytes and encoded here. Salts of 7 and 8 bytes both become 12
    // Base64 characters, so a check on the text length could not tell the refused one from the
    // accepted one.
    Argon2idMkParams p(QString::fromLatin1(QByteArray(c.saltBytes, 's').toBase64()), c.m, c.t, c.p,
                       wrapDekNow(randBytes(32), randBytes(32)));
    // Building the parameters raises nothing even for values out of bounds. The limits apply when
    // they are read back by fromJson, as happens with a stored file.
    if (!c.detail) {
        EXPECT_NO_THROW((void)MkParams::fromJson(p.toJson()));
        return;
    }
    try {
        (void)MkParams::fromJson(p.toJson());
        FAIL();
    } catch (const UnsupportedKdfException &e) {
        EXPECT_EQ(e.detail, std::optional<QString>(QString::fromLatin1(c.detail)));
        EXPECT_EQ(e.toString(), "UnsupportedKdfException(kdf=argon2id, " + QString::fromLatin1(c.detail) + ")");
    }
}

// Each refused row breaks a single limit, so its detail is unambiguous. The accepted rows sit on
// the edges: m_kib 8192, t 10, p 4 and a salt of 8 bytes.
INSTANTIATE_TEST_SUITE_P(Table, Argon2Checks,
                         ::testing::Values(ArgonCase{"m8191", 8191, 1, 1, 16, "m_kib out of range"},
                                           ArgonCase{"m8192", 8192, 1, 1, 16, nullptr},
                                           ArgonCase{"t0", 8192, 0, 1, 16, "t out of range"},
                                           ArgonCase{"t11", 8192, 11, 1, 16, "t out of range"},
                                           ArgonCase{"t10p4", 8192, 10, 4, 16, nullptr},
                                           ArgonCase{"p5", 8192, 1, 5, 16, "p out of range"},
                                           ArgonCase{"salt7", 8192, 1, 1, 7, "salt too short"},
                                           ArgonCase{"salt8", 8192, 1, 1, 8, nullptr}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MkParamsJson, DefaultsAndKeyOrders) {
    const auto a = MkKdfParams::newDefault(), b = MkKdfParams::newDefault();
    EXPECT_NE(a->salt, b->salt);
    // 16 bytes take 24 characters in Base64, padding included.
    EXPECT_EQ(a->salt.size(), 24);
    EXPECT_EQ(a->iterations, 600000);
    // The key order is part of what is tested, because the fingerprint is taken over the bytes of
    // the file.
    EXPECT_TRUE(dumpJson(a->toJson()).startsWith("{\"salt\":"));
    EXPECT_TRUE(dumpJson(a->toJson()).endsWith(",\"iter\":600000,\"kdf\":\"pbkdf2-hmac-sha256\"}"));
    // A file without a kdf field is read as PBKDF2, so files written without that field still
    // open.
    const auto noKdf = MkParams::fromJson(*parseJson(QByteArray(R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":5000})")));
    EXPECT_NE(dynamic_cast<const MkKdfParams *>(noKdf.get()), nullptr);
    const auto argon = wait(createArgon2idMkParams("pw", randBytes(32)));
    // The default memory cost of 47104 KiB is 46 MiB, well inside the bounds that fromJson checks.
    EXPECT_TRUE(dumpJson(argon->toJson()).startsWith(R"({"kdf":"argon2id","argon2":{"m_kib":47104,"t":1,"p":1,"salt":")"));
    // The master key must be 32 bytes long. One byte less is a caller's mistake and is reported as
    // invalid_argument, not as a vault error.
    EXPECT_THROW((void)wait(createArgon2idMkParams("pw", randBytes(31))), std::invalid_argument);
}

TEST_F(VaultTest, Argon2idVaultUnlocksAndRefusesWrongPassword) {
    // In an Argon2id vault the master key is not derived from the password: it is chosen freely
    // and stored wrapped in mk_wrap. The test picks it, so it can check below which key the store
    // really uses.
    const QByteArray mk = randBytes(32);
    const auto params = wait(createArgon2idMkParams("argon pw", mk));
    writeBytes(path("mk.json"), dumpJson(params->toJson()));
    {
        auto repo = open("argon pw");
        const QByteArray noteKey = randBytes(32);
        // Unwrapping with the test's own mk works just if the store wrapped the note key under
        // that same key, and not under the one derived from the password.
        EXPECT_EQ(unwrapDekNow(mk, wait(repo->notes().wrapNoteKey(noteKey))), noteKey); // the key inside mk_wrap
    }
    auto repo = makeRepo({"wrong"});
    EXPECT_THROW(wait(repo->init(vault)), StateError);
    // A refused password must leave the vault as it was, so the right one still opens it.
    EXPECT_TRUE(open("argon pw")->isUnlocked());
}

// A folder whose index is gone but which still holds notes or key-guard files is not a
// new vault: a password that opens none of them is refused and nothing is written.
TEST_F(VaultTest, LostIndexRefusesPasswordThatOpensNothingThere) {
    useFastKdf();
    QString id;
    {
        auto repo = open("pw");
        id = wait(repo->notes().create("note", {}, "Keep me")).id;
        wait(repo->index().saveIndex()); // leaves a snapshot of the index that holds the note
    }
    QFile::remove(path("index.json.enc"));
    // Taken after the index is removed, so the comparison below covers the whole folder as the
    // refused open found it, including any file it might add.
    const auto before = folderBytes(vault);
    auto wrong = makeRepo({"not the password"});
    EXPECT_THROW(wait(wrong->init(vault)), StateError);
    EXPECT_EQ(folderBytes(vault), before);
    // With the index missing the store asks as it would for a new vault. The answer is then tried
    // against what the folder still holds, and that check is what refuses it.
    EXPECT_EQ(prompts->last(), "Set vault password for new vault");

    auto repo = open("pw");
    ASSERT_EQ(repo->index().items().size(), 1); // recovered from its snapshot
    EXPECT_EQ(repo->index().items().first().id, id);
    // The record comes from the snapshot and the note from its own file, so reading the note shows
    // that the recovered record still has a key that opens it.
    EXPECT_TRUE(wait(repo->notes().readPrimaryJson(id)).has_value());
}

TEST_F(VaultTest, LostIndexWithOnlyNoteFilesAndNoVerifierIsRefused) {
    useFastKdf();
    {
        auto repo = open("pw");
        (void)wait(repo->notes().create("note", {}, "Orphan"));
    }
    QFile::remove(path("index.json.enc"));
    // This removes the snapshot, the seal and the fingerprints together. The encrypted note is
    // what remains to show that the folder is not a new vault.
    QDir(path(".keyguard")).removeRecursively();
    auto repo = makeRepo({"anything"});
    EXPECT_THROW(wait(repo->init(vault)), StateError);
    // A new empty index would make the folder look like a working vault under the wrong password,
    // with the note missing from it.
    EXPECT_FALSE(QFileInfo::exists(path("index.json.enc")));
}

TEST_F(VaultTest, PlainIndexOnlyAcceptedAsUpgradeOfNeverEncryptedVault) {
    useFastKdf();
    // The key is derived straight from mk.json because the vault must not have been opened yet: an
    // open would leave an encrypted index and end its right to an upgrade.
    const QByteArray key = deriveMkFromParamsNow("pw", *MkParams::fromJson(*parseJson(readBytes(path("mk.json")))));
    const Wrapped w = wrapDekNow(key, randBytes(32));
    Json item = IndexRecord::make("legacy-1", "note", "Old", {}, false, false, false, 1, 2, w).toJson();
    Json root = Json::object();
    root["items"] = Json::array({item});
    // The old form is Base64 of plain JSON, here without a version field, under the same file name
    // as the encrypted index.
    writeBytes(path("index.json.enc"), dumpJson(root).toBase64());
    {
        auto repo = open("pw");
        ASSERT_EQ(repo->index().items().size(), 1);
        EXPECT_TRUE(crypto::looksLikeBox(readBytes(path("index.json.enc")))); // upgraded
    }
    // Once encrypted, a plain index dropped in by someone else is refused.
    writeBytes(path("index.json.enc"), dumpJson(root));
    // The same records that were accepted above are refused now. What changed is the vault's
    // history, not the content of the index.
    auto repo = makeRepo({"pw"});
    EXPECT_THROW(wait(repo->init(vault)), StateError);
    EXPECT_EQ(readBytes(path("index.json.enc")), dumpJson(root));
}

TEST_F(VaultTest, Argon2MemoryBeyondTheMachineIsRefusedUntouched) {
    const auto params = wait(createArgon2idMkParams("pw", randBytes(32)));
    Json j = params->toJson();
    j["argon2"]["m_kib"] = 1048576; // within the stored bounds, beyond this (pretend) machine
    writeBytes(path("mk.json"), dumpJson(j));
    // The pretend memory is 1024 * 1024 = 1048576 KiB, exactly the m_kib set above, so a cost
    // equal to all the available memory is already refused.
    MkParams::setAvailableMemoryKibForTesting(1024 * 1024);
    auto repo = makeRepo({"pw"});
    try {
        wait(repo->init(vault));
        // Unlike FAIL, this does not return from the test, so the reset below still runs.
        ADD_FAILURE();
    } catch (const StateError &e) {
        EXPECT_TRUE(e.message().contains("m_kib=1048576")) << e.message().toStdString();
    }
    // The override is static and outlives this test, so it has to be cleared before other tests
    // read Argon2 parameters in the same process.
    MkParams::setAvailableMemoryKibForTesting(0);
    EXPECT_TRUE(prompts->isEmpty());
    EXPECT_EQ(readBytes(path("mk.json")), dumpJson(j));
}

// A missing file is treated like a replaced one. Making new parameters instead would give another
// salt, and the existing index would no longer open.
TEST_F(VaultTest, MissingMkJsonIsRestoredFromTheSeal) {
    useFastKdf();
    const QByteArray original = readBytes(path("mk.json"));
    (void)open("pw");
    QFile::remove(path("mk.json"));
    auto repo = open("pw");
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_EQ(readBytes(path("mk.json")), original);
}

// A folder moves as a whole or not at all. B has no namesake under notes/attachments and moves,
// while A has one and stays where it was, unmerged, so nothing in either A is overwritten. A loose
// file is not a folder and stays too.
TEST_F(VaultTest, LegacyAttachmentFoldersMoveIntoNotes) {
    useFastKdf();
    writeBytes(path("attachments/A/a.enc"), "legacy A");
    writeBytes(path("attachments/B/b.enc"), "legacy B");
    writeBytes(path("attachments/loose.txt"), "loose");
    writeBytes(path("notes/attachments/A/other.enc"), "target A");
    (void)open("pw");
    EXPECT_EQ(readBytes(path("notes/attachments/B/b.enc")), QByteArray("legacy B"));
    EXPECT_EQ(readBytes(path("attachments/A/a.enc")), QByteArray("legacy A"));
    EXPECT_FALSE(QFileInfo::exists(path("notes/attachments/A/a.enc")));
    EXPECT_TRUE(QFileInfo::exists(path("attachments/loose.txt")));
}

TEST_F(VaultTest, IndexThatNoLongerDecryptsLocksTheStore) {
    useFastKdf();
    auto repo = open("pw");
    const QString id = wait(repo->notes().create("note", {}, "x")).id;
    // Someone replaces the index with one under another key: the store locks itself.
    writeBytes(path("index.json.enc"), crypto::sealBox(randBytes(32), "{}"));
    EXPECT_THROW(wait(repo->index().loadIndex()), StateError);
    EXPECT_FALSE(repo->isUnlocked());
    // Once locked, writes throw, so nothing is stored without a key, while reading a blob gives
    // nullopt instead of an error.
    EXPECT_THROW((void)wait(repo->notes().create("note", {}, "y")), StateError);
    EXPECT_THROW(wait(repo->writeVaultBlob("derived/x", "b")), StateError);
    EXPECT_EQ(wait(repo->readVaultBlob("derived/x")), std::nullopt);
    // The path check applies in the locked state too: a path that leads out of the vault is a
    // caller's mistake and throws, where a plain read would give nullopt.
    EXPECT_THROW((void)wait(repo->readVaultBlob("../escape")), std::invalid_argument);
    // A plain index is not taken in place of an encrypted one either, at the open nor at
    // a later ask, even with the right password, and is left as it is.
    const QByteArray plain = R"({"version":1,"items":[]})";
    writeBytes(path("index.json.enc"), plain);
    // The prompt list is shared by the stores a test makes, so the count is taken now and compared
    // as a difference.
    const qsizetype asked = prompts->size();
    // Two answers are needed: the first is used up by init and the second by ensureUnlocked.
    auto again = makeRepo({"pw", "pw"});
    EXPECT_THROW(wait(again->init(vault)), StateError);
    EXPECT_THROW(wait(again->ensureUnlocked("Enter vault password to unlock")), StateError);
    EXPECT_EQ(prompts->size(), asked + 2); // both answered "pw" and were refused
    EXPECT_FALSE(again->isUnlocked());
    EXPECT_EQ(readBytes(path("index.json.enc")), plain);
    EXPECT_TRUE(QFileInfo::exists(repo->notes().primaryJsonPath(id)));
}

// Compare with an index sealed under another key, which locks the store. Plain text says nothing
// about the key, so the load throws FormatError, the store stays unlocked and the records in
// memory are not replaced by the empty list.
TEST_F(VaultTest, LoadIndexRefusesPlainTextInAnEncryptedVault) {
    useFastKdf();
    auto repo = open("pw");
    (void)wait(repo->notes().create("note", {}, "kept"));
    writeBytes(path("index.json.enc"), R"({"version":1,"items":[]})");
    EXPECT_THROW(wait(repo->index().loadIndex()), FormatError);
    EXPECT_EQ(repo->index().items().size(), 1);
    EXPECT_TRUE(repo->isUnlocked());
}

TEST_F(VaultTest, EnsureUnlockedAsksAgainAfterTheKeyWasDropped) {
    useFastKdf();
    {
        auto repo = open("pw");
        (void)wait(repo->notes().create("note", {}, "n"));
    }
    // Keeps the good index so it can be put back after the store has been made to drop its key.
    const QByteArray index = readBytes(path("index.json.enc"));
    // The answers are used in order: pw for init, wrong for the first ensureUnlocked and pw for
    // the second.
    auto repo = makeRepo({"pw", "wrong", "pw"});
    wait(repo->init(vault));
    writeBytes(path("index.json.enc"), crypto::sealBox(randBytes(32), "{}"));
    EXPECT_THROW(wait(repo->index().loadIndex()), StateError); // drops the key
    // With the good index back in place, the refusal on the next line is due to the wrong password
    // alone.
    writeBytes(path("index.json.enc"), index);
    EXPECT_THROW(wait(repo->ensureUnlocked("Enter vault password to save note")), StateError);
    // The caller's text is what the user is shown, so the prompt can name the action that needs
    // the key.
    EXPECT_EQ(prompts->last(), "Enter vault password to save note");
    wait(repo->ensureUnlocked("Enter vault password to save note"));
    EXPECT_TRUE(repo->isUnlocked());
    // The unlock has to load the index as well as restore the key, so the note is there again.
    EXPECT_EQ(repo->index().items().size(), 1);
}
