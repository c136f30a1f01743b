#pragma once
// The small readers and finding makers every rule group of the stored-note validator shares.
// Internal to the validator's sources.
#include "core/derived/v2_schema_validator.h"

#include <nlohmann/json.hpp>

#include <QStringList>
#include <initializer_list>

namespace zd::schema_rules {

// "{a, b, c}"
inline QString setText(std::initializer_list<const char *> values) {
    QStringList parts;
    for (const char *v : values)
        parts.append(QString::fromLatin1(v));
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

inline bool isOneOf(const Json &value, std::initializer_list<const char *> values) {
    if (!value.is_string())
        return false;
    const std::string &s = value.get_ref<const std::string &>();
    for (const char *v : values)
        if (s == v)
            return true;
    return false;
}

// The value as the messages write it: a text as it stands, "null" for none, else its JSON.
inline QString valueText(const Json *value) {
    if (!value || value->is_null())
        return QStringLiteral("null");
    if (value->is_string())
        return fromStd(value->get<std::string>());
    return dumpJsonString(*value);
}

inline const Json *member(const Json &object, const char *key) {
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Present and not null.
inline bool present(const Json *value) { return value && !value->is_null(); }

inline bool isNonNegativeInteger(const Json *value) {
    if (!value || !value->is_number_integer())
        return false;
    return value->is_number_unsigned() || value->get<qint64>() >= 0;
}

inline ValidationError finding(const char *code, QString path, QString message,
                               ValidationSeverity severity = ValidationSeverity::error) {
    return ValidationError{QString::fromLatin1(code), std::move(path), std::move(message), severity};
}

// "<what> must be one of {..}, got: v"
inline QString oneOfMessage(const char *what, std::initializer_list<const char *> values, const Json *value) {
    return QString::fromLatin1(what) + QStringLiteral(" must be one of ") + setText(values) + QStringLiteral(", got: ") +
           valueText(value);
}

} // namespace zd::schema_rules
