/*
 * Turns page-ink anchors into JSON and back, and reads fields out of decoration records that stay
 * in their stored form. Decoding skips elements it cannot read; fromJson throws on a record
 * without a text id, while keep takes any value, so the accessors have to cope with records that
 * are not objects.
 */
#include "models/note/stored_decoration.h"
#include "models/note/page_ink_anchor.h"

#include "utils/errors.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

Json encodePageInkAnchors(const PageInkAnchors &anchors) {
    Json list = Json::array();
    for (const auto &[id, a] : anchors) {
        Json o = Json::object();
        o["id"] = id;
        o["block"] = toStd(a.blockId);
        o["dy"] = a.dy;
        list.push_back(std::move(o));
    }
    return list;
}

PageInkAnchors decodePageInkAnchors(const Json &value) {
    PageInkAnchors out;
    if (!value.is_array())
        return out;
    // Position in the result of each id seen so far: ids 5, 8, 5 give two entries, with 5 still
    // first but holding the last anchor.
    QHash<qint64, qsizetype> at;
    for (const Json &e : value) {
        if (!e.is_object())
            continue;
        const auto id = e.find("id");
        const auto block = e.find("block");
        const auto dy = e.find("dy");
        if (id == e.end() || !id->is_number() || block == e.end() || !block->is_string() || dy == e.end() || !dy->is_number())
            continue;
        const double rawId = id->get<double>();
        // NaN would pass through the clamp unchanged, and casting it to an integer is undefined.
        if (!std::isfinite(rawId))
            continue;
        // Clamped before the cast because a double beyond the qint64 range, about 9.22e18, cannot
        // be converted. The cast truncates, so 7.2 and 7.9 share key 7.
        const qint64 key = qint64(std::clamp(rawId, -9.0e18, 9.0e18));
        const PageInkAnchor anchor{fromStd(block->get_ref<const std::string &>()), dy->get<double>()};
        if (const auto it = at.constFind(key); it != at.cend()) {
            out[*it].second = anchor;
            continue;
        }
        at.insert(key, out.size());
        out.append({key, anchor});
    }
    return out;
}

StoredDecoration StoredDecoration::fromJson(const Json &record) {
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
        throw FormatError(QStringLiteral("Decoration record without an id"));
    StoredDecoration d;
    d.m_json = record;
    return d;
}

StoredDecoration StoredDecoration::keep(const Json &record) {
    StoredDecoration d;
    d.m_json = record;
    return d;
}

QString StoredDecoration::id() const {
    return jsonString(m_json.get(), "id");
}

QString StoredDecoration::kind() const { return jsonString(m_json.get(), "kind"); }

QString StoredDecoration::resourceId() const { return jsonString(m_json.get(), "resource_id"); }

namespace {

const Json &decorationMember(const Json &record, const char *key) {
    // Static because a reference to it is returned.
    static const Json none;
    const auto it = record.find(key);
    return it == record.end() ? none : *it;
}

} // namespace

double StoredDecoration::anchorDx() const { return jsonDouble(decorationMember(m_json.get(), "anchor"), "dx"); }

double StoredDecoration::anchorDy() const { return jsonDouble(decorationMember(m_json.get(), "anchor"), "dy"); }

qint64 StoredDecoration::zIndex() const { return jsonInt(decorationMember(m_json.get(), "transform"), "z_index"); }

bool StoredDecoration::locked() const { return jsonBool(m_json.get(), "locked"); }

QString StoredDecoration::anchorMode() const {
    const Json &j = m_json.get();
    // contains is false for anything but an object, so a kept array or number reads as "free".
    if (j.contains("anchor"))
        return jsonString(j["anchor"], "rel", QStringLiteral("free"));
    return QStringLiteral("free");
}

} // namespace zd
