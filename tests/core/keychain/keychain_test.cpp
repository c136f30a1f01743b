/*
 * Exercises keychain storage at two levels: VaultKeychain over an in-memory backend whose items
 * the tests inspect and edit directly, and the real QtKeychainBackend, which may or may not find a
 * secret service. VaultKeychain is reached through a shared instance, so those tests install their
 * own backend before the first call and withdraw it at the end. The asynchronous calls are run to
 * completion by wait, through which a KeychainError reaches the test.
 */
#include "core/keychain/keychain.h"
#include "core/keychain/local_auth_service.h"
#include "core/keychain/vault_keychain.h"

#include "support/qcoro_wait.h"

#include <QDateTime>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace zd;

namespace {
// Installs a fresh memory backend for one test. The shared pointer lets the test look into the
// same items that VaultKeychain uses, and the destructor withdraws the backend even when an ASSERT
// leaves the test early.
struct MemoryKeychainScope {
    std::shared_ptr<MemoryKeychainBackend> mem = std::make_shared<MemoryKeychainBackend>();
    MemoryKeychainScope() { setKeychainBackendForTesting(mem); }
    ~MemoryKeychainScope() { setKeychainBackendForTesting(nullptr); }
};

// Searches whole file contents, hidden files included, below root. Files that cannot be opened are
// skipped and count as not containing the needle.
bool anyFileContains(const QString &root, const QByteArray &needle) {
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}
} // namespace

TEST(VaultKeychain, FingerprintRoundTripUnderItsKey) {
    MemoryKeychainScope scope;
    auto &vk = VaultKeychain::instance();
    EXPECT_EQ(zd::test::wait(vk.readMkFingerprint("v1")), std::nullopt);
    zd::test::wait(vk.saveMkFingerprint("v1", "abc"));
    EXPECT_EQ(scope.mem->items.at("mk_fp_v1"), QStringLiteral("abc"));
    EXPECT_EQ(zd::test::wait(vk.readMkFingerprint("v1")), std::optional<QString>("abc"));
    zd::test::wait(vk.deleteMkFingerprint("v1"));
    EXPECT_TRUE(scope.mem->items.empty());
}

TEST(VaultKeychain, FailingServiceRemembersNothing) {
    MemoryKeychainScope scope;
    scope.mem->failing = true;
    auto &vk = VaultKeychain::instance();
    // Of the three calls only saving reports the failure, so a caller can tell that nothing was
    // stored.
    EXPECT_THROW(zd::test::wait(vk.saveMkFingerprint("v1", "abc")), KeychainError);
    EXPECT_EQ(zd::test::wait(vk.readMkFingerprint("v1")), std::nullopt); // read failure reads as none
    EXPECT_NO_THROW(zd::test::wait(vk.deleteMkFingerprint("v1")));      // delete failure ignored
}

// The real backend: with a secret service the item round-trips; without one (as in CI)
// every call fails, and the secret is nowhere on disk either way.
TEST(QtKeychainBackendTest, WithoutServiceFailsAndWritesNoFile) {
    QtKeychainBackend backend(QStringLiteral("ZodozadErireTests"));
    const QString key = QStringLiteral("probe_key");
    // The time in milliseconds makes the secret differ from run to run, so a match on disk can't
    // stem from an earlier run.
    const QString secret = QStringLiteral("s3cr3t-%1").arg(QDateTime::currentMSecsSinceEpoch());
    bool stored = true;
    try {
        zd::test::wait(backend.write(key, secret));
    } catch (const KeychainError &) {
        stored = false;
    }
    // Stays empty when the read throws, which is what the branch without a service expects.
    std::optional<QString> back;
    try {
        back = zd::test::wait(backend.read(key));
    } catch (const KeychainError &) {
    }
    if (stored) {
        EXPECT_EQ(back, std::optional<QString>(secret));
        zd::test::wait(backend.remove(key));
    } else {
        EXPECT_EQ(back, std::nullopt);
    }
    for (auto loc : {QStandardPaths::AppDataLocation, QStandardPaths::ConfigLocation, QStandardPaths::GenericConfigLocation})
        EXPECT_FALSE(anyFileContains(QStandardPaths::writableLocation(loc), secret.toUtf8()));
}

TEST(VaultKeychain, PasswordsLiveUnderTheCanonicalPathAndMoveFromLegacyKeys) {
    MemoryKeychainScope scope;
    auto &vk = VaultKeychain::instance();
    QTemporaryDir dir;
    const QString vault = dir.filePath("v");
    QDir().mkpath(vault);
    // Another spelling of the same directory. The directory is created first because Qt resolves a
    // canonical path only for something that exists.
    const QString spelled = vault + "/../v/";
    EXPECT_EQ(VaultKeychain::keyFor(spelled), VaultKeychain::keyFor(vault));
    zd::test::wait(vk.savePassword(spelled, "pw1"));
    EXPECT_EQ(scope.mem->items.size(), 1u);
    EXPECT_EQ(zd::test::wait(vk.readPassword(vault)), std::optional<QString>("pw1"));
    EXPECT_EQ(zd::test::wait(vk.readPasswordIfFingerprintMatches(vault, "x")), std::nullopt); // "fp" is empty

    // An entry an older version stored under the raw spelling is found and moved.
    scope.mem->items.clear();
    // The old key hashes the path exactly as typed, so "v/../v/" and "v" had different entries,
    // while keyFor gives both the same one.
    const QString legacy = "vault_pwd_" + QString::fromLatin1(QCryptographicHash::hash(spelled.toUtf8(), QCryptographicHash::Sha256).toHex());
    ASSERT_TRUE(VaultKeychain::legacyKeysFor(spelled).contains(legacy));
    // This older entry keeps the password under "value", where newer ones use "pwd"; reading has
    // to accept both.
    scope.mem->items[legacy] = R"({"value":"old-pw"})";
    EXPECT_EQ(zd::test::wait(vk.readPassword(spelled)), std::optional<QString>("old-pw"));
    // The read itself did the move: the old key is gone and the canonical one holds the entry, so
    // the later delete by the plain path leaves nothing behind.
    EXPECT_EQ(scope.mem->items.count(legacy), 0u);
    EXPECT_EQ(scope.mem->items.count(VaultKeychain::keyFor(vault)), 1u);
    zd::test::wait(vk.deletePassword(vault));
    EXPECT_TRUE(scope.mem->items.empty());

    scope.mem->failing = true; // no keychain service: nothing remembered
    EXPECT_THROW(zd::test::wait(vk.savePassword(vault, "pw")), KeychainError);
    EXPECT_EQ(zd::test::wait(vk.readPassword(vault)), std::nullopt);
}

TEST(VaultKeychain, FingerprintedPasswordsAndLegacyClean) {
    MemoryKeychainScope scope;
    auto &vk = VaultKeychain::instance();
    QTemporaryDir dir;
    const QString vault = dir.filePath("v");
    QDir().mkpath(vault);
    // The trailing slash makes a spelling that has a legacy key. value(0) gives an empty string
    // for an empty list, hence the check before it is used as a key.
    const QString legacy = VaultKeychain::legacyKeysFor(vault + "/").value(0);
    ASSERT_FALSE(legacy.isEmpty());
    scope.mem->items[legacy] = R"({"pwd":"stale"})";
    zd::test::wait(vk.savePasswordWithFingerprint(vault + "/", "fp-1", "pw"));
    EXPECT_EQ(scope.mem->items.count(legacy), 0u); // dropped with the save
    EXPECT_EQ(scope.mem->items.at(VaultKeychain::keyFor(vault)), R"({"pwd":"pw","fp":"fp-1"})");
    EXPECT_EQ(zd::test::wait(vk.readPasswordIfFingerprintMatches(vault, "fp-1")), std::optional<QString>("pw"));
    // A password saved under another fingerprint is withheld and reads as none, not as an error.
    EXPECT_EQ(zd::test::wait(vk.readPasswordIfFingerprintMatches(vault, "fp-2")), std::nullopt);

    // Damaged entries read as no password instead of throwing: empty text, text that isn't JSON,
    // and valid JSON that is an array, not an object.
    for (const char *value : {"", "not json", "[1,2]"}) {
        scope.mem->items[VaultKeychain::keyFor(vault)] = value;
        EXPECT_EQ(zd::test::wait(vk.readPassword(vault)), std::nullopt) << value;
    }

    scope.mem->failing = true; // a failing delete of the current entry is passed on
    EXPECT_THROW(zd::test::wait(vk.deletePassword(vault)), KeychainError);
    EXPECT_NO_THROW(zd::test::wait(vk.dropLegacy(vault)));
}

TEST(LocalAuth, NoneOnThisPlatform) {
    EXPECT_FALSE(zd::test::wait(LocalAuthService::isSupported()));
    // Without support, authentication completes with false and does not throw, so calling it
    // without asking isSupported first never counts as verified.
    EXPECT_FALSE(zd::test::wait(LocalAuthService::authenticate("Verify to unlock vault")));
}
