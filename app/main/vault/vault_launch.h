#pragma once
// The vault label of a vault opened at launch and the default vault folder.
#include <QCoro/QCoroTask>
#include <QString>

namespace zd {

// The display name in ".sync/vault.label", else the folder's base name.
QCoro::Task<QString> displayNameFor(QString vaultPath);
// Writes "My Notes" into ".sync/vault.label" when the file is missing, through the file
// service's atomic write like every vault file; a failure is logged and otherwise ignored.
QCoro::Task<void> ensureVaultLabel(QString vaultFolder);
// "MyNotes" inside the default vaults folder; not created.
QCoro::Task<QString> defaultVaultPath();

} // namespace zd
