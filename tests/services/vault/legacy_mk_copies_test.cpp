// Earlier master-key copies on real vault folders: every rewrite of mk.json keeps the file
// it replaces, the scan finds the files the current key cannot open, an earlier password or
// recovery key seals them again under the current key, and the copies go only when safe.
#include "services/vault/legacy_mk_copies.h"
#include "services/vault/recovery_key.h"
#include "vault_fixture.h"

#include <QThread>
#include <nlohmann/json.hpp>

using namespace zd;
using namespace zd::test;

namespace {

// Each test builds a real vault folder, seals files in it under keys it holds itself, runs one
// LegacyMkCopies call and then reads the disk again. changedVault() produces the usual starting
// point and fills oldMk and newMk. Those keys go into writeSealed() to plant files and into
// openedWith() to show which key a file answers to afterwards, without asking the store. All
// helpers work on the folder in `vault`, so a test that points `vault` elsewhere moves them all.
class LegacyCopies : public VaultTest {
protected:
    void SetUp() override {
        // The base set-up comes first, and the low iteration count must be in place before a test
        // opens a vault, as opening one or changing its password derives keys.
        VaultTest::SetUp();
        EncryptedRepo::setNewMkIterationsForTesting(1000);
        useFastKdf();
    }
    void TearDown() override {
        // The count is static state that outlives the test, so it goes back to 0 here; otherwise
        // later tests in the same process would run with 1000.
        EncryptedRepo::setNewMkIterationsForTesting(0);
        VaultTest::TearDown();
    }

    // The copies in the key guard, name → content.
    std::map<QString, QByteArray> copies() const {
        // The map is ordered by name, so with dated names begin() is the earliest copy. Other
        // files in the key guard, such as a rotation journal, are filtered out by name, and copies
        // lying in the vault folder itself are not counted here.
        std::map<QString, QByteArray> out;
        const QDir guard(path(".keyguard"));
        for (const QString &name : guard.entryList(QDir::Files | QDir::Hidden))
            if (LegacyMkCopies::isCopyName(name))
                out[name] = readBytes(guard.filePath(name));
        return out;
    }

    // Writes `plain` sealed under `key` at the vault-relative path, last modified `ageSecs` ago.
    void writeSealed(const QString &rel, const QByteArray &key, const QByteArray &plain, qint64 ageSecs = 3600) {
        writeBytes(path(rel), wait(encryptWithDek(key, plain)).toUtf8());
        // The age is set after the write, since writing would set the modification time to now. A
        // negative age puts the file in the future: -3600 means one hour from now.
        setAge(rel, ageSecs);
    }
    void setAge(const QString &rel, qint64 ageSecs) {
        QFile f(path(rel));
        // A failed ASSERT leaves only this helper, not the test that called it; the failure is
        // still recorded.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSecs), QFileDevice::FileModificationTime));
    }

    // What the key opens at the vault-relative path; "locked" when it does not.
    QByteArray openedWith(const QByteArray &key, const QString &rel) {
        // Only a failed authentication becomes "locked". Any other exception leaves the helper and
        // fails the test, so a malformed file is not mistaken for one under another key.
        try {
            return wait(decryptBytesWithDek(key, QString::fromUtf8(readBytes(path(rel)))));
        } catch (const crypto::AuthenticationError &) {
            return "locked";
        }
    }

    // A vault opened under "old", then changed to "new": its copy keeps the old key file.
    std::unique_ptr<EncryptedRepo> changedVault(bool withRecoveryKey = false) {
        auto repo = open("old");
        // The recovery key has to exist before the password change for a copy to carry its
        // section. Set-up rewrites mk.json too, so this path leaves two copies, and only the later
        // one holds the recovery section.
        if (withRecoveryKey)
            recoveryKey = wait(repo->setupRecoveryKey());
        // Each key is derived while its password is the current one: the old key before the
        // change, the new key after it.
        oldMk = masterKeyFor("old");
        wait(repo->changeMasterPassword("old", "new"));
        newMk = masterKeyFor("new");
        return repo;
    }

    // Stays empty unless changedVault(true) ran.
    QString recoveryKey;
    QByteArray oldMk, newMk;
};

} // namespace

TEST_F(LegacyCopies, EveryRewriteOfTheKeyFileKeepsThePreviousFileFirst) {
    struct Case {
        const char *what;
        // All cases share the Task<void> shape; calls that yield a value are wrapped in a small
        // coroutine that drops it.
        std::function<QCoro::Task<void>(EncryptedRepo &)> rewrite;
    };
    const QList<Case> cases{
        {"recovery key set-up", [](EncryptedRepo &r) -> QCoro::Task<void> { (void)co_await r.setupRecoveryKey(); }},
        {"hint change", [](EncryptedRepo &r) { return r.setVaultPasswordHint(QStringLiteral("a new hint")); }},
        {"password change", [](EncryptedRepo &r) { return r.changeMasterPassword("old", "next"); }},
        {"key-derivation upgrade", [](EncryptedRepo &r) -> QCoro::Task<void> { (void)co_await r.upgradeKdfToArgon2id("old"); }},
        {"reset with a proven key",
         [this](EncryptedRepo &r) { return r.changeMasterPasswordWithMk(crypto::SecretKey(masterKeyFor("old")), "reset"); }},
        // Another device changed the password (an empty vault: nothing else confirms the key).
        {"received rotation",
         [](EncryptedRepo &r) -> QCoro::Task<void> {
             const QByteArray text = R"({"salt":"cmVtb3Rlc2FsdHJlbW90ZQ==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})";
             // The parameters are parsed from the same text that is handed over as the new key
             // file, and the key is derived from them, so text, parameters and key agree.
             const std::shared_ptr<const MkParams> params = MkParams::fromJson(*parseJson(text));
             QCoro::Task<bool> adopting =
                 r.acceptRemoteRotation(QString::fromUtf8(text), std::nullopt, deriveMkFromParamsNow("remote", *params), params);
             EXPECT_TRUE(co_await std::move(adopting));
         }},
    };
    for (const Case &c : cases) {
        // Every case gets its own folder, "hint change" becoming "hint-change", so it starts
        // without copies and the count of one below belongs to its rewrite alone.
        vault = dir.filePath(QString::fromLatin1(c.what).replace(' ', '-'));
        QDir().mkpath(vault);
        useFastKdf();
        auto repo = open("old");
        const QByteArray before = readBytes(path("mk.json"));
        ASSERT_TRUE(copies().empty()) << c.what;
        wait(c.rewrite(*repo));
        EXPECT_NE(readBytes(path("mk.json")), before) << c.what;
        const auto kept = copies();
        ASSERT_EQ(kept.size(), 1u) << c.what;
        EXPECT_EQ(kept.begin()->second, before) << c.what;
        // A name without a readable date would give -1, so this checks that the store writes dated
        // names.
        EXPECT_GE(LegacyMkCopies::copyNameStampMs(kept.begin()->first), 0) << c.what;
    }
}

TEST_F(LegacyCopies, TwoRewritesWithinOneSecondKeepBothEarlierFiles) {
    auto repo = open("old");
    const QByteArray first = readBytes(path("mk.json"));
    wait(repo->setVaultPasswordHint(QStringLiteral("hint one")));
    const QByteArray second = readBytes(path("mk.json"));
    wait(repo->setVaultPasswordHint(QStringLiteral("hint two")));
    // Contents are compared, not names. Had the second copy replaced the first or been skipped,
    // the set would hold one entry instead of two; the file with "hint two" is the live mk.json
    // and belongs in neither.
    std::set<QByteArray> kept;
    for (const auto &[name, bytes] : copies())
        kept.insert(bytes);
    // Both rewrites ran within the same second or across two; either way both files stay.
    EXPECT_EQ(kept, (std::set<QByteArray>{first, second}));
}

TEST_F(LegacyCopies, ScanListsCopiesAndTheFilesTheCurrentKeyCannotOpen) {
    auto repo = changedVault();
    // With the default age, the files are dated an hour before the password change, so they are
    // older than the copy's stamp and may have been written under its key.
    writeSealed("reminders/r-old.json.enc", oldMk, R"({"id":"r-old"})");
    writeSealed("reminders/r-new.json.enc", newMk, R"({"id":"r-new"})");
    writeSealed("chat/s1.session.json.enc", oldMk, "chat under the old key");
    // Neither this file nor r-new is expected in the lists: r-new opens under the current key, and
    // this one is broken in itself.
    writeBytes(path("reminders/r-damaged.json.enc"), R"({"nonce":"AAAA","mac":"AAAA","ct":"AAAA"})");
    // Modified long after the change: written under another key than the copy's.
    writeSealed(".delivery_receipts.json", oldMk, "[]", -3600);

    const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(scan.copyCount, 1);
    ASSERT_EQ(scan.copyDigests.size(), 1);
    // The digests map each copy's path to the SHA-256 of its content, which lets a later deletion
    // notice a copy that changed after the scan.
    EXPECT_EQ(scan.copyDigests.first(), crypto::sha256Hex(kept.begin()->second));
    EXPECT_EQ(QFileInfo(scan.copyDigests.firstKey()).fileName(), kept.begin()->first);
    QStringList locked = scan.lockedPaths;
    locked.sort();
    EXPECT_EQ(locked, (QStringList{".delivery_receipts.json", "chat/s1.session.json.enc", "reminders/r-old.json.enc"}));
    QStringList recoverable = scan.recoverablePaths;
    recoverable.sort();
    // Recoverable is the part of the locked files dated no later than the copy. The receipts file
    // lies an hour ahead of it, so it is locked but not in this list.
    EXPECT_EQ(recoverable, (QStringList{"chat/s1.session.json.enc", "reminders/r-old.json.enc"}));
    EXPECT_FALSE(scan.hasOldRecoveryKey);
    EXPECT_FALSE(scan.safeToAutoDelete());
}

TEST_F(LegacyCopies, ScanOfALockedStoreOrAVaultWithoutCopiesIsEmpty) {
    {
        auto repo = open("old");
        writeSealed("reminders/r.json.enc", randBytes(32), "someone else's");
        const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
        EXPECT_EQ(scan.copyCount, 0);
        // The foreign file cannot be opened, yet it is not listed: without a copy there is no
        // earlier key to try, and the scan reports nothing.
        EXPECT_TRUE(scan.lockedPaths.isEmpty());
        EXPECT_FALSE(scan.safeToAutoDelete());
    }
    auto repo = changedVault();
    writeSealed("reminders/r.json.enc", oldMk, "old");
    // A second store on the same folder, never given a password.
    auto locked = makeRepo({});
    EXPECT_FALSE(locked->isUnlocked());
    const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*locked));
    EXPECT_EQ(scan.copyCount, 0);
    EXPECT_TRUE(scan.copyDigests.isEmpty());
    EXPECT_TRUE(scan.lockedPaths.isEmpty());
    EXPECT_EQ(wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*locked, "old")).recovered(), 0);
    // The scan passed in comes from the unlocked store and names the real copy, so the 0 is not
    // the result of an empty scan.
    EXPECT_EQ(wait(LegacyMkCopies::deleteLegacyKeyCopies(*locked, wait(LegacyMkCopies::scanLegacyKeyCopies(*repo)))), 0);
    EXPECT_EQ(copies().size(), 1u);
}

TEST_F(LegacyCopies, WithoutADateInAnyCopyNameEveryLockedFileCountsRecoverable) {
    auto repo = changedVault();
    const auto kept = copies();
    ASSERT_EQ(kept.size(), 1u);
    // "manual" still makes a copy name but carries no date, so there is no time to compare files
    // with, and even one dated in the future counts as recoverable.
    ASSERT_TRUE(QFile::rename(path(".keyguard/" + kept.begin()->first), path(".keyguard/mk.json.bak.manual")));
    writeSealed("reminders/r.json.enc", oldMk, "old", -7200); // two hours in the future
    const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
    EXPECT_EQ(scan.copyCount, 1);
    EXPECT_EQ(scan.recoverablePaths, QStringList{"reminders/r.json.enc"});
    // A copy left in the vault folder itself counts too.
    ASSERT_TRUE(QFile::rename(path(".keyguard/mk.json.bak.manual"), path("mk.json.bak.20200101-000000")));
    const LegacyKeyScan rootScan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
    EXPECT_EQ(rootScan.copyCount, 1);
    EXPECT_TRUE(rootScan.recoverablePaths.isEmpty()); // modified long after 2020
    EXPECT_EQ(rootScan.lockedPaths, QStringList{"reminders/r.json.enc"});
}

TEST_F(LegacyCopies, AnEarlierPasswordSealsLockedFilesAgainUnderTheCurrentKey) {
    auto repo = changedVault();
    writeSealed("reminders/r1.json.enc", oldMk, R"({"id":"r1"})");
    writeSealed("chat/s1.session.json.enc", oldMk, "a conversation");
    writeSealed("reminders/corrupted/r2.json.enc.1", oldMk, "isolated reminder");
    writeSealed("reminders/foreign.json.enc", randBytes(32), "opens with no key");

    const LegacyRecoveryOutcome wrong = wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*repo, "not it"));
    EXPECT_FALSE(wrong.recoveredAny());
    // All four planted files stay closed, and the failed attempt must leave them byte for byte
    // usable under their own keys.
    EXPECT_EQ(wrong.unopened, 4);
    EXPECT_EQ(openedWith(oldMk, "reminders/r1.json.enc"), R"({"id":"r1"})");

    // The current password gives the current key, which is never tried as an earlier one.
    EXPECT_FALSE(wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*repo, "new")).recoveredAny());

    const LegacyRecoveryOutcome right = wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*repo, "old"));
    // The isolated reminder is counted apart from the rewritten files: 2 rewritten (one reminder,
    // one chat session) plus 1 quarantined gives recovered() 3, and the foreign file is the 1
    // unopened.
    EXPECT_EQ(right.rewritten, 2);
    EXPECT_EQ(right.reminderFiles, 1);
    EXPECT_EQ(right.chatSessionFiles, 1);
    EXPECT_EQ(right.quarantinedReminders, 1);
    EXPECT_EQ(right.unopened, 1);
    EXPECT_EQ(right.recovered(), 3);
    EXPECT_EQ(openedWith(newMk, "reminders/r1.json.enc"), R"({"id":"r1"})");
    EXPECT_EQ(openedWith(newMk, "chat/s1.session.json.enc"), "a conversation");
    EXPECT_EQ(openedWith(newMk, "reminders/corrupted/r2.json.enc.1"), "isolated reminder");
    EXPECT_EQ(openedWith(oldMk, "reminders/r1.json.enc"), "locked");

    // Reopened with the current password, the store reads the recovered reminder itself.
    repo.reset();
    auto reopened = open("new");
    EXPECT_EQ(wait(reopened->decryptWithMk(QString::fromUtf8(readBytes(path("reminders/r1.json.enc"))))),
              std::optional<QString>(R"({"id":"r1"})"));
    const LegacyKeyScan after = wait(LegacyMkCopies::scanLegacyKeyCopies(*reopened));
    EXPECT_EQ(after.lockedPaths, QStringList{"reminders/foreign.json.enc"});
}

TEST_F(LegacyCopies, TheEarlierKeyOfAnArgon2FileOpensOnlyWithItsPassword) {
    // The key file is put in place before the first open, so the copy made by the password change
    // carries Argon2id parameters, and recovery has to derive the earlier key from those.
    writeBytes(path("mk.json"), dumpJson(wait(createArgon2idMkParams("old", randBytes(32)))->toJson()));
    auto repo = open("old");
    const QByteArray argonOld = masterKeyFor("old");
    wait(repo->changeMasterPassword("old", "new"));
    writeSealed("reminders/r.json.enc", argonOld, "argon era");
    EXPECT_FALSE(wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*repo, "wrong")).recoveredAny());
    const LegacyRecoveryOutcome right = wait(LegacyMkCopies::recoverMkDirectWithOldPassword(*repo, "old"));
    EXPECT_EQ(right.rewritten, 1);
    EXPECT_EQ(openedWith(masterKeyFor("new"), "reminders/r.json.enc"), "argon era");
}

TEST_F(LegacyCopies, AnEarlierRecoveryKeyOpensTheCopiesRecoverySection) {
    auto repo = changedVault(true);
    ASSERT_FALSE(recoveryKey.isEmpty());
    ASSERT_FALSE(repo->hasRecovery()); // the change dropped the wrap of the old key
    writeSealed("chat/sessions.json.enc", oldMk, R"({"sessions":[]})");
    const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
    EXPECT_TRUE(scan.hasOldRecoveryKey);
    EXPECT_EQ(scan.recoverablePaths, QStringList{"chat/sessions.json.enc"});

    const QString otherKey = RecoveryKey::encode(RecoveryKey::generate());
    // A well-formed key of no vault and a text that is no key end alike: nothing recovered and no
    // exception.
    for (const QString &wrong : {otherKey, QStringLiteral("not a key at all")})
        EXPECT_FALSE(wait(LegacyMkCopies::recoverMkDirectWithOldRecoveryKey(*repo, wrong)).recoveredAny()) << wrong.toStdString();
    EXPECT_EQ(openedWith(newMk, "chat/sessions.json.enc"), "locked");

    // The spaces and line break around the key stand for pasted input, which must be accepted.
    const LegacyRecoveryOutcome right = wait(LegacyMkCopies::recoverMkDirectWithOldRecoveryKey(*repo, "  " + recoveryKey + "\n"));
    EXPECT_EQ(right.rewritten, 1);
    EXPECT_EQ(right.chatSessionFiles, 0); // the index is no session file
    EXPECT_EQ(openedWith(newMk, "chat/sessions.json.enc"), R"({"sessions":[]})");
}

TEST_F(LegacyCopies, DeletionRemovesOnlyUnchangedCopiesAndOnlyWhenSafe) {
    auto repo = changedVault();
    wait(repo->setVaultPasswordHint(QStringLiteral("hint")));
    const auto kept = copies();
    // One copy from the password change and one from the hint; the file in the vault folder makes
    // three for the scan, while the name starting with "notes-" does not count.
    ASSERT_EQ(kept.size(), 2u);
    writeBytes(path("mk.json.bak.20200101-000000"), "a copy in the vault folder");
    writeBytes(path("notes-mk.json.bak.1"), "not a copy");
    const LegacyKeyScan scan = wait(LegacyMkCopies::scanLegacyKeyCopies(*repo));
    ASSERT_EQ(scan.copyCount, 3);
    // Copies exist and no file is locked, so nothing would still need them. The refusals below
    // therefore come from the state of the disk, and each is undone before the next is tried.
    ASSERT_TRUE(scan.safeToAutoDelete());

    // A rotation under way (its journal on disk) refuses.
    writeBytes(path(".keyguard/rotation.journal"), "{}");
    EXPECT_EQ(wait(LegacyMkCopies::deleteLegacyKeyCopies(*repo, scan)), 0);
    QFile::remove(path(".keyguard/rotation.journal"));

    // An mk.json that is not the one the store opened with refuses.
    const QByteArray mk = readBytes(path("mk.json"));
    writeBytes(path("mk.json"), R"({"salt":"b3RoZXJzYWx0b3RoZXJzYWx0","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    EXPECT_EQ(wait(LegacyMkCopies::deleteLegacyKeyCopies(*repo, scan)), 0);
    writeBytes(path("mk.json"), mk);
    EXPECT_EQ(copies().size(), 2u);

    // A copy changed since the scan stays; the others go.
    const QString changed = path(".keyguard/" + kept.begin()->first);
    // One added space is enough to change the digest. Of the three scanned copies this one stays,
    // hence the 2 below.
    writeBytes(changed, readBytes(changed) + " ");
    EXPECT_EQ(wait(LegacyMkCopies::deleteLegacyKeyCopies(*repo, scan)), 2);
    EXPECT_EQ(copies().size(), 1u);
    EXPECT_TRUE(QFileInfo::exists(changed));
    EXPECT_FALSE(QFileInfo::exists(path("mk.json.bak.20200101-000000")));
    EXPECT_TRUE(QFileInfo::exists(path("notes-mk.json.bak.1")));
    EXPECT_EQ(readBytes(path("mk.json")), mk);
}

TEST_F(LegacyCopies, CopyNamesAndTheirDates) {
    EXPECT_FALSE(LegacyMkCopies::isCopyName("mk.json.bak."));
    EXPECT_FALSE(LegacyMkCopies::isCopyName("mk.json.bak"));
    EXPECT_FALSE(LegacyMkCopies::isCopyName("xmk.json.bak.1"));
    EXPECT_TRUE(LegacyMkCopies::isCopyName("mk.json.bak.1"));
    EXPECT_EQ(LegacyMkCopies::copyNameStampMs("mk.json.bak.1"), -1);
    // Month 13 and day 32 have the right shape but are no date, so the result is the same as for
    // no date.
    EXPECT_EQ(LegacyMkCopies::copyNameStampMs("mk.json.bak.20261332-000000"), -1);
    // Built in local time, which is how the stamp in a name is read.
    const qint64 at = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)).toMSecsSinceEpoch();
    EXPECT_EQ(LegacyMkCopies::copyNameStampMs("mk.json.bak.20260304-050607"), at);
    // A trailing counter, here "-2", leaves the time unchanged, so copies that share a second also
    // share a stamp.
    EXPECT_EQ(LegacyMkCopies::copyNameStampMs("mk.json.bak.20260304-050607-2"), at);
}
