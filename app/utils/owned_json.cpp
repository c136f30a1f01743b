/*
 * Keeps a JSON value behind a unique_ptr that is never null, which the unchecked dereferences here
 * and in the header rely on. Copies duplicate the value, while moves only pass pointers around.
 */
#include "utils/owned_json.h"

#include <nlohmann/json.hpp>

namespace zd {

OwnedJson::OwnedJson() : m_value(std::make_unique<Json>(Json::object())) {}
OwnedJson::OwnedJson(const Json &value) : m_value(std::make_unique<Json>(value)) {}
OwnedJson::OwnedJson(Json &&value) : m_value(std::make_unique<Json>(std::move(value))) {}
OwnedJson::OwnedJson(const OwnedJson &other) : m_value(std::make_unique<Json>(*other.m_value)) {}
// A moved-from value is left holding null rather than nothing, so get() stays valid.
OwnedJson::OwnedJson(OwnedJson &&other) noexcept : m_value(std::move(other.m_value)) {
    other.m_value = std::make_unique<Json>();
}
OwnedJson &OwnedJson::operator=(const OwnedJson &other) {
    // Assigns into the existing node, so a reference from get() still refers to this object's
    // value.
    if (this != &other)
        *m_value = *other.m_value;
    return *this;
}
OwnedJson &OwnedJson::operator=(OwnedJson &&other) noexcept {
    // Swapping leaves the source holding this object's former value, not null.
    if (this != &other)
        std::swap(m_value, other.m_value);
    return *this;
}
OwnedJson::~OwnedJson() = default;

bool OwnedJson::operator==(const OwnedJson &o) const { return *m_value == *o.m_value; }

} // namespace zd
