#pragma once
// Text helpers of the document importers: white space as the import formats count it (every
// Unicode space and U+FEFF), and the same class for regular expressions.
#include <QString>

namespace zd {

// A regular-expression class that matches what "\s" matches in the import formats: ASCII
// white space, the Unicode space separators, line and paragraph separators and U+FEFF.
inline constexpr const char *kImportSpaceClass =
    "[\\t\\n\\x{000B}\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]";

bool isImportSpace(QChar c);
// Removes import white space at both ends, or only at the end.
QString importTrim(const QString &text);
QString importTrimEnd(const QString &text);
QString importTrimStart(const QString &text);
// Builds a pattern from one in which "\s" and "\S" stand for the import white-space class.
QString withImportSpaces(const char *pattern);

} // namespace zd
