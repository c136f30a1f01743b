#pragma once
// The vault's key guard: the sealed copy and fingerprints that vouch for mk.json, the
// vault id, the sealed vault data key, and the journal that rolls an interrupted key
// rotation back. Owned by the store, which decides when each step runs during an open.
#include "core/crypto/crypto.h"
#include "services/vault/vault_io.h"
#include "services/vault/vault_keys.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace zd {

class VaultKeyGuard : public VaultKeys {
public:
    using Work = std::function<QCoro::Task<void>()>;
    // What the guard needs of the store that owns it.
    struct Host {
        std::function<QByteArray()> mkBytes;    // mk.json as the open sees it (a staged copy first)
        std::function<bool()> mkExists;
        // Raises when the bytes are not a usable master key file; `name` labels the error.
        std::function<void(const QByteArray &bytes, const char *name)> checkMkFile;
        // Puts the bytes in place of mk.json (staged while the open stages) and reads them.
        std::function<void(const QByteArray &bytes)> replaceMk;
        // Reads mk.json again after a roll-back put it back.
        std::function<void()> reloadMk;
        // True while the open has not yet seen an accepted password.
        std::function<bool()> staging;
        // Keeps work for the moment the password is accepted.
        std::function<void(Work)> defer;
        // The queued crash-safe text write (the file service's).
        std::function<QCoro::Task<void>(QString path, QString text)> writeText;
    };

    // `write` is the store's immediate writer, referred to (not copied) so that a writer
    // handed to the store later is used too.
    VaultKeyGuard(const FileWriter &write, Host host);

    void bind(const QString &root, const QString &mkJsonPath, const QString &indexPath);

    QString mkJsonPath() const override { return m_mkParamsJson; }
    QString keyguardDir() const override { return m_keyguardDir; }
    QString indexSnapshotsDir() const override { return m_indexSnapshotsDir; }
    QString vaultDekSealedPath() const override { return m_vaultDekSealedFile; }
    QString vaultId() const override { return m_vaultId; }
    bool rotationActive() const override { return m_rotationActive; }
    const crypto::SecretKey &vaultDek() const { return m_vaultDek; }
    bool hasVaultDek() const override { return !m_vaultDek.isNull(); }

    static QString sha256OfContent(const QString &text);
    // Files encrypted directly under the master key, relative to the vault folder.
    static QStringList mkDirectRecordPaths(const QString &root);
    QString computeMkHash() const;

    // Reads the vault id (mk.json's hash when none is kept) and lays the guard's folders
    // out, writing a missing id; the lay-out waits for the password while the open stages.
    QCoro::Task<void> init();
    // Before the unlock: mk.json against the vault's own seals (the sealed copy, the
    // fingerprint file); a replaced file comes back from a vouched-for sealed copy.
    QCoro::Task<void> verifyMkIntegrity();
    // The fingerprint `current` of mk.json against the one the keychain keeps for the vault,
    // which is written when the keychain has none; a difference is logged. Never raises.
    static QCoro::Task<void> compareWithKeychain(QString vaultId, QString current);
    QCoro::Task<bool> restoreMkFromSealed(std::optional<QString> expectedFingerprint);
    QCoro::Task<void> sealMkIfChanged() override;
    void backupMk() override;

    // Opens the sealed vault data key under the master key, or makes and seals one.
    QCoro::Task<void> initOrUnwrapVaultDek(const crypto::SecretKey &mk);

    QString rotationJournalFile() const override;
    QString rotationMkOldFile() const override;
    QString rotationIndexOldFile() const override;
    QString rotationTagsOldDir() const override;
    void beginRotationJournal(const QStringList &tagTargets) override;
    void endRotationJournal() override;
    void rollBackTagFilesFromJournal();
    // Checks rotation.mk.old as the sealed copy is checked; nullopt when there is none.
    std::optional<QByteArray> checkedRotationMkOld() const;
    // Puts the files of an interrupted rotation back and seals the old mk.json afresh.
    QCoro::Task<void> rollBackRotation(bool writeMkJson);
    // The journal's copies without a journal: left by a rotation that finished.
    void dropRotationCopies();

private:
    const FileWriter &m_write;
    Host m_host;
    QString m_root, m_mkParamsJson, m_indexEnc;
    QString m_keyguardDir, m_mkSealedFile, m_mkFingerprintFile, m_vaultIdFile, m_indexSnapshotsDir, m_vaultDekSealedFile;
    QString m_vaultId;
    QString m_sealedMkHash;
    crypto::SecretKey m_vaultDek;
    bool m_rotationActive = false;
};

} // namespace zd
