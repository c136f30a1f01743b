#pragma once
// An immutable JSON value held by value in records whose headers see only the forward
// declaration of the JSON type. Copies share the value.
#include "utils/json_util.h"

#include <memory>

namespace zd {

class SharedJson {
public:
    SharedJson(); // an empty object
    SharedJson(const Json &value);
    SharedJson(Json &&value);
    // Moving shares like copying, so a moved-from value still holds its JSON.
    SharedJson(const SharedJson &) = default;
    SharedJson(SharedJson &&other) noexcept : value_(other.value_) {}
    SharedJson &operator=(const SharedJson &) = default;
    SharedJson &operator=(SharedJson &&other) noexcept {
        value_ = other.value_;
        return *this;
    }
    const Json &get() const { return *value_; }
    const Json &operator*() const { return *value_; }
    const Json *operator->() const { return value_.get(); }
    bool operator==(const SharedJson &o) const;

private:
    std::shared_ptr<const Json> value_;
};

} // namespace zd
