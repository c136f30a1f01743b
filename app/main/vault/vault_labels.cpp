/*
 * Keeps a vault's name and the time of its last change in two small files under the vault's
 * `.sync` folder, and filters the list of recent vaults. Readers and writers get their paths from
 * the same helper, so they agree on the place. Writes replace the file atomically and let errors
 * through, while reads fall back to the folder name or to no time. Nothing is cached: a read goes
 * to the disk again.
 */
#include "main/vault/vault_labels.h"

#include "core/settings/vault_paths.h"
#include "services/vault/create_vault_steps.h"
#include "services/vault_registry/vault_registry.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd {

namespace {

QString syncFile(const QString &vaultPath, const char *name) {
    return QDir(QDir(vaultPath).filePath(QStringLiteral(".sync"))).filePath(QLatin1String(name));
}

} // namespace

QString VaultLabels::vaultLabelPath(const QString &vaultPath) { return syncFile(vaultPath, "vault.label"); }

QString VaultLabels::vaultLabelMetaPath(const QString &vaultPath) { return syncFile(vaultPath, "vault.label.meta"); }

QString VaultLabels::readVaultLabelSync(const QString &vaultPath) {
    QFile f(vaultLabelPath(vaultPath));
    if (f.exists() && f.open(QIODevice::ReadOnly)) {
        const QString label = QString::fromUtf8(f.readAll()).trimmed();
        if (!label.isEmpty())
            return label;
    }
    // cleanPath drops a trailing slash first: "/v/Notes/" gives "Notes", where fileName alone
    // would give an empty string.
    return QFileInfo(QDir::cleanPath(vaultPath)).fileName();
}

QCoro::Task<void> VaultLabels::writeVaultLabel(QString vaultPath, QString name) {
    const QString clean = sanitizeVaultDisplayName(name);
    writeFileAtomic(vaultLabelPath(vaultPath), clean.toUtf8());
    co_return;
}

QString VaultLabels::isoUtc(const QDateTime &time) {
    // The format carries no zone, so the Z is added by hand after the conversion: 14:30:00.250 at
    // UTC+2 becomes 12:30:00.250Z.
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

QCoro::Task<void> VaultLabels::writeVaultLabelMeta(QString vaultPath, QDateTime time) {
    nlohmann::json j = nlohmann::json::object();
    j["displayNameUpdatedAt"] = isoUtc(time).toStdString();
    writeFileAtomic(vaultLabelMetaPath(vaultPath), QByteArray::fromStdString(j.dump()));
    co_return;
}

std::optional<QDateTime> VaultLabels::readVaultLabelMeta(const QString &vaultPath) {
    QFile f(vaultLabelMetaPath(vaultPath));
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    // With exceptions switched off, broken JSON comes back as a discarded value, which the next
    // test turns into no time.
    const nlohmann::json j = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        return std::nullopt;
    QString text;
    if (const auto it = j.find("displayNameUpdatedAt"); it != j.end()) {
        if (!it->is_string())
            return std::nullopt;
        text = QString::fromStdString(it->get<std::string>());
    }
    // A missing key leaves the text empty, which parses to an invalid time and so also ends as
    // none.
    const QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    return time;
}

QStringList VaultLabels::otherVaultsOf(const QStringList &recents, const std::optional<QString> &openVault) {
    // An empty `open` means that no vault is open, and the comparison below is then skipped.
    const QString open = openVault && !openVault->isEmpty() ? canonVaultPath(*openVault) : QString();
    QStringList out;
    for (const QString &path : recents) {
        if (!QFileInfo(path).isDir())
            continue;
        if (!open.isEmpty() && canonVaultPath(path) == open)
            continue;
        // The path goes out as it was listed; the canonical form serves only the comparison.
        out.append(path);
    }
    return out;
}

QCoro::Task<QStringList> VaultLabels::refreshOtherVaults(std::optional<QString> openVault) {
    QStringList recents;
    try {
        VaultRegistry registry;
        recents = co_await registry.listRecent();
    } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("[Main] recent vaults unreadable: ") + errorMessage(e);
        co_return QStringList();
    }
    co_return otherVaultsOf(recents, openVault);
}

} // namespace zd
