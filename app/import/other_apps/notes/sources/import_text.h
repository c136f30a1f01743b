#pragma once
// Text helpers the importers share: the white space that patterns of imported documents mean
// by a space (the Unicode spaces and U+FEFF, not only ASCII), and trimming by that class.
#include <QString>

namespace zd::importtext {

// A character class for regular expressions: every character that counts as white space.
inline constexpr const char *kSpaceClass =
    "[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

inline bool isSpace(QChar c) {
    const char16_t u = c.unicode();
    return u == '\t' || u == '\n' || u == 0x0B || u == '\f' || u == '\r' || u == ' ' || u == 0xA0 || u == 0x1680 ||
           (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F ||
           u == 0x3000 || u == 0xFEFF;
}

inline QString trim(const QString &s) {
    qsizetype a = 0, b = s.size();
    while (a < b && isSpace(s.at(a)))
        ++a;
    while (b > a && isSpace(s.at(b - 1)))
        --b;
    return s.mid(a, b - a);
}

// Replaces `\s` in an ECMAScript-style pattern by the full white-space class (outside
// character classes; inside one, by its members).
QString pattern(const char *ecma);

} // namespace zd::importtext
