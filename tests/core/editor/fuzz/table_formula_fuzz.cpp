// Fuzz entry point: the first line is a formula, the other lines rows of tab-separated cells.
// The formula is evaluated in the first cell, then every cell through one shared pass.
#include "core/editor/table_formula_evaluator.h"

#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList lines = text.split(u'\n');
    const QString formula = lines.takeFirst();
    std::vector<QStringList> grid;
    int cols = 1;
    for (const QString &l : lines) {
        grid.push_back(l.split(u'\t'));
        cols = std::max(cols, int(grid.back().size()));
    }
    if (grid.empty())
        grid.push_back(QStringList{QString()});
    const int rows = int(grid.size());
    auto reader = [&grid](int r, int c) { return c < grid[size_t(r)].size() ? grid[size_t(r)][c] : QString(); };
    (void)zd::TableFormulaEvaluator::evaluate(formula, reader, cols, 0, 0, rows);
    (void)zd::TableFormulaEvaluator::evaluate(formula, reader, cols, std::nullopt, std::nullopt, rows);
    zd::TableFormulaEvaluator::Pass pass(reader, cols, rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            (void)pass.evaluate(reader(r, c), c, r);
    return 0;
}
