/*
 * Translates whole value trees between JSON and QVariant, one switch per direction, with lists and
 * maps recursing into the same function for their elements. A round trip keeps the content but not
 * always the type: a QStringList returns as a QVariantList, and an unsigned number that fits a
 * signed 64-bit integer returns signed.
 */
#include "services/windows/window_values.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QVariantList>
#include <QVariantMap>

namespace zd {

QVariant plainFromJson(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null:
    // Both give an invalid QVariant, which `jsonFromPlain` turns back into null.
    case Json::value_t::discarded:
        return QVariant();
    case Json::value_t::boolean:
        return QVariant(value.get<bool>());
    case Json::value_t::number_integer:
        return QVariant(static_cast<qlonglong>(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned: {
        const auto u = value.get<std::uint64_t>();
        // Up to 9223372036854775807 the number is stored signed, so a small value has the same
        // type however the JSON tagged it; only larger ones stay unsigned.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<qlonglong>::max()))
            return QVariant(static_cast<qlonglong>(u));
        return QVariant(static_cast<qulonglong>(u));
    }
    case Json::value_t::number_float:
        return QVariant(value.get<double>());
    case Json::value_t::string:
        return QVariant(QString::fromStdString(value.get_ref<const std::string &>()));
    case Json::value_t::binary: {
        const auto &bytes = value.get_binary();
        // The explicit length keeps zero bytes inside the data.
        return QVariant(QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    }
    case Json::value_t::array: {
        QVariantList list;
        list.reserve(static_cast<qsizetype>(value.size()));
        for (const Json &element : value)
            list.append(plainFromJson(element));
        return list;
    }
    case Json::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), plainFromJson(it.value()));
        return map;
    }
    }
    return QVariant();
}

Json jsonFromPlain(const QVariant &value) {
    switch (value.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return Json();
    case QMetaType::Bool:
        return Json(value.toBool());
    case QMetaType::Int:
    case QMetaType::LongLong:
        return Json(static_cast<std::int64_t>(value.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return Json(static_cast<std::uint64_t>(value.toULongLong()));
    case QMetaType::Double:
        return Json(value.toDouble());
    case QMetaType::QString:
        return Json(value.toString().toStdString());
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // The explicit binary value matters: a plain vector of bytes would become a JSON array of
        // numbers.
        return Json::binary(std::vector<std::uint8_t>(bytes.cbegin(), bytes.cend()));
    }
    case QMetaType::QStringList: {
        Json out = Json::array();
        for (const QString &s : value.toStringList())
            out.push_back(s.toStdString());
        return out;
    }
    case QMetaType::QVariantList: {
        Json out = Json::array();
        for (const QVariant &element : value.toList())
            out.push_back(jsonFromPlain(element));
        return out;
    }
    case QMetaType::QVariantMap: {
        // Starting from an object keeps an empty map as {} instead of null; the list cases start
        // from an array for the same reason.
        Json out = Json::object();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            out[it.key().toStdString()] = jsonFromPlain(it.value());
        return out;
    }
    default:
        // Thrown from any depth, so one unsupported element, even a `float`, fails the whole
        // conversion.
        throw FormatError(QStringLiteral("not a plain value: ") + QString::fromLatin1(value.typeName()));
    }
}

} // namespace zd
