#include "core/editor/draft_payload.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace zd::draft {

namespace {

// Builds the document from parser events; see parseJsonInOnePass.
class OnePassBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return put(Json(v)); }
    bool string(string_t &v) override { return put(Json(std::move(v))); }
    bool binary(binary_t &) override { return false; } // JSON text holds none
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

    bool key(string_t &k) override {
        Frame &f = m_stack.back();
        Json::object_t::Container &members = f.value->get_ref<Json::object_t &>();
        // Small objects are searched; large ones get an index of their keys.
        constexpr size_t kIndexFrom = 16;
        std::optional<size_t> found;
        if (!f.index.empty() || members.size() >= kIndexFrom) {
            if (f.index.empty())
                for (size_t i = 0; i < members.size(); ++i)
                    f.index.emplace(members[i].first, i);
            if (auto it = f.index.find(k); it != f.index.end())
                found = it->second;
        } else {
            for (size_t i = 0; i < members.size() && !found; ++i)
                if (members[i].first == k)
                    found = i;
        }
        if (found) {
            m_slot = &members[*found].second;
            *m_slot = nullptr;
            return true;
        }
        if (!f.index.empty())
            f.index.emplace(k, members.size());
        members.emplace_back(std::move(k), nullptr);
        m_slot = &members.back().second;
        return true;
    }

private:
    struct Frame {
        Json *value;
        std::unordered_map<std::string, size_t> index;
    };

    Json *place(Json v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Json *parent = m_stack.back().value;
        if (parent->is_array()) {
            parent->push_back(std::move(v));
            return &parent->back();
        }
        *m_slot = std::move(v);
        return m_slot;
    }
    bool put(Json v) {
        place(std::move(v));
        return true;
    }
    bool open(Json v) {
        m_stack.push_back({place(std::move(v)), {}});
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    Json *m_slot = nullptr;
};

} // namespace

std::optional<Json> parseJsonInOnePass(const char *begin, const char *end) {
    OnePassBuilder builder;
    if (!Json::sax_parse(begin, end, &builder))
        return std::nullopt;
    return std::move(builder.root);
}

std::optional<Json> parseJsonInOnePass(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return parseJsonInOnePass(utf8.constData(), utf8.constData() + utf8.size());
}

QString envelopeText(qint64 updatedAtMs, const QStringList &root, const std::vector<const std::string *> &blockJson) {
    std::string s;
    size_t total = 160;
    for (const auto &b : blockJson)
        total += b->size() + 48;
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
    std::vector<std::string> ids;
    ids.reserve(size_t(root.size()));
    for (const QString &id : root)
        ids.push_back(Json(toStd(id)).dump());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ',';
        s += ids[i];
    }
    s += "],\"blocks\":{";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ',';
        s += ids[i];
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
