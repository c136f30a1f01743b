// The table's fill handle and formula references at scale.
// - A drag fill down a whole column of 1,000 and of 10,000 rows through the table's state and the
//   editor's table edit host (the series, the one request, the change of the node): the larger
//   against the smaller, and each against setting the same texts on the table node in one
//   mutation, the least a fill must do.
// - The references of a formula of 1,000 and 10,000 labels (the ones the grid tints): the larger
//   against the smaller, and against TableFormulaEvaluator::parseCellRef over the same labels.
#include "views/table/table_autofill.h"

#include "core/editor/table_fill_series.h"
#include "core/editor/table_formula_evaluator.h"

#include "editor/table_bench_support.h"

#include <QApplication>

#include <cstdio>
#include <string>

namespace {

using folivane::AttributedText;

std::vector<zd::TableNode::Row> fillGrid(int rows) {
    std::vector<zd::TableNode::Row> grid(size_t(rows), zd::TableNode::Row(3));
    grid[0][0] = AttributedText("Item 9");
    for (int r = 0; r < rows; ++r)
        grid[size_t(r)][1] = AttributedText(QString::number(r));
    return grid;
}

// One table of `rows` rows in an editor, filled down its first column from the first cell.
class FillSide {
public:
    explicit FillSide(int rows) : m_rows(rows), m_editor(fillGrid(rows)) {
        m_editor.buildBlock(m_block);
        m_state = m_block->state();
        const zd::FillSeries series(QStringLiteral("Item 9"));
        for (int r = 1; r < rows; ++r)
            m_texts.push_back({r, 0, series.at(r, false)});
    }
    // Seconds of one drag fill over the whole column (what the editor does after the frame, the
    // rebuild and the undo entry, is left out of both sides).
    double fill() {
        settle();
        return zd::bench::nanosecondsOf([&] { m_state->autoFill().performAutoFill(0, 0, m_rows - 1, 0); }) / 1e9;
    }
    // Seconds of the same texts set on the table node in one mutation.
    double setTexts() {
        settle();
        auto request = std::make_shared<zd::UpdateTableCellTextsRequest>(QStringLiteral("tb"), m_texts);
        return zd::bench::nanosecondsOf([&] { m_editor.state().editor()->execute(request); }) / 1e9;
    }
    bool filledRight() const {
        const auto table = m_editor.table();
        return table->cellAt(1, 0).text() == "Item 10" && table->cellAt(m_rows - 1, 0).text() == QStringLiteral("Item %1").arg(m_rows + 8);
    }

private:
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    int m_rows;
    zd::bench::TableBenchEditor m_editor;
    std::unique_ptr<zd::TableBlockComponent> m_block;
    zd::TableComponentState *m_state = nullptr;
    std::vector<zd::TableCellWrite> m_texts;
};

// A formula of n labels on a table of 100 x 30: single cells and ranges, some past the table.
struct FormulaInput {
    QString formula;
    QStringList labels;
};

FormulaInput formulaOf(int n) {
    FormulaInput in;
    QString text = QStringLiteral("=SUM(");
    for (int i = 0; i < n; ++i) {
        const QString label = zd::TableFormulaEvaluator::columnLabel(i % 40) + QString::number(i % 120 + 1);
        in.labels << label;
        if (i > 0)
            text += (i % 3 == 0) ? QStringLiteral(":") : QStringLiteral("+");
        text += label;
    }
    in.formula = text + u')';
    return in;
}

double parseCellRefs(const QStringList &labels) {
    qint64 sum = 0;
    for (const QString &label : labels)
        if (const auto ref = zd::TableFormulaEvaluator::parseCellRef(label))
            sum += ref->first + ref->second;
    return double(sum);
}

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareTableBench();
    QApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv, 11);

    {
        FillSide small(1000);
        FillSide large(10000);
        zd::bench::InterleavedRatio growth("drag fill, 10,000 rows", "drag fill, 1,000 rows");
        growth.run([&] { return large.fill(); }, [&] { return small.fill(); }, 2, rounds);
        if (!small.filledRight() || !large.filledRight()) {
            std::fprintf(stderr, "the fill wrote other texts\n");
            return 1;
        }
        growth.print(12);
        for (FillSide *side : {&small, &large}) {
            const std::string n = side == &small ? "1,000" : "10,000";
            zd::bench::InterleavedRatio against("drag fill, " + n + " rows", "the same texts set in one mutation, " + n + " rows");
            against.run([&] { return side->fill(); }, [&] { return side->setTexts(); }, 2, rounds);
            against.print(2);
        }
    }

    {
        zd::bench::TableBenchEditor editor(std::vector<zd::TableNode::Row>(100, zd::TableNode::Row(30)));
        std::unique_ptr<zd::TableBlockComponent> block;
        editor.buildBlock(block);
        zd::TableComponentState *state = block->state();
        const FormulaInput small = formulaOf(1000);
        const FormulaInput large = formulaOf(10000);
        auto references = [&](const FormulaInput &in) {
            return zd::bench::nanosecondsOf([&] { benchmark::DoNotOptimize(state->parseFormulaReferences(in.formula).size()); }) / 1e9;
        };
        auto labels = [&](const FormulaInput &in) {
            return zd::bench::nanosecondsOf([&] { benchmark::DoNotOptimize(parseCellRefs(in.labels)); }) / 1e9;
        };
        zd::bench::InterleavedRatio growth("formula references, 10,000 labels", "formula references, 1,000 labels");
        growth.run([&] { return references(large); }, [&] { return references(small); }, 3, rounds * 5);
        growth.print(12);
        for (const FormulaInput *in : {&small, &large}) {
            const std::string n = in == &small ? "1,000" : "10,000";
            zd::bench::InterleavedRatio against("formula references, " + n + " labels", "parseCellRef over the same labels");
            against.run([&] { return references(*in); }, [&] { return labels(*in); }, 3, rounds * 5);
            against.print(2);
        }
    }
    return 0;
}
