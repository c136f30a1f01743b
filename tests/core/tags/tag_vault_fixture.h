/*
 * Gives tag tests a temporary folder and a shared tag service wired to write into it. SetUp
 * unloads the service and installs callbacks that append to writes and failures. A test then seeds
 * files with put or putSealed, calls load, and checks the recorded names or reads files back with
 * bytes and opened. TearDown undoes the wiring, because the service instance outlives each fixture
 * object.
 */
#pragma once
// A vault folder whose tag service is loaded through a writer that records every file
// written; shared by the tag service tests.
#include "core/tags/tag_service.h"

#include "core/crypto/crypto.h"
#include "support/qcoro_wait.h"
#include "utils/atomic_file.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zd::test {

inline const QByteArray kVaultKey(32, 'k');
inline const QByteArray kOtherKey(32, 'o');

inline QString enc(const QString &key) {
    return encryptedTagFileName(key);
}

// A vault folder with its tag service loaded through a counting writer.
class TagVault : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        service().unload();
        service().setFileWriter([this](QString path, QString text) -> QCoro::Task<void> {
            writes << QFileInfo(path).fileName();
            writeFileAtomic(path, text.toUtf8());
            co_return;
        });
        service().onSaveFailure = [this](TagSaveFailureKind k) { failures << k; };
    }
    void TearDown() override {
        // Both callbacks set in SetUp capture this, so they must be replaced before the fixture is
        // destroyed; the unload comes first, while they are still valid.
        service().unload();
        service().setFileWriter({});
        service().onSaveFailure = {};
        service().removeTagFromNotesHook = {};
        service().renameTagInNotesHook = {};
        service().nowMs = [] { return QDateTime::currentMSecsSinceEpoch(); };
    }

    static TagService &service() { return TagService::instance(); }
    QString path(const QString &name) const { return dir.filePath(name); }
    void put(const QString &name, const QByteArray &bytes) const { writeFileAtomic(path(name), bytes); }
    // The file name depends on key alone, so passing kOtherKey as under gives a file in the
    // expected place that kVaultKey does not match.
    void putSealed(const QString &key, const QByteArray &plain, const QByteArray &under = kVaultKey) const {
        put(enc(key), crypto::sealBox(under, plain));
    }
    // A file that cannot be opened gives the same empty array as an empty file; use exists to tell
    // them apart.
    QByteArray bytes(const QString &name) const {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // The decrypted JSON of an encrypted tag file.
    Json opened(const QString &key) const { return *parseJson(crypto::openBox(kVaultKey, bytes(enc(key)))); }
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    TagFileCipher cipher(QByteArray key = kVaultKey) const {
        return TagFileCipher([key] { return std::optional<QByteArray>(key); });
    }
    void load(QByteArray key = kVaultKey) { test::wait(service().loadForVault(dir.path(), cipher(key))); }

    QTemporaryDir dir;
    QStringList writes;
    QList<TagSaveFailureKind> failures;
};

} // namespace zd::test
