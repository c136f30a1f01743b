/*
 * Reads loosely typed note JSON into export values and writes note metadata as YAML frontmatter.
 * The block and span accessors go through small helpers that check the JSON type first, so a
 * missing or mistyped attribute gives none or a default instead of an exception. Spans, table
 * cells and collapsible titles share the same text run parsing. On the way out, toFrontmatter()
 * sends free text through escapeFrontmatter(), which leaves a value bare only when a YAML reader
 * would get the same string back.
 */
#include "export/models/export_document.h"

#include <QRegularExpression>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace zd {

namespace {

// Indexed by the enum's integer value, and parseSpanType() casts the index back. The order must
// match ExportSpanType: an entry moved here alone would rename stored spans.
const char *const kSpanTypeNames[] = {"bold",   "italic",   "underline", "strikethrough", "code",
                                      "superscript", "subscript", "link", "wikilink", "mathInline",
                                      "highlight", "textColor", "fontSize"};

// Must keep the order of ExportBlockType, whose value is used as the index.
const char *const kBlockTypeNames[] = {"paragraph", "heading",  "codeBlock", "mathBlock", "blockquote",
                                       "listItem",  "todoItem", "table",     "image",     "asset",
                                       "hr",        "collapsible", "embed",  "refBlock",  "raw",
                                       "diagram",   "canvas",   "inkCanvas", "deck"};

// None means no object, no such key or a value that is not a string; an empty string is returned
// as it is, so callers can tell the two apart.
std::optional<QString> stringOf(const Json &obj, const char *key) {
    if (!obj.is_object())
        return std::nullopt;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string())
        return std::nullopt;
    return fromStd(it->get<std::string>());
}

int intOf(const Json &obj, const char *key, int fallback) {
    if (!obj.is_object())
        return fallback;
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number())
        return fallback;
    // Read as a double so that whole and fractional numbers take one path.
    const double v = it->get<double>();
    if (!std::isfinite(v))
        return fallback;
    // Clamped before the cast, because converting a double outside the int range is undefined. 2.9
    // becomes 2, -2.9 becomes -2 and 1e12 becomes 2147483647.
    return int(std::clamp(std::trunc(v), double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
}

// Tolerates any JSON value: one that is not an object gives an empty text with no spans.
ExportTextRun runOf(const Json &map) {
    return ExportTextRun{stringOf(map, "text").value_or(QString()),
                         map.is_object() && map.contains("spans") ? ExportBlock::parseSpans(map.at("spans"))
                                                                  : QList<ExportSpan>{}};
}

// Local time with milliseconds and no zone offset, for example 2024-05-01T09:30:00.000.
QString isoLocal(const QDateTime &t) {
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

// Values a YAML 1.1 reader (PyYAML among them) takes for something other than a string
// when written plain: booleans, null, numbers, dates and the merge and value keys.
const QRegularExpression &nonStringScalar() {
    // Anchored at both ends, so only a value that matches as a whole counts: "no", "0x1F" and
    // "2024-5-1" match, while "no entry" and "12 apples" do not. \z is used because $ would also
    // match before a final newline.
    static const QRegularExpression re(QStringLiteral(
        "\\A(?:"
        "yes|Yes|YES|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF|y|Y|n|N"
        "|~|null|Null|NULL|<<|="
        "|[-+]?0b[0-1_]+|[-+]?0[0-7_]+|[-+]?(?:0|[1-9][0-9_]*)|[-+]?0x[0-9a-fA-F_]+"
        "|[-+]?(?:[0-9][0-9_]*)?\\.[0-9_]*(?:[eE][-+]?[0-9]+)?|[-+]?[0-9][0-9_]*(?:[eE][-+]?[0-9]+)"
        "|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN)"
        "|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}(?:(?:[Tt]|[ \\t]+).*)?"
        ")\\z"));
    return re;
}

// Decides whether a value can stand unquoted in the frontmatter. It leans towards quoting: a
// needless pair of quotes does no harm, while a wrongly bare value would change its type or break
// the block.
bool plainReadsBack(const QString &v) {
    // A bare empty value would be read as null.
    if (v.isEmpty())
        return false;
    // Refused anywhere in the value, since ": " starts a mapping and " #" a comment; "10:30" is
    // therefore quoted as well.
    if (v.contains(QLatin1Char(':')) || v.contains(QLatin1Char('#')) || v.contains(QLatin1Char('"')))
        return false;
    // YAML drops white space around a plain value, so it would be lost on reading.
    if (v.front().isSpace() || v.back().isSpace())
        return false;
    static const QString indicators = QStringLiteral("-?:,[]{}#&*!|>'\"%@`\\");
    // These characters matter only in first place: "-draft" needs quotes, "re-draft" does not.
    if (indicators.contains(v.front()))
        return false;
    for (const QChar c : v) {
        const ushort u = c.unicode();
        // Control characters, Unicode line breaks and the byte order mark must be escaped, which
        // only the quoted form can do. Keep this set in step with the escapes in
        // escapeFrontmatter().
        if (u < 0x20 || u == 0x7F || u == 0x85 || u == 0x2028 || u == 0x2029 || u == 0xFEFF ||
            (u >= 0x80 && u < 0xA0))
            return false;
    }
    return !nonStringScalar().match(v).hasMatch();
}

} // namespace

// The value indexes the table without a range check, so it must be a real enumerator.
QString exportSpanTypeName(ExportSpanType type) { return QString::fromLatin1(kSpanTypeNames[int(type)]); }
QString exportBlockTypeName(ExportBlockType type) { return QString::fromLatin1(kBlockTypeNames[int(type)]); }

std::optional<QString> ExportSpan::url() const { return data ? stringOf(data->get(), "url") : std::nullopt; }
std::optional<QString> ExportSpan::wikiTarget() const { return data ? stringOf(data->get(), "target") : std::nullopt; }
std::optional<QString> ExportSpan::latex() const { return data ? stringOf(data->get(), "latex") : std::nullopt; }
// Any JSON number is passed through, with no limit on its range.
std::optional<double> ExportSpan::fontScale() const {
    if (!data || !data->get().is_object())
        return std::nullopt;
    auto it = data->get().find("scale");
    if (it == data->get().end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}
std::optional<QString> ExportSpan::textColor() const {
    return normalizeHex(data ? stringOf(data->get(), "color") : std::nullopt);
}
// Both colours are stored under the same "color" key; the span's type tells which one is meant.
std::optional<QString> ExportSpan::highlightColor() const { return textColor(); }

// Only adds a missing "#": "ff0000" becomes "#ff0000". The digits are not checked, and an empty
// value counts as no colour.
std::optional<QString> ExportSpan::normalizeHex(const std::optional<QString> &value) {
    if (!value || value->isEmpty())
        return std::nullopt;
    if (value->startsWith(QLatin1Char('#')))
        return value;
    return QLatin1Char('#') + *value;
}

Json ExportSpan::toJson() const {
    Json j = Json::object();
    j["type"] = toStd(exportSpanTypeName(type));
    j["start"] = start;
    j["end"] = end;
    // The key is left out when there is no data, matching parseSpans(), which leaves data unset
    // when the key is missing.
    if (data)
        j["data"] = data->get();
    return j;
}

QString ExportSpan::toString() const {
    return QStringLiteral("ExportSpan(%1, %2..%3)").arg(exportSpanTypeName(type)).arg(start).arg(end);
}

QString ExportTextRun::toString() const {
    return QStringLiteral("ExportTextRun(\"%1\", %2 spans)").arg(text.left(40)).arg(spans.size());
}

std::optional<QString> ExportBlock::stringAttr(const char *key) const { return stringOf(attrs.get(), key); }

// A missing level counts as 1; a stored number is not limited to the usual heading levels.
int ExportBlock::headingLevel() const { return intOf(attrs.get(), "level", 1); }

QString ExportBlock::mathAlign() const { return stringAttr("align").value_or(QStringLiteral("center")); }

bool ExportBlock::isOrderedList() const { return listType() == QStringLiteral("ordered"); }

bool ExportBlock::isChecked() const {
    auto it = attrs->find("checked");
    // Only a JSON true counts; the string "true" or the number 1 reads as unchecked.
    return it != attrs->end() && it->is_boolean() && it->get<bool>();
}

bool ExportBlock::isExpanded() const {
    auto it = attrs->find("expanded");
    return it != attrs->end() && it->is_boolean() && it->get<bool>();
}

// Accepts a number or a string holding a whole number: 640.7 gives 640 and "320" gives 320, but
// "320px" gives none.
std::optional<int> ExportBlock::imageWidth() const {
    auto it = attrs->find("width");
    if (it == attrs->end())
        return std::nullopt;
    if (it->is_number_integer() || it->is_number_float()) {
        const double v = it->get<double>();
        // Unlike intOf(), a width too large for an int is dropped instead of clamped. The test
        // must come before the cast, which would be undefined for such a value.
        if (!std::isfinite(v) || std::abs(v) > double(std::numeric_limits<int>::max()))
            return std::nullopt;
        return int(std::trunc(v));
    }
    if (it->is_string()) {
        bool ok = false;
        const int v = fromStd(it->get<std::string>()).toInt(&ok);
        return ok ? std::optional<int>(v) : std::nullopt;
    }
    return std::nullopt;
}

int ExportBlock::tableRowCount() const { return intOf(attrs.get(), "rows", 0); }
int ExportBlock::tableColCount() const { return intOf(attrs.get(), "cols", 0); }

// None means there is no array at all; an empty array gives an empty list. Entries that are not
// numbers are left out, so the list can be shorter than the array.
std::optional<QList<double>> ExportBlock::columnWidths() const {
    auto it = attrs->find("columnWidths");
    if (it == attrs->end() || !it->is_array())
        return std::nullopt;
    QList<double> out;
    for (const Json &v : *it)
        if (v.is_number())
            out.append(v.get<double>());
    return out;
}

// Keeps the grid positions of the stored array: a row that is not an array becomes an empty row,
// and a cell that is not an object an empty cell. The sizes are not compared with the "rows" and
// "cols" attributes.
std::optional<QList<QList<ExportTableCell>>> ExportBlock::tableCells() const {
    auto it = attrs->find("cells");
    if (it == attrs->end() || !it->is_array())
        return std::nullopt;
    QList<QList<ExportTableCell>> rows;
    for (const Json &row : *it) {
        QList<ExportTableCell> cells;
        if (row.is_array())
            for (const Json &cell : row) {
                ExportTableCell c;
                if (cell.is_object()) {
                    c.run = runOf(cell);
                    c.align = stringOf(cell, "align");
                    c.resourceId = stringOf(cell, "resource_id");
                }
                cells.append(std::move(c));
            }
        rows.append(std::move(cells));
    }
    return rows;
}

std::optional<ExportTextRun> ExportBlock::collapsibleTitle() const {
    auto it = attrs->find("title");
    // The title has to be an object with text and spans; a plain string gives none.
    if (it == attrs->end() || !it->is_object())
        return std::nullopt;
    return runOf(*it);
}

// Skips entries that are not objects and keeps the others in stored order. Start and end are taken
// as they are, without comparing them to each other or to the text length.
QList<ExportSpan> ExportBlock::parseSpans(const Json &value) {
    QList<ExportSpan> out;
    if (!value.is_array())
        return out;
    for (const Json &e : value) {
        if (!e.is_object())
            continue;
        ExportSpan s;
        s.type = parseSpanType(stringOf(e, "type"));
        s.start = intOf(e, "start", 0);
        s.end = intOf(e, "end", 0);
        auto d = e.find("data");
        // Data of another type is ignored, so the accessors that look inside it then return none.
        if (d != e.end() && d->is_object())
            s.data = OwnedJson(*d);
        out.append(std::move(s));
    }
    return out;
}

// The position in the name table is the enum value. A missing or unknown name falls back to bold,
// so its span is kept.
ExportSpanType ExportBlock::parseSpanType(const std::optional<QString> &name) {
    if (name)
        for (int i = 0; i < int(std::size(kSpanTypeNames)); ++i)
            if (*name == QLatin1String(kSpanTypeNames[i]))
                return ExportSpanType(i);
    return ExportSpanType::bold;
}

QString ExportBlock::toString() const {
    return QStringLiteral("ExportBlock(%1, id: %2, level: %3)").arg(exportBlockTypeName(type), id).arg(level);
}

// Gives the value bare if it reads back unchanged, otherwise in double quotes, the YAML style that
// knows backslash escapes. "Plan B" stays bare, while "no" and "Q1: plan" are quoted.
QString escapeFrontmatter(const QString &value) {
    if (plainReadsBack(value))
        return value;
    QString out;
    // Room for the two quotes; the string still grows when characters are escaped.
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        const ushort u = c.unicode();
        switch (u) {
        // The backslash itself is doubled, or a stored \n typed as two characters would come back
        // as a line break.
        case '\\': out += QStringLiteral("\\\\"); break;
        case '"': out += QStringLiteral("\\\""); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        default:
            if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029 || u == 0xFEFF)
                out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Builds the block between two "---" lines. Title, created and updated are always present; empty
// lists, false flags and unset fields get no key.
QString ExportMetadata::toFrontmatter(const TagPath &tagPath) const {
    QString out;
    auto line = [&out](const QString &text) {
        out += text;
        out += QLatin1Char('\n');
    };
    line(QStringLiteral("---"));
    line(QStringLiteral("title: ") + escapeFrontmatter(title));
    if (!tags.isEmpty()) {
        line(QStringLiteral("tags:"));
        // The tag is mapped first and escaped afterwards, so whatever tagPath returns is quoted
        // when needed. Without the function the stored tag is used.
        for (const QString &t : tags)
            line(QStringLiteral("  - ") + escapeFrontmatter(tagPath ? tagPath(t) : t));
    }
    if (!aliases.isEmpty()) {
        line(QStringLiteral("aliases:"));
        for (const QString &a : aliases)
            line(QStringLiteral("  - ") + escapeFrontmatter(a));
    }
    // Dates are written bare on purpose of type: quoted, they would be read as strings and not as
    // timestamps.
    line(QStringLiteral("created: ") + isoLocal(created));
    line(QStringLiteral("updated: ") + isoLocal(updated));
    if (pinned)
        line(QStringLiteral("pinned: true"));
    // Ids read from the note go through the same quoting, so a stored newline cannot add keys;
    // ordinary ids stay bare.
    if (kind)
        line(QStringLiteral("kind: ") + escapeFrontmatter(*kind));
    // The default preset is the same as having none, so it is not written.
    if (headerPresetId && *headerPresetId != QLatin1String("defaultStyle"))
        line(QStringLiteral("header_preset: ") + escapeFrontmatter(*headerPresetId));
    // For this and the text fields below, an empty string counts as unset; kind is written even
    // when empty, as a pair of quotes.
    if (coverImageId && !coverImageId->isEmpty())
        line(QStringLiteral("cover_image: ") + escapeFrontmatter(*coverImageId));
    if (subtitle && !subtitle->isEmpty())
        line(QStringLiteral("subtitle: ") + escapeFrontmatter(*subtitle));
    if (authorLine && !authorLine->isEmpty())
        line(QStringLiteral("author: ") + escapeFrontmatter(*authorLine));
    if (abstractText && !abstractText->isEmpty())
        line(QStringLiteral("abstract: ") + escapeFrontmatter(*abstractText));
    if (dropCapEnabled)
        line(QStringLiteral("drop_cap: true"));
    // Closes the block with a newline, so the note's body can be appended directly.
    line(QStringLiteral("---"));
    return out;
}

QString ExportDocument::toString() const {
    return QStringLiteral("ExportDocument(note: %1, %2 blocks, %3 resources)")
        .arg(noteId)
        .arg(blocks.size())
        .arg(resources.size());
}

} // namespace zd
