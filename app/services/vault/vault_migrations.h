#pragma once
// The migrations the store runs on every open to bring a folder written by an earlier
// version up to date: loose index and master-key backups in the vault root move into the
// key guard, plaintext derived files become encrypted vault blobs, derived blobs sealed
// under the master key are sealed again under the vault data key, and decoration images
// sealed under the vault data key move to the master key with the nonce their name gives.
//
// None of them prompts or fails the open for a single file: each logs and goes on. They are
// safe to repeat: the plaintext and derived-blob migrations write a marker
// (".keyguard/migrations.json") after a complete success only; the other two look at every
// file and touch only those still in the old shape.
#include "core/crypto/crypto.h"
#include "utils/json_util.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>

namespace zd {

class VaultMigrations {
public:
    // What the migrations need of the open store.
    struct Host {
        QString root;
        QString keyguardDir;
        QString indexSnapshotsDir;
        // Null keys while absent.
        std::function<crypto::SecretKey()> masterKey;
        std::function<crypto::SecretKey()> vaultDek;
        // The store's vault-blob writer (vault data key, else the master key).
        std::function<QCoro::Task<void>(QString key, QByteArray bytes)> writeVaultBlob;
        // The file service's atomic write of bytes.
        std::function<QCoro::Task<void>(QString path, QByteArray bytes)> writeAtomic;
        // The store's writer of small files replaced at once (the marker).
        std::function<void(const QString &path, const QByteArray &bytes)> writeFileNow;
    };

    explicit VaultMigrations(Host host) : m_host(std::move(host)) {}

    // Loose "index.json.enc.bak.*" and "mk.json.bak.*" in the root move into the key guard.
    QCoro::Task<void> migrateOldBackups();
    // Plaintext derived files removed or moved into encrypted blobs ("derived_encryption_v1").
    QCoro::Task<void> migrateDerivedPlaintext();
    // The three derived blobs under the vault data key ("derived_encryption_v2").
    QCoro::Task<void> migrateV1BlobsToV2();
    // Decoration blobs the vault data key opens and the master key does not are sealed under
    // the master key with the nonce of their name.
    QCoro::Task<void> migrateDecorationBlobsToMk();
    // The three that need the unlocked keys, one after the other.
    QCoro::Task<void> runAfterUnlock();

    // Whether a re-encryption of decoration blobs under a new master key was left unfinished
    // (the marker "decoration_heal_pending" in the key guard); false when the test fails.
    static bool isDecorationHealPending(const QString &keyguardDir);

    // The marker file's object; an empty object for a missing, unreadable or non-object file.
    // The marker is sealed under the master key like every other file of the vault (a plain
    // one of an earlier version is still read).
    QCoro::Task<Json> readMarker() const;
    QString markerPath() const;

private:
    QCoro::Task<bool> writeMarker(Json marker, const char *failureLine) const;

    Host m_host;
};

} // namespace zd
