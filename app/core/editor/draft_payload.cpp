#include "core/editor/draft_payload.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include <string>
#include <unordered_map>
#include <vector>

namespace zd::draft {

QString idJson(const QString &id) { return fromStd(Json(toStd(id)).dump()); }

QString envelopeText(qint64 updatedAtMs, const std::vector<const QString *> &idJson,
                     const std::vector<const QString *> &blockJson) {
    const QString head = QStringLiteral("{\"format\":\"") + QLatin1String(kFormat) +
                         QStringLiteral("\",\"schema_version\":") + QString::number(kSchemaVersion) +
                         QStringLiteral(",\"payload_kind\":\"") + QLatin1String(kPayloadKind) +
                         QStringLiteral("\",\"updated_at\":") + QString::number(updatedAtMs) +
                         QStringLiteral(",\"doc\":{\"root\":[");
    const QLatin1String middle("],\"blocks\":{");
    const QLatin1String tail("}}}");
    qsizetype total = head.size() + middle.size() + tail.size();
    for (size_t i = 0; i < blockJson.size(); ++i)
        total += blockJson[i]->size() + 2 * idJson[i]->size() + 3;
    // One pass of copies into a string of the final size.
    QString s(total, Qt::Uninitialized);
    QChar *out = s.data();
    auto put = [&out](const QString &part) {
        std::copy_n(part.constData(), part.size(), out);
        out += part.size();
    };
    auto putLatin1 = [&out](QLatin1String part) {
        for (char c : part)
            *out++ = QLatin1Char(c);
    };
    put(head);
    for (size_t i = 0; i < idJson.size(); ++i) {
        if (i)
            *out++ = QLatin1Char(',');
        put(*idJson[i]);
    }
    putLatin1(middle);
    for (size_t i = 0; i < idJson.size(); ++i) {
        if (i)
            *out++ = QLatin1Char(',');
        put(*idJson[i]);
        *out++ = QLatin1Char(':');
        put(*blockJson[i]);
    }
    putLatin1(tail);
    s.truncate(out - s.constData());
    return s;
}

Json envelopeMap(qint64 updatedAtMs, const QStringList &root, const std::vector<const Json *> &blocks) {
    Json m = Json::object();
    m["format"] = kFormat;
    m["schema_version"] = kSchemaVersion;
    m["payload_kind"] = kPayloadKind;
    m["updated_at"] = updatedAtMs;
    Json doc = Json::object();
    Json r = Json::array();
    auto &ids = r.get_ref<Json::array_t &>();
    ids.reserve(size_t(root.size()));
    for (const QString &id : root)
        ids.emplace_back(toStd(id));
    doc["root"] = std::move(r);
    Json b = Json::object();
    // Ids are unique: append without the ordered map's linear key search.
    auto &members = b.get_ref<Json::object_t &>();
    members.reserve(size_t(root.size()));
    for (int i = 0; i < root.size(); ++i)
        members.emplace_back(toStd(root[i]), *blocks[size_t(i)]);
    // Moved, not copied: each block is copied once, from its record into the map.
    doc["blocks"] = std::move(b);
    m["doc"] = std::move(doc);
    return m;
}

Json rawMarkdownBlock(const QString &id, const QString &markdown) {
    Json b = Json::object();
    b["id"] = toStd(id);
    b["type"] = "raw";
    Json c = Json::object();
    c["raw_kind"] = "markdown";
    c["raw"] = toStd(markdown);
    b["content"] = c;
    return b;
}

} // namespace zd::draft
