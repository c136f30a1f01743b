/*
 * Each box allocates one shared immutable value, and equality tests the pointers first, so copies
 * of one box match without a deep comparison.
 */
#include "models/note/json_box.h"

#include <nlohmann/json.hpp>

namespace zd {

JsonBox::JsonBox() : value_(std::make_shared<const Json>(Json::object())) {}
JsonBox::JsonBox(const Json &value) : value_(std::make_shared<const Json>(value)) {}
JsonBox::JsonBox(Json &&value) : value_(std::make_shared<const Json>(std::move(value))) {}

bool JsonBox::operator==(const JsonBox &o) const {
    return value_ == o.value_ || *value_ == *o.value_;
}

} // namespace zd
