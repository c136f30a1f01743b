#pragma once
// What the rest of the app sees of an open vault's key guard: where its seals and index
// snapshots are kept, the vault id, whether the vault data key is open, and the journal
// of a key rotation. VaultKeyGuard implements it; the store hands it out as keys().
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

namespace zd {

class VaultKeys {
public:
    virtual ~VaultKeys() = default;

    // The master key file the guard vouches for.
    virtual QString mkJsonPath() const = 0;
    virtual QString keyguardDir() const = 0;
    virtual QString indexSnapshotsDir() const = 0;
    virtual QString vaultDekSealedPath() const = 0;
    virtual QString vaultId() const = 0;
    virtual bool hasVaultDek() const = 0;
    virtual bool rotationActive() const = 0;

    // Seals mk.json afresh when it changed since the last seal.
    virtual QCoro::Task<void> sealMkIfChanged() = 0;
    // Copies mk.json as it is into the key guard.
    virtual void backupMk() = 0;

    // ---- key rotation journal ----
    virtual QString rotationJournalFile() const = 0;
    virtual QString rotationMkOldFile() const = 0;
    virtual QString rotationIndexOldFile() const = 0;
    virtual QString rotationTagsOldDir() const = 0;
    // Keeps copies of mk.json, the index, the tag files named (relative to the vault folder)
    // and the files sealed under the master key itself, and starts the journal that rolls
    // them back.
    virtual void beginRotationJournal(const QStringList &tagTargets = {}) = 0;
    virtual void endRotationJournal() = 0;
};

} // namespace zd
