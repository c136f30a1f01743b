#include "services/vault/attachment_import.h"

#include "services/vault/attachment_ids.h"
#include "services/vault/encrypted_repo.h"

#include <QCryptographicHash>
#include <QUrl>

namespace zd {

QCoro::Task<QString> importAttachmentBytes(EncryptedRepo &repo, QString noteId, QByteArray bytes, QString fileName) {
    const QString extension = storageExtensionFor(fileName);
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    QString resourceId;
    // The same picture pasted twice into one note is stored once.
    const QStringList names = co_await repo.listAttachmentNames(noteId);
    for (const QString &name : names) {
        if (storageExtensionFor(name) != extension)
            continue;
        try {
            const QByteArray existing = co_await repo.readAttachment(noteId, name);
            if (existing.size() == bytes.size() && QCryptographicHash::hash(existing, QCryptographicHash::Sha256) == digest) {
                resourceId = name;
                break;
            }
        } catch (const std::exception &e) {
            qWarning("[AttachmentImport] %s/%s unreadable while looking for a copy: %s", qPrintable(noteId),
                     qPrintable(name), e.what());
        }
    }
    if (resourceId.isEmpty()) {
        resourceId = newAttachmentResourceId(fileName);
        (void)co_await repo.saveAttachment(bytes, noteId, resourceId, false);
    }
    co_return QStringLiteral("att://") + QString::fromUtf8(QUrl::toPercentEncoding(resourceId));
}

} // namespace zd
