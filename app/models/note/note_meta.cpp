/*
 * Answers questions about a note's metadata and keeps its two tag forms in step. A new flat list
 * goes through setTags, which stores it and lets syncV2FromLegacy carry the change into tagsV2
 * when the note has that form; displayTags reads tagsV2 first and the flat list otherwise. Times
 * are held as epoch milliseconds and become QDateTime in the accessors, while the due checks
 * compare the raw numbers.
 */
#include "models/note/note_meta.h"


#include <QSet>

namespace zd {

QString noteKindName(NoteKind kind) {
    switch (kind) {
    case NoteKind::Task: return QStringLiteral("task");
    case NoteKind::Project: return QStringLiteral("project");
    case NoteKind::Meeting: return QStringLiteral("meeting");
    case NoteKind::Reference: return QStringLiteral("reference");
    case NoteKind::Journal: return QStringLiteral("journal");
    case NoteKind::Note: break;
    }
    return QStringLiteral("note");
}

// Both "diary" and "journal" give Journal, which noteKindName writes as "journal", so "diary" does
// not survive a round trip.
NoteKind migrateKind(const QString &name) {
    if (name == QLatin1String("diary") || name == QLatin1String("journal"))
        return NoteKind::Journal;
    if (name == QLatin1String("task"))
        return NoteKind::Task;
    if (name == QLatin1String("project"))
        return NoteKind::Project;
    if (name == QLatin1String("meeting"))
        return NoteKind::Meeting;
    if (name == QLatin1String("reference"))
        return NoteKind::Reference;
    return NoteKind::Note;
}

NoteMeta::NoteMeta(QString t) : title(std::move(t)) {}

QStringList NoteMeta::displayTags(const NoteTagResolver &resolver) const {
    if (!tagsV2)
        return tags;
    QStringList out;
    for (const TagAssignment &a : tagsV2->publicStaticTags())
        out.append(resolveDisplayName(a.tagId, resolver));
    return out;
}

QString NoteMeta::resolveDisplayName(const QString &tagId, const NoteTagResolver &tags) {
    if (tags.isLoaded())
        if (std::optional<QString> name = tags.tagName(tagId))
            return *name;
    return tagId;
}

bool NoteMeta::listEquals(const QStringList &a, const QStringList &b) {
    return a == b;
}

// The comparison respects order, so a mere reordering counts as a change; an equal list returns
// before any v2 work.
void NoteMeta::setTags(const QStringList &list, NoteTagResolver &resolver) {
    if (listEquals(tags, list))
        return;
    tags = list;
    if (tagsV2)
        syncV2FromLegacy(list, resolver);
}

void NoteMeta::syncV2FromLegacy(const QStringList &names, NoteTagResolver &service) {
    if (!tagsV2)
        tagsV2 = NoteTags::empty();
    // The static ids are captured before any edit, so the removal pass below looks just at ids the
    // note started with. With static tags a, b and entries b, c on an unloaded service, c is
    // added, b stays and a is removed.
    QStringList existingOrder;
    for (const TagAssignment &a : tagsV2->staticTags())
        if (!existingOrder.contains(a.tagId))
            existingOrder.append(a.tagId);
    const QSet<QString> existing(existingOrder.cbegin(), existingOrder.cend());
    QSet<QString> wanted;
    for (const QString &entry : names) {
        if (entry.trimmed().isEmpty())
            continue;
        std::optional<QString> id = service.isLoaded() ? service.resolveLegacyTagNameSafe(entry, existing)
                                                       : std::optional<QString>(entry);
        if (!id)
            continue;
        wanted.insert(*id);
        // addUserTag replaces an assignment of the same id, so ids already present are skipped to
        // keep their source, confidence and evidence.
        if (!existing.contains(*id))
            tagsV2->addUserTag(*id);
    }
    for (const QString &id : existingOrder)
        if (!wanted.contains(id))
            tagsV2->removeTag(id);
}

std::optional<QDateTime> NoteMeta::created() const {
    if (!createdMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*createdMs);
}

void NoteMeta::setCreated(const QDateTime &time) {
    createdMs = time.toMSecsSinceEpoch();
}

std::optional<QDateTime> NoteMeta::dueDate() const {
    if (!dueDateMs)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*dueDateMs);
}

void NoteMeta::setDueDate(const std::optional<QDateTime> &time) {
    if (time)
        dueDateMs = time->toMSecsSinceEpoch();
    else
        dueDateMs.reset();
}

bool NoteMeta::isDueSoon(qint64 nowMs) const {
    if (kind != NoteKind::Task || !dueDateMs)
        return false;
    // A task due exactly now is neither soon nor overdue: left is 0 here, and isOverdue wants a
    // strictly earlier time. The upper bound is 24 hours, inclusive.
    const qint64 left = *dueDateMs - nowMs;
    return left > 0 && left <= 86'400'000;
}

bool NoteMeta::isOverdue(qint64 nowMs) const {
    return kind == NoteKind::Task && dueDateMs && *dueDateMs < nowMs;
}

// Case is ignored when comparing but kept when storing: with the title "Plan", " plan " is
// dropped.
void NoteMeta::addAlias(const QString &text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.toLower() == title.toLower())
        return;
    for (const QString &a : aliases)
        if (a.toLower() == t.toLower())
            return;
    aliases.append(t);
}

} // namespace zd
