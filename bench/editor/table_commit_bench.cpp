// A cell commit in a 1,000 x 8 table with a SUM column, through the editor's request pipeline,
// followed by what the editor does to show it again: a new table component for the new node,
// the grid's layout (row heights reuse the remembered text heights) and a paint of the editor's
// viewport, which draws only the rows in view and works out only the formulas it draws. Against
// QStandardItemModel::setData on the same content shown by a QTableView, with the view's update
// handled. Also at 10,000 rows, and on running totals (each row sums every row above it), the
// worst shape of formulas a pasted sheet brings.
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_node.h"

#include "editor/table_bench_support.h"
#include "support/ratio_reporter.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using folivane::AttributedText;

enum class Shape { rowSums, runningTotals };

QString cellText(Shape shape, int r, int c) {
    if (r == 0)
        return QString(QChar(u'A' + c));
    if (c == 7)
        return shape == Shape::rowSums ? QStringLiteral("=SUM(A%1:G%1)").arg(r + 1) : QStringLiteral("=SUM(A2:G%1)").arg(r + 1);
    return QString::number((r * 7 + c) % 97);
}

class TableSide {
public:
    TableSide(int rows, Shape shape) : m_rows(rows), m_editor(grid(rows, shape)) { (void)relayout(); }
    // One commit of a new number into a cell of the middle row, then the relayout and paint.
    double commitAndRelayout() {
        commitOnly();
        return relayout();
    }
    double commitOnly() {
        ++m_edit;
        m_editor.state().editor()->execute(
            std::make_shared<zd::QXUpdateTableCellTextRequest>("tb", m_rows / 2, m_edit % 7, QString::number(m_edit)));
        return m_edit;
    }
    // The formulas drawn agree with a full pass over the table.
    bool shownFormulasAgree() const {
        const auto node = table();
        zd::TableFormulaEvaluator::Pass pass([&node](int r, int c) { return node->cellAt(r, c).text(); }, 8, m_rows);
        const auto plan = m_block->state()->buildGridRows(m_rows);
        int checked = 0;
        for (const auto &range : plan.ranges)
            for (int r = range.first; r <= range.last; ++r) {
                const QString text = node->cellAt(r, 7).text();
                const QString full = pass.evaluate(text, 7, r).value_or(text);
                if (m_block->state()->displayTextOf(r, 7) != full)
                    return false;
                ++checked;
            }
        return checked > 0;
    }
    // Scrolls the table so that the edited middle row is in view.
    void showMiddle() {
        m_top = -m_block->state()->layoutRowOffsets[size_t(m_rows / 2)] + 200;
        (void)relayout();
    }
    int cellsPainted() const { return m_block->state()->cellsPaintedLastFrame(); }
    int rowsMeasured() const { return m_block->state()->rowsRemeasured(); }

private:
    static std::vector<zd::QXTableNode::Row> grid(int rows, Shape shape) {
        std::vector<zd::QXTableNode::Row> out(static_cast<size_t>(rows), zd::QXTableNode::Row(8));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                out[size_t(r)][size_t(c)] = AttributedText(cellText(shape, r, c));
        return out;
    }
    std::shared_ptr<const zd::QXTableNode> table() const { return m_editor.table(); }
    double relayout() {
        const QSizeF size = m_editor.buildBlock(m_block, m_top);
        QPainter painter(&m_image);
        painter.setClipRect(QRect(QPoint(0, 0), m_image.size()));
        m_block->paint(painter, QPointF(0, m_top));
        return size.height();
    }
    int m_rows;
    int m_edit = 0;
    double m_top = 0;
    zd::bench::TableBenchEditor m_editor;
    std::unique_ptr<zd::QXTableBlockComponent> m_block;
    QImage m_image{900, 600, QImage::Format_ARGB32_Premultiplied};
};

class ViewSide {
public:
    ViewSide(int rows, Shape shape) : m_rows(rows), m_model(rows, 8) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                m_model.setItem(r, c, new QStandardItem(cellText(shape, r, c)));
        m_view.setModel(&m_model);
        m_view.resize(900, 600);
        m_view.show();
        // The edited row is in view, as on the table's side: its cell is repainted on each commit.
        m_view.scrollTo(m_model.index(rows / 2, 0), QAbstractItemView::PositionAtCenter);
        QApplication::processEvents();
    }
    double commit() {
        ++m_edit;
        m_model.setData(m_model.index(m_rows / 2, m_edit % 7), QString::number(m_edit));
        QApplication::processEvents();
        return m_edit;
    }

private:
    int m_rows;
    int m_edit = 0;
    QStandardItemModel m_model;
    QTableView m_view;
};

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareTableBench();
    QApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv);
    zd::bench::RatioReporter reporter;
    struct Case {
        int rows;
        Shape shape;
        const char *name;
    } cases[] = {{1000, Shape::rowSums, "row sums"}, {10000, Shape::rowSums, "row sums"}, {1000, Shape::runningTotals, "running totals"}};
    for (const auto &c : cases) {
        TableSide table(c.rows, c.shape);
        table.showMiddle();
        ViewSide view(c.rows, c.shape);
        const int measuredBefore = table.rowsMeasured();
        const std::string name = "cell_commit_" + std::to_string(c.rows) + (c.shape == Shape::rowSums ? "" : "_running");
        zd::bench::interleave(reporter, name, [&] { return table.commitAndRelayout(); }, name + "_view", [&] { return view.commit(); },
                              rounds);
        if (!table.shownFormulasAgree()) {
            std::fprintf(stderr, "the formulas drawn differ from a full pass\n");
            return 1;
        }
        std::printf("cells painted per commit: %d, rows measured per commit: %.1f\n", table.cellsPainted(),
                    double(table.rowsMeasured() - measuredBefore) / rounds);
        const std::string label = "cell commit and relayout, " + std::to_string(c.rows) + " x 8, " + c.name;
        reporter.printRatio(name, label.c_str(), name + "_view", "QStandardItemModel::setData in a QTableView", " (goal <= 3)");
        const std::string only = "commit_only_" + name;
        zd::bench::interleave(reporter, only, [&] { return table.commitOnly(); }, only + "_view", [&] { return view.commit(); }, rounds);
        reporter.printRatio(only, "  of which the commit through the editor", only + "_view", "QStandardItemModel::setData in a QTableView");
    }
    return 0;
}
