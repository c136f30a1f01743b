#pragma once
// What the filter panel's controls compute, apart from the widgets: the ranges of a day, of a
// span of days and of the current month, the toggling of a chip's value, and which tags get
// chips of their own and which the sheet of all tags lists.
#include "ui/library/home_page_library.h"

#include <QDate>
#include <QHash>
#include <QStringList>

#include <optional>

namespace zd::libraryfilter {

inline constexpr int kTagChips = 6;

// From local midnight of `day` to local midnight of the next day minus 1 ms.
TimeRange dayRange(const QDate &day);
// From local midnight of `first` to local midnight of the day after `last` minus 1 ms.
TimeRange spanRange(const QDate &first, const QDate &last);
// The calendar month of `today` (December runs into January of the next year).
TimeRange monthRange(const QDate &today);
// The range the range picker starts on: the current one, else six days before today to now.
TimeRange initialSpan(const std::optional<TimeRange> &current, const QDateTime &now);

// A chip of a status or priority row: none when it was the selected value, else the value.
std::optional<QString> toggled(const std::optional<QString> &current, const QString &value);

// The tags by usage, highest first; equal counts by name (code unit order).
QStringList tagsByUsage(const QStringList &allTags, const QHash<QString, int> &usage);
// The tags of the card's chips: the first six by usage.
QStringList chipTags(const QStringList &allTags, const QHash<QString, int> &usage);
// The sheet's tags: every tag without a chip, in the order of `allTags`.
QStringList sheetTags(const QStringList &allTags, const QHash<QString, int> &usage);
// The tags of `list` whose lower-cased name holds the trimmed, lower-cased search text.
QStringList searchTags(const QStringList &list, const QString &search);

} // namespace zd::libraryfilter
