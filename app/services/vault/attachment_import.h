#pragma once
// Bytes become an attachment of a note straight in the encrypted store: pasted images and
// copies of another note's attachments never pass through a plain file.
#include <QByteArray>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zd {

class EncryptedRepo;

// Stores `bytes` as an attachment of the note under a new opaque id with the storage extension
// of `fileName`, or reuses the note's attachment of the same extension with the same content.
// Answers "att://" + the percent-encoded id. Raises the store's errors (vault locked, note key
// missing) to the caller.
QCoro::Task<QString> importAttachmentBytes(EncryptedRepo &repo, QString noteId, QByteArray bytes, QString fileName);

// The name of the note's attachment with the storage extension of `fileName` whose content is
// `bytes`; none when there is none. An attachment that cannot be read is skipped (logged).
QCoro::Task<std::optional<QString>> findSameAttachment(EncryptedRepo &repo, QString noteId, QByteArray bytes, QString fileName);

} // namespace zd
