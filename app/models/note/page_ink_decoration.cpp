/*
 * Writes page-ink anchors out as a JSON array and wraps a decoration record whose id and anchor
 * mode are read from the JSON on demand. The record is checked once, on entry, and then held
 * whole, so keys that the accessors do not read stay in it.
 */
#include "models/note/decoration.h"
#include "models/note/page_ink_anchor.h"

#include "utils/errors.h"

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

Decoration Decoration::fromJson(const Json &record) {
    if (!record.is_object() || !record.contains("id") || !record["id"].is_string())
        throw FormatError(QStringLiteral("Decoration record without an id"));
    Decoration d;
    d.m_json = record;
    return d;
}

QString Decoration::id() const {
    return jsonString(m_json.get(), "id");
}

QString Decoration::anchorMode() const {
    const Json &j = m_json.get();
    if (j.contains("anchor"))
        return jsonString(j["anchor"], "rel", QStringLiteral("free"));
    return QStringLiteral("free");
}

} // namespace zd
