#pragma once
// Vault access for views that may show a note outside the window holding the vault. In the
// main window each call uses the vault store directly; in a child window it asks the main
// window (without the request client's handshake or time-out). Only saveAttachment raises;
// the others log their failures with "[VaultIpc]".
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>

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

// Stores the bytes as the note's attachment `name` and answers the stored attachment's path;
// raises the store's errors (none open: "EncryptedRepo not initialized. …") and, in a child
// window, "save_attachment IPC failed for <note>/<name>" for a reply that is not a string.
QCoro::Task<QString> saveAttachment(QByteArray bytes, QString name, QString noteId, bool allowAlias = true);
// The attachment's bytes, read with the note's cached note password; none on failure
// (logged "[VaultIpc] readAttachment failed <note>/<resource>: <error>").
QCoro::Task<std::optional<QByteArray>> readAttachment(QString resourceId, QString noteId);
// The name of the note's attachment with this content and extension; none when there is
// none or on failure (logged).
QCoro::Task<std::optional<QString>> findSameAttachmentInNote(QByteArray bytes, QString noteId, QString extension);
// A reply as bytes: a byte array as it is, a list of integers copied; anything else none.
std::optional<QByteArray> asBytes(const QVariant &reply);

} // namespace zd::VaultIpc
