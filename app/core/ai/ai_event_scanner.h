#pragma once
// A hand-written reader for the small JSON events of streamed answers: it walks one JSON
// text without building it or allocating, checks it as strictly as the full parser, and
// shows every value with where it sits (its key or index and the containers around it).
// The providers pick the few fields they need; anything unusual goes to the full parser.
// Text is expected to be valid UTF-8 (the stream's line reader checks every line).
#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <type_traits>

namespace zd::ai_detail {

enum class JsonKind { object, array, string, number, boolean, null };

// A container around a value: the key it has in its parent object (empty in an array) and
// its index in its parent array (-1 in an object).
struct JsonFrame {
    QByteArrayView key;
    qsizetype index = -1;
    bool isArray = false;
};

static_assert(std::is_trivially_destructible_v<JsonFrame>);

// Whether a key or raw value is the literal, compared without a call.
template <size_t N> inline bool isLiteral(QByteArrayView bytes, const char (&literal)[N]) {
    return bytes.size() == qsizetype(N - 1) && std::memcmp(bytes.data(), literal, N - 1) == 0;
}

// `tooDeep` and `escapedKey` (a key written with escapes, which the fields are not matched
// against) are texts to hand to the full parser.
enum class JsonScan { ok, invalid, tooDeep, escapedKey };

inline constexpr int kJsonScanMaxDepth = 32;

// The text of a string value's raw bytes (between the quotes, escapes as sent).
QString decodeJsonString(QByteArrayView raw);
// The same appended to `out` in one pass, with no text built on the way; `raw` is valid
// UTF-8 (a byte order mark in it stays, as it does in the full parser).
void appendJsonString(QString &out, QByteArrayView raw);
// A number value as the full parser hands it to an integer (fractions truncated).
qint64 jsonNumberToInt64(QByteArrayView raw);

// A string value of an event: its raw bytes as the scanner found them, or its text when
// the full parser read the event. Read where it is, so a value nobody shows is never decoded.
struct JsonText {
    QByteArrayView raw; // between the quotes, escapes as sent
    QString text;       // when `decoded`
    bool decoded = false;

    static JsonText fromRaw(QByteArrayView raw) { return JsonText{raw, QString(), false}; }
    static JsonText fromText(QString t) { return JsonText{QByteArrayView(), std::move(t), true}; }
    bool isEmpty() const { return decoded ? text.isEmpty() : raw.isEmpty(); }
    // Compares the text with an ASCII literal.
    bool is(QLatin1String ascii) const {
        if (decoded)
            return text == ascii;
        if (raw.contains('\\'))
            return decodeJsonString(raw) == ascii;
        return raw == QByteArrayView(ascii.data(), ascii.size());
    }
    void appendTo(QString &out) const {
        if (decoded)
            out += text;
        else
            appendJsonString(out, raw);
    }
    QString toString() const { return decoded ? text : decodeJsonString(raw); }
};

namespace scan_detail {

inline bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
// Scans a string starting after its opening quote; `i` ends after the closing quote.
bool scanString(const char *s, qsizetype n, qsizetype &i);
// The closing quote of a plain string (most keys and values of an event), 16 bytes at a
// time: true with `i` after it. False when an escape, a control character or the end of
// the text comes first, with `i` still before it: scanString judges from there.
inline bool scanPlainString(const char *s, qsizetype n, qsizetype &i) {
#ifdef __SSE2__
    const __m128i control = _mm_set1_epi8(0x1F);
    for (qsizetype at = i; at + 16 <= n; at += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        if (const int mask = _mm_movemask_epi8(hit)) {
            at += std::countr_zero(unsigned(mask));
            if (s[at] != '"') {
                i = at;
                return false;
            }
            i = at + 1;
            return true;
        }
        i = at + 16;
    }
#else
    (void)s, (void)n, (void)i;
#endif
    return false;
}
inline bool scanShortString(const char *s, qsizetype n, qsizetype &i) {
    return scanPlainString(s, n, i) || scanString(s, n, i);
}
// A key; `escaped` tells whether it is written with an escape.
inline bool scanKey(const char *s, qsizetype n, qsizetype &i, bool &escaped) {
    escaped = false;
    if (scanPlainString(s, n, i))
        return true;
    const qsizetype from = i;
    if (!scanString(s, n, i))
        return false;
    escaped = std::memchr(s + from, '\\', size_t(i - from)) != nullptr;
    return true;
}
bool scanNumber(const char *s, qsizetype n, qsizetype &i);

} // namespace scan_detail

// The last event read in full, kept so that the next one like it is read at once. The
// events of a streamed answer mostly differ in one text value, the next piece of the
// answer, and are the same byte for byte around it. An event equal to the remembered one
// outside that value, whose value is a whole JSON string, is the same JSON with another
// text in that place: it needs no second reading, its other fields are the remembered ones.
class RepeatedEventShape {
public:
    // The raw value (between the quotes) of `event` in the remembered place, when `event`
    // has the remembered shape; nothing otherwise.
    bool match(QByteArrayView event, QByteArrayView &value) const {
        const qsizetype before = m_before.size(), after = m_after.size();
        if (!m_known || event.size() < before + 1 + after || std::memcmp(event.data(), m_before.constData(), size_t(before)) != 0)
            return false;
        qsizetype i = before;
        if (!scan_detail::scanShortString(event.data(), event.size(), i) || event.size() - i != after
            || std::memcmp(event.data() + i, m_after.constData(), size_t(after)) != 0)
            return false;
        value = event.sliced(before, i - 1 - before);
        return true;
    }
    // Remembers `event`, read in full, with `value` the raw string value (a view into it).
    void remember(QByteArrayView event, QByteArrayView value) {
        const qsizetype before = value.data() - event.data();
        m_before.resize(0);
        m_before.append(event.data(), before);
        m_after.resize(0);
        m_after.append(value.data() + value.size() + 1, event.size() - before - value.size() - 1);
        m_known = true;
    }
    void forget() { m_known = false; }

private:
    QByteArray m_before; // up to and with the value's opening quote
    QByteArray m_after;  // after its closing quote
    bool m_known = false;
};

// Calls visit(depth, parents, key, index, kind, raw) for every value in document order,
// containers when they open. `parents[0..depth-1]` are the containers around the value
// (parents[0] is the root); `key` is its key when its parent is an object, `index` its
// position when the parent is an array. `raw` is a string's bytes between the quotes, a
// number's or literal's text, and empty for containers.
template <typename Visit> JsonScan scanJson(QByteArrayView text, Visit &&visit) {
    using namespace scan_detail;
    const char *s = text.data();
    const qsizetype n = text.size();
    // The open containers. Each slot is built when its container opens: setting up all of
    // them first would cost more than scanning a small event.
    alignas(JsonFrame) unsigned char frames[sizeof(JsonFrame) * kJsonScanMaxDepth];
    JsonFrame *const stack = reinterpret_cast<JsonFrame *>(frames);
    // Elements seen so far in each open array.
    std::array<qsizetype, kJsonScanMaxDepth> counts;
    int depth = 0;
    qsizetype i = 0;
    auto skipSpace = [&] {
        while (i < n && isSpace(s[i]))
            ++i;
    };
    QByteArrayView key;
    qsizetype index = -1;
    for (;;) {
        // A value.
        skipSpace();
        if (i >= n)
            return JsonScan::invalid;
        const char c = s[i];
        if (c == '{' || c == '[') {
            if (depth >= kJsonScanMaxDepth)
                return JsonScan::tooDeep;
            const bool isArray = c == '[';
            visit(depth, stack, key, index, isArray ? JsonKind::array : JsonKind::object, QByteArrayView());
            new (frames + sizeof(JsonFrame) * depth) JsonFrame{key, index, isArray};
            counts[depth] = 0;
            ++depth;
            ++i;
            skipSpace();
            if (i < n && s[i] == (isArray ? ']' : '}')) {
                ++i;
                --depth;
            } else if (isArray) {
                key = QByteArrayView();
                index = 0;
                continue;
            } else {
                // The first key.
                if (i >= n || s[i] != '"')
                    return JsonScan::invalid;
                const qsizetype start = ++i;
                bool escaped;
                if (!scanKey(s, n, i, escaped))
                    return JsonScan::invalid;
                key = QByteArrayView(s + start, i - 1 - start);
                if (escaped)
                    return JsonScan::escapedKey;
                index = -1;
                skipSpace();
                if (i >= n || s[i] != ':')
                    return JsonScan::invalid;
                ++i;
                continue;
            }
        } else if (c == '"') {
            const qsizetype start = ++i;
            if (!scanShortString(s, n, i))
                return JsonScan::invalid;
            visit(depth, stack, key, index, JsonKind::string, QByteArrayView(s + start, i - 1 - start));
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            const qsizetype start = i;
            if (!scanNumber(s, n, i))
                return JsonScan::invalid;
            visit(depth, stack, key, index, JsonKind::number, QByteArrayView(s + start, i - start));
        } else {
            const QByteArrayView rest(s + i, n - i);
            JsonKind kind;
            qsizetype len;
            if (rest.startsWith("true")) {
                kind = JsonKind::boolean;
                len = 4;
            } else if (rest.startsWith("false")) {
                kind = JsonKind::boolean;
                len = 5;
            } else if (rest.startsWith("null")) {
                kind = JsonKind::null;
                len = 4;
            } else {
                return JsonScan::invalid;
            }
            visit(depth, stack, key, index, kind, rest.first(len));
            i += len;
        }
        // After a value: the next member or element, or the ends of containers.
        for (;;) {
            skipSpace();
            if (depth == 0)
                return i == n ? JsonScan::ok : JsonScan::invalid;
            if (i >= n)
                return JsonScan::invalid;
            JsonFrame &top = stack[depth - 1];
            if (s[i] == (top.isArray ? ']' : '}')) {
                ++i;
                --depth;
                continue;
            }
            if (s[i] != ',')
                return JsonScan::invalid;
            ++i;
            if (top.isArray) {
                key = QByteArrayView();
                index = ++counts[depth - 1];
                break;
            }
            skipSpace();
            if (i >= n || s[i] != '"')
                return JsonScan::invalid;
            const qsizetype start = ++i;
            bool escaped;
            if (!scanKey(s, n, i, escaped))
                return JsonScan::invalid;
            key = QByteArrayView(s + start, i - 1 - start);
            if (escaped)
                return JsonScan::escapedKey;
            index = -1;
            skipSpace();
            if (i >= n || s[i] != ':')
                return JsonScan::invalid;
            ++i;
            break;
        }
    }
}

} // namespace zd::ai_detail
