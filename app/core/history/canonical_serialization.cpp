/*
 * Reduces JSON to a canonical form in which equal content gives equal bytes, and hashes that form
 * with SHA-256. Object members are sorted, time stamps, version fields and empty values are
 * dropped, and floating-point numbers are rounded to six decimals. There are two routes:
 * canonicalize builds the reduced value for writeCanonicalText to write, while computeHash walks
 * the original and streams the text into the digest. Both routes must apply the same rules, or a
 * hash would no longer match the written text. Any change to the output bytes also changes the
 * resulting hashes.
 */
#include "core/history/canonical_serialization.h"

#include "core/crypto/crypto.h"
#include "utils/errors.h"

#include <nlohmann/json.hpp>

#include <QSet>
#include <string_view>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace zd {

namespace {

// From this magnitude on, numbers are written with an exponent and are not rounded to six
// decimals.
constexpr double kExponentFrom = 1e21;

// Where canonical text goes: kept whole, or handed to a digest a piece at a time so that
// the text of a large note is never held at once.
class CanonicalOut {
public:
    explicit CanonicalOut(crypto::Sha256 *digest = nullptr) : m_digest(digest) {
        // The spare bytes let a small append cross the limit before the spill without making the
        // buffer grow.
        if (m_digest)
            m_bytes.reserve(kPiece + 64);
    }
    void append(char c) {
        m_bytes.append(c);
        spillIfFull();
    }
    void append(const char *text) { append(QByteArrayView(text)); }
    void append(QByteArrayView bytes) {
        m_bytes.append(bytes);
        spillIfFull();
    }
    void append(const QByteArray &bytes) { append(QByteArrayView(bytes)); }
    void append(const char *data, qsizetype size) { append(QByteArrayView(data, size)); }
    // The text kept whole (without a digest).
    QByteArray &bytes() { return m_bytes; }
    // Hands what is left to the digest.
    void finish() {
        // Must run before the digest itself is finished, or the last piece, shorter than kPiece,
        // would be missing from the hash.
        if (m_digest && !m_bytes.isEmpty())
            m_digest->add(m_bytes);
        m_bytes.truncate(0);
    }

private:
    static constexpr qsizetype kPiece = 64 * 1024;
    void spillIfFull() {
        // Without a digest nothing is spilled and the buffer grows to the whole text.
        if (m_digest && m_bytes.size() >= kPiece) {
            m_digest->add(m_bytes);
            // Truncating instead of clearing keeps the reserved memory for the next piece.
            m_bytes.truncate(0);
        }
    }
    // Not owned: the digest has to outlive this object.
    crypto::Sha256 *m_digest;
    QByteArray m_bytes;
};

void appendEscapedCodeUnit(CanonicalOut &out, unsigned unit) {
    static const char hex[] = "0123456789abcdef";
    out.append("\\u");
    out.append(hex[(unit >> 12) & 0xF]);
    out.append(hex[(unit >> 8) & 0xF]);
    out.append(hex[(unit >> 4) & 0xF]);
    out.append(hex[unit & 0xF]);
}

// Writes UTF-8 text as a JSON string. A surrogate code point encoded on its own (as some
// writers of lone UTF-16 surrogates do) is written as a \u escape; any other invalid byte
// becomes U+FFFD.
void appendString(CanonicalOut &out, const std::string &s) {
    out.append('"');
    const auto *p = reinterpret_cast<const unsigned char *>(s.data());
    const size_t n = s.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '"': out.append("\\\""); break;
            case '\\': out.append("\\\\"); break;
            case '\b': out.append("\\b"); break;
            case '\t': out.append("\\t"); break;
            case '\n': out.append("\\n"); break;
            case '\f': out.append("\\f"); break;
            case '\r': out.append("\\r"); break;
            default:
                if (c < 0x20)
                    appendEscapedCodeUnit(out, c);
                else
                    out.append(static_cast<char>(c));
            }
            ++i;
            continue;
        }
        // The length stays 0 for a byte that cannot start a sequence, such as a lone continuation
        // byte, and the check below then rejects it.
        int len = 0;
        unsigned cp = 0;
        if ((c & 0xE0) == 0xC0) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4;
            cp = c & 0x07;
        }
        // The whole sequence must fit in the string before its following bytes are read.
        bool ok = len > 0 && i + len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (ok) {
            // Refuses overlong forms: C0 AF decodes to 0x2F, which is below the two-byte minimum
            // of 0x80.
            const unsigned minimum = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
            ok = cp >= minimum && cp <= 0x10FFFF;
        }
        if (!ok) {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, and the next is examined afresh. A cut-off E2 82 at the
            // end therefore gives two replacement characters.
            ++i;
            continue;
        }
        if (cp >= 0xD800 && cp <= 0xDFFF)
            appendEscapedCodeUnit(out, cp);
        else
            out.append(reinterpret_cast<const char *>(p + i), qsizetype(len));
        i += len;
    }
    out.append('"');
}

// Writes the value as it stands, with members in stored order and nothing dropped or rounded. For
// canonical text the value has to go through canonicalize first.
void appendCanonical(CanonicalOut &out, const Json &v) {
    switch (v.type()) {
    case Json::value_t::null: out.append("null"); break;
    case Json::value_t::boolean: out.append(v.get<bool>() ? "true" : "false"); break;
    case Json::value_t::number_integer: out.append(QByteArray::number(static_cast<qlonglong>(v.get<std::int64_t>()))); break;
    // Unsigned numbers have their own case so that those above the signed 64-bit maximum keep
    // their value.
    case Json::value_t::number_unsigned: out.append(QByteArray::number(static_cast<qulonglong>(v.get<std::uint64_t>()))); break;
    // A float keeps its decimal point, so 1.0 is written "1.0" and differs from the integer 1.
    case Json::value_t::number_float: out.append(CanonicalSerializer::writeDouble(v.get<double>())); break;
    case Json::value_t::string: appendString(out, v.get_ref<const std::string &>()); break;
    case Json::value_t::array: {
        out.append('[');
        bool first = true;
        for (const Json &e : v) {
            if (!first)
                out.append(',');
            first = false;
            appendCanonical(out, e);
        }
        out.append(']');
        break;
    }
    case Json::value_t::object: {
        out.append('{');
        bool first = true;
        for (const auto &[key, value] : v.items()) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, key);
            out.append(':');
            appendCanonical(out, value);
        }
        out.append('}');
        break;
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        throw FormatError(QStringLiteral("Value cannot be written as JSON"));
    }
}

bool isAscii(const std::string &s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Keys in ascending order of their UTF-16 code units.
bool keyLess(const std::string &a, const std::string &b) {
    // For ASCII, byte order and UTF-16 order agree, which saves the conversion.
    if (isAscii(a) && isAscii(b))
        return a < b;
    // Beyond ASCII the orders can differ: U+1F600 starts with the unit D83D and sorts before
    // U+FF01, though its UTF-8 bytes sort after.
    return QString::fromStdString(a) < QString::fromStdString(b);
}

// Holds the names of isTimestampField and isSchemaMetadataField together, without a QString
// conversion per key. The lists must be kept in step. Nested objects are filtered by the same
// names.
bool leftOutKey(const std::string &key) {
    static const std::array<std::string_view, 12> keys{"modified",   "created",   "lastSync",    "lastModified",
                                                       "timestamp",  "updatedAt", "updated_at",  "createdAt",
                                                       "created_at", "version",   "schemaVersion", "formatVersion"};
    return std::find(keys.begin(), keys.end(), std::string_view(key)) != keys.end();
}

// Points into the source object or the override, so it is valid only while those live unchanged.
struct Member {
    const std::string *key;
    const Json *value;
};

// A member that stands in for the object's own member of that key (or is added).
struct MemberOverride {
    const std::string key;
    const Json &value;
};

// The members of an object that stay in its canonical form, in canonical order.
std::vector<Member> keptMembers(const Json &object, const MemberOverride *override = nullptr) {
    std::vector<Member> members;
    const Json::object_t &o = object.get_ref<const Json::object_t &>();
    members.reserve(o.size() + 1);
    const auto keep = [&members](const std::string &key, const Json &value) {
        // Emptiness is judged before the value's own members are filtered: {"a": {"created": 1}}
        // becomes {"a": {}}, with "a" still there.
        if (!leftOutKey(key) && !CanonicalSerializer::isDefaultValue(value))
            members.push_back(Member{&key, &value});
    };
    for (const auto &member : o) {
        if (!override || member.first != override->key)
            keep(member.first, member.second);
    }
    if (override)
        keep(override->key, override->value);
    std::stable_sort(members.begin(), members.end(), [](const Member &a, const Member &b) { return keyLess(*a.key, *b.key); });
    return members;
}

// Writes the canonical form of the value without building it first.
void appendCanonicalOf(CanonicalOut &out, const Json &v, const MemberOverride *override = nullptr) {
    if (v.is_object()) {
        out.append('{');
        bool first = true;
        for (const Member &member : keptMembers(v, override)) {
            if (!first)
                out.append(',');
            first = false;
            appendString(out, *member.key);
            out.append(':');
            // The override is not passed down; it applies to the outermost object only.
            appendCanonicalOf(out, *member.value);
        }
        out.append('}');
    } else if (v.is_array()) {
        out.append('[');
        bool first = true;
        // Array elements are not filtered, since dropping a null or an empty string would shift
        // the positions of the others.
        for (const Json &e : v) {
            if (!first)
                out.append(',');
            first = false;
            appendCanonicalOf(out, e);
        }
        out.append(']');
    } else if (v.is_number_float()) {
        out.append(CanonicalSerializer::writeDouble(CanonicalSerializer::normalizeDouble(v.get<double>())));
    } else {
        appendCanonical(out, v);
    }
}

// The counterpart of appendCanonicalOf that builds a value instead of text; a rule changed in one
// must be changed in the other.
Json canonicalValue(const Json &v) {
    if (v.is_object())
        return CanonicalSerializer::canonicalize(v);
    if (v.is_array())
        return CanonicalSerializer::canonicalizeList(v);
    if (v.is_number_float())
        return Json(CanonicalSerializer::normalizeDouble(v.get<double>()));
    return v;
}

} // namespace

bool CanonicalSerializer::isTimestampField(const QString &key) {
    static const QSet<QString> keys{QStringLiteral("modified"),  QStringLiteral("created"),    QStringLiteral("lastSync"),
                                    QStringLiteral("lastModified"), QStringLiteral("timestamp"), QStringLiteral("updatedAt"),
                                    QStringLiteral("updated_at"), QStringLiteral("createdAt"),  QStringLiteral("created_at")};
    return keys.contains(key);
}

bool CanonicalSerializer::isSchemaMetadataField(const QString &key) {
    return key == QLatin1String("version") || key == QLatin1String("schemaVersion") ||
           key == QLatin1String("formatVersion");
}

// Zero and false are not defaults: they carry content and stay in the canonical form.
bool CanonicalSerializer::isDefaultValue(const Json &value) {
    if (value.is_null())
        return true;
    if (value.is_string())
        return value.get_ref<const std::string &>().empty();
    if (value.is_array() || value.is_object())
        return value.empty();
    return false;
}

double CanonicalSerializer::normalizeDouble(double value) {
    // Values that are not finite pass through and make writeDouble throw later. The upper limit
    // also keeps the text below within its buffer: a sign, 21 digits, a point and six decimals
    // take 29 characters.
    if (!std::isfinite(value) || std::fabs(value) >= kExponentFrom)
        return value;
    std::array<char, 64> buf{};
    // Rounds by way of text: 0.30000000000000004 becomes "0.300000" and reads back as 0.3. A tiny
    // negative such as -1e-7 becomes -0.0, which keeps its sign when written.
    std::snprintf(buf.data(), buf.size(), "%.6f", value);
    return std::strtod(buf.data(), nullptr);
}

Json CanonicalSerializer::canonicalize(const Json &object) {
    Json out = Json::object();
    // Anything but an object gives an empty object, without an error.
    if (!object.is_object())
        return out;
    // Members go in already sorted: appended straight, without the map's search for the key.
    Json::object_t &o = out.get_ref<Json::object_t &>();
    // Skipping the search is sound because the source object's keys are unique and keptMembers
    // adds none here.
    for (const Member &member : keptMembers(object))
        o.Container::emplace_back(*member.key, canonicalValue(*member.value));
    return out;
}

Json CanonicalSerializer::canonicalizeList(const Json &array) {
    Json out = Json::array();
    if (!array.is_array())
        return out;
    for (const Json &e : array)
        out.push_back(canonicalValue(e));
    return out;
}

QByteArray CanonicalSerializer::writeDouble(double value) {
    if (!std::isfinite(value))
        throw FormatError(QStringLiteral("A number that JSON cannot express: ") + QString::number(value));
    // Zero is handled apart so that its sign survives.
    if (value == 0)
        return std::signbit(value) ? QByteArrayLiteral("-0.0") : QByteArrayLiteral("0.0");
    // The shortest digits that read back as the same number, from the scientific form.
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    const QByteArray sci(buf.data(), static_cast<qsizetype>(r.ptr - buf.data()));
    const qsizetype e = sci.indexOf('e');
    QByteArray mantissa = sci.left(e);
    // Reading the exponent as a number drops its padding, so "1e-07" is later written "1e-7".
    const int exponent = sci.mid(e + 1).toInt();
    const bool negative = mantissa.startsWith('-');
    if (negative)
        mantissa.remove(0, 1);
    const double magnitude = std::fabs(value);
    if (magnitude >= kExponentFrom || magnitude < 1e-6) {
        // "1.5e+21", "1e-7"
        return (negative ? QByteArrayLiteral("-") : QByteArray()) + mantissa + 'e' + (exponent < 0 ? '-' : '+') +
               QByteArray::number(std::abs(exponent));
    }
    // The digits without their point; the exponent says where to put it back.
    const QByteArray digits = QByteArray(mantissa).replace('.', QByteArray());
    QByteArray text;
    if (exponent >= 0) {
        // 1234.5 has the digits 12345 and exponent 3, so four go before the point. 1500 has only
        // 15, which is padded to 1500 and gets ".0".
        QByteArray whole = digits.left(exponent + 1);
        while (whole.size() < exponent + 1)
            whole.append('0');
        const QByteArray fraction = digits.mid(exponent + 1);
        text = whole + '.' + (fraction.isEmpty() ? QByteArrayLiteral("0") : fraction);
    } else {
        // 0.00025 has the digits 25 and exponent -4, so three zeros follow the point.
        text = QByteArrayLiteral("0.") + QByteArray(-exponent - 1, '0') + digits;
    }
    return negative ? '-' + text : text;
}

QByteArray CanonicalSerializer::writeCanonicalText(const Json &value) {
    CanonicalOut out;
    appendCanonical(out, value);
    return std::move(out.bytes());
}

// {"b": 1, "a": "", "modified": 5} is hashed as {"b":1}. A value that is not an object gets the
// hash of {}.
QString CanonicalSerializer::computeHash(const Json &object) {
    static const Json empty = Json::object();
    crypto::Sha256 digest;
    CanonicalOut out(&digest);
    appendCanonicalOf(out, object.is_object() ? object : empty);
    // The buffered rest has to reach the digest before its result is taken.
    out.finish();
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.finish().toHex());
}

// Gives the hash the object would have with this member set to the value, without copying the
// object. Unlike computeHash, it throws for a value that is not an object.
QString CanonicalSerializer::computeHashWithMember(const Json &object, const char *key, const Json &value) {
    if (!object.is_object())
        throw FormatError(QStringLiteral("Only a JSON object has a content hash"));
    const MemberOverride override{std::string(key), value};
    crypto::Sha256 digest;
    CanonicalOut out(&digest);
    appendCanonicalOf(out, object, &override);
    out.finish();
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.finish().toHex());
}

} // namespace zd
