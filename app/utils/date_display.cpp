#include "utils/date_display.h"

#include <QHash>
#include <QMutex>
#include <QTimeZone>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>

namespace zd {
namespace {

QMutex &stateLock() {
    static QMutex m;
    return m;
}

QString &displayLocaleName() {
    static QString name;
    return name;
}

QString fromIcu(const icu::UnicodeString &s) {
    return QString(reinterpret_cast<const QChar *>(s.getBuffer()), s.length());
}

icu::UnicodeString toIcu(const QString &s) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(s.utf16()), static_cast<int32_t>(s.size()));
}

QString icuLocaleName(const QString &name) {
    if (name.isEmpty() || name == QLatin1String("C") || name == QLatin1String("system"))
        return QStringLiteral("en_US");
    QString out = name;
    out.replace(QLatin1Char('-'), QLatin1Char('_'));
    return out;
}

// The locale's pattern for a skeleton, cached per locale and skeleton. A locale's pattern
// generator is made once and serves all its skeletons: making one reads the locale's data,
// which takes about half a millisecond even once ICU's data is loaded (several the first
// time in a process).
std::optional<QString> patternFor(const QString &locale, const QString &skeleton) {
    static QHash<QString, QString> cache;
    static QHash<QString, std::shared_ptr<icu::DateTimePatternGenerator>> generators;
    const QString key = locale + QLatin1Char('|') + skeleton;
    QMutexLocker locker(&stateLock());
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    std::shared_ptr<icu::DateTimePatternGenerator> &generator = generators[locale];
    UErrorCode status = U_ZERO_ERROR;
    if (!generator) {
        const icu::Locale icuLocale(locale.toLatin1().constData());
        if (icuLocale.isBogus())
            return std::nullopt;
        generator.reset(icu::DateTimePatternGenerator::createInstance(icuLocale, status));
        if (U_FAILURE(status) || !generator) {
            generator.reset();
            return std::nullopt;
        }
    }
    // The generator changes as it answers: it is used under the lock.
    const icu::UnicodeString pattern = generator->getBestPattern(toIcu(skeleton), status);
    if (U_FAILURE(status) || pattern.isEmpty())
        return std::nullopt;
    const QString result = fromIcu(pattern);
    cache.insert(key, result);
    return result;
}

// Formats the wall-clock fields of the value with a pattern; none when ICU refuses.
// The formatter of a pattern in a locale, in UTC, made once per thread (making one costs far
// more than a date formatted with it: a list of notes formats a date per row it draws); none
// when ICU refuses the pattern.
const icu::SimpleDateFormat *formatterFor(const QString &locale, const QString &pattern) {
    thread_local QHash<QString, std::shared_ptr<icu::SimpleDateFormat>> formatters;
    const QString key = locale + QLatin1Char('|') + pattern;
    if (const auto it = formatters.constFind(key); it != formatters.constEnd())
        return it->get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale icuLocale(locale.toLatin1().constData());
    auto format = std::make_shared<icu::SimpleDateFormat>(toIcu(pattern), icuLocale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(*icu::TimeZone::getGMT());
    if (formatters.size() >= 64) // patterns come from a few skeletons; a bound all the same
        formatters.clear();
    formatters.insert(key, format);
    return format.get();
}

std::optional<QString> formatWithPattern(const QString &locale, const QString &pattern, const QDateTime &dt) {
    const icu::SimpleDateFormat *format = formatterFor(locale, pattern);
    if (!format)
        return std::nullopt;
    // The value's own date and time, read as if they were UTC, so ICU shows them unchanged.
    const QDateTime wall(dt.date(), dt.time(), Qt::UTC);
    icu::UnicodeString out;
    format->format(static_cast<UDate>(wall.toMSecsSinceEpoch()), out);
    if (out.isEmpty())
        return std::nullopt;
    return fromIcu(out);
}

QString plainSpaces(QString text) {
    text.replace(QChar(0x202F), QLatin1Char(' '));
    text.replace(QChar(0x00A0), QLatin1Char(' '));
    return text;
}

using PatternEdit = QString (*)(const QString &);

QString formatSkeleton(const QDateTime &dt, const QString &skeleton, PatternEdit edit = nullptr) {
    if (!dt.isValid())
        return {};
    const QString preferred = icuLocaleName(displayLocale());
    for (const QString &locale : {preferred, QStringLiteral("en_US")}) {
        std::optional<QString> pattern = patternFor(locale, skeleton);
        if (!pattern)
            continue;
        if (edit)
            pattern = edit(*pattern);
        if (auto text = formatWithPattern(locale, *pattern, dt))
            return plainSpaces(*text);
    }
    return plainSpaces(dt.toString(Qt::ISODate));
}

QString formatPattern(const QDateTime &dt, const QString &pattern) {
    if (!dt.isValid())
        return {};
    for (const QString &locale : {icuLocaleName(displayLocale()), QStringLiteral("en_US")})
        if (auto text = formatWithPattern(locale, pattern, dt))
            return plainSpaces(*text);
    return {};
}

// Every run of "y" outside quoted literals becomes "yy".
QString twoDigitYear(const QString &pattern) {
    QString out;
    bool quoted = false;
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
        } else if (!quoted && c == QLatin1Char('y')) {
            while (i + 1 < pattern.size() && pattern.at(i + 1) == QLatin1Char('y'))
                ++i;
            out += QStringLiteral("yy");
        } else {
            out += c;
        }
    }
    return out;
}

bool sameYear(const QDateTime &dt, const QDateTime &now) {
    QDateTime n = now;
    if (dt.timeSpec() == Qt::TimeZone)
        n = now.toTimeZone(dt.timeZone());
    else
        n = now.toTimeSpec(dt.timeSpec());
    return dt.date().year() == n.date().year();
}

} // namespace

void setDisplayLocale(const QString &localeName) {
    QMutexLocker locker(&stateLock());
    displayLocaleName() = localeName;
}

QString displayLocale() {
    {
        QMutexLocker locker(&stateLock());
        if (!displayLocaleName().isEmpty())
            return displayLocaleName();
    }
    return QLocale().name();
}

QString dateText(const QDateTime &dateTime) {
    return formatSkeleton(dateTime, QStringLiteral("yMMMd"));
}

QString dateText(const QDate &date) {
    return dateText(QDateTime(date, QTime(0, 0)));
}

QString timeText(const QDateTime &dateTime) {
    return formatSkeleton(dateTime, QStringLiteral("jm"));
}

QString dateTimeText(const QDateTime &dateTime) {
    if (!dateTime.isValid())
        return {};
    return dateText(dateTime) + QLatin1Char(' ') + timeText(dateTime);
}

QString monthDayText(const QDateTime &dateTime) {
    return formatSkeleton(dateTime, QStringLiteral("MMMd"));
}

QString monthDayTimeText(const QDateTime &dateTime) {
    if (!dateTime.isValid())
        return {};
    return monthDayText(dateTime) + QLatin1Char(' ') + timeText(dateTime);
}

QString yearMonthNumericText(const QDateTime &dateTime) {
    return formatSkeleton(dateTime, QStringLiteral("yM"));
}

QString smartDateText(const QDateTime &dateTime, const QDateTime &now) {
    return sameYear(dateTime, now) ? monthDayText(dateTime) : dateText(dateTime);
}

QString smartDateTimeText(const QDateTime &dateTime, const QDateTime &now) {
    return sameYear(dateTime, now) ? monthDayTimeText(dateTime) : dateTimeText(dateTime);
}

QString shortDateText(const QDateTime &dateTime, const QDateTime &now) {
    if (sameYear(dateTime, now))
        return formatSkeleton(dateTime, QStringLiteral("Md"));
    return formatSkeleton(dateTime, QStringLiteral("yMd"), &twoDigitYear);
}

void warmUpDateTexts() {
    const QString locale = icuLocaleName(displayLocale());
    for (const char *skeleton : {"jm", "MMMd", "yMMMd", "Md", "yMd", "yM"})
        (void)patternFor(locale, QLatin1String(skeleton));
}

QString stampDate(const QDateTime &dateTime) {
    if (displayLocale().startsWith(QLatin1String("zh")))
        return formatPattern(dateTime, QStringLiteral("MM.dd"));
    return formatSkeleton(dateTime, QStringLiteral("MMMd")).toUpper();
}

} // namespace zd
