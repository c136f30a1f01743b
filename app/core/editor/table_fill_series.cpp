/*
 * Continues a cell's text into the cells after it. FillSeries reads the seed as a number once, at
 * construction; at() then steps that number by k and writes it as formula results are written, or
 * hands the seed to incrementTextPattern, so each filled cell is worked out from the seed and not
 * from its neighbour.
 */
#include "core/editor/table_fill_series.h"

#include "core/editor/table_formula_evaluator.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zd {

namespace {
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
} // namespace

std::optional<double> fillSeedNumber(const QString &seed) {
    const QStringView t = QStringView(seed).trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isAsciiDigit(t[i]))
        ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && isAsciiDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0 || i != n)
        return std::nullopt;
    // std::from_chars takes no leading plus sign, so it is stepped over; the check above has left
    // only ASCII in the text.
    const QByteArray latin = t.toLatin1();
    const char *begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    double value = 0;
    const auto read = std::from_chars(begin, latin.constData() + latin.size(), value);
    if (read.ec != std::errc() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString incrementTextPattern(const QString &text, qint64 k) {
    qsizetype end = text.size();
    while (end > 0 && !isAsciiDigit(text[end - 1]))
        --end;
    if (end == 0)
        return text;
    // "Week 12b" and 3: the run ends at 7 and starts at 5, so 12 becomes 15 and "b" is put back
    // behind it. A minus before the run is not part of it.
    qsizetype start = end;
    while (start > 0 && isAsciiDigit(text[start - 1]))
        --start;
    qint64 value = 0;
    for (qsizetype i = start; i < end; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tested before multiplying, since signed overflow is undefined.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return text;
        value = value * 10 + digit;
    }
    qint64 next = 0;
    if (__builtin_add_overflow(value, k, &next))
        return text;
    return text.left(start) + QString::number(next) + text.mid(end);
}

FillSeries::FillSeries(QString seed) : m_seed(std::move(seed)), m_number(fillSeedNumber(m_seed)) {}

QString FillSeries::at(qint64 k, bool countDown) const {
    if (m_number) {
        const double v = countDown ? *m_number - double(k) : *m_number + double(k);
        if (std::isfinite(v))
            return TableFormulaEvaluator::formatNumber(v);
    }
    return incrementTextPattern(m_seed, k);
}

} // namespace zd
