/*
 * Keeps one set of white-space characters in two forms: a test on single characters, which the
 * trimming functions use, and a class spliced into regular expressions. Both forms list the same
 * code points and must change together, or trimming and pattern matching would disagree about a
 * character.
 */
#include "import/import_text.h"

namespace zd {

bool isImportSpace(QChar c) {
    const char16_t u = c.unicode();
    switch (u) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return u >= 0x2000 && u <= 0x200A;
    }
}

QString importTrim(const QString &text) { return importTrimStart(importTrimEnd(text)); }

QString importTrimEnd(const QString &text) {
    qsizetype end = text.size();
    while (end > 0 && isImportSpace(text[end - 1]))
        --end;
    return end == text.size() ? text : text.left(end);
}

QString importTrimStart(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && isImportSpace(text[start]))
        ++start;
    return start == 0 ? text : text.mid(start);
}

// Reads a backslash and the character after it as one pair, so in "\\s" the escaped backslash is
// copied whole and the "s" stays a letter.
QString withImportSpaces(const char *pattern) {
    const QString space = QString::fromLatin1(kImportSpaceClass);
    QString notSpace = space;
    notSpace.insert(1, u'^');
    QString out;
    const QString in = QString::fromUtf8(pattern);
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in[i] == u'\\' && i + 1 < in.size()) {
            const QChar next = in[i + 1];
            const bool inClass = [&] {
                // inside [...]: splice the class body without its brackets
                int depth = 0;
                // Skipping escaped pairs keeps "\[" from counting as the start of a class.
                for (qsizetype j = 0; j < i; ++j) {
                    if (in[j] == u'\\') {
                        ++j;
                        continue;
                    }
                    if (in[j] == u'[')
                        depth = 1;
                    else if (in[j] == u']')
                        depth = 0;
                }
                return depth > 0;
            }();
            if (next == u's') {
                // A bracket pair cannot be nested here: "[^\s:]" needs the bare members in front
                // of the colon.
                out += inClass ? space.mid(1, space.size() - 2) : space;
                ++i;
                continue;
            }
            if (next == u'S' && !inClass) {
                out += notSpace;
                ++i;
                continue;
            }
            // "\S" inside a class also ends here unchanged, because a negated set cannot be
            // spliced into a list of members.
            out += in[i];
            out += next;
            ++i;
            continue;
        }
        out += in[i];
    }
    return out;
}

} // namespace zd
