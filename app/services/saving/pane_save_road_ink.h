#pragma once
// The save road's reads of the open note's ink blobs, shared by the history snapshot and the
// restore of a version's handwriting.
#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace zd {

class EncryptedRepo;
class InkStrokeStore;

// The given store while it lives, else the application's.
InkStrokeStore &inkStoreOf(InkStrokeStore *given);
// The blob's bytes as stored now (with the note password `password` gives); none when it
// cannot be read or is empty (logged).
QCoro::Task<std::optional<QByteArray>> readInkBlob(EncryptedRepo &store, QString noteId, QString blobId,
                                                   std::function<std::optional<QString>(const QString &)> password);

} // namespace zd
