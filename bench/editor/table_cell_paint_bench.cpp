// Painting a table's cells and typing into a cell. A paint of the rows in view of a 1,000 x 8
// table of mixed cells (plain text, bold runs, links, checkbox lines, formulas) against a
// QTableView painting the same texts; at 10,000 rows; and on the worst shape a user can paste: one
// cell holding 100,000 characters (and 1,000,000, to see the cost grow linearly). Typing one
// letter into the inline cell editor holding that cell against a QPlainTextEdit holding it.
#include "views/editor/table_edit_host.h"
#include "views/table/inline_cell_editor.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"
#include "views/table/table_grid.h"

#include "core/editor/cell_markup.h"
#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_node.h"

#include "support/ratio_reporter.h"
#include "editor/table_bench_support.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStandardItemModel>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Row 0 is the header. Below it the kind follows (r + c) % 5, so neighbours differ and eight
// columns hold all five kinds in each row: in row 1, column 0 is bold, column 3 is the formula
// "=1*2" and column 4 is plain words.
QString mixedCell(int r, int c) {
    if (r == 0)
        return QStringLiteral("Column %1").arg(c);
    switch ((r + c) % 5) {
    case 0:
        return QStringLiteral("plain words in row %1").arg(r);
    case 1:
        return QStringLiteral("**bold** and *italic* %1").arg(r);
    case 2:
        return QStringLiteral("see [site](https://example.com/%1)").arg(r);
    case 3:
        return QStringLiteral("[x] done %1").arg(r);
    default:
        return QStringLiteral("=%1*2").arg(r);
    }
}

// The loop appends whole 28-character phrases and so may overshoot; the truncate makes the length
// exact. For 100,000 characters it appends 3,572 phrases (100,016) and cuts 16. The text has no
// line break, so it is one long paragraph.
QString bigText(int chars) {
    QString out;
    out.reserve(chars);
    while (out.size() < chars)
        out += QStringLiteral("pasted words of a long cell ");
    out.truncate(chars);
    return out;
}

// Paints the laid-out table block straight into an image the size of the bench viewport, with no
// widget repaint in between.
class TablePaint {
public:
    TablePaint(int rows, std::optional<QString> bigCell) : m_editor(grid(rows, bigCell)) { m_editor.buildBlock(m_block); }
    // Returns the number of cells the grid painted, not a duration.
    double paint() {
        QPainter painter(&m_image);
        // A new QPainter has clipping off and reports an empty clip rectangle, so the image's
        // bounds are set as the clip explicitly.
        painter.setClipRect(QRect(QPoint(0, 0), m_image.size()));
        m_block->paint(painter, QPointF(0, 0));
        return m_block->state()->grid().cellsPaintedLastFrame();
    }
    zd::TableComponentState *state() const { return m_block->state(); }

private:
    // The big text replaces the cell at row 1, column 0, just under the header, so it lies at the
    // top of the table where the paint starts. ViewPaint must use the same position for the two
    // sides to hold the same texts.
    static std::vector<zd::TableNode::Row> grid(int rows, const std::optional<QString> &bigCell) {
        std::vector<zd::TableNode::Row> out(static_cast<size_t>(rows), zd::TableNode::Row(8));
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                out[size_t(r)][size_t(c)] = zd::cellTextToAttributed(bigCell && r == 1 && c == 0 ? *bigCell : mixedCell(r, c));
        return out;
    }
    // Declared before the block, so that it exists when the constructor body builds the block and
    // is destroyed after it.
    zd::bench::TableBenchEditor m_editor;
    std::unique_ptr<zd::TableBlockComponent> m_block;
    QImage m_image{900, 600, QImage::Format_ARGB32_Premultiplied};
};

// Holds the same strings as TablePaint, but as raw text: the view shows the markup and formulas as
// typed. The model owns its items, while the view only refers to the model, which is therefore
// declared first.
class ViewPaint {
public:
    ViewPaint(int rows, std::optional<QString> bigCell) : m_model(rows, 8) {
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < 8; ++c)
                m_model.setItem(r, c, new QStandardItem(bigCell && r == 1 && c == 0 ? *bigCell : mixedCell(r, c)));
        m_view.setModel(&m_model);
        m_view.setWordWrap(true);
        m_view.resize(900, 600);
        m_view.show();
        QApplication::processEvents();
    }
    double paint() {
        QPainter painter(&m_image);
        // Rendering the viewport instead of the whole view leaves the headers, frame and scroll
        // bars out of the measurement.
        m_view.viewport()->render(&painter);
        return 1;
    }

private:
    QStandardItemModel m_model;
    QTableView m_view;
    QImage m_image{900, 600, QImage::Format_ARGB32_Premultiplied};
};

// One letter typed and taken back in the inline editor holding a cell's text.
class EditorTyping {
public:
    explicit EditorTyping(const QString &text) : m_editor(m_controller) {
        m_editor.resize(300, 600);
        m_controller.loadPlain(text);
        m_editor.show();
        QApplication::processEvents();
    }
    // The backspace restores the text, so every round starts from the same length. sendEvent
    // delivers each key before returning, and repaint draws at once where update would only queue;
    // that needs the widget shown, as the constructor does.
    double type() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&m_editor, &press);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&m_editor, &back);
        m_editor.repaint();
        return m_controller.text().size();
    }

private:
    // The editor is constructed on this controller, so the controller has to come first.
    zd::CellEditingController m_controller;
    zd::InlineCellEditor m_editor;
};

class PlainTyping {
public:
    explicit PlainTyping(const QString &text) {
        m_edit.resize(300, 600);
        m_edit.setPlainText(text);
        // setPlainText leaves the cursor at the start; this moves the typing to the end of the
        // long text.
        m_edit.moveCursor(QTextCursor::End);
        m_edit.show();
        QApplication::processEvents();
    }
    double type() {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QApplication::sendEvent(&m_edit, &press);
        QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
        QApplication::sendEvent(&m_edit, &back);
        // A QPlainTextEdit draws its text on the viewport, so that is the widget to repaint.
        m_edit.viewport()->repaint();
        // The count includes the document's closing paragraph separator, so it is one more than
        // the text's length.
        return m_edit.document()->characterCount();
    }

private:
    QPlainTextEdit m_edit;
};

} // namespace

int main(int argc, char **argv) {
    zd::bench::prepareTableBench();
    QApplication app(argc, argv);
    const int rounds = zd::bench::roundsArgument(argc, argv);
    zd::bench::RatioReporter reporter;
    struct PaintCase {
        int rows;
        int bigChars; // 0: none
        const char *label;
    } paints[] = {{1000, 0, "paint of the rows in view, 1000 x 8 mixed cells"},
                  {10000, 0, "paint of the rows in view, 10000 x 8 mixed cells"},
                  {1000, 100000, "paint with one pasted cell of 100,000 characters"},
                  {1000, 1000000, "paint with one pasted cell of 1,000,000 characters"}};
    for (const auto &c : paints) {
        // A bigChars of 0 becomes nullopt, which leaves the mixed text in every cell.
        const std::optional<QString> big = c.bigChars ? std::optional<QString>(bigText(c.bigChars)) : std::nullopt;
        TablePaint table(c.rows, big);
        ViewPaint view(c.rows, big);
        // The row count and big-cell size keep the names distinct, as in cell_paint_1000_100000.
        // printRatio has to be given the same two names that interleave was.
        const std::string name = "cell_paint_" + std::to_string(c.rows) + "_" + std::to_string(c.bigChars);
        zd::bench::interleave(reporter, name, [&] { return table.paint(); }, name + "_view", [&] { return view.paint(); }, rounds);
        // Shows how many cells the last paint touched, so the 1,000 and 10,000 row cases can be
        // compared for work that grows with the table instead of the view.
        std::printf("cells painted: %d\n", table.state()->grid().cellsPaintedLastFrame());
        reporter.printRatio(name, c.label, name + "_view", "QTableView painting the same texts");
    }
    // Both editors are built afresh for each size from one shared string, and the tenfold step
    // shows how the cost of a keystroke grows with the text.
    for (int chars : {100000, 1000000}) {
        const QString text = bigText(chars);
        EditorTyping editor(text);
        PlainTyping plain(text);
        const std::string name = "cell_typing_" + std::to_string(chars);
        zd::bench::interleave(reporter, name, [&] { return editor.type(); }, name + "_plain", [&] { return plain.type(); }, rounds);
        const std::string label = "a letter typed and erased in a cell of " + std::to_string(chars) + " characters";
        reporter.printRatio(name, label.c_str(), name + "_plain", "QPlainTextEdit holding the same text");
    }
    return 0;
}
