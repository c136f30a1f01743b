#pragma once
// The state of one open of a vault. Until a password is accepted the open only reads the
// folder: what it would write (the laid-out folders, a new or sealed mk.json, the key
// guard's files, a rotation roll-back) is staged here and run once, when the password is
// accepted. The session then holds the master key. Closing it (the store locks or
// closes) drops the key and any verified key kept for its folder.
#include "core/crypto/crypto.h"
#include "services/vault/mk_params.h"
#include "services/vault/vault_io.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class VaultOpenSession {
public:
    using Work = std::function<QCoro::Task<void>()>;

    VaultOpenSession() = default;
    ~VaultOpenSession();
    VaultOpenSession(const VaultOpenSession &) = delete;
    VaultOpenSession &operator=(const VaultOpenSession &) = delete;

    void bind(const QString &root, const QString &mkJsonPath, const QString &indexPath);

    // ---- staged until a password is accepted ----
    void beginStaging() { m_openStaging = true; }
    bool staging() const { return m_openStaging; }
    // Bytes that replace mk.json once the password is accepted.
    void stageMkJson(const QByteArray &bytes) { m_stagedMkJson = bytes; }
    // A rotation roll-back is planned: the password is checked against `oldIndex`
    // (rotation.index.old) instead of the index file.
    void stageRotationRollBack(std::optional<QByteArray> oldIndex);
    bool rotationRollBackStaged() const { return m_stagedRotationRollBack; }
    // Keeps work for the moment the password is accepted, in the order the open met it.
    void defer(Work work) { m_openWrites.append(std::move(work)); }
    // mk.json as this open sees it: the copy staged to replace it, else the file.
    QByteArray mkFileBytes() const;
    bool mkFileExists() const;
    // The index the unlock proves the key on: the roll-back's copy when one is staged.
    bool unlockIndexExists() const;
    QByteArray unlockIndexBytes() const;
    // Runs what the open staged, once: `layOut` (the folders), the staged mk.json through
    // `write`, then the deferred work in order.
    QCoro::Task<void> commitOpenWrites(const std::function<void()> &layOut, const FileWriter &write);

    // ---- the unlocked key ----
    crypto::SecretKey &masterKey() { return m_mk; }
    const crypto::SecretKey &masterKey() const { return m_mk; }
    // Drops the master key and the verified key kept for this folder (lock or close).
    void close();

    // ---- a verified master key handed from a password check to the next unlock ----
    // Keeps a verified master key for 60 s so that the next unlock with the same folder,
    // parameters and password needs no derivation. The unlock that takes it, and the lock
    // or close of a store of that folder, clear it; so does the end of the 60 s. The key is
    // kept in memory locked against swapping, the password only as its digest, and both
    // are overwritten when the offer goes.
    static void offerVerifiedMk(const QString &vaultPath, const MkParams &params, const QString &password,
                                const QByteArray &key);
    // The kept key when it is for this folder, parameters and password and still fresh;
    // handed over once.
    static std::optional<QByteArray> takeVerifiedMk(const QString &vaultPath, const MkParams &params,
                                                    const QString &password);
    // Drops the verified key and password of `vaultPath`'s folder, if one is kept.
    static void clearVerifiedMk(const QString &vaultPath);
    static bool hasVerifiedMkForTesting();
    // Tests shorten the 60 s; 0 restores it.
    static void setVerifiedMkLifetimeForTesting(qint64 ms);

private:
    QString m_root, m_mkParamsJson, m_indexEnc;
    bool m_openStaging = false;
    std::optional<QByteArray> m_stagedMkJson;      // replaces mk.json once the password is accepted
    std::optional<QByteArray> m_stagedUnlockIndex; // rotation.index.old of a staged roll-back
    bool m_stagedRotationRollBack = false;
    QList<Work> m_openWrites; // in the order the open met them
    crypto::SecretKey m_mk;
};

} // namespace zd
