#pragma once
// The figures and texts of the properties tab that depend on nothing but their inputs:
// counts and sizes with their units, relative times, the due-date line, and where the note's
// stored document lies.
#include <QDateTime>
#include <QString>

#include <optional>

namespace zd::props {

// A number as shown: the value and its unit (possibly empty).
struct Figure {
    QString value;
    QString unit;
    bool operator==(const Figure &) const = default;
};

// Below 1000 as is; "k" with one decimal below 10000; "万" (ten thousands) above.
Figure fmtNum(qint64 n);
// "-" for none or below 1; bytes, then KB and MB with one decimal.
Figure fmtSizeNum(std::optional<qint64> n);
// "0 B" below 1, else the number, a blank and the unit.
QString fmtSizeFull(qint64 n);

// Characters without whitespace, in UTF-16 code units.
int characterCount(const QString &text);
// Words at 250 a minute, rounded up, within 1 .. 999999.
int readingMinutes(int words);

// "Just now", "3 minutes ago", ... "2 years ago", from `now` minus `time`.
QString relativeTime(const QDateTime &time, const QDateTime &now);

enum class DueState { none, normal, dueSoon, overdue };
struct DueLine {
    QString text;
    DueState state = DueState::none;
};
// The task's due-date row: "Set due date" without a due time, else how far it is.
DueLine dueLine(std::optional<qint64> dueMs, qint64 nowMs);

// The stored document beside a note file: its final ".md.enc" becomes ".json.enc", else a
// final ".md" becomes ".json". Folders keep their names whatever they hold.
QString storedDocumentPath(const QString &notePath);
// The path the file-location section shows: a final ".md.enc" becomes ".json.enc".
QString shownDocumentPath(const QString &notePath);

} // namespace zd::props
