#include "models/note/note_tags.h"

#include "models/note/note_tag_resolver.h"
#include "utils/errors.h"

#include <QDebug>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

// Every answer is neutral: names serve as their own ids, no id has a name, and nothing counts as
// purged. It has no state, so sharing one instance is enough.
class UnloadedTagResolver final : public NoteTagResolver {
public:
    bool isLoaded() const override { return false; }
    std::optional<QString> tagName(const QString &) const override { return std::nullopt; }
    bool isPurgedTagId(const QString &) const override { return false; }
    QString resolveOrCreateTagId(const QString &name) override { return name; }
    std::optional<QString> resolveLegacyTagNameSafe(const QString &name, const QSet<QString> &) override { return name; }
};

} // namespace

NoteTagResolver &unloadedTagResolver() {
    // The function-local static is built on first use, so callers do not depend on the order in
    // which globals are initialised.
    static UnloadedTagResolver resolver;
    return resolver;
}

namespace {
[[noreturn]] void tagsTypeError(const char *what) {
    throw FormatError(QStringLiteral("Note tags field \"%1\" has the wrong type").arg(QLatin1String(what)));
}

bool boolField(const Json &m, const char *key, bool fallback) {
    const auto it = m.find(key);
    if (it == m.end() || it->is_null())
        return fallback;
    if (!it->is_boolean())
        tagsTypeError(key);
    return it->get<bool>();
}
} // namespace

TagPolicy TagPolicy::fromJson(const Json &m) {
    TagPolicy p;
    if (!m.is_object())
        tagsTypeError("policy");
    p.dynamicEnabled = boolField(m, "dynamic_enabled", true);
    // auto_suggest falls back to dynamic_enabled when that key is given: {"dynamic_enabled":
    // false} turns both off, an empty object leaves both on, and an explicit auto_suggest wins.
    // The contains test must come first, because operator[] on a const object needs an existing
    // key.
    const bool dynPresent = m.contains("dynamic_enabled") && !m["dynamic_enabled"].is_null();
    p.autoSuggest = boolField(m, "auto_suggest", dynPresent ? p.dynamicEnabled : true);
    if (auto it = m.find("max_tags"); it != m.end() && !it->is_null()) {
        // A number written with a fraction, such as 20.0, is not an integer to the JSON library
        // and throws.
        if (!it->is_number_integer())
            tagsTypeError("max_tags");
        p.maxTags = it->get<int>();
    }
    p.inheritParentTags = boolField(m, "inherit_parent_tags", false);
    p.allowMultiParent = boolField(m, "allow_multi_parent", false);
    return p;
}

Json TagPolicy::toJson() const {
    Json j = Json::object();
    j["auto_suggest"] = autoSuggest;
    j["max_tags"] = maxTags;
    j["inherit_parent_tags"] = inheritParentTags;
    j["dynamic_enabled"] = dynamicEnabled;
    j["allow_multi_parent"] = allowMultiParent;
    return j;
}

NoteTags::NoteTags() = default;

NoteTags NoteTags::fromJson(const Json &m) {
    if (!m.is_object())
        tagsTypeError("tags");
    NoteTags t;
    if (auto it = m.find("assignments"); it != m.end() && !it->is_null()) {
        if (!it->is_array())
            tagsTypeError("assignments");
        // An element that is not an object is skipped silently, unlike a wrong type for the whole
        // list, which throws.
        for (const Json &e : *it)
            if (e.is_object())
                t.assignments.append(TagAssignment::fromJson(e));
    }
    if (auto it = m.find("policy"); it != m.end() && !it->is_null()) {
        if (!it->is_object())
            tagsTypeError("policy");
        t.policy = TagPolicy::fromJson(*it);
    }
    if (auto it = m.find("styles"); it != m.end() && !it->is_null()) {
        if (!it->is_object())
            tagsTypeError("styles");
        t.styles = *it;
    }
    return t;
}

Json NoteTags::toJson() const {
    Json j = Json::object();
    Json list = Json::array();
    for (const TagAssignment &a : assignments)
        list.push_back(a.toJson());
    j["assignments"] = std::move(list);
    j["policy"] = policy.toJson();
    // Empty styles are left out, while assignments and policy are written even when they hold
    // nothing but defaults.
    if (styles->is_object() && !styles->empty())
        j["styles"] = styles.get();
    return j;
}

QList<TagAssignment> NoteTags::staticTags() const {
    QList<TagAssignment> out;
    for (const TagAssignment &a : assignments)
        if (a.kind == TagKind::Static)
            out.append(a);
    return out;
}

QStringList NoteTags::staticTagIds() const {
    QStringList out;
    for (const TagAssignment &a : staticTags())
        out.append(a.tagId);
    return out;
}

QList<TagAssignment> NoteTags::publicStaticTags() const {
    QList<TagAssignment> out;
    for (const TagAssignment &a : assignments)
        if (a.kind == TagKind::Static && a.visibility == TagVisibility::Public)
            out.append(a);
    return out;
}

// Removing first keeps one assignment per id. Adding a present id therefore replaces its
// assignment, whatever its kind, and moves it to the end.
void NoteTags::addUserTag(const QString &tagId) {
    removeTag(tagId);
    assignments.append(TagAssignment::userStatic(tagId));
}

void NoteTags::removeTag(const QString &tagId) {
    assignments.removeIf([&](const TagAssignment &a) { return a.tagId == tagId; });
}

// With a loaded service this can create tags in it, since each name is resolved through
// resolveOrCreateTagId.
NoteTags migrateFromV1Tags(const QStringList &names, qint64 createdAtMs, NoteTagResolver &service) {
    NoteTags t = NoteTags::empty();
    for (const QString &name : names) {
        const QString id = service.isLoaded() ? service.resolveOrCreateTagId(name) : name;
        // Duplicates are judged by resolved id, not by name, so two names that lead to one id keep
        // just the first. Unloaded, the names a, b, a give assignments a and b.
        const bool dup = std::any_of(t.assignments.cbegin(), t.assignments.cend(),
                                     [&](const TagAssignment &a) { return a.tagId == id; });
        if (dup) {
            qInfo().noquote() << QStringLiteral("[migrateFromV1Tags] Skip duplicate tag: ") + name;
            continue;
        }
        // Filled in by hand instead of through addUserTag, so that the source says Import and the
        // assignments of one run share the caller's timestamp.
        TagAssignment a;
        a.tagId = id;
        a.kind = TagKind::Static;
        a.source = TagSource::Import;
        a.visibility = TagVisibility::Public;
        a.confidence = 1.0;
        a.confirmed = true;
        a.createdAt = createdAtMs;
        a.evidence = QStringLiteral("Migrated from v1 tags");
        t.assignments.append(a);
    }
    return t;
}

} // namespace zd
