// Opening, unlocking and locking a vault, and what an open leaves on disk.
#include "vault_fixture.h"

#include "services/vault/index_text_reader.h"
#include "services/vault/vault_crypto.h"

#include <atomic>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

// useFastKdf is not called here, so mk.json carries the full 600000 iterations. The block ends the
// first store's life, and the second open must get everything from disk.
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
        // Sizes are checked after Base64 decoding: a 16-byte salt here, and below a 32-byte sealed
        // key with a 12-byte nonce and a 16-byte tag.
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*mk)["salt"].get<std::string>())).size(), 16);
        EXPECT_TRUE(crypto::looksLikeBox(readBytes(path("index.json.enc"))));
        const auto dek = parseJson(readBytes(path(".keyguard/vault.dek.sealed")));
        ASSERT_TRUE(dek);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["ct"].get<std::string>())).size(), 32);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["nonce"].get<std::string>())).size(), 12);
        EXPECT_EQ(QByteArray::fromBase64(QByteArray::fromStdString((*dek)["mac"].get<std::string>())).size(), 16);
        EXPECT_TRUE(repo->keys().hasVaultDek());
        // Locking is discarding the store.
    }
    auto again = open(QStringLiteral("correct horse"));
    EXPECT_TRUE(again->isUnlocked());
    EXPECT_EQ(prompts->last(), QStringLiteral("Enter vault password to unlock"));
    EXPECT_TRUE(again->index().items().isEmpty());
}

TEST_F(VaultTest, WrongOrCancelledPasswordFailsClearlyAndChangesNothingOnDisk) {
    useFastKdf();
    {
        auto repo = open(QStringLiteral("right"));
        (void)wait(repo->notes().create(QStringLiteral("note"), {}, QStringLiteral("First")));
    }
    struct Attempt {
        QStringList answers;
        bool keychainService;
    };
    // A wrong password, an answer without text, a prompt with no answer at all, and a wrong
    // password while the keychain fails as well. They must give the same message, so a keychain
    // fault does not hide a refused password.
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
        EXPECT_TRUE(repo->index().items().isEmpty());
        EXPECT_EQ(folderBytes(vault), before);
    }
    // The keychain works again and the right password still finds the note, so the refusals above
    // cost the vault nothing.
    keychain->failing = false;
    auto repo = open(QStringLiteral("right"));
    ASSERT_EQ(repo->index().items().size(), 1);
    EXPECT_EQ(repo->index().items().first().title, QStringLiteral("First"));
}

// The flag decides whether a store becomes the current one. Registration happens when the store is
// made, before init, and ends when it is destroyed.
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
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {QStringLiteral("t1")}, QStringLiteral("Hello")));
        id = rec.id;
        EXPECT_EQ(repo->index().items().first().id, id);
        EXPECT_EQ(repo->index().items().first().tags.size(), 1);
        EXPECT_EQ(rec.tags.size(), 1);
        auto doc = wait(repo->notes().readPrimaryJson(id));
        ASSERT_TRUE(doc);
        EXPECT_EQ((*doc)["meta"]["title"], "Hello");
        EXPECT_EQ((*doc)["meta"]["status"], "active");
        EXPECT_EQ((*doc)["meta"]["created_at"], (*doc)["meta"]["updated_at"]);
        // The document and its index record carry the same creation time, in the same unit.
        EXPECT_EQ((*doc)["meta"]["created_at"].get<qint64>(), rec.created);
        (*doc)["meta"]["title"] = "Changed";
        // The changed title is read back by a new store, so it has to come from the file and not
        // from the first store's memory.
        wait(repo->notes().writePrimaryJson(id, *doc));
    }
    auto repo = open(QStringLiteral("pw"));
    auto doc = wait(repo->notes().readPrimaryJson(id));
    ASSERT_TRUE(doc);
    EXPECT_EQ((*doc)["meta"]["title"], "Changed");
    EXPECT_EQ(repo->index().items().first().tags, QStringList{QStringLiteral("t1")});
}

// Where a stored document is read from: the notes folder first, the trash only when the notes
// folder has no such file; no file at all is no document, a file that cannot be read raises.
TEST_F(VaultTest, StoredDocumentIsReadFromNotesThenTrashAndAnUnreadableOneRaises) {
    useFastKdf();
    enum class Place { notes, trash, nowhere, unreadable };
    struct Case {
        Place place;
        const char *name;
    };
    for (const Case &c : {Case{Place::notes, "notes"}, Case{Place::trash, "trash"}, Case{Place::nowhere, "nowhere"},
                          Case{Place::unreadable, "unreadable"}}) {
        SCOPED_TRACE(c.name);
        auto repo = open(QStringLiteral("pw"));
        const IndexRecord rec = wait(repo->notes().create(QStringLiteral("note"), {}, QString::fromLatin1(c.name)));
        const QString inNotes = path(QStringLiteral("notes/") + rec.id + QStringLiteral(".json.enc"));
        const QString inTrash = path(QStringLiteral(".trash/") + rec.id + QStringLiteral(".json.enc"));
        ASSERT_TRUE(QFile::exists(inNotes));
        // The unreadable case also leaves a good copy in the trash. A reader that took the failed
        // read for a missing file would return that copy and hide the fault.
        if (c.place == Place::trash || c.place == Place::unreadable) {
            ASSERT_TRUE(QFile::rename(inNotes, inTrash));
        }
        if (c.place == Place::nowhere)
            ASSERT_TRUE(QFile::remove(inNotes));
        if (c.place == Place::unreadable) // a folder where the file should be: there, not readable
            ASSERT_TRUE(QDir().mkpath(inNotes));
        if (c.place == Place::unreadable) {
            EXPECT_THROW(wait(repo->notes().readPrimaryJson(rec.id)), IoError);
            continue;
        }
        const std::optional<Json> doc = wait(repo->notes().readPrimaryJson(rec.id));
        if (c.place == Place::nowhere) {
            EXPECT_FALSE(doc);
            continue;
        }
        ASSERT_TRUE(doc);
        EXPECT_EQ((*doc)["meta"]["title"], c.name);
    }
}

TEST_F(VaultTest, CreateWritesDocumentOrLegacyTextAndPutsNewestFirst) {
    useFastKdf();
    auto repo = open(QStringLiteral("pw"));
    EXPECT_THROW((void)wait(makeRepo({})->notes().create("note", {}, "x")), StateError); // never opened: locked
    // Text decides the form: without any, a JSON document is written; with some, an encrypted
    // .md.enc file and no JSON document.
    const IndexRecord empty = wait(repo->notes().create("note", {}, "Empty plain", QString()));
    const IndexRecord text = wait(repo->notes().create("note", {"a"}, "With text", QString("# Hello")));
    EXPECT_TRUE(repo->notes().primaryJsonExists(empty.id));
    EXPECT_FALSE(repo->notes().primaryJsonExists(text.id));
    EXPECT_TRUE(QFileInfo::exists(QDir(repo->notes().notesDir()).filePath(text.id + ".md.enc")));
    EXPECT_EQ(wait(repo->notes().readPlain(text.id)), QStringLiteral("# Hello"));
    EXPECT_EQ(repo->index().items().first().id, text.id);
    EXPECT_EQ(text.mkWrap.has_value(), true);
    EXPECT_FALSE(text.np.has_value());
    const auto doc = wait(repo->notes().readPrimaryJson(empty.id));
    ASSERT_TRUE(doc);
    // The stored document's sections in their fixed order, one empty paragraph.
    QStringList keys;
    // The iteration has to give the stored order, which is not alphabetical (format stands before
    // doc), so a sorting JSON type would fail here.
    for (auto it = doc->begin(); it != doc->end(); ++it)
        keys.append(fromStd(it.key()));
    EXPECT_EQ(keys, (QStringList{"format", "schema_version", "note_id", "meta", "doc", "security", "resources", "refs", "tags"}));
    const Json &body = (*doc)["doc"];
    // Checked as fatal, since the next line indexes root[0].
    ASSERT_EQ(body["root"].size(), 1u);
    const Json &block = body["blocks"][body["root"][0].get<std::string>()];
    // Compares serialized bytes, which pins the key order and the absence of further keys as well
    // as the values.
    EXPECT_EQ(dumpJson(block["content"]), QByteArray(R"({"text":"","spans":[]})"));
    EXPECT_EQ(dumpJson((*doc)["tags"]),
              QByteArray(R"({"assignments":[],"policy":{"dynamic_enabled":true,"allow_multi_parent":false},"styles":{}})"));
    EXPECT_EQ((*doc)["meta"]["updated_at"].get<qint64>(), empty.updated);
    EXPECT_FALSE(doc->contains("min_writer_version"));
}

namespace {
// Counts the master-key derivations made while it lives.
struct DerivationCount {
    std::atomic<int> n{0};
    DerivationCount() { setMkDerivationCounterForTesting(&n); }
    // The hook keeps a pointer to n, so it has to be cleared before the counter goes out of scope.
    ~DerivationCount() { setMkDerivationCounterForTesting(nullptr); }
    int operator()() const { return n.load(); }
};
} // namespace

TEST_F(VaultTest, PasswordCheckHandsItsKeyToTheNextUnlock) {
    useFastKdf();
    (void)open(QStringLiteral("right"));
    // A store that failed to open can still check a password later; its failed attempt comes
    // before the counter is installed and is not counted.
    auto repo = makeRepo({QStringLiteral("nope")});
    EXPECT_THROW(wait(repo->init(vault)), StateError);
    DerivationCount derivations;
    EXPECT_FALSE(wait(repo->verifyVaultPassword(QStringLiteral("wrong"))));
    EXPECT_TRUE(wait(repo->verifyVaultPassword(QStringLiteral("right"))));
    // One derivation for each check, the wrong one included.
    EXPECT_EQ(derivations(), 2);
    // A second store of the same folder takes the verified key for the same password:
    // no derivation of its own, and the key is handed over only once.
    auto next = makeRepo({QStringLiteral("right")});
    // The path is spelled differently but names the same folder, so the key has to be matched by
    // the resolved folder.
    wait(next->init(vault + QStringLiteral("/../vault")));
    EXPECT_TRUE(next->isUnlocked());
    EXPECT_EQ(derivations(), 2);
    EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting());
    (void)open(QStringLiteral("right"));
    // The key was used up by next, so this open derives its own: 2 becomes 3.
    EXPECT_EQ(derivations(), 3);
}

// The verified password and key are not kept past the lock or close of the vault.
TEST_F(VaultTest, VerifiedKeyIsDroppedWhenTheVaultLocksOrCloses) {
    useFastKdf();
    auto unlocked = open(QStringLiteral("right"));
    (void)wait(unlocked->notes().create("note", {}, "n"));
    // The lock pass comes last, as it leaves the shared unlocked store locked. In it the key is
    // dropped by a store other than the one that checked the password; in the close pass the
    // checking store itself goes.
    for (const bool byLock : {false, true}) {
        auto checking = makeRepo({});
        EXPECT_THROW(wait(checking->init(vault)), StateError);
        ASSERT_TRUE(wait(checking->verifyVaultPassword(QStringLiteral("right"))));
        ASSERT_TRUE(VaultOpenSession::hasVerifiedMkForTesting());
        if (byLock) {
            // The open store finds an index it cannot read and locks itself.
            const QByteArray index = readBytes(path("index.json.enc"));
            // A well-formed box under a random key: loadIndex cannot open it, raises and locks the
            // store. The real index is put back below so that the next open can succeed.
            writeBytes(path("index.json.enc"), crypto::sealBox(randBytes(32), "{}"));
            EXPECT_THROW(wait(unlocked->index().loadIndex()), StateError);
            EXPECT_FALSE(unlocked->isUnlocked());
            writeBytes(path("index.json.enc"), index);
        } else {
            checking.reset();
        }
        EXPECT_FALSE(VaultOpenSession::hasVerifiedMkForTesting()) << (byLock ? "lock" : "close");
        DerivationCount derivations;
        (void)open(QStringLiteral("right"));
        // Exactly one derivation shows that the dropped key was not reused.
        EXPECT_EQ(derivations(), 1);
    }
}

// A refused or cancelled password leaves every byte, every folder and the keychain as
// they were, whatever the open would have laid out, sealed, restored or rolled back; the
// right password then makes those writes.
enum class FolderState { Empty, LostKeyguard, LostMkJson, ReplacedMkNoTrustedCopy, LegacyAttachments,
                         InterruptedRotation, KeychainLostItsEntry };
struct RefusedCase {
    const char *name;
    FolderState state;
    // An empty list is a cancelled prompt. Otherwise the test adds the right password as a further
    // answer and asks the same store again.
    QStringList answers;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name; without it a
// failing parameter is shown as raw bytes.
void PrintTo(const RefusedCase &c, std::ostream *os) {
    *os << c.name;
}
class RefusedOpen : public VaultTest, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // Builds a healthy vault with one note, closes its store and then puts the folder or the
    // keychain into the case's state. Empty returns first, so that case starts with no vault and
    // with the full derivation cost.
    void prepare() {
        if (GetParam().state == FolderState::Empty)
            return;
        useFastKdf();
        {
            auto repo = open("pw");
            (void)wait(repo->notes().create("note", {}, "Kept"));
        }
        // Taken before the damage, since checkAccepted compares a restored mk.json, and the
        // rebuilt vault_id, with these bytes.
        original = readBytes(path("mk.json"));
        switch (GetParam().state) {
        case FolderState::LostKeyguard:
            QDir(path(".keyguard")).removeRecursively();
            break;
        case FolderState::LostMkJson:
            QFile::remove(path("mk.json"));
            break;
        case FolderState::ReplacedMkNoTrustedCopy:
            // The keychain entry and the sealed copy could both vouch for the former mk.json; with
            // them gone, the replaced file can be proved by the password alone.
            keychain->items.clear();
            QFile::remove(path(".keyguard/mk.sealed"));
            writeBytes(path("mk.json"), reordered);
            break;
        case FolderState::LegacyAttachments:
            writeBytes(path("attachments/L/a.enc"), "legacy");
            break;
        case FolderState::InterruptedRotation: {
            // The journal names a file that does not exist yet, then the file is written and the
            // store closes without ending the rotation. Rolling back therefore means removing the
            // file and the journal.
            auto repo = open("pw");
            repo->keys().beginRotationJournal({"tags/t.enc"});
            writeBytes(path("tags/t.enc"), "written during the rotation");
            break;
        }
        case FolderState::KeychainLostItsEntry:
            keychain->items.clear();
            break;
        case FolderState::Empty:
            break;
        }
    }
    // What the right password then writes.
    void checkAccepted(const EncryptedRepo &repo) {
        // Checked in each state: after acceptance the keychain entry for this vault id is the
        // SHA-256 of mk.json as it now stands on disk.
        EXPECT_EQ(keychain->items.at("mk_fp_" + repo.keys().vaultId()), crypto::sha256Hex(readBytes(path("mk.json"))));
        EXPECT_TRUE(repo.isUnlocked());
        switch (GetParam().state) {
        case FolderState::Empty:
            EXPECT_TRUE(QFileInfo::exists(path("mk.json")));
            EXPECT_TRUE(QFileInfo::exists(path("index.json.enc")));
            break;
        case FolderState::LostKeyguard:
            // The folder's id is the SHA-256 of mk.json, so losing .keyguard does not give the
            // vault a new identity and its keychain entry still fits.
            EXPECT_EQ(readBytes(path(".keyguard/vault_id")), crypto::sha256Hex(original).toLatin1());
            break;
        case FolderState::LostMkJson:
            EXPECT_EQ(readBytes(path("mk.json")), original);
            break;
        case FolderState::ReplacedMkNoTrustedCopy:
            // The sealed copy takes the bytes of the file the password accepted, reordered keys
            // included.
            EXPECT_EQ(readBytes(path(".keyguard/mk.sealed")), reordered);
            break;
        case FolderState::LegacyAttachments:
            // The file from the old top-level folder is expected under notes, with its bytes
            // unchanged.
            EXPECT_EQ(readBytes(path("notes/attachments/L/a.enc")), QByteArray("legacy"));
            break;
        case FolderState::InterruptedRotation:
            EXPECT_FALSE(QFileInfo::exists(path("tags/t.enc")));
            EXPECT_FALSE(QFileInfo::exists(path(".keyguard/rotation.journal")));
            break;
        case FolderState::KeychainLostItsEntry:
            break; // the entry checked above is back
        }
    }
    QByteArray original;
    // The same parameters written in another key order: another file, the same key.
    const QByteArray reordered = R"({"kdf":"pbkdf2-hmac-sha256","iter":1000,"salt":"c2FsdHNhbHRzYWx0c2FsdA=="})";
};

TEST_P(RefusedOpen, WritesNothingUntilThePasswordIsAccepted) {
    prepare();
    // Both snapshots are taken after prepare, so they hold the damaged state: a refused open must
    // not repair any of it.
    const std::string before = folderDump(vault);
    const auto keychainBefore = keychain->items;
    // A store refused at its open asks again later (ensureUnlocked); a cancelled one is
    // followed by a new store.
    QStringList answers = GetParam().answers;
    const bool sameStore = !answers.isEmpty();
    // The first open takes the first answer and is refused; ensureUnlocked then receives this one.
    if (sameStore)
        answers << "pw";
    auto refused = makeRepo(answers);
    EXPECT_THROW(wait(refused->init(vault)), StateError);
    EXPECT_EQ(folderDump(vault), before);
    EXPECT_EQ(keychain->items, keychainBefore);

    if (sameStore) {
        wait(refused->ensureUnlocked("Enter vault password to unlock"));
        checkAccepted(*refused);
    } else {
        // The temporary store lives until the end of the statement, so the reference passed on
        // stays valid.
        checkAccepted(*open("pw"));
    }
}

// The names become part of the test names, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOpen,
    ::testing::Values(RefusedCase{"newVaultCancelled", FolderState::Empty, {}},
                      RefusedCase{"newVaultEmptyAnswer", FolderState::Empty, {QString()}},
                      RefusedCase{"lostKeyguard", FolderState::LostKeyguard, {"wrong"}},
                      RefusedCase{"lostMkJson", FolderState::LostMkJson, {"wrong"}},
                      RefusedCase{"replacedMkJson", FolderState::ReplacedMkNoTrustedCopy, {"wrong"}},
                      RefusedCase{"legacyAttachments", FolderState::LegacyAttachments, {"wrong"}},
                      RefusedCase{"interruptedRotation", FolderState::InterruptedRotation, {"wrong"}},
                      RefusedCase{"keychainLostItsEntry", FolderState::KeychainLostItsEntry, {}}),
    [](const auto &info) { return std::string(info.param.name); });

// A folder that lost its index and every usable snapshot is still recognised by its
// sealed data key: the password that opens that key unlocks, any other is refused.
class LostIndexWithSealedDataKey : public VaultTest, public ::testing::WithParamInterface<bool> {};

TEST_P(LostIndexWithSealedDataKey, UnlocksThroughTheDataKeyAlone) {
    useFastKdf();
    QString id;
    {
        auto repo = open("pw");
        id = wait(repo->notes().create("note", {}, "Still here")).id;
        wait(repo->index().saveIndex());
    }
    QFile::remove(path("index.json.enc"));
    QDir snapshots(path(".keyguard/index_snapshots"));
    for (const QString &name : snapshots.entryList(QDir::Files)) {
        // A snapshot sealed under a random key looks like a box but opens for no password; it must
        // count for no more than a missing one.
        if (GetParam())
            writeBytes(snapshots.filePath(name), crypto::sealBox(randBytes(32), "{}")); // under another key
        else
            QFile::remove(snapshots.filePath(name));
    }
    const std::string before = folderDump(vault);
    auto wrong = makeRepo({"wrong"});
    EXPECT_THROW(wait(wrong->init(vault)), StateError);
    EXPECT_EQ(folderDump(vault), before);

    auto repo = open("pw");
    EXPECT_TRUE(repo->isUnlocked());
    EXPECT_TRUE(repo->keys().hasVaultDek()); // the same sealed key, opened
    // The entries are not rebuilt from the data key: the index starts empty, while the note's file
    // stays in place and unlisted.
    EXPECT_TRUE(repo->index().items().isEmpty());
    EXPECT_TRUE(crypto::looksLikeBox(readBytes(path("index.json.enc"))));
    EXPECT_TRUE(repo->notes().primaryJsonExists(id));
}
INSTANTIATE_TEST_SUITE_P(Snapshots, LostIndexWithSealedDataKey, ::testing::Bool(),
                         [](const auto &info) { return info.param ? "unreadable" : "none"; });

// The same folder with a damaged sealed data key (its nonce cut short): the open raises that
// fault, not a wrong password, and writes nothing.
TEST_F(VaultTest, LostIndexWithDamagedSealedDataKeyIsNoWrongPassword) {
    useFastKdf();
    {
        auto repo = open("pw");
        (void)wait(repo->notes().create("note", {}, "Still here"));
        wait(repo->index().saveIndex());
    }
    QFile::remove(path("index.json.enc"));
    QDir snapshots(path(".keyguard/index_snapshots"));
    for (const QString &name : snapshots.entryList(QDir::Files))
        QFile::remove(snapshots.filePath(name));
    Json dek = *parseJson(readBytes(path(".keyguard/vault.dek.sealed")));
    // Twelve nonce bytes are 16 Base64 characters; the first 8 still decode, but to 6 bytes, so
    // the fault is the length and not the encoding.
    dek["nonce"] = dek["nonce"].get<std::string>().substr(0, 8);
    writeBytes(path(".keyguard/vault.dek.sealed"), dumpJson(dek));
    const std::string before = folderDump(vault);
    auto repo = makeRepo({"pw"});
    try {
        wait(repo->init(vault));
        ADD_FAILURE() << "the damaged data key opened";
    } catch (const FormatError &e) {
        // StateError is how a wrong password is reported, so the damage must arrive as another
        // type.
        EXPECT_EQ(e.message(), "Cipher box has a nonce or tag of the wrong length");
    } catch (const StateError &e) {
        ADD_FAILURE() << "reported as " << e.message().toStdString();
    }
    EXPECT_FALSE(repo->isUnlocked());
    EXPECT_EQ(folderDump(vault), before);
}

// The unlock reads the index as the store writes it directly and hands any other form to
// the JSON reader; both load the same records, a newer writer's keys included.
TEST_F(VaultTest, UnlockLoadsTheIndexWhetherItReadsDirectlyOrThroughJson) {
    useFastKdf();
    // The accent, quotes, line break and a character outside the 16-bit range try the text
    // handling that the direct reader must share with the JSON reader.
    const QString first = QStringLiteral("Caf\u00e9 \"one\"\n\U0001F600");
    {
        auto repo = open(QStringLiteral("pw"));
        (void)wait(repo->notes().create(QStringLiteral("note"), {}, first));
        (void)wait(repo->notes().create(QStringLiteral("note"), {QStringLiteral("t")}, QStringLiteral("two")));
    }
    const QByteArray key = masterKeyFor(QStringLiteral("pw"));
    // The index is sealed with the master key, so the test can open it, edit the text and seal it
    // again for the same password.
    const QByteArray written = crypto::openBox(key, readBytes(path(QStringLiteral("index.json.enc"))));
    Json newer = *parseJson(written);
    newer["items"][0]["future"] = Json::array({1, 2});
    struct Form {
        const char *name;
        QByteArray text;
        bool direct;
    };
    for (const Form &form : {Form{"as written", written, true}, Form{"with a newer writer's key", dumpJson(newer), false}}) {
        SCOPED_TRACE(form.name);
        // An empty result means that the direct reader declines the text, which sends the unlock
        // to the JSON reader.
        EXPECT_EQ(readPlainIndexRecords(form.text).has_value(), form.direct);
        writeBytes(path(QStringLiteral("index.json.enc")), crypto::sealBox(key, form.text));
        auto repo = open(QStringLiteral("pw"));
        ASSERT_TRUE(repo->isUnlocked());
        ASSERT_EQ(repo->index().items().size(), 2);
        EXPECT_EQ(repo->index().items()[0].title, QStringLiteral("two"));
        EXPECT_EQ(repo->index().items()[0].tags, QStringList{QStringLiteral("t")});
        // A key the program does not know is kept as JSON text in extraJson. Item 0 is the newest
        // note, "two", which is the one edited above.
        EXPECT_EQ(repo->index().items()[0].extraJson, form.direct ? QByteArray() : QByteArray(R"({"future":[1,2]})"));
        EXPECT_EQ(repo->index().items()[1].title, first);
        EXPECT_TRUE(repo->index().items()[1].mkWrap.has_value());
    }
}

// A store that closes while a vault blob is being sealed on a worker writes nothing and says
// so, instead of writing through a store that is gone.
TEST_F(VaultTest, AStoreClosedWhileABlobIsSealedWritesNothing) {
    QDir().mkpath(vault);
    useFastKdf();
    auto repo = open("pw");
    // 4 << 20 is 4 MiB, which gives the worker enough to do that the store can go while the
    // sealing is under way.
    QCoro::Task<void> writing = repo->writeVaultBlob(QStringLiteral("derived/late"), QByteArray(4 << 20, 'x'));
    repo.reset();
    // The task is moved in because it owns the running coroutine, which outlives the store and has
    // to notice on resuming that the store is gone.
    EXPECT_THROW(wait(std::move(writing)), StateError);
    EXPECT_FALSE(QFileInfo::exists(path("derived/late.enc.json")));
}
