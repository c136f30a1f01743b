/*
 * Separates a front matter block from the Markdown below it and collects the tags it names. The
 * parser looks for the closing line, then checks the shape of the header lines, and gives up on
 * the whole block if one does not fit. After that it reads the first tags line as a bracketed
 * list, a single value or a dashed list, and passes the items to one function that cleans them and
 * drops repeats.
 */
#include "import/markdown_front_matter.h"

#include "import/import_text.h"

#include <QRegularExpression>

namespace zd {

namespace {

const QRegularExpression &keyLinePattern() {
    static const QRegularExpression re(withImportSpaces(R"(^(?:"[^"]*"|'[^']*'|[^\s:#\-'"][^:]*?)\s*:(?:\s|$))"));
    return re;
}

// No space is demanded after the colon, because the header check has by then turned away a line
// such as "tags:work".
const QRegularExpression &tagsLinePattern() {
    static const QRegularExpression re(withImportSpaces(R"(^(tags|tag)\s*:(.*)$)"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

const QRegularExpression &spaceRuns() {
    static const QRegularExpression re(withImportSpaces(R"(\s+)"));
    return re;
}

bool startsWithQuote(const QString &s) { return s.startsWith(u'"') || s.startsWith(u'\''); }

} // namespace

bool isFrontMatterKeyLine(const QString &line) { return keyLinePattern().match(line).hasMatch(); }

// The size test leaves a lone quote character as it is, since it would count as both the opening
// and the closing one. Doubled single quotes become one, so 'it''s' gives it's. Text without a
// matching pair is just trimmed.
QString unquote(const QString &text) {
    const QString t = importTrim(text);
    if (t.size() >= 2 && t.startsWith(u'"') && t.endsWith(u'"')) {
        QString inner = t.mid(1, t.size() - 2);
        inner.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        inner.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return inner;
    }
    if (t.size() >= 2 && t.startsWith(u'\'') && t.endsWith(u'\'')) {
        QString inner = t.mid(1, t.size() - 2);
        inner.replace(QStringLiteral("''"), QStringLiteral("'"));
        return inner;
    }
    return t;
}

// Splits at commas outside quotes and leaves the quotes on the items, because addTag needs them to
// tell a quoted item from a bare one: a, "b,c" gives two items. Empty text gives one empty item,
// which addTag drops.
QStringList splitFlow(const QString &text) {
    QStringList items;
    QString current;
    // Null while outside quotes, otherwise the character that will close the current ones.
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            current += c;
            // The escaped character is taken along at once, so \" does not end the quoted part.
            if (quote == u'"' && c == u'\\' && i + 1 < text.size()) {
                current += text[++i];
                continue;
            }
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
            current += c;
        } else if (c == u',') {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    items.append(current);
    return items;
}

void addTag(QStringList &tags, const QString &item, QSet<QString> *seen) {
    QString t = importTrim(item);
    // A bare item ends at a comment, so "work # main" gives "work"; within quotes the number sign
    // belongs to the tag.
    if (!startsWithQuote(t)) {
        const qsizetype comment = t.indexOf(QStringLiteral(" #"));
        if (comment >= 0)
            t = importTrim(t.left(comment));
    }
    // The second trim removes white space that stood inside the quotes.
    t = importTrim(unquote(t));
    // Every leading number sign goes, with the white space between them: "# #a" is "a".
    qsizetype hashes = 0;
    while (hashes < t.size() && (t[hashes] == u'#' || (hashes > 0 && isImportSpace(t[hashes]))))
        ++hashes;
    t = importTrim(t.mid(hashes));
    if (t.isEmpty())
        return;
    // The comparison is exact, so "Work" and "work" are two tags. A caller that passes the set
    // must use it for all additions to the list, as the list itself is then not searched.
    if (seen) {
        if (seen->contains(t))
            return;
        seen->insert(t);
    } else if (tags.contains(t)) {
        return;
    }
    tags.append(t);
}

std::optional<MarkdownFrontMatter> parseImportFrontMatter(const QString &input) {
    QString text = input;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(u'\n');
    // Trimming the end also removes a carriage return, so files with Windows line ends are
    // recognised.
    if (lines.isEmpty() || importTrimEnd(lines[0]) != QLatin1String("---"))
        return std::nullopt;
    qsizetype closing = -1;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString t = importTrimEnd(lines[i]);
        if (t == QLatin1String("---") || t == QLatin1String("...")) {
            closing = i;
            break;
        }
    }
    if (closing < 0)
        return std::nullopt;
    QStringList header;
    header.reserve(closing - 1);
    // Trimming turns an empty list item "- " into "-", which is why a bare dash is tested for
    // separately below.
    for (qsizetype i = 1; i < closing; ++i)
        header.append(importTrimEnd(lines[i]));
    // This keeps a document that merely opens with a horizontal rule whole: a line of prose such
    // as "Hello world" before the next "---" is no key, so nothing is cut off.
    for (const QString &line : header) {
        const bool ok = line.isEmpty() || line.startsWith(u' ') || line.startsWith(u'\t') || line.startsWith(u'#') ||
                        line == QLatin1String("-") || line.startsWith(QLatin1String("- ")) || isFrontMatterKeyLine(line);
        if (!ok)
            return std::nullopt;
    }

    MarkdownFrontMatter out;
    QSet<QString> seen;
    for (qsizetype i = 0; i < header.size(); ++i) {
        const QString &line = header[i];
        // An indented line belongs to the value of another key, so a nested "tags:" is not taken.
        if (line.startsWith(u' ') || line.startsWith(u'\t'))
            continue;
        const QRegularExpressionMatch m = tagsLinePattern().match(line);
        if (!m.hasMatch())
            continue;
        const QString value = importTrim(m.captured(2));
        if (value.startsWith(u'[')) {
            const qsizetype close = value.lastIndexOf(u']');
            // Text after the last bracket, such as a comment, is dropped. Without a closing
            // bracket the rest of the line is used.
            const QString content = close > 0 ? value.mid(1, close - 1) : value.mid(1);
            for (const QString &item : splitFlow(content))
                addTag(out.tags, item, &seen);
        } else if (!value.isEmpty()) {
            const QString scalar = unquote(value);
            // A comma decides the separator: "a b, c" gives "a b" and "c", while "a b" gives "a"
            // and "b".
            const QStringList items = scalar.contains(u',') ? scalar.split(u',') : scalar.split(spaceRuns());
            for (const QString &item : items)
                addTag(out.tags, item, &seen);
        } else {
            for (qsizetype j = i + 1; j < header.size(); ++j) {
                const QString item = importTrimStart(header[j]);
                if (item.isEmpty() || item == QLatin1String("-"))
                    continue;
                // The list ends at the first line that is no item, usually the next key. Items may
                // stand at the margin or be indented.
                if (!item.startsWith(QLatin1String("- ")))
                    break;
                addTag(out.tags, item.mid(2), &seen);
            }
        }
        break;
    }

    qsizetype start = closing + 1;
    while (start < lines.size() && importTrim(lines[start]).isEmpty())
        ++start;
    // The body comes from the untrimmed lines, so trailing spaces and carriage returns in it
    // survive.
    out.body = lines.mid(start).join(u'\n');
    return out;
}

} // namespace zd
