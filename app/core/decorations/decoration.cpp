/*
 * Turns decoration records into JSON and back, and compares, hashes, prints, orders and restacks
 * them. Reading runs top down: Decoration::fromJson checks the outer object, hands the nested
 * objects to the anchor and transform readers, and a wrong type anywhere raises FormatError before
 * a record is returned. Edits go through copyWith, which returns a changed copy, while the extras
 * map stays shared behind a pointer to const. Equality and hashing treat absent extras and an
 * empty map as different values, so code that builds or stores extras must keep that distinction.
 */
#include "core/decorations/decoration.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace zd {

namespace {

// Indexed by the enum's numeric value, so the entries must stay in the declaration order of
// DecorationKind. The entries are also the stored text: renaming one makes existing records
// unreadable.
const char *const kKindNames[] = {"sticker", "tape", "stamp", "sticky_note"};
const char *const kRelNames[] = {"before", "after", "overlay", "free"};

// Being noreturn lets callers use a pointer straight after their check, since control never comes
// back from a failed one.
[[noreturn]] void typeError(const char *where, const char *key, const char *type) {
    throw FormatError(QStringLiteral("%1 \"%2\" must be %3")
                          .arg(QLatin1String(where), QLatin1String(key), QLatin1String(type)));
}

// Returns null only for a missing key; a key stored with JSON null gives a pointer to that null,
// so callers test both. The pointer refers into `obj` and must not outlive it.
const Json *field(const Json &obj, const char *key) {
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// An optional number: absent or null gives the fallback, another type fails.
double optNumber(const Json &obj, const char *where, const char *key, double fallback) {
    const Json *v = field(obj, key);
    if (!v || v->is_null())
        return fallback;
    // Integers count as numbers too, so a stored 2 reads as 2.0.
    if (!v->is_number())
        typeError(where, key, "a number");
    return v->get<double>();
}

void requireObject(const Json &json, const char *where) {
    if (!json.is_object())
        throw FormatError(QStringLiteral("%1 must be an object").arg(QLatin1String(where)));
}

// Equality uses ==, which holds for 0.0 and -0.0, so both zeros have to reach qHash as the same
// value.
size_t hashDouble(double v, size_t seed) {
    if (v == 0.0)
        v = 0.0; // -0.0 equals 0.0
    return ::qHash(v, seed);
}

size_t hashJson(const Json &v) {
    return std::hash<std::string>()(v.dump());
}

// Seventeen significant digits are enough to tell any two doubles apart, at the price of output
// such as 0.10000000000000001 for 0.1.
QString shortNumber(double v) { return QString::number(v, 'g', 17); }

} // namespace

QString decorationKindJsonName(DecorationKind kind) {
    return QLatin1String(kKindNames[int(kind)]);
}

// Searches the table that decorationKindJsonName indexes, so the position found is the enum value.
// The match is exact and case-sensitive, and the bound 4 has to follow the table's length.
DecorationKind decorationKindFromJsonName(const QString &name) {
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kKindNames[i]))
            return DecorationKind(i);
    throw FormatError(QStringLiteral("unknown DecorationKind: ") + name);
}

QString anchorRelationJsonName(AnchorRelation rel) {
    return QLatin1String(kRelNames[int(rel)]);
}

AnchorRelation anchorRelationFromJsonName(const QString &name) {
    for (int i = 0; i < 4; ++i)
        if (name == QLatin1String(kRelNames[i]))
            return AnchorRelation(i);
    throw FormatError(QStringLiteral("unknown AnchorRelation: ") + name);
}

QString decorationColorExtraKey(DecorationColorPurpose purpose) {
    switch (purpose) {
    case DecorationColorPurpose::stickerTint:
        return QStringLiteral("tint_color");
    case DecorationColorPurpose::stickyBg:
        return QStringLiteral("bg_color");
    case DecorationColorPurpose::stickyText:
        return QStringLiteral("text_color");
    }
    // Reached only with a value outside the named enumerators.
    return {};
}

// Anything but an object becomes an empty map, so the result is never null and can be searched by
// key without a type check.
DecorationExtras makeDecorationExtras(const Json &object) {
    return std::make_shared<const Json>(object.is_object() ? object : Json::object());
}

// Takes over the caller's value, which spares a deep copy when the map was just built, as in
// decorationExtrasWithStickerStyle.
DecorationExtras makeDecorationExtras(Json &&object) {
    if (!object.is_object())
        object = Json::object();
    return std::make_shared<const Json>(std::move(object));
}

bool decorationExtrasEqual(const DecorationExtras &a, const DecorationExtras &b) {
    if (!a || !b)
        return !a && !b;
    // Copies of a decoration share one map, so this settles the common case without walking the
    // keys.
    if (a == b)
        return true;
    // Needed for the loop below to be enough: it looks up a's keys in b, so {"x":1} against
    // {"x":1,"y":2} would otherwise pass as equal.
    if (a->size() != b->size())
        return false;
    for (const auto &[key, value] : a->items()) {
        const auto it = b->find(key);
        if (it == b->end() || !(*it == value))
            return false;
    }
    return true;
}

// Null extras, a missing key and a value of another type all give nothing; unlike the fromJson
// readers, this never raises for a wrong type.
std::optional<QString> decorationExtraString(const DecorationExtras &extras, const char *key) {
    if (!extras)
        return std::nullopt;
    const Json *v = field(*extras, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

// --- anchor ---

DecorationAnchor DecorationAnchor::copyWith(const Changes &c) const {
    DecorationAnchor a = *this;
    if (c.clearBlockId)
        a.blockId.reset();
    if (c.rel)
        a.rel = *c.rel;
    if (c.dx)
        a.dx = *c.dx;
    if (c.dy)
        a.dy = *c.dy;
    return a;
}

Json DecorationAnchor::toJson() const {
    Json j = Json::object();
    // An absent block id is written as an explicit null, which fromJson reads back as absent; an
    // empty string stays an empty string.
    j["block_id"] = blockId ? Json(toStd(*blockId)) : Json(nullptr);
    j["rel"] = toStd(anchorRelationJsonName(rel));
    j["dx"] = dx;
    j["dy"] = dy;
    return j;
}

DecorationAnchor DecorationAnchor::fromJson(const Json &json) {
    requireObject(json, "DecorationAnchor");
    DecorationAnchor a;
    if (const Json *v = field(json, "block_id"); v && !v->is_null()) {
        if (!v->is_string())
            typeError("DecorationAnchor", "block_id", "a string");
        a.blockId = fromStd(v->get_ref<const std::string &>());
    }
    // The relation is required, whereas the block id and both offsets may be missing or null.
    const Json *rel = field(json, "rel");
    if (!rel || !rel->is_string())
        typeError("DecorationAnchor", "rel", "a string");
    a.rel = anchorRelationFromJsonName(fromStd(rel->get_ref<const std::string &>()));
    a.dx = optNumber(json, "DecorationAnchor", "dx", 0.0);
    a.dy = optNumber(json, "DecorationAnchor", "dy", 0.0);
    return a;
}

bool DecorationAnchor::operator==(const DecorationAnchor &o) const {
    return blockId == o.blockId && rel == o.rel && dx == o.dx && dy == o.dy;
}

// --- transform ---

DecorationTransform::DecorationTransform(double scale, double rotation, qint64 zIndex, double opacity)
    : m_scale(std::clamp(scale, kMinScale, kMaxScale)),
      m_rotation(rotation),
      m_zIndex(zIndex),
      m_opacity(std::clamp(opacity, kMinOpacity, kMaxOpacity)) {
    // A NaN passes std::clamp unchanged; it is no scale or opacity at all.
    if (std::isnan(m_scale))
        m_scale = 1.0;
    // Infinities need no such step, because std::clamp already turns them into the nearer bound.
    if (std::isnan(m_opacity))
        m_opacity = 1.0;
}

// Builds through the constructor, so changed values are clamped again: a scale of 50 becomes 20.
DecorationTransform DecorationTransform::copyWith(const Changes &c) const {
    return DecorationTransform(c.scale.value_or(m_scale), c.rotation.value_or(m_rotation), c.zIndex.value_or(m_zIndex),
                               c.opacity.value_or(m_opacity));
}

Json DecorationTransform::toJson() const {
    Json j = Json::object();
    j["scale"] = m_scale;
    j["rotation"] = m_rotation;
    j["z_index"] = m_zIndex;
    j["opacity"] = m_opacity;
    return j;
}

// Values of the right type but out of range are not errors: the constructor clamps them, so a
// stored opacity of 0 loads as 0.15.
DecorationTransform DecorationTransform::fromJson(const Json &json) {
    requireObject(json, "DecorationTransform");
    const double scale = optNumber(json, "DecorationTransform", "scale", 1.0);
    const double rotation = optNumber(json, "DecorationTransform", "rotation", 0.0);
    qint64 z = 0;
    if (const Json *v = field(json, "z_index"); v && !v->is_null()) {
        if (!v->is_number())
            typeError("DecorationTransform", "z_index", "a number");
        if (v->is_number_integer())
            z = v->get<qint64>();
        else {
            // A fractional z index is cut toward zero: 2.9 gives 2 and -2.9 gives -2. The clamp
            // keeps the value inside the 64-bit range, since converting a double beyond it is
            // undefined, and a non-finite value falls back to 0.
            const double d = std::trunc(v->get<double>());
            z = std::isfinite(d) ? qint64(std::clamp(d, -9.0e18, 9.0e18)) : 0;
        }
    }
    const double opacity = optNumber(json, "DecorationTransform", "opacity", 1.0);
    return DecorationTransform(scale, rotation, z, opacity);
}

// Compares the values after clamping, so transforms made with scales 25 and 30 are equal: both
// hold 20.
bool DecorationTransform::operator==(const DecorationTransform &o) const {
    return m_scale == o.m_scale && m_rotation == o.m_rotation && m_zIndex == o.m_zIndex && m_opacity == o.m_opacity;
}

// --- decoration ---

Decoration Decoration::copyWith(const Changes &c) const {
    Decoration d = *this;
    if (c.id)
        d.id = *c.id;
    if (c.anchor)
        d.anchor = *c.anchor;
    if (c.transform)
        d.transform = *c.transform;
    if (c.clearExtras)
        d.extras.reset();
    else if (c.extras)
        d.extras = *c.extras;
    return d;
}

Json Decoration::toJson() const {
    Json j = Json::object();
    j["id"] = toStd(id);
    j["kind"] = toStd(decorationKindJsonName(kind));
    j["resource_id"] = toStd(resourceId);
    j["anchor"] = anchor.toJson();
    j["transform"] = transform.toJson();
    j["locked"] = locked;
    // Absent extras leave the key out while an empty map is written as {}, so the two stay
    // distinct after a round trip.
    if (extras)
        j["extras"] = *extras;
    return j;
}

Decoration Decoration::fromJson(const Json &json) {
    requireObject(json, "Decoration");
    Decoration d;
    if (const Json *v = field(json, "extras"); v && !v->is_null()) {
        if (!v->is_object())
            typeError("Decoration", "extras", "an object");
        d.extras = makeDecorationExtras(*v);
    }
    const auto text = [&json](const char *key) {
        const Json *v = field(json, key);
        if (!v || !v->is_string())
            typeError("Decoration", key, "a string");
        return fromStd(v->get_ref<const std::string &>());
    };
    d.id = text("id");
    d.kind = decorationKindFromJsonName(text("kind"));
    d.resourceId = text("resource_id");
    // The spelled-out return type avoids copying the nested object; the reference points into
    // `json`, which outlives both uses below.
    const auto object = [&json](const char *key) -> const Json & {
        const Json *v = field(json, key);
        if (!v || !v->is_object())
            typeError("Decoration", key, "an object");
        return *v;
    };
    d.anchor = DecorationAnchor::fromJson(object("anchor"));
    d.transform = DecorationTransform::fromJson(object("transform"));
    if (const Json *v = field(json, "locked"); v && !v->is_null()) {
        if (!v->is_boolean())
            typeError("Decoration", "locked", "a boolean");
        d.locked = v->get<bool>();
    }
    return d;
}

bool Decoration::operator==(const Decoration &o) const {
    return id == o.id && kind == o.kind && resourceId == o.resourceId && anchor == o.anchor && transform == o.transform &&
           locked == o.locked && decorationExtrasEqual(extras, o.extras);
}

size_t qHash(const DecorationAnchor &a, size_t seed) {
    // value_or maps an absent id to an empty string, so flipping the lowest bit is what separates
    // the hash of "no block" from that of an empty id, which operator== also tells apart.
    seed = ::qHash(a.blockId.value_or(QString()), seed) ^ (a.blockId ? 1u : 0u);
    seed = qHashMulti(seed, int(a.rel));
    seed = hashDouble(a.dx, seed);
    return hashDouble(a.dy, seed);
}

size_t qHash(const DecorationTransform &t, size_t seed) {
    seed = hashDouble(t.scale(), seed);
    seed = hashDouble(t.rotation(), seed);
    seed = qHashMulti(seed, t.zIndex());
    return hashDouble(t.opacity(), seed);
}

size_t qHash(const Decoration &d, size_t seed) {
    // Absent extras start from a hash of their own, because an empty map ends up with 0 and the
    // two are not equal.
    size_t extrasHash = ::qHash(QStringLiteral("none"));
    if (d.extras) {
        extrasHash = 0;
        // XOR gives the same result in whatever order the keys are visited, in line with
        // decorationExtrasEqual, which ignores order.
        for (const auto &[key, value] : d.extras->items())
            extrasHash ^= qHashMulti(0, fromStd(key), size_t(hashJson(value)));
    }
    return qHashMulti(seed, d.id, int(d.kind), d.resourceId, qHash(d.anchor), qHash(d.transform), d.locked, extrasHash);
}

QDebug operator<<(QDebug dbg, DecorationKind kind) {
    // Debug text uses the enumerator spelling "stickyNote", not the stored "sticky_note", so
    // kKindNames cannot serve here. The order must follow the enum as well.
    static const char *const names[] = {"sticker", "tape", "stamp", "stickyNote"};
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "DecorationKind." << names[int(kind)];
    return dbg;
}

QDebug operator<<(QDebug dbg, AnchorRelation rel) {
    // Puts the caller's spacing and quoting settings back on return, so nospace and noquote do not
    // leak into the rest of the caller's output.
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "AnchorRelation." << kRelNames[int(rel)];
    return dbg;
}

QDebug operator<<(QDebug dbg, const DecorationAnchor &a) {
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "DecorationAnchor(blockId: " << (a.blockId ? *a.blockId : QStringLiteral("null"))
                            << ", rel: " << a.rel << ", dx: " << shortNumber(a.dx) << ", dy: " << shortNumber(a.dy) << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const DecorationTransform &t) {
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "DecorationTransform(scale: " << shortNumber(t.scale())
                            << ", rotation: " << shortNumber(t.rotation()) << ", zIndex: " << t.zIndex()
                            << ", opacity: " << shortNumber(t.opacity()) << ")";
    return dbg;
}

QDebug operator<<(QDebug dbg, const Decoration &d) {
    QDebugStateSaver saver(dbg);
    dbg.nospace().noquote() << "Decoration(id: " << d.id << ", kind: " << d.kind << ", resourceId: " << d.resourceId
                            << ", anchor: " << d.anchor << ", transform: " << d.transform << ", locked: " << d.locked
                            << ", extras: " << (d.extras ? dumpJsonString(*d.extras) : QStringLiteral("null")) << ")";
    return dbg;
}

QString decorationDebugText(const Decoration &d) {
    QString out;
    // The temporary QDebug is gone by the end of this statement, so `out` is complete before it is
    // read. Automatic spacing can leave a blank at the end, which trimmed removes.
    QDebug(&out) << d;
    return out.trimmed();
}

QList<Decoration> decorationsInPaintOrder(const QList<Decoration> &decorations) {
    // The lambda must name its reference return type: a plain lambda would return a copy, and the
    // reference handed on by std::function would dangle.
    return sortByDecorationPaintOrder<Decoration>(decorations, [](const Decoration &d) -> const Decoration & { return d; });
}

// Works in two passes: the loop picks the one neighbour that matters in `m`, then the second
// switch steps just past it. With the target at 2 and others at 0 and 5, forward gives 6 and
// backward gives -1. The layer's other items are never renumbered.
std::optional<qint64> resolveLayerZIndex(const QList<Decoration> &layer, DecorationZOrderOp op, const Decoration &target) {
    const qint64 z = target.transform.zIndex();
    std::optional<qint64> m;
    for (const Decoration &d : layer) {
        // The target is recognised by id, and its z index comes from `target` rather than from its
        // entry in the layer, so it never counts as its own neighbour.
        if (d.id == target.id)
            continue;
        const qint64 other = d.transform.zIndex();
        switch (op) {
        case DecorationZOrderOp::forward:
            // Finds the lowest other item at or above the target. Equal z indexes count, because
            // input order may paint such an item on top: with both at 1, the target moves to 2.
            if (other >= z && (!m || other < *m))
                m = other;
            break;
        case DecorationZOrderOp::backward:
            if (other <= z && (!m || other > *m))
                m = other;
            break;
        case DecorationZOrderOp::toFront:
            if (!m || other > *m)
                m = other;
            break;
        case DecorationZOrderOp::toBack:
            if (!m || other < *m)
                m = other;
            break;
        }
    }
    // No neighbour in that direction, or no other item at all, means there is nothing to pass.
    if (!m)
        return std::nullopt;
    switch (op) {
    case DecorationZOrderOp::forward:
        return *m + 1;
    case DecorationZOrderOp::backward:
        return *m - 1;
    case DecorationZOrderOp::toFront:
        // A target already above all others stays put: with the highest other at 5, a target at 5
        // moves to 6, while one at 6 or 7 gives nothing. toBack mirrors this below the lowest.
        return *m + 1 > z ? std::optional<qint64>(*m + 1) : std::nullopt;
    case DecorationZOrderOp::toBack:
        return *m - 1 < z ? std::optional<qint64>(*m - 1) : std::nullopt;
    }
    return std::nullopt;
}

bool decorationStickerIsOutline(const DecorationExtras &extras) {
    // An empty optional never equals a string, so null extras, a missing key or a value that is
    // not text all count as not outline.
    return decorationExtraString(extras, "sticker_style") == QStringLiteral("outline");
}

DecorationExtras decorationExtrasWithStickerStyle(const DecorationExtras &extras, bool outline) {
    // Works on a copy because the given map may be shared by other decorations. Null extras become
    // an empty map even when `outline` is false, so the result then compares unequal to the input.
    Json out = extras ? *extras : Json::object();
    if (outline)
        out["sticker_style"] = "outline";
    else
        out.erase("sticker_style");
    return makeDecorationExtras(std::move(out));
}

} // namespace zd
