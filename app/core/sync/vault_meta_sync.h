#pragma once
// The remote "vault_meta.enc" of an encrypted vault: the index records that every device of
// the vault must agree on (titles, tags, aliases, key wraps, times) and the vault's display
// label, sealed with the vault key. At the end of a round the local records and the remote
// file are merged item by item; the local index is rewritten when the merge changed it and
// the file uploaded when it is missing, unreadable or out of date.
//
// Two rules guard the key wraps: a record's "mk" wrap that opens with the vault key is never
// replaced by one that does not, and a remote file in the clear is taken only once, as the
// upgrade of an endpoint never seen sealed, without any key wrap from it.
#include "core/crypto/crypto.h"
#include "core/sync/sync_client.h"
#include "utils/owned_json.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace zd::sync {

using MetaItems = QList<OwnedJson>;

struct VaultLabel {
    QString text;
    std::optional<QDateTime> updatedAt;
};

// What the vault's store gives the metadata sync (the sync controller wires them).
struct VaultMetaSources {
    // The current index records.
    std::function<MetaItems()> localItems;
    // Keeps the records that belong to this vault; none keeps all.
    std::function<QCoro::Task<MetaItems>(MetaItems)> ownItemsFilter;
    // Replaces the local index records; raises on failure.
    std::function<QCoro::Task<void>(MetaItems)> writeLocalIndex;
    // Both given only when the vault-label channel is on.
    std::function<std::optional<VaultLabel>()> localLabel;
    std::function<void(const VaultLabel &)> applyRemoteLabel;
    // Whether an "mk" key wrap opens with this vault's master key (mkWrapOpensWith).
    std::function<bool(const Json &wrap)> mkWrapOpens;
    // Sets the metadata flag of the round's local-changes summary.
    std::function<void()> markLocalChanged;
};

// The remote file as last opened and what it held, kept across rounds by the caller: the same
// text again is not opened and parsed again. Whether a plain file is refused is decided anew
// every round.
struct VaultMetaOpened {
    QString text;
    bool readInClear = false;
    MetaItems items; // as taken: without key wraps when read in the clear
    std::optional<VaultLabel> label;
};

struct VaultMetaSyncConfig {
    std::shared_ptr<SyncClient> client;
    QString vaultId;
    crypto::SecretKey masterKey;
    // A vault that held no "index.json.enc" when the service was made takes no part.
    bool encryptedVault = true;
    VaultMetaSources sources;
    // Whether this endpoint's remote was ever read sealed: from then on a plain file is
    // refused. None: always refused.
    std::function<bool()> remoteSeenSealed;
    std::function<void(const QString &)> log;
    std::function<void(const QString &)> error;
    // Where the last opened remote file is kept between rounds; none: opened every time.
    std::shared_ptr<std::optional<VaultMetaOpened>> lastOpened;
};

class VaultMetaSync {
public:
    explicit VaultMetaSync(VaultMetaSyncConfig config);

    QCoro::Task<void> syncVaultMeta();

    // id:updated:sorted wrap names:tags:aliases (titles are not part of it).
    static QString itemSig(const Json &item);
    static QSet<QString> sigs(const MetaItems &items);
    // The same records in the same order.
    static bool sameItems(const MetaItems &a, const MetaItems &b);
    static MetaItems mergeVaultMetaItems(const MetaItems &local, const MetaItems &remote,
                                         const std::function<bool(const Json &)> &mkWrapOpens);
    static void mergeTitleField(Json &target, const Json &local, const Json &remote);
    static void mergeWraps(Json &target, const Json &source, const std::function<bool(const Json &)> &mkWrapOpens);
    // The plain payload: {"version": 1, "items": …} with the label keys when given.
    static QByteArray payload(const MetaItems &items, const std::optional<VaultLabel> &label);

private:
    void log(const QString &text) const;
    void error(const QString &text) const;

    VaultMetaSyncConfig m_config;
};

} // namespace zd::sync
