/*
 * Picks a title in two passes over the lines of a text. The first looks for a heading near the
 * top, and a heading there wins even over ordinary text above it; the second runs only when that
 * finds nothing and goes through the whole text. The winner is cut to length at the very end, so
 * both passes work on full lines.
 */
#include "main/library/new_note_title.h"

#include "utils/text_stats.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace zd {

namespace {

// Only the first lines are searched for a heading.
constexpr qsizetype kHeadingLines = 15;

// Expects a trimmed line, as the patterns are anchored at its start. The preambles match as
// prefixes and drop the whole line: "Here is the plan" is passed over, not shortened to "the
// plan".
bool skippedLine(const QString &line) {
    static const QRegularExpression markupOnly(QStringLiteral(R"(^(`{3,}|~{3,}|[-*_=]{3,}|[>\s#*\-+`_~|\\]+)$)"));
    static const QRegularExpression chinesePreamble(QStringLiteral("^(当然|好的|以下是|下面是|如下是|根据您|为您|我为您|这是|以下为|下面为)"));
    static const QRegularExpression englishPreamble(
        QStringLiteral("^(sure|certainly|of course|here (is|are)|below (is|are)|as requested|as asked|"
                       "i have (created|generated|written|drafted|prepared)|the following (is|are)|please find)"),
        QRegularExpression::CaseInsensitiveOption);
    return line.isEmpty() || markupOnly.match(line).hasMatch() || chinesePreamble.match(line).hasMatch() ||
           englishPreamble.match(line).hasMatch();
}

// The order of the steps matters: the quote mark goes before the list marks, so "> 1. Milk"
// becomes "Milk". Each of the first four patterns matches once at the start, so a second quote
// level stays.
QString stripLineMarkup(QString line) {
    static const QRegularExpression headingMark(QStringLiteral(R"(^#+\s*)"));
    static const QRegularExpression quoteMark(QStringLiteral(R"(^>\s*)"));
    static const QRegularExpression orderedMark(QStringLiteral(R"(^\d+\.\s+)"));
    static const QRegularExpression bulletMark(QStringLiteral(R"(^[-*+]\s+)"));
    static const QRegularExpression emphasis(QStringLiteral(R"(^\*{1,3}|_{1,3})"));
    line.remove(headingMark);
    line.remove(quoteMark);
    line.remove(orderedMark);
    line.remove(bulletMark);
    line.remove(emphasis);
    return line.trimmed();
}

std::optional<QString> headingTitle(const QStringList &lines) {
    static const QRegularExpression heading(QStringLiteral(R"(^#{1,6}\s+)"));
    static const QRegularExpression headingMark(QStringLiteral(R"(^#+\s*)"));
    // Blank lines count towards the limit too. A heading on the sixteenth line is not found here,
    // but may still be taken by firstUsefulLine.
    for (qsizetype i = 0; i < std::min(lines.size(), kHeadingLines); ++i) {
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || !heading.match(line).hasMatch())
            continue;
        const QString rest = QString(line).remove(headingMark).trimmed();
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

std::optional<QString> firstUsefulLine(const QStringList &lines) {
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (skippedLine(line))
            continue;
        const QString rest = stripLineMarkup(line);
        // Removing the marks can leave nothing: "1. **" passes skippedLine because of its digit,
        // then ends up empty, and the search goes on.
        if (!rest.isEmpty())
            return rest;
    }
    return std::nullopt;
}

} // namespace

std::optional<QString> titleFromContent(const QString &content) {
    const QStringList lines = content.split(QLatin1Char('\n'));
    std::optional<QString> title = headingTitle(lines);
    if (!title)
        title = firstUsefulLine(lines);
    if (!title)
        return std::nullopt;
    return leftOnCodePoint(*title, kNewNoteTitleUnits);
}

} // namespace zd
