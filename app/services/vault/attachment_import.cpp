/*
 * Stores bytes under a note through the repository, first comparing them with what the note
 * already holds. The tasks take their values by copy, since the caller's may be gone after a
 * suspension, but hold the repository by reference, so it must outlive them.
 */
#include "services/vault/attachment_import.h"

#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"

#include <QCryptographicHash>
#include <QUrl>

namespace zd {

QCoro::Task<std::optional<QString>> findSameAttachment(EncryptedRepo &repo, QString noteId, QByteArray bytes, QString fileName) {
    const QString extension = storageExtensionFor(fileName);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    const QStringList names = co_await repo.notes().listAttachmentNames(noteId);
    for (const QString &name : names) {
        // The cheap test on the name goes first, as each further candidate costs a read from the
        // store.
        if (storageExtensionFor(name) != extension)
            continue;
        try {
            const QByteArray existing = co_await repo.notes().readAttachment(noteId, name);
            // Sizes are compared first, so a hash is computed just for content of equal length.
            if (existing.size() == bytes.size() && QCryptographicHash::hash(existing, QCryptographicHash::Sha256) == digest)
                co_return name;
        } catch (const std::exception &e) {
            qWarning("[AttachmentImport] %s/%s unreadable while looking for a copy: %s", qPrintable(noteId),
                     qPrintable(name), e.what());
        }
    }
    co_return std::nullopt;
}

QCoro::Task<QString> importAttachmentBytes(EncryptedRepo &repo, QString noteId, QByteArray bytes, QString fileName) {
    // The same picture pasted twice into one note is stored once.
    std::optional<QString> resourceId = co_await findSameAttachment(repo, noteId, bytes, fileName);
    if (!resourceId) {
        resourceId = newAttachmentResourceId(fileName);
        (void)co_await repo.saveAttachment(bytes, noteId, *resourceId, false);
    }
    co_return QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(*resourceId));
}

} // namespace zd
