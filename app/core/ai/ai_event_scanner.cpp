#include "core/ai/ai_event_scanner.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace zd::ai_detail {

namespace scan_detail {

namespace {

// Four hex digits at s[i..i+3].
int hex4(const char *s, qsizetype n, qsizetype i) {
    if (i + 4 > n)
        return -1;
    int v = 0;
    for (int k = 0; k < 4; ++k) {
        const int h = hexValue(s[i + k]);
        if (h < 0)
            return -1;
        v = v * 16 + h;
    }
    return v;
}

// The first byte at or after `i` that a string cannot hold as it is: a quote, a backslash
// or a control character; `n` when there is none.
qsizetype nextSpecial(const char *s, qsizetype n, qsizetype i) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        if (const int mask = _mm_movemask_epi8(hit))
            return i + std::countr_zero(unsigned(mask));
    }
#endif
    if constexpr (std::endian::native == std::endian::little) {
        constexpr quint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        // The bytes of the word below `k` (k <= 128) are flagged; a flag above the lowest may
        // be false, the lowest never is.
        auto below = [](quint64 w, quint64 k) { return (w - ones * k) & ~w & highs; };
        for (; i + 8 <= n; i += 8) {
            quint64 w;
            std::memcpy(&w, s + i, 8);
            if (const quint64 hit = below(w ^ (ones * '"'), 1) | below(w ^ (ones * '\\'), 1) | below(w, 0x20))
                return i + std::countr_zero(hit) / 8; // the lowest byte comes first
        }
    }
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20)
            return i;
    }
    return n;
}

} // namespace

namespace {

// The escape at s[i] (a backslash): true with `i` after it when it is one JSON allows.
bool skipEscape(const char *s, qsizetype n, qsizetype &i) {
    if (i + 1 >= n)
        return false;
    const char e = s[i + 1];
    if (e == 'u') {
        const int u = hex4(s, n, i + 2);
        if (u < 0)
            return false;
        i += 6;
        if (u >= 0xDC00 && u <= 0xDFFF)
            return false; // a low surrogate alone
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n || s[i] != '\\' || s[i + 1] != 'u')
                return false;
            const int low = hex4(s, n, i + 2);
            if (low < 0xDC00 || low > 0xDFFF)
                return false;
            i += 6;
        }
        return true;
    }
    if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
        return false;
    i += 2;
    return true;
}

} // namespace

bool scanString(const char *s, qsizetype n, qsizetype &i) {
#ifdef __SSE2__
    // Sixteen bytes at a time, every special byte of a block taken in turn: text with
    // escapes has one every few bytes, and each is judged without reading the block again.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'), control = _mm_set1_epi8(0x1F);
    while (i + 16 <= n) {
        const qsizetype base = i;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + base));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                         _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
        for (unsigned mask = unsigned(_mm_movemask_epi8(hit)); mask; mask &= mask - 1) {
            const qsizetype at = base + std::countr_zero(mask);
            if (at < i)
                continue; // inside the escape before it
            const unsigned char c = static_cast<unsigned char>(s[at]);
            if (c == '"') {
                i = at + 1;
                return true;
            }
            if (c < 0x20)
                return false;
            i = at;
            if (!skipEscape(s, n, i))
                return false;
        }
        i = std::max(i, base + 16);
    }
#endif
    for (;;) {
        i = nextSpecial(s, n, i);
        if (i >= n)
            return false;
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20)
            return false;
        if (!skipEscape(s, n, i))
            return false;
    }
}

bool scanNumber(const char *s, qsizetype n, qsizetype &i) {
    auto digit = [&](qsizetype at) { return at < n && s[at] >= '0' && s[at] <= '9'; };
    if (i < n && s[i] == '-')
        ++i;
    if (!digit(i))
        return false;
    if (s[i] == '0') {
        ++i;
    } else {
        while (digit(i))
            ++i;
    }
    if (i < n && s[i] == '.') {
        ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
    }
    return true;
}

} // namespace scan_detail

void appendJsonString(QString &out, QByteArrayView raw) {
    const auto *s = reinterpret_cast<const unsigned char *>(raw.data());
    const qsizetype n = raw.size();
    auto hex4 = [s, n](qsizetype at) {
        char16_t v = 0;
        for (qsizetype k = at; k < at + 4 && k < n; ++k)
            v = char16_t(v * 16 + scan_detail::hexValue(char(s[k])));
        return v;
    };
    // One pass, written in place: UTF-16 never needs more units than the text has bytes.
    // The bytes were checked by scanJson and the line reader: every escape is whole, a high
    // surrogate is followed by its low one, and the UTF-8 is well formed.
    const qsizetype at = out.size();
    out.resize(at + n);
    char16_t *const begin = reinterpret_cast<char16_t *>(out.data());
    char16_t *to = begin + at;
    for (qsizetype i = 0; i < n;) {
#ifdef __SSE2__
        // Plain ASCII, sixteen bytes at a time: each block is widened whole, and the text
        // goes on after its plain start (the rest is written again; the buffer has room, as
        // sixteen bytes are left to read).
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const int special = _mm_movemask_epi8(_mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(to + 8), _mm_unpackhi_epi8(v, zero));
            const int plain = special ? std::countr_zero(unsigned(special)) : 16;
            to += plain;
            i += plain;
            if (special)
                break;
        }
        if (i >= n)
            break;
#endif
        const unsigned char c = s[i];
        if (c < 0x80 && c != '\\') {
            *to++ = c;
            ++i;
        } else if (c == '\\') {
            const unsigned char e = i + 1 < n ? s[i + 1] : '\\';
            i += 2;
            switch (e) {
            case 'b': *to++ = u'\b'; break;
            case 'f': *to++ = u'\f'; break;
            case 'n': *to++ = u'\n'; break;
            case 'r': *to++ = u'\r'; break;
            case 't': *to++ = u'\t'; break;
            case 'u':
                *to++ = hex4(i);
                i += 4;
                break;
            default: *to++ = e; break;
            }
        } else if (const qsizetype len = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; i + len > n) {
            *to++ = QChar::ReplacementCharacter; // cut short: never after the line reader's check
            break;
        } else if (len == 2) {
            *to++ = char16_t(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
            i += 2;
        } else if (len == 3) {
            *to++ = char16_t(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            i += 3;
        } else {
            const char32_t cp = (char32_t(c & 0x07) << 18) | (char32_t(s[i + 1] & 0x3F) << 12)
                                | (char32_t(s[i + 2] & 0x3F) << 6) | char32_t(s[i + 3] & 0x3F);
            *to++ = QChar::highSurrogate(cp);
            *to++ = QChar::lowSurrogate(cp);
            i += 4;
        }
    }
    out.truncate(to - begin);
}

QString decodeJsonString(QByteArrayView raw) {
    QString out;
    appendJsonString(out, raw);
    return out;
}

qint64 jsonNumberToInt64(QByteArrayView raw) {
    const bool integral = !raw.contains('.') && !raw.contains('e') && !raw.contains('E');
    if (integral) {
        const bool negative = raw.startsWith('-');
        unsigned long long v = 0;
        bool overflow = false;
        for (qsizetype i = negative ? 1 : 0; i < raw.size(); ++i) {
            const unsigned d = unsigned(raw[i] - '0');
            if (v > (std::numeric_limits<unsigned long long>::max() - d) / 10) {
                overflow = true;
                break;
            }
            v = v * 10 + d;
        }
        if (!overflow) {
            if (!negative)
                return qint64(v);
            if (v <= 9223372036854775808ull)
                return qint64(0 - v);
        }
    }
    const std::string text(raw.data(), size_t(raw.size()));
    return qint64(std::strtod(text.c_str(), nullptr));
}

} // namespace zd::ai_detail
