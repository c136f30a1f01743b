#pragma once
// Vault reads for views that may show a note outside the window holding the vault. The
// application runs every note in its main window, which holds the vault store: each call
// reads the store directly. None of them raises; failures are logged with "[VaultIpc]".
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>

#include <optional>

namespace zd::VaultIpc {

// True while the note has its own password and none was entered in this run; false for an
// empty id; true on any failure (logged "[VaultIpc] isNoteNpLocked failed <id>: <error>").
QCoro::Task<bool> isNoteNpLocked(QString noteId);
// The same answered at once from the loaded index; true when it cannot tell (no vault, no
// record for the note).
bool isNoteNpLockedSyncOrConservative(const QString &noteId);
// The bytes of the vault's decoration image with this SHA-256 (64 lower-case hex digits);
// none when the vault is not open, the image is missing or unreadable (logged
// "[VaultIpc] readDecorationBlob failed <sha256>: <error>").
QCoro::Task<std::optional<QByteArray>> readDecorationBlob(QString sha256);

} // namespace zd::VaultIpc
