/*
 * Turns relation values into names and back, builds the key that a pair of notes shares in both
 * directions, and reduces a note entry to the plain fields that inference reads.
 */
#include "services/graph/inferred_types.h"

#include "models/note/note_entry.h"
#include "models/note/note_tag_resolver.h"

namespace zd::kg {

QString aiLinkRelationName(AiLinkRelation relation) {
    switch (relation) {
    case AiLinkRelation::supports: return QStringLiteral("supports");
    case AiLinkRelation::contradicts: return QStringLiteral("contradicts");
    case AiLinkRelation::buildsOn: return QStringLiteral("buildsOn");
    case AiLinkRelation::example: return QStringLiteral("example");
    case AiLinkRelation::sameTopic: return QStringLiteral("sameTopic");
    case AiLinkRelation::unrelated: return QStringLiteral("unrelated");
    }
    return {};
}

std::optional<AiLinkRelation> aiLinkRelationFromName(const QString &name) {
    for (AiLinkRelation r : {AiLinkRelation::supports, AiLinkRelation::contradicts, AiLinkRelation::buildsOn,
                             AiLinkRelation::example, AiLinkRelation::sameTopic, AiLinkRelation::unrelated}) {
        // Comparing against the forward mapping keeps one spelling of each name, but a new
        // enumerator has to join this list too or its name reads back as none.
        if (aiLinkRelationName(r) == name) return r;
    }
    return std::nullopt;
}

QString inferredPairKey(const QString &x, const QString &y) {
    // QString's operator< compares UTF-16 code units.
    return x < y ? x + QLatin1Char('|') + y : y + QLatin1Char('|') + x;
}

InferenceNote InferenceNote::fromEntry(const NoteEntry &entry, const NoteTagResolver &tags) {
    const NoteMeta &meta = entry.meta();
    InferenceNote n;
    n.id = entry.id();
    n.title = meta.title;
    n.locked = meta.hasNp;
    n.imported = meta.origin.has_value();
    // The creation time falls back to the update time and then to 0, so 0 means that neither was
    // recorded.
    n.createdMs = meta.createdMs ? *meta.createdMs : (meta.updatedMs ? *meta.updatedMs : 0);
    n.tags = meta.displayTags(tags);
    return n;
}

} // namespace zd::kg
