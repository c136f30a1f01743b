#pragma once
// One-line values of a Markdown file's front matter, and dates written in the many forms
// exports use, read as milliseconds since the epoch.
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace zd {

// Lower-cased key to value text; empty when the file has no front matter. The first
// occurrence of a key wins; nested values, lists and flow collections are passed over.
QMap<QString, QString> frontMatterScalars(const QString &text);
// The first key in `keys` whose value reads as a timestamp.
std::optional<qint64> firstTimestamp(const QMap<QString, QString> &scalars, const QStringList &keys);
// Integers as milliseconds or seconds, ISO 8601 dates and times, "2024/3/5 9:05" forms; null
// for anything else. Times without a zone are local.
std::optional<qint64> parseLooseTimestampMs(const QString &text);

} // namespace zd
