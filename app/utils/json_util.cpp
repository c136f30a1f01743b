#include "utils/json_util.h"

#include <nlohmann/json.hpp>

namespace zd {

std::string toStd(const QString &s) {
    const QByteArray u = s.toUtf8();
    return std::string(u.constData(), static_cast<size_t>(u.size()));
}

QString fromStd(const std::string &s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::optional<Json> parseJson(const QByteArray &utf8) {
    Json j = Json::parse(utf8.constBegin(), utf8.constEnd(), nullptr, false);
    if (j.is_discarded())
        return std::nullopt;
    return j;
}

std::optional<Json> parseJson(const QString &text) {
    return parseJson(text.toUtf8());
}

QByteArray dumpJson(const Json &j) {
    const std::string s = j.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

QString dumpJsonString(const Json &j) {
    return QString::fromUtf8(dumpJson(j));
}

namespace {
const Json *field(const Json &obj, const char *key) {
    if (!obj.is_object())
        return nullptr;
    const auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}
} // namespace

QString jsonString(const Json &obj, const char *key, const QString &fallback) {
    return jsonOptString(obj, key).value_or(fallback);
}

std::optional<QString> jsonOptString(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_string())
        return std::nullopt;
    return fromStd(v->get_ref<const std::string &>());
}

bool jsonBool(const Json &obj, const char *key, bool fallback) {
    const Json *v = field(obj, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

qint64 jsonInt(const Json &obj, const char *key, qint64 fallback) {
    return jsonOptInt(obj, key).value_or(fallback);
}

std::optional<qint64> jsonOptInt(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v)
        return std::nullopt;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        if (d >= -9.2e18 && d <= 9.2e18)
            return static_cast<qint64>(d);
    }
    return std::nullopt;
}

double jsonDouble(const Json &obj, const char *key, double fallback) {
    return jsonOptDouble(obj, key).value_or(fallback);
}

std::optional<double> jsonOptDouble(const Json &obj, const char *key) {
    const Json *v = field(obj, key);
    if (!v || !v->is_number())
        return std::nullopt;
    return v->get<double>();
}

QStringList jsonStringList(const Json &obj, const char *key) {
    QStringList out;
    const Json *v = field(obj, key);
    if (!v || !v->is_array())
        return out;
    for (const Json &e : *v)
        if (e.is_string())
            out << fromStd(e.get_ref<const std::string &>());
    return out;
}

Json toJsonArray(const QStringList &list) {
    Json a = Json::array();
    for (const QString &s : list)
        a.push_back(toStd(s));
    return a;
}

} // namespace zd
