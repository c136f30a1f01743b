#pragma once

// What the table benches share: an editor holding one table node "tb", shown through the table
// edit host in a 900 x 600 viewport, from which a table component is built and laid out the way
// the editor does it; and the start of each bench's main.
#include "views/editor/table_edit_host.h"
#include "views/table/table_component.h"
#include "views/table/table_component_state.h"

#include "core/editor/rich_doc_editor_state.h"
#include "core/editor/table_node.h"

#include "support/ratio_reporter.h"
#include "support/screen_bench.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zd::bench {

// Offscreen, with the editor's own logging quiet. Call before the application object.
inline void prepareTableBench() {
    prepareScreenBench();
    qputenv("QT_LOGGING_RULES", "editor*=false");
}

class TableBenchEditor {
public:
    static constexpr int kWidth = 900;
    static constexpr int kHeight = 600;

    explicit TableBenchEditor(std::vector<TableNode::Row> grid) {
        m_state.open().initEditorWithNodes({std::make_shared<TableNode>("tb", std::move(grid))});
        m_viewport.resize(kWidth, kHeight);
        m_host.viewHooks.viewport = [this] { return &m_viewport; };
        m_host.viewHooks.listenToScroll = [](std::function<void()>) { return std::function<void()>([] {}); };
        m_viewport.show();
        QApplication::processEvents();
    }

    // Puts a new component for the table as it now stands into `block` (the one it held goes
    // only then, as in the editor), lays it out at the viewport's width and places it with its
    // top at `top`. Returns the laid-out size.
    QSizeF buildBlock(std::unique_ptr<TableBlockComponent> &block, double top = 0) {
        TableComponentBuilder builder(m_state.editor(), &m_host, nullptr, std::nullopt, 14, Qt::black, kWidth);
        auto vm = builder.createViewModel(*m_state.tryGetDocumentOrNull(), table());
        auto component = builder.createComponent({QStringLiteral("tb"), {}}, vm);
        block.reset(static_cast<TableBlockComponent *>(component.release()));
        const QSizeF size = block->layout(kWidth);
        m_host.placeStates([top, size](const QString &) { return std::optional<QRectF>(QRectF(QPointF(0, top), size)); });
        return size;
    }

    std::shared_ptr<const TableNode> table() const {
        return std::dynamic_pointer_cast<const TableNode>(m_state.tryGetDocumentOrNull()->getNodeById("tb"));
    }
    RichDocEditorState &state() { return m_state; }

private:
    ManualClock m_clock{1700000000000};
    RichDocEditorState m_state{m_clock};
    QWidget m_viewport;
    TableEditHostImpl m_host{m_state};
};

} // namespace zd::bench
