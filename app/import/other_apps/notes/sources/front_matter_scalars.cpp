/*
 * Reads simple key and value lines from the front matter of a Markdown text and turns loosely
 * written dates into milliseconds since the epoch. The scalars are collected into a map first;
 * firstTimestamp then tries a caller's keys on that map, passing the values to
 * parseLooseTimestampMs. Both date patterns end in composeMs, which does the calendar and zone
 * arithmetic. Unreadable input gives an empty map or a null value, not an exception.
 */
#include "import/other_apps/notes/sources/front_matter_scalars.h"

#include "import/import_text.h"
#include "import/markdown_front_matter.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace zd {

QMap<QString, QString> frontMatterScalars(const QString &input) {
    QMap<QString, QString> out;
    // The parser serves only as a test that there is front matter; the values are read from the
    // raw lines below.
    if (!parseImportFrontMatter(input))
        return out;
    // The key ends at the first colon and the value takes the rest, so "time: 09:30" gives time
    // and 09:30. Lines that start with a dash, a quote or a colon are not taken as keys.
    static const QRegularExpression keyLine(withImportSpaces(R"(^([^\s:#\-'"][^:]*?)\s*:\s*(.*)$)"));
    QString text = input;
    // A byte-order mark would otherwise stay on the opening line.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    const QStringList lines = text.split(u'\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = importTrimEnd(lines[i]);
        if (line == QLatin1String("---") || line == QLatin1String("..."))
            break;
        if (line.isEmpty() || line.startsWith(u' ') || line.startsWith(u'\t') || line.startsWith(u'#'))
            continue;
        const QRegularExpressionMatch m = keyLine.match(line);
        if (!m.hasMatch())
            continue;
        const QString key = importTrim(m.captured(1)).toLower();
        QString value = importTrim(m.captured(2));
        // An empty value usually introduces a nested block. The key is not recorded, so a later
        // line with the same key and a plain value can still count.
        if (value.isEmpty() || value.startsWith(u'[') || value.startsWith(u'{'))
            continue;
        // One pair of matching quotes is removed and escapes inside are left as written. The
        // length test keeps a lone quote from matching itself at both ends.
        if (value.size() >= 2 && ((value.startsWith(u'"') && value.endsWith(u'"')) ||
                                  (value.startsWith(u'\'') && value.endsWith(u'\''))))
            value = value.mid(1, value.size() - 2);
        if (!out.contains(key))
            out.insert(key, value);
    }
    return out;
}

// The order of the keys decides, not the order in the file; a key whose value does not parse gives
// way to the next one.
std::optional<qint64> firstTimestamp(const QMap<QString, QString> &scalars, const QStringList &keys) {
    for (const QString &key : keys) {
        const auto it = scalars.constFind(key);
        if (it == scalars.cend())
            continue;
        if (auto ms = parseLooseTimestampMs(it.value()))
            return ms;
    }
    return std::nullopt;
}

namespace {

// A date of the given fields where a month or day beyond its range carries into the next
// month or year, as the export apps' own date types do.
QDate carriedDate(int year, int month, int day) {
    // QDate has no year 0: astronomical year 0 is 1 BC.
    const int qYear = year <= 0 ? year - 1 : year;
    // Counting from 1 January avoids the clamping of addMonths: month 2, day 30 of 2024 goes to 1
    // February, then 29 days on to 1 March.
    QDate base(qYear, 1, 1);
    if (!base.isValid())
        return {};
    return base.addMonths(month - 1).addDays(day - 1);
}

std::optional<qint64> composeMs(int year, int month, int day, int h, int m, int s, int ms,
                                std::optional<int> offsetMinutes) {
    const QDate date = carriedDate(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    if (offsetMinutes) {
        const QDateTime midnight(date, QTime(0, 0), QTimeZone::utc());
        // For 09:05 at +02:00 this is 32700 - 7200 = 25500 seconds after midnight UTC, or 07:05.
        // Fields beyond their range simply add up.
        const qint64 seconds = qint64(h) * 3600 + qint64(m) * 60 + s - qint64(*offsetMinutes) * 60;
        return midnight.toMSecsSinceEpoch() + seconds * 1000 + ms;
    }
    // Local time; fields beyond their range carry as whole hours, minutes and seconds.
    const qint64 extraDays = (qint64(h) * 3600 + qint64(m) * 60 + s) / 86400;
    // 24:30 is 88200 seconds: one extra day and a rest of 1800, so 00:30 on the next day.
    const qint64 rest = (qint64(h) * 3600 + qint64(m) * 60 + s) % 86400;
    const QDateTime local(date.addDays(extraDays),
                          QTime(int(rest / 3600), int(rest / 60 % 60), int(rest % 60), ms), Qt::LocalTime);
    if (!local.isValid())
        return std::nullopt;
    return local.toMSecsSinceEpoch();
}

} // namespace

// Tries a plain integer, then the ISO form, then the slash or dot form.
std::optional<qint64> parseLooseTimestampMs(const QString &input) {
    const QString text = importTrim(input);
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (integer.match(text).hasMatch()) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        // Size tells the unit: 1709629500000 is taken as milliseconds, 1709629500 as seconds.
        // Smaller and negative numbers are refused, and digits alone do not go on to the date
        // patterns.
        if (value > 100000000000LL)
            return value;
        if (value > 100000000LL)
            return value * 1000;
        return std::nullopt;
    }

    QString iso = text;
    const qsizetype space = iso.indexOf(u' ');
    if (space >= 0)
        iso[space] = u'T';
    static const QRegularExpression isoPattern(QStringLiteral(
        "^([+-]?[0-9]{4,6})-?([0-9]{2})-?([0-9]{2})"
        "(?:[T ]([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(?:[.,]([0-9]+))?)?)?"
        "( ?[zZ]| ?([-+])([0-9]{2})(?::?([0-9]{2}))?)?)?$"));
    if (const QRegularExpressionMatch m = isoPattern.match(iso); m.hasMatch()) {
        const int year = m.captured(1).toInt();
        const int month = m.captured(2).toInt();
        const int day = m.captured(3).toInt();
        const int h = m.captured(4).toInt();
        const int mi = m.captured(5).toInt();
        const int s = m.captured(6).toInt();
        // Padding before the cut gives three digits: .5 becomes 500 and .123456 becomes 123.
        const int ms = m.captured(7).isEmpty() ? 0 : (m.captured(7) + QStringLiteral("00")).left(3).toInt();
        std::optional<int> offset;
        // Without a zone the offset stays unset and the time is local. Z gives 0, and -05:30 gives
        // -330 minutes.
        if (m.capturedLength(8) > 0) {
            offset = 0;
            if (m.capturedLength(9) > 0) {
                const int minutes = m.captured(10).toInt() * 60 + m.captured(11).toInt();
                offset = m.captured(9) == QLatin1String("-") ? -minutes : minutes;
            }
        }
        return composeMs(year, month, day, h, mi, s, ms, offset);
    }

    static const QRegularExpression slashPattern(QStringLiteral(
        "^([0-9]{4})[/.]([0-9]{1,2})[/.]([0-9]{1,2})(?:[ T]([0-9]{1,2}):([0-9]{2})(?::([0-9]{2}))?)?$"));
    // Matched against the text before the space was replaced. This form has no zone, so it is read
    // as local time.
    if (const QRegularExpressionMatch m = slashPattern.match(text); m.hasMatch())
        return composeMs(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                         m.captured(5).toInt(), m.captured(6).toInt(), 0, std::nullopt);
    return std::nullopt;
}

} // namespace zd
