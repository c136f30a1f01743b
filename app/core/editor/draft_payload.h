#pragma once
// The envelope of the draft payload "qxnote.draft" and the small readers that look into it.
#include <nlohmann/json_fwd.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

namespace zd::draft {

using Json = nlohmann::ordered_json;

inline constexpr const char *kFormat = "qxnote.draft";
inline constexpr int kSchemaVersion = 1;
inline constexpr const char *kPayloadKind = "blocks_v1_sub";

// The envelope around block JSON texts (already encoded in UTF-8, in root order), keyed by
// the root ids as JSON strings (see idJson).
QString envelopeText(qint64 updatedAtMs, const std::vector<const QString *> &idJson,
                     const std::vector<const QByteArray *> &blockJson);
// The envelope's text before the first root id, and between the root and the first block.
QString envelopeHead(qint64 updatedAtMs);
inline constexpr char kEnvelopeMiddle[] = "],\"blocks\":{";
inline constexpr char kEnvelopeTail[] = "}}}";
// Appends the UTF-16 of `utf8` at `out`; the end of what was written.
QChar *putUtf8(QChar *out, QByteArrayView utf8);
// The text of the "doc" member (the last one) of an envelope text written as envelopeText
// or dumpJson writes it, in UTF-8; empty for a text of another shape.
QByteArray docText(const QString &envelope);
// A block id as a JSON string, quotes included.
QString idJson(const QString &id);
Json envelopeMap(qint64 updatedAtMs, const QStringList &root, const std::vector<const Json *> &blocks);
// The same with the root ids already in UTF-8. A long note's records are copied in parts on
// worker threads.
Json envelopeMap(qint64 updatedAtMs, const std::vector<const std::string *> &root, const std::vector<const Json *> &blocks);
// {"id", "type": "raw", "content": {"raw_kind": "markdown", "raw": markdown}}
Json rawMarkdownBlock(const QString &id, const QString &markdown);

} // namespace zd::draft
