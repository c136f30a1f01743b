#pragma once
// One tag on one note: which tag, how it got there and whether the user confirmed it.
#include "utils/json_util.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace zd {

enum class TagKind { Static, Dynamic };
enum class TagSource { User, Ai, Rule, Import };
enum class TagVisibility { Public, Private };

QString tagKindName(TagKind k);
QString tagSourceName(TagSource s);
QString tagVisibilityName(TagVisibility v);

// Text forms for logs and messages: the type, a point and the member ("TagKind.static").
QString enumText(TagKind k);
QString enumText(TagSource s);
QString enumText(TagVisibility v);

struct TagAssignment {
    QString tagId;
    TagKind kind = TagKind::Static;
    TagSource source = TagSource::User;
    TagVisibility visibility = TagVisibility::Public;
    std::optional<double> confidence;
    bool confirmed = true;
    qint64 createdAt = 0;
    std::optional<QString> evidence;

    // Static, user, public, confirmed, stamped now.
    static TagAssignment userStatic(const QString &tagId);
    // Dynamic, from AI, private, confidence 0.9, not confirmed, stamped now.
    static TagAssignment aiDynamic(const QString &tagId);

    Json toJson() const;
    // Throws FormatError when a field has the wrong type.
    static TagAssignment fromJson(const Json &map);

    // Equal when tag id, kind and confirmation agree.
    bool operator==(const TagAssignment &o) const {
        return tagId == o.tagId && kind == o.kind && confirmed == o.confirmed;
    }
};

// Static user assignments for the tag ids, each keeping the creation time the note's current
// assignment of that tag had (else now). Other kinds and sources are not carried over.
Json rebuildStaticAssignmentsPreservingCreatedAt(const Json &current, const QStringList &tagIds,
                                                 qint64 nowMs = QDateTime::currentMSecsSinceEpoch());

} // namespace zd
