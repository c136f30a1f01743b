#pragma once
// A vault folder in a temporary directory, stores opened on it with scripted passwords,
// and a canonical dump of the folder's bytes for before/after comparisons.
#include "core/keychain/keychain.h"
#include "services/vault/encrypted_repo.h"
#include "services/vault/vault_crypto.h"
#include "support/qcoro_wait.h"
#include "support/regular_files.h"
#include "utils/atomic_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace zd::test {

inline void writeBytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

inline QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every regular file under the folder, relative path → bytes.
inline std::map<QString, QByteArray> folderBytes(const QString &root) {
    std::map<QString, QByteArray> out;
    for (const QString &p : regularFilesUnder(root))
        out[QDir(root).relativeFilePath(p)] = readRegularFile(p).value_or(QByteArray());
    return out;
}

// Every entry under the folder as one text: "path/" for a folder, "path: bytes" for a
// regular file (bytes in hex), "path -> target" for a link and "path (special)" for a FIFO,
// socket or device node, sorted by path. Two equal dumps mean nothing was written. Only
// regular files are opened.
inline std::string folderDump(const QString &root) {
    std::map<QString, QByteArray> entries;
    for (const FolderEntry &entry : entriesUnder(root)) {
        const QString rel = QDir(root).relativeFilePath(entry.path);
        switch (entry.kind) {
        case FolderEntry::Kind::Folder:
            entries[rel + QLatin1Char('/')] = QByteArray();
            break;
        case FolderEntry::Kind::File:
            entries[rel + QStringLiteral(": ")] = readRegularFile(entry.path).value_or(QByteArray()).toHex();
            break;
        case FolderEntry::Kind::Link:
            entries[rel + QStringLiteral(" -> ")] = QFile::encodeName(QFile::symLinkTarget(entry.path));
            break;
        case FolderEntry::Kind::Other:
            entries[rel + QStringLiteral(" (special)")] = QByteArray();
            break;
        case FolderEntry::Kind::Gone:
            entries[rel + QStringLiteral(" (gone)")] = QByteArray();
            break;
        }
    }
    std::string out;
    for (const auto &[path, bytes] : entries)
        out += path.toStdString() + bytes.toStdString() + "\n";
    return out;
}

class VaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        keychain = std::make_shared<MemoryKeychainBackend>();
        setKeychainBackendForTesting(keychain);
        vault = dir.filePath(QStringLiteral("vault"));
        QDir().mkpath(vault);
    }
    void TearDown() override {
        setAtomicWriteFaultHookForTesting({});
        setKeychainBackendForTesting(nullptr);
    }

    // Lays out mk.json with a cheap derivation so that opens are quick.
    void useFastKdf() {
        writeBytes(path("mk.json"), R"({"salt":"c2FsdHNhbHRzYWx0c2FsdA==","iter":1000,"kdf":"pbkdf2-hmac-sha256"})");
    }

    std::unique_ptr<EncryptedRepo> makeRepo(QStringList answers, bool registerNow = false) {
        auto list = std::make_shared<QStringList>(std::move(answers));
        auto asked = prompts;
        PasswordPrompt ask = [list, asked](QString prompt) -> QCoro::Task<std::optional<QString>> {
            asked->append(prompt);
            if (list->isEmpty())
                co_return std::nullopt;
            co_return list->takeFirst();
        };
        AtomicWriter writer = [](QString p, QString text) -> QCoro::Task<void> {
            writeFileAtomic(p, text.toUtf8());
            co_return;
        };
        return std::make_unique<EncryptedRepo>(ask, writer, registerNow);
    }

    std::unique_ptr<EncryptedRepo> open(const QString &password) {
        auto repo = makeRepo({password});
        wait(repo->init(vault));
        return repo;
    }

    QString path(const QString &rel) const { return QDir(vault).filePath(rel); }

    // The master key `password` derives from the vault's mk.json, worked out by the test
    // itself: the store never hands its key out.
    QByteArray masterKeyFor(const QString &password) const {
        const auto j = parseJson(readBytes(path(QStringLiteral("mk.json"))));
        return deriveMkFromParamsNow(password, *MkParams::fromJson(*j));
    }

    QTemporaryDir dir;
    QString vault;
    std::shared_ptr<MemoryKeychainBackend> keychain;
    std::shared_ptr<QStringList> prompts = std::make_shared<QStringList>();
};

} // namespace zd::test
