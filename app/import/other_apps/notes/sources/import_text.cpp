/*
 * Widens the white-space escapes of an ECMAScript-style pattern to the Unicode spaces of
 * kSpaceClass, in one left-to-right pass that tracks whether it is inside a bracketed class.
 */
#include "import/other_apps/notes/sources/import_text.h"

namespace zd::importtext {

QString pattern(const char *ecma) {
    const QString in = QString::fromUtf8(ecma);
    const QString cls = QString::fromLatin1(kSpaceClass);
    const QString members = cls.mid(1, cls.size() - 2);
    QString out;
    out.reserve(in.size() + 64);
    bool inClass = false;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const QChar c = in.at(i);
        if (c == QLatin1Char('\\') && i + 1 < in.size()) {
            // Consuming an escape as a pair keeps an escaped bracket from toggling inClass. Inside
            // a class "\S" is copied as it stands.
            const QChar n = in.at(i + 1);
            if (n == QLatin1Char('s'))
                out += inClass ? members : cls;
            else if (n == QLatin1Char('S') && !inClass)
                out += QLatin1String("[^") + members + QLatin1Char(']');
            else
                out += c, out += n;
            ++i;
            continue;
        }
        if (!inClass && c == QLatin1Char('['))
            inClass = true;
        else if (inClass && c == QLatin1Char(']'))
            inClass = false;
        out += c;
    }
    return out;
}

} // namespace zd::importtext
