/*
 * Builds the values that carry one note from a source to the import service. Attachments hold a
 * reader function instead of bytes, and the count under "unreadable" is what marks a placeholder,
 * so placeholder and isUnreadable must agree on that key.
 */
#include "import/other_apps/notes/imported_note.h"

#include "services/vault/attachment_ids.h"

#include <utility>

namespace zd {

void addImportWarning(ImportWarningCounts &warnings, QLatin1String key, int by) {
    warnings[QString(key)] += by;
}

void mergeImportWarnings(ImportWarningCounts &into, const ImportWarningCounts &from) {
    for (auto it = from.cbegin(); it != from.cend(); ++it)
        into[it.key()] += it.value();
}

namespace {
QCoro::Task<QByteArray> bytesInMemory(QByteArray bytes) { co_return bytes; }
} // namespace

ImportedAttachment ImportedAttachment::make(const QString &fileName, ImportedBytesReader readBytes) {
    return ImportedAttachment{newAttachmentResourceId(fileName), fileName, std::move(readBytes)};
}

ImportedAttachment ImportedAttachment::fromBytes(const QString &fileName, QByteArray bytes) {
    // The lambda keeps its own bytes and passes them by value to bytesInMemory, so the reader can
    // run more than once and the coroutine frame owns what it returns.
    return make(fileName, [bytes = std::move(bytes)]() { return bytesInMemory(bytes); });
}

ImportedNote::ImportedNote(QString importKey, QString markdown, QString title, ImportedNoteFields fields)
    : m_importKey(std::move(importKey)), m_markdown(std::move(markdown)), m_title(std::move(title)),
      m_fields(std::move(fields)) {}

ImportedNote ImportedNote::placeholder(QString importKey, QString title) {
    ImportedNoteFields fields;
    addImportWarning(fields.warnings, ImportWarning::unreadable);
    return ImportedNote(std::move(importKey), QString(), std::move(title), std::move(fields));
}

bool ImportedNote::isUnreadable() const { return m_fields.warnings.value(QString(ImportWarning::unreadable)) > 0; }

// The pointer leads into this note's own vector and is valid only while the note lives.
const ImportedAttachment *ImportedNote::attachmentById(const QString &resourceId) const {
    for (const ImportedAttachment &a : m_fields.attachments)
        if (a.resourceId == resourceId)
            return &a;
    return nullptr;
}

} // namespace zd
