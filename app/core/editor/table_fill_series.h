#pragma once
// The series a table's fill handle writes: from the text of the cell it starts at, the text of
// the k-th cell it fills. A seed that is a plain finite decimal counts (up for a downward or
// rightward fill, down for the others); any other seed has its last run of digits counted up,
// whatever the direction, and a seed without digits is copied.
#include <QString>

#include <optional>

namespace zd {

// The seed read as a number: white space trimmed, an optional sign, digits with at most one
// decimal point (no exponent, no "nan" or "inf"); none for anything else or when it does not
// stay finite.
std::optional<double> fillSeedNumber(const QString &seed);

// The text with its last digit run (followed only by non-digits) read as an integer plus k;
// leading zeros are not kept (A007 and 1 give A8). Unchanged without digits, or when the run or
// the sum does not fit a 64-bit integer.
QString incrementTextPattern(const QString &text, qint64 k);

class FillSeries {
public:
    explicit FillSeries(QString seed);
    // The k-th written cell (k from 1): number ± k, whole numbers without a decimal point and
    // others with exactly two decimals; otherwise the text pattern counted up by k. A number
    // whose result is not finite is written as the text pattern.
    QString at(qint64 k, bool countDown) const;
    const std::optional<double> &number() const { return m_number; }

private:
    QString m_seed;
    std::optional<double> m_number;
};

} // namespace zd
