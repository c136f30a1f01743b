#pragma once
// Typed reads of stored derived data that refuse a value of the wrong JSON type with a
// FormatError naming the key, where json_util's readers fall back silently. A JSON null
// counts as absent for optional values.
#include "utils/errors.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <optional>

namespace zd::strict {

inline const Json *member(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

[[noreturn]] inline void wrongType(const char *key, const char *expected) {
    throw FormatError(QStringLiteral("\"%1\" is not %2").arg(QString::fromUtf8(key), QString::fromUtf8(expected)));
}

inline QString text(const Json &obj, const char *key, const QString &fallback = {}) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_string())
        wrongType(key, "text");
    return fromStd(v->get_ref<const std::string &>());
}

inline std::optional<QString> optText(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_string())
        wrongType(key, "text");
    return fromStd(v->get_ref<const std::string &>());
}

inline qint64 integer(const Json &obj, const char *key, qint64 fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_number_integer())
        wrongType(key, "an integer");
    return v->get<qint64>();
}

inline bool boolean(const Json &obj, const char *key, bool fallback) {
    const Json *v = member(obj, key);
    if (!v)
        return fallback;
    if (!v->is_boolean())
        wrongType(key, "true or false");
    return v->get<bool>();
}

inline std::optional<double> optNumber(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return std::nullopt;
    if (!v->is_number())
        wrongType(key, "a number");
    return v->get<double>();
}

// The member when it is an object; none when absent; raises for another type.
inline const Json *optObject(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_object())
        wrongType(key, "an object");
    return v;
}

inline const Json *optArray(const Json &obj, const char *key) {
    const Json *v = member(obj, key);
    if (!v || v->is_null())
        return nullptr;
    if (!v->is_array())
        wrongType(key, "an array");
    return v;
}

inline const Json &emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

} // namespace zd::strict
