// A cell commit in a 1,000 x 8 table with a SUM column, through the editor's request pipeline,
// followed by what the grid needs to show it again (every formula cell's value in one pass and
// the rows' heights, measured rows reusing the remembered text heights), against
// QStandardItemModel::setData on the same content shown by a QTableView, with the view's
// update handled. Also at 10,000 rows.
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_node.h"
#include "core/editor/table_sizes.h"

#include "support/screen_bench.h"
#include "support/ratio_reporter.h"

#include <QApplication>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstring>

namespace {

using folivane::AttributedText;

QString cellText(int r, int c) {
    if (r == 0)
        return QString(QChar(u'A' + c));
    if (c == 7)
        return QStringLiteral("=SUM(A%1:G%1)").arg(r + 1);
    return QString::number((r * 7 + c) % 97);
}

class TableSide {
public:
    explicit TableSide(int rows) : m_rows(rows) {
        std::vector<zd::QXTableNode::Row> grid(static_cast<size_t>(rows), zd::QXTableNode::Row(8));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                grid[size_t(r)][size_t(c)] = AttributedText(cellText(r, c));
        m_state.initEditorWithNodes({std::make_shared<zd::QXTableNode>("tb", std::move(grid))});
        m_style.font.setPixelSize(14);
        (void)relayout();
    }
    // One commit of a new number into a cell of the middle row, then the relayout.
    double commitAndRelayout() {
        ++m_edit;
        m_state.editor()->execute(std::make_shared<zd::QXUpdateTableCellTextRequest>("tb", m_rows / 2, m_edit % 7, QString::number(m_edit)));
        return relayout();
    }
    double commitOnly() {
        ++m_edit;
        m_state.editor()->execute(std::make_shared<zd::QXUpdateTableCellTextRequest>("tb", m_rows / 2, m_edit % 7, QString::number(m_edit)));
        return m_edit;
    }

private:
    double relayout() {
        auto node = std::dynamic_pointer_cast<const zd::QXTableNode>(m_state.tryGetDocumentOrNull()->getNodeById("tb"));
        const auto &rows = node->rows();
        zd::TableFormulaEvaluator::Pass pass([&rows](int r, int c) { return rows[size_t(r)][size_t(c)].text(); }, 8, m_rows);
        double shown = 0;
        for (int r = 0; r < m_rows; ++r)
            if (rows[size_t(r)][7].text().startsWith(u'='))
                shown += pass.evaluate(rows[size_t(r)][7].text(), 7, r).value_or(QString()).size();
        const auto &layout = m_sizes.solveRowHeights(node, m_style, 8, std::vector<double>(8, 140), m_rows);
        return shown + layout.offsets.back();
    }
    int m_rows;
    int m_edit = 0;
    zd::ManualClock m_clock{1700000000000};
    zd::RichDocEditorState m_state{m_clock};
    zd::QXTableSizes m_sizes;
    zd::QXCellTextStyle m_style;
};

class ViewSide {
public:
    explicit ViewSide(int rows) : m_rows(rows), m_model(rows, 8) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                m_model.setItem(r, c, new QStandardItem(cellText(r, c)));
        m_view.setModel(&m_model);
        m_view.resize(900, 600);
        m_view.show();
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
    zd::bench::prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "editor*=false");
    QApplication app(argc, argv);
    int rounds = 15;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    zd::bench::RatioReporter reporter;
    for (const int n : {1000, 10000}) {
        TableSide table(n);
        ViewSide view(n);
        const std::string name = "cell_commit_" + std::to_string(n);
        zd::bench::interleave(reporter, name, [&] { return table.commitAndRelayout(); }, name + "_view", [&] { return view.commit(); },
                              rounds);
        const std::string label = "cell commit and relayout, " + std::to_string(n) + " x 8 with a SUM column";
        reporter.printRatio(name, label.c_str(), name + "_view", "QStandardItemModel::setData in a QTableView", " (goal <= 3)");
        // Where the time goes: the commit through the editor alone.
        const std::string only = "commit_only_" + std::to_string(n);
        zd::bench::interleave(reporter, only, [&] { return table.commitOnly(); }, only + "_view", [&] { return view.commit(); }, rounds);
        reporter.printRatio(only, "  of which the commit through the editor", only + "_view", "QStandardItemModel::setData in a QTableView");
    }
    return 0;
}
