// Table formulas: one pass over every formula cell of a table, against reading every cell the
// formulas reach as a number once (the least any evaluation must do), at 1,000 and 10,000 rows,
// and for the worst shape a user can paste: a column whose every cell sums that whole column of
// formulas (each pass then evaluates each formula once per depth, never range^depth times).
#include "core/editor/table_formula_evaluator.h"

#include "support/ratio_reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

using Grid = std::vector<std::vector<QString>>;

// n rows of seven numbers and a row sum, a grand total under them.
Grid sumColumnTable(int n) {
    Grid g(size_t(n + 1), std::vector<QString>(8));
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < 7; ++c)
            g[size_t(r)][size_t(c)] = QString::number((r * 7 + c) % 97 + 0.5);
        g[size_t(r)][7] = QStringLiteral("=SUM(A%1:G%1)").arg(r + 1);
    }
    g[size_t(n)][7] = QStringLiteral("=SUM(H1:H%1)").arg(n);
    return g;
}

// Every cell of the column sums the whole column.
Grid circleColumn(int n) {
    Grid g(size_t(n), std::vector<QString>(1));
    for (int r = 0; r < n; ++r)
        g[size_t(r)][0] = QStringLiteral("=SUM(A1:A%1)").arg(n);
    return g;
}

double evaluatePass(const Grid &g) {
    const int rows = int(g.size()), cols = int(g.front().size());
    zd::TableFormulaEvaluator::Pass pass([&g](int r, int c) { return g[size_t(r)][size_t(c)]; }, cols, rows);
    double shown = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (g[size_t(r)][size_t(c)].startsWith(u'='))
                shown += pass.evaluate(g[size_t(r)][size_t(c)], c, r).value_or(QString()).size();
    return shown;
}

// Reads `reads` cells of the grid as numbers, row by row, wrapping around.
double readAsNumbers(const Grid &g, qint64 reads) {
    const size_t rows = g.size(), cols = g.front().size();
    double sum = 0;
    size_t r = 0, c = 0;
    for (qint64 i = 0; i < reads; ++i) {
        bool ok = false;
        const double v = g[r][c].trimmed().toDouble(&ok);
        sum += ok ? v : 1;
        if (++c == cols) {
            c = 0;
            r = (r + 1) % rows;
        }
    }
    return sum;
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    int rounds = 7;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    zd::bench::RatioReporter reporter;
    for (const int n : {1000, 10000}) {
        const Grid g = sumColumnTable(n);
        // Each row sum reads seven cells, the total reads n formula results.
        const qint64 reads = qint64(n) * 7 + n;
        const std::string name = "sum_column_" + std::to_string(n);
        zd::bench::interleave(reporter, name, [&] { return evaluatePass(g); }, name + "_read", [&] { return readAsNumbers(g, reads); },
                              rounds);
        const std::string label = "formula pass, " + std::to_string(n) + " x 8 with a SUM column";
        reporter.printRatio(name, label.c_str(), name + "_read", "reading the same cells as numbers");
    }
    for (const int n : {300, 600}) {
        const Grid g = circleColumn(n);
        // Each formula is evaluated once per depth (9) and reads the whole column: 9 n^2 reads.
        const qint64 reads = qint64(zd::TableFormulaEvaluator::maxDepth + 1) * n * n;
        const std::string name = "circle_column_" + std::to_string(n);
        zd::bench::interleave(reporter, name, [&] { return evaluatePass(g); }, name + "_read", [&] { return readAsNumbers(g, reads); },
                              std::max(1, rounds / 2));
        const std::string label = "formula pass, a column of " + std::to_string(n) + " cells each summing the whole column";
        reporter.printRatio(name, label.c_str(), name + "_read", "9 reads of the column per cell as numbers");
    }
    return 0;
}
