#include "core/source/source_outline.h"

#include <QRegularExpression>

namespace zd {

QList<SourceHeading> sourceHeadings(const QString &text) {
    // Blanks only between the marks and the text: a heading never reaches into the next line.
    static const QRegularExpression heading(QStringLiteral("^(#{1,6})[ \\t]+(.*)$"),
                                            QRegularExpression::MultilineOption);
    QList<SourceHeading> out;
    for (QRegularExpressionMatchIterator it = heading.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({int(m.capturedLength(1)), m.captured(2).trimmed(), int(m.capturedStart(0))});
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
