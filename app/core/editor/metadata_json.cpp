/*
 * Converts node metadata between JSON and QVariant. Scalars become plain variants, while an object
 * or array is wrapped whole in a shared, immutable JsonValue, which the way back hands out with
 * its key order intact. The spatial tombstone is a type of its own without data, and it is written
 * out as null.
 */
#include "core/editor/metadata_json.h"

#include "utils/json_util.h"

#include <QVariantList>
#include <QVariantMap>
#include <nlohmann/json.hpp>

namespace zd {

bool JsonValue::operator==(const JsonValue &other) const {
    // Covers copies sharing one value and two empty holders; a single empty holder equals nothing
    // else.
    if (value == other.value)
        return true;
    if (!value || !other.value)
        return false;
    return *value == *other.value;
}

QVariant jsonVariant(const Json &j) { return QVariant::fromValue(JsonValue{std::make_shared<const Json>(j)}); }

const Json *variantJson(const QVariant &v) {
    if (v.metaType() != QMetaType::fromType<JsonValue>())
        return nullptr;
    // The temporary dies here, but the variant still owns the JSON: the pointer is good only while
    // `v` or a copy of it lives.
    return v.value<JsonValue>().value.get();
}

bool variantIsJsonObject(const QVariant &v) {
    if (v.metaType() == QMetaType::fromType<QVariantMap>())
        return true;
    const Json *j = variantJson(v);
    return j && j->is_object();
}

QVariant spatialTombstone() { return QVariant::fromValue(SpatialTombstone{}); }
bool isSpatialTombstone(const QVariant &v) { return v.metaType() == QMetaType::fromType<SpatialTombstone>(); }

QVariant jsonToVariant(const Json &j) {
    if (j.is_string())
        return fromStd(j.get<std::string>());
    if (j.is_boolean())
        return j.get<bool>();
    if (j.is_number_integer())
        return QVariant::fromValue<qint64>(j.get<qint64>());
    if (j.is_number_float())
        return j.get<double>();
    if (j.is_null())
        return {};
    return jsonVariant(j);
}

Json variantToJson(const QVariant &v) {
    // Must precede the switch, where a JsonValue would reach the default branch and be turned into
    // a string.
    if (const Json *j = variantJson(v))
        return *j;
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return nullptr;
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QString:
        return toStd(v.toString());
    case QMetaType::QVariantMap: {
        Json o = Json::object();
        const QVariantMap m = v.toMap();
        // QVariantMap iterates in key order, so an object built here comes out sorted.
        for (auto it = m.begin(); it != m.end(); ++it)
            o[toStd(it.key())] = variantToJson(it.value());
        return o;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        Json a = Json::array();
        for (const QVariant &e : v.toList())
            a.push_back(variantToJson(e));
        return a;
    }
    default:
        // Without this test the marker would become a string instead of null.
        if (isSpatialTombstone(v))
            return nullptr;
        return toStd(v.toString());
    }
}

} // namespace zd
