#pragma once
// A mutable JSON value held by value in records whose headers see only the forward
// declaration of the JSON type. Copies are deep; an instance always holds a value.
#include "utils/json_util.h"

#include <memory>

namespace zd {

class OwnedJson {
public:
    OwnedJson(); // an empty object
    OwnedJson(const Json &value);
    OwnedJson(Json &&value);
    OwnedJson(const OwnedJson &other);
    OwnedJson(OwnedJson &&other) noexcept;
    OwnedJson &operator=(const OwnedJson &other);
    OwnedJson &operator=(OwnedJson &&other) noexcept;
    ~OwnedJson();

    Json &get() { return *m_value; }
    const Json &get() const { return *m_value; }
    Json &operator*() { return *m_value; }
    const Json &operator*() const { return *m_value; }
    Json *operator->() { return m_value.get(); }
    const Json *operator->() const { return m_value.get(); }
    bool operator==(const OwnedJson &o) const;

private:
    std::unique_ptr<Json> m_value;
};

} // namespace zd
