/*
 * Turns a drawn thumbnail into JSON bytes and back, and decides whether stored bytes may still be
 * shown. The encoder writes the picture as Base64 beside the facts it was drawn for, and the
 * reader compares those facts with the caller's expectation before it decodes the picture. A
 * mismatch gives no result while malformed content raises FormatError, so a caller can tell a
 * stale copy from a damaged one. The name functions at the end map a note id to its blob key and a
 * file name back to the id.
 */
#include "views/thumbnails/thumbnail_disk_record.h"

#include "utils/errors.h"
#include "utils/json_util.h"

#include <QCryptographicHash>
#include <QRegularExpression>

#include <cmath>
#include <nlohmann/json.hpp>

namespace zd {

namespace {

const QByteArray kThumbDiskPngMagic("\x89PNG\r\n\x1a\n", 8);

// "schema" and "updated_ms": a number truncated to an integer, -1 when absent; any other
// type is damage.
qint64 thumbDiskInteger(const Json &record, const char *key) {
    const auto it = record.find(key);
    // The -1 can never equal kSchema, so a record without a schema ends up stale, not damaged.
    if (it == record.end())
        return -1;
    if (!it->is_number())
        throw FormatError(QStringLiteral("\"%1\" is not a number").arg(QString::fromLatin1(key)));
    const double v = it->get<double>();
    if (!std::isfinite(v))
        throw FormatError(QStringLiteral("\"%1\" is not a finite number").arg(QString::fromLatin1(key)));
    // Truncation goes towards zero: 36.9 reads as 36 and -1.5 as -1.
    return qint64(std::trunc(v));
}

// An absent or null text reads as empty, so it matches an expectation whose text is empty too.
QString thumbDiskText(const Json &record, const char *key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw FormatError(QStringLiteral("\"%1\" is not a text").arg(QString::fromLatin1(key)));
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

// The values are hashed by position in a JSON array. Adding, removing or reordering one changes
// the hashes, which makes the copies already on disk stale. A missing font family is written as
// null and so differs from an empty name.
QString EffectiveStyle::hash() const {
    Json j = Json::array({paperHex.toStdString(), inkHex.toStdString(),
                          fontFamily ? Json(fontFamily->toStdString()) : Json(nullptr), paperStyle.toStdString(), lined,
                          lineColor.toStdString(), lineStyle.toStdString(), lineHeight, showDecorations, fontSize});
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(j.dump()), QCryptographicHash::Sha256);
    // Sixteen hex digits keep the first 8 of the 32 digest bytes.
    return QString::fromLatin1(digest.toHex().left(16));
}

QByteArray ThumbnailDiskRecord::encode() const {
    Json j = Json::object();
    j["schema"] = kSchema;
    j["updated_ms"] = updatedMs;
    j["title"] = title.toStdString();
    j["sections"] = sections;
    j["style"] = styleHash.toStdString();
    // The key is left out when nothing is pending; the reader takes its absence as an empty list.
    if (!diagramPending.isEmpty()) {
        Json list = Json::array();
        for (const QString &id : diagramPending)
            list.push_back(id.toStdString());
        j["diagram_pending"] = std::move(list);
    }
    j["png_b64"] = png.toBase64().toStdString();
    return QByteArray::fromStdString(j.dump());
}

std::optional<ThumbnailDiskRead> readThumbnailDiskRecord(const QByteArray &utf8, const ThumbnailDiskExpectation &expect) {
    // Checked before parsing, so an oversized record costs no parse.
    if (utf8.size() > ThumbnailDiskRecord::kMaxRecordBytes)
        throw FormatError(QStringLiteral("the record has %1 bytes, more than a thumbnail can").arg(utf8.size()));
    Json record;
    try {
        record = Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const nlohmann::json::exception &e) {
        throw FormatError(QStringLiteral("not JSON: ") + errorMessage(e));
    }
    if (!record.is_object())
        throw FormatError(QStringLiteral("not a JSON object"));
    // Types are checked before any comparison, so a key of the wrong type raises even when the
    // record would also be stale.
    const qint64 schema = thumbDiskInteger(record, "schema");
    const qint64 updated = thumbDiskInteger(record, "updated_ms");
    const auto pngIt = record.find("png_b64");
    if (pngIt != record.end() && !pngIt->is_string() && !pngIt->is_null())
        throw FormatError(QStringLiteral("\"png_b64\" is not a text"));
    const auto sectionsIt = record.find("sections");
    if (sectionsIt != record.end() && !sectionsIt->is_boolean() && !sectionsIt->is_null())
        throw FormatError(QStringLiteral("\"sections\" is not a bool"));
    const bool sections = sectionsIt != record.end() && sectionsIt->is_boolean() && sectionsIt->get<bool>();
    const QString title = thumbDiskText(record, "title");
    const QString style = thumbDiskText(record, "style");
    if (schema != ThumbnailDiskRecord::kSchema || updated != expect.updatedMs || sections != expect.sections ||
        title != expect.title || style != expect.styleHash)
        return std::nullopt;
    // A record that fits the note but carries no picture counts as stale, so it gives no result
    // instead of an error.
    if (pngIt == record.end() || !pngIt->is_string() || pngIt->get<std::string>().empty())
        return std::nullopt;
    const QByteArray b64 = QByteArray::fromStdString(pngIt->get<std::string>());
    // The default decoding skips illegal characters without a word; aborting is what lets damage
    // be noticed here.
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(b64, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw FormatError(QStringLiteral("\"png_b64\" is not Base64"));
    if (!decoded.decoded.startsWith(kThumbDiskPngMagic))
        throw FormatError(QStringLiteral("\"png_b64\" does not hold a PNG"));
    ThumbnailDiskRead out;
    out.png = *decoded;
    if (const auto pending = record.find("diagram_pending"); pending != record.end() && pending->is_array())
        for (const Json &item : *pending)
            if (item.is_string())
                out.pendingIds << QString::fromStdString(item.get<std::string>());
    return out;
}

std::optional<QString> thumbnailBlobKey(const QString &noteId) {
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    if (!shape.match(noteId).hasMatch())
        return std::nullopt;
    return QStringLiteral("thumbnails/") + noteId;
}

std::optional<QString> noteIdOfThumbnailFile(const QString &fileName) {
    static const QString suffix = QStringLiteral(".enc.json");
    if (!fileName.endsWith(suffix))
        return std::nullopt;
    const QString id = fileName.left(fileName.size() - suffix.size());
    // The shape check is shared with the key builder: "abc.enc.json" gives "abc", while
    // ".enc.json" leaves an empty id and is refused.
    if (!thumbnailBlobKey(id))
        return std::nullopt;
    return id;
}

} // namespace zd
