#pragma once
// The one road by which the home page opens a vault folder, switches to another vault or
// opens the shown one again: the services of the open vault stop, the folder opens into a
// store of its own while the open vault's store stays current, every write still pending
// for the open vault is finished against its own store, and only then the new store is
// swapped in and the page and the services start on the new vault. A failure before the
// swap leaves the open vault as it was, its services started again.
#include "core/settings/vault_paths.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace zd {

class HomePageState;

// A service bound to the open vault: stopped before another vault opens, started for the
// vault open afterwards (the new one, or the one that stays open after a failed open).
struct PerVaultService {
    QString name;
    std::function<QCoro::Task<void>()> stop;
    std::function<QCoro::Task<void>(QString folder)> start;
};

struct VaultReinitHooks {
    // Finishes every write of the open vault (editors, drafts, note documents, the index,
    // ink) against its store; the errors met, empty when everything was written.
    std::function<QCoro::Task<QStringList>()> flushOpenVault;
    // The library's scan of the open vault.
    std::function<QCoro::Task<void>()> scan;
    // Tells the user a short message; empty: the page's toast.
    std::function<void(QString message)> snack;
    // The dialog refusing a location that overlaps the sync repository folder.
    std::function<QCoro::Task<void>()> showOverlapDialog;
    // Shows a new vault's recovery key; true when the user confirmed saving it. Empty: the
    // recovery-key set-up dialog.
    std::function<QCoro::Task<bool>(QString key, QString vaultName)> showRecoveryKey;
};

class VaultReinit : public QObject {
    Q_OBJECT
public:
    explicit VaultReinit(HomePageState &page, QObject *parent = nullptr);
    ~VaultReinit() override;

    void setHooks(VaultReinitHooks hooks) { m_hooks = std::move(hooks); }
    VaultReinitHooks &hooks() { return m_hooks; }
    void addService(PerVaultService service) { m_services.append(std::move(service)); }

    // True when `folder` is the open vault afterwards.
    QCoro::Task<bool> reinitForVault(QString folder, bool silent = false);

    bool vaultSwitching() const { return m_switching; }
    // The vault switch sets the flag before its dialogs, and the label and entry kind of
    // the folder it opens (the vault-loading splash shows while flag and label are set).
    // The end of an open clears all three.
    void setSwitching(bool on) { m_switching = on; }
    void setLoading(std::optional<QString> label, std::optional<VaultEnteredKind> kind) {
        m_switchingVaultLabel = std::move(label);
        m_enteredKind = kind;
    }
    const std::optional<QString> &switchingVaultLabel() const { return m_switchingVaultLabel; }
    std::optional<VaultEnteredKind> enteredKind() const { return m_enteredKind; }
    bool inFlight() const { return m_inFlight.has_value(); }
    // Whether the recovery-key set-up of a vault just created still runs.
    bool recoverySetupRunning() const { return m_recoverySetupRunning; }

    // Whether a new vault is about to be created in `folder`; never fails.
    static bool isBrandNew(const QString &folder);
    // The folder's identity: the sync vault id, the key guard's vault id, else the hash of
    // its key file; empty when nothing identifies it.
    static QString fingerprintOf(const QString &folder);
    // Whether `folder` is, is inside or contains the sync repository folder `repo`.
    static bool overlapsRepo(const QString &repo, const QString &folder);

signals:
    void finished(quint64 call, bool opened);
    // The recovery-key set-up after creating a vault ended (in every case, once).
    void recoverySetupDone();

private:
    QCoro::Task<bool> run(QString folder, bool silent, quint64 call);
    QCoro::Task<void> stopServices();
    QCoro::Task<void> startServices(QString folder);
    void snack(const QString &message);
    QCoro::Task<void> setUpRecoveryKey(QString folder);

    HomePageState &m_page;
    VaultReinitHooks m_hooks;
    QList<PerVaultService> m_services;
    std::optional<quint64> m_inFlight;
    quint64 m_calls = 0;
    bool m_switching = false;
    std::optional<QString> m_switchingVaultLabel;
    std::optional<VaultEnteredKind> m_enteredKind;
    bool m_recoverySetupRunning = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zd
