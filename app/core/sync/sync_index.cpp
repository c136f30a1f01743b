#include "core/sync/sync_index.h"

#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QTimeZone>

#include <cmath>

namespace zd::sync {
namespace {

qint64 readNumber(const Json &row, const char *key) {
    const auto it = row.find(key);
    if (it == row.end() || it->is_null())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
            throw FormatError(QStringLiteral("index row \"%1\" out of range").arg(QLatin1StringView(key)));
        return static_cast<qint64>(v);
    }
    throw FormatError(QStringLiteral("index row \"%1\" is not a number").arg(QLatin1StringView(key)));
}

QString isoOf(const QDateTime &t, bool utc) {
    // Qt keeps milliseconds only, so the six-digit form never arises here.
    QString text = t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (utc)
        text += QLatin1Char('Z');
    return text;
}

QByteArray documentText(const Catalogue &files, const char *stampKey, const QString &stamp) {
    Json doc = Json::object();
    doc["version"] = 3;
    doc["capabilities"] = Json::array({"hash"});
    Json rows = Json::object();
    auto &obj = rows.get_ref<Json::object_t &>();
    obj.reserve(static_cast<size_t>(files.size()));
    for (const auto &[path, idx] : files)
        obj.emplace_back(toStd(path), idx.toJson());
    doc["files"] = std::move(rows);
    doc[stampKey] = toStd(stamp);
    return dumpJson(doc);
}

} // namespace

Json Idx::toJson() const {
    Json j = Json::object();
    j["ts"] = ts;
    j["size"] = size;
    if (hash)
        j["hash"] = toStd(*hash);
    if (deleted)
        j["deleted"] = true;
    return j;
}

Idx Idx::fromDyn(const Json &value) {
    static const Json empty = Json::object();
    const Json &row = value.is_object() ? value : empty;
    Idx idx;
    idx.ts = readNumber(row, "ts");
    idx.size = readNumber(row, "size");
    if (const auto it = row.find("hash"); it != row.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("index row \"hash\" is not text"));
        idx.hash = fromStd(it->get<std::string>());
    }
    if (const auto it = row.find("deleted"); it != row.end())
        idx.deleted = it->is_boolean() && it->get<bool>();
    return idx;
}

const char *mergeActionName(MergeAction action) {
    switch (action) {
    case MergeAction::noop:
        return "noop";
    case MergeAction::download:
        return "download";
    case MergeAction::upload:
        return "upload";
    case MergeAction::deleteFile:
        return "delete";
    case MergeAction::conflict:
        return "conflict";
    case MergeAction::defer:
        return "defer";
    }
    return "?";
}

namespace indexdoc {

QString isoUtcNow() {
    return isoOf(QDateTime::currentDateTimeUtc(), true);
}

QString isoLocalNow() {
    return isoOf(QDateTime::currentDateTime(), false);
}

QByteArray remoteDocument(const Catalogue &files) {
    return documentText(files, "updatedAt", isoUtcNow());
}

QByteArray baseDocument(const Catalogue &files) {
    return documentText(files, "savedAt", isoLocalNow());
}

ReadCatalogue catalogueOf(const Json &document, const std::function<bool(const QString &)> &keep) {
    ReadCatalogue out;
    if (!document.is_object())
        return out;
    const auto it = document.find("files");
    if (it == document.end() || it->is_null())
        return out;
    if (!it->is_object())
        throw FormatError(QStringLiteral("index \"files\" is not an object"));
    Catalogue files;
    for (const auto &[key, value] : it->items()) {
        const QString path = fromStd(key);
        if (!keep(path))
            continue;
        files.insert(path, Idx::fromDyn(value));
    }
    out.files = std::move(files);
    return out;
}

} // namespace indexdoc

bool indexContentEquals(const Catalogue &a, const Catalogue &b) {
    if (a.size() != b.size())
        return false;
    for (const auto &[path, ra] : a) {
        const Idx *rb = b.find(path);
        if (!rb || ra.deleted != rb->deleted || ra.size != rb->size)
            return false;
        if (ra.hash && rb->hash) {
            if (*ra.hash != *rb->hash)
                return false;
        } else if (ra.hash != rb->hash || ra.ts != rb->ts) {
            return false;
        }
    }
    return true;
}

} // namespace zd::sync
