#pragma once
// A note's v2 tags: the assignments, the per-note tag policy and per-note tag styles.
#include "models/note/tag_assignment.h"
#include "models/note/shared_json.h"

#include <QList>
#include <QStringList>

namespace zd {

class NoteTagResolver;

struct TagPolicy {
    bool autoSuggest = true;
    int maxTags = 20;
    bool inheritParentTags = false;
    bool dynamicEnabled = true;
    bool allowMultiParent = false;

    // Throws FormatError on a value of the wrong type.
    static TagPolicy fromJson(const Json &map);
    Json toJson() const;
    bool operator==(const TagPolicy &) const = default;
};

struct NoteTags {
    QList<TagAssignment> assignments;
    TagPolicy policy;
    SharedJson styles; // held as read; an object

    NoteTags();
    static NoteTags empty() { return NoteTags(); }

    // Throws FormatError when "assignments", "policy" or "styles" has the wrong type.
    static NoteTags fromJson(const Json &map);
    Json toJson() const;

    QList<TagAssignment> staticTags() const;
    QStringList staticTagIds() const;
    QList<TagAssignment> publicStaticTags() const;

    void addUserTag(const QString &tagId);
    void removeTag(const QString &tagId);
};

// Converts a legacy flat tag list into imported static assignments.
NoteTags migrateFromV1Tags(const QStringList &names, qint64 createdAtMs, NoteTagResolver &tags);

} // namespace zd
