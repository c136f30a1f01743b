#include "services/vault/primary_json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

Json canonicalizePrimaryJson(const Json &value) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (auto it = value.begin(); it != value.end(); ++it)
            keys.push_back(it.key());
        std::sort(keys.begin(), keys.end());
        Json out = Json::object();
        for (const auto &k : keys) {
            Json c = canonicalizePrimaryJson(value.at(k));
            if ((c.is_object() || c.is_array()) && c.empty())
                continue;
            out[k] = std::move(c);
        }
        return out;
    }
    if (value.is_array()) {
        Json out = Json::array();
        for (const Json &e : value)
            out.push_back(canonicalizePrimaryJson(e));
        return out;
    }
    return value;
}

Json unknownPrimaryTopLevelKeys(const Json &document) {
    static const char *const known[] = {"format", "schema_version", "note_id", "min_writer_version", "meta",
                                        "doc",    "security",       "resources", "refs",              "tags"};
    Json out = Json::object();
    if (!document.is_object())
        return out;
    for (auto it = document.begin(); it != document.end(); ++it) {
        if (std::find_if(std::begin(known), std::end(known), [&](const char *k) { return it.key() == k; }) ==
            std::end(known))
            out[it.key()] = it.value();
    }
    if (document.contains("min_writer_version") && !document["min_writer_version"].is_null())
        out["min_writer_version"] = document["min_writer_version"];
    return out;
}

QList<Json> wikiTextPacks(const Json &block) {
    QList<Json> out;
    if (!block.is_object() || !block.contains("content") || !block["content"].is_object())
        return out;
    const Json &content = block["content"];
    out.append(content);
    const std::string type = block.contains("type") && block["type"].is_string() ? block["type"].get<std::string>() : "";
    if (type == "table" && content.contains("cells") && content["cells"].is_array()) {
        for (const Json &row : content["cells"])
            if (row.is_array())
                for (const Json &cell : row)
                    if (cell.is_object())
                        out.append(cell);
    } else if (type == "collapsible") {
        for (const char *k : {"title", "body"})
            if (content.contains(k) && content[k].is_object())
                out.append(content[k]);
    }
    return out;
}

} // namespace zd
