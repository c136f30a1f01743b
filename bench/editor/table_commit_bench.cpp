// A cell commit in a 1,000 x 8 table with a SUM column, in the rich editor as the user has it
// (900 x 600, the edited row in view): the commit through the editor's request pipeline and
// everything until the editor has shown it, which is the relayout of the table's block and the
// paint of what the commit changed on screen (the cell, and the formula cells in view whose
// results changed). Against QStandardItemModel::setData on the same content shown by a
// QTableView, with the view's update handled. Also at 10,000 rows, and on running totals (each
// row sums every row above it), the worst shape of formulas a pasted sheet brings.
#include "views/editor/rich_doc_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_formula_evaluator.h"
#include "core/editor/table_node.h"

#include "folivane/view/folivane_view.h"
#include "folivane/view/single_column_document_layout.h"

#include "editor/table_bench_support.h"
#include "support/ratio_reporter.h"

#include <QApplication>
#include <QRegion>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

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
    TableSide(int rows, Shape shape) : m_rows(rows) {
        zd::RichDocEditorState writer;
        writer.open().initEditorWithNodes({std::make_shared<folivane::ParagraphNode>("p0", AttributedText("above")),
                                    std::make_shared<zd::TableNode>("tb", grid(rows, shape)),
                                    std::make_shared<folivane::ParagraphNode>("p2", AttributedText("below"))});
        zd::RichDocEditorParams params;
        params.draftJson = writer.history().captureDraftJsonForSnapshot();
        params.paperColorHex = QStringLiteral("#FFFFFF");
        m_editor = std::make_unique<zd::RichDocEditor>(std::move(params));
        m_editor->resize(900, 600);
        m_editor->show();
        if (!QTest::qWaitFor([&] { return !m_editor->loading() && state() && state()->grid().cellsPaintedLastFrame() > 0; }, 60000)) {
            std::fprintf(stderr, "the table was never shown\n");
            std::exit(1);
        }
    }
    // One commit of a new number into a cell of the middle row, until the editor has shown it.
    double commitAndRelayout() {
        commitOnly();
        shown();
        return m_edit;
    }
    double commitOnly() {
        ++m_edit;
        m_editor->state().editor()->execute(
            std::make_shared<zd::UpdateTableCellTextRequest>("tb", m_rows / 2, m_edit % 7, QString::number(m_edit)));
        return m_edit;
    }
    // Runs the event loop until the editor painted; answers the painted area.
    qint64 shown() {
        QRegion painted;
        for (int i = 0; i < 1000 && painted.isEmpty(); ++i) {
            QApplication::processEvents();
            painted += view()->takePaintedRegion();
        }
        qint64 area = 0;
        for (const QRect &r : painted)
            area += qint64(r.width()) * r.height();
        return area;
    }
    // The formulas drawn agree with a full pass over the table.
    bool shownFormulasAgree() const {
        const auto node = table();
        zd::TableFormulaEvaluator::Pass pass([&node](int r, int c) { return node->cellAt(r, c).text(); }, 8, m_rows);
        const auto plan = state()->grid().buildGridRows(m_rows);
        int checked = 0;
        for (const auto &range : plan.ranges)
            for (int r = range.first; r <= range.last; ++r) {
                const QString text = node->cellAt(r, 7).text();
                const QString full = pass.evaluate(text, 7, r).value_or(text);
                if (state()->grid().displayTextOf(r, 7) != full)
                    return false;
                ++checked;
            }
        return checked > 0;
    }
    // Scrolls the editor so that the edited middle row is in view.
    void showMiddle() {
        const auto block = view()->documentLayout().componentRect("tb");
        const double top = block ? block->top() : 0;
        view()->documentScrollPosition().jumpTo(top + state()->layoutRowOffsets[size_t(m_rows / 2)] - 200);
        shown();
    }
    int cellsPainted() const { return state()->grid().cellsPaintedLastFrame(); }
    int rowsMeasured() const { return state()->grid().rowsRemeasured(); }
    // The share of the viewport the last commit painted.
    double paintedShare() {
        commitOnly();
        const QRect viewport = view()->viewport()->rect();
        return double(shown()) / (double(viewport.width()) * viewport.height());
    }

private:
    static std::vector<zd::TableNode::Row> grid(int rows, Shape shape) {
        std::vector<zd::TableNode::Row> out(static_cast<size_t>(rows), zd::TableNode::Row(8));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                out[size_t(r)][size_t(c)] = AttributedText(cellText(shape, r, c));
        return out;
    }
    folivane::FolivaneView *view() const { return m_editor->editorView(); }
    zd::TableComponentState *state() const {
        auto *block = dynamic_cast<zd::TableBlockComponent *>(view()->documentLayout().getViewComponentByNodeId("tb"));
        return block ? block->state() : nullptr;
    }
    std::shared_ptr<const zd::TableNode> table() const {
        return std::dynamic_pointer_cast<const zd::TableNode>(m_editor->state().tryGetDocumentOrNull()->getNodeById("tb"));
    }
    int m_rows;
    int m_edit = 0;
    std::unique_ptr<zd::RichDocEditor> m_editor;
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
        std::printf("cells painted per commit: %d, rows measured per commit: %.1f, share of the view painted: %.3f\n",
                    table.cellsPainted(), double(table.rowsMeasured() - measuredBefore) / rounds, table.paintedShare());
        const std::string label = "cell commit and relayout, " + std::to_string(c.rows) + " x 8, " + c.name;
        reporter.printRatio(name, label.c_str(), name + "_view", "QStandardItemModel::setData in a QTableView", " (goal <= 3)");
    }
    return 0;
}
