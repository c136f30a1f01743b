/*
 * Rewrites and scans Markdown by text pattern alone, without looking up files or creating
 * attachments. The callout and mark rewrites take one line and know nothing of code fences, so
 * their caller has to keep fenced lines away from them; the image splitter and the tag scan take a
 * whole body and track fences themselves. Several rewrites first look for a cheap marker and hand
 * the input back unchanged when it is missing. State that outlives a call sits in
 * ResolvedWikiLinks, where token() stores a target and a later restore() on the same object puts
 * it back, and in the patterns, compiled once on first use.
 */
#include "import/other_apps/notes/sources/markdown_text_rules.h"


namespace zd {

namespace {

// ZD_IMPORT_WS is the inside of a character class, so the brackets are added here; patterns that
// need further characters in the class paste the macro in directly.
const QString kWs = QStringLiteral("[" ZD_IMPORT_WS "]");
const QString kNotWs = QStringLiteral("[^" ZD_IMPORT_WS "]");

} // namespace

// A bad pattern is only logged and still returned. An invalid QRegularExpression matches nothing,
// so the rule built on it stops having any effect instead of ending the import.
QRegularExpression importRegex(const QString &pattern, QRegularExpression::PatternOptions options)
{
    QRegularExpression r(pattern, options);
    if (!r.isValid())
        qWarning("[NotesImport] bad pattern %s: %s", qPrintable(pattern), qPrintable(r.errorString()));
    return r;
}

// The target may hold neither ")" nor white space and the alt text no "]", so a match ends at the
// first ")" after the address.
const QRegularExpression &attachmentImagePattern()
{
    static const QRegularExpression r = importRegex(QStringLiteral("!\\[[^\\]]*\\]\\((?:att://|qx://asset/)[^)" ZD_IMPORT_WS "]+\\)"));
    return r;
}

QString replaceBracketed(const QString &text, const QRegularExpression &re, const BracketScan &scan,
                         const std::function<QString(const QRegularExpressionMatch &)> &replace)
{
    QString out;
    qsizetype last = 0;
    qsizetype pos = 0;
    qsizetype failedCloser = -1;
    qsizetype nextCloser = -1;
    bool changed = false;
    // Each anchored match would check the whole line for valid UTF-16 again: check it once.
    bool validUtf16 = true;
    for (qsizetype i = 0; i < text.size() && validUtf16; ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            validUtf16 = i + 1 < text.size() && text[++i].isLowSurrogate();
        else if (c.isLowSurrogate())
            validUtf16 = false;
    }
    // PCRE's behaviour is undefined when its check is off and the subject is malformed, so the
    // check is skipped only after the loop above found each surrogate properly paired.
    const QRegularExpression::MatchOptions options = QRegularExpression::AnchorAtOffsetMatchOption
        | (validUtf16 ? QRegularExpression::DontCheckSubjectStringMatchOption : QRegularExpression::NoMatchOption);
    while (true) {
        const qsizetype s = text.indexOf(scan.start, pos, scan.caseSensitivity);
        if (s < 0)
            break;
        // Moving one past the start, not past the whole token, lets overlapping starts be tried:
        // "[[[" offers "[[" at 0 and at 1.
        pos = s + 1;
        // The closer found earlier stays valid until a start passes it, so the text is searched
        // for closers only once overall.
        if (nextCloser < s + scan.start.size())
            nextCloser = text.indexOf(scan.closer, s + scan.start.size());
        const qsizetype closer = nextCloser;
        if (closer < 0)
            break; // no closer: no later start can match either
        // One failed match rules out the later starts that share its closer, which keeps a long
        // run of openings from being matched again and again. This suits only patterns where such
        // a start would fail too. A start refused by startFails does not mark the closer, so the
        // next start still gets its try.
        if (closer == failedCloser || (scan.startFails && scan.startFails(text, s)))
            continue;
        const qsizetype from = scan.widen ? scan.widen(text, s, last) : s;
        const auto m = re.match(text, from, QRegularExpression::NormalMatch, options);
        if (!m.hasMatch()) {
            failedCloser = closer;
            continue;
        }
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += replace(m);
        last = m.capturedEnd();
        // Resuming behind the match keeps replacements from overlapping, and the maximum still
        // moves forward if a match were empty.
        pos = std::max(pos, last);
        changed = true;
    }
    if (!changed)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

// Empty text counts as blank.
bool isImportBlank(const QString &text)
{
    for (QChar c : text)
        if (!isImportSpace(c))
            return false;
    return true;
}

// Accepts any indentation and any text after the three characters, such as a language name.
// `fenceChar` is written only when the answer is true.
bool isFenceLine(const QString &line, QChar *fenceChar)
{
    qsizetype i = 0;
    while (i < line.size() && isImportSpace(line[i]))
        ++i;
    if (i + 3 > line.size())
        return false;
    const QChar c = line[i];
    if (c != u'`' && c != u'~')
        return false;
    if (line[i + 1] != c || line[i + 2] != c)
        return false;
    if (fenceChar)
        *fenceChar = c;
    return true;
}

QString stripExt(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    const qsizetype slash = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    // Covers a name without a dot (-1 <= -1) and a dot that belongs to a folder: "a.b/c" has its
    // dot at 1 and its slash at 3, so it stays whole. A name that starts with its only dot, such
    // as ".md", becomes empty.
    if (dot <= slash)
        return name;
    return name.left(dot);
}

bool isNoteFile(const QString &path)
{
    return path.endsWith(QLatin1String(".md"), Qt::CaseInsensitive)
        || path.endsWith(QLatin1String(".markdown"), Qt::CaseInsensitive);
}

QString baseNameOf(const QString &path)
{
    const qsizetype slash = std::max(path.lastIndexOf(u'/'), path.lastIndexOf(u'\\'));
    return slash < 0 ? path : path.mid(slash + 1);
}

bool hasScheme(const QString &target)
{
    static const QRegularExpression scheme = importRegex(QStringLiteral("^[a-z][a-z0-9+.-]*:"));
    // A Windows path such as "C:\notes" also fits the scheme pattern, so a single letter, colon
    // and slash is ruled out separately.
    static const QRegularExpression drive = importRegex(QStringLiteral("^[a-z]:[\\\\/]"));
    const QString t = importTrim(target).toLower();
    return scheme.match(t).hasMatch() && !drive.match(t).hasMatch();
}

QString extForMime(const QString &mime)
{
    const QString m = mime.toLower();
    if (m == u"image/png")
        return QStringLiteral("png");
    if (m == u"image/jpeg" || m == u"image/jpg")
        return QStringLiteral("jpg");
    if (m == u"image/gif")
        return QStringLiteral("gif");
    if (m == u"image/webp")
        return QStringLiteral("webp");
    if (m == u"image/bmp")
        return QStringLiteral("bmp");
    if (m == u"image/svg+xml")
        return QStringLiteral("svg");
    if (m == u"application/pdf")
        return QStringLiteral("pdf");
    // Other types use the letters and digits of their subtype: "application/x-tar" gives "xtar".
    // Without a slash the index is -1 and the whole text is used; if nothing remains the answer is
    // "bin".
    const qsizetype slash = m.indexOf(u'/');
    QString sub;
    for (QChar c : QStringView(m).mid(slash + 1))
        if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            sub += c;
    return sub.isEmpty() ? QStringLiteral("bin") : sub;
}

// Turns the head line of a callout into a bold line within the same quote. "> [!note]- Plan"
// becomes "> **Plan**", and "> [!WARNING]" without a title becomes "> **Warning**". The quote
// prefix is kept as written, so nested quotes keep their depth.
QString rewriteCallout(const QString &line)
{
    static const QRegularExpression callout = importRegex(
        "^(" + kWs + "*(?:>" + kWs + "*)+)\\[!([A-Za-z][\\w-]*)\\][+-]?" + kWs + "*(.*)$");
    if (!line.contains(QLatin1String("[!")))
        return line;
    const auto m = callout.match(line);
    if (!m.hasMatch())
        return line;
    QString title = importTrim(m.captured(3));
    if (title.isEmpty()) {
        title = m.captured(2).toLower();
        // The pattern demands at least one letter for the kind, so index 0 exists here.
        title[0] = title[0].toUpper();
    }
    return m.captured(1) + QStringLiteral("**") + title + QStringLiteral("**");
}

namespace {

bool isAsciiAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// "==text==" becomes "<mark>text</mark>": an opening "==" not after "=", "\\", a letter or a
// digit and followed by neither white space nor "="; the nearest closing "==" after at least
// one character that follows neither white space, "=" nor "\\" and precedes neither "=", a
// letter nor a digit. Which closings qualify does not depend on the opening, so one pass over
// the closings serves every opening and the scan stays linear.
QString markHighlights(const QString &text)
{
    if (!text.contains(QLatin1String("==")))
        return text;
    const qsizetype n = text.size();
    auto isEq = [&](qsizetype i) { return i >= 0 && i < n && text[i] == u'='; };
    auto closes = [&](qsizetype j) {
        if (!(isEq(j) && isEq(j + 1)) || j < 1)
            return false;
        const QChar before = text[j - 1];
        if (isImportSpace(before) || before == u'=' || before == u'\\')
            return false;
        return !(j + 2 < n && (text[j + 2] == u'=' || isAsciiAlnum(text[j + 2])));
    };
    auto opens = [&](qsizetype i) {
        if (!(isEq(i) && isEq(i + 1)) || i + 2 >= n)
            return false;
        if (i > 0 && (text[i - 1] == u'=' || text[i - 1] == u'\\' || isAsciiAlnum(text[i - 1])))
            return false;
        return !isImportSpace(text[i + 2]) && text[i + 2] != u'=';
    };
    QString out;
    qsizetype last = 0;
    qsizetype close = 0; // the next qualifying closing at or after the search point
    // `close` only moves forward, so the whole text is walked once for all openings together.
    auto nextClose = [&](qsizetype from) {
        close = std::max(close, from);
        while (close < n && !closes(close))
            ++close;
        return close < n ? close : qsizetype(-1);
    };
    for (qsizetype i = 0; i + 1 < n;) {
        if (!opens(i)) {
            ++i;
            continue;
        }
        // The content starts at i + 2 and needs one character, so i + 3 is the first place a
        // closing may stand. In "a ==b== c" the opening is at 2 and the closing at 5, leaving "b".
        const qsizetype j = nextClose(i + 3);
        // A later opening would search from further on, so it could not find a closing either.
        if (j < 0)
            break;
        out += QStringView(text).mid(last, i - last);
        out += QStringLiteral("<mark>");
        out += QStringView(text).mid(i + 2, j - i - 2);
        out += QStringLiteral("</mark>");
        last = i = j + 2;
    }
    // A replacement ends at 5 or later, so 0 means that none was made.
    if (last == 0)
        return text;
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

// Splits the line at the protected stretches and rewrites only what lies between them. Each piece
// is judged alone, so a pair of markers with a code span between them is left as it is. Single
// tildes become underlines only with `bearSyntax`.
QString rewriteMarks(const QString &line, bool bearSyntax)
{
    if (!line.contains(QLatin1String("==")) && !line.contains(u'~'))
        return line;
    // Code spans, link targets, tags or autolinks without white space, and bare web addresses are
    // copied untouched, since a "~" or "==" inside them is part of the code or address.
    static const QRegularExpression protectedRe = importRegex(
        "(`+)[\\s\\S]*?\\1|\\]\\([^)]*\\)|<[a-zA-Z][^>" ZD_IMPORT_WS "]*>|https?://" + kNotWs + "+");
    // The lookarounds refuse a tilde next to another one, so "~~gone~~" stays a strikethrough
    // while "~word~" becomes "<u>word</u>".
    static const QRegularExpression underline = importRegex(
        "(?<![~\\\\])~(?=[^" ZD_IMPORT_WS "~])([^~\\n]+?)(?<=[^" ZD_IMPORT_WS "~\\\\])~(?!~)");
    auto plain = [&](const QString &text) {
        QString out = markHighlights(text);
        if (bearSyntax)
            out = replaceEachMatch(out, underline, [](const QRegularExpressionMatch &m) {
                return QStringLiteral("<u>") + m.captured(1) + QStringLiteral("</u>");
            });
        return out;
    };
    QString out;
    qsizetype last = 0;
    auto it = protectedRe.globalMatch(line);
    while (it.hasNext()) {
        const auto m = it.next();
        out += plain(line.mid(last, m.capturedStart() - last));
        out += m.captured(0);
        last = m.capturedEnd();
    }
    out += plain(line.mid(last));
    return out;
}

// Turns each aside block into a quote with blank lines around it, so that it does not run into
// neighbouring paragraphs. An empty block disappears.
QString rewriteNotionAside(const QString &text)
{
    if (!text.contains(QLatin1String("<aside")))
        return text;
    static const QRegularExpression aside = importRegex(QStringLiteral("<aside[^>]*>([\\s\\S]*?)</aside>"),
                                               QRegularExpression::CaseInsensitiveOption);
    return replaceEachMatch(text, aside, [](const QRegularExpressionMatch &m) {
        const QString content = importTrim(m.captured(1));
        if (content.isEmpty())
            return QString();
        QStringList lines = content.split(u'\n');
        // Blank lines inside the block get the prefix too; without it the quote would end there
        // and split in two.
        for (QString &l : lines)
            l = QStringLiteral("> ") + importTrimEnd(l);
        return QStringLiteral("\n\n") + lines.join(u'\n') + QStringLiteral("\n\n");
    });
}

// Gives each attachment image a paragraph of its own. Fenced lines are left alone, and so are
// lines starting with "|", because a break inside a table row would end the table. It looks for
// attachment addresses, so it has to run after the references were rewritten.
QString splitInlineAttachmentImages(const QString &text)
{
    if (!text.contains(QLatin1String("](att://")) && !text.contains(QLatin1String("](qx://asset/")))
        return text;
    static const QRegularExpression manyBreaks = importRegex(QStringLiteral("\\n{3,}"));
    const QStringList lines = text.split(u'\n');
    QStringList out;
    out.reserve(lines.size());
    bool inFence = false;
    bool blankBeforeNext = false;
    // The blank line owed after an image is added only once a line with content follows. An
    // existing blank line is therefore not doubled, and an image at the end gets none.
    auto write = [&](const QString &line) {
        if (blankBeforeNext && !isImportBlank(line))
            out << QString();
        blankBeforeNext = false;
        out << line;
    };
    for (const QString &line : lines) {
        if (isFenceLine(line)) {
            inFence = !inFence;
            write(line);
            continue;
        }
        if (inFence || importTrim(line).startsWith(u'|') || !line.contains(attachmentImagePattern())) {
            write(line);
            continue;
        }
        const QString trimmed = importTrim(line);
        const auto whole = attachmentImagePattern().match(trimmed);
        if (whole.hasMatch() && whole.capturedStart() == 0 && whole.capturedLength() == trimmed.size()) {
            if (!out.isEmpty() && !isImportBlank(out.last()))
                out << QString();
            // The check above has already separated this image from the one before it, so the
            // pending blank line is dropped.
            blankBeforeNext = false;
            out << trimmed;
            blankBeforeNext = true;
            continue;
        }
        // The result is one list entry with line breaks inside it, which the final join turns into
        // real lines.
        write(replaceEachMatch(line, attachmentImagePattern(), [](const QRegularExpressionMatch &m) {
            return QStringLiteral("\n\n") + m.captured(0) + QStringLiteral("\n\n");
        }));
    }
    QString joined = out.join(u'\n');
    // Two images side by side leave four line breaks between them; this cuts them to one blank
    // line.
    joined.replace(manyBreaks, QStringLiteral("\n\n"));
    return joined;
}

// Collects the tags without "#", each spelling once and case-sensitively. Headings yield nothing,
// since a tag needs a character other than white space or "#" right after its "#". Within one
// line, Bear tags containing white space come before the single-word ones.
QStringList inlineHashTags(const QString &body, bool bearSyntax)
{
    static const QRegularExpression wikiRe = importRegex(QStringLiteral("!?\\[\\[[^\\[\\]]*\\]\\]"));
    static const QRegularExpression targetRe = importRegex(QStringLiteral("\\]\\([^)]*\\)"));
    static const QRegularExpression codeRe = importRegex(QStringLiteral("(`+)[\\s\\S]*?\\1"));
    static const QRegularExpression closedRe = importRegex(
        "(^|" + kWs + ")#([^" ZD_IMPORT_WS "#](?:[^#\\n]*[^" ZD_IMPORT_WS "#])?)#(?=" + kWs + "|$)");
    static const QRegularExpression wordRe = importRegex(QString::fromUtf8(
        "(?:^|(?<=[" ZD_IMPORT_WS "(\\[]))#([^" ZD_IMPORT_WS "#,.!?;:'\"()\\[\\]{}<>`"
        "，。！？；：、（）【】「」『』《》〈〉]+)"));
    static const QRegularExpression trailRe = importRegex(QStringLiteral("[/.]+$"));
    static const QRegularExpression digitsRe = importRegex(QStringLiteral("^\\d+$"));
    static const QRegularExpression colourRe = importRegex(QStringLiteral("^[0-9a-fA-F]{6}$"));

    QStringList tags;
    QSet<QString> seen;
    auto add = [&](QString tag) {
        // Trailing slashes and dots go first, so "#work/" and "#work" give the same tag and "#12/"
        // is still recognised as a plain number. Six hex digits are taken for a colour and
        // dropped.
        tag.remove(trailRe);
        tag = importTrim(tag);
        if (tag.isEmpty() || digitsRe.match(tag).hasMatch() || colourRe.match(tag).hasMatch())
            return;
        if (!seen.contains(tag)) {
            seen.insert(tag);
            tags << tag;
        }
    };
    bool inFence = false;
    for (const QString &raw : body.split(u'\n')) {
        if (isFenceLine(raw)) {
            inFence = !inFence;
            continue;
        }
        if (inFence || !raw.contains(u'#'))
            continue;
        QString line = raw;
        // The replacements leave a space so that the text on both sides does not grow together. A
        // link loses only its target: "[#idea](x)" becomes "[#idea] " and still yields "idea".
        line.replace(wikiRe, QStringLiteral(" "));
        line.replace(targetRe, QStringLiteral("] "));
        line.replace(codeRe, QStringLiteral(" "));
        if (bearSyntax) {
            // A closed tag with white space, "#two words#", is added here and cut from the line,
            // or the word pass below would also report "two". One without white space stays in the
            // line for that pass, which finds "work" in "#work#".
            line = replaceEachMatch(line, closedRe, [&](const QRegularExpressionMatch &m) {
                const QString tag = m.captured(2);
                for (QChar c : tag)
                    if (isImportSpace(c)) {
                        add(tag);
                        return m.captured(1);
                    }
                return m.captured(0);
            });
        }
        auto it = wordRe.globalMatch(line);
        while (it.hasNext())
            add(it.next().captured(1));
    }
    return tags;
}

namespace {

// Drops the heading, everything before it and the blank lines after it; a heading on the last line
// leaves an empty body.
QString joinAfterHeading(const QStringList &lines, qsizetype headingIndex)
{
    qsizetype i = headingIndex + 1;
    while (i < lines.size() && isImportBlank(lines[i]))
        ++i;
    return lines.mid(i).join(u'\n');
}

qsizetype firstNonBlankLine(const QStringList &lines)
{
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!isImportBlank(lines[i]))
            return i;
    return -1;
}

} // namespace

// Only the first line with content is considered, and only a level-one heading counts: "## Plan"
// fails because white space must follow the first "#". The line is trimmed before matching, so a
// bare "#" does not match and the title is not empty.
std::optional<LeadingHeading> takeLeadingHeading(const QString &body)
{
    static const QRegularExpression heading = importRegex("^#" + kWs + "+(.+)$");
    const QStringList lines = body.split(u'\n');
    const qsizetype i = firstNonBlankLine(lines);
    if (i < 0)
        return std::nullopt;
    const auto m = heading.match(importTrim(lines[i]));
    if (!m.hasMatch())
        return std::nullopt;
    return LeadingHeading{importTrim(m.captured(1)), joinAfterHeading(lines, i)};
}

// Removes the heading only if it equals the title, ignoring case and outer white space, so a note
// does not show its title twice. Otherwise the body comes back whole, including its leading blank
// lines.
QString stripLeadingTitleHeading(const QString &body, const QString &title)
{
    static const QRegularExpression heading = importRegex("^#" + kWs + "+(.*)$");
    const QStringList lines = body.split(u'\n');
    const qsizetype i = firstNonBlankLine(lines);
    if (i < 0)
        return body;
    const auto m = heading.match(importTrim(lines[i]));
    if (!m.hasMatch() || importTrim(m.captured(1)).toLower() != importTrim(title).toLower())
        return body;
    return joinAfterHeading(lines, i);
}

// The placeholders are plain letters without any Markdown syntax; each occurrence in the text is
// turned back into brackets.
QString restoreWikiTokens(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("daveruznotesWIKIopen"), QLatin1String("[["));
    out.replace(QLatin1String("daveruznotesWIKIclose"), QLatin1String("]]"));
    return out;
}

// The number is the target's index in m_targets, and the final "z" ends it: without it, token 1
// followed by the text "2" would read as token 12. A repeated target gets a new index.
QString ResolvedWikiLinks::token(const QString &target)
{
    m_targets << target;
    return QStringLiteral("daveruznotesWLINK") + QString::number(m_targets.size() - 1) + u'z';
}

QString ResolvedWikiLinks::restore(const QString &text) const
{
    if (m_targets.isEmpty())
        return text;
    // The optional group also takes a "!" standing before the token, escaped or not. It is written
    // back as "\!", because a bare "!" before "[[" would turn the link into an embed.
    static const QRegularExpression tokenRe = importRegex(QStringLiteral("(\\\\?!)?daveruznotesWLINK(\\d+)z"));
    return replaceEachMatch(text, tokenRe, [this](const QRegularExpressionMatch &m) {
        bool ok = false;
        const qlonglong index = m.captured(2).toLongLong(&ok);
        // A number that overflows or lies beyond the stored targets was not issued by this object,
        // so that text stays as it is.
        if (!ok || index >= m_targets.size())
            return m.captured(0);
        const QString link = QStringLiteral("[[") + m_targets[qsizetype(index)] + QStringLiteral("]]");
        return m.capturedLength(1) > 0 ? QStringLiteral("\\!") + link : link;
    });
}

// Separates a note title from a heading path, although titles may contain slashes themselves. For
// "Work/Plan/Goals" it tries the whole text, then "Work/Plan", then "Work", so the longest known
// title wins. If none is known, or `knownTitles` is null, the part before the first slash is used.
// The set must hold lower-cased titles; the answer keeps the case of the target.
QString bearLinkTitle(const QString &target, const QSet<QString> *knownTitles)
{
    auto known = [&](const QString &t) { return knownTitles && knownTitles->contains(t.toLower()); };
    if (known(target))
        return target;
    // A slash at 0 must end the loop: lastIndexOf takes -1 as the last character, so the search
    // would start over from the end.
    for (qsizetype slash = target.lastIndexOf(u'/'); slash >= 0;
         slash = slash > 0 ? target.lastIndexOf(u'/', slash - 1) : -1) {
        const QString prefix = importTrim(target.left(slash));
        if (known(prefix))
            return prefix;
        if (slash == 0)
            break;
    }
    const qsizetype first = target.indexOf(u'/');
    // A target that begins with a slash has no first part and is returned unchanged.
    if (first > 0)
        return importTrim(target.left(first));
    return target;
}

} // namespace zd
