/*
 * Computes the time ranges the filter panel sets and sorts and divides the tags it shows, with no
 * state kept between calls. A span ends 1 ms before the midnight that follows it. The card and the
 * sheet share one ranking: sheetTags() asks chipTags() what it took and keeps the remainder.
 */
#include "ui/library_filter/library_filter.h"

#include "utils/calendar_days.h"

#include <algorithm>

namespace zd::libraryfilter {

namespace {

QDateTime midnight(const QDate &day) { return localDateTimeFromWallClock(day, QTime(0, 0)); }

} // namespace

TimeRange dayRange(const QDate &day) { return spanRange(day, day); }

TimeRange spanRange(const QDate &first, const QDate &last) {
    // Both ends come from a wall-clock midnight instead of adding 24 hours, so a day of 23 or 25
    // hours still ends right: 3 to 5 March ends on 5 March at 23:59:59.999.
    return {midnight(first), midnight(last.addDays(1)).addMSecs(-1)};
}

TimeRange monthRange(const QDate &today) {
    const QDate first(today.year(), today.month(), 1);
    return {midnight(first), midnight(first.addMonths(1)).addMSecs(-1)};
}

TimeRange initialSpan(const std::optional<TimeRange> &current, const QDateTime &now) {
    if (current)
        return *current;
    return {midnight(now.date().addDays(-6)), now};
}

std::optional<QString> toggled(const std::optional<QString> &current, const QString &value) {
    if (current == value)
        return std::nullopt;
    return value;
}

QStringList tagsByUsage(const QStringList &allTags, const QHash<QString, int> &usage) {
    QStringList ordered = allTags;
    std::stable_sort(ordered.begin(), ordered.end(), [&](const QString &a, const QString &b) {
        const int ca = usage.value(a, 0), cb = usage.value(b, 0);
        // With a=2, b=2 and c=5 the order is c, a, b; a tag missing from `usage` counts as 0.
        if (ca != cb)
            return ca > cb;
        return a < b; // code unit by code unit
    });
    return ordered;
}

QStringList chipTags(const QStringList &allTags, const QHash<QString, int> &usage) {
    return tagsByUsage(allTags, usage).mid(0, kTagChips);
}

QStringList sheetTags(const QStringList &allTags, const QHash<QString, int> &usage) {
    const QStringList chips = chipTags(allTags, usage);
    QStringList rest;
    for (const QString &tag : allTags) {
        if (!chips.contains(tag))
            rest << tag;
    }
    return rest;
}

QStringList searchTags(const QStringList &list, const QString &search) {
    const QString needle = search.trimmed().toLower();
    // Blanks alone count as no search and give the whole list.
    if (needle.isEmpty())
        return list;
    QStringList found;
    for (const QString &tag : list) {
        if (tag.toLower().contains(needle))
            found << tag;
    }
    return found;
}

} // namespace zd::libraryfilter
