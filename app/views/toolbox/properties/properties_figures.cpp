/*
 * Turns raw counts, sizes, times and paths into the short texts the properties tab shows. The
 * functions keep no state; times are measured against a "now" passed in by the caller, and wording
 * comes from the current localization. Number formatters return value and unit apart so that the
 * caller can style them differently.
 */
#include "views/toolbox/properties/properties_figures.h"

#include "l10n/localization_scope.h"
#include "utils/date_display.h"

#include <algorithm>
#include <cmath>

namespace zd::props {

namespace {

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

} // namespace

// 950 stays "950", 2500 becomes "2.5" with "k", and 25000 becomes "2.5" with "万".
Figure fmtNum(qint64 n) {
    if (n < 1000)
        return {QString::number(n), QString()};
    if (n < 10000)
        return {oneDecimal(double(n) / 1000), QStringLiteral("k")};
    return {oneDecimal(double(n) / 10000), QStringLiteral("万")};
}

Figure fmtSizeNum(std::optional<qint64> n) {
    if (!n || *n < 1)
        return {QStringLiteral("-"), QString()};
    if (*n < 1024)
        return {QString::number(*n), QStringLiteral("B")};
    // 1048575 is one byte below 1 MB. 1536 bytes give "1.5" KB and 3145728 give "3.0" MB; MB is
    // the largest unit.
    if (*n <= 1048575)
        return {oneDecimal(double(*n) / 1024), QStringLiteral("KB")};
    return {oneDecimal(double(*n) / 1048576), QStringLiteral("MB")};
}

QString fmtSizeFull(qint64 n) {
    // Handled first because fmtSizeNum answers "-" with an empty unit here.
    if (n < 1)
        return QStringLiteral("0 B");
    const Figure f = fmtSizeNum(n);
    return f.value + QLatin1Char(' ') + f.unit;
}

int characterCount(const QString &text) {
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); }));
}

int readingMinutes(int words) {
    // Adding 249 rounds the division up: 250 words give 499 / 250 = 1, and 251 give 500 / 250 = 2.
    // The 64-bit sum can't overflow near the largest int, and zero words are lifted to 1 by the
    // clamp.
    const qint64 minutes = (qint64(std::max(words, 0)) + 249) / 250;
    return int(std::clamp<qint64>(minutes, 1, 999999));
}

QString relativeTime(const QDateTime &time, const QDateTime &now) {
    const qint64 ms = time.msecsTo(now);
    const qint64 minutes = ms / 60000;
    // Also catches times later than `now`, whose difference is negative.
    if (minutes <= 0)
        return S::current().toolbox_props_just_now();
    if (minutes < 60)
        return S::current().toolbox_props_minutes_ago(int(minutes));
    const qint64 hours = ms / 3600000;
    if (hours < 24)
        return S::current().toolbox_props_hours_ago(int(hours));
    const qint64 days = ms / 86400000;
    if (days <= 6)
        return S::current().toolbox_props_days_ago(int(days));
    if (days <= 29)
        return S::current().toolbox_props_weeks_ago(int(days / 7));
    // Tested before the months below, which thus cover 30 to 364 days: 75 days give 75 / 30 = 2
    // months.
    if (days >= 365)
        return S::current().toolbox_props_years_ago(int(days / 365));
    return S::current().toolbox_props_months_ago(int(days / 30));
}

DueLine dueLine(std::optional<qint64> dueMs, qint64 nowMs) {
    if (!dueMs)
        return {S::current().toolbox_props_set_due(), DueState::none};
    const qint64 d = *dueMs - nowMs;
    const QDateTime due = QDateTime::fromMSecsSinceEpoch(*dueMs);
    // Whole units, truncated towards zero.
    const qint64 minutes = d / 60000;
    const qint64 hours = d / 3600000;
    const qint64 days = d / 86400000;
    if (d < 0) {
        // From 24 full hours on, the delay is counted in days: 25 hours late gives hours = -25 and
        // days = -1, shown as 1 day.
        if (std::llabs(hours) > 23)
            return {S::current().toolbox_props_overdue_days(int(std::llabs(days))), DueState::overdue};
        return {S::current().toolbox_props_overdue_hours(int(std::llabs(hours))), DueState::overdue};
    }
    const DueState state = d <= 24LL * 3600000 ? DueState::dueSoon : DueState::normal;
    if (minutes <= 59)
        return {S::current().toolbox_props_due_minutes(int(minutes)), state};
    if (hours <= 23)
        return {S::current().toolbox_props_due_today(timeText(due)), state};
    // From 48 hours on the text counts days, so 50 hours give 2; beyond 6 days it becomes a date.
    // What is left, 24 to 47 hours, takes the last line.
    if (hours > 47) {
        if (days > 6)
            return {smartDateTimeText(due, QDateTime::fromMSecsSinceEpoch(nowMs)), state};
        return {S::current().toolbox_props_due_days(int(days)), state};
    }
    return {S::current().toolbox_props_due_tomorrow(timeText(due)), state};
}

// An unchanged path tells the caller that no separate document belongs to it. "a/b.md.enc" loses
// its last 7 characters and becomes "a/b.json.enc".
QString storedDocumentPath(const QString &notePath) {
    if (notePath.endsWith(QLatin1String(".md.enc")))
        return notePath.left(notePath.size() - 7) + QLatin1String(".json.enc");
    if (notePath.endsWith(QLatin1String(".md")))
        return notePath.left(notePath.size() - 3) + QLatin1String(".json");
    return notePath;
}

QString shownDocumentPath(const QString &notePath) {
    if (notePath.endsWith(QLatin1String(".md.enc")))
        return notePath.left(notePath.size() - 7) + QLatin1String(".json.enc");
    return notePath;
}

} // namespace zd::props
