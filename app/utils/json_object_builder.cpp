/*
 * Appends members straight to the ordered object's entry vector, while m_positions maps each key
 * passed to set to its index there.
 */
#include "utils/json_object_builder.h"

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
    // The key is copied here because the append below moves it; with two entries present, a new
    // key gets position 2.
    const auto [it, inserted] = m_positions.try_emplace(key, entries.size());
    if (!inserted) {
        std::next(entries.begin(), static_cast<std::ptrdiff_t>(it->second))->second = std::move(value);
        return;
    }
    entries.emplace_back(std::move(key), std::move(value));
}

void JsonObjectBuilder::append(std::string key, Json value) {
    m_object->get_ref<Json::object_t &>().emplace_back(std::move(key), std::move(value));
}

Json JsonObjectBuilder::take() {
    // Moving out leaves m_object null, and get_ref would throw on the next set or append without
    // the fresh object.
    Json out = std::move(*m_object);
    *m_object = Json::object();
    // Old positions would index past the new, empty entries.
    m_positions.clear();
    return out;
}

Json objectWithRoom(std::size_t members) {
    Json out = Json::object();
    out.get_ref<Json::object_t &>().reserve(members);
    return out;
}

} // namespace zd
