/*
 * Reads the front matter of a template, the block between two "---" lines at the top, and cuts it
 * off to get the body or a short preview. parseFrontMatter() fills an Fm line by line and returns
 * it untouched when the block is not opened or closed. stripFrontMatter() finds the end of the
 * block through the same tfmClosingLine(), and getPreviewContent() works on its result.
 */
#include "core/templates/template_front_matter.h"

#include <cstring>

namespace zd::templates {

namespace {

// Leading blanks stay, so an indented "---" does not open a block. '\r' is trimmed because
// parseFrontMatter() tests the first line before it converts line ends.
QString tfmRightTrimmed(const QString &line) {
    qsizetype end = line.size();
    while (end > 0 && (line.at(end - 1) == u' ' || line.at(end - 1) == u'\t' || line.at(end - 1) == u'\r'))
        --end;
    return line.left(end);
}

// The index of the closing "---" line after the opening one at 0; -1 without one.
qsizetype tfmClosingLine(const QStringList &lines) {
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (lines.at(i).trimmed() == QLatin1String("---"))
            return i;
    return -1;
}

void tfmAppendOnce(QStringList &list, const QString &item) {
    if (!item.isEmpty() && !list.contains(item))
        list.append(item);
}

} // namespace

QString unquote(const QString &value) {
    // With fewer than two characters a lone quote would count as both opening and closing. One
    // matching pair is removed; mixed quotes stay.
    if (value.size() >= 2) {
        for (const QChar quote : {QLatin1Char('"'), QLatin1Char('\'')})
            if (value.front() == quote && value.back() == quote)
                return value.mid(1, value.size() - 2).trimmed();
    }
    return value;
}

void parseInlineList(const QString &value, QStringList &list) {
    QString inner = value;
    // Each bracket is optional by itself. `[work, "home", , work]` adds work and home, as
    // tfmAppendOnce() drops empty pieces and repeats.
    if (inner.startsWith(QLatin1Char('[')))
        inner.remove(0, 1);
    if (inner.endsWith(QLatin1Char(']')))
        inner.chop(1);
    for (const QString &piece : inner.split(QLatin1Char(',')))
        tfmAppendOnce(list, unquote(piece.trimmed()));
}

Fm parseFrontMatter(const QString &text) {
    Fm fm;
    QString body = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    const qsizetype firstEnd = body.indexOf(QLatin1Char('\n'));
    if (tfmRightTrimmed(firstEnd < 0 ? body : body.left(firstEnd)) != QLatin1String("---"))
        return fm;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QStringList lines = body.split(QLatin1Char('\n'));
    const qsizetype closing = tfmClosingLine(lines);
    if (closing < 0)
        return fm;

    struct Scalar {
        const char *key;
        std::optional<QString> Fm::*field;
    };
    // The colon is part of each key, so "author:" does not match an "author_line:" line and the
    // order of rows does not matter. A key with no value sets an empty text, and a repeated key
    // overwrites the earlier one.
    static const Scalar scalars[] = {
        {"id:", &Fm::id},
        {"locale:", &Fm::locale},
        {"title:", &Fm::title},
        {"subtitle:", &Fm::subtitle},
        {"summary:", &Fm::summary},
        {"description:", &Fm::description},
        {"author:", &Fm::author},
        {"date:", &Fm::date},
        {"emoji:", &Fm::emoji},
        {"category:", &Fm::category},
        {"difficulty:", &Fm::difficulty},
        {"header_style:", &Fm::headerStyle},
        {"author_line:", &Fm::authorLine},
        {"abstract_text:", &Fm::abstractText},
    };
    struct ListKey {
        const char *key;
        QStringList Fm::*field;
    };
    static const ListKey listKeys[] = {{"tags:", &Fm::tags}, {"scenarios:", &Fm::scenarios}, {"keywords:", &Fm::keywords}};

    // The list that "- " lines are added to, set by a list key without an inline "[". Blank lines
    // and comments leave it open, but any other line closes it, so items below an unknown key are
    // ignored and do not join the list before.
    QStringList Fm::*currentList = nullptr;
    for (qsizetype i = 1; i < closing; ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1String("- "))) {
            if (currentList)
                tfmAppendOnce(fm.*currentList, unquote(line.mid(2).trimmed()));
            continue;
        }
        const auto valueAfter = [&](const char *key) { return line.mid(qsizetype(std::strlen(key))).trimmed(); };
        bool handled = false;
        for (const Scalar &s : scalars)
            if (line.startsWith(QLatin1String(s.key))) {
                fm.*(s.field) = unquote(valueAfter(s.key));
                handled = true;
                break;
            }
        if (!handled && line.startsWith(QLatin1String("kind:"))) {
            const QString value = unquote(valueAfter("kind:"));
            // An empty kind leaves the value `fm` already has.
            if (!value.isEmpty())
                fm.kind = migrateKind(value);
            handled = true;
        }
        currentList = nullptr;
        if (handled)
            continue;
        for (const ListKey &l : listKeys)
            if (line.startsWith(QLatin1String(l.key))) {
                const QString rest = valueAfter(l.key);
                if (rest.startsWith(QLatin1Char('[')))
                    parseInlineList(rest, fm.*(l.field));
                else
                    currentList = l.field;
                break;
            }
    }
    return fm;
}

QString stripFrontMatter(const QString &text) {
    // A byte-order mark is no part of the text: left in place it would hide the
    // block and put the front matter into every preview.
    QString normal = text.startsWith(QChar(0xFEFF)) ? text.mid(1) : text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (!normal.startsWith(QLatin1String("---")))
        return normal;
    const QStringList lines = normal.split(QLatin1Char('\n'));
    const qsizetype closing = tfmClosingLine(lines);
    // Without a closing line the text is returned whole, with "\n" line ends but untrimmed; only a
    // body cut from its block is trimmed. A text that ends at the closing line gives an empty
    // body.
    if (closing < 0)
        return normal;
    return lines.mid(closing + 1).join(QLatin1Char('\n')).trimmed();
}

QString getPreviewContent(const QString &text) {
    const QString body = stripFrontMatter(text);
    if (body.isEmpty())
        return QString();
    // Blank lines count towards the six, and trimming comes last, so the preview can be shorter.
    return body.split(QLatin1Char('\n')).mid(0, 6).join(QLatin1Char('\n')).trimmed();
}

} // namespace zd::templates
