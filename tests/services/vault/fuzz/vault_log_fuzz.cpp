// Fuzz entry point: any bytes as a vault log, line by line. A line that starts with "+"
// becomes an entry appended by the store (its rest sealed); every other line is written to
// the file as it is, as damage or a torn end. Reading the log must give exactly the appended
// entries, in order; written again, the log reads the same.
#include "fuzz_quiet.h"

#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "utils/atomic_file.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <memory>

using namespace zd;

namespace {

const QString kLog = QStringLiteral("derived/fuzz_log");

// One vault for the whole run, in a temporary folder removed at exit.
struct Vault {
    QTemporaryDir dir;
    std::unique_ptr<EncryptedRepo> repo;
    QString logFile;

    Vault() {
        setKeychainBackendForTesting(std::make_shared<MemoryKeychainBackend>());
        const QString root = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(root);
        writeFileAtomic(QDir(root).filePath(QStringLiteral("mk.json")),
                        R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
        PasswordPrompt ask = [](QString) -> QCoro::Task<std::optional<QString>> { co_return QStringLiteral("pw"); };
        AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
            writeFileAtomic(p, text.toUtf8());
            co_return;
        };
        repo = std::make_unique<EncryptedRepo>(ask, writer, false);
        fuzz::run(repo->init(root));
        // Where the store keeps the log: found by appending one entry.
        fuzz::run(repo->appendVaultLogEntry(kLog, "probe"));
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            if (f.contains(QStringLiteral("fuzz_log")))
                logFile = f;
        }
        if (logFile.isEmpty())
            fuzz::broken("the vault log file was not found");
    }
    ~Vault() { setKeychainBackendForTesting(nullptr); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::silenceLogs();
    fuzz::ensureApplication();
    static Vault vault;

    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!vault.repo->removeVaultLog(kLog))
        fuzz::broken("the vault log cannot be removed");
    QList<QByteArray> appended;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith('+')) {
            fuzz::run(vault.repo->appendVaultLogEntry(kLog, line.mid(1)));
            appended.append(line.mid(1));
            continue;
        }
        QDir().mkpath(QFileInfo(vault.logFile).absolutePath());
        QFile f(vault.logFile);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
            fuzz::broken("the vault log cannot be written");
        f.write(line + '\n');
    }
    const QList<QByteArray> read = fuzz::run(vault.repo->readVaultLog(kLog));
    if (read != appended)
        fuzz::broken("the vault log does not read as the entries appended to it");
    fuzz::run(vault.repo->replaceVaultLog(kLog, read));
    if (fuzz::run(vault.repo->readVaultLog(kLog)) != read)
        fuzz::broken("the vault log written again does not read the same");
    return 0;
}
