/*
 * Reads single values out of an action call's JSON and builds the small pieces the action lists
 * share. The readers go through one lookup that treats a missing name, a null and a parameter set
 * that is not an object alike, and then differ in how they take a value of the wrong kind.
 */
#include "services/builtin_actions/builtin_params.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace zd::builtin {

namespace {

const Json *valueOf(const SharedJson &params, const char *name) {
    const Json &p = params.get();
    if (!p.is_object())
        return nullptr;
    const auto it = p.find(name);
    if (it == p.end() || it->is_null())
        return nullptr;
    // Points into the caller's JSON, so it may be used only while `params` lives and is unchanged.
    return &*it;
}

[[noreturn]] void wrongKind(const char *name, const char *kind) {
    throw StateError(QStringLiteral("Parameter \"") + QString::fromUtf8(name) + QStringLiteral("\" must be ") +
                     QString::fromUtf8(kind) + u'.');
}

} // namespace

std::optional<QString> optText(const SharedJson &params, const char *name) {
    const Json *v = valueOf(params, name);
    if (!v)
        return std::nullopt;
    if (!v->is_string())
        wrongKind(name, "text");
    return fromStd(v->get<std::string>());
}

QString text(const SharedJson &params, const char *name) { return optText(params, name).value_or(QString()); }

QString previewText(const SharedJson &params, const char *name, const QString &fallback) {
    const Json *v = valueOf(params, name);
    if (!v)
        return fallback;
    // A number 5 comes out as 5 and a list as its JSON text, so a preview can show a value that
    // the handler will refuse.
    return v->is_string() ? fromStd(v->get<std::string>()) : fromStd(v->dump());
}

qint64 integer(const SharedJson &params, const char *name, qint64 fallback) {
    const Json *v = valueOf(params, name);
    if (!v)
        return fallback;
    if (v->is_number_integer())
        return v->get<qint64>();
    if (v->is_number_float()) {
        const double d = v->get<double>();
        // 3.0 gives 3, while 3.5 falls through to the error. The bound stays below 2^53, where a
        // double still holds each whole number exactly, and keeps the cast within range.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15)
            return static_cast<qint64>(d);
    }
    wrongKind(name, "an integer");
}

std::optional<QStringList> optTextList(const SharedJson &params, const char *name) {
    const Json *v = valueOf(params, name);
    if (!v)
        return std::nullopt;
    if (!v->is_array())
        wrongKind(name, "a list of texts");
    QStringList out;
    for (const Json &item : *v) {
        // One wrong item refuses the whole list; nothing is skipped or converted.
        if (!item.is_string())
            wrongKind(name, "a list of texts");
        out.append(fromStd(item.get<std::string>()));
    }
    return out;
}

ActionParam param(const char *name, ActionParamType type, bool required, const QString &description) {
    ActionParam p;
    p.name = QString::fromUtf8(name);
    p.type = type;
    p.required = required;
    p.description = description;
    return p;
}

QString quoted(const QString &text) { return u'"' + text + u'"'; }

ActionResult success(ActionResultType type, std::optional<Json> data, std::optional<QString> message) {
    ActionResult r;
    r.success = true;
    r.resultType = type;
    // Without data the result keeps its default `data`.
    if (data)
        r.data = SharedJson(std::move(*data));
    r.message = std::move(message);
    return r;
}

} // namespace zd::builtin
