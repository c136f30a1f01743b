#include "core/editor/draft_payload.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace zd::draft {

std::string idJson(const QString &id) { return Json(toStd(id)).dump(); }

QString envelopeText(qint64 updatedAtMs, const std::vector<const std::string *> &idJson,
                     const std::vector<const std::string *> &blockJson) {
    std::string s;
    size_t total = 160;
    for (size_t i = 0; i < blockJson.size(); ++i)
        total += blockJson[i]->size() + 2 * idJson[i]->size() + 3;
    s.reserve(total);
    s += "{\"format\":\"";
    s += kFormat;
    s += "\",\"schema_version\":";
    s += std::to_string(kSchemaVersion);
    s += ",\"payload_kind\":\"";
    s += kPayloadKind;
    s += "\",\"updated_at\":";
    s += std::to_string(updatedAtMs);
    s += ",\"doc\":{\"root\":[";
    for (size_t i = 0; i < idJson.size(); ++i) {
        if (i)
            s += ',';
        s += *idJson[i];
    }
    s += "],\"blocks\":{";
    for (size_t i = 0; i < idJson.size(); ++i) {
        if (i)
            s += ',';
        s += *idJson[i];
        s += ':';
        s += *blockJson[i];
    }
    s += "}}}";
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

Json envelopeMap(qint64 updatedAtMs, const QStringList &root, const std::vector<const Json *> &blocks) {
    Json m = Json::object();
    m["format"] = kFormat;
    m["schema_version"] = kSchemaVersion;
    m["payload_kind"] = kPayloadKind;
    m["updated_at"] = updatedAtMs;
    Json doc = Json::object();
    Json r = Json::array();
    for (const QString &id : root)
        r.push_back(toStd(id));
    doc["root"] = r;
    Json b = Json::object();
    // Ids are unique: append without the ordered map's linear key search.
    auto &members = b.get_ref<Json::object_t &>();
    members.reserve(size_t(root.size()));
    for (int i = 0; i < root.size(); ++i)
        members.emplace_back(toStd(root[i]), *blocks[size_t(i)]);
    doc["blocks"] = b;
    m["doc"] = doc;
    return m;
}

Json rawMarkdownBlock(const QString &id, const QString &markdown) {
    Json b = Json::object();
    b["id"] = toStd(id);
    b["type"] = "raw";
    Json c = Json::object();
    c["raw_kind"] = "markdown";
    c["raw"] = toStd(markdown);
    b["content"] = c;
    return b;
}

} // namespace zd::draft
