#pragma once
// Where new vaults go by default, and showing a folder in the system file browser.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

// "QuenVaults" in the documents folder, created when missing; inside the macOS sandbox
// the real user's documents folder is used and nothing is created.
QCoro::Task<QString> defaultVaultsRoot();

// Opens an existing folder in the system file browser ("xdg-open" here) and waits for
// the command; does nothing for a path that is not a folder. Throws zd::IoError when
// the command cannot run or fails.
QCoro::Task<void> openInFileExplorer(const QString &path);

// The auto-lock watchdog's hook to lock the store where it supports locking; the
// store here has nothing to do.
struct EncryptedRepoCompat {
    static QCoro::Task<void> lockIfSupported();
};

} // namespace zd
