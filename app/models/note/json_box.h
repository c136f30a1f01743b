#pragma once
// An immutable JSON value held by value in records whose headers see only the forward
// declaration of the JSON type. Copies share the value.
#include "utils/json_util.h"

#include <memory>

namespace zd {

class JsonBox {
public:
    JsonBox(); // an empty object
    JsonBox(const Json &value);
    JsonBox(Json &&value);
    const Json &get() const { return *value_; }
    const Json &operator*() const { return *value_; }
    const Json *operator->() const { return value_.get(); }
    bool operator==(const JsonBox &o) const;

private:
    std::shared_ptr<const Json> value_;
};

} // namespace zd
