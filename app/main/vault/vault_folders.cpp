/*
 * Finds the default parent folder for new vaults and shows a folder through an external command.
 * The two tasks share no state, and both report failure by raising IoError with a localized
 * message.
 */
#include "main/vault/vault_folders.h"

#include "l10n/localization_scope.h"
#include "core/http/platform_paths.h"
#include "utils/atomic_file.h"
#include "utils/errors.h"

#include <QCoro/QCoroProcess>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace zd {

QCoro::Task<QString> defaultVaultsRoot() {
    // Awaited into a local: g++ 12 mishandles a co_await inside a condition.
    const bool sandboxed = co_await isMacSandbox();
    if (sandboxed)
        co_return QDir(realUserDocumentsPath()).filePath(QStringLiteral("QuenVaults"));
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        docs = userDocumentsDir();
    const QString root = QDir(docs).filePath(QStringLiteral("QuenVaults"));
    // Outside the sandbox a root that could not be made raises here, so the caller is not handed a
    // path it cannot use.
    if (!makeOwnerOnlyPath(root))
        throw IoError(S::current().main_vault_cannot_create_vaults_folder(root));
    co_return root;
}

QCoro::Task<void> openInFileExplorer(const QString &path) {
    if (!QFileInfo(path).isDir())
        co_return;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        throw IoError(S::current().main_vault_no_file_browser());
    QProcess process;
    const QStringList arguments{path};
    co_await qCoro(process).start(opener, arguments);
    // The -1 waits without a time limit, so the exit status and error output read below belong to
    // a command that has ended.
    co_await qCoro(process).waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        throw IoError(S::current().main_vault_cannot_open_folder(QString::fromLocal8Bit(process.readAllStandardError())));
}

QCoro::Task<void> EncryptedRepoCompat::lockIfSupported() { co_return; }

} // namespace zd
