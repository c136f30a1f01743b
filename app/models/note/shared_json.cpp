#include "models/note/shared_json.h"

#include <nlohmann/json.hpp>

namespace zd {

SharedJson::SharedJson() : m_value(std::make_shared<const Json>(Json::object())) {}
SharedJson::SharedJson(const Json &value) : m_value(std::make_shared<const Json>(value)) {}
SharedJson::SharedJson(Json &&value) : m_value(std::make_shared<const Json>(std::move(value))) {}

bool SharedJson::operator==(const SharedJson &o) const {
    return m_value == o.m_value || *m_value == *o.m_value;
}

} // namespace zd
