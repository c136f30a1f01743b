// Formulas of table cells: the language's forms, number formats, references and errors, and
// the bounded work of ranges over formula cells.
#include "core/editor/table_formula_evaluator.h"

#include <gtest/gtest.h>

#include <vector>

using namespace zd;

namespace {

using FormulaGrid = std::vector<std::vector<QString>>;

// One line of a case table. The two trailing members are the position of the cell that holds the
// formula, column before row, both zero-based. Most cases leave them at the top left cell.
struct FormulaCase {
    const char *formula;
    FormulaGrid grid;
    std::optional<QString> expected; // none: no result, the cell shows its formula
    std::optional<int> col = 0;
    std::optional<int> row = 0;
};

// The column count comes from the first row and the reader indexes without a bounds check, so a
// grid has to be rectangular, and the evaluator has to turn down a reference outside it, such as
// Z99, before it reads. An empty grid counts as no columns, since front() must not be called on
// it.
std::optional<QString> evalIn(const FormulaGrid &g, const QString &formula, std::optional<int> col, std::optional<int> row) {
    const int rows = int(g.size());
    const int cols = g.empty() ? 0 : int(g.front().size());
    auto reader = [&g](int r, int c) { return g[size_t(r)][size_t(c)]; };
    return TableFormulaEvaluator::evaluate(formula, reader, cols, col, row, rows);
}

void expectCases(const std::vector<FormulaCase> &cases) {
    for (const FormulaCase &c : cases) {
        const auto got = evalIn(c.grid, QString::fromUtf8(c.formula), c.col, c.row);
        EXPECT_EQ(got.value_or(QStringLiteral("<none>")).toStdString(), c.expected.value_or(QStringLiteral("<none>")).toStdString())
            << c.formula;
    }
}

// Nine empty cells for formulas that read none, while references still have bounds to be checked
// against.
const FormulaGrid g3 = {{"", "", ""}, {"", "", ""}, {"", "", ""}};

TEST(TableFormula, ArithmeticAndReferences) {
    // Formula cells chain here: A3 is C2+1 and C2 is A1*2, so "=A3" must work through 7*2 = 14 to
    // 15.
    const FormulaGrid ab = {{"7", "3", "abc"}, {"", "2.5", "=A1*2"}, {"=C2+1", "=C1", "=A3"}};
    // Whole results print without decimals and others with two, as in 10/4 = 2.50. A lone
    // reference to text or to an empty cell shows #VALUE!, but the same text inside arithmetic
    // gives no result. A minus sign is taken before a number and refused before a reference, hence
    // no result for "=-A1".
    expectCases({
        {"=a1+b1", ab, "10"},
        {"=A1+B1", ab, "10"},
        {"  =1+2", g3, "3"},
        {"=5-3", g3, "2"},
        {"=A1-B1", ab, "4"},
        {"=-2*-3", g3, "6"},
        {"=-A1", ab, std::nullopt},
        {"=(1+2)*3", g3, "9"},
        {"=2*3+4", g3, "10"},
        {"=2+3*4", g3, "14"},
        {"=8/2/2", g3, "2"},
        {"=1/0", g3, "NaN"},
        {"=1/3", g3, "0.33"},
        {"=10/4", g3, "2.50"},
        {"=0.125", g3, "0.13"},
        {"=-0.001", g3, "-0.00"},
        {"=C1", ab, "#VALUE!"},
        {"=A2", ab, "#VALUE!"},
        {"=Z99", g3, "#REF!"},
        {"=C2", ab, "14"},
        {"=A3", ab, "15"},
        {"=B2", ab, "2.50"},
        {"=A1+C1", ab, std::nullopt},
        {"=1+", g3, std::nullopt},
        {"=FOO(1)", g3, std::nullopt},
        {"=A1:A3", g3, std::nullopt},
        {"=1e400", g3, "#VALUE!"},
        {"=1e308*10", g3, "#VALUE!"},
        {"no formula", g3, std::nullopt},
    });
}

TEST(TableFormula, FunctionsAndAggregates) {
    // Formula cells sit in column B: B3 is A1+A3 = 3 and B4 is C1 = 5, so SUM(B1:B4) is 8.
    // SUMCOL(B) over the same cells is 0 and COUNTROW(4) is 2, because the row and column forms
    // leave formula cells out.
    const FormulaGrid a = {{"1", "", "5"}, {"x", "", "2.50"}, {"2", "=A1+A3", " padded "}, {"4", "=C1", "3"}};
    const FormulaGrid m = {{"1"}, {"2"}, {"3"}, {"4"}};
    // ROUND takes halves away from zero (-2.5 gives -3), ROUNDUP goes towards plus infinity (-1.25
    // gives -1.2), ROUNDDOWN towards minus infinity, and INT cuts the fraction off. MOD stays
    // non-negative for either sign. STDEV divides by n - 1: for 1 to 4 that is the root of 5/3,
    // 1.29, and a single value has no result. LEN counts the outer spaces of " padded ", so 6 + 2
    // = 8.
    expectCases({
        {"=SUM(A1:A3)", a, "3"},
        {"=COUNTA(A1:A3)", a, "3"},
        {"=COUNT(A1:A3)", a, "2"},
        {"=AVERAGE(B1:B2)", a, "#VALUE!"},
        {"=COUNT(B1:B2)", a, "0"},
        {"=SUM(C1)", a, "5.0"},
        {"=SUM(C2)", a, "2.5"},
        {"=COUNT(B3)", a, "3"},
        {"=MEDIAN(A1:A4)", m, "2.50"},
        {"=STDEV(A1:A1)", m, "#VALUE!"},
        {"=STDEV(A1:A4)", m, "1.29"},
        {"=PRODUCT(A1:A4)", m, "24"},
        {"=MIN(A4:A1)", m, "1"},
        {"=MAX(A1:A4)", m, "4"},
        {"=AVG(A1:A4)", m, "2.50"},
        {"=SUM(A1:Z9)", m, "#REF!"},
        {"=SUM(1,2)", m, std::nullopt},
        {"=SUMROW(0)", a, "#REF!"},
        {"=SUMROW(5)", a, "#REF!"},
        {"=SUMROW(1)", a, "6"},
        {"=SUMCOL(B)", a, "0"},
        {"=SUM(B1:B4)", a, "8"},
        {"=SUMCOL(A)", a, "7"},
        {"=COUNTCOL(C)", a, "3"},
        {"=COUNTROW(4)", a, "2"},
        {"=SUMCOL(D)", a, "#REF!"},
        {"=ROUND(2.346, 2)", g3, "2.35"},
        {"=ROUND(2.5, 0)", g3, "3"},
        {"=ROUND(-2.5, 0)", g3, "-3"},
        {"=ROUND(1.20, 2)", g3, "1.2"},
        {"=ROUND(1234.5, -2)", g3, "1234.5"},
        {"=ROUND(5)", g3, "#VALUE!"},
        {"=ROUND(1, 40)", g3, "#VALUE!"},
        {"=ROUNDUP(-1.25, 1)", g3, "-1.2"},
        {"=ROUNDDOWN(-1.25, 1)", g3, "-1.3"},
        {"=ROUND(SUM(A1:A3), 2)", a, "#VALUE!"},
        {"=POWER(2, 10)", g3, "1024"},
        {"=POWER(10, 400)", g3, "#VALUE!"},
        {"=MOD(5,0)", g3, "#DIV/0!"},
        {"=MOD(-7, 3)", g3, "2"},
        {"=MOD(7, -3)", g3, "1"},
        {"=INT(-2.7)", g3, "-2"},
        {"=INT(0/0)", g3, "#VALUE!"},
        {"=SQRT(-4)", g3, "#VALUE!"},
        {"=SQRT(16)", g3, "4"},
        {"=ABS(A1-C1)", a, "4"},
        {"=LEN(C3)", a, "8"},
        {"=LEN(5)", a, "#REF!"},
        {"=ROWS()", a, "4"},
        {"=COLS", a, "3"},
    });
    // The last two values are column and row: column 2 is shown as the letter C, row 0 as the
    // number 1. Without a position both functions have nothing to refer to and give #REF!.
    expectCases({
        {"=COL()", g3, "C", 2, 0},
        {"=ROW()", g3, "1", 0, 0},
        {"=COL()", g3, "#REF!", std::nullopt, std::nullopt},
        {"=ROW", g3, "#REF!", std::nullopt, std::nullopt},
    });
}

TEST(TableFormula, LabelsReferencesAndNumbers) {
    // Labels have no zero digit: 26 single letters and 676 pairs fill the indexes 0 to 701, so 702
    // is the first with three letters.
    const std::vector<std::pair<int, QString>> labels = {{0, "A"}, {25, "Z"}, {26, "AA"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
    for (const auto &[index, label] : labels) {
        EXPECT_EQ(TableFormulaEvaluator::columnLabel(index), label);
        EXPECT_EQ(TableFormulaEvaluator::parseColumnLabel(label), index);
        EXPECT_EQ(TableFormulaEvaluator::parseColumnLabel(label.toLower()), index);
    }
    EXPECT_FALSE(TableFormulaEvaluator::parseColumnLabel(""));
    EXPECT_FALSE(TableFormulaEvaluator::parseColumnLabel("A1"));
    // The pair is row, then column, both zero-based and so the reverse of the written order: c12
    // is row 11, column 2.
    EXPECT_EQ(TableFormulaEvaluator::parseCellRef(" c12 "), std::make_pair(11, 2));
    EXPECT_EQ(TableFormulaEvaluator::parseCellRef("AA3"), std::make_pair(2, 26));
    // Written rows start at 1, which rules out A0, and a row number too long for an integer must
    // be refused rather than wrap round to some real row.
    for (const char *bad : {"A0", "1A", "A", "A1B", "A-1", "A99999999999999999999"})
        EXPECT_FALSE(TableFormulaEvaluator::parseCellRef(bad)) << bad;
    // Corners may come in either order; a second colon makes the text no range.
    EXPECT_TRUE(TableFormulaEvaluator::parseCellRange("C4:A1"));
    EXPECT_FALSE(TableFormulaEvaluator::parseCellRange("A1:B2:C3"));
    for (const char *num : {"1", "-2.5", "+3.", ".5", "1e5", " 2E-3 "})
        EXPECT_TRUE(TableFormulaEvaluator::parseNumber(QString::fromLatin1(num))) << num;
    // The C library's number parsing would accept inf, nan and 0x10, so these guard against
    // handing the text straight to it.
    for (const char *bad : {"", ".", "1e", "abc", "1.2.3", "inf", "nan", "0x10", "1 2"})
        EXPECT_FALSE(TableFormulaEvaluator::parseNumber(QString::fromLatin1(bad))) << bad;
    EXPECT_EQ(TableFormulaEvaluator::formatNumber(-0.0), "0");
    EXPECT_EQ(TableFormulaEvaluator::formatNumber(2.675), "2.67") << "the binary value lies below the tie";
    EXPECT_EQ(TableFormulaEvaluator::formatRounded(2, 3.0), "3");
    EXPECT_EQ(TableFormulaEvaluator::formatRounded(0, -2.5), "-3");
}

TEST(TableFormula, SingleReferencesUseTheShortestText) {
    // An aggregate over one plain reference prints its value in the shortest form, with ".0" kept
    // on a whole number, unlike the same aggregate over a range, which shows a plain 3.
    const FormulaGrid g = {{"5", "2.50", "1e21", "0.0000001", "123456.789"}};
    expectCases({{"=SUM(A1)", g, "5.0"}, {"=SUM(B1)", g, "2.5"}, {"=SUM(C1)", g, "1e+21"}, {"=SUM(D1)", g, "1e-7"},
                 {"=SUM(E1)", g, "123456.789"}});
}

// A circle of formula cells ends at the depth limit, with or without ranges.
TEST(TableFormula, CirclesEndAtTheDepthLimit) {
    const FormulaGrid self = {{"=A1"}};
    expectCases({{"=A1", self, "#VALUE!"}});
    // Each cell needs the other, so only the depth limit stops the descent, and the error found
    // there has to travel back up through the additions.
    const FormulaGrid pair = {{"=B1+1", "=A1+1"}};
    expectCases({{"=A1", pair, "#VALUE!"}, {"=SUM(A1:B1)", pair, "#VALUE!"}});
}

// Formula cells summing a range of formula cells: each referenced cell is evaluated once per
// depth, so the cells read grow with (cells x range), not (range) to the power of the depth.
TEST(TableFormula, RangesOfFormulaCellsCostBoundedWork) {
    // The small size goes first, so that a lost bound shows up while the work is still bearable.
    for (const int n : {6, 1000}) {
        FormulaGrid g(size_t(n), std::vector<QString>(2));
        for (int r = 0; r < n; ++r) {
            g[size_t(r)][0] = QString::number(r + 1);
            g[size_t(r)][1] = QStringLiteral("=SUM(B1:B%1)").arg(n); // a circle through the whole column
        }
        qint64 reads = 0;
        auto reader = [&](int r, int c) {
            ++reads;
            return g[size_t(r)][size_t(c)];
        };
        // Plain numbers as a baseline: 1 to n add up to n(n+1)/2, which is 21 for 6 and 500500 for
        // 1000.
        const auto sumA = TableFormulaEvaluator::evaluate(QStringLiteral("=SUM(A1:A%1)").arg(n), reader, 2, 0, 0, n);
        EXPECT_EQ(sumA, QString::number(qint64(n) * (n + 1) / 2));
        reads = 0;
        const auto circle = TableFormulaEvaluator::evaluate(g[0][1], reader, 2, 1, 0, n);
        // At the limit the column's formulas are texts, which are no numbers: no values at all.
        EXPECT_EQ(circle, QStringLiteral("#VALUE!")) << n;
        // For each depth the bound allows n cells n + 1 reads each: 42 per depth for n = 6, plus 6
        // at the end. It grows with the square of n, not with a power set by the depth.
        const qint64 bound = qint64(TableFormulaEvaluator::maxDepth + 1) * n * (n + 1) + n;
        EXPECT_LE(reads, bound) << n;
        // Guards the check above, which would also hold if the reader were not called at all.
        EXPECT_GT(reads, 0);
        if (::testing::Test::HasFailure())
            break; // the large table would not end in time without the bound
    }
}

// One pass shares its results between the cells it evaluates.
TEST(TableFormula, APassRemembersReferencedResults) {
    const int n = 200;
    FormulaGrid g(size_t(n), std::vector<QString>(2));
    for (int r = 0; r < n; ++r) {
        g[size_t(r)][0] = QString::number(r);
        // Cell names are one-based, so row index 1 holds "=B1+A2": the total of the row above plus
        // its own number.
        g[size_t(r)][1] = r == 0 ? QStringLiteral("=A1") : QStringLiteral("=B%1+A%2").arg(r).arg(r + 1);
    }
    qint64 reads = 0;
    TableFormulaEvaluator::Pass pass([&](int r, int c) { ++reads; return g[size_t(r)][size_t(c)]; }, 2, n);
    // Row r's running total reaches 8 formulas up; every cell shows what it shows alone.
    for (int r = 0; r < n; ++r) {
        const auto shared = pass.evaluate(g[size_t(r)][1], 1, r);
        // This reader does not count, so the reads measured below belong to the pass alone.
        const auto alone = TableFormulaEvaluator::evaluate(g[size_t(r)][1], [&](int rr, int cc) { return g[size_t(rr)][size_t(cc)]; }, 2, 1, r, n);
        ASSERT_EQ(shared, alone) << r;
    }
    // Asking again for a cell already evaluated must give the same text: 0+1+2+3 = 6.
    EXPECT_EQ(pass.evaluate(g[3][1], 1, 3), QStringLiteral("6"));
    // The bound is linear in the rows: 400 cells, at each possible depth, twice over.
    EXPECT_LE(reads, qint64(n) * 2 * (TableFormulaEvaluator::maxDepth + 1) * 2);
}

} // namespace
