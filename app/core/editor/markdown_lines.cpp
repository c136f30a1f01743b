/*
 * Tells which block pattern a line opens, and where its text begins, by walking over the
 * characters by hand. The list checks share one marker scan, and the blank tests rest on a single
 * definition of a blank. In most checks the cheap prefix test comes first and the walk over the
 * whole line for broken surrogates last. Nothing is stored: results are offsets into the caller's
 * view, so the caller must cut the text from that same string.
 */
#include "core/editor/markdown_lines.h"

namespace zd::md {

namespace {

// Returns s.size() when nothing but blanks is left, so callers compare with the size before they
// index.
qsizetype skipSpaces(QStringView s, qsizetype i) {
    while (i < s.size() && isPatternSpace(s[i]))
        ++i;
    return i;
}

bool onlySpacesFrom(QStringView s, qsizetype i) { return skipSpaces(s, i) == s.size(); }

// The patterns' list marker ^(\s*)[-*+]\s+ : the offset after its blanks, or -1.
qsizetype afterBullet(QStringView s, qsizetype &indent) {
    indent = skipSpaces(s, 0);
    if (indent >= s.size())
        return -1;
    const char16_t c = s[indent].unicode();
    if (c != u'-' && c != u'*' && c != u'+')
        return -1;
    // At least one blank must follow the marker: "- a" gives 2, while "-a" and "**a**" give -1.
    const qsizetype i = skipSpaces(s, indent + 1);
    return i == indent + 1 ? -1 : i;
}

} // namespace

bool isPatternSpace(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80)
        return u == 0x20 || (u >= 0x09 && u <= 0x0D);
    switch (u) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
        return true;
    default:
        // U+200B, the zero-width space, lies just past this range and is therefore no blank.
        return u >= 0x2000 && u <= 0x200A;
    }
}

bool isValidUtf16(QStringView s) {
    const qsizetype n = s.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = s[i].unicode();
        if (u < 0xD800 || u > 0xDFFF)
            continue;
        // Fails on a low surrogate that comes first and on a high one without a low one after it.
        if (u >= 0xDC00 || i + 1 >= n || s[i + 1].unicode() < 0xDC00 || s[i + 1].unicode() > 0xDFFF)
            return false;
        // Steps over the low half, which the next turn would otherwise take for an unpaired one.
        ++i;
    }
    return true;
}

bool isBlankLine(QStringView s) { return onlySpacesFrom(s, 0); }

bool isRuleLine(QStringView s) {
    qsizetype i = skipSpaces(s, 0);
    if (i >= s.size())
        return false;
    const QChar c = s[i];
    if (c != u'-' && c != u'*' && c != u'_')
        return false;
    const qsizetype from = i;
    while (i < s.size() && s[i] == c)
        ++i;
    // No surrogate check is needed, as a matching line holds just blanks and marks. "- - -" fails:
    // the run ends after one mark.
    return i - from >= 3 && onlySpacesFrom(s, i);
}

bool isFenceLine(QStringView s) {
    const qsizetype i = skipSpaces(s, 0);
    return s.size() - i >= 3 && s[i] == u'`' && s[i + 1] == u'`' && s[i + 2] == u'`' && isValidUtf16(s);
}

bool isLatexFenceLine(QStringView s) {
    const qsizetype i = skipSpaces(s, 0);
    return s.size() - i >= 2 && s[i] == u'$' && s[i + 1] == u'$' && onlySpacesFrom(s, i + 2);
}

bool isTableLine(QStringView s) {
    const qsizetype i = skipSpaces(s, 0);
    return i < s.size() && s[i] == u'|' && isValidUtf16(s);
}

std::optional<HeaderLine> headerLine(QStringView s) {
    const qsizetype lead = skipSpaces(s, 0);
    if (lead > 3 || lead >= s.size() || s[lead] != u'#')
        return std::nullopt;
    qsizetype i = lead;
    while (i < s.size() && s[i] == u'#')
        ++i;
    const qsizetype level = i - lead;
    // Seven signs give level 7 and are refused, as is "##" with no blank after it.
    if (level > 6 || i >= s.size() || !isPatternSpace(s[i]) || !isValidUtf16(s))
        return std::nullopt;
    return HeaderLine{int(level), skipSpaces(s, i)};
}

std::optional<QuoteLine> quoteLine(QStringView s) {
    qsizetype i = skipSpaces(s, 0);
    if (i >= s.size() || s[i] != u'>')
        return std::nullopt;
    while (i < s.size() && s[i] == u'>')
        ++i;
    if (!isValidUtf16(s))
        return std::nullopt;
    return QuoteLine{skipSpaces(s, i)};
}

std::optional<ItemLine> taskLine(QStringView s) {
    qsizetype indent = 0;
    const qsizetype i = afterBullet(s, indent);
    // Four characters are the box and one blank; the size test also guards the indexing.
    if (i < 0 || s.size() - i < 4 || s[i] != u'[' || s[i + 2] != u']')
        return std::nullopt;
    const QChar box = s[i + 1];
    if (box != u' ' && box != u'x' && box != u'X')
        return std::nullopt;
    const qsizetype text = skipSpaces(s, i + 3);
    if (text == i + 3 || !isValidUtf16(s))
        return std::nullopt;
    return ItemLine{indent, box, -1, text};
}

std::optional<ItemLine> unorderedLine(QStringView s) {
    qsizetype indent = 0;
    const qsizetype i = afterBullet(s, indent);
    if (i < 0 || !isValidUtf16(s))
        return std::nullopt;
    // "- [ ] a" matches here too, so callers try taskLine() first.
    return ItemLine{indent, QChar(), -1, i};
}

std::optional<ItemLine> orderedLine(QStringView s) {
    const qsizetype indent = skipSpaces(s, 0);
    qsizetype i = indent;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9')
        ++i;
    if (i == indent || i >= s.size() || s[i] != u'.')
        return std::nullopt;
    const qsizetype text = skipSpaces(s, i + 1);
    if (text == i + 1 || !isValidUtf16(s))
        return std::nullopt;
    // For "12. a" this is indent 0, numberEnd 2 and textStart 4.
    return ItemLine{indent, QChar(), i, text};
}

} // namespace zd::md
