#include "models/note/shared_json.h"

#include <nlohmann/json.hpp>

namespace zd {

SharedJson::SharedJson() : m_value(std::make_shared<const Json>(Json::object())) {}
SharedJson::SharedJson(const Json &value) : m_value(std::make_shared<const Json>(value)) {}
SharedJson::SharedJson(Json &&value) : m_value(std::make_shared<const Json>(std::move(value))) {}

SharedJson SharedJson::member(const SharedJson &owner, const char *key) {
    static const Json none;
    const Json &whole = *owner.m_value;
    const auto it = whole.is_object() ? whole.find(key) : whole.end();
    if (!whole.is_object() || it == whole.end())
        return SharedJson(std::shared_ptr<const Json>(std::shared_ptr<const Json>(), &none));
    return SharedJson(std::shared_ptr<const Json>(owner.m_value, &*it));
}

bool SharedJson::operator==(const SharedJson &o) const {
    return m_value == o.m_value || *m_value == *o.m_value;
}

} // namespace zd
