// The start-up unlock of a vault with a keychain that never answers (a secret service that
// waits on a prompt nobody sees): the vault opens at once; the keychain is asked of the
// vault's entries only once the password is given, in the background.
#include "support/vault_window.h"
#include "support/wait_until.h"

#include "core/keychain/keychain.h"
#include "services/notes/completion.h"
#include "services/vault/encrypted_repo.h"

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

using namespace zd;
using zd::test::waitUntil;
using namespace std::chrono_literals;

namespace {

// Records each call and whether the password had been typed then; answers only once released.
class SilentKeychain : public KeychainBackend {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override {
        co_await called(key);
        co_return std::nullopt;
    }
    QCoro::Task<void> write(QString key, QString) override { co_await called(key); }
    QCoro::Task<void> remove(QString key) override { co_await called(key); }

    void release() { gate->complete(); }
    bool typed = false;
    QStringList keys;
    QList<bool> typedAtCall;
    int answered = 0;

private:
    QCoro::Task<void> called(const QString &key) {
        keys << key;
        typedAtCall << typed;
        const CompletionPtr wait = gate;
        co_await Completion::wait(wait);
        ++answered;
    }
    CompletionPtr gate = std::make_shared<Completion>();
};

class KeychainUnlock : public zd::test::VaultWindowTest {};

TEST_F(KeychainUnlock, TheVaultOpensWithoutWaitingForTheKeychain) {
    auto silent = std::make_shared<SilentKeychain>();
    setKeychainBackendForTesting(silent);
    m_window = new QMainWindow;
    m_page = new HomePage(AppSettings(), std::make_unique<PageHomePageHost>());
    m_window->setCentralWidget(m_page);
    m_window->resize(900, 700);
    m_window->show();
    m_page->start();
    VaultUnlockCore *core = nullptr;
    ASSERT_TRUE(core = zd::test::waitForStartupUnlock(m_page)) << "the unlock screen never came";
    silent->typed = true;
    zd::test::submitStartupPassword(core, password());
    EXPECT_TRUE(waitUntil([&] { return !m_page->state().bootstrapping() && m_page->body() == HomePage::Body::Vault; }, 20s))
        << "the unlock waits on the keychain; its calls so far: " << silent->keys.join(QStringLiteral(", ")).toStdString();
    // The keychain was asked of the vault's entries (its password, its key file's
    // fingerprint), but only once the password was given.
    const auto vaultEntry = [](const QString &key) {
        return key.startsWith(QStringLiteral("vault_pwd_")) || key.startsWith(QStringLiteral("mk_fp_"));
    };
    ASSERT_TRUE(waitUntil([&] { return std::any_of(silent->keys.cbegin(), silent->keys.cend(), vaultEntry); }, 10s))
        << silent->keys.join(QStringLiteral(", ")).toStdString();
    for (qsizetype i = 0; i < silent->keys.size(); ++i)
        if (vaultEntry(silent->keys[i]))
            EXPECT_TRUE(silent->typedAtCall[i]) << silent->keys[i].toStdString() << " was asked before the unlock";
    // Its late answers change nothing of the open vault.
    const qsizetype asked = silent->keys.size();
    silent->release();
    EXPECT_TRUE(waitUntil([&] { return silent->answered >= asked; }, 10s));
    EXPECT_EQ(m_page->body(), HomePage::Body::Vault);
    ASSERT_NE(EncryptedRepo::currentOrNull(), nullptr);
    EXPECT_TRUE(EncryptedRepo::currentOrNull()->isUnlocked());
}

} // namespace
