#pragma once
// Counts shown in status bars and dialogs.
#include <QString>

namespace zd {

// Words of a text: every CJK ideograph, kana or hangul character is one word, every
// other run of non-space characters one word; 0 for an empty text.
int countWords(const QString &text);

// The first `units` UTF-16 units of `text`, one fewer when the cut would split a
// surrogate pair: a cut text always ends on a whole code point.
QString leftOnCodePoint(const QString &text, qsizetype units);

// "0" below 1, else the decimal digits with "," between groups of three (1,234,567).
QString groupedNumber(qint64 value);

} // namespace zd
