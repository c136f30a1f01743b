#include "services/vault/primary_json_util.h"

#include "utils/json_object_builder.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zd {

Json canonicalizePrimaryJson(const Json &value) {
    if (value.is_object()) {
        // Entries are sorted through pointers and appended in one pass: a note's block map
        // holds one key per block.
        std::vector<std::pair<const std::string *, const Json *>> entries;
        entries.reserve(value.size());
        for (auto it = value.begin(); it != value.end(); ++it)
            entries.emplace_back(&it.key(), &it.value());
        std::sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return *a.first < *b.first; });
        JsonObjectBuilder out(entries.size());
        for (const auto &[key, child] : entries) {
            Json c = canonicalizePrimaryJson(*child);
            if ((c.is_object() || c.is_array()) && c.empty())
                continue;
            out.append(*key, std::move(c));
        }
        return out.take();
    }
    if (value.is_array()) {
        Json out = Json::array();
        out.get_ref<Json::array_t &>().reserve(value.size());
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
