#pragma once
// What a note's tags ask of the vault's tag service: whether its tags are loaded, the name of
// a tag id, the id a name stands for, and whether an id was deleted for good. The tag service
// implements it; the note types are handed one where they need it.
#include <QSet>
#include <QString>

#include <optional>

namespace zd {

class NoteTagResolver {
public:
    virtual ~NoteTagResolver() = default;
    // Before the tags are loaded, ids and names pass through as they are.
    virtual bool isLoaded() const = 0;
    // The name of the tag with that id; none for an id the tags do not know.
    virtual std::optional<QString> tagName(const QString &tagId) const = 0;
    virtual bool isPurgedTagId(const QString &tagId) const = 0;
    // The id of the tag with that name, the tag created when there is none.
    virtual QString resolveOrCreateTagId(const QString &name) = 0;
    // The id a legacy tag entry of a note stands for; none when the entry is dropped.
    virtual std::optional<QString> resolveLegacyTagNameSafe(const QString &name, const QSet<QString> &noteStaticIds) = 0;
};

// The tags of no open vault: nothing is loaded, so ids and names pass through as they are.
NoteTagResolver &unloadedTagResolver();
// The given tags, or the unloaded ones while there are none.
inline const NoteTagResolver &tagsOrUnloaded(const NoteTagResolver *tags) { return tags ? *tags : unloadedTagResolver(); }

} // namespace zd
