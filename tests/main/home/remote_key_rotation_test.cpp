// A password changed on another device, as the sync round hands it over: the user is asked
// for the new password, and the vault moves under it only when the cloud metadata confirms
// the key; every refusal says why and leaves the vault as it was.
#include "core/crypto/crypto.h"
#include "core/keychain/keychain.h"
#include "main/home/home_page_key_rotation.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"
#include "utils/json_util.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>

using namespace zd;

namespace rotation_test {

QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// It has the same derivation and iteration count as the fixture's own mk.json but another salt, so
// the vault's key changes with it. The exact bytes matter: the tests compare the adopted file and
// its hash with this text.
const QByteArray kOtherDeviceMk = R"({"salt":"b3RoZXJzYWx0b3RoZXJzYWx0","iter":1000,"kdf":"pbkdf2-hmac-sha256"})";

// A vault in a temporary folder, opened with the password "old" and holding one note, plus the
// answers the hooks will give. A test changes those answers before calling adopt and then looks at
// the snacks, the prompts and mk.json.
struct Fixture {
    QTemporaryDir dir;
    QString folder = QDir(dir.path()).filePath(QStringLiteral("vault"));
    std::shared_ptr<MemoryKeychainBackend> keychain = std::make_shared<MemoryKeychainBackend>();
    std::unique_ptr<EncryptedRepo> store;
    QStringList snacks;
    QStringList prompts;
    bool shown = true;
    // No value is a cancelled question and an empty string is a question confirmed with nothing
    // typed; both end without a message.
    std::optional<QString> typed = QStringLiteral("new");
    // No value stands for a server that was not reached.
    std::optional<QString> meta;
    // Derived from the parameters in kOtherDeviceMk, so only the password "new" together with that
    // file leads to this key.
    QByteArray newKey = deriveMkFromParamsNow("new", *MkParams::fromJson(*parseJson(kOtherDeviceMk)));

    Fixture() {
        // Replaced before the store is made, so that whatever opening the vault puts in the
        // keychain stays in memory.
        setKeychainBackendForTesting(keychain);
        QDir().mkpath(folder);
        // The key file has to be there before init, which then opens the vault under these
        // parameters with the "old" answered below.
        writeFileAtomic(QDir(folder).filePath("mk.json"),
                        R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        store = std::make_unique<EncryptedRepo>(
            [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("old"); },
            [](QString p, QString text) -> QCoro::Task<void> {
                writeFileAtomic(p, text.toUtf8());
                co_return;
            },
            false);
        test::wait(store->init(folder));
        (void)test::wait(store->notes().create("note", {}, "Kept"));
        // Sealed under the new key, this is the proof adoption needs: typing "new" derives the
        // same key and opens it, while "guess" derives another key and fails.
        meta = QString::fromUtf8(crypto::sealBox(newKey, R"({"items":[]})"));
    }
    ~Fixture() { setKeychainBackendForTesting(nullptr); }

    // The lambdas read the fixture's members when they are called, not when the hooks are built,
    // so later changes to typed, meta or shown still count. They hold a plain pointer to the
    // fixture and must not outlive it.
    RemoteKeyRotationHooks hooks() {
        RemoteKeyRotationHooks h;
        h.pageShown = [this] { return shown; };
        h.store = [this] { return store.get(); };
        h.vaultFolder = [this]() -> std::optional<QString> { return folder; };
        h.askPassword = [this](QString prompt) -> QCoro::Task<std::optional<QString>> {
            // Recorded before the answer is given, so a cancelled question counts as asked too.
            prompts << prompt;
            co_return typed;
        };
        h.fetchCloudVaultMeta = [this]() -> QCoro::Task<std::optional<QString>> { co_return meta; };
        h.snack = [this](QString message) { snacks << message; };
        return h;
    }
    bool adopt(const QByteArray &text) { return test::wait(adoptRemoteKeyFile(QString::fromUtf8(text), hooks())); }
    QByteArray mkJson() const { return readAll(QDir(folder).filePath("mk.json")); }
};

TEST(RemoteKeyRotation, RefusalsSayWhyAndChangeNothing) {
    struct Case {
        const char *name;
        std::function<void(Fixture &)> setUp;
        QByteArray received;
        const char *snack; // none: nothing is said
        // False marks the refusals that come before the user is bothered with a question: an
        // unknown key derivation and a page that is gone.
        bool asked;
    };
    const QByteArray argonNewer = R"({"kdf":"argon2id-v9","salt":"c2FsdA=="})";
    const std::vector<Case> cases = {
        {"cancelled", [](Fixture &f) { f.typed.reset(); }, kOtherDeviceMk, nullptr, true},
        {"empty password", [](Fixture &f) { f.typed = QString(); }, kOtherDeviceMk, nullptr, true},
        {"wrong password", [](Fixture &f) { f.typed = QStringLiteral("guess"); }, kOtherDeviceMk,
         "Password incorrect or canceled", true},
        {"server not reached", [](Fixture &f) { f.meta.reset(); }, kOtherDeviceMk,
         "Could not reach the server to verify the new password. Will retry on the next sync.", true},
        {"blank metadata", [](Fixture &f) { f.meta = QStringLiteral(" "); }, kOtherDeviceMk,
         "Could not reach the server to verify the new password. Will retry on the next sync.", true},
        {"newer key derivation", [](Fixture &) {}, argonNewer,
         "This vault was encrypted by a newer version of Zodozad Erire. Update the app to open it. Nothing in it has "
         "been changed.",
         false},
        {"page gone", [](Fixture &f) { f.shown = false; }, kOtherDeviceMk, nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new vault for each case, so that no snack, prompt or key file carries over from the
        // one before.
        Fixture f;
        c.setUp(f);
        const QByteArray before = f.mkJson();
        EXPECT_FALSE(f.adopt(c.received));
        EXPECT_EQ(f.mkJson(), before);
        // Whole lists are compared, so a second message fails the case just as a missing or wrong
        // one does.
        EXPECT_EQ(f.snacks, c.snack ? QStringList{QString::fromUtf8(c.snack)} : QStringList{});
        EXPECT_EQ(f.prompts.size(), c.asked ? 1 : 0);
        if (c.asked)
            EXPECT_EQ(f.prompts.value(0),
                      QStringLiteral("The vault password was changed on another device. Enter the new password."));
    }
}

TEST(RemoteKeyRotation, TheConfirmedNewPasswordTakesOverTheVault) {
    Fixture f;
    const QByteArray before = f.mkJson();
    // The fingerprint is the SHA-256 of the file's raw bytes in hex, so even a change of spacing
    // or key order would give another one.
    EXPECT_EQ(localMkFingerprint(f.folder), crypto::sha256Hex(before));
    EXPECT_TRUE(f.adopt(kOtherDeviceMk));
    EXPECT_TRUE(f.snacks.isEmpty());
    // The received text is stored byte for byte. Writing the same parameters in another form would
    // change the fingerprint, and the two sides would look different again.
    EXPECT_EQ(f.mkJson(), kOtherDeviceMk);
    EXPECT_EQ(localMkFingerprint(f.folder), crypto::sha256Hex(kOtherDeviceMk))
        << "the next round sees the same key file on both sides";
    // The replaced key file is kept, unchanged, beside the vault's data.
    EXPECT_EQ(readAll(QDir(f.folder).filePath(".keyguard/mk.json.pre_rotation")), before);
    // No folder, or a folder without a key file, gives an empty fingerprint and not an error.
    EXPECT_EQ(localMkFingerprint(std::nullopt), QString());
    EXPECT_EQ(localMkFingerprint(QDir(f.dir.path()).filePath("none")), QString());
}

// A missing store is reported by an exception, unlike the refusals above, which return false.
TEST(RemoteKeyRotation, WithoutAStoreTheCallFails) {
    Fixture f;
    RemoteKeyRotationHooks h = f.hooks();
    h.store = [] { return static_cast<EncryptedRepo *>(nullptr); };
    EXPECT_THROW(test::wait(adoptRemoteKeyFile(QString::fromUtf8(kOtherDeviceMk), h)), StateError);
}

} // namespace rotation_test
