#include "core/ai/ai_event_scanner.h"

#include <cstdlib>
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

} // namespace

bool scanString(const char *s, qsizetype n, qsizetype &i) {
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"') {
            ++i;
            return true;
        }
        if (c < 0x20)
            return false;
        if (c != '\\') {
            ++i;
            continue;
        }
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
            continue;
        }
        if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't')
            return false;
        i += 2;
    }
    return false;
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

QString decodeJsonString(QByteArrayView raw) {
    if (!raw.contains('\\'))
        return QString::fromUtf8(raw);
    std::string out;
    out.reserve(size_t(raw.size()));
    const char *s = raw.data();
    const qsizetype n = raw.size();
    auto putUtf8 = [&out](char32_t cp) {
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    };
    auto hex4 = [&](qsizetype at) {
        int v = 0;
        for (int k = 0; k < 4 && at + k < n; ++k)
            v = v * 16 + scan_detail::hexValue(s[at + k]);
        return v;
    };
    // The bytes were checked by scanJson: every escape is whole.
    for (qsizetype i = 0; i < n;) {
        if (s[i] != '\\') {
            out += s[i++];
            continue;
        }
        const char e = s[i + 1];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            char32_t cp = char32_t(hex4(i + 2));
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                const char32_t low = char32_t(hex4(i + 8));
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 6;
            }
            putUtf8(cp);
            i += 6;
            continue;
        }
        default: out += e; break;
        }
        i += 2;
    }
    return QString::fromStdString(out);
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
