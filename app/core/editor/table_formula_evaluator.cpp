/*
 * Turns a formula such as =SUM(A1:B3) into the text of its result. A Pass holds the cell reader,
 * the table's size and the results so far; for one formula it makes an Evaluation, whose run()
 * tries the known forms in turn. A reference to another formula goes back into the Pass one level
 * deeper, and maxDepth ends the descent, so a circle of references ends too. A result is a text,
 * which may be an error text such as #REF!, or none when no form yields a value. Parsing and
 * formatting are static functions that need no pass.
 */
#include "core/editor/table_formula_evaluator.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zd {

namespace {

using Ref = std::pair<int, int>; // (row, col)

// Keyed by the address of the pattern, not its text, which is why callers pass literals. The cache
// is per thread and needs no lock. A later insertion may move the entries, so the returned
// reference is to be used at once and not kept.
const QRegularExpression &re(const char *pattern) {
    // Each call site passes one literal; the compiled forms live as long as the process.
    thread_local QHash<const char *, QRegularExpression> cache;
    auto it = cache.find(pattern);
    if (it == cache.end())
        it = cache.insert(pattern, QRegularExpression(QString::fromLatin1(pattern)));
    return *it;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// The decimal digits of |x| with exactly `digits` places, rounded half away from zero from the
// exact binary value; the sign is put back by the caller.
QString fixedAwayFromZero(double x, int digits) {
    const double a = std::fabs(x);
    // A double has at most 309 digits before the point; with the 18 places ROUND allows at most
    // and the 60 extra ones, the text stays under 480 characters.
    std::vector<char> buf(400 + 80);
    // glibc prints the exact binary value's digits; 60 places decide the rounding at `digits`.
    const int n = std::snprintf(buf.data(), buf.size(), "%.*f", digits + 60, a);
    if (n <= 0 || size_t(n) >= buf.size())
        return QStringLiteral("#VALUE!");
    std::string s(buf.data(), size_t(n));
    const size_t point = s.find('.');
    // One digit past the wanted places is enough: from 5 on, the rest is a half or more. 0.125 at
    // two places gives 0.13, while 2.675, stored as 2.67499..., gives 2.67.
    const bool up = s[point + 1 + size_t(digits)] >= '5';
    s.resize(point + 1 + size_t(digits));
    if (digits == 0)
        s.pop_back();
    // The carry runs leftwards over nines and past the point: 9.996 at two places is cut to 9.99,
    // turns into 0.00 and gets a new leading 1, giving 10.00.
    if (up) {
        int i = int(s.size()) - 1;
        for (; i >= 0; --i) {
            if (s[size_t(i)] == '.')
                continue;
            if (s[size_t(i)] == '9') {
                s[size_t(i)] = '0';
                continue;
            }
            ++s[size_t(i)];
            break;
        }
        if (i < 0)
            s.insert(s.begin(), '1');
    }
    return QString::fromStdString(s);
}

QString wholeText(double x) {
    if (x == 0)
        return QStringLiteral("0");
    return QString::number(x, 'f', 0);
}

// A single referenced number as the shortest text reading back as it: 5.0, 2.5, 1e+21, 1e-7.
QString shortestText(double x) {
    if (!std::isfinite(x))
        return std::isnan(x) ? QStringLiteral("NaN") : QStringLiteral("#VALUE!");
    char buf[64];
    const double a = std::fabs(x);
    if (a != 0 && (a >= 1e21 || a < 1e-6)) {
        auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
        QString s = QString::fromLatin1(buf, int(r.ptr - buf));
        // 1e-07 -> 1e-7
        static const QRegularExpression zeros(QStringLiteral("e([+-])0+(\\d)"));
        s.replace(zeros, QStringLiteral("e\\1\\2"));
        return s;
    }
    // Whole values leave here. What remains has a fraction and is at least 1e-6 in size, so its
    // shortest fixed form fits the 64 characters.
    if (x == std::floor(x))
        return wholeText(x) + QStringLiteral(".0");
    auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

double roundHalfAway(double x) { return std::round(x); }

// The evaluation of one formula at one depth. It keeps only a reference to the pass, which must
// outlive it. The column and row are those of the cell the formula stands in; only ROW and COL
// need them, so they may be missing.
class Evaluation {
public:
    Evaluation(TableFormulaEvaluator::Pass &pass, std::optional<int> col, std::optional<int> row, int depth)
        : m_pass(pass), m_col(col), m_row(row), m_depth(depth) {}

    std::optional<QString> run(const QString &formula);

private:
    // Only the upper bounds are tested: the pairs come from parseCellRef, which never gives a
    // negative row or column.
    bool inside(const Ref &r) const { return r.first < m_pass.rowCount() && r.second < m_pass.colCount(); }
    // A referenced cell's trimmed text, a formula replaced by its result (none: no result).
    std::optional<QString> valueText(const Ref &r) {
        const QString t = m_pass.cellText(r.first, r.second).trimmed();
        // At maxDepth a formula is no longer followed; its own text comes back instead, and since
        // that starts with = it does not read as a number. A cell that refers to itself ends this
        // way.
        if (t.startsWith(u'=') && m_depth < TableFormulaEvaluator::maxDepth)
            return m_pass.referencedResult(r.first, r.second, m_depth + 1);
        return t;
    }
    std::optional<double> cellNumber(const Ref &r) {
        const auto v = valueText(r);
        return TableFormulaEvaluator::parseNumber(v.value_or(QString()));
    }
    std::optional<double> resolveNumericArg(const QString &text);
    std::optional<double> parseExpression(const QString &text);
    std::optional<QString> evaluateArithmetic(const QString &expr);
    std::optional<QString> aggregate(const QString &name, const QString &arg);
    std::optional<QString> lineAggregate(const QString &fn, const QString &arg);

    TableFormulaEvaluator::Pass &m_pass;
    std::optional<int> m_col;
    std::optional<int> m_row;
    int m_depth;
};

// Splits at operators and parentheses; what lies between them stays one token, to be read later as
// a number or a reference. A minus is a sign when a value is due, at the start or after an
// operator or "(", and then stays with the token: 2*-3 gives 2, *, -3, while A1-3 gives A1, -, 3.
QStringList tokenizeExpression(const QString &text) {
    QStringList tokens;
    QString pending;
    for (const QChar ch : text) {
        const bool op = ch == u'+' || ch == u'*' || ch == u'/' || ch == u'(' || ch == u')' || ch == u'-';
        if (ch == u'-' && pending.isEmpty()) {
            const bool sign = tokens.isEmpty() || tokens.back() == u"(" || tokens.back() == u"+" || tokens.back() == u"-" ||
                              tokens.back() == u"*" || tokens.back() == u"/";
            if (sign) {
                pending += ch;
                continue;
            }
        }
        if (op) {
            if (!pending.isEmpty())
                tokens << pending;
            pending.clear();
            tokens << QString(ch);
        } else {
            pending += ch;
        }
    }
    if (!pending.isEmpty())
        tokens << pending;
    return tokens;
}

// Puts the tokens into postfix order with a stack of operators, then computes that with a stack of
// numbers. An operand that is neither a number nor a reference to one inside the table makes the
// whole expression none.
std::optional<double> Evaluation::parseExpression(const QString &raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    const QStringList tokens = tokenizeExpression(text);
    if (tokens.isEmpty())
        return std::nullopt;
    auto prec = [](const QString &t) { return (t == u"+" || t == u"-") ? 1 : 2; };
    auto isOp = [](const QString &t) { return t == u"+" || t == u"-" || t == u"*" || t == u"/"; };
    QStringList output, ops;
    for (const QString &t : tokens) {
        if (t == u"(") {
            ops << t;
        } else if (t == u")") {
            while (!ops.isEmpty() && ops.back() != u"(")
                output << ops.takeLast();
            if (!ops.isEmpty())
                ops.removeLast();
        } else if (isOp(t)) {
            // Operators of equal rank are moved out first, which makes them work from the left:
            // 8-3-2 becomes 8 3 - 2 - and gives 3, not 7.
            while (!ops.isEmpty() && ops.back() != u"(" && prec(ops.back()) >= prec(t))
                output << ops.takeLast();
            ops << t;
        } else {
            output << t;
        }
    }
    // A "(" never closed moves to the output too, where it reads as neither number nor reference
    // and makes the result none.
    while (!ops.isEmpty())
        output << ops.takeLast();
    std::vector<double> stack;
    for (const QString &t : output) {
        if (isOp(t)) {
            if (stack.size() < 2)
                return std::nullopt;
            const double b = stack.back();
            stack.pop_back();
            const double a = stack.back();
            stack.pop_back();
            // Division by zero gives NaN, not infinity, so =1/0 comes out as the text NaN, whereas
            // an infinite value becomes #VALUE!.
            double v = 0;
            if (t == u"+")
                v = a + b;
            else if (t == u"-")
                v = a - b;
            else if (t == u"*")
                v = a * b;
            else
                v = b == 0 ? std::nan("") : a / b;
            stack.push_back(v);
            continue;
        }
        if (const auto n = TableFormulaEvaluator::parseNumber(t)) {
            stack.push_back(*n);
            continue;
        }
        const auto ref = TableFormulaEvaluator::parseCellRef(t);
        if (!ref || !inside(*ref))
            return std::nullopt;
        const auto n = cellNumber(*ref);
        if (!n)
            return std::nullopt;
        stack.push_back(*n);
    }
    if (stack.size() != 1)
        return std::nullopt;
    return stack.front();
}

// The argument of a function: a number, a reference, or arithmetic on these. A function name
// inside it counts as an operand that is neither, so a nested function gives none.
std::optional<double> Evaluation::resolveNumericArg(const QString &raw) {
    const QString text = raw.trimmed();
    if (const auto n = TableFormulaEvaluator::parseNumber(text))
        return n;
    if (const auto ref = TableFormulaEvaluator::parseCellRef(text)) {
        if (!inside(*ref))
            return std::nullopt;
        return cellNumber(*ref);
    }
    return parseExpression(text);
}

// A formula that is a lone reference answers with an error text: =Z99 outside the table gives
// #REF!, =A1 on a word gives #VALUE!. In a longer expression such an operand gives none, and run()
// goes on to the aggregates.
std::optional<QString> Evaluation::evaluateArithmetic(const QString &exprIn) {
    QString expr;
    expr.reserve(exprIn.size());
    for (const QChar ch : exprIn)
        if (!ch.isSpace())
            expr += ch;
    if (expr.isEmpty())
        return std::nullopt;
    // A name and "(": a function form, not arithmetic.
    qsizetype letters = 0;
    while (letters < expr.size() && expr[letters] >= u'A' && expr[letters] <= u'Z')
        ++letters;
    if (letters > 0 && letters < expr.size() && expr[letters] == u'(')
        return std::nullopt;
    if (const auto n = TableFormulaEvaluator::parseNumber(expr)) {
        if (std::isinf(*n))
            return QStringLiteral("#VALUE!");
        return TableFormulaEvaluator::formatNumber(*n);
    }
    if (const auto ref = TableFormulaEvaluator::parseCellRef(expr)) {
        if (!inside(*ref))
            return QStringLiteral("#REF!");
        const QString t = m_pass.cellText(ref->first, ref->second).trimmed();
        if (t.startsWith(u'=') && m_depth < TableFormulaEvaluator::maxDepth) {
            const auto r = m_pass.referencedResult(ref->first, ref->second, m_depth + 1);
            if (!r || !TableFormulaEvaluator::parseNumber(*r))
                return QStringLiteral("#VALUE!");
            // Passed on as written, so a reference to a cell with =ROUND(1.2341,3) gives 1.234; a
            // plain cell holding 1.234 goes through formatNumber below and gives 1.23.
            return *r;
        }
        const auto n = TableFormulaEvaluator::parseNumber(t);
        if (!n || std::isinf(*n))
            return QStringLiteral("#VALUE!");
        return TableFormulaEvaluator::formatNumber(*n);
    }
    const auto v = parseExpression(expr);
    if (!v)
        return std::nullopt;
    if (std::isinf(*v))
        return QStringLiteral("#VALUE!");
    return TableFormulaEvaluator::formatNumber(*v);
}

// Adds up or counts a whole row (by number from 1) or column (by letters). Formula cells are
// skipped rather than evaluated, so a total may stand in the line it totals: a column with 10, x,
// 5 and =SUMCOL(A) gives 15, and COUNTCOL gives 2.
std::optional<QString> Evaluation::lineAggregate(const QString &fn, const QString &arg) {
    const bool byRow = fn.endsWith(QStringLiteral("ROW"));
    const bool count = fn.startsWith(QStringLiteral("COUNT"));
    int line = -1;
    if (byRow) {
        bool ok = false;
        const int n = arg.toInt(&ok);
        if (!ok || n < 1 || n > m_pass.rowCount())
            return QStringLiteral("#REF!");
        line = n - 1;
    } else {
        const auto c = TableFormulaEvaluator::parseColumnLabel(arg);
        if (!c || *c >= m_pass.colCount())
            return QStringLiteral("#REF!");
        line = *c;
    }
    const int length = byRow ? m_pass.colCount() : m_pass.rowCount();
    double sum = 0;
    qint64 n = 0;
    for (int i = 0; i < length; ++i) {
        const QString t = (byRow ? m_pass.cellText(line, i) : m_pass.cellText(i, line)).trimmed();
        if (t.startsWith(u'='))
            continue;
        if (const auto v = TableFormulaEvaluator::parseNumber(t)) {
            sum += *v;
            ++n;
        }
    }
    if (count)
        return QString::number(n);
    if (std::isinf(sum))
        return QStringLiteral("#VALUE!");
    return TableFormulaEvaluator::formatNumber(sum);
}

std::optional<QString> Evaluation::aggregate(const QString &name, const QString &argIn) {
    const QString arg = argIn.trimmed();
    if (const auto range = TableFormulaEvaluator::parseCellRange(arg)) {
        const auto [a, b] = *range;
        // Both corners must lie in the table; a range reaching beyond it is not clipped.
        if (!inside(a) || !inside(b))
            return QStringLiteral("#REF!");
        // The corners may be given in either order: B3:A1 covers the same cells as A1:B3.
        const int r0 = std::min(a.first, b.first), r1 = std::max(a.first, b.first);
        const int c0 = std::min(a.second, b.second), c1 = std::max(a.second, b.second);
        std::vector<double> values;
        qint64 nonEmpty = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                QString t = m_pass.cellText(r, c).trimmed();
                // Counted before the formula is evaluated, so for COUNTA a formula cell counts
                // even if it gives no result.
                if (!t.isEmpty())
                    ++nonEmpty;
                if (t.startsWith(u'=') && m_depth < TableFormulaEvaluator::maxDepth) {
                    const auto res = m_pass.referencedResult(r, c, m_depth + 1);
                    if (!res)
                        continue;
                    t = *res;
                }
                if (const auto v = TableFormulaEvaluator::parseNumber(t))
                    values.push_back(*v);
            }
        if (name == u"COUNTA")
            return QString::number(nonEmpty);
        // Without numbers there is no mean or smallest value to give; leaving here also keeps the
        // code below from dividing by zero or reading an empty list.
        if (values.empty())
            return name == u"COUNT" ? QStringLiteral("0") : QStringLiteral("#VALUE!");
        const double n = double(values.size());
        double sum = 0;
        for (double v : values)
            sum += v;
        double result = 0;
        if (name == u"SUM")
            result = sum;
        else if (name == u"AVG" || name == u"AVERAGE")
            result = sum / n;
        else if (name == u"COUNT")
            return QString::number(values.size());
        else if (name == u"MIN")
            result = *std::min_element(values.begin(), values.end());
        else if (name == u"MAX")
            result = *std::max_element(values.begin(), values.end());
        else if (name == u"PRODUCT") {
            result = 1;
            for (double v : values)
                result *= v;
        } else if (name == u"MEDIAN") {
            std::sort(values.begin(), values.end());
            // 1, 2, 3, 10 has m = 2 and gives the mean of the second and third, 2.5; with an odd
            // count the middle value stands at m itself.
            const size_t m = values.size() / 2;
            result = values.size() % 2 ? values[m] : (values[m - 1] + values[m]) / 2;
        } else { // STDEV
            // The sample deviation divides by n - 1, which is zero for one value. For 2, 4, 6 the
            // mean is 4, the squares add up to 8, and the result is the root of 8 / 2, that is 2.
            if (values.size() < 2)
                return QStringLiteral("#VALUE!");
            const double mean = sum / n;
            double sq = 0;
            for (double v : values)
                sq += (v - mean) * (v - mean);
            result = std::sqrt(sq / (n - 1));
        }
        if (std::isinf(result))
            return QStringLiteral("#VALUE!");
        return TableFormulaEvaluator::formatNumber(result);
    }
    if (const auto ref = TableFormulaEvaluator::parseCellRef(arg)) {
        if (!inside(*ref))
            return QStringLiteral("#REF!");
        const QString t = m_pass.cellText(ref->first, ref->second).trimmed();
        if (t.startsWith(u'=') && m_depth < TableFormulaEvaluator::maxDepth) {
            const auto r = m_pass.referencedResult(ref->first, ref->second, m_depth + 1);
            return r ? *r : QStringLiteral("#VALUE!");
        }
        const auto v = TableFormulaEvaluator::parseNumber(t);
        return v ? shortestText(*v) : QStringLiteral("#VALUE!");
    }
    return std::nullopt;
}

// Upper-cases the formula once, so that names, column letters and exponents may be typed in either
// case. A function form that matches returns from its own block; what is left over is tried as
// arithmetic and then as an aggregate.
std::optional<QString> Evaluation::run(const QString &formula) {
    const QString trimmed = formula.trimmed();
    if (!trimmed.startsWith(u'='))
        return std::nullopt;
    const QString expr = trimmed.mid(1).trimmed().toUpper();
    const QString refError = QStringLiteral("#REF!");
    const QString valueError = QStringLiteral("#VALUE!");
    if (expr == u"ROW()" || expr == u"ROW")
        return m_row ? QString::number(qint64(*m_row) + 1) : refError;
    if (expr == u"COL()" || expr == u"COL")
        return m_col ? TableFormulaEvaluator::columnLabel(*m_col) : refError;
    if (expr == u"ROWS()" || expr == u"ROWS")
        return QString::number(m_pass.rowCount());
    if (expr == u"COLS()" || expr == u"COLS")
        return QString::number(m_pass.colCount());
    // Every function form starts with its name: the leading letters tell which can match.
    qsizetype nameEnd = 0;
    while (nameEnd < expr.size() && expr[nameEnd] >= u'A' && expr[nameEnd] <= u'Z')
        ++nameEnd;
    const QStringView lead = QStringView(expr).left(nameEnd);
    auto leadIs = [&lead](std::initializer_list<const char16_t *> names) {
        for (const char16_t *n : names)
            if (lead == QStringView(n))
                return true;
        return false;
    };
    // One match object serves all the forms: each block that finds a match returns, so no later
    // test sees an earlier match.
    QRegularExpressionMatch m;
    if (leadIs({u"SUMROW", u"COUNTROW"}))
        m = re("^(SUMROW|COUNTROW)\\s*\\(\\s*(\\d+)\\s*\\)$").match(expr);
    else if (leadIs({u"SUMCOL", u"COUNTCOL"}))
        m = re("^(SUMCOL|COUNTCOL)\\s*\\(\\s*([A-Z]+)\\s*\\)$").match(expr);
    if (m.hasMatch())
        return lineAggregate(m.captured(1), m.captured(2));
    if (leadIs({u"ABS", u"SQRT", u"INT"}))
        m = re("^(ABS|SQRT|INT)\\s*\\(\\s*(.+)\\s*\\)$").match(expr);
    // The pattern takes everything up to the last ")", so ABS((1-3)*2) passes (1-3)*2 on and gives
    // 4.
    if (m.hasMatch()) {
        const auto x = resolveNumericArg(m.captured(2));
        if (!x || std::isnan(*x) || std::isinf(*x))
            return valueError;
        const QString fn = m.captured(1);
        if (fn == u"ABS")
            return TableFormulaEvaluator::formatNumber(std::fabs(*x));
        if (fn == u"SQRT")
            return *x < 0 ? valueError : TableFormulaEvaluator::formatNumber(std::sqrt(*x));
        return wholeText(std::trunc(*x));
    }
    if (leadIs({u"ROUND", u"ROUNDUP", u"ROUNDDOWN", u"POWER", u"MOD"}))
        m = re("^(ROUND|ROUNDUP|ROUNDDOWN|POWER|MOD)\\s*\\(\\s*(.*)\\s*\\)$").match(expr);
    if (m.hasMatch()) {
        const QString args = m.captured(2);
        // The last comma parts the two arguments; without one, or with an empty side, the answer
        // is #VALUE!.
        const qsizetype comma = args.lastIndexOf(u',');
        if (comma < 0)
            return valueError;
        const auto a = resolveNumericArg(args.left(comma));
        const auto b = resolveNumericArg(args.mid(comma + 1));
        if (!a || !b)
            return valueError;
        const QString fn = m.captured(1);
        if (fn == u"POWER") {
            const double p = std::pow(*a, *b);
            return std::isinf(p) ? valueError : TableFormulaEvaluator::formatNumber(p);
        }
        if (fn == u"MOD") {
            if (*b == 0)
                return QStringLiteral("#DIV/0!");
            // std::fmod takes the sign of the first argument, so a negative remainder is moved up
            // by the size of the divisor: -7 and 3 give -1, then 2.
            double r = std::fmod(*a, *b);
            if (r < 0)
                r += std::fabs(*b);
            return std::isfinite(r) ? TableFormulaEvaluator::formatNumber(r) : valueError;
        }
        if (!std::isfinite(*a) || !std::isfinite(*b))
            return valueError;
        const double kd = std::fabs(roundHalfAway(*b));
        // Up to 18 places the scale 10^k is an exact double, and the written digits fit the buffer
        // of fixedAwayFromZero.
        if (kd > 18)
            return valueError;
        const int k = int(kd);
        const double f = std::pow(10.0, k);
        // Scales, rounds to a whole number and scales back: 2.39 at one place is 23.9, so ROUND
        // gives 24 / 10 = 2.4 and ROUNDDOWN gives 2.3.
        double r = 0;
        if (fn == u"ROUND")
            r = roundHalfAway(*a * f) / f;
        else if (fn == u"ROUNDUP")
            r = std::ceil(*a * f) / f;
        else
            r = std::floor(*a * f) / f;
        // Scaling can overflow even when both arguments are finite, as 1e300 with 18 places does.
        if (!std::isfinite(r))
            return valueError;
        return TableFormulaEvaluator::formatRounded(k, r);
    }
    if (lead == u"LEN")
        m = re("^LEN\\s*\\(\\s*(.+)\\s*\\)$").match(expr);
    if (m.hasMatch()) {
        const auto ref = TableFormulaEvaluator::parseCellRef(m.captured(1).trimmed());
        if (!ref || !inside(*ref))
            return refError;
        // Counts the cell's own text, untrimmed and not evaluated: a cell holding =1+1 gives 4.
        return QString::number(m_pass.cellText(ref->first, ref->second).size());
    }
    // A name followed by "(" gives none here, which lets the aggregates below have their turn.
    if (auto r = evaluateArithmetic(expr))
        return r;
    if (leadIs({u"SUM", u"AVG", u"AVERAGE", u"COUNT", u"COUNTA", u"MIN", u"MAX", u"PRODUCT", u"MEDIAN", u"STDEV"}))
        m = re("^(SUM|AVG|AVERAGE|COUNT|COUNTA|MIN|MAX|PRODUCT|MEDIAN|STDEV)\\s*\\(\\s*(.+)\\s*\\)$").match(expr);
    if (m.hasMatch())
        return aggregate(m.captured(1), m.captured(2));
    return std::nullopt;
}

} // namespace

// Remembers a result only at depth 0 and with a known cell, since ROW and COL make it depend on
// where the formula stands. Deeper results are kept by referencedResult instead.
std::optional<QString> TableFormulaEvaluator::Pass::evaluate(const QString &formula, std::optional<int> col, std::optional<int> row,
                                                             int evalDepth) {
    if (evalDepth != 0 || !col || !row) {
        Evaluation e(*this, col, row, evalDepth);
        return e.run(formula);
    }
    const Key key{*row, *col, -1};
    // The text is compared as well, so an edited formula in the same cell is worked out afresh. A
    // change in a cell it refers to goes unnoticed, so the results hold only while the other cell
    // texts stay the same.
    if (auto it = m_cellMemo.constFind(key); it != m_cellMemo.constEnd() && it->first == formula)
        return it->second;
    Evaluation e(*this, col, row, evalDepth);
    auto result = e.run(formula);
    m_cellMemo.insert(key, {formula, result});
    return result;
}

// Looks up without evaluating. The outer optional is empty when this formula has no remembered
// result for the cell, the inner one when it was evaluated and gave none.
std::optional<std::optional<QString>> TableFormulaEvaluator::Pass::knownResult(const QString &formula, int col, int row) const {
    auto it = m_cellMemo.constFind(Key{row, col, -1});
    if (it == m_cellMemo.constEnd() || it->first != formula)
        return std::nullopt;
    return it->second;
}

// The depth belongs to the key because the same cell can give another result closer to maxDepth,
// where its references are no longer followed. A cell reached by many paths at one depth is worked
// out once.
std::optional<QString> TableFormulaEvaluator::Pass::referencedResult(int row, int col, int depth) {
    const Key key{row, col, depth};
    auto it = m_memo.constFind(key);
    if (it != m_memo.constEnd())
        return *it;
    const QString text = m_getCell(row, col);
    auto result = evaluate(text, col, row, depth);
    // Nested references may have inserted into the same table during evaluate(), so the iterator
    // from the lookup must not be used again here.
    m_memo.insert(key, result);
    return result;
}

// Makes a pass for this one call, so nothing is remembered afterwards. For many cells of one
// table, a shared Pass saves working out the same references again.
std::optional<QString> TableFormulaEvaluator::evaluate(const QString &formula, const CellReader &getCell, int colCount,
                                                       std::optional<int> col, std::optional<int> row, int rowCount, int evalDepth) {
    Pass pass(getCell, colCount, rowCount);
    return pass.evaluate(formula, col, row, evalDepth);
}

// Base 26 with digits from 1 to 26 and no zero: AB is 1 * 26 + 2 = 28, so index 27. The limit is
// checked after each letter, which keeps a long word from overflowing.
std::optional<int> TableFormulaEvaluator::parseColumnLabel(const QString &text) {
    if (text.isEmpty())
        return std::nullopt;
    qint64 n = 0;
    for (const QChar ch : text) {
        const QChar u = ch.toUpper();
        if (u < u'A' || u > u'Z')
            return std::nullopt;
        n = n * 26 + (u.unicode() - u'A' + 1);
        if (n > 100'000'000)
            return std::nullopt; // beyond any table
    }
    return int(n - 1);
}

// The reverse of parseColumnLabel: 27 gives n = 28 and the letter B, then n = 1 and an A in front
// of it. A negative index gives an empty text.
QString TableFormulaEvaluator::columnLabel(int index) {
    QString label;
    qint64 n = qint64(index) + 1;
    while (n > 0) {
        label.prepend(QChar(u'A' + int((n - 1) % 26)));
        n = (n - 1) / 26;
    }
    return label;
}

std::optional<std::pair<int, int>> TableFormulaEvaluator::parseCellRef(const QString &textIn) {
    return parseCellLabel(textIn.trimmed().toUpper());
}

// Expects upper case without white space, which parseCellRef sees to. The letters come first in
// the text, but the pair is (row, column), both from 0: B3 gives (2, 1).
std::optional<std::pair<int, int>> TableFormulaEvaluator::parseCellLabel(QStringView text) {
    qsizetype i = 0;
    qint64 column = 0;
    while (i < text.size() && text[i] >= u'A' && text[i] <= u'Z') {
        column = column * 26 + (text[i].unicode() - u'A' + 1);
        if (column > 100'000'000)
            return std::nullopt; // beyond any table
        ++i;
    }
    if (i == 0 || i == text.size())
        return std::nullopt;
    qint64 number = 0;
    for (qsizetype j = i; j < text.size(); ++j) {
        if (!isDigit(text[j]))
            return std::nullopt;
        number = number * 10 + (text[j].unicode() - u'0');
        if (number > 100'000'000)
            return std::nullopt; // beyond any table
    }
    // Rows are numbered from 1, so A0 is no reference; without this test its row would be -1.
    if (number < 1)
        return std::nullopt;
    return std::make_pair(int(number - 1), int(column - 1));
}

// The corners are returned as written, neither sorted nor checked against the table; aggregate()
// does both.
std::optional<std::pair<std::pair<int, int>, std::pair<int, int>>> TableFormulaEvaluator::parseCellRange(const QString &text) {
    const QStringList parts = text.split(u':');
    if (parts.size() != 2)
        return std::nullopt;
    const auto a = parseCellRef(parts[0]);
    const auto b = parseCellRef(parts[1]);
    if (!a || !b)
        return std::nullopt;
    return std::make_pair(*a, *b);
}

// The shape is checked by hand first, because std::from_chars would also take inf and nan and
// would stop without an error at trailing text. 5., .5 and -2e3 are numbers; a lone point, 1e and
// 1,5 are not.
std::optional<double> TableFormulaEvaluator::parseNumber(QStringView textIn) {
    const QStringView t = textIn.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    if (i < n && (t[i] == u'+' || t[i] == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < n && isDigit(t[i]))
        ++i, ++digits;
    if (i < n && t[i] == u'.') {
        ++i;
        while (i < n && isDigit(t[i]))
            ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < n && (t[i] == u'e' || t[i] == u'E')) {
        ++i;
        if (i < n && (t[i] == u'+' || t[i] == u'-'))
            ++i;
        qsizetype expDigits = 0;
        while (i < n && isDigit(t[i]))
            ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != n)
        return std::nullopt;
    const QByteArray latin = t.toLatin1();
    double v = 0;
    // std::from_chars refuses a leading plus, hence the shifted start.
    const char *begin = latin.constData() + (latin.startsWith('+') ? 1 : 0);
    auto r = std::from_chars(begin, latin.constData() + latin.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large reads as infinite, too small as zero, as a programming language reads them.
        const bool negative = latin.startsWith('-');
        const qsizetype e = latin.indexOf('e') >= 0 ? latin.indexOf('e') : latin.indexOf('E');
        const bool tiny = e >= 0 && latin.mid(e + 1).startsWith('-');
        return tiny ? (negative ? -0.0 : 0.0) : (negative ? -HUGE_VAL : HUGE_VAL);
    }
    if (r.ec != std::errc())
        return std::nullopt;
    return v;
}

// Whole values have no decimals, others exactly two: 2.5 gives 2.50 and a third gives 0.33.
// Infinity has no text of its own and becomes the error text.
QString TableFormulaEvaluator::formatNumber(double value) {
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return QStringLiteral("#VALUE!");
    if (value == std::round(value))
        return wholeText(value);
    const QString digits = fixedAwayFromZero(value, 2);
    return (value < 0 ? QStringLiteral("-") : QString()) + digits;
}

QString TableFormulaEvaluator::formatRounded(int digits, double value) {
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("NaN") : QStringLiteral("#VALUE!");
    // Whole numbers go another way because the pattern below needs a decimal point to stop at: it
    // would strip the zeros of 100.
    if (digits < 1)
        return wholeText(roundHalfAway(value));
    // Written with all its places, then cut back: 2.50 becomes 2.5 and 3.00 becomes 3.
    QString s = (value < 0 ? QStringLiteral("-") : QString()) + fixedAwayFromZero(value, digits);
    static const QRegularExpression tail(QStringLiteral("\\.?0+$"));
    s.remove(tail);
    if (s.isEmpty() || s == u"-")
        return QStringLiteral("0");
    return s;
}

} // namespace zd
