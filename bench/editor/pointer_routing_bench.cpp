// Mouse moves over a table's cells, as the pointer sweeps across it: each move goes through the
// table widget's routing (the header chrome and resize bands hit-tested, the cell under the
// pointer found, the hover change coalesced to one rebuild a frame). Against the same moves over
// a QTableView of the same rows and columns with mouse tracking on (its hover index). At 10,000
// and 100,000 rows of 8 columns, and on a single row of 1,000 columns, the widest sheet a paste
// brings.
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_node.h"

#include "support/ratio_reporter.h"
#include "editor/table_bench_support.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using folivane::AttributedText;

constexpr int kMovesPerRound = 4000;

// The pointer's path: a sweep down and across the area, visiting every part of it.
QPointF sweepPoint(int i, QSizeF area) {
    const double t = double(i) / kMovesPerRound;
    return QPointF(std::fmod(i * 37.0, std::max(area.width() - 1, 1.0)), t * std::max(area.height() - 1, 1.0));
}

void sendMove(QWidget *target, QPointF local) {
    QMouseEvent move(QEvent::MouseMove, local, target->mapToGlobal(local), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
}

class TableSide {
public:
    TableSide(int rows, int cols) : m_editor(grid(rows, cols)) {
        m_editor.buildBlock(m_block);
        QApplication::processEvents();
    }
    double sweep() {
        zd::TableComponentState *state = m_block->state();
        const QSizeF area = state->size();
        for (int i = 0; i < kMovesPerRound; ++i)
            sendMove(state, sweepPoint(i, area));
        // The sweep ends over the first cell.
        sendMove(state, state->grid().cellRectInComponent(0, 0).center());
        QApplication::processEvents();
        return state->hoverRow.value_or(-1);
    }
    bool hovers() const { return m_block->state()->hoverRow.has_value(); }

private:
    static std::vector<zd::TableNode::Row> grid(int rows, int cols) {
        std::vector<zd::TableNode::Row> out(static_cast<size_t>(rows), zd::TableNode::Row(static_cast<size_t>(cols)));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                out[size_t(r)][size_t(c)] = AttributedText(QString::number((r * 7 + c) % 97));
        return out;
    }
    zd::bench::TableBenchEditor m_editor;
    std::unique_ptr<zd::TableBlockComponent> m_block;
};

class ViewSide {
public:
    ViewSide(int rows, int cols) : m_model(rows, cols) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c)
                m_model.setItem(r, c, new QStandardItem(QString::number((r * 7 + c) % 97)));
        m_view.setModel(&m_model);
        m_view.setMouseTracking(true);
        m_view.resize(900, 600);
        m_view.show();
        QApplication::processEvents();
    }
    double sweep() {
        QWidget *viewport = m_view.viewport();
        const QSizeF area = viewport->size();
        for (int i = 0; i < kMovesPerRound; ++i)
            sendMove(viewport, sweepPoint(i, area));
        sendMove(viewport, m_view.visualRect(m_model.index(0, 0)).center());
        QApplication::processEvents();
        return m_view.indexAt(QPoint(10, 10)).row();
    }

private:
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
        int cols;
    } cases[] = {{10000, 8}, {100000, 8}, {1, 1000}};
    for (const auto &c : cases) {
        TableSide table(c.rows, c.cols);
        ViewSide view(c.rows, c.cols);
        const std::string name = "hover_" + std::to_string(c.rows) + "x" + std::to_string(c.cols);
        zd::bench::interleave(reporter, name, [&] { return table.sweep(); }, name + "_view", [&] { return view.sweep(); },
                              rounds);
        if (!table.hovers()) {
            std::fprintf(stderr, "the sweep left no hovered cell\n");
            return 1;
        }
        const std::string label = std::to_string(kMovesPerRound) + " mouse moves over a " + std::to_string(c.rows) + " x " +
                                  std::to_string(c.cols) + " table";
        reporter.printRatio(name, label.c_str(), name + "_view", "the same moves over a QTableView");
    }
    return 0;
}
