// The main window's answers about note passwords and the vault's decoration images.
#include "core/diagnostics/diagnostic_log.h"
#include "core/keychain/keychain.h"
#include "services/files/file_service.h"
#include "services/vault_ipc/vault_ipc.h"
#include "support/qcoro_wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zd;
using zd::test::wait;

namespace {

// FileService and the keychain backend are process-wide, so state left by one test would reach the
// next. The fixture resets the service on both sides of each test and puts an in-memory keychain
// in place of the system's.
class VaultIpcTest : public ::testing::Test {
protected:
    void SetUp() override {
        FileService::instance().resetForTesting();
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
    }
    // Runs before the members are destroyed, so the services let go of the vault and the log file
    // while the temporary folder still exists.
    void TearDown() override {
        setKeychainBackendForTesting(nullptr);
        DiagnosticLog::instance().disposeFileLog();
        FileService::instance().resetForTesting();
    }
    // Creates the vault in a folder that does not exist yet, with a callback that answers "pw"
    // whenever a password is asked for. wait() finishes the opening before the repo is fetched.
    EncryptedRepo &openVault() {
        auto ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QString("pw"); };
        wait(FileService::instance().init(QDir(dir.path()).filePath("v"), ask));
        return FileService::instance().repo();
    }
    QTemporaryDir dir;
    std::shared_ptr<MemoryKeychainBackend> keychain;
};

TEST_F(VaultIpcTest, WithoutVaultEmptyIdsAreOpenAndEverythingElseIsConservative) {
    // An empty id names no note, so it is open even without a vault; any other id cannot be looked
    // up and counts as locked.
    EXPECT_FALSE(wait(VaultIpc::isNoteNpLocked(QString())));
    EXPECT_FALSE(VaultIpc::isNoteNpLockedSyncOrConservative(QString()));
    EXPECT_TRUE(VaultIpc::isNoteNpLockedSyncOrConservative(QStringLiteral("n1")));
    EXPECT_TRUE(wait(VaultIpc::isNoteNpLocked(QStringLiteral("n1")))) << "a failure answers locked";
    EXPECT_EQ(wait(VaultIpc::readDecorationBlob(QString(64, QLatin1Char('a')))), std::nullopt);
}

TEST_F(VaultIpcTest, NotePasswordLocksUntilEnteredInThisRun) {
    EncryptedRepo &repo = openVault();
    const IndexRecord open = wait(repo.notes().create("note", {}, "Open", QString("text")));
    const IndexRecord locked = wait(repo.notes().create("note", {}, "Locked", QString("text")));
    // Puts the wrap straight into the index record with filler values. Its presence is what makes
    // the note locked here.
    wait(repo.updateIndexMeta(locked.id, [](IndexRecord &r) { r.np = NotePasswordWrap{Wrapped{"ct", "nonce", "mac"}, "c2FsdA==", 1000}; }));
    EXPECT_FALSE(VaultIpc::isNoteNpLockedSyncOrConservative(open.id));
    EXPECT_FALSE(wait(VaultIpc::isNoteNpLocked(open.id)));
    EXPECT_TRUE(VaultIpc::isNoteNpLockedSyncOrConservative(locked.id));
    EXPECT_TRUE(wait(VaultIpc::isNoteNpLocked(locked.id)));
    // Nothing compares "np" with the filler wrap: having a cached password for the id is enough
    // for both the synchronous and the awaited answer to change.
    FileService::instance().cacheNpPassword(locked.id, "np");
    EXPECT_FALSE(VaultIpc::isNoteNpLockedSyncOrConservative(locked.id));
    EXPECT_FALSE(wait(VaultIpc::isNoteNpLocked(locked.id)));
    // An open vault does not alter the cautious answer for an id it does not know.
    EXPECT_TRUE(VaultIpc::isNoteNpLockedSyncOrConservative(QStringLiteral("no-such-note")));
}

TEST_F(VaultIpcTest, ReadsDecorationImagesByTheirHashOnly) {
    EncryptedRepo &repo = openVault();
    // 64 characters, as long as a SHA-256 in hex, and made of letters so that toUpper() really
    // gives a different name.
    const QString sha = QString(63, QLatin1Char('b')) + QLatin1Char('c');
    // Stored with a ".png" suffix but asked for by the bare hash, so the reader has to find the
    // file name itself.
    wait(repo.writeVaultBlob(QStringLiteral("decoration_blobs/") + sha + QStringLiteral(".png"), QByteArray("PNGBYTES")));
    EXPECT_EQ(wait(VaultIpc::readDecorationBlob(sha)), std::optional<QByteArray>("PNGBYTES"));
    EXPECT_EQ(wait(VaultIpc::readDecorationBlob(QString(64, QLatin1Char('d')))), std::nullopt) << "missing";
    // Names that are not a lower-case SHA-256 never reach the store, so no path can be built from them.
    for (const QString &bad : {QStringLiteral("../../mk"), sha.toUpper(), sha.left(63), sha + QStringLiteral("/x")})
        EXPECT_EQ(wait(VaultIpc::readDecorationBlob(bad)), std::nullopt) << bad.toStdString();
}

} // namespace
