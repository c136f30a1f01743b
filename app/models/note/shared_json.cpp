#include "models/note/shared_json.h"

#include <nlohmann/json.hpp>

namespace zd {

SharedJson::SharedJson() : value_(std::make_shared<const Json>(Json::object())) {}
SharedJson::SharedJson(const Json &value) : value_(std::make_shared<const Json>(value)) {}
SharedJson::SharedJson(Json &&value) : value_(std::make_shared<const Json>(std::move(value))) {}

bool SharedJson::operator==(const SharedJson &o) const {
    return value_ == o.value_ || *value_ == *o.value_;
}

} // namespace zd
