#pragma once
// Tells other processes that a vault is open here. While a vault is the current one of this
// process, a shared lock is held on ".sync/open.lock" inside its folder; the kernel drops it
// when the process ends, so a crash leaves no stale marker. A process that wants to write
// into a closed vault behind its owner's back (a note moved in from another vault) asks
// first whether anyone holds that lock.
#include <QString>

namespace zd {

class VaultPresence {
public:
    VaultPresence() = default;
    ~VaultPresence();
    VaultPresence(const VaultPresence &) = delete;
    VaultPresence &operator=(const VaultPresence &) = delete;

    // Marks the vault as open in this process, releasing the vault marked before. A folder
    // the marker cannot be made in (read-only media) is logged and left unmarked.
    void hold(const QString &vaultDir);
    void release();
    QString heldVault() const { return m_vaultDir; }

    // True while some process holds the vault open. A lock of this process's own also counts
    // (it is taken through another open file), so callers check their own open vault first.
    // A vault whose marker cannot be read counts as not open.
    static bool isOpenSomewhere(const QString &vaultDir);

private:
    QString m_vaultDir;
    int m_fd = -1;
};

} // namespace zd
