#pragma once
// Appends a member to a JSON object whose keys the caller knows to be new. The ordered
// object's own keyed insert searches its keys one by one, which makes a large object
// quadratic to build. Included by the tag sources only (it pulls in the whole JSON header).
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

namespace zd::tagjson {

inline void appendNew(Json &object, const QString &key, Json value) {
    object.get_ref<Json::object_t &>().emplace_back(toStd(key), std::move(value));
}

} // namespace zd::tagjson
