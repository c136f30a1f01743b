/*
 * Turns a note's history records into JSON and back, checks the names that stored data may turn
 * into file paths, and derives the fingerprints by which equal content is recognised. Reading goes
 * from HistoryMeta::fromJson through SnapshotMeta::fromJson for each entry, and a fault in a
 * required member raises FormatError out of both. Ink takes another path: a blob is decoded,
 * written as rounded text and hashed, so its key depends on the exact text format. The functions
 * share no changing state and can be called in any order.
 */
#include "core/history/history_meta.h"

#include "core/crypto/crypto.h"
#include "core/ink/ink_model.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QTimeZone>
#include <array>
#include <cstdio>

namespace zd {

namespace {

QString requiredString(const Json &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        throw FormatError(QStringLiteral("snapshot member \"%1\" missing or not text").arg(QLatin1String(key)));
    return QString::fromStdString(it->get<std::string>());
}

// Signed and unsigned integers pass. A real such as 5.0 does not, since the JSON library keeps it
// as another number type.
qint64 requiredInteger(const Json &j, const char *key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer())
        throw FormatError(QStringLiteral("snapshot member \"%1\" missing or not an integer").arg(QLatin1String(key)));
    return it->get<qint64>();
}

} // namespace

// ---- names ----

bool isHistoryNoteId(const QString &noteId) {
    // The first character class has no dot, so ".." is refused, and no path separator is allowed
    // at all; the id can then be joined to the history folder as a single name.
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return shape.match(noteId).hasMatch();
}

bool isSnapshotFileName(const QString &name) {
    // Must accept what NoteHistoryService::formatFilename produces, with and without the counter,
    // because SnapshotMeta::fromJson rejects the whole entry over its name.
    static const QRegularExpression shape(QStringLiteral("^[0-9]{8}_[0-9]{6}(_[0-9]{1,9})?\\.hist\\.enc$"));
    return shape.match(name).hasMatch();
}

bool isInkContentKey(const QString &key) {
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}$"));
    return shape.match(key).hasMatch();
}

// ---- date-time text ----

QString historyDateTimeText(const QDateTime &time) {
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

std::optional<QDateTime> parseHistoryDateTime(const QString &text) {
    // Text with milliseconds is tried first, then the form without them; the fraction is cut only
    // when both fail.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid())
        t = QDateTime::fromString(text, Qt::ISODate);
    if (!t.isValid()) {
        // Fractions longer than milliseconds ("…05.123456"): keep the milliseconds.
        static const QRegularExpression fraction(QStringLiteral("^(.*T\\d\\d:\\d\\d:\\d\\d\\.\\d{3})\\d+(.*)$"));
        // Group 1 ends after three fraction digits and group 2 holds what follows the surplus
        // ones, so "2024-03-05T12:00:05.123456Z" becomes "2024-03-05T12:00:05.123Z" and keeps its
        // zone.
        const auto m = fraction.match(text);
        if (m.hasMatch())
            t = QDateTime::fromString(m.captured(1) + m.captured(2), Qt::ISODateWithMs);
    }
    if (!t.isValid())
        return std::nullopt;
    return t.toLocalTime();
}

// ---- SnapshotMeta ----

SnapshotMeta SnapshotMeta::copyWith(bool newImportant, std::optional<int> newManualSaveCount) const {
    SnapshotMeta copy = *this;
    copy.important = newImportant;
    // None leaves the count as it was, which is what toggling the important mark relies on.
    if (newManualSaveCount)
        copy.manualSaveCount = *newManualSaveCount;
    return copy;
}

Json SnapshotMeta::toJson() const {
    Json j = Json::object();
    j["filename"] = toStd(filename);
    j["timestamp"] = toStd(historyDateTimeText(timestamp));
    j["contentHash"] = toStd(contentHash);
    j["size"] = size;
    j["trigger"] = toStd(trigger);
    j["important"] = important;
    j["manualSaveCount"] = manualSaveCount;
    // The ink members are left out when they are none. An empty canvas list is still written,
    // because gcInkBlobs tells a recorded empty list from no record.
    if (inkSha)
        j["inkSha"] = toStd(*inkSha);
    if (canvasInkShas)
        j["canvasInkShas"] = toJsonArray(*canvasInkShas);
    return j;
}

SnapshotMeta SnapshotMeta::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("snapshot entry is not an object"));
    SnapshotMeta s;
    s.filename = requiredString(j, "filename");
    // The name is later joined to the history folder for reading and deleting, so it is checked
    // before the record can be used.
    if (!isSnapshotFileName(s.filename))
        throw FormatError(QStringLiteral("not a snapshot file name: ") + s.filename.left(80));
    const auto time = parseHistoryDateTime(requiredString(j, "timestamp"));
    if (!time)
        throw FormatError(QStringLiteral("snapshot timestamp unreadable"));
    s.timestamp = *time;
    s.contentHash = requiredString(j, "contentHash");
    s.size = requiredInteger(j, "size");
    s.trigger = requiredString(j, "trigger");
    // Optional members of a wrong type are passed over and keep their defaults, false and 0, where
    // a required one would fail the entry.
    if (const auto it = j.find("important"); it != j.end() && it->is_boolean())
        s.important = it->get<bool>();
    if (const auto it = j.find("manualSaveCount"); it != j.end() && it->is_number_integer())
        s.manualSaveCount = static_cast<int>(it->get<qint64>());
    // An ink key of another shape names no blob this history wrote: left out.
    if (const auto it = j.find("inkSha"); it != j.end() && it->is_string()) {
        const QString key = QString::fromStdString(it->get<std::string>());
        if (isInkContentKey(key))
            s.inkSha = key;
    }
    // Bad elements are dropped one by one, but the list is set even if none remain, so an array of
    // any content counts as a record of canvas ink.
    if (const auto it = j.find("canvasInkShas"); it != j.end() && it->is_array()) {
        QStringList keys;
        for (const Json &e : *it) {
            if (!e.is_string())
                continue;
            const QString key = QString::fromStdString(e.get<std::string>());
            if (isInkContentKey(key))
                keys.append(key);
        }
        s.canvasInkShas = keys;
    }
    return s;
}

// ---- HistoryMeta ----

std::optional<SnapshotMeta> HistoryMeta::latestSnapshot() const {
    // Relies on the newest-first order, which saving keeps by prepending.
    if (snapshots.isEmpty())
        return std::nullopt;
    return snapshots.first();
}

HistoryMeta HistoryMeta::copyWith(QList<SnapshotMeta> newSnapshots, std::optional<qint64> newTotalSize,
                                  std::optional<QDateTime> newLastCleanup) const {
    // None for the total or the cleanup time keeps the old value, so lastCleanup cannot be cleared
    // through this call.
    HistoryMeta copy = *this;
    copy.snapshots = std::move(newSnapshots);
    if (newTotalSize)
        copy.totalSize = *newTotalSize;
    if (newLastCleanup)
        copy.lastCleanup = newLastCleanup;
    return copy;
}

Json HistoryMeta::toJson() const {
    Json j = Json::object();
    j["noteId"] = toStd(noteId);
    Json list = Json::array();
    for (const SnapshotMeta &s : snapshots)
        list.push_back(s.toJson());
    j["snapshots"] = std::move(list);
    j["totalSize"] = totalSize;
    j["lastCleanup"] = lastCleanup ? Json(toStd(historyDateTimeText(*lastCleanup))) : Json(nullptr);
    return j;
}

HistoryMeta HistoryMeta::fromJson(const Json &j) {
    if (!j.is_object())
        throw FormatError(QStringLiteral("history meta is not an object"));
    HistoryMeta m;
    const auto id = j.find("noteId");
    if (id == j.end() || !id->is_string())
        throw FormatError(QStringLiteral("history meta without noteId"));
    m.noteId = QString::fromStdString(id->get<std::string>());
    // A missing or null list is an empty history. One bad entry fails the whole meta: if it were
    // skipped, the next save would write a list without it.
    if (const auto it = j.find("snapshots"); it != j.end() && !it->is_null()) {
        if (!it->is_array())
            throw FormatError(QStringLiteral("history meta \"snapshots\" is not a list"));
        for (const Json &e : *it)
            m.snapshots.append(SnapshotMeta::fromJson(e));
    }
    if (const auto it = j.find("totalSize"); it != j.end() && !it->is_null()) {
        if (!it->is_number_integer())
            throw FormatError(QStringLiteral("history meta \"totalSize\" is not an integer"));
        m.totalSize = it->get<qint64>();
    }
    if (const auto it = j.find("lastCleanup"); it != j.end() && !it->is_null()) {
        if (!it->is_string())
            throw FormatError(QStringLiteral("history meta \"lastCleanup\" is not text"));
        m.lastCleanup = parseHistoryDateTime(QString::fromStdString(it->get<std::string>()));
        if (!m.lastCleanup)
            throw FormatError(QStringLiteral("history meta \"lastCleanup\" unreadable"));
    }
    return m;
}

// ---- fingerprints ----

Json contentMetaForHash(const Json &historyMeta) {
    // Only these keys reach the content hash. Adding or removing one changes the hash of the
    // documents that carry it, so their next save no longer matches the stored one. The markers
    // history_meta_v and page_ink_anchor_order are not among them.
    static const std::array<const char *, 18> keys{
        "decorations",       "cover_image_id",      "subtitle",           "author_line",        "abstract_text",
        "header_preset_id",  "custom_preset_id",    "title_align",        "drop_cap_enabled",   "style_override",
        "page_layout_typeset", "history_ink_v",     "page_ink_blob_sha",  "page_ink_unrecorded", "page_ink_anchors",
        "page_ink_layout_width", "canvas_ink_v",    "canvas_ink_shas"};
    Json out = Json::object();
    if (!historyMeta.is_object())
        return out;
    for (const char *key : keys) {
        const auto it = historyMeta.find(key);
        if (it != historyMeta.end())
            out[key] = *it;
    }
    return out;
}

QByteArray formatFixedHalfAway(double value, int decimals) {
    // glibc prints the exact binary value; with enough digits the text is exact and the
    // rounding below is decided on exact digits.
    std::array<char, 1200> buf{};
    // A double needs at most 1074 decimal places to be written in full, so 1080 places lose
    // nothing. 1.005 is stored slightly below its name and prints as 1.00499…, which gives "1.00"
    // for two decimals.
    std::snprintf(buf.data(), buf.size(), "%.1080f", value);
    QByteArray text(buf.data());
    const bool negative = text.startsWith('-');
    if (negative)
        text.remove(0, 1);
    const qsizetype point = text.indexOf('.');
    QByteArray intPart = text.left(point);
    QByteArray frac = text.mid(point + 1);
    QByteArray kept = intPart + frac.left(decimals);
    // The first dropped digit alone decides, since the digits are exact: 0.25 to one decimal has
    // '5' there and becomes "0.3". The sign was taken off before, so negative halves also move
    // away from zero.
    const bool roundUp = frac.size() > decimals && frac.at(decimals) >= '5';
    if (roundUp) {
        // The carry runs over the digits without the point. For 9.96 to one decimal, "99" turns
        // into "00", a '1' is put in front, and the point goes back before the last digit: "10.0".
        qsizetype i = kept.size() - 1;
        while (i >= 0) {
            if (kept[i] == '9') {
                kept[i] = '0';
                --i;
            } else {
                kept[i] = static_cast<char>(kept[i] + 1);
                break;
            }
        }
        if (i < 0)
            kept.prepend('1');
    }
    const qsizetype intLen = kept.size() - decimals;
    QByteArray out = kept.left(intLen);
    if (decimals > 0)
        out += '.' + kept.mid(intLen);
    if (negative)
        out.prepend('-');
    return out;
}

namespace {

// Point values that round to zero lose their sign.
QByteArray pointValue(double v, int decimals) {
    QByteArray t = formatFixedHalfAway(v, decimals);
    // A text of only zeros has two other characters, the sign and the point: "-0.00" has size 5
    // and three zeros. Without this, -0.001 and 0.001 would give different ink keys.
    if (t.startsWith('-') && t.count('0') == t.size() - 2)
        t.remove(0, 1);
    return t;
}

QByteArray optionalPointValue(const std::optional<double> &v) {
    // A missing value is written as "-", which keeps it apart from a measured "0.00".
    return v ? pointValue(*v, 2) : QByteArrayLiteral("-");
}

} // namespace

std::optional<QByteArray> pageInkCanonicalText(const QByteArray &blob) {
    QList<InkEntityPtr> entities;
    try {
        entities = decodeEntityBlob(blob);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    QByteArray text;
    for (const InkEntityPtr &entity : entities) {
        const auto *stroke = dynamic_cast<const StrokeEntity *>(entity.get());
        if (!stroke) {
            // Other entities have no rounded form, so their encoded bytes count in full.
            text += "E|" + encodeEntityBlob({entity}).toBase64() + '\n';
            continue;
        }
        const InkStroke s = stroke->toStroke();
        // The stroke id is left out, so strokes that differ only in their ids share a key. Their
        // order still counts, as the lines follow the blob.
        text += "S|" + QByteArray::number(int(s.tool)) + '|' + QByteArray::number(s.color) + '|' +
                formatFixedHalfAway(s.width, 2) + '|' + (s.pencilTexture ? "true" : "false") + '|' +
                QByteArray::number(s.layerId) + '|';
        for (const InkPoint &p : s.points) {
            // Positions keep one decimal, the optional values two. A point at 1.04, 2 without
            // pressure or tilt is written "1.0,2.0,-,-,-;".
            text += pointValue(p.x, 1) + ',' + pointValue(p.y, 1) + ',' + optionalPointValue(p.pressure) + ',' +
                    optionalPointValue(p.tiltX) + ',' + optionalPointValue(p.tiltY) + ';';
        }
        text += '\n';
    }
    return text;
}

QString pageInkContentKey(const QByteArray &blob) {
    const auto text = pageInkCanonicalText(blob);
    // Stored blobs are named by this key and loadSnapshotInk computes it again on reading, so a
    // change to the canonical text would make blobs already stored fail that check.
    return crypto::sha256Hex(text ? *text : blob);
}

} // namespace zd
