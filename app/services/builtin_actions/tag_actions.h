#pragma once
// The AI's tag actions: add a tag to a note, remove one, add the tags the tag service
// recommends for the open note, and an audit of the whole tag system. Tags are changed in
// the note's stored document, whether or not the note is open, with its index record and
// the tag service kept in step.
#include "core/actions/action_model.h"
#include "core/tags/recommendation/tag_recommendation.h"

#include <QStringList>

namespace zd {

class EncryptedRepo;
class TagService;
struct WorkspaceContext;

// add_tag_to_note, remove_tag_from_note, suggest_tags, audit_tag_system.
const ActionList &tagActions();

namespace tag_actions {

// What a change of a note's tags left: the list before, the new list and whether they differ.
struct TagChange {
    QStringList previous;
    QStringList tagIds;
    bool changed = false;
};

// One leading run of "#" and the blanks after it removed, then cut to 100 characters,
// stripped of HTML tags and trimmed.
QString normalizeTagName(const QString &text);
// "current", "this", "active" and the like (any case) or an empty value name the open note
// (the empty text when none is open); any other value is the id itself, trimmed.
QString resolveNoteId(const QString &value, const WorkspaceContext &context);
// Appends the `add` ids the note lacks and deletes the first occurrence of each `remove` id
// in `store`'s stored document, setting the index record's tags in the same write, and
// announces the change through `tags`. Raises "Note not found: " for a missing note.
QCoro::Task<TagChange> modifyNoteTags(EncryptedRepo &store, TagService &tags, QString noteId, QStringList add = {},
                                      QStringList remove = {});
// The note's tag ids from its stored document; empty when it is missing or unreadable, or
// without a store (no vault open).
QCoro::Task<QStringList> readNoteTagIds(EncryptedRepo *store, QString noteId);
// 1..10; 5 for a value that is no number.
int clampMaxTags(const Json &value);
// The decimal text of a hash of the sorted ids joined by ",".
QString tagListHash(QStringList tagIds);
QCoro::Task<QList<TagRecommendation>> computeTagSuggestions(WorkspaceContext context, int maxTags);
QString recName(const TagRecommendation &recommendation, const TagService &tags);
QStringList recNames(const QList<TagRecommendation> &recommendations, const TagService &tags);
// The user prompt of the tag audit for the live tags and the inference cache.
QString buildTagAuditPrompt(const TagService &tags);
// Drops the recommendations a preview kept; tests start from none.
void clearSuggestTagsCache();

} // namespace tag_actions

} // namespace zd
