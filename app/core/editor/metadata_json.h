#pragma once
// JSON values held in node metadata. Structured metadata of the draft payload (opaque block
// records, raw passthrough, spatial records, canvas data, section and table settings) keeps
// its exact JSON, key order included, inside a QVariant; scalars are held as plain values.
#include <QMetaType>
#include <QVariant>
#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace zd {

using Json = nlohmann::ordered_json;

struct JsonValue {
    std::shared_ptr<const Json> value;
    bool operator==(const JsonValue &other) const;
};

// The marker left in "qxSpatial" when a block's spatial record was removed.
struct SpatialTombstone {
    bool operator==(const SpatialTombstone &) const { return true; }
};

QVariant jsonVariant(const Json &j);
// The JSON held by a JsonValue variant; none for anything else.
const Json *variantJson(const QVariant &v);
bool variantIsJsonObject(const QVariant &v);
QVariant spatialTombstone();
bool isSpatialTombstone(const QVariant &v);

// Scalars become plain variants (string, integer, double, bool), objects and arrays JsonValue.
QVariant jsonToVariant(const Json &j);
// Inverse of jsonToVariant; QVariantMap and QVariantList become objects and arrays.
Json variantToJson(const QVariant &v);

} // namespace zd

Q_DECLARE_METATYPE(zd::JsonValue)
Q_DECLARE_METATYPE(zd::SpatialTombstone)
