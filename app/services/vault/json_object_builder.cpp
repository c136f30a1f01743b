/*
 * Builds JSON objects by writing straight into their ordered member storage, because the ordered
 * map's own insertion compares the key with the members already there. JsonObjectBuilder serves
 * callers that assemble one object: a side table of positions lets a repeated key replace its
 * earlier value, and taking the object resets the builder. parseJsonInOnePass turns parser events
 * into a value, with a stack of pointers to the open containers so that a new value lands in the
 * innermost one.
 */
#include "services/vault/json_object_builder.h"

#include <nlohmann/json.hpp>

namespace zd {

JsonObjectBuilder::JsonObjectBuilder(std::size_t expectedKeys) : m_object(std::make_unique<Json>(Json::object())) {
    if (expectedKeys > 0) {
        m_object->get_ref<Json::object_t &>().reserve(expectedKeys);
        m_positions.reserve(expectedKeys);
    }
}

JsonObjectBuilder::~JsonObjectBuilder() = default;

void JsonObjectBuilder::set(std::string key, Json value) {
    auto &entries = m_object->get_ref<Json::object_t &>();
    // The position stored is the index the new member takes below, so the table and the object
    // must grow together. try_emplace receives the key as a copy, which leaves it whole for the
    // later move.
    const auto [it, inserted] = m_positions.try_emplace(key, entries.size());
    if (!inserted) {
        std::next(entries.begin(), static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
        return;
    }
    entries.emplace_back(std::move(key), std::move(value));
}

// Skips the lookup and records no position, so the key must be new to the object and must not be
// passed to set afterwards.
void JsonObjectBuilder::append(std::string key, Json value) {
    m_object->get_ref<Json::object_t &>().emplace_back(std::move(key), std::move(value));
}

Json JsonObjectBuilder::take() {
    Json out = std::move(*m_object);
    *m_object = Json::object();
    // Old positions would point into the object just handed over.
    m_positions.clear();
    return out;
}

namespace {

// Builds the value from parser events. Objects find repeated keys through a hash index
// once they have more than a few members, where the ordered map would search linearly.
class OnePassBuilder : public nlohmann::json_sax<Json> {
public:
    Json root;

    bool null() override { return place(Json(nullptr)); }
    bool boolean(bool v) override { return place(Json(v)); }
    bool number_integer(number_integer_t v) override { return place(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return place(Json(v)); }
    bool number_float(number_float_t v, const string_t &) override { return place(Json(v)); }
    bool string(string_t &v) override { return place(Json(std::move(v))); }
    bool binary(binary_t &v) override { return place(Json::binary(std::vector<std::uint8_t>(v.begin(), v.end()))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    // Held until the value arrives. A nested object may overwrite it, since its own container was
    // already inserted under the outer key.
    bool key(string_t &k) override {
        m_key = std::move(k);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    static constexpr std::size_t kIndexFrom = 16;
    struct Frame {
        // Points into the parent's storage. It stays valid because the parent gains no member
        // while this container is open.
        Json *value;
        std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    };

    // Returns where the value now lives, so that open can push it. A repeated key keeps its first
    // place and takes the last value: {"a":1,"b":2,"a":3} becomes {"a":3,"b":2}.
    Json *insert(Json &&v) {
        if (m_stack.empty()) {
            root = std::move(v);
            return &root;
        }
        Frame &top = m_stack.back();
        if (top.value->is_array()) {
            auto &items = top.value->get_ref<Json::array_t &>();
            items.push_back(std::move(v));
            return &items.back();
        }
        auto &members = top.value->get_ref<Json::object_t &>();
        // With 16 members present, the next value builds the index once; smaller objects are
        // scanned.
        if (!top.index && members.size() >= kIndexFrom) {
            top.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
            for (std::size_t i = 0; i < members.size(); ++i)
                top.index->emplace(std::next(members.begin(), static_cast<std::ptrdiff_t>(i))->first, i);
        }
        if (top.index) {
            const auto [it, inserted] = top.index->try_emplace(m_key, members.size());
            if (!inserted) {
                Json &slot = std::next(members.begin(), static_cast<std::ptrdiff_t>(it->second))->second;
                slot = std::move(v);
                return &slot;
            }
        } else {
            for (auto &member : members)
                if (member.first == m_key) {
                    member.second = std::move(v);
                    return &member.second;
                }
        }
        members.emplace_back(m_key, std::move(v));
        return &members.back().second;
    }
    bool place(Json &&v) {
        insert(std::move(v));
        return true;
    }
    bool open(Json &&container) {
        m_stack.push_back(Frame{insert(std::move(container)), nullptr});
        return true;
    }
    bool close() {
        m_stack.pop_back();
        return true;
    }

    std::vector<Frame> m_stack;
    std::string m_key;
};

} // namespace

std::optional<Json> parseJsonInOnePass(const QByteArray &utf8) {
    OnePassBuilder builder;
    const char *begin = utf8.constData();
    if (!Json::sax_parse(begin, begin + utf8.size(), &builder))
        return std::nullopt;
    return std::move(builder.root);
}

} // namespace zd
