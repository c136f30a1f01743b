/*
 * Reads and writes one decoration as JSON, and compares and hashes it by content. fromJson checks
 * the type of each main field before the constructor copies anchor and extras into shared,
 * constant objects; toJson puts the same fields back. Equality and hash walk the same fields and
 * go through sameJson and jsonHash, which have to stay in step: whatever the first calls equal
 * must hash alike in the second.
 */
#include "core/ink/decoration.h"

#include "core/ink/ink_hash.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

namespace {

// A missing key and an explicit null look the same to callers. The static null gives the returned
// reference something that outlives the call.
const Json &member(const Json &obj, const char *key) {
    static const Json missing;
    const auto it = obj.find(key);
    return it == obj.end() ? missing : *it;
}

[[noreturn]] void typeError(const char *key, const char *type) {
    throw FormatError(QStringLiteral("Decoration \"%1\" must be %2").arg(QLatin1String(key), QLatin1String(type)));
}

// JSON objects compare and hash without regard to key order; numbers by value.
bool sameJson(const Json &a, const Json &b) {
    // Equal sizes plus every key of one found in the other suffice: {"x":1,"y":2} equals
    // {"y":2,"x":1}. Arrays, below, must match in order.
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size())
            return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            const auto other = b.find(it.key());
            if (other == b.end() || !sameJson(*it, *other))
                return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!sameJson(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

size_t jsonHash(const Json &j) {
    using namespace inkhash;
    if (j.is_object()) {
        size_t h = 0x51ed;
        for (auto it = j.begin(); it != j.end(); ++it)
            h += combine(std::hash<std::string>{}(it.key()), jsonHash(*it)); // order-free sum
        return h;
    }
    if (j.is_array()) {
        size_t h = 0xa77a;
        for (const Json &e : j)
            h = combine(h, jsonHash(e));
        return h;
    }
    // 1 and 1.0 compare equal in sameJson, so both are hashed as the double 1.0; the library's own
    // hash depends on the stored number type.
    if (j.is_number())
        return of(j.get<double>());
    return std::hash<Json>{}(j);
}

// A value of the wrong type takes the fallback without an error: a "scale" of "2" in quotes reads
// as 1.
double numberOr(const Json &obj, const char *key, double fallback) {
    const Json &v = member(obj, key);
    return v.is_number() ? v.get<double>() : fallback;
}

} // namespace

QString decorationKindName(DecorationKind kind) {
    switch (kind) {
    case DecorationKind::sticker: return QStringLiteral("sticker");
    case DecorationKind::tape: return QStringLiteral("tape");
    case DecorationKind::stamp: return QStringLiteral("stamp");
    case DecorationKind::stickyNote: return QStringLiteral("sticky_note");
    }
    return QStringLiteral("sticker");
}

// An anchor that is not an object becomes {}, so anchor() has an object to return. A null extras
// pointer stays null, which differs from empty extras in equality and in toJson.
Decoration::Decoration(QString id, DecorationKind kind, QString resourceId, const Json &anchor,
                       DecorationTransform transform, bool locked, const Json *extras)
    : m_id(std::move(id)), m_kind(kind), m_resourceId(std::move(resourceId)),
      m_anchor(std::make_shared<const Json>(anchor.is_object() ? anchor : Json::object())), m_transform(transform),
      m_locked(locked), m_extras(extras ? std::make_shared<const Json>(*extras) : nullptr) {}

double Decoration::anchorDx() const { return numberOr(*m_anchor, "dx", 0); }
double Decoration::anchorDy() const { return numberOr(*m_anchor, "dy", 0); }

Json Decoration::toJson() const {
    Json transform = Json::object();
    transform["scale"] = m_transform.scale;
    transform["rotation"] = m_transform.rotation;
    transform["z_index"] = m_transform.zIndex;
    transform["opacity"] = m_transform.opacity;
    Json j = Json::object();
    j["id"] = toStd(m_id);
    j["kind"] = toStd(decorationKindName(m_kind));
    j["resource_id"] = toStd(m_resourceId);
    j["anchor"] = *m_anchor;
    j["transform"] = std::move(transform);
    j["locked"] = m_locked;
    if (m_extras)
        j["extras"] = *m_extras;
    return j;
}

// Types are tested first because the JSON library's get would raise its own exception instead of
// FormatError. "locked" may be absent or null and reads as false; absent or null "extras" means
// none.
Decoration Decoration::fromJson(const Json &json) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("Decoration must be an object"));
    const Json &id = member(json, "id");
    const Json &kind = member(json, "kind");
    const Json &resource = member(json, "resource_id");
    const Json &anchor = member(json, "anchor");
    const Json &transform = member(json, "transform");
    const Json &locked = member(json, "locked");
    const Json &extras = member(json, "extras");
    if (!id.is_string())
        typeError("id", "a string");
    if (!kind.is_string())
        typeError("kind", "a string");
    if (!resource.is_string())
        typeError("resource_id", "a string");
    if (!anchor.is_object())
        typeError("anchor", "an object");
    if (!transform.is_object())
        typeError("transform", "an object");
    if (!locked.is_null() && !locked.is_boolean())
        typeError("locked", "a bool");
    if (!extras.is_null() && !extras.is_object())
        typeError("extras", "an object");
    const QString kindName = fromStd(kind.get<std::string>());
    DecorationKind k;
    if (kindName == QLatin1String("sticker"))
        k = DecorationKind::sticker;
    else if (kindName == QLatin1String("tape"))
        k = DecorationKind::tape;
    else if (kindName == QLatin1String("stamp"))
        k = DecorationKind::stamp;
    else if (kindName == QLatin1String("sticky_note"))
        k = DecorationKind::stickyNote;
    else
        throw FormatError(QStringLiteral("unknown DecorationKind: ") + kindName);
    DecorationTransform t;
    t.scale = numberOr(transform, "scale", 1);
    t.rotation = numberOr(transform, "rotation", 0);
    // An integer is read as such; a fraction is cut toward zero, 2.7 giving 2. The clamp comes
    // before the conversion because a double outside the range of qint64 has no defined result:
    // 1e30 becomes 9.2e18.
    const Json &z = member(transform, "z_index");
    if (z.is_number_integer())
        t.zIndex = z.get<qint64>();
    else if (z.is_number())
        t.zIndex = qint64(std::clamp(z.get<double>(), -9.2e18, 9.2e18));
    t.opacity = numberOr(transform, "opacity", 1);
    return Decoration(fromStd(id.get<std::string>()), k, fromStd(resource.get<std::string>()), anchor, t,
                      locked.is_boolean() && locked.get<bool>(), extras.is_object() ? &extras : nullptr);
}

bool Decoration::operator==(const Decoration &o) const {
    if (this == &o)
        return true;
    // Absent extras equal only absent extras, not an empty object.
    const bool extrasEqual = (!m_extras && !o.m_extras) || (m_extras && o.m_extras && sameJson(*m_extras, *o.m_extras));
    return m_id == o.m_id && m_kind == o.m_kind && m_resourceId == o.m_resourceId && sameJson(*m_anchor, *o.m_anchor) &&
           m_transform == o.m_transform && m_locked == o.m_locked && extrasEqual;
}

// Covers the fields operator== compares and no others, so equal decorations get equal hashes; a
// field added here has to be added there as well.
size_t Decoration::hash() const {
    using namespace inkhash;
    size_t h = combine(of(m_id), of(int(m_kind)));
    h = combine(h, of(m_resourceId));
    h = combine(h, jsonHash(*m_anchor));
    h = combine(h, of(m_transform.scale));
    h = combine(h, of(m_transform.rotation));
    h = combine(h, of(m_transform.zIndex));
    h = combine(h, of(m_transform.opacity));
    h = combine(h, of(m_locked));
    return combine(h, m_extras ? jsonHash(*m_extras) : 0);
}

} // namespace zd
