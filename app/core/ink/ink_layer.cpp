/*
 * Copies, hashes and converts layers to and from JSON. The two directions work as a pair: what
 * toJson leaves out is what fromJson restores by default. Numbers that need to be integers pass
 * through inkJsonInteger, which saturates instead of overflowing.
 */
#include "core/ink/ink_layer.h"

#include "core/ink/ink_hash.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zd {

std::optional<qint64> inkJsonInteger(const Json &v) {
    // Unsigned comes first because is_number_integer is also true for unsigned values, and one
    // above the qint64 maximum would not fit the plain conversion below.
    if (v.is_number_unsigned()) {
        const auto u = v.get<quint64>();
        return u > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max() : qint64(u);
    }
    if (v.is_number_integer())
        return v.get<qint64>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        if (std::isnan(d))
            return 0;
        // 2^63 itself is not representable as qint64; saturate before converting.
        if (d >= 9223372036854775807.0)
            return std::numeric_limits<qint64>::max();
        if (d <= -9223372036854775808.0)
            return std::numeric_limits<qint64>::min();
        // 2.9 gives 2 and -2.9 gives -2.
        return qint64(std::trunc(d));
    }
    return std::nullopt;
}

InkLayer InkLayer::copyWith(const Changes &c) const {
    InkLayer l = *this;
    if (c.name)
        l.name = *c.name;
    if (c.visible)
        l.visible = *c.visible;
    if (c.opacity)
        l.opacity = *c.opacity;
    if (c.locked)
        l.locked = *c.locked;
    return l;
}

Json InkLayer::toJson() const {
    Json j = Json::object();
    j["id"] = id;
    j["name"] = toStd(name);
    j["visible"] = visible;
    // An opacity outside the range is written as it stands but comes back clamped: 1.5 is read as
    // 1.
    if (opacity != 1)
        j["opacity"] = opacity;
    if (locked)
        j["locked"] = true;
    return j;
}

InkLayer InkLayer::fromJson(const Json &json) {
    InkLayer l;
    if (!json.is_object()) {
        l.name = QStringLiteral("Layer 0");
        return l;
    }
    const auto at = [&json](const char *key) -> const Json * {
        const auto it = json.find(key);
        return it == json.end() ? nullptr : &*it;
    };
    // The id is read before the name, because the default name is built from it: id 3 without a
    // name gives "Layer 3".
    if (const Json *v = at("id"))
        l.id = inkJsonInteger(*v).value_or(0);
    const Json *name = at("name");
    l.name = name && name->is_string() ? fromStd(name->get<std::string>()) : QStringLiteral("Layer %1").arg(l.id);
    if (const Json *v = at("visible"); v && v->is_boolean())
        l.visible = v->get<bool>();
    if (const Json *v = at("opacity"); v && v->is_number()) {
        const double o = v->get<double>();
        // NaN is caught first, since clamp would let it through.
        l.opacity = std::isnan(o) ? 1.0 : std::clamp(o, 0.0, 1.0);
    }
    if (const Json *v = at("locked"); v && v->is_boolean())
        l.locked = v->get<bool>();
    return l;
}

// Covers the same fields as the defaulted operator==. A field added to the struct joins that
// comparison by itself, but has to be added here by hand.
size_t qHash(const InkLayer &l, size_t seed) {
    using namespace inkhash;
    size_t h = combine(seed, of(l.id));
    h = combine(h, of(l.name));
    h = combine(h, of(l.visible));
    h = combine(h, of(l.opacity));
    return combine(h, of(l.locked));
}

} // namespace zd
