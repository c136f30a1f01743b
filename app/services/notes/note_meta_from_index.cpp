/*
 * Copies an index record field by field into note metadata; the allocating function goes through
 * the filling one, so both give the same result.
 */
#include "services/notes/note_meta_from_index.h"

namespace zd {

namespace {
// The record marks absent text with an empty string, the metadata with nullopt.
std::optional<QString> nonEmpty(const QString &s) {
    return s.isEmpty() ? std::nullopt : std::optional<QString>(s);
}
} // namespace

std::shared_ptr<NoteMeta> noteMetaFromIndexRecord(const IndexRecord &r) {
    auto m = std::make_shared<NoteMeta>();
    fillNoteMetaFromIndexRecord(r, *m);
    return m;
}

// Expects a fresh target: fields not assigned here, and the reminder minutes when the record has
// none, keep whatever `into` held before.
void fillNoteMetaFromIndexRecord(const IndexRecord &r, NoteMeta &into) {
    NoteMeta *m = &into;
    m->title = r.title;
    m->pinned = r.pinned;
    m->hidden = r.hidden;
    m->isDeck = r.isDeck;
    m->origin = nonEmpty(r.origin);
    m->importKey = nonEmpty(r.importKey);
    m->aliases = r.aliases; // implicitly shared with the record's list
    m->tags = r.tags;
    // The record's kind passes through the migration here, so readers of the metadata get the
    // migrated value.
    m->kind = migrateKind(r.kind);
    m->enc = true;
    m->alg = QStringLiteral("aes-gcm");
    m->createdMs = r.created;
    m->updatedMs = r.updated;
    m->hasNp = r.hasNp;
    m->dueDateMs = r.dueDate;
    if (r.reminderMinutes)
        m->reminderMinutesBefore = static_cast<int>(*r.reminderMinutes);
    m->remindAtMs = r.remindAt;
    m->remindFiredMs = r.remindFiredMs;
    m->recurringPattern = nonEmpty(r.recurringPattern);
    m->recurringEndMs = r.recurringEnd;
    m->recurringDays = nonEmpty(r.recurringDays);
    m->taskStatus = nonEmpty(r.taskStatus);
    m->taskPriority = nonEmpty(r.taskPriority);
}

} // namespace zd
