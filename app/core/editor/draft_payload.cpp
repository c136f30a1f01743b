#include "core/editor/draft_payload.h"

#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <QStringDecoder>

#include <algorithm>
#include <future>
#include <thread>

#include <string>
#include <unordered_map>
#include <vector>

namespace zd::draft {

QByteArray docText(const QString &envelope) {
    // The envelope's head holds no text of the user's, so the first "doc" key is the member.
    static const QLatin1String key(",\"doc\":{\"root\":[");
    const qsizetype at = QStringView(envelope).left(256).indexOf(key);
    if (at < 0 || !envelope.endsWith(QLatin1String("}}}")))
        return {};
    const qsizetype from = at + 7;
    return QStringView(envelope).sliced(from, envelope.size() - 1 - from).toUtf8();
}

QString idJson(const QString &id) { return fromStd(Json(toStd(id)).dump()); }

QString envelopeHead(qint64 updatedAtMs) {
    return QStringLiteral("{\"format\":\"") + QLatin1String(kFormat) + QStringLiteral("\",\"schema_version\":") +
           QString::number(kSchemaVersion) + QStringLiteral(",\"payload_kind\":\"") + QLatin1String(kPayloadKind) +
           QStringLiteral("\",\"updated_at\":") + QString::number(updatedAtMs) + QStringLiteral(",\"doc\":{\"root\":[");
}

QChar *putUtf8(QChar *out, QByteArrayView utf8) {
    // Each call stands alone, and a byte order mark is text like any other (as fromUtf8 has it).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder.appendToBuffer(out, utf8);
}

QString envelopeText(qint64 updatedAtMs, const std::vector<const QString *> &idJson,
                     const std::vector<const QByteArray *> &blockJson) {
    const QString head = envelopeHead(updatedAtMs);
    const QLatin1String middle(kEnvelopeMiddle);
    const QLatin1String tail(kEnvelopeTail);
    // A block's UTF-8 never takes more UTF-16 units than it has bytes.
    qsizetype total = head.size() + middle.size() + tail.size();
    for (size_t i = 0; i < blockJson.size(); ++i)
        total += blockJson[i]->size() + 2 * idJson[i]->size() + 3;
    // One pass of copies into a string of at least the final size.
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
        out = putUtf8(out, *blockJson[i]);
    }
    putLatin1(tail);
    s.truncate(out - s.constData());
    return s;
}

Json envelopeMap(qint64 updatedAtMs, const QStringList &root, const std::vector<const Json *> &blocks) {
    std::vector<std::string> ids;
    ids.reserve(size_t(root.size()));
    for (const QString &id : root)
        ids.push_back(toStd(id));
    std::vector<const std::string *> keys;
    keys.reserve(ids.size());
    for (const std::string &id : ids)
        keys.push_back(&id);
    return envelopeMap(updatedAtMs, keys, blocks);
}

Json envelopeMap(qint64 updatedAtMs, const std::vector<const std::string *> &root, const std::vector<const Json *> &blocks) {
    // From this many blocks on, the records are copied in parts on worker threads.
    constexpr size_t kSplitBlocks = 2'000;
    constexpr size_t kMaxParts = 4;
    Json m = Json::object();
    m["format"] = kFormat;
    m["schema_version"] = kSchemaVersion;
    m["payload_kind"] = kPayloadKind;
    m["updated_at"] = updatedAtMs;
    Json doc = Json::object();
    Json r = Json::array();
    auto &ids = r.get_ref<Json::array_t &>();
    ids.reserve(root.size());
    for (const std::string *id : root)
        ids.emplace_back(*id);
    doc["root"] = std::move(r);
    Json b = Json::object();
    // Ids are unique: append without the ordered map's linear key search.
    auto &members = b.get_ref<Json::object_t &>();
    const size_t count = std::min(root.size(), blocks.size());
    // Each block is copied once, from its record into its slot (the records are only read),
    // then moved in beside its key.
    std::vector<Json> values(count);
    const auto copyRange = [&values, &blocks](size_t from, size_t to) {
        for (size_t i = from; i < to; ++i)
            values[i] = *blocks[i];
    };
    const size_t parts = count < kSplitBlocks ? 1 : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kMaxParts);
    const size_t per = (count + parts - 1) / parts;
    std::vector<std::future<void>> rest;
    for (size_t from = per; from < count; from += per)
        rest.push_back(std::async(std::launch::async, copyRange, from, std::min(count, from + per)));
    copyRange(0, std::min(per, count));
    for (auto &part : rest)
        part.get();
    members.reserve(count);
    for (size_t i = 0; i < count; ++i)
        members.emplace_back(*root[i], std::move(values[i]));
    // Moved, not copied.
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
