/*
 * Checks that the cipher seals and opens bytes under a key held in one keychain entry, with
 * in-memory keychains in place of the system's. The cipher's calls are coroutines, so each test
 * drives them to the end with wait, or with failure() where an exception is the expected result.
 * The key entry links the steps: first use creates it, further ciphers on the same keychain read
 * it back, and some tests plant a bad value there to provoke errors. SlowKeychain delays its
 * answers so that two first uses overlap.
 */
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "core/stickers/machine_bound_cipher.h"

#include "support/qcoro_wait.h"
#include "utils/errors.h"

#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>

using namespace zd;

namespace {

// Runs the task and returns the message of the E it throws. An exception of another type passes
// through to the test framework. If nothing is thrown, a test failure is recorded and the result
// is an empty string.
template <typename E, typename T> QString failure(QCoro::Task<T> task) {
    try {
        zd::test::wait(std::move(task));
    } catch (const E &e) {
        return errorMessage(e);
    }
    ADD_FAILURE() << "no failure";
    return {};
}

// A keychain that answers a little later, as the system's does, and counts key writes.
class SlowKeychain : public MemoryKeychainBackend {
public:
    // The key is taken by value, so the coroutine keeps its own copy across the sleep.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_return co_await MemoryKeychainBackend::read(key);
    }
    QCoro::Task<void> write(QString key, QString value) override {
        // Counted before the delay, so a write still under way is already included. Writes to
        // other entries, such as the probe, are left out.
        if (key == MachineBoundCipher::kKeyEntry)
            ++keyWrites;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        co_await MemoryKeychainBackend::write(key, value);
    }
    int keyWrites = 0;
};

} // namespace

TEST(MachineBoundCipher, SealsAndOpensUnderAKeyKeptOnlyInTheKeychain) {
    MemoryKeychainBackend kc;
    MachineBoundCipher cipher(&kc);
    EXPECT_TRUE(zd::test::wait(cipher.isAvailable()));
    EXPECT_FALSE(kc.items.count(MachineBoundCipher::kProbeEntry)); // the probe cleans up
    const QByteArray plain("sticker image bytes");
    const QByteArray a = zd::test::wait(cipher.encrypt(plain));
    const QByteArray b = zd::test::wait(cipher.encrypt(plain));
    // The overhead is a fixed 28 bytes: the 19 bytes here become 47.
    EXPECT_EQ(a.size(), plain.size() + 28);
    // Equal input must not give equal output, yet both results have to open again below.
    EXPECT_NE(a, b);
    EXPECT_FALSE(a.contains(plain));
    EXPECT_EQ(zd::test::wait(cipher.decrypt(a)), plain);
    EXPECT_EQ(zd::test::wait(cipher.decrypt(b)), plain);
    ASSERT_TRUE(kc.items.count(MachineBoundCipher::kKeyEntry));
    // Base64 uses four characters for each group of three bytes, the last one padded, so a 32-byte
    // key takes 11 groups, or 44 characters.
    EXPECT_EQ(kc.items[MachineBoundCipher::kKeyEntry].size(), 44);
    EXPECT_EQ(zd::test::wait(cipher.decrypt(zd::test::wait(cipher.encrypt({})))), QByteArray());

    // Another cipher on the same keychain reads the same key.
    MachineBoundCipher again(&kc);
    EXPECT_EQ(zd::test::wait(again.decrypt(a)), plain);
}

TEST(MachineBoundCipher, RefusesShortWrongKeyAndTamperedInput) {
    MemoryKeychainBackend kc;
    MachineBoundCipher cipher(&kc);
    const QByteArray sealed = zd::test::wait(cipher.encrypt("payload"));
    // 27 is one byte less than the overhead alone, so no valid output can be that short.
    EXPECT_EQ(failure<StateError>(cipher.decrypt(QByteArray(27, 'x'))), "ciphertext too short (27 bytes)");
    // The sealed payload has 7 + 28 = 35 bytes, so the positions tried are 0, 12 and 34. Flipping
    // one bit in any of them must make decryption fail.
    for (int i : {0, 12, int(sealed.size()) - 1}) {
        QByteArray tampered = sealed;
        tampered[i] = char(tampered[i] ^ 0x01);
        EXPECT_FALSE(failure<crypto::AuthenticationError>(cipher.decrypt(tampered)).isEmpty()) << i;
    }
    // This keychain starts empty, so the second cipher works with a key of its own.
    MemoryKeychainBackend other;
    MachineBoundCipher elsewhere(&other);
    EXPECT_FALSE(failure<crypto::AuthenticationError>(elsewhere.decrypt(sealed)).isEmpty());
}

TEST(MachineBoundCipher, StoredKeyProblemsFailEveryCall) {
    MemoryKeychainBackend kc;
    // Valid Base64, but of 16 bytes, so it is the length of the decoded key that gets refused.
    kc.items[MachineBoundCipher::kKeyEntry] = QString::fromLatin1(QByteArray(16, 'k').toBase64());
    MachineBoundCipher cipher(&kc);
    const QString expected = QStringLiteral(
        "Material Library KEK has wrong length (16) — storage corruption; delete the keychain entry to regenerate.");
    EXPECT_EQ(failure<StateError>(cipher.encrypt("x")), expected);
    // 40 bytes is more than the overhead, so the complaint about short input cannot hide the key
    // error.
    EXPECT_EQ(failure<StateError>(cipher.decrypt(QByteArray(40, 'x'))), expected);
    EXPECT_EQ(kc.items[MachineBoundCipher::kKeyEntry].size(), 24); // not regenerated

    kc.items[MachineBoundCipher::kKeyEntry] = QStringLiteral("***not base64***");
    MachineBoundCipher garbled(&kc);
    EXPECT_FALSE(failure<FormatError>(garbled.encrypt("x")).isEmpty());

    MemoryKeychainBackend empty;
    empty.items[MachineBoundCipher::kKeyEntry] = QString();
    MachineBoundCipher fresh(&empty);
    EXPECT_EQ(zd::test::wait(fresh.decrypt(zd::test::wait(fresh.encrypt("y")))), "y");
    EXPECT_EQ(empty.items[MachineBoundCipher::kKeyEntry].size(), 44);
}

TEST(MachineBoundCipher, NoKeychainNoKey) {
    MemoryKeychainBackend kc;
    kc.failing = true;
    MachineBoundCipher cipher(&kc);
    EXPECT_FALSE(zd::test::wait(cipher.isAvailable()));
    EXPECT_FALSE(failure<KeychainError>(cipher.encrypt("x")).isEmpty());
    // A failure is not cached: once the keychain works the key is made.
    kc.failing = false;
    EXPECT_EQ(zd::test::wait(cipher.decrypt(zd::test::wait(cipher.encrypt("z")))), "z");
}

TEST(MachineBoundCipher, ParallelFirstUsesShareOneKey) {
    SlowKeychain kc;
    MachineBoundCipher cipher(&kc);
    // Both encryptions start before either has the key.
    auto first = cipher.encrypt("one");
    // A QCoro task runs at once up to its first suspension, so this call begins while the first is
    // still waiting for the slow keychain.
    auto second = cipher.encrypt("two");
    const QByteArray a = zd::test::wait(std::move(first));
    const QByteArray b = zd::test::wait(std::move(second));
    // A new cipher knows only the stored key. Had each call made its own, one of the two results
    // would not open with it.
    MachineBoundCipher reader(&kc);
    EXPECT_EQ(zd::test::wait(reader.decrypt(a)), "one");
    EXPECT_EQ(zd::test::wait(reader.decrypt(b)), "two");
    EXPECT_EQ(kc.keyWrites, 1);
}
