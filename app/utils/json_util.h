#pragma once
// Small helpers around nlohmann::ordered_json: QString conversions and typed reads
// with defaults. Stored formats fix their key order, so every JSON here is ordered.
#include <QByteArray>
#include <QByteArrayView>
#include <initializer_list>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zd {

using Json = nlohmann::ordered_json;

std::string toStd(const QString &s);
QString fromStd(const std::string &s);

// Parses UTF-8 JSON text; nullopt when it is not JSON. Plain well-formed text is read
// directly into the value; other text (and anything unusual) goes through the full parser.
// Objects are built in one pass (the
// ordered object's own insert searches its keys linearly, which makes large objects
// quadratic); a repeated key keeps its first place and takes the last value.
//
// A value nested deeper than kMaxJsonTreeDepth inside the text is not built as a tree (copying,
// comparing or writing such a tree would exhaust the stack): it is held as its own JSON text, a
// binary value of subtype kRawJsonTextSubtype, which dumpJson writes back byte for byte.
// Nesting that deep through the full parser is refused (nullopt).
std::optional<Json> parseJson(const QByteArray &utf8);
std::optional<Json> parseJson(const QString &text);
inline constexpr int kMaxJsonTreeDepth = 2048;
inline constexpr std::uint64_t kRawJsonTextSubtype = 0x4A;
// Whether `j` is such a value held as its text.
bool isRawJsonText(const Json &j);
// The end of the array or object that starts at `p`: just past its closing bracket, strings
// skipped whole; null when the text ends first. `unit` gives a code unit's value.
template <class Char, class Unit>
const Char *balancedJsonRunEnd(const Char *p, const Char *end, Unit unit) {
    std::size_t open = 0;
    while (p < end) {
        const unsigned c = unit(*p);
        if (c == '"') {
            ++p;
            while (p < end && unit(*p) != '"')
                p += (unit(*p) == '\\' && p + 1 < end) ? 2 : 1;
            if (p >= end)
                return nullptr;
            ++p;
            continue;
        }
        ++p;
        if (c == '[' || c == '{') {
            ++open;
        } else if (c == ']' || c == '}') {
            if (open == 0 || --open == 0)
                return open == 0 ? p : nullptr;
        }
    }
    return nullptr;
}
// Compact text, as every stored format is written.
QByteArray dumpJson(const Json &j);
QString dumpJsonString(const Json &j);
// A deep copy of `j`; the members of a very long object (a long note's block map) are
// copied in parts on worker threads.
Json copyJson(const Json &j);
// Appends the compact text of `j`, as dumpJson writes it, to `out`.
void appendJson(QByteArray &out, const Json &j);
// Appends a JSON string of UTF-8 text, escaped as dumpJson escapes it, to `out`.
void appendJsonString(QByteArray &out, std::string_view utf8);
// The same for the UTF-8 form of `text`, without a whole copy of it in UTF-8 first.
void appendJsonString(QByteArray &out, QStringView text);
// dumpJson of `j`, except that the node `slot` inside it is written as the concatenation of
// `slotPieces` (text of that node already serialised, so a large part is not written twice);
// the result is assembled with one copy of the pieces.
QByteArray dumpJsonReplacing(const Json &j, const Json *slot, std::initializer_list<QByteArrayView> slotPieces);
QByteArray dumpJsonReplacing(const Json &j, const Json *slot, const std::vector<QByteArrayView> &slotPieces);

// Typed reads of an object's field; the fallback when absent or of another type.
QString jsonString(const Json &obj, const char *key, const QString &fallback = {});
std::optional<QString> jsonOptString(const Json &obj, const char *key);
bool jsonBool(const Json &obj, const char *key, bool fallback = false);
// The member `key` of `obj`, read in place; a null value when `obj` is no object or has none.
const Json &jsonMember(const Json &obj, const char *key);
qint64 jsonInt(const Json &obj, const char *key, qint64 fallback = 0);
std::optional<qint64> jsonOptInt(const Json &obj, const char *key);
double jsonDouble(const Json &obj, const char *key, double fallback = 0.0);
std::optional<double> jsonOptDouble(const Json &obj, const char *key);
QStringList jsonStringList(const Json &obj, const char *key);
Json toJsonArray(const QStringList &list);

} // namespace zd
