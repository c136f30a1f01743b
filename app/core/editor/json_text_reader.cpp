#include "core/editor/json_text_reader.h"
#include "utils/json_util.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <climits>
#include <bit>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zd {

namespace {

using Json = nlohmann::ordered_json;

// Containers open at one depth. Members and items gather in buffers kept from one container
// to the next, and each container is then built at its final size.
struct Frame {
    bool isObject = false;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
    std::string key; // the key whose value is being read
    // Larger objects find repeated keys through an index, as the general parser does: an
    // open-addressed table of member places (one more than the place; 0 is a free slot) by
    // key hash. It holds no copy of the keys, so an object of many members costs no
    // allocation per member and one probe of a flat array per key.
    std::vector<std::uint32_t> index;
    void clearIndex() { index.clear(); }
    static std::size_t hashOf(const std::string &key) { return std::hash<std::string_view>{}(key); }
    // The place of the member named `key`, or none.
    std::optional<std::size_t> find(const std::string &key) const {
        const std::size_t mask = index.size() - 1;
        for (std::size_t at = hashOf(key) & mask; index[at] != 0; at = (at + 1) & mask)
            if (members[index[at] - 1].first == key)
                return index[at] - 1;
        return std::nullopt;
    }
    // Files the member at `place` (its key not yet filed), growing the table to keep it at
    // most half full.
    void file(std::size_t place) {
        if (2 * (place + 1) > index.size()) {
            index.assign(std::max<std::size_t>(64, index.size() * 2), 0);
            for (std::size_t i = 0; i < place; ++i)
                fileUnchecked(i);
        }
        fileUnchecked(place);
    }
    void fileUnchecked(std::size_t place) {
        const std::size_t mask = index.size() - 1;
        std::size_t at = hashOf(members[place].first) & mask;
        while (index[at] != 0)
            at = (at + 1) & mask;
        index[at] = std::uint32_t(place + 1);
    }
};

// An ASCII literal as a template argument, so that comparing text with it compiles to a few
// wide compares.
template <std::size_t N>
struct Literal {
    char text[N];
    constexpr Literal(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
};

// Reads UTF-8 text (Char = char) or UTF-16 text (Char = char16_t). UTF-16 text reads as its
// UTF-8 form would (QString::toUtf8(): a lone surrogate becomes '?'), without that copy.
template <class Char>
class Reader {
public:
    static constexpr bool kWide = sizeof(Char) == 2;

    Reader(const Char *begin, const Char *end, DraftSpanArrays *spans = nullptr) : m_p(begin), m_end(end), m_spans(spans) {}

    std::optional<Json> read() {
        if constexpr (kWide) {
            if (m_p != m_end && unit(*m_p) == 0xFEFF)
                ++m_p;
        } else if (m_end - m_p >= 3 && unit(m_p[0]) == 0xEF && unit(m_p[1]) == 0xBB && unit(m_p[2]) == 0xBF) {
            m_p += 3;
        }
        std::optional<Json> root;
        std::size_t depth = 0; // open containers; m_frames[0 .. depth) are in use
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return std::nullopt;
            Json value;
            const unsigned c = unit(*m_p);
            if (c == '[' && m_spans && depth == 5 && atBlockSpans()) {
                ++m_p;
                if (!readSpanArray(value))
                    return std::nullopt;
            } else if (c == '"' && kWide && m_spans && depth == 5 && atBlockText() && readLongText(value)) {
                // Left in the text, as a placeholder.
            } else if ((c == '{' || c == '[') && depth >= std::size_t(kMaxJsonTreeDepth)) {
                // Too deep to hold as a tree: kept as its text, as parseJson keeps it.
                if (!readRawDeep(value))
                    return std::nullopt;
            } else if (c == '{' || c == '[') {
                ++m_p;
                if (depth == m_frames.size())
                    m_frames.emplace_back();
                Frame &f = m_frames[depth++];
                f.isObject = c == '{';
                f.members.clear();
                f.items.clear();
                f.clearIndex();
                skipSpace();
                if (m_p == m_end)
                    return std::nullopt;
                if (*m_p == (f.isObject ? '}' : ']')) {
                    ++m_p;
                    value = close(m_frames[--depth]);
                } else {
                    if (f.isObject && !readKey(f))
                        return std::nullopt;
                    continue;
                }
            } else if (!readScalar(value)) {
                return std::nullopt;
            }
            // Place the value, then close every container it completes.
            for (;;) {
                if (depth == 0) {
                    root = std::move(value);
                    skipSpace();
                    if (m_p != m_end)
                        return std::nullopt;
                    return root;
                }
                Frame &f = m_frames[depth - 1];
                if (f.isObject)
                    putMember(f, std::move(value));
                else
                    f.items.push_back(std::move(value));
                skipSpace();
                if (m_p == m_end)
                    return std::nullopt;
                if (*m_p == ',') {
                    ++m_p;
                    if (f.isObject && !readKey(f))
                        return std::nullopt;
                    break; // the next value
                }
                if (*m_p != (f.isObject ? '}' : ']'))
                    return std::nullopt;
                ++m_p;
                value = close(f);
                --depth;
            }
        }
    }

private:
    // The array or object at m_p as a binary value of its UTF-8 text: the balanced bracket
    // run, strings skipped whole, checked by the full parser's validator (which keeps no tree).
    bool readRawDeep(Json &out) {
        const Char *start = m_p;
        const Char *stop = balancedJsonRunEnd(m_p, m_end, &unit);
        if (!stop)
            return false;
        m_p = stop;
        std::vector<std::uint8_t> bytes;
        if constexpr (kWide) {
            const QByteArray utf8 = QStringView(start, m_p).toUtf8();
            bytes.assign(utf8.begin(), utf8.end());
        } else {
            bytes.assign(start, m_p);
        }
        if (!Json::accept(bytes.begin(), bytes.end()))
            return false;
        out = Json::binary(std::move(bytes), kRawJsonTextSubtype);
        return true;
    }

    // A code unit as an unsigned value (a byte of UTF-8 or a unit of UTF-16).
    static unsigned unit(Char c) {
        if constexpr (kWide)
            return unsigned(c);
        else
            return unsigned(static_cast<unsigned char>(c));
    }

    // The value being read is doc.blocks.<id>.content.text.
    bool atBlockText() const {
        for (std::size_t i = 0; i < 5; ++i)
            if (!m_frames[i].isObject)
                return false;
        return m_frames[0].key == "doc" && m_frames[1].key == "blocks" && m_frames[3].key == "content" &&
               m_frames[4].key == "text";
    }

    // At a string's opening quote: a long string of units that stand for themselves in UTF-16
    // (no escape, control character or surrogate) is left in the text, its placeholder in
    // `out` holding its place in m_spans->longTexts. Any other string is not read (false).
    bool readLongText(Json &out) {
        const Char *const quote = m_p;
        ++m_p;
        const Char *const begin = m_p;
        for (;;) {
            if constexpr (kWide)
                skipPlainAscii();
            if (m_p == m_end)
                break;
            const unsigned u = unit(*m_p);
            if (u == '"') {
                if (m_p - begin < DraftSpanArrays::kLongText)
                    break;
                const std::uint64_t index = m_spans->longTexts.size();
                m_spans->longTexts.emplace_back(reinterpret_cast<const QChar *>(begin), m_p - begin);
                std::vector<std::uint8_t> bytes(8);
                std::memcpy(bytes.data(), &index, 8);
                out = Json::binary(std::move(bytes));
                ++m_p;
                return true;
            }
            if (u == '\\' || u < 0x20 || (u >= 0xD800 && u <= 0xDFFF))
                break;
            ++m_p;
        }
        m_p = quote;
        return false;
    }

    // The value being read is doc.blocks.<id>.content.spans.
    bool atBlockSpans() const {
        for (std::size_t i = 0; i < 5; ++i)
            if (!m_frames[i].isObject)
                return false;
        return m_frames[0].key == "doc" && m_frames[1].key == "blocks" && m_frames[3].key == "content" &&
               m_frames[4].key == "spans";
    }

    // A string of the text: a stretch of the text itself when it holds no escape (nor, in
    // UTF-8, a byte above ASCII; nor, in UTF-16, a surrogate), else decoded into `buffer` (UTF-8).
    struct Text {
        const Char *begin = nullptr;
        const Char *end = nullptr;
        bool inSource = true;
        std::string buffer;

        bool is(std::string_view name) const {
            if (!inSource)
                return buffer == name;
            if (std::size_t(end - begin) != name.size())
                return false;
            for (std::size_t i = 0; i < name.size(); ++i)
                if (unit(begin[i]) != static_cast<unsigned char>(name[i]))
                    return false;
            return true;
        }
        QString toQString() const {
            if (!inSource)
                return QString::fromUtf8(buffer.data(), qsizetype(buffer.size()));
            if constexpr (kWide)
                return QString(reinterpret_cast<const QChar *>(begin), qsizetype(end - begin));
            else
                return QString::fromLatin1(begin, qsizetype(end - begin)); // ASCII only
        }
        InlineSpanRecord::Kind kind() const {
            if (!inSource)
                return inlineSpanKind(buffer.data(), buffer.size());
            char name[24] = {};
            const std::size_t n = std::size_t(end - begin);
            if (n > sizeof name)
                return InlineSpanRecord::Kind::none;
            for (std::size_t i = 0; i < n; ++i) {
                if (unit(begin[i]) >= 0x80)
                    return InlineSpanRecord::Kind::none;
                name[i] = char(unit(begin[i]));
            }
            return inlineSpanKind(name, n);
        }
    };

    static constexpr std::size_t kLongestHead = 48;

    // A kind text seen before, and the kind it names.
    struct KnownKind {
        std::size_t length = 0;
        Char units[24];
        InlineSpanRecord::Kind kind = InlineSpanRecord::Kind::none;
        AttributionPtr plain; // SpanAttributionMaker::plain(kind)
        bool plainLifelong = false; // `plain` lives as long as the program: pointers to it count nothing
        int field = -1;       // dataTextField(kind)
        // A kind of up to seven units is matched in one compare of eight units: its units and
        // the closing quote in `probe`, the bytes to compare in `probeMask` (bits of a byte
        // compare's mask in UTF-16, the bytes themselves in UTF-8); 0 for longer kinds.
        Char probe[8] = {};
        std::uint64_t probeMask = 0;
        // The kind of the record that came after the last record of this kind (see
        // readWrittenForm()), null before there was one.
        mutable const KnownKind *after = nullptr;
        // A record of this kind as this program writes it, from its opening brace up to its
        // first offset (`{"kind":"bold","start":`) or, for a kind that reads a text field, up
        // to that text (`{"kind":"link","data":{"url":"`); 0 for kinds read otherwise.
        std::size_t headLength = 0;
        Char head[kLongestHead];
    };

    // A value of a span record as far as the span reader looks at it.
    struct Field {
        enum Type : std::uint8_t { isNull, isText, isInteger, isNumber, isOther } type = isNull;
        Text text;
        std::int64_t integer = 0;
        double number = 0;
    };

    // Any value, checked as read() checks it, kept nowhere.
    bool skipValue() {
        std::vector<bool> open; // isObject of each container open inside the value
        for (;;) {
            skipSpace();
            if (m_p == m_end)
                return false;
            const unsigned c = unit(*m_p);
            if (c == '{' || c == '[') {
                ++m_p;
                const bool isObject = c == '{';
                skipSpace();
                if (m_p == m_end)
                    return false;
                if (*m_p == (isObject ? '}' : ']')) {
                    ++m_p;
                } else {
                    open.push_back(isObject);
                    if (isObject && !skipKey())
                        return false;
                    continue;
                }
            } else if (c == '"') {
                ++m_p;
                if (!readString(m_scratch))
                    return false;
            } else {
                Json ignored;
                if (!readScalar(ignored))
                    return false;
            }
            for (;;) {
                if (open.empty())
                    return true;
                skipSpace();
                if (m_p == m_end)
                    return false;
                if (*m_p == ',') {
                    ++m_p;
                    if (open.back() && !skipKey())
                        return false;
                    break;
                }
                if (*m_p != (open.back() ? '}' : ']'))
                    return false;
                ++m_p;
                open.pop_back();
            }
        }
    }

    // A quoted key read by `readBody` (past its opening quote), then the colon.
    template <typename ReadBody> bool readKeyWith(ReadBody &&readBody) {
        skipSpace();
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        if (!readBody())
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        return true;
    }

    bool skipKey() {
        return readKeyWith([this] { return readString(m_scratch); });
    }

    // After '{' or ',' in an object: the key into m_key and the colon.
    bool readMemberKey() {
        return readKeyWith([this] { return readText(m_key); });
    }

    bool readField(Field &f) {
        skipSpace();
        if (m_p == m_end)
            return false;
        const unsigned c = unit(*m_p);
        if (c == '"') {
            ++m_p;
            f.type = Field::isText;
            return readText(f.text);
        }
        if (c == '{' || c == '[') {
            f.type = Field::isOther;
            return skipValue();
        }
        if (c >= '1' && c <= '9') {
            // Offsets are short integers: up to 18 digits cannot overflow, and what follows
            // tells whether the number ends there.
            const Char *p = m_p;
            std::uint64_t v = 0;
            for (int digits = 0; p != m_end && isDigit(*p) && digits < 18; ++p, ++digits)
                v = v * 10 + (unit(*p) - '0');
            if (p == m_end || (!isDigit(*p) && unit(*p) != '.' && unit(*p) != 'e' && unit(*p) != 'E')) {
                m_p = p;
                f.type = Field::isInteger;
                f.integer = static_cast<std::int64_t>(v);
                f.number = static_cast<double>(v);
                return true;
            }
        }
        if (c == '-' || isDigit(c)) {
            Number n;
            if (!readNumber(n))
                return false;
            // As the JSON value's get<std::int64_t>() and get<double>() give them.
            if (n.type == Number::unsignedInteger) {
                f.type = Field::isInteger;
                f.integer = static_cast<std::int64_t>(n.u);
                f.number = static_cast<double>(n.u);
            } else if (n.type == Number::signedInteger) {
                f.type = Field::isInteger;
                f.integer = n.i;
                f.number = static_cast<double>(n.i);
            } else {
                f.type = Field::isNumber;
                f.number = n.d;
            }
            return true;
        }
        Json v;
        if (!readScalar(v))
            return false;
        f.type = v.is_null() ? Field::isNull : Field::isOther;
        return true;
    }

    // Reads `{ ... }` (after closing on '}' or ',') member by member, calling member() with the
    // reader at each value; false on any fault.
    template <class Member> bool readObject(Member member) {
        ++m_p; // '{'
        skipSpace();
        if (m_p == m_end)
            return false;
        if (*m_p == '}') {
            ++m_p;
            return true;
        }
        for (;;) {
            if (!readMemberKey() || !member())
                return false;
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != '}')
                return false;
            ++m_p;
            return true;
        }
    }

    // One item of a span array.
    bool readSpanRecord(InlineSpanRecord &r) {
        skipSpace();
        if (m_p == m_end)
            return false;
        if (*m_p != '{')
            return skipValue(); // not an object: a record of no kind
        for (Field *f : {&m_kind, &m_start, &m_endField})
            f->type = Field::isNull;
        bool dataIsObject = false;
        const bool ok = readObject([&] {
            if (m_key.is("kind"))
                return readField(m_kind);
            if (m_key.is("start"))
                return readField(m_start);
            if (m_key.is("end"))
                return readField(m_endField);
            if (!m_key.is("data"))
                return skipValue();
            // A repeated "data" replaces the one before.
            for (Field &f : m_data)
                f.type = Field::isNull;
            dataIsObject = false;
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p != '{')
                return skipValue();
            dataIsObject = true;
            return readObject([&] {
                for (std::size_t i = 0; i < std::size(kDataFields); ++i)
                    if (m_key.is(kDataFields[i]))
                        return readField(m_data[i]);
                return skipValue();
            });
        });
        if (!ok)
            return false;
        using K = InlineSpanRecord::Kind;
        r.kind = m_kind.type == Field::isText ? kindOf(m_kind.text) : K::none;
        r.startIsInteger = m_start.type == Field::isInteger;
        r.start = r.startIsInteger ? m_start.integer : 0;
        r.endIsInteger = m_endField.type == Field::isInteger;
        r.end = r.endIsInteger ? m_endField.integer : 0;
        r.dataIsObject = dataIsObject;
        if (!dataIsObject)
            return true;
        if (const int field = dataTextField(r.kind); field >= 0) {
            const Field &f = m_data[field];
            if (f.type == Field::isNull) {
                r.value = InlineSpanRecord::Value::nullOrAbsent;
            } else if (f.type == Field::isText) {
                r.value = InlineSpanRecord::Value::text;
                r.text = f.text.toQString();
            } else {
                r.value = InlineSpanRecord::Value::other;
            }
        }
        if (r.kind == K::fontSize) {
            const Field &f = m_data[4];
            r.scaleIsNumber = f.type == Field::isInteger || f.type == Field::isNumber;
            r.scale = r.scaleIsNumber ? f.number : 0;
        }
        return true;
    }

    static constexpr const char *kDataFields[] = {"latex", "url", "target", "color", "scale"};

    // The index in m_data of the text field a kind reads, -1 for none.
    static int dataTextField(InlineSpanRecord::Kind kind) {
        static const auto table = [] {
            std::array<std::int8_t, 256> t;
            for (std::size_t k = 0; k < t.size(); ++k) {
                t[k] = -1;
                if (const char *name = inlineSpanTextField(InlineSpanRecord::Kind(k)))
                    for (std::size_t i = 0; i < 4; ++i)
                        if (std::string_view(name) == kDataFields[i])
                            t[k] = std::int8_t(i);
            }
            return t;
        }();
        return table[std::size_t(kind)];
    }

    // A kind text seen before in this payload starting at `p` and closed by a quote: its entry
    // in m_knownKinds, null for none. Inline: every record asks, and most kinds are short.
    [[gnu::always_inline]] const KnownKind *knownKindAt(const Char *p) const {
        if (m_end - p >= 8 && unit(p[0]) < std::size(m_kindByFirstUnit))
            if (const int i = m_kindByFirstUnit[unit(p[0])]; i > 0)
                if (const KnownKind &k = m_knownKinds[i - 1]; k.probeMask && sameProbe(p, k))
                    return &k;
        return knownKindAtAnyLength(p);
    }

    // The eight units at `p` hold the kind `k` (of up to seven units) and its closing quote.
    static bool sameProbe(const Char *p, const KnownKind &k) {
        if constexpr (kWide) {
#if defined(__SSE2__)
            const __m128i eq = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)),
                                               _mm_loadu_si128(reinterpret_cast<const __m128i *>(k.probe)));
            return (std::uint64_t(unsigned(_mm_movemask_epi8(eq))) & k.probeMask) == k.probeMask;
#else
            return p[k.length] == '"' && sameUnits(p, k);
#endif
        } else {
            return ((word(reinterpret_cast<const unsigned char *>(p)) ^ word(reinterpret_cast<const unsigned char *>(k.probe))) &
                    k.probeMask) == 0;
        }
    }

    // knownKindAt() for kinds of any length and near the end of the text.
    [[gnu::noinline]] const KnownKind *knownKindAtAnyLength(const Char *p) const {
        // The first kind seen that starts with the unit at `p` is tried first: payloads mix a few
        // kinds, mostly of distinct first letters, and trying each in turn costs a test apiece.
        if (std::size_t(m_end - p) > 0 && unit(p[0]) < std::size(m_kindByFirstUnit))
            if (const int i = m_kindByFirstUnit[unit(p[0])]; i > 0)
                if (const KnownKind &k = m_knownKinds[i - 1]; std::size_t(m_end - p) > k.length && p[k.length] == '"' && sameUnits(p, k))
                    return &k;
        for (std::size_t i = 0; i < m_knownKindCount; ++i) {
            const KnownKind &k = m_knownKinds[i];
            if (std::size_t(m_end - p) <= k.length || p[0] != k.units[0] || p[k.length] != '"')
                continue;
            if (sameUnits(p, k))
                return &k;
        }
        return nullptr;
    }

    // The units of `k` at `p` (their first already compared).
    static bool sameUnits(const Char *p, const KnownKind &k) {
        std::size_t j = 1;
        while (j < k.length && p[j] == k.units[j]) // short: no call to memcmp
            ++j;
        return j == k.length;
    }

    // The record kind a "kind" text names; the few kinds a payload uses are remembered.
    InlineSpanRecord::Kind kindOf(const Text &t) {
        if (!t.inSource)
            return t.kind();
        const std::size_t n = std::size_t(t.end - t.begin);
        if (const KnownKind *k = n ? knownKindAt(t.begin) : nullptr; k && k->length == n)
            return k->kind;
        const InlineSpanRecord::Kind kind = t.kind();
        if (n > 0 && n <= std::size(KnownKind{}.units) && m_knownKindCount < std::size(m_knownKinds)) {
            KnownKind &k = m_knownKinds[m_knownKindCount++];
            k.length = n;
            std::copy(t.begin, t.end, k.units);
            k.kind = kind;
            k.plain = SpanAttributionMaker::plain(kind);
            k.plainLifelong = k.plain && k.plain->isLifelong();
            k.field = dataTextField(kind);
            if (n < std::size(k.probe)) {
                std::copy(t.begin, t.end, k.probe);
                k.probe[n] = Char('"');
                if constexpr (kWide)
                    k.probeMask = (std::uint64_t(1) << (2 * (n + 1))) - 1;
                else
                    k.probeMask = n + 1 == 8 ? ~std::uint64_t(0) : (std::uint64_t(1) << (8 * (n + 1))) - 1;
            }
            if (const unsigned first = unit(k.units[0]); first < std::size(m_kindByFirstUnit) && !m_kindByFirstUnit[first])
                m_kindByFirstUnit[first] = int(m_knownKindCount);
            setHead(k);
        }
        return kind;
    }

    // The head of a record of kind `k` (see KnownKind::head), for the kinds readHeadedRecord()
    // reads: those that add their one attribution, and those that add one for a text field.
    static void setHead(KnownKind &k) {
        const bool plain = bool(k.plain);
        if (k.kind == InlineSpanRecord::Kind::mathInlineNew || (!plain && k.field < 0))
            return;
        std::string head = "{\"kind\":\"";
        for (std::size_t i = 0; i < k.length; ++i)
            head += char(unit(k.units[i]));
        head += plain ? std::string("\",\"start\":") : std::string("\",\"data\":{\"") + kDataFields[k.field] + "\":\"";
        if (head.size() > kLongestHead)
            return;
        std::copy(head.begin(), head.end(), k.head);
        k.headLength = head.size();
    }

    // The `n` units at `p` are those at `q` (n * sizeof(Char) >= 16), compared sixteen bytes at
    // a time, the last sixteen overlapping.
    static bool sameRun(const Char *p, const Char *q, std::size_t n) {
        const auto *x = reinterpret_cast<const unsigned char *>(p);
        const auto *y = reinterpret_cast<const unsigned char *>(q);
        const std::size_t bytes = n * sizeof(Char);
#if defined(__SSE2__)
        auto chunk = [&](std::size_t i) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(x + i)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + i)));
        };
        __m128i diff = chunk(bytes - 16);
        for (std::size_t i = 0; i + 16 < bytes; i += 16)
            diff = _mm_or_si128(diff, chunk(i));
        return _mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) == 0xFFFF;
#else
        std::uint64_t diff = word(x + bytes - 8) ^ word(y + bytes - 8);
        for (std::size_t i = 0; i + 8 < bytes; i += 8)
            diff |= word(x + i) ^ word(y + i);
        return diff == 0;
#endif
    }

    // `L` (ASCII) at `p`; `p` moves past it.
    template <Literal L>
    bool at(const Char *&p) const {
        constexpr std::size_t n = sizeof(L.text) - 1;
        static constexpr auto units = [] {
            std::array<Char, n> a{};
            for (std::size_t i = 0; i < n; ++i)
                a[i] = Char(L.text[i]);
            return a;
        }();
        if (std::size_t(m_end - p) < n || !sameBytes<n * sizeof(Char)>(p, units.data()))
            return false;
        p += n;
        return true;
    }

    // The first `bytes` bytes at a and b are equal; compared a word at a time, inline (the
    // literals are short: a call to memcmp costs more than the compare).
    template <std::size_t bytes>
    static bool sameBytes(const void *a, const void *b) {
        const auto *x = static_cast<const unsigned char *>(a);
        const auto *y = static_cast<const unsigned char *>(b);
        if constexpr (bytes < 8) {
            return std::memcmp(x, y, bytes) == 0;
        } else {
            std::uint64_t diff = 0;
            std::size_t i = 0;
            for (; i + 8 <= bytes; i += 8)
                diff |= word(x + i) ^ word(y + i);
            if constexpr (bytes % 8 != 0)
                diff |= word(x + bytes - 8) ^ word(y + bytes - 8); // the last word, overlapping
            return diff == 0;
        }
    }
    static std::uint64_t word(const unsigned char *p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    // After a quote: the end of a string of plain units (at its closing quote), null when
    // anything else comes first.
    const Char *plainStringEnd(const Char *p) const {
#if defined(__SSE2__)
        if constexpr (kWide) {
            // Eight units at a time up to the first that is not plain (a quote included).
            const __m128i quote = _mm_set1_epi16('"'), backslash = _mm_set1_epi16('\\'), space = _mm_set1_epi16(0x20),
                          surrogateBits = _mm_set1_epi16(short(0xF800)), surrogate = _mm_set1_epi16(short(0xD800));
            for (; m_end - p >= 8; p += 8) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i control = _mm_cmpeq_epi16(_mm_subs_epu16(space, v), _mm_setzero_si128());
                const __m128i stop = _mm_or_si128(
                    _mm_or_si128(_mm_cmpeq_epi16(v, quote), _mm_cmpeq_epi16(v, backslash)),
                    _mm_or_si128(_mm_andnot_si128(control, _mm_set1_epi16(-1)),
                                 _mm_cmpeq_epi16(_mm_and_si128(v, surrogateBits), surrogate)));
                if (const int mask = _mm_movemask_epi8(stop)) {
                    p += __builtin_ctz(unsigned(mask)) / 2;
                    return unit(*p) == '"' ? p : nullptr;
                }
            }
        }
#endif
        for (; p != m_end; ++p) {
            const unsigned u = unit(*p);
            if (u == '"')
                return p;
            if (!plainUnit(u))
                return nullptr;
        }
        return nullptr;
    }

    // `{"kind":"bold","start":0,"end":0}` and its comma.
    static constexpr std::size_t kShortestRecord = 35;

    // The first unit `c` (ASCII) from `p` on, m_end when there is none.
    const Char *firstUnit(const Char *p, char c) const {
        if constexpr (kWide) {
#if defined(__SSE2__)
            const __m128i wanted = _mm_set1_epi16(short(c));
            // 32 units a step while none is `c`, then 8 at a time.
            auto is = [&](const Char *at) { return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)), wanted); };
            for (; m_end - p >= 32; p += 32)
                if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(is(p), is(p + 8)), _mm_or_si128(is(p + 16), is(p + 24)))))
                    break;
            for (; m_end - p >= 8; p += 8)
                if (const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), wanted)))
                    return p + __builtin_ctz(unsigned(mask)) / 2;
#endif
            for (; p != m_end; ++p)
                if (unit(*p) == unsigned(c))
                    return p;
            return m_end;
        } else {
            const void *found = std::memchr(p, c, std::size_t(m_end - p));
            return found ? static_cast<const Char *>(found) : m_end;
        }
    }

    // A non-negative integer of at most 18 digits at `p` (none with a leading zero); `p` moves
    // past it. False when anything else is there, a longer or a real number included.
    // Inline: a span record holds two, and the call cost as much as the reading.
    [[gnu::always_inline]] bool shortInteger(const Char *&p, std::int64_t &out) const {
#if defined(__SSE2__)
        if constexpr (kWide) {
            // Offsets are short: the digits are told apart eight units at a time, and a number
            // that ends within them is read without a test per digit.
            if (m_end - p >= 8) {
                // What follows the digits is looked up in the same eight units, not loaded again
                // at an address that waits for their count.
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i v = _mm_sub_epi16(raw, _mm_set1_epi16('0'));
                const __m128i digit = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(9)), _mm_setzero_si128());
                const unsigned digitBits = unsigned(_mm_movemask_epi8(digit));
                const int digits = std::countr_one(digitBits) / 2;
                if (digits < 8) {
                    // A point or an exponent: a real number. 'E' | 0x20 is 'e'.
                    const unsigned realBits = unsigned(_mm_movemask_epi8(
                        _mm_or_si128(_mm_cmpeq_epi16(raw, _mm_set1_epi16('.')),
                                     _mm_cmpeq_epi16(_mm_or_si128(raw, _mm_set1_epi16(0x20)), _mm_set1_epi16('e')))));
                    const unsigned leadingZero = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128()))) & 1;
                    if (digits == 0 || (digits > 1 && leadingZero) || ((realBits >> (2 * digits)) & 1))
                        return false;
                    takeDigits(v, digits, p, out);
                    return true;
                }
            }
        }
#endif
        return shortIntegerByUnit(p, out);
    }

#if defined(__SSE2__)
    // The value of the `digits` leading digits in `v` (eight units, each less '0'), read at
    // `p`, which moves past them.
    [[gnu::always_inline]] void takeDigits(__m128i v, int digits, const Char *&p, std::int64_t &out) const {
        // The digits as bytes, the first the most significant, shifted up so that zeros lead
        // them, then joined pairwise without a loop (whose exit would be mispredicted with
        // every length change).
        std::uint64_t w = std::uint64_t(_mm_cvtsi128_si64(_mm_packus_epi16(v, v)));
        w <<= 8 * (8 - digits);
        w = w * 10 + (w >> 8);
        w = (((w & 0x000000FF000000FFull) * 0x000F424000000064ull) +
             (((w >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull)) >>
            32;
        // The reader moves on by a count the processor can foresee: the offsets of
        // neighbouring spans mostly have as many digits as the number read before, and a move
        // by the count just worked out would hold every later load of the record (the next
        // record's too) until it is known. Hidden from the compiler, the test stays a branch
        // instead of a select.
        int step = m_digitsBefore;
        if (step != digits) [[unlikely]] {
            step = digits;
            asm("" : "+r"(step));
            m_digitsBefore = step;
        }
        p += step;
        out = std::int64_t(std::uint32_t(w));
    }
#endif

    // shortInteger() followed by the unit `T`, which a real number never has right after its
    // digits: the digits and what follows them are told apart in one look at eight units. `p`
    // moves past the digits.
    template <char T>
    [[gnu::always_inline]] bool offsetBefore(const Char *&p, std::int64_t &out) const {
#if defined(__SSE2__)
        if constexpr (kWide) {
            if (m_end - p >= 8) {
                const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
                const __m128i v = _mm_sub_epi16(raw, _mm_set1_epi16('0'));
                const unsigned digitBits =
                    unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(9)), _mm_setzero_si128())));
                const unsigned followBits = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(raw, _mm_set1_epi16(T))));
                const int digits = std::countr_one(digitBits) / 2;
                // Eight digits leave no unit for `T` among the eight.
                if (digits == 0 || !((followBits >> (2 * digits)) & 1) || (digits > 1 && unit(*p) == '0'))
                    return false;
                takeDigits(v, digits, p, out);
                return true;
            }
        }
#endif
        return shortInteger(p, out) && p != m_end && unit(*p) == unsigned(T);
    }

    // shortInteger() a unit at a time.
    [[gnu::noinline]] bool shortIntegerByUnit(const Char *&p, std::int64_t &out) const {
        const Char *q = p;
        std::int64_t v = 0;
        if (q != m_end && unit(*q) == '0') {
            ++q;
        } else {
            const Char *limit = m_end - q > 18 ? q + 18 : m_end;
            for (unsigned d; q != limit && (d = unit(*q) - '0') <= 9; ++q)
                v = v * 10 + d;
            if (q == p)
                return false;
        }
        if (q == m_end || isDigit(*q) || unit(*q) == '.' || unit(*q) == 'e' || unit(*q) == 'E')
            return false;
        p = q;
        out = v;
        return true;
    }

    // A record in the form this program writes, `{"kind":"bold","start":1,"end":4}`, members in
    // any order, "data" holding text fields: read without the general member loop. Anything
    // else (spaces, escapes, other keys or value types, a repeated key) returns false with the
    // reader and the record untouched, for readSpanRecord().
    bool readCompactSpanRecord(InlineSpanRecord &r) {
        const Char *p = m_p;
        if (!at<"{\"">(p))
            return false;
        enum : unsigned { kKind = 1, kStart = 2, kEnd = 4, kData = 8 };
        unsigned seen = 0;
        Text kind; // a kind text not seen before
        InlineSpanRecord::Kind kindRead = InlineSpanRecord::Kind::none; // else the kind it names
        std::int64_t start = 0, end = 0;
        int dataField = -1; // the m_data index of the one text field "data" holds, -1 for none
        const Char *dataBegin = nullptr, *dataEnd = nullptr;
        for (;;) {
            if (at<"kind\":\"">(p)) {
                if (seen & kKind)
                    return false;
                seen |= kKind;
                if (const KnownKind *k = knownKindAt(p)) {
                    kindRead = k->kind;
                    p += k->length + 1;
                } else {
                    const Char *e = plainStringEnd(p);
                    if (!e)
                        return false;
                    kind.begin = p;
                    kind.end = e;
                    p = e + 1;
                }
            } else if (at<"start\":">(p)) {
                if ((seen & kStart) || !shortInteger(p, start))
                    return false;
                seen |= kStart;
            } else if (at<"end\":">(p)) {
                if ((seen & kEnd) || !shortInteger(p, end))
                    return false;
                seen |= kEnd;
            } else if (at<"data\":{">(p)) {
                if (seen & kData)
                    return false;
                seen |= kData;
                if (!at<"}">(p)) {
                    // kDataFields, in order.
                    dataField = at<"\"latex\":\"">(p)    ? 0
                                : at<"\"url\":\"">(p)    ? 1
                                : at<"\"target\":\"">(p) ? 2
                                : at<"\"color\":\"">(p)  ? 3
                                                          : -1;
                    if (dataField < 0)
                        return false;
                    dataBegin = p;
                    dataEnd = plainStringEnd(p);
                    if (!dataEnd)
                        return false;
                    p = dataEnd + 1;
                    if (!at<"}">(p))
                        return false;
                }
            } else {
                return false;
            }
            if (at<"}">(p))
                break;
            if (!at<",\"">(p))
                return false;
        }
        m_p = p;
        using K = InlineSpanRecord::Kind;
        r.kind = !(seen & kKind) ? K::none : kind.begin ? kindOf(kind) : kindRead;
        r.startIsInteger = seen & kStart;
        r.start = start;
        r.endIsInteger = seen & kEnd;
        r.end = end;
        r.dataIsObject = seen & kData;
        if (r.dataIsObject)
            takeDataText(r, dataField, dataBegin, dataEnd);
        return true;
    }

    // The text of a compact record's "data" (the field at m_data index `dataField`, -1 for
    // none) when it is the field the record's kind reads.
    void takeDataText(InlineSpanRecord &r, int dataField, const Char *begin, const Char *end) {
        if (const int field = dataTextField(r.kind); field >= 0 && field == dataField) {
            r.value = InlineSpanRecord::Value::text;
            r.text = dataText(begin, end);
        }
        // A font size's scale is a number: such a record is not in this form.
    }

    // A record as readWrittenForm() finds it.
    struct WrittenRecord {
        const KnownKind *kind = nullptr;
        std::int64_t start = 0, end = 0;
        int dataField = -1; // the m_data index of the text field "data" holds, -1 for no "data"
        const Char *dataBegin = nullptr, *dataEnd = nullptr;
        const Char *next = nullptr; // after the record
    };

    // The record exactly as this program writes it, `{"kind":"link","data":{"url":"..."},
    // "start":1,"end":4}` ("data" only where there is any), of a kind seen before: read in one
    // straight pass, the reader left where it is. False for anything else.
    [[gnu::always_inline]] bool readWrittenForm(WrittenRecord &w) const {
        const Char *p = m_p;
        if (!at<"{\"kind\":\"">(p))
            return false;
        // Kinds mostly follow each other as they did before (a run of one kind, or a few kinds
        // in turn): the kind that came after the last one is tried first. Its length is known
        // before the record's units are, so reading the rest of the record waits for no lookup
        // of its kind.
        const KnownKind *k = m_kindBefore ? m_kindBefore->after : nullptr;
        if (!k || m_end - p < 8 || !k->probeMask || !sameProbe(p, *k)) [[unlikely]] {
            k = knownKindAt(p);
            if (!k)
                return false;
            if (m_kindBefore)
                m_kindBefore->after = k;
        }
        m_kindBefore = k;
        p += k->length + 1;
        if (at<",\"data\":{\"">(p)) {
            // kDataFields, the likely ones first.
            w.dataField = at<"url\":\"">(p)      ? 1
                          : at<"target\":\"">(p) ? 2
                          : at<"latex\":\"">(p)  ? 0
                          : at<"color\":\"">(p)  ? 3
                                                 : -1;
            if (w.dataField < 0)
                return false;
            w.dataBegin = p;
            w.dataEnd = plainStringEnd(p);
            if (!w.dataEnd)
                return false;
            p = w.dataEnd + 1;
            if (!at<"}">(p))
                return false;
        }
        if (!at<",\"start\":">(p) || !shortInteger(p, w.start) || !at<",\"end\":">(p) || !shortInteger(p, w.end) || !at<"}">(p))
            return false;
        w.kind = k;
        w.next = p;
        return true;
    }

    // A record exactly as this program writes it (see KnownKind::head) of the kind that came
    // after the last record's kind, and what it adds: read in one straight pass, the reader
    // moved past it. False, the reader where it was, for anything else: then readWrittenForm()
    // reads it as it stands.
    [[gnu::always_inline]] bool readHeadedRecord(AttributionPtr &attribution, std::int64_t &start, std::int64_t &end) {
        const KnownKind *k = m_kindBefore ? m_kindBefore->after : nullptr;
        if (!k || !k->headLength)
            return false;
        const Char *p = m_p;
        // Room for the head, two offsets of up to seven digits and what comes between them.
        if (std::size_t(m_end - p) < k->headLength + 24 || !sameRun(p, k->head, k->headLength))
            return false;
        p += k->headLength;
        const Char *dataBegin = p, *dataEnd = p;
        if (!k->plain) {
            dataEnd = plainStringEnd(p);
            if (!dataEnd)
                return false;
            p = dataEnd;
            if (!at<"\"},\"start\":">(p))
                return false;
        }
        if (!offsetBefore<','>(p, start) || !at<",\"end\":">(p) || !offsetBefore<'}'>(p, end))
            return false;
        m_p = p + 1; // past the '}'
        m_kindBefore = k;
        if (k->plainLifelong)
            attribution = AttributionPtr::adopt(k->plain.get()); // no count to change
        else if (k->plain)
            attribution = k->plain;
        else
            attribution = m_maker.withText(k->kind, dataText(dataBegin, dataEnd));
        return true;
    }

    // readWrittenForm() into a record, the reader moved past it.
    [[gnu::always_inline]] bool readWrittenSpanRecord(InlineSpanRecord &r) {
        WrittenRecord w;
        if (!readWrittenForm(w))
            return false;
        m_p = w.next;
        r.kind = w.kind->kind;
        r.startIsInteger = r.endIsInteger = true;
        r.start = w.start;
        r.end = w.end;
        r.dataIsObject = w.dataField >= 0;
        if (r.dataIsObject)
            takeDataText(r, w.dataField, w.dataBegin, w.dataEnd);
        return true;
    }

    // A text field's text as a record holds it.
    QString dataText(const Char *begin, const Char *end) {
        if constexpr (kWide)
            return m_texts.copy(QStringView(begin, qsizetype(end - begin)));
        else
            return m_texts.copy(QLatin1StringView(begin, qsizetype(end - begin))); // ASCII only
    }

public:
    // After the '[' of a span array: each record in turn given to take(record), which may take
    // what the record holds; up to and past the closing ']'.
    template <class Take>
    bool readSpanItems(Take take) {
        skipSpace();
        if (m_p == m_end)
            return false;
        if (*m_p == ']') {
            ++m_p;
            return true;
        }
        for (;;) {
            InlineSpanRecord &record = m_record;
            clearRecord(record);
            if (!readWrittenSpanRecord(record) && !readCompactSpanRecord(record) && !readSpanRecord(record))
                return false;
            take(record);
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            return true;
        }
    }

private:
    static void clearRecord(InlineSpanRecord &r) {
        r.kind = InlineSpanRecord::Kind::none;
        r.startIsInteger = r.endIsInteger = r.dataIsObject = r.scaleIsNumber = false;
        r.value = InlineSpanRecord::Value::nullOrAbsent;
        r.start = r.end = 0;
        r.scale = 0;
        if (!r.text.isNull())
            r.text = QString();
    }

    // What the records of a span array add, as they are read.
    struct SpanSink {
        // The spans made, then null spans: room made at once, so that a span is placed without
        // the checks of a push_back (which stays a call in a loop this size).
        MadeSpans &spans;
        std::size_t count = 0;
        bool formula = false; // a record holds an inline formula: the records are read again
        bool canonical = true;
        std::int64_t lastEnd = -2; // the end of the last span made, -2 before there is one

        // A record's attribution over its offsets, each brought into the int range. Inline: it
        // runs for every record.
        [[gnu::always_inline]] void add(AttributionPtr &&attribution, std::int64_t recordStart, std::int64_t recordEnd) {
            const int start = int(std::clamp<std::int64_t>(recordStart, -1, INT_MAX));
            const int end = int(std::clamp<std::int64_t>(recordEnd, -1, INT_MAX));
            if (canonical) {
                if (start < 0 || end < start) {
                    canonical = false;
                } else if (start <= lastEnd + 1) {
                    const AttributionSpan &last = spans[count - 1];
                    canonical = start == lastEnd + 1 &&
                                !(last.attribution->sameAs(*attribution) && last.attribution->canMergeWith(*attribution));
                }
            }
            if (count == spans.size()) [[unlikely]]
                grow();
            // Over a null span, whose end does nothing.
            ::new (static_cast<void *>(spans.data() + count)) AttributionSpan{std::move(attribution), start, end};
            ++count;
            lastEnd = end;
        }
        [[gnu::noinline]] void grow() { spans.resize(spans.size() * 2 + 16); }
        // The null spans after those made go.
        void finish() { spans.resize(count); }
    };

    // One record of a span array that readHeadedRecord() does not read, what it adds into
    // `sink`. Apart: the loop over the common records stays small.
    [[gnu::noinline]] bool readOtherSpanRecord(SpanSink &sink) {
        using K = InlineSpanRecord::Kind;
        WrittenRecord w;
        if (readWrittenForm(w) && w.kind->kind != K::mathInlineNew) {
            // Most records: straight into what they add.
            m_p = w.next;
            if (!sink.formula) {
                const KnownKind &k = *w.kind;
                AttributionPtr attribution =
                    k.plain ? k.plain
                            : (w.dataField >= 0 && w.dataField == k.field ? m_maker.withText(k.kind, dataText(w.dataBegin, w.dataEnd))
                                                                        : nullptr);
                if (attribution)
                    sink.add(std::move(attribution), w.start, w.end);
            }
            return true;
        }
        InlineSpanRecord &r = m_record;
        clearRecord(r);
        if (!readCompactSpanRecord(r) && !readSpanRecord(r))
            return false;
        if (!sink.formula && r.kind != K::none && r.startIsInteger && r.endIsInteger) {
            if (r.kind == K::mathInlineNew) {
                sink.formula = true;
            } else {
                const std::int64_t start = r.start, end = r.end;
                if (AttributionPtr attribution = m_maker.make(std::move(r)))
                    sink.add(std::move(attribution), start, end);
            }
        }
        return true;
    }

    // The records of a span array (at least one) up to and past its closing ']', what they add
    // into `sink`. Apart from the rest of the array's reading, so that the loop stays small
    // enough for what it calls to be inline.
    [[gnu::noinline]] __attribute__((flatten)) bool readSpanRecords(SpanSink &sink) {
        for (;;) {
            AttributionPtr headed;
            std::int64_t start = 0, end = 0;
            if (!sink.formula && readHeadedRecord(headed, start, end)) {
                // The most common records: of the kind expected, as this program writes them.
                if (headed)
                    sink.add(std::move(headed), start, end);
            } else if (!readOtherSpanRecord(sink)) {
                return false;
            }
            // Records written by this program follow each other without spaces.
            if (m_p != m_end && *m_p == ',') {
                ++m_p;
                continue;
            }
            skipSpace();
            if (m_p == m_end)
                return false;
            if (*m_p == ',') {
                ++m_p;
                continue;
            }
            if (*m_p != ']')
                return false;
            ++m_p;
            return true;
        }
    }

    // After the '[' of a block's span array: what its records add into m_spans (their records
    // when one holds an inline formula) and a placeholder standing for them into `marker`.
    bool readSpanArray(Json &marker) {
        const Char *begin = m_p - 1;
        DraftSpanArrays::Array array;
        auto made = std::make_shared<MadeSpans>();
        MadeSpans &spans = *made;
        SpanSink sink{spans};
        skipSpace();
        if (m_p == m_end)
            return false;
        if (*m_p == ']') {
            ++m_p;
        } else {
            // Room for the spans of a text read before them (as this program writes it) with a
            // span every few characters, and no more than records fit in the rest of the text:
            // growing the list moves every span again.
            for (const auto &[key, value] : m_frames[4].members)
                if (key == "text" && value.is_string())
                    spans.resize(std::min(value.template get_ref<const std::string &>().size() / 6,
                                          std::size_t(m_end - m_p) / kShortestRecord) + 1);
            const bool read = readSpanRecords(sink);
            sink.finish();
            if (!read)
                return false;
        }
        if (sink.formula) {
            // Read again for the records.
            Reader again(begin + 1, m_p);
            again.readSpanItems([&](InlineSpanRecord &r) { array.records.push_back(std::move(r)); });
        } else {
            // A long text with few spans leaves most of the room unused.
            if (spans.capacity() > 2 * spans.size() + 16)
                spans.shrink_to_fit();
            array.canonical = sink.canonical;
            array.reach = spans.empty() ? -1 : spans.back().end;
            array.made = std::move(made);
        }
        const auto index = std::uint64_t(m_spans->arrays.size());
        m_spans->arrays.push_back(std::move(array));
        m_spans->texts.emplace_back(begin, m_p);
        m_spans->utf16 = kWide;
        marker = Json::binary(Json::binary_t::container_type{}, index);
        return true;
    }

    void skipSpace() {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
            ++m_p;
    }

    // After '{' or ',' in an object: the key and its colon.
    bool readKey(Frame &f) {
        skipSpace();
        if (m_p == m_end || *m_p != '"')
            return false;
        ++m_p;
        if (!readString(f.key))
            return false;
        skipSpace();
        if (m_p == m_end || *m_p != ':')
            return false;
        ++m_p;
        return true;
    }

    static constexpr std::size_t kIndexFrom = 16;

    void putMember(Frame &f, Json &&value) {
        auto &members = f.members;
        if (members.size() < kIndexFrom) {
            for (auto &m : members)
                if (m.first == f.key) {
                    m.second = std::move(value);
                    return;
                }
            members.emplace_back(f.key, std::move(value));
            if (members.size() == kIndexFrom)
                for (std::size_t i = 0; i < members.size(); ++i)
                    f.file(i);
            return;
        }
        if (const auto at = f.find(f.key)) {
            members[*at].second = std::move(value);
            return;
        }
        members.emplace_back(f.key, std::move(value));
        f.file(members.size() - 1);
    }

    static Json close(Frame &f) {
        if (f.isObject) {
            Json j(Json::value_t::object);
            auto &object = j.get_ref<Json::object_t &>();
            object.reserve(f.members.size());
            for (auto &m : f.members)
                object.emplace_back(std::move(m.first), std::move(m.second));
            f.members.clear();
            f.clearIndex();
            return j;
        }
        Json j(Json::value_t::array);
        auto &array = j.get_ref<Json::array_t &>();
        array.reserve(f.items.size());
        for (auto &item : f.items)
            array.push_back(std::move(item));
        f.items.clear();
        return j;
    }

    bool literal(const char *word, std::size_t n) {
        if (std::size_t(m_end - m_p) < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (unit(m_p[i]) != unsigned(word[i]))
                return false;
        m_p += n;
        return true;
    }

    bool readScalar(Json &out) {
        const unsigned c = unit(*m_p);
        if (c == '"') {
            ++m_p;
            std::string s;
            if (!readString(s))
                return false;
            out = Json(std::move(s));
            return true;
        }
        if (c == 't') {
            out = Json(true);
            return literal("true", 4);
        }
        if (c == 'f') {
            out = Json(false);
            return literal("false", 5);
        }
        if (c == 'n') {
            out = Json(nullptr);
            return literal("null", 4);
        }
        if (c == '-' || (c >= '0' && c <= '9'))
            return readNumber(out);
        return false;
    }

    static bool isDigit(Char c) { return unit(c) >= '0' && unit(c) <= '9'; }

    struct Number {
        enum Type : std::uint8_t { unsignedInteger, signedInteger, real } type = real;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double d = 0;
    };

    bool readNumber(Json &out) {
        Number n;
        if (!readNumber(n))
            return false;
        if (n.type == Number::unsignedInteger)
            out = Json(n.u);
        else if (n.type == Number::signedInteger)
            out = Json(n.i);
        else
            out = Json(n.d);
        return true;
    }

    bool readNumber(Number &out) {
        const Char *start = m_p;
        const bool negative = *m_p == '-';
        if (negative)
            ++m_p;
        if (m_p == m_end || !isDigit(*m_p))
            return false;
        std::uint64_t magnitude = 0;
        bool overflow = false;
        if (*m_p == '0') {
            ++m_p;
        } else {
            while (m_p != m_end && isDigit(*m_p)) {
                const unsigned d = unsigned(*m_p - '0');
                // Below UINT64_MAX / 10 - 1 no digit overflows; the division is for the rest.
                if (magnitude < UINT64_MAX / 10 - 1) {
                    magnitude = magnitude * 10 + d;
                    ++m_p;
                    continue;
                }
                if (magnitude > (UINT64_MAX - d) / 10)
                    overflow = true;
                else
                    magnitude = magnitude * 10 + d;
                ++m_p;
            }
        }
        bool isFloat = false;
        if (m_p != m_end && *m_p == '.') {
            ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            isFloat = true;
        }
        if (m_p != m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (m_p != m_end && (*m_p == '+' || *m_p == '-'))
                ++m_p;
            if (m_p == m_end || !isDigit(*m_p))
                return false;
            while (m_p != m_end && isDigit(*m_p))
                ++m_p;
            isFloat = true;
        }
        if (!isFloat && !overflow) {
            if (!negative) {
                out.type = Number::unsignedInteger;
                out.u = magnitude;
                return true;
            }
            if (magnitude <= std::uint64_t(INT64_MAX) + 1) {
                out.type = Number::signedInteger;
                out.i = magnitude == std::uint64_t(INT64_MAX) + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
                return true;
            }
        }
        // Decimal point and exponent, or an integer out of range: a double, read in the C
        // locale whatever the process locale; an infinite one is an error.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        std::string token; // ASCII: digits, signs, point and exponent
        token.reserve(std::size_t(m_p - start));
        for (const Char *c = start; c != m_p; ++c)
            token += char(unit(*c));
        char *tokenEnd = nullptr;
        const double d = strtod_l(token.c_str(), &tokenEnd, cLocale);
        if (tokenEnd != token.c_str() + token.size() || !std::isfinite(d))
            return false;
        out.type = Number::real;
        out.d = d;
        return true;
    }

    static int hexValue(unsigned c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    bool readHex4(unsigned &out) {
        if (m_end - m_p < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const int h = hexValue(unit(m_p[i]));
            if (h < 0)
                return false;
            out = out * 16 + unsigned(h);
        }
        m_p += 4;
        return true;
    }

    static void appendUtf8(std::string &s, unsigned cp) {
        if (cp < 0x80) {
            s += char(cp);
        } else if (cp < 0x800) {
            s += char(0xC0 | (cp >> 6));
            s += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            s += char(0xE0 | (cp >> 12));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        } else {
            s += char(0xF0 | (cp >> 18));
            s += char(0x80 | ((cp >> 12) & 0x3F));
            s += char(0x80 | ((cp >> 6) & 0x3F));
            s += char(0x80 | (cp & 0x3F));
        }
    }

    // One UTF-8 sequence starting with a byte >= 0x80, checked as RFC 3629 has it.
    bool validSequence(std::size_t &length) const {
        const auto at = [&](std::ptrdiff_t i) { return unit(m_p[i]); };
        const std::ptrdiff_t left = m_end - m_p;
        const unsigned char b = at(0);
        auto cont = [&](std::ptrdiff_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
            return i < left && at(i) >= lo && at(i) <= hi;
        };
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            return cont(1);
        }
        if (b == 0xE0) {
            length = 3;
            return cont(1, 0xA0, 0xBF) && cont(2);
        }
        if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            length = 3;
            return cont(1) && cont(2);
        }
        if (b == 0xED) {
            length = 3;
            return cont(1, 0x80, 0x9F) && cont(2);
        }
        if (b == 0xF0) {
            length = 4;
            return cont(1, 0x90, 0xBF) && cont(2) && cont(3);
        }
        if (b >= 0xF1 && b <= 0xF3) {
            length = 4;
            return cont(1) && cont(2) && cont(3);
        }
        if (b == 0xF4) {
            length = 4;
            return cont(1, 0x80, 0x8F) && cont(2) && cont(3);
        }
        return false;
    }

    // After the opening quote; leaves the reader after the closing one.
    bool readString(std::string &out) {
        out.clear();
        return readStringOnto(out);
    }

    // Code units that stand for themselves in a string: no quote, backslash or control
    // character; in UTF-8 no byte above ASCII (checked apart), in UTF-16 no surrogate.
    static bool plainUnit(unsigned u) {
        if constexpr (kWide)
            return u != '"' && u != '\\' && u >= 0x20 && (u < 0xD800 || u > 0xDFFF);
        else
            return u != '"' && u != '\\' && u >= 0x20 && u < 0x80;
    }

    // [begin, end) of plain units appended as UTF-8.
    static void appendPlain(std::string &out, const Char *begin, const Char *end) {
        if constexpr (kWide) {
            // The leading ASCII units in one narrowing copy into room made once (a long pasted
            // line is one such run), the rest a character at a time.
            const std::size_t at = out.size();
            out.resize(at + std::size_t(end - begin));
            char *d = out.data() + at;
            const Char *c = begin;
            for (; c != end && unit(*c) < 0x80; ++c)
                *d++ = char(unit(*c));
            out.resize(std::size_t(d - out.data()));
            for (; c != end; ++c) {
                if (unit(*c) < 0x80)
                    out += char(unit(*c));
                else
                    appendUtf8(out, unit(*c));
            }
        } else {
            out.append(begin, end);
        }
    }

    // After the opening quote: the string as a stretch of the text when it is plain, else
    // decoded into its buffer.
    bool readText(Text &out) {
        const Char *run = m_p;
        while (m_p != m_end) {
            const unsigned u = unit(*m_p);
            if (u == '"') {
                out.begin = run;
                out.end = m_p;
                out.inSource = true;
                ++m_p;
                return true;
            }
            if (!plainUnit(u))
                break;
            ++m_p;
        }
        out.inSource = false;
        out.buffer.clear();
        appendPlain(out.buffer, run, m_p);
        return readStringOnto(out.buffer);
    }

    // Past the units that stand for themselves as one ASCII byte each, four at a time (a
    // long pasted line is mostly such units): stops at or before the first other one.
    void skipPlainAscii() {
        static_assert(sizeof(Char) == 2);
        constexpr std::uint64_t lanes80 = 0x0080008000800080ULL;
        constexpr std::uint64_t ones = 0x0001000100010001ULL;
        while (m_end - m_p >= 4) {
            std::uint64_t v;
            std::memcpy(&v, m_p, 8);
            // A unit above 0x7f; then, with every lane below 0x80, sums stay in their lanes.
            if (v & 0xFF80FF80FF80FF80ULL)
                return;
            // A unit below 0x20 leaves its lane's 0x80 bit clear after adding 0x60.
            if (((v + ones * 0x60) & lanes80) != lanes80)
                return;
            // A quote or a backslash makes its lane zero, which adding 0x7f leaves below 0x80.
            const std::uint64_t quote = v ^ (ones * '"'), backslash = v ^ (ones * '\\');
            if (((quote + ones * 0x7F) & lanes80) != lanes80 || ((backslash + ones * 0x7F) & lanes80) != lanes80)
                return;
            m_p += 4;
        }
    }

    // readString() appending to what `out` holds.
    bool readStringOnto(std::string &out) {
        for (;;) {
            const Char *run = m_p;
            if constexpr (kWide)
                skipPlainAscii();
            while (m_p != m_end) {
                const unsigned u = unit(*m_p);
                if (u == '"' || u == '\\' || u < 0x20 || u >= 0x80)
                    break;
                ++m_p;
            }
            appendPlain(out, run, m_p);
            if (m_p == m_end)
                return false;
            const unsigned u = unit(*m_p);
            if (u == '"') {
                ++m_p;
                return true;
            }
            if (u < 0x20)
                return false;
            if (u >= 0x80) {
                if constexpr (kWide) {
                    // A surrogate pair is one character; a lone surrogate is '?', as
                    // QString::toUtf8() writes it.
                    ++m_p;
                    if (u >= 0xD800 && u <= 0xDBFF && m_p != m_end && unit(*m_p) >= 0xDC00 && unit(*m_p) <= 0xDFFF) {
                        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(*m_p) - 0xDC00));
                        ++m_p;
                    } else if (u >= 0xD800 && u <= 0xDFFF) {
                        out += '?';
                    } else {
                        appendUtf8(out, u);
                    }
                } else {
                    std::size_t length = 0;
                    if (!validSequence(length))
                        return false;
                    out.append(m_p, length);
                    m_p += length;
                }
                continue;
            }
            // An escape.
            ++m_p;
            if (m_p == m_end)
                return false;
            const unsigned e = unit(*m_p++);
            switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                unsigned cp = 0;
                if (!readHex4(cp))
                    return false;
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (m_end - m_p < 2 || m_p[0] != '\\' || m_p[1] != 'u')
                        return false;
                    m_p += 2;
                    if (!readHex4(low) || low < 0xDC00 || low > 0xDFFF)
                        return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                return false;
            }
        }
    }

    const Char *m_p;
    const Char *m_end;
    mutable int m_digitsBefore = 0; // the digits of the last number shortInteger() read
    mutable const KnownKind *m_kindBefore = nullptr; // the kind of the record readWrittenForm() read last
    DraftSpanArrays *m_spans;
    std::vector<Frame> m_frames;
    // Scratch of the span reader, kept from one record to the next.
    Text m_key; // the key read last
    std::string m_scratch;
    Field m_kind, m_start, m_endField;
    Field m_data[5]; // kDataFields
    KnownKind m_knownKinds[16];
    std::size_t m_knownKindCount = 0;
    int m_kindByFirstUnit[128] = {}; // 1 + the index of the first known kind starting with a unit, 0 for none
    // The records' texts (a link's address, a wiki link's target), a few to an allocation.
    folivane::TextBlocks m_texts;
    // The attributions of the span arrays' records, and the record read last.
    SpanAttributionMaker m_maker;
    InlineSpanRecord m_record;
};

} // namespace

std::optional<nlohmann::ordered_json> readJsonText(const QByteArray &utf8) {
    Reader<char> reader(utf8.constData(), utf8.constData() + utf8.size());
    return reader.read();
}

std::optional<nlohmann::ordered_json> readJsonText(QStringView text) {
    Reader<char16_t> reader(text.utf16(), text.utf16() + text.size());
    return reader.read();
}

std::optional<nlohmann::ordered_json> readDraftJsonText(const QByteArray &utf8, DraftSpanArrays &spans) {
    Reader<char> reader(utf8.constData(), utf8.constData() + utf8.size(), &spans);
    return reader.read();
}

std::optional<nlohmann::ordered_json> readDraftJsonText(QStringView text, DraftSpanArrays &spans) {
    Reader<char16_t> reader(text.utf16(), text.utf16() + text.size(), &spans);
    return reader.read();
}

const QStringView *DraftSpanArrays::longTextOf(const nlohmann::ordered_json *value) const {
    if (!value || !value->is_binary() || value->get_binary().has_subtype() || value->get_binary().size() != 8)
        return nullptr;
    std::uint64_t index = 0;
    std::memcpy(&index, value->get_binary().data(), 8);
    return index < longTexts.size() ? &longTexts[std::size_t(index)] : nullptr;
}

int DraftSpanArrays::indexOf(const nlohmann::ordered_json *value) const {
    if (!value || !value->is_binary() || !value->get_binary().has_subtype())
        return -1;
    const auto index = value->get_binary().subtype();
    return index < arrays.size() ? int(index) : -1;
}

nlohmann::ordered_json DraftSpanArrays::json(int index) const {
    const auto &[begin, end] = texts.at(std::size_t(index));
    auto value = utf16 ? Reader<char16_t>(static_cast<const char16_t *>(begin), static_cast<const char16_t *>(end)).read()
                       : Reader<char>(static_cast<const char *>(begin), static_cast<const char *>(end)).read();
    return value ? std::move(*value) : Json::array();
}

namespace {
template <class Char>
InlineSpanRecords readRecords(const void *begin, const void *end) {
    InlineSpanRecords records;
    // The text is the array as read: past its '['.
    Reader<Char> reader(static_cast<const Char *>(begin) + 1, static_cast<const Char *>(end));
    reader.readSpanItems([&](InlineSpanRecord &r) { records.push_back(std::move(r)); });
    return records;
}
} // namespace

InlineSpanRecords DraftSpanArrays::records(int index) const {
    const Array &array = arrays.at(std::size_t(index));
    if (!array.made)
        return array.records;
    const auto &[begin, end] = texts.at(std::size_t(index));
    return utf16 ? readRecords<char16_t>(begin, end) : readRecords<char>(begin, end);
}

void DraftSpanArrays::Array::applyTo(AttributedText &text) const {
    if (!made) {
        applyInlineSpanRecords(text, records, 0, text.length());
        return;
    }
    if (canonical && text.length() > 0 && text.length() > reach && text.spans().empty()) {
        if (!made->empty())
            text.setCanonicalSpans(made);
        return;
    }
    applyMadeSpans(text, *made);
}

} // namespace zd
