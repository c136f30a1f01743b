/*
 * Supplies the name and the default place of a vault at launch, reading and writing the label file
 * directly under the vault folder.
 */
#include "main/vault/vault_launch.h"

#include "main/vault/vault_folders.h"
#include "services/files/file_service.h"
#include "utils/errors.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zd {

QCoro::Task<QString> displayNameFor(QString vaultPath) {
    const QString base = QFileInfo(QDir::cleanPath(vaultPath)).fileName();
    QFile f(QDir(vaultPath).filePath(QStringLiteral(".sync/vault.label")));
    // A missing file and an unreadable one both fail to open, so one test covers them.
    if (!f.open(QIODevice::ReadOnly))
        co_return base;
    const QString label = QString::fromUtf8(f.readAll()).trimmed();
    co_return label.isEmpty() ? base : label;
}

// Only the file's existence counts: a blank label is left as it is, and displayNameFor then
// answers with the folder name.
QCoro::Task<void> ensureVaultLabel(QString vaultFolder) {
    const QString label = QDir(vaultFolder).filePath(QStringLiteral(".sync/vault.label"));
    if (QFileInfo::exists(label))
        co_return;
    try {
        FileService::instance().writeAtomicNow(label, QByteArrayLiteral("My Notes"));
    } catch (const std::exception &e) {
        // The label only names the vault; the folder's name stands in for it.
        qWarning().noquote() << QStringLiteral("[ensureVaultLabel] writing %1 failed: %2").arg(label, errorMessage(e));
    }
}

QCoro::Task<QString> defaultVaultPath() {
    const QString root = co_await defaultVaultsRoot();
    // Only the path is joined here: a root of "/home/u/Vaults" gives "/home/u/Vaults/MyNotes".
    co_return QDir(root).filePath(QStringLiteral("MyNotes"));
}

} // namespace zd

