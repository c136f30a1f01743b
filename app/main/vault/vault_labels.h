#pragma once
// A vault's display name, the one thing in a vault folder kept in plain text so that lists,
// dialogs and splash screens can name a vault before it is unlocked: ".sync/vault.label"
// (the name as UTF-8, nothing else) and ".sync/vault.label.meta" (when it last changed, for
// sync to decide which device's name wins). Also the list of the other known vaults.
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

class VaultLabels {
public:
    static QString vaultLabelPath(const QString &vaultPath);
    static QString vaultLabelMetaPath(const QString &vaultPath);

    // The trimmed label, else (missing, blank, unreadable) the folder name. Never fails.
    static QString readVaultLabelSync(const QString &vaultPath);
    // Stores the sanitised name ("Untitled" when nothing is left) atomically; raises IoError.
    static QCoro::Task<void> writeVaultLabel(QString vaultPath, QString name);
    // {"displayNameUpdatedAt": ISO-8601 UTC with milliseconds}, atomically; raises IoError.
    static QCoro::Task<void> writeVaultLabelMeta(QString vaultPath, QDateTime time);
    // The time of the last change; none for a missing or damaged file. Never fails.
    static std::optional<QDateTime> readVaultLabelMeta(const QString &vaultPath);
    // The UTC text the meta file holds for `time`.
    static QString isoUtc(const QDateTime &time);

    // The recent vaults that still exist, other than the open one (compared by canonical
    // path), in the given order.
    static QStringList otherVaultsOf(const QStringList &recents, const std::optional<QString> &openVault);
    // The same over the vault registry's recent list; an unreadable registry gives none.
    static QCoro::Task<QStringList> refreshOtherVaults(std::optional<QString> openVault);
};

} // namespace zd
