/*
 * Builds everything in memory. The archive writer fills two buffers side by side, one with each
 * member's header, name and data, the other with its directory record, then joins them and adds
 * the end record. The package builder turns its arguments into two JSON texts, an index and a
 * document, and stores them as two members. With times fixed, equal arguments give equal bytes.
 */
#pragma once
// Notes packages made byte by byte for tests: a ZIP archive of stored members, and a package
// of one note with one paragraph as the notes-package reader takes it.
#include "utils/json_util.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <utility>

namespace zd::test {

inline quint32 crc32Of(const QByteArray &data) {
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // The subtraction makes a mask without a branch: a low bit of 1 gives 0xFFFFFFFF and
        // applies the polynomial, 0 gives 0 and leaves only the shift.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A ZIP archive whose members are stored uncompressed, names in UTF-8.
inline QByteArray storedZip(const QList<std::pair<QString, QByteArray>> &members) {
    QByteArray out, central;
    const auto le16 = [](QByteArray &b, quint16 v) { b.append(char(v & 0xFF)).append(char(v >> 8)); };
    // Low half first: 0x04034b50 comes out as the bytes 50 4B 03 04, the "PK" mark that opens a
    // member.
    const auto le32 = [&](QByteArray &b, quint32 v) {
        le16(b, quint16(v & 0xFFFF));
        le16(b, quint16(v >> 16));
    };
    for (const auto &[name, data] : members) {
        const QByteArray n = name.toUtf8();
        // Taken before the header is written, since the directory must point at the header's
        // start: 0 for the first member, then 30 plus the name and data sizes further on.
        const quint32 offset = quint32(out.size());
        const quint32 crc = crc32Of(data);
        // Flag 0x0800 declares the name UTF-8 and method 0 means stored, which is why both size
        // fields hold the same number.
        le32(out, 0x04034b50); le16(out, 20); le16(out, 0x0800); le16(out, 0); le16(out, 0); le16(out, 0x21);
        le32(out, crc); le32(out, quint32(data.size())); le32(out, quint32(data.size()));
        le16(out, quint16(n.size())); le16(out, 0);
        out += n;
        out += data;
        le32(central, 0x02014b50); le16(central, 0x031E); le16(central, 20); le16(central, 0x0800); le16(central, 0);
        le16(central, 0); le16(central, 0x21); le32(central, crc); le32(central, quint32(data.size()));
        le32(central, quint32(data.size())); le16(central, quint16(n.size())); le16(central, 0); le16(central, 0);
        le16(central, 0); le16(central, 0); le32(central, 0x81A40000u); le32(central, offset);
        central += n;
    }
    // Must be read before the directory is appended, while the size still marks where it begins.
    const quint32 centralOffset = quint32(out.size());
    out += central;
    le32(out, 0x06054b50); le16(out, 0); le16(out, 0); le16(out, quint16(members.size()));
    le16(out, quint16(members.size())); le32(out, quint32(central.size())); le32(out, centralOffset); le16(out, 0);
    return out;
}

// A notes package (format 3) of one note `id` titled `title` with one paragraph `text`.
inline QByteArray oneNotePackage(const QString &id, const QString &title, const QString &text) {
    using Json = nlohmann::ordered_json;
    // The id "p1" also stands in the document's root list and as the key in its blocks; the three
    // must stay equal.
    const Json paragraph{{"id", "p1"}, {"type", "paragraph"}, {"content", {{"text", text.toStdString()}, {"spans", Json::array()}}}};
    const Json document{
        {"format", "qxnote.primary"},
        {"schema_version", 2},
        {"note_id", id.toStdString()},
        {"meta", {{"title", title.toStdString()}, {"created_at", 1000}, {"updated_at", 2000}}},
        {"doc", {{"payload_kind", "blocks_v2_primary"}, {"root", Json::array({"p1"})}, {"blocks", {{"p1", paragraph}}}}},
        {"refs", {{"declared", Json::object()}}}};
    const Json index{{"format_version", 3},
                     {"items", Json::array({Json{{"id", id.toStdString()}, {"kind", "note"}, {"title", title.toStdString()},
                                                 {"tags", Json::array()}, {"pinned", false}, {"hidden", false},
                                                 {"created", 1000}, {"updated", 2000}}})}};
    // The note's id names its member and also appears inside both texts.
    return storedZip({{QStringLiteral("index.partial.json"), QByteArray::fromStdString(index.dump())},
                      {QStringLiteral("notes/") + id + QStringLiteral(".json"), QByteArray::fromStdString(document.dump())}});
}

} // namespace zd::test
