#include "core/source/source_outline.h"

#include <QRegularExpression>

namespace zd {

QList<SourceHeading> sourceHeadings(const QString &text) {
    // One pass over the lines. Blanks only between the marks and the text, so a heading never
    // reaches into the next line, and a line of marks and blanks alone is no heading.
    QList<SourceHeading> out;
    // Raw code units: the scan stays cheap in unoptimised builds too.
    const char16_t *data = reinterpret_cast<const char16_t *>(text.utf16());
    const qsizetype size = text.size();
    qsizetype lineStart = 0;
    while (lineStart < size) {
        qsizetype lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = size;
        qsizetype i = lineStart;
        while (i < lineEnd && data[i] == u'#')
            ++i;
        const qsizetype marks = i - lineStart;
        if (marks >= 1 && marks <= 6 && i < lineEnd && (data[i] == u' ' || data[i] == u'\t')) {
            const QString title = QStringView(data + i, lineEnd - i).trimmed().toString();
            if (!title.isEmpty())
                out.append({int(marks), title, int(lineStart)});
        }
        lineStart = lineEnd + 1;
    }
    return out;
}

std::optional<QString> titleFromSource(const QString &text) {
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    qsizetype end = text.indexOf(QLatin1Char('\n'), start);
    if (end < 0)
        end = text.size();
    const QString line = text.mid(start, end - start);
    static const QRegularExpression titleLine(QStringLiteral("^#\\s+(.*)$"));
    const QRegularExpressionMatch m = titleLine.match(line);
    if (!m.hasMatch())
        return std::nullopt;
    const QString title = m.captured(1).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

} // namespace zd
